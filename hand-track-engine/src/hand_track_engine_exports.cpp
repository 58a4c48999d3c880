// The library's exports, all forwarding to the engine in its graph library (engine_graph.h),
// opened on the first call: beside this library, or beside the file it was loaded through
// when that is a link.
#include "engine_graph.h"
#include "hand_track_engine.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <mutex>
#include <string>

namespace {

using GoogleMediapipeHandTrackingDetect::EngineGraph;
using GoogleMediapipeHandTrackingDetect::kGraphLibrary;
using GoogleMediapipeHandTrackingDetect::kGraphSymbol;

std::string folder_of(const std::string &file)
{
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// The graph library, closed with this library (the engine object goes with it).
struct Graph {
  std::mutex mutex;
  void *handle = nullptr;
  const EngineGraph *table = nullptr;
  bool tried = false;

  ~Graph()
  {
    if (handle)
      dlclose(handle);
  }

  const EngineGraph *get()
  {
    std::lock_guard lock(mutex);
    if (tried)
      return table;
    tried = true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&Mediapipe_Hand_Tracking_Init), &info) == 0 || !info.dli_fname)
      return nullptr;
    std::string folders[2] = {folder_of(info.dli_fname)};
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real))
      folders[1] = folder_of(real);
    for (const std::string &folder : folders) {
      if (folder.empty() || !(handle = dlopen((folder + kGraphLibrary).c_str(), RTLD_NOW | RTLD_LOCAL)))
        continue;
      using TableFn = const EngineGraph *(*)();
      auto table_fn = reinterpret_cast<TableFn>(dlsym(handle, kGraphSymbol));
      if (table_fn && (table = table_fn()) != nullptr)
        return table;
      dlclose(handle);
      handle = nullptr;
    }
    return nullptr;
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

} // extern "C"
