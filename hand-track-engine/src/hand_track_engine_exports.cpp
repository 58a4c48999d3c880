// The library's exports, all forwarding to its one engine object, which lives from loading to
// unloading the library.
#include "hand_track_engine.h"
#include "hand_tracking_detect.h"

namespace {

GoogleMediapipeHandTrackingDetect::HandTrackingDetect g_engine;

} // namespace

extern "C" {

int Mediapipe_Hand_Tracking_Init(const char *graph_config_path)
{
  return g_engine.Init(graph_config_path) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Detect_Frame(int image_index, int width, int height, unsigned char *bgr)
{
  return g_engine.DetectFrame(image_index, width, height, bgr) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Detect_Frame_Direct(int width, int height, unsigned char *bgr, HandResult *result)
{
  return g_engine.DetectFrameDirect(width, height, bgr, result) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback(int width, int height, unsigned char *bgr,
                                                             HandResultCallback callback)
{
  return g_engine.DetectFrameDirectWithCallback(width, height, bgr, callback) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Detect_Video(const char *video_path, int show_window)
{
  return g_engine.DetectVideo(video_path, show_window) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback(GestureResultCallback callback)
{
  return g_engine.RegisterGestureResultCallback(callback) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback(LandmarksCallback callback)
{
  return g_engine.RegisterLandmarksCallback(callback) ? 1 : 0;
}

int Mediapipe_Hand_Tracking_Release()
{
  return g_engine.Release() ? 1 : 0;
}

} // extern "C"
