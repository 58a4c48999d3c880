// The hand tracker over a scripted engine and the face tracker over the face-tracking stand-in,
// inside libobs so that the profile's canvas size is the fake front end's.
#include "face_model.hpp"
#include "hands.hpp"
#include "support.hpp"

#include "core/face_detect.hpp"
#include "core/hand_detect.hpp"

#include "castkit/testing/fake_frontend.hpp"

#include "hand_track_engine.h"

#include <gtest/gtest.h>
#include <util/config-file.h>

#include <dlfcn.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

namespace ct = castkit::testing;
using ac_test::Finger;
using ac_test::make_hand;
using ac_test::Thumb;

namespace {

void set_canvas(uint32_t cx, uint32_t cy)
{
  config_set_uint(ct::frontend::profile_config(), "Video", "BaseCX", cx);
  config_set_uint(ct::frontend::profile_config(), "Video", "BaseCY", cy);
}

// Canvas sides at the ends of what a profile can hold, as its text: one beyond any real canvas,
// and "-1", which the profile reads as the largest unsigned number (4294967295 as a side).
struct HugeCanvas {
  const char *cx, *cy;
  double width, height;
};
constexpr HugeCanvas kHugeCanvases[] = {{"4000000000", "2250000000", 4e9, 2.25e9},
                                        {"-1", "-1", 4294967295.0, 4294967295.0}};

void set_canvas(const HugeCanvas &canvas)
{
  config_set_string(ct::frontend::profile_config(), "Video", "BaseCX", canvas.cx);
  config_set_string(ct::frontend::profile_config(), "Video", "BaseCY", canvas.cy);
}

// Reported canvas coordinates against the exact products they stand for: a product beyond the
// integer range is held to its end, one inside it is the product (within float rounding).
struct ScaledCheck {
  int held = 0, exact = 0;

  void check(const json11::Json &reported, double product, const std::string &at)
  {
    constexpr double kMax = std::numeric_limits<int>::max();
    ASSERT_TRUE(reported.is_number()) << at;
    const int value = reported.int_value();
    if (product > kMax * 1.0001) {
      EXPECT_EQ(value, std::numeric_limits<int>::max()) << at << ": " << product;
      ++held;
    } else if (product < kMax * 0.9999) {
      EXPECT_NEAR(value, product, product * 1e-6 + 1) << at;
      ++exact;
    }
  }
};

// The scripted engine, linked into a scratch folder as the plug-in's hand library.
class HandTrackerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    dir_ = new ac_test::ScratchDir();
    const std::string lib = dir_->link(MediapipeHand::kHandLibraryFile, AC_FAKE_HAND_ENGINE);
    CMediaPipeHandDetect loader;
    ASSERT_EQ(loader.Init(dir_->path()), 0);
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(h);
    set_result_ = reinterpret_cast<void (*)(const HandResult *)>(dlsym(h, "fake_hand_set_result"));
    last_pixel_ = reinterpret_cast<void (*)(unsigned char *)>(dlsym(h, "fake_hand_last_pixel"));
    dlclose(h);
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override
  {
    set_canvas(1920, 1080);
    set_result_(nullptr);
  }

  static void script(const std::vector<std::vector<cv::Point2f>> &hands)
  {
    HandResult r;
    r.hand_points = hands;
    r.gesture_ids.assign(hands.size(), 5);
    set_result_(&r);
  }

  // One Detect call on a 1920x1080 frame: the envelope text, or nullopt when nothing came out.
  std::optional<std::string> detect(CMediaPipeHandDetect &tracker)
  {
    json11::Json out;
    EXPECT_EQ(tracker.Detect(1920, 1080, frame_.data(), &out, 1.0f), 0);
    if (out.is_null())
      return std::nullopt;
    return out.dump();
  }

