/*
 * Runs the hand-landmark graph one frame at a time. Init reads a text graph configuration, adds
 * pollers for the output-video and landmarks streams, and starts the run. Each detect call checks
 * the caller's BGR buffer, converts it to RGB, copies it into an ImageFrame stamped with the
 * current tick time, and blocks on the output-video poller. It then takes the landmarks packet if
 * one is queued, scales the points to pixels and classifies each hand. Results go to the
 * registered callbacks, to a HandResult record, or to a per-call callback. Init must succeed
 * before any detect call, and Release closes the input stream and waits for the graph.
 */
#include "hand_tracking_detect.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "console_texts.h"
#include "hand_gesture_recognition.h"
#include "mediapipe/framework/formats/image_frame.h"
#include "mediapipe/framework/formats/image_frame_opencv.h"
#include "mediapipe/framework/formats/landmark.pb.h"
#include "mediapipe/framework/port/parse_text_proto.h"
#include "video_io.h"

namespace GoogleMediapipeHandTrackingDetect {

namespace {

using HandLists = std::vector<mediapipe::NormalizedLandmarkList>;

// The direct variants print a status that is not OK as one line.
bool ReportDirect(const absl::Status &status)
{
  // The status is streamed whole after its numeric code, so its message reaches the console even
  // when the message is empty.
  if (status.ok())
    return true;
  std::cout << console::kFailedDetect << static_cast<int>(status.code()) << console::kFailedDetectMessage
            << status << std::endl;
  return false;
}

// The reserved fields of every record handed out are set to -1.
HandResult MakeResult(std::vector<int> &&gesture_ids, std::vector<std::vector<cv::Point2f>> &&points)
{
  HandResult result;
  result.gesture_ids = std::move(gesture_ids);
  result.hand_points = std::move(points);
  result.reserved0 = -1;
  result.reserved1 = -1;
  return result;
}

// The null buffer is checked first. A size with either side zero or negative is reported with both
// numbers, e.g. "frame size 0x480".
absl::Status CheckFrameArguments(int width, int height, const unsigned char *bgr)
{
  if (bgr == nullptr)
    return absl::InvalidArgumentError("no frame buffer");
  if (width <= 0 || height <= 0)
    return absl::InvalidArgumentError("frame size " + std::to_string(width) + "x" + std::to_string(height));
  return absl::OkStatus();
}

} // namespace

HandTrackingDetect::~HandTrackingDetect()
{
  // Only a graph not already released is closed, so a successful Release is never followed by a
  // second close.
  if (!m_bReleased && CloseGraph().ok())
    m_bReleased = true;
}

bool HandTrackingDetect::Init(const char *graph_config_path)
{
  // m_bInitialized is set only when configuration, both pollers and StartRun all succeed; a failed
  // Init leaves the flag as it was.
  if (!InitGraph(graph_config_path).ok())
    return false;
  m_bInitialized = true;
  return true;
}

bool HandTrackingDetect::Release()
{
  // m_bReleased stays false when closing fails, so the destructor tries to close again.
  if (!CloseGraph().ok())
    return false;
  m_bReleased = true;
  return true;
}

bool HandTrackingDetect::DetectFrame(int image_index, int width, int height, unsigned char *bgr)
{
  // Unlike the direct variants, this path prints nothing when the engine is not initialized.
  if (!m_bInitialized)
    return false;
  return ProcessFrame(image_index, width, height, bgr).ok();
}

bool HandTrackingDetect::DetectFrameDirect(int width, int height, unsigned char *bgr, HandResult *result)
{
  if (!m_bInitialized) {
    std::cout << console::kNotInitiated << std::endl;
    return false;
  }
  return ReportDirect(ProcessFrameDirect(width, height, bgr, result));
}

bool HandTrackingDetect::DetectFrameDirectWithCallback(int width, int height, unsigned char *bgr,
                                                       HandResultCallback callback)
{
  if (!m_bInitialized) {
    std::cout << console::kNotInitiated << std::endl;
    return false;
  }
  return ReportDirect(ProcessFrameDirectWithCallback(width, height, bgr, callback));
}

bool HandTrackingDetect::DetectVideo(const char *video_path, int show_window)
{
  if (!m_bInitialized)
    return false;
  return ProcessVideo(video_path, show_window).ok();
}

bool HandTrackingDetect::RegisterLandmarksCallback(LandmarksCallback callback)
{
  // A null callback is refused and the previous registration is kept, so a callback cannot be
  // cleared through this call.
  if (callback == nullptr)
    return false;
  m_LandmarksCallback = callback;
  return true;
}

bool HandTrackingDetect::RegisterGestureResultCallback(GestureResultCallback callback)
{
  if (callback == nullptr)
    return false;
  m_GestureResultCallback = callback;
  return true;
}

absl::Status HandTrackingDetect::InitGraph(const char *graph_config_path)
{
  if (graph_config_path == nullptr)
    return absl::InvalidArgumentError("no graph configuration path");
  // The whole file is read into one string before parsing. A failure to open gives NOT_FOUND, and
  // a read error after opening gives DATA_LOSS.
  std::ifstream file(graph_config_path, std::ios::binary);
  if (!file)
    return absl::NotFoundError(std::string("cannot read ") + graph_config_path);
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad())
    return absl::DataLossError(std::string("cannot read ") + graph_config_path);

