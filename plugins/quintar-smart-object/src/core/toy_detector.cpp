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

bool ToyDetector::detect(cv::Mat frame, int factor, json11::Json &result)
{
  if (!is_running() || !model_)
    return false;
  json11::Json::array toys;
  for (const SegmentObject &object : model_->infer(frame)) {
    toys.push_back(json11::Json::object{
        {"box", json11::Json::array{object.box.x, object.box.y, object.box.width, object.box.height}},
        {"class_id", object.class_id},
    });
  }
  result = json11::Json::object{
      {"toys", std::move(toys)},
      {"width", frame.cols},
      {"height", frame.rows},
      {"factor", factor},
  };
  return true;
}

} // namespace quintar::so