  static ac_test::ScratchDir *dir_;
  static void (*set_result_)(const HandResult *);
  static void (*last_pixel_)(unsigned char *);
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(1920 * 1080 * 3, 0);
};
ac_test::ScratchDir *HandTrackerTest::dir_ = nullptr;
void (*HandTrackerTest::set_result_)(const HandResult *) = nullptr;
void (*HandTrackerTest::last_pixel_)(unsigned char *) = nullptr;

const auto kFive = make_hand({Thumb::Out, Finger::Up, Finger::Up, Finger::Up, Finger::Up});
const auto kOk = make_hand({Thumb::TouchIndex, Finger::TouchThumb, Finger::Up, Finger::Up, Finger::Up}, 600);

TEST_F(HandTrackerTest, AGestureIsHeldForTwoCallsThenOneEmptyEnvelope)
{
  CMediaPipeHandDetect tracker;
  std::vector<std::optional<std::string>> outs;
  for (int call = 1; call <= 9; ++call) {
    script(call == 4 ? std::vector<std::vector<cv::Point2f>>{kFive}
                     : std::vector<std::vector<cv::Point2f>>{});
    outs.push_back(detect(tracker));
  }
  json11::Json empty;
  tracker.EmptyResult(&empty);
  ASSERT_TRUE(outs[3]);
  std::string err;
  const json11::Json found = json11::Json::parse(*outs[3], err);
  EXPECT_EQ(found["data"]["result"]["gestures"].dump(), "[\"Five\"]");
  EXPECT_EQ(found["data"]["result"]["landmarks"][0][0].dump(), "[200, 400]");
  const std::vector<std::optional<std::string>> expected = {empty.dump(), std::nullopt, std::nullopt,
                                                            *outs[3],     *outs[3],     *outs[3],
                                                            empty.dump(), std::nullopt, std::nullopt};
  EXPECT_EQ(outs, expected);
}

TEST_F(HandTrackerTest, AGestureOnTheFirstCallIsNotHeld)
{
  CMediaPipeHandDetect tracker;
  json11::Json empty;
  tracker.EmptyResult(&empty);
  script({kFive});
  ASSERT_TRUE(detect(tracker));
  script({});
  EXPECT_EQ(detect(tracker), empty.dump());
  EXPECT_EQ(detect(tracker), std::nullopt);
  EXPECT_EQ(detect(tracker), std::nullopt);
}

TEST_F(HandTrackerTest, DuplicatesShortListsAndUnknownGestures)
{
  CMediaPipeHandDetect tracker;
  std::vector<json11::Json> payloads;
  tracker.result_callback.set([&](const json11::Json &p) { payloads.push_back(p); });

  // The same hand shifted by a third of its width (IoU 0.5), a hand of 20 points, a hand
  // pointing down (no gesture) and an Ok hand beside the first.
  auto shifted = make_hand({Thumb::Out, Finger::Up, Finger::Up, Finger::Up, Finger::Up}, 53);
  auto twenty = make_hand({}, 300);
  twenty.pop_back();
  auto down = make_hand({}, 1200);
  for (auto &p : down)
    p.y = 800 - p.y;
  script({kFive, shifted, twenty, down, kOk});
  const auto out = detect(tracker);
  ASSERT_TRUE(out);
  std::string err;
  const json11::Json envelope = json11::Json::parse(*out, err);
  EXPECT_EQ(envelope["data"]["result"]["gestures"].dump(), "[\"Five\", \"Ok\"]");
  EXPECT_EQ(envelope["data"]["result"]["landmarks"].array_items().size(), 2u);
  EXPECT_EQ(envelope["data"]["result"]["landmarks"][1].array_items().size(), 6u);

  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0]["width"].int_value(), 1920);
  EXPECT_EQ(payloads[0]["height"].int_value(), 1080);
  const auto &hands = payloads[0]["hands"].array_items();
  ASSERT_EQ(hands.size(), 3u); // Five, the hand pointing down, Ok
  EXPECT_EQ(hands[1][0].dump(), "[1400, 400]");
  EXPECT_EQ(hands[1].array_items().size(), 21u);

  // Calls between detections reach neither the engine nor the callback.
  detect(tracker);
  detect(tracker);
  EXPECT_EQ(payloads.size(), 1u);
}

