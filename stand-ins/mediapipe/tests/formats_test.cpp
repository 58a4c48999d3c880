/*
 * Checks the value types the graph tests rely on: ImageFrame's padded, aligned rows and its error
 * reporting, OpenCV views over its pixels, Timestamp ordering and special values, Packet type
 * checks and shared values, and text parsing of graph configs. Misuse is expected to surface as
 * exceptions or error statuses rather than aborting the process.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "mediapipe/framework/calculator_framework.h"
#include "mediapipe/framework/formats/image_frame.h"
#include "mediapipe/framework/formats/image_frame_opencv.h"
#include "mediapipe/framework/formats/landmark.pb.h"
#include "mediapipe/framework/port/parse_text_proto.h"

namespace {

using mediapipe::ImageFormat;
using mediapipe::ImageFrame;

TEST(ImageFrame, SrgbRowsAndDataAreAlignedTo16Bytes)
{
  // The widths mix padded and tight rows. 1 pixel is 3 bytes padded to 16, and 33 pixels are 99
  // bytes padded to 112. 16 and 640 pixels (48 and 1920 bytes) need no padding.
  for (int width : {1, 5, 16, 33, 640}) {
    ImageFrame frame(ImageFormat::SRGB, width, 3, ImageFrame::kDefaultAlignmentBoundary);
    EXPECT_EQ(frame.NumberOfChannels(), 3);
    EXPECT_EQ(frame.WidthStep() % 16, 0) << width;
    EXPECT_GE(frame.WidthStep(), width * 3);
    // The step is the packed row rounded up to the next multiple of 16, so it never adds a whole
    // extra block.
    EXPECT_LT(frame.WidthStep(), width * 3 + 16);
    EXPECT_TRUE(frame.IsAligned(16)) << width;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.PixelData()) % 16, 0u);
  }
}

TEST(ImageFrame, BadSizeFormatOrAlignmentThrowsInsteadOfAborting)
{
  EXPECT_THROW(ImageFrame(ImageFormat::SRGB, 0, 4), std::invalid_argument);
  EXPECT_THROW(ImageFrame(ImageFormat::SRGB, 4, -1), std::invalid_argument);
  EXPECT_THROW(ImageFrame(ImageFormat::UNKNOWN, 4, 4), std::invalid_argument);
  EXPECT_THROW(ImageFrame(ImageFormat::SRGB, 4, 4, 12), std::invalid_argument);
}

TEST(ImageFrame, MatViewSharesPixelsAndCopyPixelDataRepacksRows)
{
  const uint8_t packed[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ImageFrame frame;
  frame.CopyPixelData(ImageFormat::SRGB, 2, 2, 6, packed);
  ASSERT_EQ(frame.Width(), 2);
  // Two packed rows of 6 bytes each land in rows padded to 16 bytes, so the source step of 6 and
  // the frame's step differ.
  EXPECT_EQ(frame.WidthStep(), 16);
  cv::Mat view = mediapipe::formats::MatView(&frame);
  // Row 1 starts at byte 6 of the packed input, so its first pixel must read 7, 8, 9 after
  // repacking.
  EXPECT_EQ(view.at<cv::Vec3b>(1, 0), cv::Vec3b(7, 8, 9));
  view.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 0);
  // Pixel (0, 1) is bytes 3 to 5 of row 0. Writing through the view changes the frame itself,
  // because MatView wraps the pixels instead of copying them.
  EXPECT_EQ(frame.PixelData()[3], 0);
}

TEST(Timestamp, OrderAndSpecialValues)
{
  using mediapipe::Timestamp;
  EXPECT_LT(Timestamp(1), Timestamp(2));
  EXPECT_TRUE(Timestamp(0).IsRangeValue());
  // Unset and Done are markers outside the range, while 0 and Max are points within it.
  EXPECT_FALSE(Timestamp::Unset().IsRangeValue());
  EXPECT_FALSE(Timestamp::Done().IsRangeValue());
  EXPECT_TRUE(Timestamp::Max().IsRangeValue());
  EXPECT_EQ(Timestamp(42).DebugString(), "42");
  EXPECT_EQ(Timestamp().Value(), Timestamp::Unset().Value());
}

TEST(Packet, TypeMismatchIsAnErrorNotAnAbort)
{
  mediapipe::Packet p = mediapipe::MakePacket<int>(7).At(mediapipe::Timestamp(5));
  EXPECT_EQ(p.Timestamp(), mediapipe::Timestamp(5));
  EXPECT_TRUE(p.ValidateAsType<int>().ok());
  EXPECT_EQ(p.Get<int>(), 7);
  absl::Status s = p.ValidateAsType<std::vector<mediapipe::NormalizedLandmarkList>>();
  EXPECT_EQ(s.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_NE(s.message().find("int"), std::string::npos) << s;
  EXPECT_THROW(p.Get<std::string>(), mediapipe::PacketTypeError);

  mediapipe::Packet empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.ValidateAsType<int>().ok());
  EXPECT_THROW(empty.Get<int>(), mediapipe::PacketTypeError);
}

TEST(Packet, CopiesShareOneValue)
{
  auto *frame = new ImageFrame(ImageFormat::SRGB, 2, 2);
  // Adopt takes ownership of the new frame, so the test never deletes it.
  mediapipe::Packet a = mediapipe::Adopt(frame).At(mediapipe::Timestamp(1));
  mediapipe::Packet b = a.At(mediapipe::Timestamp(2));
  // At gives a copy with another timestamp that points at the same frame, and it leaves a's
  // timestamp as it was.
  EXPECT_EQ(&b.Get<ImageFrame>(), frame);
  EXPECT_EQ(a.Timestamp(), mediapipe::Timestamp(1));
}

TEST(ParseTextProto, GraphConfigParsesAndGarbageIsReported)
{
  mediapipe::CalculatorGraphConfig config;
  ASSERT_TRUE(mediapipe::ParseTextProto(R"pb(
    input_stream: "in"
    output_stream: "out"
    node {
      calculator: "X"
      input_stream: "IMAGE:in"
      output_stream: "IMAGE:out"
      options { key: "replay_file" value: "a.txt" }
    }
  )pb",
                                        &config));
  ASSERT_EQ(config.node_size(), 1);
  ASSERT_EQ(config.node(0).options_size(), 1);
  EXPECT_EQ(config.node(0).options(0).key(), "replay_file");
  EXPECT_EQ(config.node(0).options(0).value(), "a.txt");

  // An unclosed block, a malformed value and an unknown field must each make parsing report
  // failure.
  for (const char *bad : {"node {", "input_stream: 3x", "no_such_field: 1", "\x01\x02"}) {
    mediapipe::CalculatorGraphConfig c;
    EXPECT_FALSE(mediapipe::ParseTextProto(bad, &c)) << bad;
  }
}

} // namespace
