/*
 * Loads the toy segmentation model from the located file and turns each inference into a ToyResult
 * carrying the boxes, class ids, picture size and factor.
 */
#include "core/toy_detector.hpp"

#include "so-yolo.hpp"

#include "core/log.hpp"

#include <exception>

namespace quintar::so {

ToyDetector::ToyDetector(ModelLocator locate, std::chrono::milliseconds delay)
    : ModelDetector(delay, std::move(locate))
{
}

ToyDetector::~ToyDetector()
{
  shutdown();
}

int ToyDetector::load_impl()
{
  try {
    const std::string path = locate(kToyModelFile);
    // An empty path means the file was not found; no model is created.
    if (path.empty()) {
      SO_LOG(LOG_WARNING, "%s not exist", kToyModelFile);
      return kLoadFileMissing;
    }
    model_ = std::make_shared<SegementYoloV11>(path, kToyModelInputSize, kToyScoreThreshold,
                                               kToySuppressionThreshold);
  } catch (const std::exception &e) {
    SO_LOG(LOG_WARNING, "ToyDetector load_impl failed: %s", e.what());
    return kLoadFailed;
  }
  return kLoadOk;
}

bool ToyDetector::detect(cv::Mat frame, int factor, DetectResult &result)
{
  // Without a running detector or a loaded model, result is left untouched and false is returned.
  if (!is_running() || !model_)
    return false;
  ToyResult out;
  for (const SegmentObject &object : model_->infer(frame))
    out.toys.push_back({object.box, object.class_id});
  out.width = frame.cols;
  out.height = frame.rows;
  out.factor = factor;
  result = DetectResult(std::move(out));
  return true;
}

} // namespace quintar::so