TEST_F(HandTrackerTest, PointsAreScaledToAPortraitCanvasOnce)
{
  set_canvas(1080, 1920);
  CMediaPipeHandDetect tracker;
  for (int call = 1; call <= 3; ++call)
    detect(tracker);
  script({kFive});
  const auto first = detect(tracker);
  script({});
  const auto held = detect(tracker); // the held hands are not scaled a second time
  ASSERT_TRUE(first && held);
  std::string err;
  const json11::Json envelope = json11::Json::parse(*first, err);
  // x by 0.5625 (200 -> 112.5, rounded away from zero), y by 1.7777778.
  EXPECT_EQ(envelope["data"]["result"]["landmarks"][0][0].dump(), "[113, 711]");
  EXPECT_EQ(*held, *first);
}

TEST_F(HandTrackerTest, TheEngineRewritesTheFrameInPlace)
{
  CMediaPipeHandDetect tracker;
  frame_[0] = 10, frame_[1] = 20, frame_[2] = 30;
  detect(tracker);
  unsigned char seen[3];
  last_pixel_(seen);
  EXPECT_EQ(seen[0], 10);
  EXPECT_EQ(seen[2], 30);
  EXPECT_EQ(frame_[0], 30); // now R, G, B
}

TEST_F(HandTrackerTest, HandsWithUnusablePointsAreDroppedBeforeAnyPointIsRounded)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Point 8 (an envelope point) of the Ok hand; the frame is 1920x1080.
  const std::vector<cv::Point2f> cases = {{nan, 400},   {400, nan},    {inf, 400},      {-inf, 400},
                                          {1e12f, 400}, {400, -1e12f}, {-1e10f, -1e10f}};
  for (const cv::Point2f &bad : cases) {
    CMediaPipeHandDetect tracker;
    std::vector<json11::Json> payloads;
    tracker.result_callback.set([&](const json11::Json &p) { payloads.push_back(p); });
    auto broken = kOk;
    broken[8] = bad;
    script({broken, kFive});
    const auto out = detect(tracker); // a fresh tracker detects on its first call
    const std::string at = std::to_string(bad.x) + ", " + std::to_string(bad.y);
    ASSERT_EQ(payloads.size(), 1u) << at;
    ASSERT_EQ(payloads[0]["hands"].array_items().size(), 1u) << at;
    EXPECT_EQ(payloads[0]["hands"][0][0].dump(), "[200, 400]") << at;
    ASSERT_TRUE(out) << at;
    std::string err;
    const json11::Json envelope = json11::Json::parse(*out, err);
    EXPECT_EQ(envelope["data"]["result"]["gestures"].dump(), "[\"Five\"]") << at;
  }
}

// A hand reaching a little past the frame's edge is still a hand.
TEST_F(HandTrackerTest, AHandPartlyOutsideTheFrameIsKept)
{
  CMediaPipeHandDetect tracker;
  std::vector<json11::Json> payloads;
  tracker.result_callback.set([&](const json11::Json &p) { payloads.push_back(p); });
  auto edge = kFive;
  for (auto &p : edge)
    p.x -= 250; // the wrist at -50
  script({edge});
  detect(tracker);
  ASSERT_EQ(payloads.size(), 1u);
  ASSERT_EQ(payloads[0]["hands"].array_items().size(), 1u);
  EXPECT_EQ(payloads[0]["hands"][0][0].dump(), "[-49, 400]");
}

