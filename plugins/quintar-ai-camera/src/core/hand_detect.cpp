/*
 * Runs the dynamically loaded hand engine on every third call of Detect and turns its result into
 * the hand AI-mode envelope. Init binds the engine's exports into file-level pointers that every
 * CMediaPipeHandDetect shares, and Detect does nothing without them. A detecting call hands the
 * frame to the engine, whose callback copies its record into latest. KeepHands then filters and
 * classifies those hands, the raw frame-pixel points go to the result callback, and only hands
 * with a known gesture are scaled to the canvas and packed into the envelope. Between detections
 * the last report is repeated, and an empty envelope is sent once when the hands disappear.
 */
#include "core/hand_detect.hpp"

#include "core/dynamic_module_loader.hpp"
#include "core/envelope.hpp"
#include "core/gesture.hpp"

#include "common/util/saturating_cast.hpp"

#include "hand_track_engine.h"

#include <obs-module.h>

#include <algorithm>
#include <cmath>

namespace MediapipeHand {
namespace {

// The library and its bound exports: one hand tracker per process.
DynamicModuleLoaderSpace::DynamicModuleLoader hand_loader;
// Null until Init binds them; Release nulls them again once the library is unloaded, and both
// Detect and UsesFrameOnCall test detect_fn before using it.
Mediapipe_Hand_Tracking_Init_Fn init_fn = nullptr;
Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback_Fn detect_fn = nullptr;
Mediapipe_Hand_Tracking_Release_Fn release_fn = nullptr;
// The engine's last record, copied inside its callback.
HandResult latest;

constexpr char kLogHandEngineUnavailable[] = "[quintar ai-camera] hand tracking unavailable: %s";
// A later hand whose intersection over union with a kept hand reaches this value counts as the
// same hand and is dropped.
constexpr float kDuplicateIoU = 0.1f;
// Indices of the six points each hand gives the envelope; all are below 21, which KeepHands
// guarantees for every hand it keeps.
constexpr int kEnvelopePoints[] = {0, 4, 8, 12, 16, 20};

// Copies the whole record into latest. A null record leaves latest as Detect cleared it, so that
// frame finds no hands.
void OnHandResult(HandResult *result)
{
  if (result)
    latest = *result;
}

struct Box {
  // Left and top start at 100000 and right and bottom at 0, so the first point inside that range
  // sets all four sides.
  float left = 100000, top = 100000, right = 0, bottom = 0;
  explicit Box(const std::vector<cv::Point2f> &points)
  {
    for (const cv::Point2f &p : points) {
      left = std::min(left, p.x);
      top = std::min(top, p.y);
      right = std::max(right, p.x);
      bottom = std::max(bottom, p.y);
    }
  }
  float area() const { return (right - left) * (bottom - top); }
};

// Example: two 10x10 boxes offset by 5 in x overlap by 50. The union is 100 + 100 - 50 = 150, so
// the IoU is 0.33, which is at least 0.1 and marks a duplicate.
bool is_duplicate(const Box &a, const Box &b)
{
  const float left = std::max(a.left, b.left);
  const float right = std::min(a.right, b.right);
  const float top = std::max(a.top, b.top);
  const float bottom = std::min(a.bottom, b.bottom);
  // Disjoint boxes are never duplicates. Boxes that only touch get an intersection of 0 and an IoU
  // of 0.
  if (left > right || top > bottom)
    return false;
  const float inter = (right - left) * (bottom - top);
  return inter / (a.area() + b.area() - inter) >= kDuplicateIoU;
}

// Copies the positions out of the shared pointers for the subscribers' payload. Detect calls it
// before any scaling, so the values are frame pixels.
std::vector<std::vector<cv::Point2f>> points_of(const std::vector<Hand> &hands)
{
  std::vector<std::vector<cv::Point2f>> lists;
  for (const Hand &hand : hands) {
    std::vector<cv::Point2f> points;
    for (const auto &p : hand)
      points.emplace_back(p->x, p->y);
    lists.push_back(std::move(points));
  }
  return lists;
}

} // namespace

Detection KeepHands(const std::vector<int> &gesture_ids, const std::vector<std::vector<cv::Point2f>> &points,
                    int width, int height)
{
  Detection d;
  std::vector<Box> kept;
  // The engine pairs ids and lists by index; a shorter list of either bounds the walk.
  const size_t count = std::min(gesture_ids.size(), points.size());
  for (size_t i = 0; i < count; ++i) {
    const auto &hand = points[i];
    // The size check also covers the indices BuildHandEnvelope reads. The engine's gesture id is
    // not used: each kept hand is classified again by ClassifyGesture.
    if (hand.size() != 21 || !quintar::ac::UsablePoints(hand, width, height))
      continue;
    const Box box(hand);
    if (std::any_of(kept.begin(), kept.end(), [&](const Box &k) { return is_duplicate(box, k); }))
      continue;
    kept.push_back(box);
    d.names.push_back(GestureName(ClassifyGesture(hand)));
    // Fresh PoseInfo objects, so scaling them later never touches the engine's record in latest.
    Hand h;
    for (const cv::Point2f &p : hand)
      h.push_back(std::make_shared<PoseInfo>(PoseInfo{p.x, p.y}));
    d.hands.push_back(std::move(h));
  }
  return d;
}

void ScaleHandsToCanvas(std::vector<Hand> &hands, int width, int height, bool already_scaled)
{
  uint32_t cx = 0, cy = 0;
  // Example: a 1920x1080 canvas over a 1280x720 frame gives gx = gy = 1.5, so the point (100, 200)
  // becomes (150, 300).
  if (!quintar::ac::CanvasBaseSize(cx, cy) || width == 0 || height == 0 || already_scaled)
    return;
  const float gx = static_cast<float>(cx) / static_cast<float>(width);
  const float gy = static_cast<float>(cy) / static_cast<float>(height);
  for (Hand &hand : hands)
    for (auto &p : hand) {
      p->x *= gx;
      p->y *= gy;
    }
}

void BuildHandEnvelope(const std::vector<std::string> &names, const std::vector<Hand> &hands,
                       json11::Json *out)
{
  json11::Json::array landmarks;
  for (const Hand &hand : hands) {
    json11::Json::array points;
    for (int index : kEnvelopePoints)
      points.push_back(json11::Json::array{quintar::saturating_round<int>(hand[index]->x),
                                           quintar::saturating_round<int>(hand[index]->y)});
    landmarks.push_back(std::move(points));
  }
  *out = quintar::ac::MakeEnvelope(
      quintar::ac::kHandEnvelopeType, quintar::ac::kHandEnvelopeVersion,
      json11::Json::object{{"gestures", names}, {"landmarks", std::move(landmarks)}});
}

} // namespace MediapipeHand