  mediapipe::CalculatorGraphConfig config;
  if (!mediapipe::ParseTextProto<mediapipe::CalculatorGraphConfig>(text.str(), &config))
    return absl::InvalidArgumentError(std::string(graph_config_path) + " is not a graph configuration");
  MP_RETURN_IF_ERROR(m_Graph.Initialize(config));

  // Both pollers are added before StartRun, because MediaPipe accepts output stream pollers only
  // before the run starts.
  auto poller = m_Graph.AddOutputStreamPoller(m_kOutputStream);
  if (!poller.ok())
    return poller.status();
  m_pPoller = std::make_unique<mediapipe::OutputStreamPoller>(std::move(poller).value());
  auto landmarks_poller = m_Graph.AddOutputStreamPoller(m_kOutputLandmarks);
  if (!landmarks_poller.ok())
    return landmarks_poller.status();
  m_pLandmarksPoller = std::make_unique<mediapipe::OutputStreamPoller>(std::move(landmarks_poller).value());

  return m_Graph.StartRun({});
}

absl::Status HandTrackingDetect::CloseGraph()
{
  // Closing the input stream lets the graph drain its queued frames, and WaitUntilDone blocks
  // until every calculator has finished.
  MP_RETURN_IF_ERROR(m_Graph.CloseInputStream(m_kInputStream));
  return m_Graph.WaitUntilDone();
}

absl::Status HandTrackingDetect::PrepareAndSubmit(int width, int height, unsigned char *bgr, bool mirror)
{
  MP_RETURN_IF_ERROR(CheckFrameArguments(width, height, bgr));
  // The Mat wraps the caller's memory without copying, with rows of width * 3 bytes. The buffer
  // must therefore hold width * height * 3 bytes (921600 for 640x480), and the colour swap and
  // mirror overwrite the caller's pixels.
  cv::Mat frame(height, width, CV_8UC3, bgr, static_cast<size_t>(width) * 3);
  cv::cvtColor(frame, frame, cv::COLOR_BGR2RGB);
  if (mirror)
    cv::flip(frame, frame, 1);
  return Submit(frame);
}

absl::Status HandTrackingDetect::Submit(const cv::Mat &rgb)
{
  auto input_frame = std::make_unique<mediapipe::ImageFrame>(
      mediapipe::ImageFormat::SRGB, rgb.cols, rgb.rows, mediapipe::ImageFrame::kDefaultAlignmentBoundary);
  cv::Mat input_view = mediapipe::formats::MatView(input_frame.get());
  // Copying through MatView lets the ImageFrame keep its own row alignment whatever the stride of
  // rgb.
  rgb.copyTo(input_view);
  // Example: 3e9 ticks at 1e9 ticks per second is 3 s, which gives timestamp 3000000 microseconds.
  const auto timestamp_us = static_cast<uint64_t>(static_cast<double>(cv::getTickCount()) /
                                                  static_cast<double>(cv::getTickFrequency()) * 1e6);
  return m_Graph.AddPacketToInputStream(
      m_kInputStream,
      mediapipe::Adopt(input_frame.release()).At(mediapipe::Timestamp(static_cast<int64_t>(timestamp_us))));
}

