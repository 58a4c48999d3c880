/*
 * Implements a small inference runtime with the ov API of Core, Tensor, CompiledModel and
 * InferRequest over OpenCV dnn networks. Core::read_model loads the ONNX bytes that sit beside a
 * .xml name, checks for one fixed-shape f32 input, and lets the network module import the bytes
 * once. PrePostProcessor::build copies the Model and records the pre-processing as flags and a
 * per-channel scale. compile_model loads a network, runs it once on zeros to learn the output
 * shapes, and wraps it in a shared CompiledState. Every InferRequest shares that state, converts
 * its input under the state's mutex, and copies the outputs into tensors of its own.
 */
#include "openvino/openvino.hpp"

#include "network.hpp"
#include "onnx_info.hpp"

#include "common/util/tsan_handover.hpp"

#include <opencv2/core.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <type_traits>

namespace ov {

namespace {

using preprocess::ColorFormat;

[[noreturn]] void fail(const std::string &text)
{
  throw Exception(text);
}

bool ends_with(const std::string &s, const std::string &suffix)
{
  // The size check comes first, so the unsigned start offset s.size() - suffix.size() cannot go
  // below zero.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "X.xml" is the name the callers know; the runtime reads the ONNX file "X.onnx" beside it.
std::string onnx_path_for(const std::string &path)
{
  // Only a trailing .xml is swapped: "net.xml" becomes "net.onnx", while "net.onnx" or any other
  // name is read as given.
  if (ends_with(path, ".xml"))
    return path.substr(0, path.size() - 4) + ".onnx";
  return path;
}

size_t element_count(const Shape &shape)
{
  // Starting at 1 makes an empty shape count as one element, and any 0 dimension gives 0.
  size_t n = 1;
  for (size_t d : shape)
    n *= d;
  return n;
}

} // namespace

std::string to_string(const Shape &shape)
{
  // {1,3,224,224} prints as [1,3,224,224], and {} prints as [].
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i)
      text += ",";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

size_t element::size_of(Type type)
{
  switch (type) {
  case Type::u8:
    return 1;
  case Type::f32:
    return 4;
  // Any other type reports 0 bytes, which makes tensors of that type zero-sized.
  default:
    return 0;
  }
}

// ---------------------------------------------------------------------------------- Tensor

struct Tensor::Impl {
  element::Type type = element::undefined;
  Shape shape;
  // The storage when the tensor owns its data; it stays empty while external is set.
  std::vector<uint8_t> owned;
  // The caller's buffer, not owned; it must outlive every Tensor copy that shares this Impl.
  void *external = nullptr;
};

// Copies of a Tensor share one Impl through shared_ptr, so they see the same data and shape;
// resize zero-fills the new buffer.
Tensor::Tensor(element::Type type, const Shape &shape) : impl_(std::make_shared<Impl>())
{
  impl_->type = type;
  impl_->shape = shape;
  impl_->owned.resize(element_count(shape) * element::size_of(type));
}

// The size of the caller's buffer is not checked: it must hold at least get_byte_size() bytes.
Tensor::Tensor(element::Type type, const Shape &shape, void *host_ptr) : impl_(std::make_shared<Impl>())
{
  if (!host_ptr)
    fail("Tensor: the host pointer is null");
  impl_->type = type;
  impl_->shape = shape;
  impl_->external = host_ptr;
}

element::Type Tensor::get_element_type() const
{
  // A default-constructed Tensor has no Impl; the getters then answer empty values instead of
  // failing.
  return impl_ ? impl_->type : element::undefined;
}

const Shape &Tensor::get_shape() const
{
  // A static empty Shape lets the getter return a reference that stays valid even without an Impl.
  static const Shape empty;
  return impl_ ? impl_->shape : empty;
}

void Tensor::set_shape(const Shape &shape)
{
  if (!impl_)
    fail("Tensor: set_shape on an empty tensor");
  // With the same element count, only the shape changes and the data is kept, as from
  // {1,3,224,224} to {3,224,224}; otherwise owned storage is replaced by zeros.
  if (element_count(shape) != element_count(impl_->shape)) {
    if (impl_->external)
      fail("Tensor: cannot reshape a tensor over a caller's buffer to " + to_string(shape));
    impl_->owned.assign(element_count(shape) * element::size_of(impl_->type), 0);
  }
  impl_->shape = shape;
}

size_t Tensor::get_size() const
{
  return impl_ ? element_count(impl_->shape) : 0;
}

size_t Tensor::get_byte_size() const
{
  return impl_ ? get_size() * element::size_of(impl_->type) : 0;
}

void *Tensor::data() const
{
  if (!impl_)
    return nullptr;
  // external takes precedence, so a wrapped tensor never exposes its empty owned vector.
  return impl_->external ? impl_->external : impl_->owned.data();
}

// ----------------------------------------------------------------------------------- Model

// A model as read from its ONNX file, with the pre-processing a PrePostProcessor attached.
class Model {
public:
  std::string path; // the ONNX file
  // Shared by the read model and every copy that build makes, so the file is held in memory once.
  std::shared_ptr<const std::string> bytes;
  onnx::ValueInfo input;
  std::vector<std::string> output_names;
  Shape input_shape; // the network's own input: f32, usually NCHW

