// The engine: one hand-landmark graph built from a text graph configuration and run one frame
// at a time for its caller. It creates no threads and takes no locks; calls must come from one
// thread at a time.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "hand_track_engine.h"
#include "mediapipe/framework/calculator_framework.h"

namespace GoogleMediapipeHandTrackingDetect {

class HandTrackingDetect {
public:
  HandTrackingDetect() = default;
  // Closes a graph that was not released and waits for it.
  virtual ~HandTrackingDetect();
  HandTrackingDetect(const HandTrackingDetect &) = delete;
  HandTrackingDetect &operator=(const HandTrackingDetect &) = delete;

  bool Init(const char *graph_config_path);
  bool Release();
  bool DetectFrame(int image_index, int width, int height, unsigned char *bgr);
  bool DetectFrameDirect(int width, int height, unsigned char *bgr, HandResult *result);
  bool DetectFrameDirectWithCallback(int width, int height, unsigned char *bgr, HandResultCallback callback);
  bool DetectVideo(const char *video_path, int show_window);
  bool RegisterLandmarksCallback(LandmarksCallback callback);
  bool RegisterGestureResultCallback(GestureResultCallback callback);

private:
  struct Hands {
    std::vector<std::vector<cv::Point2f>> points; // per hand
    std::vector<int> gesture_ids;                 // per hand
  };

  absl::Status InitGraph(const char *graph_config_path);
  absl::Status CloseGraph();

  // Converts the caller's frame to RGB in place (and mirrors it), then submits it.
  absl::Status PrepareAndSubmit(int width, int height, unsigned char *bgr, bool mirror);
  absl::Status Submit(const cv::Mat &rgb);
  // Takes the frame's landmarks packet if one is queued; *found tells whether one was.
  absl::Status TakeHands(int width, int height, Hands *hands, bool *found);
  // Direct variants: waits for the output frame (CANCELLED when none comes), then takes the hands.
  absl::Status AwaitFrameDirect(int width, int height, Hands *hands, bool *found);
  // Calls the registered callbacks with the hands of one frame.
  void Deliver(int image_index, const Hands &hands);

  absl::Status ProcessFrame(int image_index, int width, int height, unsigned char *bgr);
  absl::Status ProcessFrameDirect(int width, int height, unsigned char *bgr, HandResult *result);
  absl::Status ProcessFrameDirectWithCallback(int width, int height, unsigned char *bgr,
                                              HandResultCallback callback);
  absl::Status ProcessVideo(const char *video_path, int show_window);

  bool m_bInitialized = false;
  bool m_bReleased = false;
  const char *m_kInputStream = "input_video";
  const char *m_kOutputStream = "output_video";
  const char *m_kWindowName = "MediaPipe";
  const char *m_kOutputLandmarks = "landmarks";
  LandmarksCallback m_LandmarksCallback = nullptr;
  GestureResultCallback m_GestureResultCallback = nullptr;
  mediapipe::CalculatorGraph m_Graph;
  std::unique_ptr<mediapipe::OutputStreamPoller> m_pPoller;
  std::unique_ptr<mediapipe::OutputStreamPoller> m_pLandmarksPoller;
};

} // namespace GoogleMediapipeHandTrackingDetect