TEST_F(HandTrackerTest, PointsOnAHugeCanvasAreHeldToTheIntegerRange)
{
  // Near the frame's lower right corner: some products pass the integer range, some do not.
  const auto hand = make_hand({Thumb::Out, Finger::Up, Finger::Up, Finger::Up, Finger::Up}, 1200, 500);
  const int envelope_points[] = {0, 4, 8, 12, 16, 20};
  ScaledCheck scaled;
  for (const HugeCanvas &canvas : kHugeCanvases) {
    set_canvas(canvas);
    CMediaPipeHandDetect tracker;
    script({hand});
    const auto out = detect(tracker); // a fresh tracker detects on its first call
    ASSERT_TRUE(out) << canvas.cx;
    std::string err;
    const json11::Json landmarks = json11::Json::parse(*out, err)["data"]["result"]["landmarks"];
    ASSERT_EQ(landmarks.array_items().size(), 1u) << *out;
    for (size_t i = 0; i < std::size(envelope_points); ++i) {
      const cv::Point2f &p = hand[envelope_points[i]];
      const std::string at = std::string(canvas.cx) + " point " + std::to_string(envelope_points[i]);
      scaled.check(landmarks[0][i][0], p.x * canvas.width / 1920, at + " x");
      scaled.check(landmarks[0][i][1], p.y * canvas.height / 1080, at + " y");
    }
  }
  EXPECT_GT(scaled.held, 0);
  EXPECT_GT(scaled.exact, 0);
}

// The face-tracking stand-in replaying faces from a file of the test's.
class FaceTrackerTest : public ::testing::Test {
protected:
  static std::string face_line(const std::vector<cv::Point2f> &face, int width, int height)
  {
    std::string line = "face";
    for (const auto &p : face)
      line += " " + std::to_string(p.x / width) + " " + std::to_string(p.y / height);
    return line + "\n";
  }
};

TEST_F(FaceTrackerTest, EveryFourthCallReachesTheLibraryAndMissesSendOneEmptyEnvelope)
{
  set_canvas(1280, 720);
  ac_test::ScratchDir dir;
  dir.link(MediaPipe::kFaceLibraryFile, AC_FACE_ENGINE);
  dir.write(MediaPipe::kFaceGraphFile, "node { options { key: \"replay_file\" value: \"faces.txt\" } }\n");
  const auto face = ac_test::make_face(ac_test::head_rotation(0, 0, 0), 640, 360);
  // Engine frames 0 and 3 have a face; the first library call must be frame 0.
  dir.write("faces.txt", "frame 0\n" + face_line(face, 640, 360) + "frame 3\n" + face_line(face, 640, 360));

  CMediaPipeFaceDetect tracker;
  ASSERT_EQ(tracker.Init(dir.path()), 0);
  std::vector<json11::Json> payloads;
  tracker.result_callback.set([&](const json11::Json &p) { payloads.push_back(p); });
  std::vector<uint8_t> frame(640 * 360 * 3);
  std::vector<std::string> versions;
  std::vector<json11::Json> envelopes;
  for (int call = 1; call <= 16; ++call) {
    json11::Json out;
    tracker.Detect(640, 360, frame.data(), &out, 1.0f);
    versions.push_back(out.is_null() ? "-" : out["data"]["version"].string_value());
    if (!out.is_null())
      envelopes.push_back(out);
  }
  const std::vector<std::string> expected = {"-", "-", "-", "1.0.2", "-", "-", "-", "0.1.2",
                                             "-", "-", "-", "-",     "-", "-", "-", "1.0.2"};
  EXPECT_EQ(versions, expected);
  ASSERT_EQ(envelopes.size(), 3u);
  EXPECT_EQ(envelopes[1]["data"]["result"].dump(), "[]");

  // Subscribers get the reduced image's pixels; the envelope canvas pixels (twice as large).
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0]["width"].int_value(), 640);
  EXPECT_EQ(payloads[0]["faces"][0].array_items().size(), 468u);
  const int nose_x = payloads[0]["faces"][0][4][0].int_value();
  const json11::Json &result = envelopes[0]["data"]["result"][0];
  EXPECT_NEAR(result["headSpecialEffectPoints"]["lm4_se_x"].int_value(), 2 * nose_x, 2);
  EXPECT_EQ(result["yaw"].int_value(), 0);
  EXPECT_TRUE(tracker.Release());
}

