// The real library loaded with dlopen over the MediaPipe stand-in, one fresh engine per child
// process, with replay files written by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine_harness.h"

namespace {

using hand_test::Calls;
using hand_test::Engine;
using hand_test::OpenHandLine;
using hand_test::RecordedCalls;
using hand_test::RunInChild;
using hand_test::RunWithEngine;
using hand_test::TempDir;
using hand_test::TestFrame;

constexpr char kNotInitiated[] = "not initiated in hand_tracking_detect!\n";

// Frame 0: two hands side by side; frame 1: none; frame 2: one hand partly outside the frame.
std::string TwoHandsReplay()
{
  return "frame 0\n" + OpenHandLine(0.25f, 0.9f) + "\n" + OpenHandLine(0.75f, 0.9f) +
         "\nframe 2\nhand 1.5 -0.25 0.5 0.5\n";
}

// Before Init, every frame call, the video call and Release are expected to return 0, leave the
// caller's bytes untouched and reach no callback. The whole captured output must be exactly two
// not-initiated lines for the five calls, so not every refused call prints one.
TEST(HandEngine, BeforeInitFrameCallsAndReleaseFail)
{
  // The body runs in a forked child, so the engine loaded there, with its global state, lives and
  // dies with that process and cannot leak into the next test.
  auto r = RunInChild([] {
    Engine e;
    ASSERT_TRUE(e.loaded());
    std::vector<unsigned char> frame = TestFrame(8, 4);
    // A copy kept for the end of the body: an unchanged buffer shows that no colour conversion or
    // mirroring ran before Init.
    const std::vector<unsigned char> original = frame;
    HandResult result;
    EXPECT_EQ(e.DetectFrame(0, 8, 4, frame.data()), 0);
    EXPECT_EQ(e.DetectFrameDirect(8, 4, frame.data(), &result), 0);
    EXPECT_EQ(e.DetectFrameDirectWithCallback(8, 4, frame.data(), hand_test::RecordResult), 0);
    EXPECT_EQ(e.DetectVideo("/nonexistent/video.avi", 0), 0);
    EXPECT_EQ(e.Release(), 0);
    EXPECT_EQ(frame, original) << "nothing touched before Init";
    EXPECT_TRUE(RecordedCalls().order.empty());
  });
  // The child's captured output is appended so that GoogleTest failures raised inside the child
  // show up in the parent's message.
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, std::string(kNotInitiated) + kNotInitiated);
}

