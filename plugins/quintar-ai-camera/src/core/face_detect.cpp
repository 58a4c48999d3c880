/*
 * Binds FaceTrackEngine at run time and turns its face landmarks into the face AI-mode envelope.
 * Init loads the library once and stores its entry points in file-level pointers shared by every
 * instance. Detect skips three calls in four and runs the engine on the fourth. On that call it
 * drops faces with unusable points, hands the raw points to the result callback, computes head
 * pose, scales effect points to the canvas and builds the envelope. Release ends the engine and
 * clears the pointers only once unloading succeeds.
 */
#include "core/face_detect.hpp"

#include "core/dynamic_module_loader.hpp"
#include "core/envelope.hpp"

#include "common/util/saturating_cast.hpp"

#include "face_track_engine.h"

#include <obs-module.h>

#include <algorithm>

namespace MediaPipe {
namespace {

DynamicModuleLoaderSpace::DynamicModuleLoader face_loader;
Mediapipe_Face_Tracking_Init_Fn init_fn = nullptr;
Mediapipe_Face_Tracking_Detect_Frame_Direct_Fn detect_fn = nullptr;
Mediapipe_Face_Tracking_Release_Fn release_fn = nullptr;
// Detections without a face since the last one with faces.
int64_t misses = 0;

// With 3, calls 1 to 3 return at once, call 4 runs the engine, and then the counter restarts at 0.
constexpr int kSkippedCalls = 3;

} // namespace

void ScaleFacesToCanvas(std::vector<FaceRecord> &records, int width, int height)
{
  uint32_t cx = 0, cy = 0;
  if (!quintar::ac::CanvasBaseSize(cx, cy) || width == 0 || height == 0)
    return;
  // These are gains from frame pixels to canvas pixels. A 640x360 frame on a 1920x1080 canvas
  // gives 3 on both axes, so x 100 becomes 300.
  const float gx = static_cast<float>(cx) / static_cast<float>(width);
  const float gy = static_cast<float>(cy) / static_cast<float>(height);
  for (FaceRecord &record : records) {
    FaceDetectData2 &r = *record;
    for (int32_t *x : {&r.right_x, &r.left_x, &r.lm4_x, &r.lm50_x, &r.lm280_x, &r.lm61_x, &r.lm291_x,
                       &r.lm130_x, &r.lm155_x, &r.lm362_x, &r.lm359_x})
      *x = quintar::saturating_trunc<int32_t>(static_cast<float>(*x) * gx);
    for (int32_t *y : {&r.right_y, &r.left_y, &r.lm4_y, &r.lm50_y, &r.lm280_y, &r.lm61_y, &r.lm291_y,
                       &r.lm130_y, &r.lm155_y, &r.lm362_y, &r.lm359_y})
      *y = quintar::saturating_trunc<int32_t>(static_cast<float>(*y) * gy);
  }
}

void BuildFaceEnvelope(const std::vector<FaceRecord> &records, const char *version, json11::Json *out)
{
  json11::Json::array result;
  for (const FaceRecord &record : records) {
    const FaceDetectData2 &r = *record;
    json11::Json::object points{
        {"left_se_x", r.left_x},   {"left_se_y", r.left_y},   {"right_se_x", r.right_x},
        {"right_se_y", r.right_y}, {"lm4_se_x", r.lm4_x},     {"lm4_se_y", r.lm4_y},
        {"lm50_se_x", r.lm50_x},   {"lm50_se_y", r.lm50_y},   {"lm280_se_x", r.lm280_x},
        {"lm280_se_y", r.lm280_y}, {"lm61_se_x", r.lm61_x},   {"lm61_se_y", r.lm61_y},
        {"lm291_se_x", r.lm291_x}, {"lm291_se_y", r.lm291_y}, {"lm130_se_x", r.lm130_x},
        {"lm130_se_y", r.lm130_y}, {"lm155_se_x", r.lm155_x}, {"lm155_se_y", r.lm155_y},
        {"lm359_se_x", r.lm359_x}, {"lm359_se_y", r.lm359_y}, {"lm362_se_x", r.lm362_x},
        {"lm362_se_y", r.lm362_y},
    };
    result.push_back(json11::Json::object{{"headSpecialEffectPoints", std::move(points)},
                                          {"pitch", r.pitch},
                                          {"roll", r.roll},
                                          {"yaw", r.yaw}});
  }
  *out = quintar::ac::MakeEnvelope(quintar::ac::kFaceEnvelopeType, version, std::move(result));
}

} // namespace MediaPipe

