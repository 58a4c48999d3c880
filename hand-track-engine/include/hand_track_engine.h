// HandTrackEngine: hand-landmark tracking behind a C interface.
//
// Calling order: (optionally register the gesture and landmarks callbacks), Init once with the
// path of the graph file, frame or video calls one at a time from one thread, Release once,
// then unload the library. Every export returns 1 for success and 0 for failure (but
// Mediapipe_Hand_Tracking_Load_Error, which returns a text).
//
// Release before unloading: a library unloaded while its graph still runs closes the graph's
// input and waits for the graph to finish inside the unload.
//
// Every frame call rewrites the caller's buffer in place: B, G, R becomes R, G, B, and
// Mediapipe_Hand_Tracking_Detect_Frame also mirrors it left to right. Pass a copy when the BGR
// frame is needed afterwards.
//
// HandResult holds standard-library vectors, so the library and its callers must be built with
// the same compiler and standard library.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#if defined(HAND_TRACK_ENGINE_BUILD)
#define HAND_TRACK_ENGINE_API __attribute__((visibility("default")))
#else
#define HAND_TRACK_ENGINE_API
#endif

// Gesture ids. The engine reports None or One..Fist; Yeah, Rock and Spiderman belong to the
// AI camera's own classifier.
enum HandGesture {
  HandGesture_None = -1,
  HandGesture_One = 1,
  HandGesture_Two = 2,
  HandGesture_Three = 3,
  HandGesture_Four = 4,
  HandGesture_Five = 5,
  HandGesture_Six = 6,
  HandGesture_ThumbUp = 7,
  HandGesture_Ok = 8,
  HandGesture_Fist = 9,
  HandGesture_Yeah = 10,
  HandGesture_Rock = 11,
  HandGesture_Spiderman = 12,
};

// The hands of one frame: one gesture id and one list of landmark points (pixels of the frame
// as submitted, not clamped) per hand, in the same order.
struct HandResult {
  std::vector<int> gesture_ids;
  std::vector<std::vector<cv::Point2f>> hand_points;
  int reserved0 = -1; // always -1
  int reserved1 = -1; // always -1
};

extern "C" {

typedef void (*HandResultCallback)(HandResult *result);
typedef void (*GestureResultCallback)(int image_index, int *gesture_ids, int hand_count);
// xy_pairs holds point_count points as x0, y0, x1, y1, ...: all points of all hands.
typedef void (*LandmarksCallback)(int image_index, float *xy_pairs, int point_count);

HAND_TRACK_ENGINE_API int Mediapipe_Hand_Tracking_Init(const char *graph_config_path);
HAND_TRACK_ENGINE_API int Mediapipe_Hand_Tracking_Detect_Frame(int image_index, int width, int height,
                                                               unsigned char *bgr);
HAND_TRACK_ENGINE_API int Mediapipe_Hand_Tracking_Detect_Frame_Direct(int width, int height,
                                                                      unsigned char *bgr, HandResult *result);
HAND_TRACK_ENGINE_API int
Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback(int width, int height, unsigned char *bgr,
                                                         HandResultCallback callback);
HAND_TRACK_ENGINE_API int Mediapipe_Hand_Tracking_Detect_Video(const char *video_path, int show_window);
HAND_TRACK_ENGINE_API int
Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback(GestureResultCallback callback);
HAND_TRACK_ENGINE_API int Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback(LandmarksCallback callback);
HAND_TRACK_ENGINE_API int Mediapipe_Hand_Tracking_Release();
// Why the engine could not start its graph (which file was looked for where, and the system's
// reason), after a call failed for that; null otherwise. The text lives as long as the library.
HAND_TRACK_ENGINE_API const char *Mediapipe_Hand_Tracking_Load_Error();

} // extern "C"

// Pointer types for binding the exports at run time.
using Mediapipe_Hand_Tracking_Init_Fn = int (*)(const char *);
using Mediapipe_Hand_Tracking_Detect_Frame_Fn = int (*)(int, int, int, unsigned char *);
using Mediapipe_Hand_Tracking_Detect_Frame_Direct_Fn = int (*)(int, int, unsigned char *, HandResult *);
using Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback_Fn = int (*)(int, int, unsigned char *,
                                                                            HandResultCallback);
using Mediapipe_Hand_Tracking_Detect_Video_Fn = int (*)(const char *, int);
using Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback_Fn = int (*)(GestureResultCallback);
using Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback_Fn = int (*)(LandmarksCallback);
using Mediapipe_Hand_Tracking_Release_Fn = int (*)();
using Mediapipe_Hand_Tracking_Load_Error_Fn = const char *(*)();
