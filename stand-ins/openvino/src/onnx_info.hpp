// What the runtime needs to know of an ONNX file before OpenCV runs it: the name, element type
// and shape of the single graph input, and the names of the graph outputs in graph order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov::onnx {

struct ValueInfo {
  std::string name;
  int32_t elem_type = 0;     // TensorProto.DataType: 1 float, 2 uint8, ...
  std::vector<int64_t> dims; // -1 for a dimension without a fixed value
};

struct GraphInfo {
  std::vector<ValueInfo> inputs; // graph inputs that are not initializers
  std::vector<ValueInfo> outputs;
};

inline constexpr int32_t kFloat = 1;

// Reads the graph's inputs and outputs from the protobuf wire format of a ModelProto.
// Throws std::runtime_error when the bytes are not a well-formed model.
GraphInfo read_graph_info(std::string_view bytes);

} // namespace ov::onnx