using namespace MediapipeHand;

// A library that is already loaded returns 0 at once. A missing library file also returns 0 and
// leaves detect_fn null, so Detect then returns -1 and UsesFrameOnCall returns false.
int CMediaPipeHandDetect::Init(std::string directory)
{
  if (hand_loader.IsLoaded())
    return 0;
  if (!hand_loader.Load(directory + "/" + kHandLibraryFile))
    return 0;
  init_fn =
      reinterpret_cast<Mediapipe_Hand_Tracking_Init_Fn>(hand_loader.GetProc("Mediapipe_Hand_Tracking_Init"));
  detect_fn = reinterpret_cast<Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback_Fn>(
      hand_loader.GetProc("Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback"));
  release_fn = reinterpret_cast<Mediapipe_Hand_Tracking_Release_Fn>(
      hand_loader.GetProc("Mediapipe_Hand_Tracking_Release"));
  if (!detect_fn) {
    blog(LOG_WARNING, "%s", "Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallBack is null");
    return -1;
  }
  if (!init_fn && !release_fn) {
    blog(LOG_WARNING, "%s", "Mediapipe_Hand_Tracking is null");
    return -1;
  }
  // With the detect export bound and no init export, the graph is not started and Init reports
  // ready.
  if (!init_fn)
    return 0;
  const std::string graph = directory + "/" + kHandGraphFile;
  // A nonzero answer from the init export counts as started. Zero falls through to the engine's
  // reason and to -1.
  if (init_fn(graph.c_str()) != 0)
    return 0;
  // An engine that can say why it did not start (a part of it missing) is asked once.
  auto load_error = reinterpret_cast<Mediapipe_Hand_Tracking_Load_Error_Fn>(
      hand_loader.GetProc("Mediapipe_Hand_Tracking_Load_Error"));
  if (const char *reason = load_error ? load_error() : nullptr)
    blog(LOG_WARNING, kLogHandEngineUnavailable, reason);
  return -1;
}