// Faces replayed on the first library call (call 4) of a fresh tracker on a 640x360 frame;
// the subscribers' payload and the envelope of that call.
struct FaceCall {
  json11::Json payload;
  json11::Json envelope;
};

// The face envelope's effect points and their face-mesh landmarks.
const std::pair<const char *, int> kEffectPoints[] = {
    {"left", 67},   {"right", 297}, {"lm4", 4},     {"lm50", 50},   {"lm280", 280}, {"lm61", 61},
    {"lm291", 291}, {"lm130", 130}, {"lm155", 155}, {"lm359", 359}, {"lm362", 362}};

FaceCall replay_faces(const std::vector<std::string> &face_lines)
{
  ac_test::ScratchDir dir;
  dir.link(MediaPipe::kFaceLibraryFile, AC_FACE_ENGINE);
  dir.write(MediaPipe::kFaceGraphFile, "node { options { key: \"replay_file\" value: \"faces.txt\" } }\n");
  std::string replay = "frame 0\n";
  for (const std::string &line : face_lines)
    replay += line;
  dir.write("faces.txt", replay);
  CMediaPipeFaceDetect tracker;
  EXPECT_EQ(tracker.Init(dir.path()), 0);
  FaceCall result;
  tracker.result_callback.set([&](const json11::Json &p) { result.payload = p; });
  std::vector<uint8_t> frame(640 * 360 * 3);
  for (int call = 1; call <= 4; ++call)
    tracker.Detect(640, 360, frame.data(), &result.envelope, 1.0f);
  EXPECT_TRUE(tracker.Release());
  return result;
}

TEST_F(FaceTrackerTest, AFaceThePoseCannotBeSolvedForKeepsTheFacesBeforeIt)
{
  set_canvas(640, 360);
  MediaPipe::PreviousFaces().clear();
  const auto face = ac_test::make_face(ac_test::head_rotation(0, 0, 0), 640, 360);
  // Every landmark on the principal point: the solver throws instead of answering false.
  const std::vector<cv::Point2f> coincident(468, cv::Point2f(320, 180));
  const FaceCall call = replay_faces({face_line(face, 640, 360), face_line(coincident, 640, 360)});
  EXPECT_EQ(call.payload["faces"].array_items().size(), 2u);
  EXPECT_EQ(call.envelope["data"]["version"].string_value(), "1.0.2");
  ASSERT_EQ(call.envelope["data"]["result"].array_items().size(), 1u);
  EXPECT_EQ(call.envelope["data"]["result"][0]["yaw"].int_value(), 0);
}

TEST_F(FaceTrackerTest, FacesWithUnusablePointsAreDroppedBeforeAnyPointIsTruncated)
{
  set_canvas(640, 360);
  const auto face = ac_test::make_face(ac_test::head_rotation(0, 0, 0), 640, 360);
  const std::string good = face_line(face, 640, 360);
  // One word of the replayed face (fractions of the frame) replaced; words 9 and 10 are the x
  // and y of landmark 4, an effect point.
  const auto broken = [&](int word, const std::string &value) {
    std::istringstream in(good);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    words[word] = value;
    std::string line;
    for (const std::string &w : words)
      line += (line.empty() ? "" : " ") + w;
    return line + "\n";
  };
  for (const auto &[word, value] : std::vector<std::pair<int, std::string>>{
           {9, "nan"}, {10, "inf"}, {9, "-inf"}, {10, "1e12"}, {9, "-1e9"}, {3, "nan"}}) {
    MediaPipe::PreviousFaces().clear();
    const FaceCall call = replay_faces({broken(word, value), good});
    const std::string at = std::to_string(word) + " " + value;
    ASSERT_EQ(call.payload["faces"].array_items().size(), 1u) << at;
    const json11::Json nose =
        json11::Json::array{static_cast<int>(face[4].x + 0.5f), static_cast<int>(face[4].y + 0.5f)};
    EXPECT_EQ(call.payload["faces"][0][4].dump(), nose.dump()) << at;
    ASSERT_EQ(call.envelope["data"]["result"].array_items().size(), 1u) << at;
    EXPECT_EQ(call.envelope["data"]["result"][0]["headSpecialEffectPoints"]["lm4_se_x"].int_value(),
              static_cast<int>(face[4].x))
        << at;
  }
  // Only unusable faces: the call is a miss.
  MediaPipe::PreviousFaces().clear();
  const FaceCall none = replay_faces({broken(9, "nan")});
  EXPECT_TRUE(none.payload.is_null());
  EXPECT_EQ(none.envelope["data"]["version"].string_value(), "0.1.2");
}