  // Pre-processing from the caller's tensor to the network input.
  element::Type tensor_type = element::f32;
  bool to_planes = false; // the tensor is NHWC, the network NCHW
  // Set when the tensor's colour order differs from the wanted one; channel c is then read from
  // channel channels - 1 - c.
  bool swap_rb = false;
  std::vector<float> scale; // per channel divisor, empty for none
};

// The unnamed second parameter is not used.
std::shared_ptr<Model> Core::read_model(const std::string &model_path, const std::string &) const
{
  const std::string path = onnx_path_for(model_path);
  // Each message quotes the path as the caller gave it, not the .onnx name derived from it.
  const std::string prefix = "Unable to read the model: " + model_path + ": ";
  std::error_code ec;
  // With an error_code, is_regular_file does not throw; a missing path and a directory both end up
  // here.
  if (!std::filesystem::is_regular_file(path, ec))
    fail(prefix + "file " + path + " does not exist");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail(prefix + "cannot open " + path);
  // Binary mode and istreambuf_iterator read every byte of the file unchanged into one shared
  // string.
  auto bytes =
      std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad())
    fail(prefix + "cannot read " + path);

  auto model = std::make_shared<Model>();
  model->path = path;
  model->bytes = bytes;
  onnx::GraphInfo graph;
  try {
    // Wire-format errors are rethrown with the prefix, so every failure names the model.
    graph = onnx::read_graph_info(*bytes);
  } catch (const std::exception &e) {
    fail(prefix + e.what());
  }
  // Inputs backed by initializers were already removed, so this counts only the inputs a caller
  // feeds.
  if (graph.inputs.size() != 1)
    fail(prefix + "unsupported model: " + std::to_string(graph.inputs.size()) + " inputs (one is supported)");
  model->input = graph.inputs.front();
  if (model->input.elem_type != onnx::kFloat)
    fail(prefix + "unsupported model: the input is not 32-bit float");
  if (model->input.dims.empty())
    fail(prefix + "unsupported model: the input has no fixed shape");
  // The input is capped at 2^30 elements; checking d first keeps the running product at or below
  // 2^60, so int64 cannot overflow. For example, 1x3x224x224 = 150528 passes.
  constexpr int64_t max_elements = int64_t(1) << 30;
  int64_t elements = 1;
  for (int64_t d : model->input.dims) {
    // Catches both 0 and the -1 that marks a dimension without a fixed value.
    if (d <= 0)
      fail(prefix + "unsupported model: the input shape is dynamic");
    if (d > max_elements || (elements *= d) > max_elements)
      fail(prefix + "unsupported model: the input is too large");
    model->input_shape.push_back(static_cast<size_t>(d));
  }
  for (const auto &out : graph.outputs)
    model->output_names.push_back(out.name);

