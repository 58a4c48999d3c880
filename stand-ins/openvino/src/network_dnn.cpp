// The network module: ONNX networks on OpenCV's dnn module.
#include "network.hpp"

#include <opencv2/dnn.hpp>

namespace {

class DnnNetwork final : public ov::detail::Network {
public:
  // The ONNX bytes are parsed from memory, not from a file path.
  explicit DnnNetwork(const std::string &onnx) : net_(cv::dnn::readNetFromONNX(onnx.data(), onnx.size()))
  {
    // Pins inference to OpenCV's own backend on the CPU.
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  }

  std::vector<cv::Mat> run(const cv::Mat &blob, const std::string &input,
                           const std::vector<std::string> &outputs) override
  {
    net_.setInput(blob, input);
    std::vector<cv::Mat> outs;
    // forward takes cv::String names and returns the outputs in the order of these names.
    std::vector<cv::String> names(outputs.begin(), outputs.end());
    net_.forward(outs, names);
    return outs;
  }

private:
  cv::dnn::Net net_;
};

std::unique_ptr<ov::detail::Network> load(const std::string &onnx)
{
  return std::make_unique<DnnNetwork>(onnx);
}

const ov::detail::NetworkApi api{load};

} // namespace

// The C entry point looked up by name in this module; it hands out a static table that lives as
// long as the module stays loaded.
extern "C" __attribute__((visibility("default"))) const ov::detail::NetworkApi *castkit_openvino_network_api()
{
  return &api;
}