bool CMediaPipeHandDetect::Release()
{
  if (release_fn)
    release_fn();
  // The pointers are cleared only when the unload succeeds; otherwise they stay bound to the
  // still-loaded library.
  const bool unloaded = hand_loader.Unload();
  if (unloaded) {
    // The library is gone: nothing bound to it may be called again.
    init_fn = nullptr;
    detect_fn = nullptr;
    release_fn = nullptr;
  }
  return unloaded;
}

void CMediaPipeHandDetect::EmptyResult(json11::Json *out)
{
  BuildHandEnvelope({}, {}, out);
}

void CMediaPipeHandDetect::OutputHands(const std::vector<std::string> &names, std::vector<Hand> &hands,
                                       int width, int height, bool already_scaled, json11::Json *out)
{
  ScaleHandsToCanvas(hands, width, height, already_scaled);
  BuildHandEnvelope(names, hands, out);
}

bool CMediaPipeHandDetect::UsesFrameOnCall(int n) const
{
  // Example: after 4 calls, n = 2 gives 6 % 3 == 0, so the seventh call detects.
  return detect_fn && (calls_ + n) % kDetectionInterval == 0;
}

int CMediaPipeHandDetect::Detect(int width, int height, const uint8_t *bgr, json11::Json *out, float)
{
  if (!detect_fn)
    return -1;
  // c is the count before this call: c = 0, 3, 6 detect, which are calls 1, 4, 7.
  const int c = calls_++;
  Detection found;
  if (c % kDetectionInterval == 0) {
    // Cleared first, so a frame where the callback never fires cannot reuse the previous frame's
    // hands.
    latest.gesture_ids.clear();
    latest.hand_points.clear();
    // The engine converts the pixels to RGB in place.
    if (detect_fn(width, height, const_cast<uint8_t *>(bgr), OnHandResult) != 0)
      found = KeepHands(latest.gesture_ids, latest.hand_points, width, height);
    // Subscribers get every kept hand, unknown gestures included, in frame pixels, on detecting
    // calls only. found stays empty when the engine answers 0.
    if (result_callback.is_set())
      result_callback(quintar::ac::PointsPayload("hands", points_of(found.hands), width, height));
  }

  std::vector<std::string> names;
  std::vector<Hand> hands;
  for (size_t i = 0; i < found.names.size(); ++i) {
    if (found.names[i] == kUnknownGesture)
      continue;
    names.push_back(found.names[i]);
    hands.push_back(found.hands[i]);
  }

  if (!names.empty()) {
    // OutputHands scales hands in place, so last_hands_ keep canvas coordinates and the repeat
    // passes already_scaled as true. last_report_call_ holds calls_ after the increment.
    OutputHands(names, hands, width, height, false, out);
    empty_sent_ = false;
    last_report_call_ = calls_;
    last_names_ = std::move(names);
    last_hands_ = std::move(hands);
  } else if (!last_names_.empty() && calls_ > kDetectionInterval &&
             calls_ - last_report_call_ < kDetectionInterval) {
    OutputHands(last_names_, last_hands_, width, height, true, out);
  } else {
    last_names_.clear();
    last_hands_.clear();
    if (!empty_sent_) {
      OutputHands({}, hands, width, height, false, out);
      empty_sent_ = true;
    }
  }
  return 0;
}