absl::Status HandTrackingDetect::TakeHands(int width, int height, Hands *hands, bool *found)
{
  *found = false;
  // Checking the queue first keeps this from blocking when no landmarks packet is waiting. *found
  // then stays false and hands stays empty.
  if (m_pLandmarksPoller->QueueSize() < 1)
    return absl::OkStatus();
  mediapipe::Packet packet;
  if (!m_pLandmarksPoller->Next(&packet))
    return absl::OkStatus();
  MP_RETURN_IF_ERROR(packet.ValidateAsType<HandLists>());
  const HandLists &lists = packet.Get<HandLists>();
  for (const mediapipe::NormalizedLandmarkList &list : lists) {
    std::vector<cv::Point2f> points;
    points.reserve(static_cast<size_t>(list.landmark_size()));
    for (const mediapipe::NormalizedLandmark &l : list.landmark())
      points.emplace_back(l.x() * static_cast<float>(width), l.y() * static_cast<float>(height));
    HandGestureRecognition recognition;
    // A hand with other than 21 landmarks gets gesture -1.
    hands->gesture_ids.push_back(recognition.Recognize(points));
    hands->points.push_back(std::move(points));
  }
  *found = true;
  return absl::OkStatus();
}

void HandTrackingDetect::Deliver(int image_index, const Hands &hands)
{
  // Without a gesture callback nothing is delivered, not even to a registered landmarks callback.
  if (m_GestureResultCallback == nullptr)
    return;
  size_t count = 0;
  for (const auto &hand : hands.points)
    count += hand.size();
  // The landmarks callback gets the x,y pairs of all hands back to back, with count as the total
  // number of points. Two hands of 21 points give count 42 and 84 floats. The buffers live only
  // for the duration of each callback.
  if (m_LandmarksCallback != nullptr) {
    std::vector<float> xy;
    xy.reserve(count * 2);
    for (const auto &hand : hands.points)
      for (const cv::Point2f &p : hand) {
        xy.push_back(p.x);
        xy.push_back(p.y);
      }
    m_LandmarksCallback(image_index, xy.data(), static_cast<int>(count));
  }
  // The ids are copied because the callback takes a non-const pointer.
  std::vector<int> ids = hands.gesture_ids;
  m_GestureResultCallback(image_index, ids.data(), static_cast<int>(ids.size()));
}

absl::Status HandTrackingDetect::ProcessFrame(int image_index, int width, int height, unsigned char *bgr)
{
  MP_RETURN_IF_ERROR(PrepareAndSubmit(width, height, bgr, true));
  mediapipe::Packet output_frame;
  // Next blocks until the output-video packet arrives. When the poller reports the stream closed,
  // the call ends OK with nothing delivered.
  if (!m_pPoller->Next(&output_frame))
    return absl::OkStatus();
  Hands hands;
  bool found = false;
  MP_RETURN_IF_ERROR(TakeHands(width, height, &hands, &found));
  if (found)
    Deliver(image_index, hands);
  return absl::OkStatus();
}

absl::Status HandTrackingDetect::AwaitFrameDirect(int width, int height, Hands *hands, bool *found)
{
  mediapipe::Packet output_frame;
  if (!m_pPoller->Next(&output_frame)) {
    std::cout << console::kPollerNextFailed << std::endl;
    // The empty message still reaches the console through ReportDirect.
    return absl::CancelledError("");
  }
  return TakeHands(width, height, hands, found);
}