  // Let OpenCV import it once now, so an unsupported model fails here as it would in OpenVINO.
  const detail::NetworkApi &api = detail::network_api();
  try {
    // The loaded network is dropped at once; compile_model loads its own.
    api.load(*bytes);
  } catch (const std::exception &e) {
    fail(prefix + "unsupported model: " + e.what());
  }
  return model;
}

// -------------------------------------------------------------------------- PrePostProcessor

namespace preprocess {

// These setters only record values; nothing is checked until build.
InputTensorInfo &InputTensorInfo::set_element_type(element::Type type)
{
  type_ = type;
  return *this;
}
InputTensorInfo &InputTensorInfo::set_layout(const Layout &layout)
{
  layout_ = layout;
  return *this;
}
InputTensorInfo &InputTensorInfo::set_color_format(ColorFormat format)
{
  color_ = format;
  return *this;
}
PreProcessSteps &PreProcessSteps::convert_element_type(element::Type type)
{
  convert_to_ = type;
  return *this;
}
PreProcessSteps &PreProcessSteps::convert_color(ColorFormat format)
{
  convert_color_ = format;
  return *this;
}
PreProcessSteps &PreProcessSteps::scale(float value)
{
  scale_ = {value};
  return *this;
}
PreProcessSteps &PreProcessSteps::scale(const std::vector<float> &values)
{
  scale_ = values;
  return *this;
}
InputModelInfo &InputModelInfo::set_layout(const Layout &layout)
{
  layout_ = layout;
  return *this;
}
OutputTensorInfo &OutputTensorInfo::set_element_type(element::Type type)
{
  type_ = type;
  return *this;
}

// One OutputInfo per graph output, so output(i) is valid for every index below the model's output
// count.
PrePostProcessor::PrePostProcessor(const std::shared_ptr<Model> &model) : model_(model)
{
  if (!model_)
    fail("PrePostProcessor: no model");
  outputs_.resize(model_->output_names.size());
}

InputInfo &PrePostProcessor::input(size_t index)
{
  // Only index 0 exists, because read_model accepted exactly one input.
  if (index != 0)
    fail("PrePostProcessor: the model has one input, not " + std::to_string(index + 1));
  return input_;
}

OutputInfo &PrePostProcessor::output(size_t index)
{
  if (index >= outputs_.size())
    fail("PrePostProcessor: the model has no output " + std::to_string(index));
  return outputs_[index];
}

std::shared_ptr<Model> PrePostProcessor::build()
{
  // Works on a copy, so the read model stays unchanged and can be built or compiled again with
  // other steps.
  auto built = std::make_shared<Model>(*model_);
  const InputTensorInfo &t = input_.tensor_;
  const PreProcessSteps &s = input_.steps_;
  const Layout &model_layout = input_.model_.layout_;

  // undefined keeps the model's f32 default.
  if (t.type_ != element::undefined)
    built->tensor_type = t.type_;
  // The target type is only checked, never stored, because the network always receives f32.
  if (s.convert_to_ != element::undefined && s.convert_to_ != element::f32)
    fail("PrePostProcessor: only a conversion to f32 is supported");

  // With both layouts empty there is no change. NHWC to NCHW is the only change carried out; equal
  // layouts pass, and anything else fails, as NCWH to NCHW does.
  if (!t.layout_.empty() || !model_layout.empty()) {
    if (t.layout_ == Layout("NHWC") && model_layout == Layout("NCHW"))
      built->to_planes = true;
    else if (!(t.layout_ == model_layout))
      fail("PrePostProcessor: unsupported layout change from '" + t.layout_.to_string() + "' to '" +
           model_layout.to_string() + "'");
  }
  const bool four_d = built->input_shape.size() == 4;
  if (built->to_planes && !four_d)
    fail("PrePostProcessor: a layout change needs a 4-dimensional input");
  // channels is dimension 1 of the network's NCHW shape. Non-4D inputs get 0, which makes colour
  // conversion and a three-value scale fail.
  const size_t channels = four_d ? built->input_shape[1] : 0;

  if (s.convert_color_ != ColorFormat::UNDEFINED) {
    if (t.color_ == ColorFormat::UNDEFINED)
      fail("PrePostProcessor: convert_color needs the tensor's colour format");
    if (channels != 3)
      fail("PrePostProcessor: colour conversion needs 3 channels");
    // Tensor BGR converted to RGB swaps, and RGB to RGB does not; any two differing formats lead
    // to a swap.
    built->swap_rb = t.color_ != s.convert_color_;
  }
  if (!s.scale_.empty()) {
    if (s.scale_.size() != 1 && s.scale_.size() != channels)
      fail("PrePostProcessor: the scale needs one value or one per channel");
    for (float v : s.scale_)
      if (v == 0.f)
        fail("PrePostProcessor: a scale of 0");
    built->scale = s.scale_;
    // A single value is spread over the channels, so scale 255 with 3 channels gives
    // {255,255,255}; non-4D inputs keep one entry.
    if (built->scale.size() == 1)
      built->scale.assign(channels ? channels : 1, s.scale_.front());
  }
  // Outputs are only checked here; they are always delivered as f32.
  for (const OutputInfo &o : outputs_)
    if (o.tensor_.type_ != element::undefined && o.tensor_.type_ != element::f32)
      fail("PrePostProcessor: outputs are 32-bit float only");
  return built;
}

} // namespace preprocess

// ----------------------------------------------------------------------- Compiled model

struct CompiledState {
  std::shared_ptr<const Model> model;
  std::mutex mutex; // the network runs one request at a time
  std::unique_ptr<detail::Network> net;
  cv::Mat blob; // the network input, reused from one request to the next (under the mutex)
  // Stays empty until compile_model assigns the caller-facing input port.
  Port input{element::undefined, {}, {}};
  // One Port per network output in graph order, with the shapes learned from the zero run.
  std::vector<Port> outputs;