// Registering null returns 0, and a real function returns 1. A null registered afterwards must not
// replace the earlier function, which the callback order at the end checks.
TEST(HandEngine, RegistrationRefusesNullAndKeepsTheEarlierCallback)
{
  TempDir dir;
  const std::string graph = dir.Graph(TwoHandsReplay());
  auto r = RunInChild([&] {
    Engine e;
    EXPECT_EQ(e.RegisterGesture(nullptr), 0);
    EXPECT_EQ(e.RegisterLandmarks(nullptr), 0);
    EXPECT_EQ(e.RegisterGesture(hand_test::RecordGestures), 1);
    EXPECT_EQ(e.RegisterLandmarks(hand_test::RecordLandmarks), 1);
    EXPECT_EQ(e.RegisterGesture(nullptr), 0);
    EXPECT_EQ(e.RegisterLandmarks(nullptr), 0);
    // ASSERT rather than EXPECT, so the frame call below never runs against an engine whose Init
    // failed.
    ASSERT_EQ(e.Init(graph.c_str()), 1);
    std::vector<unsigned char> frame = TestFrame(64, 48);
    // Replay frame 0 holds two hands, so both recorded callbacks fire once each. That proves both
    // earlier registrations survived the later nulls.
    EXPECT_EQ(e.DetectFrame(3, 64, 48, frame.data()), 1);
    EXPECT_EQ(RecordedCalls().order, (std::vector<std::string>{"landmarks", "gestures"}));
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// A second Init returns 0 whether it names another file or the same one. The running graph is
// kept, and nothing is printed.
TEST(HandEngine, SecondInitFailsAndTheFirstGraphKeepsRunning)
{
  TempDir dir;
  const std::string first = dir.Graph(TwoHandsReplay(), "first.pbtxt");
  const std::string second = dir.Graph("frame 0-\n" + OpenHandLine(0.5f, 0.9f) + "\n", "second.pbtxt");
  auto r = RunInChild([&] {
    Engine e;
    ASSERT_EQ(e.Init(first.c_str()), 1);
    EXPECT_EQ(e.Init(second.c_str()), 0);
    EXPECT_EQ(e.Init(first.c_str()), 0);
    std::vector<unsigned char> frame = TestFrame(64, 48);
    HandResult result;
    ASSERT_EQ(e.DetectFrameDirect(64, 48, frame.data(), &result), 1);
    // Two gesture ids match the two hands of the first replay's frame 0; the second replay's frame
    // 0 holds one hand.
    EXPECT_EQ(result.gesture_ids.size(), 2u) << "hands of the first configuration";
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

// With an empty replay no hands are found. Every frame call must rewrite the caller's buffer in
// place from BGR to RGB, and only DetectFrame also flips it left to right.
TEST(HandEngine, FramesAreConvertedToRgbInPlaceAndMirroredOnlyByDetectFrame)
{
  TempDir dir;
  const std::string graph = dir.Graph("");
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
    const int w = 5, h = 3;
    const std::vector<unsigned char> bgr = TestFrame(w, h);
    auto pixel = [&](const std::vector<unsigned char> &img, int x, int y, int c) {
      // The buffer is packed row by row, 3 bytes per pixel. For example, with w = 5, pixel (x 4, y
      // 2) channel c is at (2*5 + 4)*3 + c = 42 + c.
      return img[(static_cast<size_t>(y) * w + x) * 3 + c];
    };
    for (int variant = 0; variant < 3; ++variant) {
      std::vector<unsigned char> frame = bgr;
      HandResult result;
      // Variant 0 is DetectFrame, the one call expected to mirror; variants 1 and 2 keep the
      // columns as given.
      const bool mirrored = variant == 0;
      if (variant == 0)
        ASSERT_EQ(e.DetectFrame(7, w, h, frame.data()), 1);
      else if (variant == 1)
        ASSERT_EQ(e.DetectFrameDirect(w, h, frame.data(), &result), 1);
      else
        ASSERT_EQ(e.DetectFrameDirectWithCallback(w, h, frame.data(), hand_test::RecordResult), 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The mirrored source column: with w = 5, output column 0 reads source column 4, and
          // column 2 maps to itself.
          const int sx = mirrored ? w - 1 - x : x;
          // Output channel 0 must equal source channel 2, and channel 2 must equal source channel
          // 0, while channel 1 stays. That is, blue and red swap.
          EXPECT_EQ(pixel(frame, x, y, 0), pixel(bgr, sx, y, 2)) << variant << " " << x << "," << y;
          EXPECT_EQ(pixel(frame, x, y, 1), pixel(bgr, sx, y, 1)) << variant << " " << x << "," << y;
          EXPECT_EQ(pixel(frame, x, y, 2), pixel(bgr, sx, y, 0)) << variant << " " << x << "," << y;
        }
    }
    // No hands were found, so RecordResult was never called, even by the callback variant.
    EXPECT_TRUE(RecordedCalls().order.empty()) << "no hands, no callbacks";
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(HandEngine, DirectRecordHoldsTwoHandsAndSurvivesAFrameWithout)
{
  TempDir dir;
  const std::string graph = dir.Graph(TwoHandsReplay());
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
    const int w = 200, h = 100;
    std::vector<unsigned char> frame = TestFrame(w, h);
    HandResult result;
    // Stale values put in first show that the engine replaces gesture_ids and resets both reserved
    // fields rather than leaving what the caller put there.
    result.gesture_ids = {42};
    result.reserved0 = 7;
    result.reserved1 = 8;
    ASSERT_EQ(e.DetectFrameDirect(w, h, frame.data(), &result), 1);
    // Each open hand of frame 0 is classified as gesture 5.
    ASSERT_EQ(result.gesture_ids, (std::vector<int>{5, 5}));
    ASSERT_EQ(result.hand_points.size(), 2u);
    ASSERT_EQ(result.hand_points[0].size(), 21u);
    // Replay points are fractions scaled to pixels: 0.25 * 200 = 50 and 0.9 * 100 = 90.
    EXPECT_FLOAT_EQ(result.hand_points[0][0].x, 0.25f * w);
    EXPECT_FLOAT_EQ(result.hand_points[0][0].y, 0.9f * h);
    EXPECT_FLOAT_EQ(result.hand_points[1][0].x, 0.75f * w);
    EXPECT_EQ(result.reserved0, -1);
    EXPECT_EQ(result.reserved1, -1);

    // Replay frame 1 has no hands. The call must still return 1 and leave the record exactly as
    // frame 0 filled it.
    const HandResult before = result;
    frame = TestFrame(w, h);
    ASSERT_EQ(e.DetectFrameDirect(w, h, frame.data(), &result), 1) << "a frame without hands is a success";
    EXPECT_EQ(result.gesture_ids, before.gesture_ids);
    EXPECT_EQ(result.hand_points, before.hand_points);

    // Frame 2: a landmark outside the image is passed on unchanged.
    frame = TestFrame(w, h);
    ASSERT_EQ(e.DetectFrameDirect(w, h, frame.data(), &result), 1);
    ASSERT_EQ(result.hand_points.size(), 1u);
    // The out-of-image point is scaled but not clamped: 1.5 * 200 = 300 and -0.25 * 100 = -25.
    EXPECT_FLOAT_EQ(result.hand_points[0][0].x, 1.5f * w);
    EXPECT_FLOAT_EQ(result.hand_points[0][0].y, -0.25f * h);
    // The single hand of frame 2 matches no gesture, so its id is -1.
    EXPECT_EQ(result.gesture_ids, (std::vector<int>{-1}));
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

// The callback receives the same record a direct call fills. It is called for frame 0 (two hands)
// but not for frame 1 (none), and a null callback on frame 2 is simply skipped.
TEST(HandEngine, ResultCallbackGetsTheEngineRecordOncePerFrameWithHands)
{
  TempDir dir;
  const std::string graph = dir.Graph(TwoHandsReplay());
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
    std::vector<unsigned char> frame = TestFrame(40, 20);
    ASSERT_EQ(e.DetectFrameDirectWithCallback(40, 20, frame.data(), hand_test::RecordResult), 1);
    ASSERT_EQ(e.DetectFrameDirectWithCallback(40, 20, frame.data(), hand_test::RecordResult), 1);
    // Frame 2 holds a hand, but with a null callback nothing is called and the call still
    // succeeds. The results therefore stay at the single entry from frame 0.
    ASSERT_EQ(e.DetectFrameDirectWithCallback(40, 20, frame.data(), nullptr), 1) << "null: nothing to call";
    const Calls &c = RecordedCalls();
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].gesture_ids, (std::vector<int>{5, 5}));
    EXPECT_EQ(c.results[0].hand_points.size(), 2u);
    EXPECT_EQ(c.results[0].reserved0, -1);
    EXPECT_EQ(c.results[0].reserved1, -1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// DetectFrame hands its own index argument to both callbacks, landmarks first. The second call
// hits replay frame 1, which has no hands, so only index 17 appears.
TEST(HandEngine, DetectFrameCallsLandmarksThenGesturesWithEveryHand)
{
  TempDir dir;
  const std::string graph = dir.Graph(TwoHandsReplay());
  auto r = RunWithEngine(graph, hand_test::kLandmarksCallback | hand_test::kGestureCallback, [&](Engine &e) {
    const int w = 200, h = 100;
    std::vector<unsigned char> frame = TestFrame(w, h);
    ASSERT_EQ(e.DetectFrame(17, w, h, frame.data()), 1);
    ASSERT_EQ(e.DetectFrame(18, w, h, frame.data()), 1);
    const Calls &c = RecordedCalls();
    ASSERT_EQ(c.order, (std::vector<std::string>{"landmarks", "gestures"}));
    EXPECT_EQ(c.indices, (std::vector<int>{17, 17}));
    // The landmarks buffer holds x,y pairs for every hand in a row: 2 hands * 21 points * 2 floats
    // = 84 = 2 * 42.
    ASSERT_EQ(c.xy[0].size(), 2u * 42);
    EXPECT_FLOAT_EQ(c.xy[0][0], 0.25f * w);
    EXPECT_FLOAT_EQ(c.xy[0][1], 0.9f * h);
    // The second hand starts right after the first hand's 42 floats: its wrist x is 0.75 * 200 =
    // 150.
    EXPECT_FLOAT_EQ(c.xy[0][42], 0.75f * w) << "second hand follows the first";
    EXPECT_EQ(c.gestures[0], (std::vector<int>{5, 5}));
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

// A red block at the left edge of the caller's BGR frame: the hand step finds it in the
// converted, mirrored image, so Detect_Frame reports it at the right edge and Direct at the left.
TEST(HandEngine, PointsReferToTheImageAsSubmitted)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\nmarker 255 0 0\n");
  auto r = RunWithEngine(graph, hand_test::kLandmarksCallback | hand_test::kGestureCallback, [&](Engine &e) {
    const int w = 100, h = 60;
    auto red_at_left = [&] {
      // The background is 30 in all three channels. Byte 2 of each BGR pixel is red, set to 255 in
      // columns 0 to 9 of rows 20 to 39.
      std::vector<unsigned char> bgr(static_cast<size_t>(w) * h * 3, 30);
      for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
          bgr[(static_cast<size_t>(y) * w + x) * 3 + 2] = 255;
      return bgr;
    };
    std::vector<unsigned char> frame = red_at_left();
    ASSERT_EQ(e.DetectFrame(0, w, h, frame.data()), 1);
    ASSERT_EQ(RecordedCalls().xy.size(), 1u);
    // Index 2 * 9 is the x of point 9. After mirroring, the red columns are 90 to 99, whose middle
    // is about w - 5 = 95.
    EXPECT_NEAR(RecordedCalls().xy[0][2 * 9], w - 5, 1.0) << "middle finger base, mirrored";
    frame = red_at_left();
    HandResult result;
    ASSERT_EQ(e.DetectFrameDirect(w, h, frame.data(), &result), 1);
    ASSERT_EQ(result.hand_points.size(), 1u);
    // The direct call does not mirror, so point 9 sits near 4.5, the middle of columns 0 to 9.
    EXPECT_NEAR(result.hand_points[0][9].x, 4.5, 1.0);
    EXPECT_EQ(result.gesture_ids, (std::vector<int>{5}));
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// With only the landmarks callback registered, the test expects no callback at all, not even
// landmarks, although frame 0 holds two hands.
TEST(HandEngine, OnlyALandmarksCallbackCallsNothing)
{
  TempDir dir;
  const std::string graph = dir.Graph(TwoHandsReplay());
  auto r = RunWithEngine(graph, hand_test::kLandmarksCallback, [&](Engine &e) {
    std::vector<unsigned char> frame = TestFrame(64, 48);
    EXPECT_EQ(e.DetectFrame(0, 64, 48, frame.data()), 1);
    EXPECT_TRUE(RecordedCalls().order.empty());
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// The replay stops producing output frames after frame 0. From then on each direct call prints a
// CANCELLED failure and returns 0, while DetectFrame returns 1 and prints nothing.
TEST(HandEngine, MissingOutputFrameFailsTheDirectCallsWithCancelled)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 1-\nstop\n");
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
    std::vector<unsigned char> frame = TestFrame(16, 8);
    HandResult result;
    ASSERT_EQ(e.DetectFrameDirect(16, 8, frame.data(), &result), 1);
    // The markers in standard output pin each failure line to the calls between them in the
    // expected output.
    std::cout << "--" << std::endl;
    EXPECT_EQ(e.DetectFrameDirect(16, 8, frame.data(), &result), 0);
    EXPECT_EQ(e.DetectFrameDirectWithCallback(16, 8, frame.data(), hand_test::RecordResult), 0);
    std::cout << "--" << std::endl;
    EXPECT_EQ(e.DetectFrame(0, 16, 8, frame.data()), 1) << "no output frame: nothing delivered, no failure";
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The same two-line failure is expected once for each failing direct call: twice, between the
  // markers.
  const std::string failure =
      "m_pPoller->next() failed!\n [hand_tracking_detect] Failed detect:1,msg:CANCELLED: \n";
  EXPECT_EQ(r.out, "--\n" + failure + failure + "--\n");
}

TEST(HandEngine, BrokenGraphFilesFailInitWithoutCrashing)
{
  TempDir dir;
  const std::string good = dir.Graph("");
  // The graph's replay file lies beside it as the graph name plus ".replay.txt". The "no landmarks
  // stream" case points at that existing file, so only its missing stream is wrong.
  const std::string replay = dir.Path("graph.pbtxt.replay.txt");
  const struct {
    const char *what;
    std::string path;
  } cases[] = {
      {"missing file", dir.Path("absent.pbtxt")},
      {"not text format", dir.Write("garbage.pbtxt", "node { calculator: \"HandLandmarkReplayCalculator\"")},
      {"binary bytes", dir.Write("binary.pbtxt", std::string("\x00\x01\x02\xff", 4))},
      {"unknown field", dir.Write("field.pbtxt", "input_stream: \"input_video\" model_complexity: 1")},
      {"no landmarks stream",
       dir.Write("nolandmarks.pbtxt",
                 "input_stream: \"input_video\" output_stream: \"output_video\"\n"
                 "node { calculator: \"HandLandmarkReplayCalculator\" "
                 "input_stream: \"IMAGE:input_video\" output_stream: \"IMAGE:output_video\" "
                 "options { key: \"replay_file\" value: \"" +
                     replay + "\" } }")},
      {"unknown calculator", dir.Write("calc.pbtxt", "input_stream: \"input_video\" "
                                                     "node { calculator: \"HandLandmarkCpu\" "
                                                     "input_stream: \"IMAGE:input_video\" }")},
      {"missing replay file", dir.Graph("", "noreplay.pbtxt")},
  };
  // Deleting the replay that Graph wrote for this case is what makes it the "missing replay file"
  // case.
  std::remove(dir.Path("noreplay.pbtxt.replay.txt").c_str());
  for (const auto &c : cases) {
    auto r = RunInChild([&] {
      Engine e;
      EXPECT_EQ(e.Init(c.path.c_str()), 0);
      std::vector<unsigned char> frame = TestFrame(4, 4);
      HandResult result;
      EXPECT_EQ(e.DetectFrameDirect(4, 4, frame.data(), &result), 0);
      EXPECT_EQ(e.DetectFrame(0, 4, 4, frame.data()), 0);
    });
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.out;
    // After a failed Init, the frame calls fail, and the whole output is exactly one not-initiated
    // line.
    EXPECT_EQ(r.out, kNotInitiated) << c.what;
  }
  auto r = RunInChild([&] {
    Engine e;
    // Unlike a second Init after a successful one, a failed Init leaves the engine free to accept
    // a good file next.
    EXPECT_EQ(e.Init(nullptr), 0);
    EXPECT_EQ(e.Init(good.c_str()), 1) << "a failed read leaves the graph unconfigured";
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(HandEngine, AGraphLibraryMissingBesideTheEngineIsNamedAndNotLookedForAgain)
{
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\n" + OpenHandLine(0.5f, 0.8f) + "\n");
  // The engine loaded through a link in a folder without the graph library: the graph library
  // beside the link's target is not used.
  const std::string engine = dir.Path("libHandTrackEngine.so");
  // The engine is reached through a link in the scratch folder, which has no graph library beside
  // it, so the lookup runs against this folder.
  fs::create_symlink(HAND_ENGINE_LIBRARY, engine);
  auto r = RunInChild([&] {
    Engine e(engine.c_str());
    ASSERT_TRUE(e.loaded());
    // LoadError stays null until Init first looks for the graph library.
    EXPECT_EQ(e.LoadError(), nullptr) << "nothing looked for yet";
    EXPECT_EQ(e.Init(graph.c_str()), 0);
    const char *error = e.LoadError();
    ASSERT_NE(error, nullptr);
    // An rfind at position 0 returning 0 is a starts-with check: the error must begin with the
    // path searched in the link's folder.
    EXPECT_EQ(std::string(error).rfind(dir.Path("libHandTrackEngineGraph.so.1"), 0), 0u) << error;
    // Put in place afterwards: the engine does not look again.
    fs::create_symlink(fs::path(HAND_ENGINE_LIBRARY).parent_path() / "libHandTrackEngineGraph.so.1",
                       dir.Path("libHandTrackEngineGraph.so.1"));
    std::vector<unsigned char> frame = TestFrame(8, 8);
    HandResult result;
    // The failed lookup is not retried, so every later call still fails even though the library
    // now exists.
    EXPECT_EQ(e.DetectFrameDirect(8, 8, frame.data(), &result), 0);
    EXPECT_EQ(e.Init(graph.c_str()), 0);
    EXPECT_EQ(e.Release(), 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // A fresh engine from the same folder, now with its graph library beside it.
  r = RunInChild([&] {
    Engine e(engine.c_str());
    EXPECT_EQ(e.Init(graph.c_str()), 1);
    EXPECT_EQ(e.LoadError(), nullptr);
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// Replay frames 0 and 1 carry a landmarks packet of the wrong type. Each such frame returns 0,
// later frames still work, and the whole output is a single failure line.
TEST(HandEngine, WrongLandmarksPacketFailsTheFrameNotTheHost)
{
  TempDir dir;
  const std::string graph =
      dir.Graph("frame 0-1\nwrong_landmarks\nframe 2\n" + OpenHandLine(0.5f, 0.9f) + "\n");
  auto r = RunWithEngine(graph, hand_test::kGestureCallback, [&](Engine &e) {
    std::vector<unsigned char> frame = TestFrame(16, 8);
    HandResult result;
    EXPECT_EQ(e.DetectFrameDirect(16, 8, frame.data(), &result), 0);
    EXPECT_EQ(e.DetectFrame(1, 16, 8, frame.data()), 0);
    // A failed frame leaves the record the caller passed empty.
    EXPECT_TRUE(result.gesture_ids.empty());
    EXPECT_EQ(e.DetectFrame(2, 16, 8, frame.data()), 1) << "later frames still run";
    // The gesture callback fires only for the successful frame, with its index 2.
    EXPECT_EQ(RecordedCalls().indices, (std::vector<int>{2}));
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.rfind(" [hand_tracking_detect] Failed detect:3,msg:INVALID_ARGUMENT: ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST(HandEngine, NullBuffersAndBadSizesReturnZero)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\n" + OpenHandLine(0.5f, 0.9f) + "\n");
  auto r = RunWithEngine(graph, hand_test::kGestureCallback, [&](Engine &e) {
    std::vector<unsigned char> frame = TestFrame(4, 4);
    HandResult result;
    const struct {
      int w, h;
      unsigned char *data;
    } cases[] = {{4, 4, nullptr},
                 {0, 4, frame.data()},
                 {4, 0, frame.data()},
                 {-4, 4, frame.data()},
                 {4, -1, frame.data()}};
    for (const auto &c : cases) {
      EXPECT_EQ(e.DetectFrame(0, c.w, c.h, c.data), 0) << c.w << "x" << c.h;
      EXPECT_EQ(e.DetectFrameDirect(c.w, c.h, c.data, &result), 0) << c.w << "x" << c.h;
      EXPECT_EQ(e.DetectFrameDirectWithCallback(c.w, c.h, c.data, hand_test::RecordResult), 0);
    }
    EXPECT_EQ(e.DetectFrameDirect(4, 4, frame.data(), nullptr), 0) << "no record";
    EXPECT_TRUE(RecordedCalls().order.empty());
    // The refused frames are not converted, so the buffer still equals a fresh test frame.
    EXPECT_EQ(frame, TestFrame(4, 4)) << "refused frames are left alone";
    ASSERT_EQ(e.DetectFrameDirect(4, 4, frame.data(), &result), 1) << "the graph saw none of them";
    EXPECT_EQ(result.gesture_ids.size(), 1u);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  size_t lines = 0;
  // Occurrences of the failure line are counted; the position moves one past each match so no
  // match is counted twice.
  for (size_t pos = 0; (pos = r.out.find(" [hand_tracking_detect] Failed detect:3,msg:INVALID_ARGUMENT: ",
                                         pos)) != std::string::npos;
       ++pos)
    ++lines;
  // Sixteen calls are refused (five cases times three calls, plus a null record), but exactly 11
  // lines are expected, so not every refused call prints.
  EXPECT_EQ(lines, 11u) << r.out;
}

TEST(HandEngine, ReleaseClosesTheGraphAndLaterFramesFail)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\n" + OpenHandLine(0.5f, 0.9f) + "\n");
  auto r = RunWithEngine(graph, hand_test::kGestureCallback, [&](Engine &e) {
    std::vector<unsigned char> frame = TestFrame(8, 8);
    ASSERT_EQ(e.DetectFrame(0, 8, 8, frame.data()), 1);
    EXPECT_EQ(e.Release(), 1);
    // After Release the graph is closed: DetectFrame returns 0, and the gesture callback never
    // sees index 1.
    EXPECT_EQ(e.DetectFrame(1, 8, 8, frame.data()), 0);
    HandResult result;
    std::cout << "--" << std::endl;
    EXPECT_EQ(e.DetectFrameDirect(8, 8, frame.data(), &result), 0);
    EXPECT_TRUE(result.gesture_ids.empty());
    EXPECT_EQ(RecordedCalls().indices, (std::vector<int>{0}));
    e.Unload();
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The direct call after the marker must print a FAILED_PRECONDITION failure first.
  EXPECT_EQ(r.out.rfind("--\n [hand_tracking_detect] Failed detect:9,msg:FAILED_PRECONDITION: ", 0), 0u)
      << r.out;
}

// Unloading (or ending the process) without Release closes the graph and waits for it.
TEST(HandEngine, UnloadingARunningEngineWaitsForItsGraph)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\n" + OpenHandLine(0.5f, 0.9f) + "\n");
  // The engine is left running without Release and ends in two ways: by dlclose through Unload, or
  // by process exit. The child must still exit with 0 within the 60 s limit.
  for (bool by_exit : {false, true}) {
    auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
      std::vector<unsigned char> frame = TestFrame(32, 32);
      HandResult result;
      for (int i = 0; i < 5; ++i)
        ASSERT_EQ(e.DetectFrameDirect(32, 32, frame.data(), &result), 1);
      if (by_exit) {
        // The child leaves through std::exit, so its exit code must carry the GoogleTest failure
        // state itself, and the output is flushed first so the captured file is complete.
        std::cout.flush();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      }
      e.Unload();
    });
    EXPECT_EQ(r.exit_code, 0) << (by_exit ? "exit" : "dlclose") << "\n" << r.out;
  }
}

// The library can be unloaded and loaded again in one process: each load gets a fresh engine.
TEST(HandEngine, LoadsAgainAfterUnloading)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\n" + OpenHandLine(0.5f, 0.9f) + "\n");
  auto r = RunInChild([&] {
    // Round 1 skips Release, so the following load also starts after a running engine was
    // unloaded.
    for (int round = 0; round < 3; ++round) {
      Engine e;
      ASSERT_TRUE(e.loaded());
      // Init succeeds in every round, which shows the second-Init refusal does not carry over an
      // unload.
      ASSERT_EQ(e.Init(graph.c_str()), 1) << "round " << round;
      std::vector<unsigned char> frame = TestFrame(32, 32);
      HandResult result;
      ASSERT_EQ(e.DetectFrameDirect(32, 32, frame.data(), &result), 1);
      EXPECT_EQ(result.gesture_ids.size(), 1u);
      if (round != 1) {
        EXPECT_EQ(e.Release(), 1);
      }
      e.Unload();
    }
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

} // namespace
