#pragma once
// The part of the runtime that runs networks (OpenCV's dnn module, with protobuf behind it),
// kept in a module of its own that is opened on first use: a process that never reads a model
// never maps it. OBS opens every "*.so" of its plug-in folder, so the module's file name ends
// in ".so.1".

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ov::detail {

inline constexpr char kNetworkModuleFile[] = "libcastkit-openvino-dnn.so.1";
inline constexpr char kNetworkModuleSymbol[] = "castkit_openvino_network_api";

// One network read from an ONNX file's bytes.
class Network {
public:
  virtual ~Network() = default;
  // Runs the network on blob as its input of that name; the outputs of those names, in order.
  virtual std::vector<cv::Mat> run(const cv::Mat &blob, const std::string &input,
                                   const std::vector<std::string> &outputs) = 0;
};

struct NetworkApi {
  // Reads a network from ONNX bytes for the CPU; throws a std::exception when it cannot.
  std::unique_ptr<Network> (*load)(const std::string &onnx);
};

// The module's table, the module opened on the first call from beside the binary that holds this
// code, and from nowhere else. Throws ov::Exception when it cannot be opened (looked for once).
const NetworkApi &network_api();

} // namespace ov::detail
