// The hand step of the graph: instead of running palm and landmark models it replays, for each
// frame, the hands that a replay file lists for that frame, and renders the output frame (the
// input with the landmarks drawn on it).
//
//   node {
//     calculator: "HandLandmarkReplayCalculator"
//     input_stream: "IMAGE:input_video"                   SRGB ImageFrame
//     output_stream: "IMAGE:output_video"                 rendered SRGB ImageFrame, one per frame
//     output_stream: "LANDMARKS:landmarks"                std::vector<NormalizedLandmarkList>
//     options { key: "replay_file" value: "hands.txt" }   see replay_script.h
//   }
//
// The landmarks packet of a frame is emitted before its output frame.

#include <fstream>
#include <sstream>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "builtin_calculators.h"
#include "mediapipe/framework/calculator_framework.h"
#include "mediapipe/framework/formats/image_frame.h"
#include "mediapipe/framework/formats/image_frame_opencv.h"
#include "mediapipe/framework/formats/landmark.pb.h"
#include "replay_script.h"
#include "resource_path.h"

namespace mediapipe::internal {

namespace {

constexpr char kImageTag[] = "IMAGE";
constexpr char kLandmarksTag[] = "LANDMARKS";
constexpr char kReplayOption[] = "replay_file";
// A marker pixel differs from the marker colour by at most this much in each channel.
constexpr int kMarkerTolerance = 48;

// An open hand (every finger straight), 21 landmarks in model order, in units of the hand's
// height, centred on (0, 0) with the wrist below and the fingertips above.
constexpr float kOpenHand[21][2] = {
    {0.00f, 0.50f},                                                        // wrist
    {-0.15f, 0.40f}, {-0.28f, 0.28f},  {-0.38f, 0.16f},  {-0.46f, 0.05f},  // thumb
    {-0.15f, 0.05f}, {-0.17f, -0.15f}, {-0.19f, -0.28f}, {-0.21f, -0.40f}, // index
    {0.00f, 0.03f},  {0.00f, -0.18f},  {0.00f, -0.32f},  {0.00f, -0.50f},  // middle
    {0.13f, 0.05f},  {0.15f, -0.13f},  {0.17f, -0.26f},  {0.18f, -0.37f},  // ring
    {0.25f, 0.10f},  {0.29f, -0.05f},  {0.32f, -0.15f},  {0.35f, -0.25f},  // little
};

// Finger chains for drawing: wrist to each fingertip.
constexpr int kChains[5][5] = {
    {0, 1, 2, 3, 4}, {0, 5, 6, 7, 8}, {0, 9, 10, 11, 12}, {0, 13, 14, 15, 16}, {0, 17, 18, 19, 20},
};

class HandLandmarkReplayCalculator : public CalculatorBase {
public:
  absl::Status Open(CalculatorContext *cc) override
  {
    if (!cc->Inputs().HasTag(kImageTag))
      return absl::InvalidArgumentError("HandLandmarkReplayCalculator needs an input stream tagged IMAGE");
    std::string replay_file;
    for (const auto &option : cc->NodeConfig().options())
      if (option.key() == kReplayOption)
        replay_file = option.value();
    if (replay_file.empty())
      return absl::InvalidArgumentError("HandLandmarkReplayCalculator needs the option \"replay_file\"");
    const std::string path = ResolveResourcePath(replay_file);
    std::ifstream in(path, std::ios::binary);
    if (!in)
      return absl::NotFoundError("cannot read the replay file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseReplayScript(text.str(), path, &script_);
  }

  absl::Status Process(CalculatorContext *cc) override
  {
    const Packet &input = cc->Inputs().Tag(kImageTag).Value();
    if (input.IsEmpty())
      return absl::OkStatus();
    MP_RETURN_IF_ERROR(input.ValidateAsType<ImageFrame>());
    const ImageFrame &image = input.Get<ImageFrame>();
    if (image.Format() != ImageFormat::SRGB || image.IsEmpty())
      return absl::InvalidArgumentError("HandLandmarkReplayCalculator takes SRGB frames");

    const int64_t frame = frame_index_++;
    const ReplaySection *section = script_.Find(frame);
    if (section != nullptr && section->stop)
      return tool::StatusStop();
    const Timestamp ts = cc->InputTimestamp();

    std::vector<NormalizedLandmarkList> hands;
    if (section != nullptr) {
      for (const ReplayHand &h : section->hands) {
        NormalizedLandmarkList list;
        for (size_t i = 0; i + 1 < h.xy.size(); i += 2) {
          NormalizedLandmark *l = list.add_landmark();
          l->set_x(h.xy[i]);
          l->set_y(h.xy[i + 1]);
          l->set_z(0.0f);
        }
        hands.push_back(std::move(list));
      }
      for (const ReplayMarker &m : section->markers) {
        NormalizedLandmarkList list;
        if (HandAtMarker(image, m, &list))
          hands.push_back(std::move(list));
      }
    }

    Packet rendered_packet;
    if (section != nullptr && section->wrong_image) {
      rendered_packet = MakePacket<std::string>("not an image");
    } else {
      auto rendered = std::make_unique<ImageFrame>(ImageFormat::SRGB, image.Width(), image.Height(),
                                                   ImageFrame::kDefaultAlignmentBoundary);
      cv::Mat out = formats::MatView(rendered.get());
      formats::MatView(&image).copyTo(out);
      Draw(hands, out);
      rendered_packet = Adopt(rendered.release());
    }

    if (section != nullptr) {
      if (section->wrong_landmarks)
        cc->Outputs().Tag(kLandmarksTag).AddPacket(MakePacket<int>(static_cast<int>(hands.size())).At(ts));
      else
        cc->Outputs().Tag(kLandmarksTag).Add(new std::vector<NormalizedLandmarkList>(std::move(hands)), ts);
    }
    cc->Outputs().Tag(kImageTag).AddPacket(std::move(rendered_packet).At(ts));
    return absl::OkStatus();
  }

private:
  // An open hand as tall as the marker's larger side, centred on the marker's pixels.
  static bool HandAtMarker(const ImageFrame &image, const ReplayMarker &m, NormalizedLandmarkList *list)
  {
    const cv::Mat view = formats::MatView(&image);
    cv::Mat mask;
    const cv::Scalar lo(std::max(0, m.r - kMarkerTolerance), std::max(0, m.g - kMarkerTolerance),
                        std::max(0, m.b - kMarkerTolerance));
    const cv::Scalar hi(std::min(255, m.r + kMarkerTolerance), std::min(255, m.g + kMarkerTolerance),
                        std::min(255, m.b + kMarkerTolerance));
    cv::inRange(view, lo, hi, mask);
    const cv::Rect box = cv::boundingRect(mask);
    if (box.area() == 0)
      return false;
    const cv::Moments mo = cv::moments(mask, true);
    const double cx = mo.m10 / mo.m00;
    const double cy = mo.m01 / mo.m00;
    const double size = std::max(box.width, box.height);
    for (const auto &p : kOpenHand) {
      NormalizedLandmark *l = list->add_landmark();
      l->set_x(static_cast<float>((cx + p[0] * size) / image.Width()));
      l->set_y(static_cast<float>((cy + p[1] * size) / image.Height()));
      l->set_z(0.0f);
    }
    return true;
  }

  // Finger chains in blue, landmarks in green (the frame is RGB).
  static void Draw(const std::vector<NormalizedLandmarkList> &hands, cv::Mat &out)
  {
    const int radius = std::max(2, out.cols / 160);
    for (const NormalizedLandmarkList &hand : hands) {
      std::vector<cv::Point> points;
      for (const NormalizedLandmark &l : hand.landmark())
        points.emplace_back(cvRound(l.x() * out.cols), cvRound(l.y() * out.rows));
      if (points.size() == 21)
        for (const auto &chain : kChains)
          for (int i = 0; i + 1 < 5; ++i)
            cv::line(out, points[chain[i]], points[chain[i + 1]], cv::Scalar(0, 160, 255),
                     std::max(1, radius / 2));
      for (const cv::Point &p : points)
        cv::circle(out, p, radius, cv::Scalar(0, 255, 0), cv::FILLED);
    }
  }

  ReplayScript script_;
  int64_t frame_index_ = 0;
};

} // namespace

std::unique_ptr<CalculatorBase> NewHandLandmarkReplayCalculator()
{
  return std::make_unique<HandLandmarkReplayCalculator>();
}

} // namespace mediapipe::internal