  // Converts the caller's tensor into the network's f32 input. The caller holds the mutex.
  cv::Mat network_input(const Tensor &tensor);
  // Runs the network; returns the outputs in graph order. The caller holds the mutex.
  std::vector<cv::Mat> run(const cv::Mat &blob);
};

namespace {

// Narrowed to int; read_model capped the input at 2^30 elements, so each input dimension fits.
std::vector<int> mat_sizes(const Shape &shape)
{
  std::vector<int> sizes;
  for (size_t d : shape)
    sizes.push_back(static_cast<int>(d));
  return sizes;
}

// Reads every dimension of the Mat rather than rows and cols, so N-dimensional outputs keep all
// their axes.
Shape mat_shape(const cv::Mat &m)
{
  Shape shape;
  for (int i = 0; i < m.dims; ++i)
    shape.push_back(static_cast<size_t>(m.size[i]));
  return shape;
}

// cv::parallel_for_ over a body of ours. OpenCV's pool (TBB here) hands the body to its threads
// and waits for them through its own atomics, which ThreadSanitizer cannot see in uninstrumented
// libraries: what the caller wrote before the loop, and what the rows wrote before it returned,
// would be reported as raced. The hand-over both ways is told to it here; the body is called
// directly by OpenCV's loop (no std::function wrapper read on the pool's threads before that).
template <typename Body> void parallel_rows(const cv::Range &range, const Body &body, double stripes)
{
  struct Loop final : cv::ParallelLoopBody {
    explicit Loop(const Body &b) : body(b) {}
    void operator()(const cv::Range &r) const override
    {
      quintar::tsan::taken_over(this);
      body(r);
      quintar::tsan::handed_over(this);
    }
    // Held by reference: parallel_for_ returns only after every chunk has run, so the caller's
    // body outlives its use.
    const Body &body;
  };
  const Loop loop(body);
  quintar::tsan::handed_over(&loop);
  cv::parallel_for_(range, loop, stripes);
  quintar::tsan::taken_over(&loop);
}

// Copies src (element type T) into the network's f32 planes, per the model's pre-processing.
// Rows of planes are filled in parallel; bytes go through a table per channel holding the
// same quotients the division gives.
template <typename T> void fill_planes(const Model &m, const T *src, float *dst)
{
  const Shape &s = m.input_shape;
  // The shape is NCHW here, because network_input calls this only for 4-D inputs.
  const size_t n_count = s[0], channels = s[1], height = s[2], width = s[3], plane = height * width;
  std::vector<std::vector<float>> tables;
  if constexpr (std::is_same_v<T, uint8_t>) {
    for (size_t c = 0; c < channels; ++c) {
      // With divisor 255, entry 51 holds 0.2 and entry 255 holds 1.0.
      const float divisor = m.scale.empty() ? 1.f : m.scale[c];
      std::vector<float> table(256);
      for (int v = 0; v < 256; ++v)
        table[static_cast<size_t>(v)] = static_cast<float>(static_cast<uint8_t>(v)) / divisor;
      tables.push_back(std::move(table));
    }
  }
  // One row per (image, channel, y): a 1x3x224x224 input gives 672 rows.
  const int rows = static_cast<int>(n_count * channels * height);
  parallel_rows(
      cv::Range(0, rows),
      [&](const cv::Range &range) {
        for (int r = range.start; r < range.end; ++r) {
          // r = (n * channels + c) * height + y; r = 300 with height 224 and 3 channels gives y =
          // 76, c = 1, n = 0.
          const size_t y = static_cast<size_t>(r) % height;
          const size_t c = static_cast<size_t>(r) / height % channels;
          const size_t n = static_cast<size_t>(r) / height / channels;
          // With swap_rb and 3 channels, output channel 0 reads source channel 2.
          const size_t sc = m.swap_rb ? channels - 1 - c : c;
          // The destination is always NCHW: plane (n, c), row y.
          float *out = dst + (n * channels + c) * plane + y * width;
          // NHWC: every channels-th value from the row's first pixel; NCHW: the plane's row.
          const size_t step = m.to_planes ? channels : 1;
          // For an NHWC source, pixel (n, y, 0) starts at ((n * H + y) * W) * C, offset by channel
          // sc; for an NCHW source, the row is y of plane (n, sc).
          const T *in = m.to_planes ? src + (n * plane + y * width) * channels + sc
                                    : src + (n * channels + sc) * plane + y * width;
          if constexpr (std::is_same_v<T, uint8_t>) {
            const float *table = tables[c].data();
            // Byte values 0..255 index the table directly.
            for (size_t x = 0; x < width; ++x)
              out[x] = table[in[x * step]];
          } else {
            const float divisor = m.scale.empty() ? 1.f : m.scale[c];
            for (size_t x = 0; x < width; ++x)
              out[x] = static_cast<float>(in[x * step]) / divisor;
          }
        }
      },
      16);
}

} // namespace

cv::Mat CompiledState::network_input(const Tensor &tensor)
{
  const Model &m = *model;
  const std::vector<int> sizes = mat_sizes(m.input_shape);
  // With no layout change, swap or scale and an f32 tensor, the caller's buffer is wrapped without
  // a copy, so the tensor must stay alive through run.
  const bool plain = !m.to_planes && !m.swap_rb && m.scale.empty();
  if (plain && m.tensor_type == element::f32)
    return cv::Mat(static_cast<int>(sizes.size()), sizes.data(), CV_32F, tensor.data());
  // blob persists in the state; create reallocates only when the size or type changes, so the
  // buffer carries over from one request to the next.
  blob.create(static_cast<int>(sizes.size()), sizes.data(), CV_32F);
  if (m.input_shape.size() != 4) {
    // Only an element-type conversion is possible without planes.
    cv::Mat src(static_cast<int>(sizes.size()), sizes.data(), CV_8U, tensor.data());
    src.convertTo(blob, CV_32F);
    return blob;
  }
  if (m.tensor_type == element::u8)
    fill_planes(m, tensor.data<const uint8_t>(), blob.ptr<float>());
  else
    fill_planes(m, tensor.data<const float>(), blob.ptr<float>());
  return blob;
}

std::vector<cv::Mat> CompiledState::run(const cv::Mat &blob)
{
  // The outputs come back in output_names order, which is graph order.
  return net->run(blob, model->input.name, model->output_names);
}

CompiledModel Core::compile_model(const std::shared_ptr<Model> &model, const std::string &device) const
{
  // The names are compared exactly, so "GPU" or "cpu" is rejected.
  if (device != "AUTO" && device != "CPU")
    fail("Device with \"" + device + "\" name is not registered in the runtime");
  if (!model)
    fail("compile_model: no model");
  auto state = std::make_shared<CompiledState>();
  state->model = model;
  const std::string prefix = "Unable to compile the model " + model->path + ": ";
  const detail::NetworkApi &api = detail::network_api();
  try {
    // Each compile loads a network of its own, while the model's bytes stay shared.
    state->net = api.load(*model->bytes);
  } catch (const std::exception &e) {
    fail(prefix + e.what());
  }

  // When build asked for planes, the caller's port is NHWC: {1,3,224,224} becomes {1,224,224,3}.
  Shape input_shape = model->input_shape;
  if (model->to_planes)
    input_shape = {input_shape[0], input_shape[2], input_shape[3], input_shape[1]};
  state->input = Port(model->tensor_type, input_shape, model->input.name);

  // One run on a zero input: fails here for a model OpenCV cannot run, and tells the shapes of
  // the outputs.
  try {
    const std::vector<int> sizes = mat_sizes(model->input_shape);
    // The zero run uses the network's own shape and skips the pre-processing.
    const cv::Mat zeros(static_cast<int>(sizes.size()), sizes.data(), CV_32F, cv::Scalar(0));
    std::vector<cv::Mat> outs = state->run(zeros);
    // outs follow output_names, so index i belongs to the i-th graph output.
    for (size_t i = 0; i < outs.size(); ++i) {
      if (outs[i].depth() != CV_32F)
        fail(prefix + "output " + model->output_names[i] + " is not 32-bit float");
      state->outputs.emplace_back(element::f32, mat_shape(outs[i]), model->output_names[i]);
    }
  } catch (const ov::Exception &) {
    throw;
  } catch (const std::exception &e) {
    fail(prefix + e.what());
  }
  // state_ is shared: copies of the CompiledModel and all its requests use one network, one mutex
  // and one blob.
  CompiledModel compiled;
  compiled.state_ = std::move(state);
  return compiled;
}

CompiledModel Core::compile_model(const std::string &model_path, const std::string &device) const
{
  return compile_model(read_model(model_path), device);
}

Port CompiledModel::input(size_t index) const
{
  if (!state_)
    fail("CompiledModel: not compiled");
  if (index != 0)
    fail("CompiledModel: the model has one input");
  return state_->input;
}

Port CompiledModel::output(size_t index) const
{
  if (!state_)
    fail("CompiledModel: not compiled");
  if (index >= state_->outputs.size())
    fail("CompiledModel: the model has no output " + std::to_string(index));
  return state_->outputs[index];
}

size_t CompiledModel::output_count() const
{
  return state_ ? state_->outputs.size() : 0;
}

InferRequest CompiledModel::create_infer_request() const
{
  if (!state_)
    fail("CompiledModel: not compiled");
  InferRequest request;
  request.state_ = state_;
  // Each request owns its output tensors, sized from the zero run; infer reshapes them if a run
  // gives other shapes.
  for (const Port &p : state_->outputs)
    request.outputs_.emplace_back(p.get_element_type(), p.get_shape());
  return request;
}

// ------------------------------------------------------------------------- Infer request

void InferRequest::set_input_tensor(size_t index, const Tensor &tensor)
{
  if (!state_)
    fail("InferRequest: not created by a compiled model");
  if (index != 0)
    fail("InferRequest: the model has one input");
  if (!tensor)
    fail("InferRequest: empty input tensor");
  // Only the handle is stored; a wrapped buffer is read at infer time, not now.
  input_ = tensor;
}

Tensor InferRequest::get_input_tensor(size_t index) const
{
  if (!state_ || index != 0)
    fail("InferRequest: no input " + std::to_string(index));
  // A const getter may create a zero-filled owned tensor of the port's type and shape on first
  // use, so input_ must be mutable.
  if (!input_)
    input_ = Tensor(state_->input.get_element_type(), state_->input.get_shape());
  return input_;
}

Tensor InferRequest::get_output_tensor(size_t index) const
{
  if (!state_ || index >= outputs_.size())
    fail("InferRequest: no output " + std::to_string(index));
  // The returned handle shares storage with the request's output, so a tensor taken before infer
  // sees the results.
  return outputs_[index];
}

void InferRequest::infer()
{
  if (!state_)
    fail("InferRequest: not created by a compiled model");
  const Port &in = state_->input;
  get_input_tensor(); // zeros when the caller never gave or touched one
  // The element type and the full shape must equal the port's: u8 {1,640,640,3} against f32
  // {1,3,224,224} fails before the lock is taken.
  if (input_.get_element_type() != in.get_element_type() || input_.get_shape() != in.get_shape())
    fail("The input tensor " + to_string(input_.get_shape()) + " does not match the model's input " +
         to_string(in.get_shape()));
  try {
    // Requests from several threads queue here, because the network and the shared blob are used
    // only under this lock.
    std::lock_guard lock(state_->mutex);
    std::vector<cv::Mat> outs = state_->run(state_->network_input(input_));
    for (size_t i = 0; i < outs.size() && i < outputs_.size(); ++i) {
      // memcpy needs contiguous memory, so a strided output is cloned first.
      cv::Mat out = outs[i].isContinuous() ? outs[i] : outs[i].clone();
      // set_shape keeps the buffer when the element count matches, and otherwise zero-fills new
      // f32 storage of exactly out's size for the copy.
      outputs_[i].set_shape(mat_shape(out));
      std::memcpy(outputs_[i].data(), out.data, outputs_[i].get_byte_size());
    }
  } catch (const std::exception &e) {
    // Every failure inside, including one from network_input or OpenCV, surfaces as ov::Exception.
    fail(std::string("Inference failed: ") + e.what());
  }
}

} // namespace ov
