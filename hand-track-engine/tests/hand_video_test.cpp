// Video-file mode over a short video the test writes, with and without the preview window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "engine_harness.h"

namespace {

using hand_test::Calls;
using hand_test::Engine;
using hand_test::RecordedCalls;
using hand_test::RunWithEngine;
using hand_test::TempDir;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Three frames with a red block at the left edge.
std::string WriteVideo(const TempDir &dir, const std::string &name = "three.avi")
{
  const std::string path = dir.Path(name);
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(kWidth, kHeight));
  EXPECT_TRUE(writer.isOpened());
  for (int i = 0; i < 3; ++i) {
    cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::rectangle(frame, cv::Rect(0, 40, 16, 40), cv::Scalar(0, 0, 255), cv::FILLED); // BGR red
    writer << frame;
  }
  writer.release();
  return path;
}

// Landmarks only with the second frame: an open hand on the red pixels.
const char kReplay[] = "frame 1\nmarker 255 0 0\n";
const char kVideoOutput[] =
    "capture.isOpened()\n queue size is less than 1 !\n queue size is less than 1 !\n";

void UseRealDisplay()
{
  // Under Xvfb the window goes to the X server rather than Qt's offscreen platform.
  if (std::getenv("DISPLAY") != nullptr)
    unsetenv("QT_QPA_PLATFORM");
}

TEST(HandVideo, CallbacksOnlyForTheFrameWithLandmarksWithAndWithoutWindow)
{
  TempDir dir;
  const std::string graph = dir.Graph(kReplay);
  const std::string video = WriteVideo(dir);
  for (int show : {0, 1}) {
    auto r =
        RunWithEngine(graph, hand_test::kLandmarksCallback | hand_test::kGestureCallback, [&](Engine &e) {
          // The window opens with the first shown frame: its platform is chosen then.
          if (show) {
            UseRealDisplay();
            setenv("HAND_TEST_PROBE_WINDOW", "1", 1);
          }
          EXPECT_EQ(e.DetectVideo(video.c_str(), show), 1);
          const Calls &c = RecordedCalls();
          ASSERT_EQ(c.order, (std::vector<std::string>{"landmarks", "gestures"}));
          EXPECT_EQ(c.indices, (std::vector<int>{1, 1}));
          EXPECT_EQ(c.gestures[0], (std::vector<int>{5}));
          ASSERT_EQ(c.xy[0].size(), 42u);
          // The block is at the left edge of the video; the engine mirrors frames, so the hand is
          // reported at the right edge.
          EXPECT_GT(c.xy[0][2 * 9], kWidth - 16) << "middle finger base x";
          EXPECT_NEAR(c.xy[0][2 * 9 + 1], 60, 3);
          if (show) {
            EXPECT_EQ(c.window_seen, (std::vector<bool>{true}));
          }
          EXPECT_EQ(e.Release(), 1);
        });
    EXPECT_EQ(r.exit_code, 0) << "show " << show << "\n" << r.out;
    EXPECT_EQ(r.out, kVideoOutput) << "show " << show;
  }
}

TEST(HandVideo, GraphKeepsRunningAfterAVideo)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 1\nmarker 255 0 0\nframe 4\nmarker 255 0 0\n");
  const std::string video = WriteVideo(dir);
  auto r = RunWithEngine(graph, hand_test::kGestureCallback, [&](Engine &e) {
    ASSERT_EQ(e.DetectVideo(video.c_str(), 0), 1);
    ASSERT_EQ(e.DetectVideo(video.c_str(), 0), 1);
    EXPECT_EQ(RecordedCalls().indices, (std::vector<int>{1, 1})) << "frames 1 and 4 of the graph";
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(HandVideo, OnlyALandmarksCallbackCallsNothing)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\nmarker 255 0 0\n");
  const std::string video = WriteVideo(dir);
  auto r = RunWithEngine(graph, hand_test::kLandmarksCallback, [&](Engine &e) {
    EXPECT_EQ(e.DetectVideo(video.c_str(), 0), 1);
    EXPECT_TRUE(RecordedCalls().order.empty());
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "capture.isOpened()\n");
}

TEST(HandVideo, MissingPathReturnsZeroAndPrintsNothing)
{
  TempDir dir;
  const std::string graph = dir.Graph(kReplay);
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
    UseRealDisplay();
    EXPECT_EQ(e.DetectVideo(dir.Path("absent.avi").c_str(), 1), 0);
    EXPECT_EQ(e.DetectVideo(nullptr, 0), 0);
    EXPECT_EQ(e.Release(), 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(HandVideo, OutputFrameOfTheWrongTypeFailsOnlyWhenShown)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 0-\nwrong_image\n");
  const std::string video = WriteVideo(dir);
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks, [&](Engine &e) {
    UseRealDisplay();
    EXPECT_EQ(e.DetectVideo(video.c_str(), 0), 1);
    EXPECT_EQ(e.DetectVideo(video.c_str(), 1), 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(HandVideo, EndOfOutputFramesEndsTheRunNormally)
{
  TempDir dir;
  const std::string graph = dir.Graph("frame 1-\nstop\n");
  const std::string video = WriteVideo(dir);
  auto r = RunWithEngine(graph, hand_test::kNoCallbacks,
                         [&](Engine &e) { EXPECT_EQ(e.DetectVideo(video.c_str(), 0), 1); });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "capture.isOpened()\n queue size is less than 1 !\n");
}

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string &path)
{
  std::string text;
  if (std::FILE *f = std::fopen(path.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f) != nullptr)
      text += buf;
    std::fclose(f);
  }
  return text;
}

// Runs the program with the arguments (quoted by the caller); both output streams are kept.
ProgramRun RunProgram(const TempDir &dir, const std::string &arguments)
{
  const std::string out = dir.Path("out.txt");
  const std::string err = dir.Path("err.txt");
  const std::string command =
      std::string(HAND_TRACK_VIDEO_PROGRAM) + " " + arguments + " > '" + out + "' 2> '" + err + "'";
  const int status = std::system(command.c_str());
  ProgramRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// The program beside the library runs the video mode on a file. A sanitizer's report in its
// standard error fails the test whatever the exit code.
TEST(HandVideoProgram, PrintsTheFramesWithHands)
{
  TempDir dir;
  const std::string graph = dir.Graph(kReplay);
  const std::string video = WriteVideo(dir);
  ProgramRun r = RunProgram(dir, "'" + video + "' --graph '" + graph + "'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("capture.isOpened()\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frame 1: 21 points"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frame 1: 1 hand(s), gestures: 5\n"), std::string::npos) << r.out;

  for (const std::string &arguments : {"'" + dir.Path("absent.avi") + "' --graph '" + graph + "'", std::string()}) {
    r = RunProgram(dir, arguments);
    EXPECT_NE(r.exit_code, 0) << arguments;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << arguments << "\n" << r.err;
  }
}

} // namespace
