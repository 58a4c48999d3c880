// The library's exports, all forwarding to the engine in its graph library (engine_graph.h),
// opened on the first call from beside this library and from nowhere else.
#include "engine_graph.h"
#include "hand_track_engine.h"

#include "common/platform/dynlib.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace {

using GoogleMediapipeHandTrackingDetect::EngineGraph;
using GoogleMediapipeHandTrackingDetect::kGraphLibrary;
using GoogleMediapipeHandTrackingDetect::kGraphSymbol;

// The graph library, closed with this library (the engine object goes with it). Looked for once.
struct Graph {
  std::mutex mutex;
  std::unique_ptr<quintar::platform::DynamicLibrary> library;
  const EngineGraph *table = nullptr;
  bool tried = false;
  std::string error;

  const EngineGraph *get()
  {
    std::lock_guard lock(mutex);
    if (tried)
      return table;
    tried = true;
    library = quintar::platform::open_beside(reinterpret_cast<const void *>(&Mediapipe_Hand_Tracking_Init),
                                             kGraphLibrary, &error);
    using TableFn = const EngineGraph *(*)();
    auto table_fn = library ? library->function<TableFn>(kGraphSymbol) : nullptr;
    if (table_fn && (table = table_fn()) != nullptr)
      return table;
    if (library)
      error = std::string(kGraphLibrary) + " beside the engine has no " + kGraphSymbol;
    library.reset();
    return nullptr;
  }

  // Why the graph could not be opened; null while it could (or was not looked for yet).
  const char *failure()
  {
    std::lock_guard lock(mutex);
    return tried && !table ? error.c_str() : nullptr;
  }
};

Graph g_graph;

} // namespace

extern "C" {

int Mediapipe_Hand_Tracking_Init(const char *graph_config_path)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->init(graph_config_path) : 0;
}

int Mediapipe_Hand_Tracking_Detect_Frame(int image_index, int width, int height, unsigned char *bgr)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->detect_frame(image_index, width, height, bgr) : 0;
}

int Mediapipe_Hand_Tracking_Detect_Frame_Direct(int width, int height, unsigned char *bgr, HandResult *result)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->detect_frame_direct(width, height, bgr, result) : 0;
}

int Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback(int width, int height, unsigned char *bgr,
                                                             HandResultCallback callback)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->detect_frame_direct_with_callback(width, height, bgr, callback) : 0;
}

int Mediapipe_Hand_Tracking_Detect_Video(const char *video_path, int show_window)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->detect_video(video_path, show_window) : 0;
}

int Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback(GestureResultCallback callback)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->register_gesture_result_callback(callback) : 0;
}

int Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback(LandmarksCallback callback)
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->register_landmarks_callback(callback) : 0;
}

int Mediapipe_Hand_Tracking_Release()
{
  const EngineGraph *graph = g_graph.get();
  return graph ? graph->release() : 0;
}

const char *Mediapipe_Hand_Tracking_Load_Error()
{
  return g_graph.failure();
}

} // extern "C"
