// A small inference runtime with the shape of OpenVINO's C++ API, running ONNX models on
// OpenCV's dnn module. A model named "X.xml" is read from "X.onnx" beside it. Only what the
// model wrappers use is offered: reading and compiling a model, the input pre-processing
// (element type, layout, colour order, scaling), and synchronous inference requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ov {

// Every failure of the runtime: missing, unreadable or unsupported models, unknown devices,
// pre-processing it cannot do, tensors that do not match the model.
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using Shape = std::vector<size_t>;

std::string to_string(const Shape &shape); // "[1,3,224,224]"

namespace element {
enum class Type { undefined, u8, f32 };
inline constexpr Type undefined = Type::undefined;
inline constexpr Type u8 = Type::u8;
inline constexpr Type f32 = Type::f32;
size_t size_of(Type type);
} // namespace element

class Layout {
public:
  Layout() = default;
  Layout(const char *text) : text_(text) {}
  Layout(std::string text) : text_(std::move(text)) {}
  const std::string &to_string() const { return text_; }
  bool empty() const { return text_.empty(); }
  bool operator==(const Layout &) const = default;

private:
  std::string text_;
};

// A typed buffer with a shape. Copies share the buffer. A tensor made over a caller's pointer
// does not own it: the caller keeps the memory alive while the tensor is used.
class Tensor {
public:
  Tensor() = default;
  Tensor(element::Type type, const Shape &shape);
  Tensor(element::Type type, const Shape &shape, void *host_ptr);

  element::Type get_element_type() const;
  const Shape &get_shape() const;
  // Changes the shape; an owned buffer is reallocated when the element count changes.
  void set_shape(const Shape &shape);
  size_t get_size() const;
  size_t get_byte_size() const;
  void *data() const;
  template <typename T> T *data() const { return static_cast<T *>(data()); }
  explicit operator bool() const { return impl_ != nullptr; }

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class Model;

// One input or output of a compiled model.
class Port {
public:
  Port(element::Type type, Shape shape, std::string name)
      : type_(type), shape_(std::move(shape)), name_(std::move(name))
  {
  }
  element::Type get_element_type() const { return type_; }
  const Shape &get_shape() const { return shape_; }
  const std::string &get_any_name() const { return name_; }

private:
  element::Type type_;
  Shape shape_;
  std::string name_;
};

struct CompiledState;

class InferRequest {
public:
  InferRequest() = default;
  void set_input_tensor(const Tensor &tensor) { set_input_tensor(0, tensor); }
  void set_input_tensor(size_t index, const Tensor &tensor);
  Tensor get_input_tensor(size_t index = 0) const;
  Tensor get_output_tensor(size_t index = 0) const;
  // Runs the model on the input tensor and fills the output tensors (whose objects, taken
  // before or after, all see the result). Throws ov::Exception on any failure.
  void infer();

private:
  friend class CompiledModel;
  std::shared_ptr<CompiledState> state_;
  mutable Tensor input_; // made on first use: callers that set their own never pay for it
  std::vector<Tensor> outputs_;
};

class CompiledModel {
public:
  CompiledModel() = default;
  Port input(size_t index = 0) const;
  Port output(size_t index = 0) const;
  size_t output_count() const;
  InferRequest create_infer_request() const;

private:
  friend class Core;
  std::shared_ptr<CompiledState> state_;
};

class Core {
public:
  Core() = default;
  // Reads "X.onnx" for "X.xml" (any other name is read as it is). The weights path is ignored:
  // an ONNX file carries its weights.
  std::shared_ptr<Model> read_model(const std::string &model_path,
                                    const std::string &weights_path = {}) const;
  // Devices "AUTO" and "CPU" are accepted; both run on the CPU.
  CompiledModel compile_model(const std::shared_ptr<Model> &model, const std::string &device = "AUTO") const;
  CompiledModel compile_model(const std::string &model_path, const std::string &device = "AUTO") const;
};

namespace preprocess {

enum class ColorFormat { UNDEFINED, RGB, BGR };

class InputTensorInfo {
public:
  InputTensorInfo &set_element_type(element::Type type);
  InputTensorInfo &set_layout(const Layout &layout);
  InputTensorInfo &set_color_format(ColorFormat format);

private:
  friend class PrePostProcessor;
  element::Type type_ = element::undefined;
  Layout layout_;
  ColorFormat color_ = ColorFormat::UNDEFINED;
};

class PreProcessSteps {
public:
  PreProcessSteps &convert_element_type(element::Type type);
  PreProcessSteps &convert_color(ColorFormat format);
  PreProcessSteps &scale(float value);
  PreProcessSteps &scale(const std::vector<float> &values);

private:
  friend class PrePostProcessor;
  element::Type convert_to_ = element::undefined;
  ColorFormat convert_color_ = ColorFormat::UNDEFINED;
  std::vector<float> scale_;
};

class InputModelInfo {
public:
  InputModelInfo &set_layout(const Layout &layout);

private:
  friend class PrePostProcessor;
  Layout layout_;
};

class InputInfo {
public:
  InputTensorInfo &tensor() { return tensor_; }
  PreProcessSteps &preprocess() { return steps_; }
  InputModelInfo &model() { return model_; }

private:
  friend class PrePostProcessor;
  InputTensorInfo tensor_;
  PreProcessSteps steps_;
  InputModelInfo model_;
};

class OutputTensorInfo {
public:
  OutputTensorInfo &set_element_type(element::Type type);

private:
  friend class PrePostProcessor;
  element::Type type_ = element::undefined;
};

class OutputInfo {
public:
  OutputTensorInfo &tensor() { return tensor_; }

private:
  friend class PrePostProcessor;
  OutputTensorInfo tensor_;
};

class PrePostProcessor {
public:
  explicit PrePostProcessor(const std::shared_ptr<Model> &model);
  InputInfo &input(size_t index = 0);
  OutputInfo &output(size_t index = 0);
  // Returns the model with the pre-processing attached; throws ov::Exception when the steps
  // ask for something this runtime cannot do.
  std::shared_ptr<Model> build();

private:
  std::shared_ptr<Model> model_;
  InputInfo input_;
  std::vector<OutputInfo> outputs_;
};

} // namespace preprocess
} // namespace ov