absl::Status HandTrackingDetect::ProcessFrameDirect(int width, int height, unsigned char *bgr,
                                                    HandResult *result)
{
  // A null record is rejected before anything is submitted, so no frame enters the graph.
  if (result == nullptr)
    return absl::InvalidArgumentError("no result record");
  MP_RETURN_IF_ERROR(PrepareAndSubmit(width, height, bgr, false));
  Hands hands;
  bool found = false;
  MP_RETURN_IF_ERROR(AwaitFrameDirect(width, height, &hands, &found));
  // When no landmarks packet was queued, *result keeps whatever the caller left in it.
  if (found)
    *result = MakeResult(std::move(hands.gesture_ids), std::move(hands.points));
  return absl::OkStatus();
}

absl::Status HandTrackingDetect::ProcessFrameDirectWithCallback(int width, int height, unsigned char *bgr,
                                                                HandResultCallback callback)
{
  // A null callback still submits the frame and consumes its output; only the delivery is skipped.
  MP_RETURN_IF_ERROR(PrepareAndSubmit(width, height, bgr, false));
  Hands hands;
  bool found = false;
  MP_RETURN_IF_ERROR(AwaitFrameDirect(width, height, &hands, &found));
  if (found && callback != nullptr) {
    HandResult result = MakeResult(std::move(hands.gesture_ids), std::move(hands.points));
    callback(&result);
  }
  return absl::OkStatus();
}

absl::Status HandTrackingDetect::ProcessVideo(const char *video_path, int show_window)
{
  std::string error;
  // The video library is opened on the first video call. Without it the call fails with
  // FAILED_PRECONDITION carrying the loader's reason.
  const VideoIo *io = video_io(&error);
  if (!io)
    return absl::FailedPreconditionError("video support: " + error);
  // 640x480 at 30 fps are only requests to the capture; landmarks are scaled by the size of each
  // frame actually read.
  void *capture = io->open(video_path, 640, 480, 30);
  if (!capture)
    return absl::FailedPreconditionError(std::string("check failed: ") + console::kCaptureOpened);
  std::cout << console::kCaptureOpened << std::endl;

  const bool show = show_window != 0;
  if (show)
    io->window_open(m_kWindowName);

  // Every exit after the capture opens goes through finish, so the capture and the window are
  // closed on errors as well as at the end.
  auto finish = [&](absl::Status status) {
    io->close(capture);
    if (show)
      io->window_close(m_kWindowName);
    return status;
  };

  // The frame index starts at 0 and is passed to the callbacks as the image index.
  for (int frame_index = 0;; ++frame_index) {
    cv::Mat camera_frame_raw;
    if (!io->read(capture, &camera_frame_raw))
      break;
    cv::Mat camera_frame;
    cv::cvtColor(camera_frame_raw, camera_frame, cv::COLOR_BGR2RGB);
    cv::flip(camera_frame, camera_frame, 1);

    if (absl::Status status = Submit(camera_frame); !status.ok())
      return finish(status);

    mediapipe::Packet output_frame;
    // The loop also ends, with an OK status, when the output-video stream closes.
    if (!m_pPoller->Next(&output_frame))
      break;

    if (m_pLandmarksPoller->QueueSize() < 1) {
      std::cout << console::kQueueEmpty << std::endl;
    } else {
      Hands hands;
      bool found = false;
      if (absl::Status status = TakeHands(camera_frame.cols, camera_frame.rows, &hands, &found); !status.ok())
        return finish(status);
      if (found)
        Deliver(frame_index, hands);
    }

    if (show) {
      if (absl::Status status = output_frame.ValidateAsType<mediapipe::ImageFrame>(); !status.ok())
        return finish(status);
      cv::Mat output_view = mediapipe::formats::MatView(&output_frame.Get<mediapipe::ImageFrame>());
      // The output frame is converted back to BGR for the window, which shows the graph's rendered
      // frame rather than the camera frame.
      cv::cvtColor(output_view, output_view, cv::COLOR_RGB2BGR);
      io->window_show(m_kWindowName, &output_view);
    }
  }
  return finish(absl::OkStatus());
}

} // namespace GoogleMediapipeHandTrackingDetect
