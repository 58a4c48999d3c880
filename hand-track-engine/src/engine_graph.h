#pragma once
// The engine itself (its hand-landmark graph, with protobuf and Abseil behind it) is a library
// of its own, libHandTrackEngineGraph.so.1 beside libHandTrackEngine.so, which the exports open
// on their first call and close when the engine library is unloaded. OBS opens every "*.so" of
// its plug-in folder at start-up, the engine with it; the graph's libraries are only mapped once
// something calls the engine.

#include "hand_track_engine.h"

namespace GoogleMediapipeHandTrackingDetect {

inline constexpr char kGraphLibrary[] = "libHandTrackEngineGraph.so.1";
inline constexpr char kGraphSymbol[] = "hand_track_engine_graph";

// The eight exports, one for one.
struct EngineGraph {
  int (*init)(const char *graph_config_path);
  int (*detect_frame)(int image_index, int width, int height, unsigned char *bgr);
  int (*detect_frame_direct)(int width, int height, unsigned char *bgr, HandResult *result);
  int (*detect_frame_direct_with_callback)(int width, int height, unsigned char *bgr,
                                           HandResultCallback callback);
  int (*detect_video)(const char *video_path, int show_window);
  int (*register_gesture_result_callback)(GestureResultCallback callback);
  int (*register_landmarks_callback)(LandmarksCallback callback);
  int (*release)();
};

} // namespace GoogleMediapipeHandTrackingDetect

extern "C" const GoogleMediapipeHandTrackingDetect::EngineGraph *hand_track_engine_graph();