using namespace MediaPipe;

int CMediaPipeFaceDetect::Init(std::string directory)
{
  // A second Init after a successful load returns 0 without reloading the library or re-running
  // the engine's init.
  if (face_loader.IsLoaded())
    return 0;
  // An unreadable or unloadable library still returns 0. The tracker then has no detect_fn, so
  // every acting Detect call returns -1.
  if (!face_loader.Load(directory + "/" + kFaceLibraryFile))
    return 0;
  init_fn =
      reinterpret_cast<Mediapipe_Face_Tracking_Init_Fn>(face_loader.GetProc("Mediapipe_Face_Tracking_Init"));
  detect_fn = reinterpret_cast<Mediapipe_Face_Tracking_Detect_Frame_Direct_Fn>(
      face_loader.GetProc("Mediapipe_Face_Tracking_Detect_Frame_Direct"));
  release_fn = reinterpret_cast<Mediapipe_Face_Tracking_Release_Fn>(
      face_loader.GetProc("Mediapipe_Face_Tracking_Release"));
  // Only the detect entry point is required. Without init_fn, Init returns 0 and the graph file is
  // never passed to the engine.
  if (!detect_fn) {
    blog(LOG_WARNING, "%s", "Mediapipe_Face_Tracking_Detect_Frame_Direct is null");
    return -1;
  }
  if (!init_fn)
    return 0;
  const std::string graph = directory + "/" + kFaceGraphFile;
  // The engine's init reports success as nonzero; a result of 0 becomes -1.
  return init_fn(graph.c_str()) != 0 ? 0 : -1;
}

bool CMediaPipeFaceDetect::Release()
{
  // The engine is released before its library is unloaded, while release_fn still points into
  // loaded code.
  if (release_fn)
    release_fn();
  // If Unload fails, the pointers are kept, since the library is still mapped and callable.
  const bool unloaded = face_loader.Unload();
  if (unloaded) {
    init_fn = nullptr;
    detect_fn = nullptr;
    release_fn = nullptr;
  }
  return unloaded;
}

void CMediaPipeFaceDetect::EmptyResult(json11::Json *out)
{
  // An empty envelope has an empty result array and carries the separate empty-envelope version.
  BuildFaceEnvelope({}, quintar::ac::kFaceEmptyEnvelopeVersion, out);
}

// Forecasts the call n calls after the next one, where n 0 means the next call. That call runs
// when (frame_counter_ + n) % 4 == 3; for example, frame_counter_ 1 with n 2 gives 3, which is
// true. The result is always false without detect_fn.
bool CMediaPipeFaceDetect::UsesFrameOnCall(int n) const
{
  return detect_fn && (frame_counter_ + n) % (kSkippedCalls + 1) == kSkippedCalls;
}

int CMediaPipeFaceDetect::Detect(int width, int height, const uint8_t *bgr, json11::Json *out, float scale)
{
  // The counter resets before the null checks, so the one-in-four cadence continues even without
  // an engine or pixels.
  if (frame_counter_++ < kSkippedCalls)
    return 0;
  frame_counter_ = 0;
  if (!detect_fn || !bgr)
    return -1;
  FaceLists faces;
  const int r = detect_fn(width, height, bgr, &faces);
  // A face with a point that is not usable is no face: it reaches neither the subscribers nor
  // the pose step.
  faces.erase(
      std::remove_if(faces.begin(), faces.end(),
                     [&](const auto &face) { return !quintar::ac::UsablePoints(face, width, height); }),
      faces.end());
  // A hit needs both a nonzero engine result and at least one face left after filtering. Otherwise
  // the call is a miss and out stays unchanged, apart from the empty envelope below.
  if (r != 0 && !faces.empty()) {
    if (result_callback.is_set())
      result_callback(quintar::ac::PointsPayload("faces", faces, width, height));
    misses = 0;
    std::vector<FaceRecord> records;
    // HeadPose receives a copy of the filtered lists together with the reduction scale from the
    // caller.
    HeadPose(FaceLists(faces), width, height, scale, records);
    ScaleFacesToCanvas(records, width, height);
    BuildFaceEnvelope(records, quintar::ac::kFaceEnvelopeVersion, out);
  } else {
    ++misses;
  }
  // Only the first miss after a hit, or the first miss ever, writes the empty envelope. Later
  // misses leave out alone, so a lost face is cleared once rather than on every engine call.
  if (misses == 1)
    EmptyResult(out);
  return r;
}
