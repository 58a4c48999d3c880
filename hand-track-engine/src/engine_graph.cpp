// The engine library's graph part: the one engine object, which lives from loading to
// unloading this library, behind the table the exports forward to.
#include "engine_graph.h"
#include "hand_tracking_detect.h"

namespace {

using GoogleMediapipeHandTrackingDetect::EngineGraph;

// Every table entry forwards to this single object, so all exports share its state.
GoogleMediapipeHandTrackingDetect::HandTrackingDetect g_engine;

// The table is aggregate-initialized in EngineGraph's member order, so the lambdas must stay in
// the order of its fields. Each lambda turns the engine's bool into the 1 or 0 that the exports
// return.
const EngineGraph graph{
    [](const char *graph_config_path) { return g_engine.Init(graph_config_path) ? 1 : 0; },
    [](int image_index, int width, int height, unsigned char *bgr) {
      return g_engine.DetectFrame(image_index, width, height, bgr) ? 1 : 0;
    },
    [](int width, int height, unsigned char *bgr, HandResult *result) {
      return g_engine.DetectFrameDirect(width, height, bgr, result) ? 1 : 0;
    },
    [](int width, int height, unsigned char *bgr, HandResultCallback callback) {
      return g_engine.DetectFrameDirectWithCallback(width, height, bgr, callback) ? 1 : 0;
    },
    [](const char *video_path, int show_window) { return g_engine.DetectVideo(video_path, show_window) ? 1 : 0; },
    [](GestureResultCallback callback) { return g_engine.RegisterGestureResultCallback(callback) ? 1 : 0; },
    [](LandmarksCallback callback) { return g_engine.RegisterLandmarksCallback(callback) ? 1 : 0; },
    [] { return g_engine.Release() ? 1 : 0; },
};

} // namespace

// C linkage and default visibility let this function be looked up by name. It is the library's way
// to reach the table.
extern "C" __attribute__((visibility("default"))) const EngineGraph *hand_track_engine_graph()
{
  // The pointer refers to a namespace-scope constant and stays valid while the library remains
  // loaded.
  return &graph;
}
