/*
 * Tests the replay script parser and HandLandmarkReplayCalculator running in a one-node graph.
 * ParseReplayScript turns text made of frame sections into a ReplayScript, and its Find picks the
 * section for a frame number. The ReplayGraph fixture writes a script to a temporary folder and
 * names it in the node's replay_file option. It then feeds RGB frames with rising timestamps and
 * reads the video and landmark pollers. Script frame numbers count the frames sent, starting at 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "mediapipe/framework/calculator_framework.h"
#include "mediapipe/framework/formats/image_frame.h"
#include "mediapipe/framework/formats/image_frame_opencv.h"
#include "mediapipe/framework/formats/landmark.pb.h"
#include "mediapipe/framework/port/parse_text_proto.h"
#include "replay_script.h"

namespace {

namespace fs = std::filesystem;
using mediapipe::ImageFrame;
using mediapipe::NormalizedLandmarkList;
using mediapipe::Packet;
using mediapipe::internal::ParseReplayScript;
using mediapipe::internal::ReplayScript;

TEST(ReplayScript, SectionsRangesAndEntries)
{
  ReplayScript s;
  // The five sections are frame 1, the range 3-4, frame 2, the open range 1- (every frame from 1
  // on) and frame 9. Text after # is a comment, and one frame may fall in several sections.
  ASSERT_TRUE(ParseReplayScript(R"(# two hands on frame 1
frame 1
hand 0.1 0.2 0.3 0.4
hand 0.5 0.5   # second
frame 3-4
marker 255 0 0
frame 2
frame 1-
wrong_landmarks
wrong_image
frame 9
stop
)",
                                "t", &s)
                  .ok());
  ASSERT_EQ(s.sections.size(), 5u);
  EXPECT_EQ(s.Find(0), nullptr);
  ASSERT_NE(s.Find(1), nullptr);
  EXPECT_EQ(s.Find(1)->hands.size(), 2u);
  // A hand line gives x y pairs, so four numbers make two landmarks.
  EXPECT_EQ(s.Find(1)->hands[0].xy, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_TRUE(s.Find(2)->hands.empty());
  EXPECT_EQ(s.Find(4)->markers.size(), 1u);
  EXPECT_TRUE(s.Find(5)->wrong_landmarks);
  EXPECT_TRUE(s.Find(9)->wrong_image); // "frame 1-" comes first
  // Find returns the first section in file order that covers the frame, so the stop in frame 9's
  // own section is never seen.
  EXPECT_FALSE(s.Find(9)->stop);
}

TEST(ReplayScript, MistakesNameTheLine)
{
  // Each text breaks one rule: a hand before any frame, a frame with a missing, non-numeric,
  // reversed or negative number, a hand with an odd count, non-numbers, no values or an infinite
  // value, a marker short of three values or above 255, or an unknown keyword.
  const char *bad[] = {
      "hand 0.1 0.2",
      "frame",
      "frame x",
      "frame 4-2",
      "frame 1\nhand 0.1",
      "frame 1\nhand a b",
      "frame 1\nhand",
      "frame 1\nmarker 1 2",
      "frame 1\nmarker 1 2 300",
      "frame 1\njump",
      "frame -1",
      "frame 1\nhand 0.1 inf",
  };
  for (const char *text : bad) {
    ReplayScript s;
    absl::Status status = ParseReplayScript(text, "file.txt", &s);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << text;
    // The message names the file as passed in together with the line, so a script mistake can be
    // traced.
    EXPECT_NE(status.message().find("file.txt line"), std::string::npos) << status;
  }
}

class ReplayGraph : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A folder per process id keeps runs in separate processes from sharing files.
    dir_ = fs::temp_directory_path() / ("mp-replay-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string &name, const std::string &text)
  {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

  absl::Status Start(const std::string &replay_path)
  {
    mediapipe::CalculatorGraphConfig config;
    // An empty path leaves the option out altogether, which the node must refuse.
    const std::string option =
        replay_path.empty() ? "" : "options { key: \"replay_file\" value: \"" + replay_path + "\" }";
    EXPECT_TRUE(mediapipe::ParseTextProto(R"pb(
      input_stream: "input_video"
      output_stream: "output_video"
      output_stream: "landmarks"
      node {
        calculator: "HandLandmarkReplayCalculator"
        input_stream: "IMAGE:input_video"
        output_stream: "IMAGE:output_video"
        output_stream: "LANDMARKS:landmarks"
        )pb" + option + "}",
                                          &config));
    MP_RETURN_IF_ERROR(graph_.Initialize(config));
    auto video = graph_.AddOutputStreamPoller("output_video");
    auto marks = graph_.AddOutputStreamPoller("landmarks");
    if (!video.ok() || !marks.ok())
      return absl::InternalError("pollers");
    video_ = std::make_unique<mediapipe::OutputStreamPoller>(std::move(video).value());
    marks_ = std::make_unique<mediapipe::OutputStreamPoller>(std::move(marks).value());
    return graph_.StartRun({});
  }

  absl::Status Send(const cv::Mat &rgb)
  {
    auto frame = std::make_unique<ImageFrame>(mediapipe::ImageFormat::SRGB, rgb.cols, rgb.rows);
    cv::Mat view = mediapipe::formats::MatView(frame.get());
    // copyTo writes through the view, so the packed rows of the Mat land in the frame's padded
    // rows.
    rgb.copyTo(view);
    return graph_.AddPacketToInputStream("input_video",
                                         mediapipe::Adopt(frame.release()).At(mediapipe::Timestamp(++ts_)));
  }

  fs::path dir_;
  mediapipe::CalculatorGraph graph_;
  std::unique_ptr<mediapipe::OutputStreamPoller> video_, marks_;
  int64_t ts_ = 0;
};

TEST_F(ReplayGraph, ReplaysListedFramesAndRendersEveryFrame)
{
  // The second frame sent is frame 1, since frames count from 0. It gets two hands: landmarks
  // (0.25, 0.5) and (0.75, 0.5), then a single landmark at (0.1, 0.1).
  ASSERT_TRUE(Start(Write("r.txt", "frame 1\nhand 0.25 0.5 0.75 0.5\nhand 0.1 0.1\n")).ok());
  cv::Mat black(40, 80, CV_8UC3, cv::Scalar(0, 0, 0));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Send(black).ok());
    Packet frame;
    ASSERT_TRUE(video_->Next(&frame));
    ASSERT_TRUE(frame.ValidateAsType<ImageFrame>().ok());
    const ImageFrame &out = frame.Get<ImageFrame>();
    EXPECT_EQ(out.Width(), 80);
    const cv::Mat view = mediapipe::formats::MatView(&out);
    if (i != 1) {
      // A frame with no section gets no landmark packet at all and has nothing drawn on it.
      EXPECT_EQ(marks_->QueueSize(), 0) << i;
      EXPECT_EQ(cv::countNonZero(view.reshape(1)), 0) << "nothing drawn on frame " << i;
      continue;
    }
    ASSERT_EQ(marks_->QueueSize(), 1);
    Packet p;
    ASSERT_TRUE(marks_->Next(&p));
    ASSERT_TRUE(p.ValidateAsType<std::vector<NormalizedLandmarkList>>().ok());
    const auto &hands = p.Get<std::vector<NormalizedLandmarkList>>();
    ASSERT_EQ(hands.size(), 2u);
    ASSERT_EQ(hands[0].landmark_size(), 2);
    EXPECT_FLOAT_EQ(hands[0].landmark(1).x(), 0.75f);
    EXPECT_EQ(hands[1].landmark_size(), 1);
    // Landmarks carry the timestamp of the frame they belong to.
    EXPECT_EQ(p.Timestamp(), frame.Timestamp());
    // The landmark at (0.25, 0.5) on an 80 by 40 frame falls on column 20, row 20.
    EXPECT_EQ(view.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0)) << "landmark drawn in green";
  }
  ASSERT_TRUE(graph_.CloseInputStream("input_video").ok());
  EXPECT_TRUE(graph_.WaitUntilDone().ok());
}

TEST_F(ReplayGraph, MarkerHandFollowsTheColourInTheFrame)
{
  ASSERT_TRUE(Start(Write("r.txt", "frame 0-\nmarker 255 0 0\n")).ok());
  cv::Mat rgb(60, 100, CV_8UC3, cv::Scalar(30, 30, 30));
  // Draws a near-red block (the frame is RGB) over columns 80 to 89 and rows 20 to 39, centred at
  // 84.5, 29.5.
  cv::rectangle(rgb, cv::Rect(80, 20, 10, 20), cv::Scalar(250, 5, 0), cv::FILLED);
  ASSERT_TRUE(Send(rgb).ok());
  Packet frame, p;
  ASSERT_TRUE(video_->Next(&frame));
  ASSERT_TRUE(marks_->Next(&p));
  const auto &hands = p.Get<std::vector<NormalizedLandmarkList>>();
  ASSERT_EQ(hands.size(), 1u);
  ASSERT_EQ(hands[0].landmark_size(), 21);
  EXPECT_NEAR(hands[0].landmark(9).x() * 100, 84.5, 1.0); // middle finger base at the centre
  // The wrist lies about 10 pixels below the block centre, at row 39.5 of 60.
  EXPECT_NEAR(hands[0].landmark(0).y() * 60, 29.5 + 10, 1.0);

  // The same colour in BGR order (blue here) is not the marker.
  cv::Mat other(60, 100, CV_8UC3, cv::Scalar(0, 0, 255));
  ASSERT_TRUE(Send(other).ok());
  ASSERT_TRUE(video_->Next(&frame));
  ASSERT_TRUE(marks_->Next(&p));
  // Without the marker colour, a landmark packet is still sent, holding no hands.
  EXPECT_TRUE(p.Get<std::vector<NormalizedLandmarkList>>().empty());
}

TEST_F(ReplayGraph, WrongTypesAndStop)
{
  ASSERT_TRUE(Start(Write("r.txt", "frame 0\nwrong_landmarks\nframe 1\nwrong_image\nframe 2\nstop\n")).ok());
  cv::Mat rgb(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  Packet frame, p;
  ASSERT_TRUE(Send(rgb).ok());
  ASSERT_TRUE(video_->Next(&frame));
  ASSERT_TRUE(marks_->Next(&p));
  // Frame 0 is wrong_landmarks, so its landmark packet holds some other type.
  EXPECT_FALSE(p.ValidateAsType<std::vector<NormalizedLandmarkList>>().ok());
  ASSERT_TRUE(Send(rgb).ok());
  ASSERT_TRUE(video_->Next(&frame));
  // Frame 1 is wrong_image, so its video packet is not an ImageFrame, and it gets no hands.
  EXPECT_FALSE(frame.ValidateAsType<ImageFrame>().ok());
  ASSERT_TRUE(marks_->Next(&p));
  EXPECT_TRUE(p.Get<std::vector<NormalizedLandmarkList>>().empty());
  ASSERT_TRUE(Send(rgb).ok());
  // Frame 2 is stop, so the node ends and both output streams close, yet the graph still takes
  // input.
  EXPECT_FALSE(video_->Next(&frame));
  EXPECT_FALSE(marks_->Next(&p));
  EXPECT_TRUE(Send(rgb).ok());
  EXPECT_FALSE(video_->Next(&frame));
}

TEST_F(ReplayGraph, MissingOrBrokenReplayFileStopsStartRun)
{
  EXPECT_EQ(Start((dir_ / "absent.txt").string()).code(), absl::StatusCode::kNotFound);
}

TEST_F(ReplayGraph, BrokenReplayFileStopsStartRun)
{
  // A single number is not a pair, so the script fails to parse and StartRun reports the error.
  EXPECT_EQ(Start(Write("r.txt", "frame 1\nhand 1\n")).code(), absl::StatusCode::kInvalidArgument);
}

TEST_F(ReplayGraph, ReplayOptionIsRequired)
{
  EXPECT_EQ(Start("").code(), absl::StatusCode::kInvalidArgument);
}

TEST_F(ReplayGraph, NonImageInputFailsTheGraph)
{
  // An empty script is valid, so the failure here comes only from the int packet, which is not an
  // image.
  ASSERT_TRUE(Start(Write("r.txt", "")).ok());
  ASSERT_TRUE(
      graph_.AddPacketToInputStream("input_video", mediapipe::MakePacket<int>(3).At(mediapipe::Timestamp(1)))
          .ok());
  Packet frame;
  EXPECT_FALSE(video_->Next(&frame));
  EXPECT_EQ(graph_.WaitUntilDone().code(), absl::StatusCode::kInvalidArgument);
}

} // namespace
