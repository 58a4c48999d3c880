// What a calculator sees of the graph: its tagged input and output streams for one timestamp,
// its node configuration, and the registry through which graphs find calculators by name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "mediapipe/framework/calculator.pb.h"
#include "mediapipe/framework/packet.h"
#include "mediapipe/framework/timestamp.h"

namespace mediapipe {

class InputStream {
public:
  const Packet &Value() const { return packet_; }
  bool IsEmpty() const { return packet_.IsEmpty(); }

private:
  friend class CalculatorContext;
  Packet packet_;
};

class OutputStream {
public:
  void AddPacket(Packet packet);
  // Takes ownership of ptr (from new).
  template <typename T> void Add(T *ptr, Timestamp timestamp) { AddPacket(Adopt(ptr).At(timestamp)); }

private:
  friend class CalculatorContext;
  friend class OutputStreamSet;
  OutputStream(std::string stream, std::vector<std::pair<std::string, Packet>> *emitted)
      : stream_(std::move(stream)), emitted_(emitted)
  {
  }
  std::string stream_;
  std::vector<std::pair<std::string, Packet>> *emitted_;
};

class InputStreamSet {
public:
  bool HasTag(const std::string &tag) const { return streams_.count(tag) != 0; }
  // The stream with that tag; an empty stream when the node has none.
  const InputStream &Tag(const std::string &tag) const;

private:
  friend class CalculatorContext;
  std::map<std::string, InputStream> streams_;
  InputStream none_;
};

class OutputStreamSet {
public:
  bool HasTag(const std::string &tag) const { return streams_.count(tag) != 0; }
  // The stream with that tag; packets added to a tag the node lacks are dropped.
  OutputStream &Tag(const std::string &tag);

private:
  friend class CalculatorContext;
  std::map<std::string, OutputStream> streams_;
  OutputStream none_{std::string(), nullptr};
};

class CalculatorContext {
public:
  // tags maps each tag of the node to its stream name, for inputs and outputs.
  CalculatorContext(const CalculatorGraphConfig::Node &node,
                    const std::map<std::string, std::string> &input_tags,
                    const std::map<std::string, std::string> &output_tags);

  const CalculatorGraphConfig::Node &NodeConfig() const { return node_; }
  const InputStreamSet &Inputs() const { return inputs_; }
  OutputStreamSet &Outputs() { return outputs_; }
  Timestamp InputTimestamp() const { return input_timestamp_; }

  // Graph side: set the packets of one timestamp (by stream name) and collect what was emitted.
  void SetInputs(Timestamp timestamp, const std::map<std::string, Packet> &packets_by_stream);
  std::vector<std::pair<std::string, Packet>> TakeEmitted();

private:
  const CalculatorGraphConfig::Node &node_;
  std::map<std::string, std::string> input_tags_;
  InputStreamSet inputs_;
  OutputStreamSet outputs_;
  Timestamp input_timestamp_;
  std::vector<std::pair<std::string, Packet>> emitted_;
};

class CalculatorBase {
public:
  virtual ~CalculatorBase() = default;
  virtual absl::Status Open(CalculatorContext *) { return absl::OkStatus(); }
  virtual absl::Status Process(CalculatorContext *cc) = 0;
  virtual absl::Status Close(CalculatorContext *) { return absl::OkStatus(); }
};

namespace tool {
// Returned by Process when a calculator is done: it is not called again and its outputs end.
absl::Status StatusStop();
bool IsStatusStop(const absl::Status &status);
} // namespace tool

using CalculatorFactory = std::function<std::unique_ptr<CalculatorBase>()>;

// Makes a calculator type known to graphs under name; false when the name was taken.
bool RegisterCalculator(const std::string &name, CalculatorFactory factory);
// A new calculator of that type, or null when none is registered under the name.
std::unique_ptr<CalculatorBase> CreateCalculator(const std::string &name);

} // namespace mediapipe

#define REGISTER_CALCULATOR(name)                                                                            \
  static const bool mp_registered_##name##_ = ::mediapipe::RegisterCalculator(                               \
      #name, [] { return std::unique_ptr<::mediapipe::CalculatorBase>(new name); })