// Faces at yaw +-90 degrees, where the pose's formulas give a NaN pitch, roll or both: such an
// angle has no usable value (1000), as the yaw beyond 60 degrees has; the other angle and the
// points are reported as for any face.
TEST_F(FaceTrackerTest, APoseAngleThatIsNotANumberHasNoUsableValue)
{
  set_canvas(640, 360);
  for (const ac_test::NanPoseFace &nan_face : ac_test::kNanPoseFaces) {
    MediaPipe::PreviousFaces().clear();
    const std::string line = ac_test::nan_pose_face_line(nan_face);
    const auto face = ac_test::replay_line_points(line, 640, 360);
    ASSERT_EQ(face.size(), 468u) << nan_face.file;
    const FaceCall call = replay_faces({line});
    const json11::Json &data = call.envelope["data"];
    ASSERT_EQ(data["version"].string_value(), "1.0.2") << nan_face.file;
    ASSERT_EQ(data["result"].array_items().size(), 1u) << nan_face.file;
    const json11::Json &result = data["result"][0];
    EXPECT_EQ(result["yaw"].int_value(), 1000) << nan_face.file;
    for (const auto &[angle, nan] :
         {std::pair{"pitch", nan_face.pitch_nan}, std::pair{"roll", nan_face.roll_nan}}) {
      const int value = result[angle].int_value();
      if (nan) {
        EXPECT_EQ(value, 1000) << nan_face.file << " " << angle;
      } else {
        EXPECT_TRUE(value >= -90 && value <= 90) << nan_face.file << " " << angle << " " << value;
      }
    }
    for (const auto &[name, index] : kEffectPoints) {
      const json11::Json &points = result["headSpecialEffectPoints"];
      EXPECT_EQ(points[std::string(name) + "_se_x"].int_value(), static_cast<int>(face[index].x))
          << nan_face.file << " " << name;
      EXPECT_EQ(points[std::string(name) + "_se_y"].int_value(), static_cast<int>(face[index].y))
          << nan_face.file << " " << name;
    }
  }
}

TEST_F(FaceTrackerTest, EffectPointsOnAHugeCanvasAreHeldToTheIntegerRange)
{
  const std::string line = face_line(ac_test::make_face(ac_test::head_rotation(0, 0, 0), 640, 360), 640, 360);
  const auto face = ac_test::replay_line_points(line, 640, 360);
  ScaledCheck scaled;
  for (const HugeCanvas &canvas : kHugeCanvases) {
    set_canvas(canvas);
    MediaPipe::PreviousFaces().clear();
    const FaceCall call = replay_faces({line});
    ASSERT_EQ(call.envelope["data"]["result"].array_items().size(), 1u) << canvas.cx;
    const json11::Json &points = call.envelope["data"]["result"][0]["headSpecialEffectPoints"];
    for (const auto &[name, index] : kEffectPoints) {
      const std::string at = std::string(canvas.cx) + " " + name;
      // The pose step truncates the landmark to an image pixel before it is scaled.
      scaled.check(points[std::string(name) + "_se_x"], std::trunc(face[index].x) * canvas.width / 640,
                   at + " x");
      scaled.check(points[std::string(name) + "_se_y"], std::trunc(face[index].y) * canvas.height / 360,
                   at + " y");
    }
  }
  EXPECT_GT(scaled.held, 0);
  EXPECT_GT(scaled.exact, 0);
}

} // namespace
