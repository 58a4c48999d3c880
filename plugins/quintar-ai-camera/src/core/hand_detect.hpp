#pragma once
// The hand tracker: HandTrackEngine loaded from the plug-in's folder, detection on every third
// frame, duplicate hands dropped, every hand classified again by the plug-in's own classifier,
// raw points to the subscribers and the hand AI-mode envelope with a short hold.

#include "core/mediapipe_base.hpp"

#include <opencv2/core/types.hpp>

#include <memory>
#include <string>
#include <vector>

namespace MediapipeHand {

// File names inside the plug-in's folder.
inline constexpr char kHandLibraryFile[] = "libHandTrackEngine.so";
inline constexpr char kHandGraphFile[] = "hand_tracking_desktop_live.pbtxt";

struct PoseInfo {
  float x = 0;
  float y = 0;
};
// 21 landmarks; frame pixels until scaled to the canvas in place.
using Hand = std::vector<std::shared_ptr<PoseInfo>>;

// One detection over the engine's result: the kept hands (exactly 21 points, none overlapping
// an earlier kept hand with IoU 0.1 or more) and their gesture names, in the engine's order.
struct Detection {
  std::vector<std::string> names;
  std::vector<Hand> hands;
};
// Keeps the hands of an engine result (gesture ids and point lists, paired by index) on a frame
// of width x height; a hand with a point that is not usable (quintar::ac::UsablePoints) is
// dropped.
Detection KeepHands(const std::vector<int> &gesture_ids, const std::vector<std::vector<cv::Point2f>> &points,
                    int width, int height);

// Multiplies every point by the canvas size over the frame size, unless already scaled or there
// is no profile configuration or either frame side is 0.
void ScaleHandsToCanvas(std::vector<Hand> &hands, int width, int height, bool already_scaled);
// The hand envelope: "gestures" and "landmarks" (points 0, 4, 8, 12, 16, 20 rounded, halves
// away from zero).
void BuildHandEnvelope(const std::vector<std::string> &names, const std::vector<Hand> &hands,
                       json11::Json *out);

} // namespace MediapipeHand

class CMediaPipeHandDetect : public CMediaPipeBase {
public:
  // Detection runs on calls 1, 4, 7, ...
  static constexpr int kDetectionInterval = 3;

  int Init(std::string directory) override;
  bool Release() override;
  int Detect(int width, int height, const uint8_t *bgr, json11::Json *out, float scale) override;
  void EmptyResult(json11::Json *out) override;
  bool UsesFrameOnCall(int n) const override;

private:
  void OutputHands(const std::vector<std::string> &names, std::vector<MediapipeHand::Hand> &hands, int width,
                   int height, bool already_scaled, json11::Json *out);

  int calls_ = 0;
  std::vector<std::string> last_names_;
  std::vector<MediapipeHand::Hand> last_hands_;
  int last_report_call_ = 0;
  bool empty_sent_ = false;
};
