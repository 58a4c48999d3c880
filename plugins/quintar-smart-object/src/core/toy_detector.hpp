#pragma once
// Detector 1: the boxes of the toys in a frame, from the toy segmentation model.

#include "core/detect_result.hpp"
#include "core/model_load.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <memory>

class SegementYoloV11;

namespace quintar::so {

inline constexpr std::chrono::milliseconds kToyLoadDelay{3000};
inline constexpr char kToyModelFile[] = "openvino_model/best.xml";
inline constexpr int kToyModelInputSize = 640;
inline constexpr float kToyScoreThreshold = 0.4f;
inline constexpr float kToySuppressionThreshold = 0.25f;

class ToyDetector : public ModelDetector {
public:
  explicit ToyDetector(ModelLocator locate, std::chrono::milliseconds delay = kToyLoadDelay);
  ~ToyDetector() override;

  // A ToyResult.
  bool detect(cv::Mat picture, int factor, DetectResult &result) override;
  int load_impl() override;

  bool has_model() const { return static_cast<bool>(model_); }

private:
  std::shared_ptr<SegementYoloV11> model_;
};

} // namespace quintar::so
