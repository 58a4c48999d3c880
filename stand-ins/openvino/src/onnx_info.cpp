/*
 * Reads just enough of a serialized ONNX ModelProto to learn a graph's inputs and outputs, using
 * its own small reader of the protobuf wire format. Reader walks one message's bytes field by
 * field. Nested messages are read by opening a fresh Reader over a field's payload, so every level
 * is a string_view into the caller's buffer and nothing is copied until a name is stored.
 * read_graph_info finds the graph, collects initializer names, inputs and outputs, then drops the
 * inputs that are initializers. Every structural error throws std::runtime_error through
 * malformed.
 */
#include "onnx_info.hpp"

#include <algorithm>
#include <stdexcept>

namespace ov::onnx {
namespace {

// Field numbers of onnx.proto used here.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphInitializer = 5;
constexpr uint32_t kGraphInput = 11;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kValueInfoName = 1;
constexpr uint32_t kValueInfoType = 2;
constexpr uint32_t kTypeTensor = 1;
constexpr uint32_t kTensorTypeElem = 1;
constexpr uint32_t kTensorTypeShape = 2;
constexpr uint32_t kShapeDim = 1;
constexpr uint32_t kDimValue = 1;

// Wire types 3 and 4 are not listed, so next rejects them as unsupported.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

[[noreturn]] void malformed(const char *what)
{
  throw std::runtime_error(std::string("malformed ONNX model: ") + what);
}

// One field of a protobuf message: its number, wire type and either a varint value or the
// bytes of a length-delimited payload.
struct Field {
  uint32_t number = 0;
  uint32_t wire = 0;
  uint64_t value = 0;
  // A view into the Reader's buffer; it is valid only while the bytes given to read_graph_info
  // live.
  std::string_view bytes;
};

class Reader {
public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return pos_ >= data_.size(); }

  Field next()
  {
    Field f;
    // The key packs the field number above three bits of wire type: key 0x5A (90) is field 11 (90
    // >> 3), wire type 2 (90 & 7).
    uint64_t key = varint();
    f.number = static_cast<uint32_t>(key >> 3);
    f.wire = static_cast<uint32_t>(key & 7);
    if (f.number == 0)
      malformed("field number 0");
    switch (f.wire) {
    case kVarint:
      f.value = varint();
      break;
    // Fixed-width fields are skipped, not decoded, so value stays 0 for them.
    case kFixed64:
      skip(8);
      break;
    case kFixed32:
      skip(4);
      break;
    case kBytes: {
      uint64_t len = varint();
      // Compared with the remaining byte count rather than pos_ + len, so a huge length cannot
      // wrap the sum around.
      if (len > data_.size() - pos_)
        malformed("field runs past the end");
      f.bytes = data_.substr(pos_, static_cast<size_t>(len));
      pos_ += static_cast<size_t>(len);
      break;
    }
    default:
      malformed("unsupported wire type");
    }
    return f;
  }

private:
  uint64_t varint()
  {
    uint64_t result = 0;
    // Little-endian base 128: bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300; the high bit of each
    // byte says another follows.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size())
        malformed("truncated varint");
      auto byte = static_cast<uint8_t>(data_[pos_++]);
      result |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80))
        return result;
    }
    malformed("varint too long");
  }
  void skip(size_t n)
  {
    if (n > data_.size() - pos_)
      malformed("truncated fixed field");
    pos_ += n;
  }

  std::string_view data_;
  size_t pos_ = 0;
};

// Guards every descent into a sub-message, so a varint where a message belongs is malformed rather
// than read as an empty message.
std::string_view expect_bytes(const Field &f)
{
  if (f.wire != kBytes)
    malformed("wrong wire type");
  return f.bytes;
}

std::vector<int64_t> read_shape(std::string_view shape)
{
  std::vector<int64_t> dims;
  for (Reader r(shape); !r.done();) {
    Field f = r.next();
    if (f.number != kShapeDim)
      continue;
    // A dim without a varint dim_value, such as a named one, stays -1.
    int64_t dim = -1;
    for (Reader d(expect_bytes(f)); !d.done();) {
      Field df = d.next();
      // If dim_value appears twice, the last one wins.
      if (df.number == kDimValue && df.wire == kVarint)
        dim = static_cast<int64_t>(df.value);
    }
    dims.push_back(dim);
  }
  return dims;
}

ValueInfo read_value_info(std::string_view data)
{
  ValueInfo info;
  for (Reader r(data); !r.done();) {
    Field f = r.next();
    if (f.number == kValueInfoName) {
      info.name = std::string(expect_bytes(f));
    } else if (f.number == kValueInfoType) {
      for (Reader t(expect_bytes(f)); !t.done();) {
        Field tf = t.next();
        // Only the tensor branch of the type is read; any other kind leaves elem_type 0 and dims
        // empty.
        if (tf.number != kTypeTensor)
          continue;
        for (Reader tt(expect_bytes(tf)); !tt.done();) {
          Field ttf = tt.next();
          if (ttf.number == kTensorTypeElem && ttf.wire == kVarint)
            info.elem_type = static_cast<int32_t>(ttf.value);
          else if (ttf.number == kTensorTypeShape)
            info.dims = read_shape(expect_bytes(ttf));
        }
      }
    }
  }
  return info;
}

std::string read_tensor_name(std::string_view data)
{
  std::string name;
  for (Reader r(data); !r.done();) {
    Field f = r.next();
    if (f.number == kTensorName)
      name = std::string(expect_bytes(f));
  }
  return name;
}

} // namespace

GraphInfo read_graph_info(std::string_view bytes)
{
  std::string_view graph;
  bool has_graph = false;
  // Every top-level field is scanned, so a later graph field replaces an earlier one, and all
  // other fields are skipped by next.
  for (Reader r(bytes); !r.done();) {
    Field f = r.next();
    if (f.number == kModelGraph) {
      graph = expect_bytes(f);
      has_graph = true;
    }
  }
  if (!has_graph)
    malformed("no graph");

  GraphInfo info;
  std::vector<std::string> initializers;
  for (Reader r(graph); !r.done();) {
    Field f = r.next();
    // Initializers may come after the inputs in the bytes, so the filtering waits until the whole
    // graph has been read.
    if (f.number == kGraphInitializer)
      initializers.push_back(read_tensor_name(expect_bytes(f)));
    else if (f.number == kGraphInput)
      info.inputs.push_back(read_value_info(expect_bytes(f)));
    else if (f.number == kGraphOutput)
      info.outputs.push_back(read_value_info(expect_bytes(f)));
  }
  // Inputs that also have an initializer are not values the caller feeds: inputs {x, w} with
  // initializer w leave just x.
  std::erase_if(info.inputs, [&](const ValueInfo &v) {
    return std::find(initializers.begin(), initializers.end(), v.name) != initializers.end();
  });
  // An empty input list is left for the caller to judge, but a graph without outputs is treated as
  // malformed.
  if (info.outputs.empty())
    malformed("no graph output");
  return info;
}

} // namespace ov::onnx
