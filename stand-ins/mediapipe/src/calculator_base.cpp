/*
 * Holds the stream plumbing of a node and the calculator registry. A CalculatorContext owns one
 * InputStream per input tag and one OutputStream per output tag. The graph sets a timestamp's
 * inputs with SetInputs, the calculator adds packets, and these collect in the context's emitted
 * list until the graph drains it with TakeEmitted.
 */
#include "mediapipe/framework/calculator_base.h"

#include <mutex>

#include "builtin_calculators.h"

namespace mediapipe {

namespace {

// The stop status is an OutOfRange error with exactly this message, so any other OutOfRange error
// still counts as a failure.
constexpr char kStopMessage[] = "mediapipe::tool::StatusStop";

struct Registry {
  std::mutex mutex;
  std::map<std::string, CalculatorFactory> factories{
      {"HandLandmarkReplayCalculator", &internal::NewHandLandmarkReplayCalculator},
  };
};

Registry &GetRegistry()
{
  // A function-local static is built on first use, so REGISTER_CALCULATOR statics in other
  // translation units find it ready whatever their initialization order.
  static Registry registry;
  return registry;
}

} // namespace

void OutputStream::AddPacket(Packet packet)
{
  // Only the fallback stream of OutputStreamSet has a null list, so packets added to a tag the
  // node lacks are dropped here.
  if (emitted_ != nullptr)
    emitted_->emplace_back(stream_, std::move(packet));
}

const InputStream &InputStreamSet::Tag(const std::string &tag) const
{
  auto it = streams_.find(tag);
  return it == streams_.end() ? none_ : it->second;
}

OutputStream &OutputStreamSet::Tag(const std::string &tag)
{
  auto it = streams_.find(tag);
  return it == streams_.end() ? none_ : it->second;
}

CalculatorContext::CalculatorContext(const CalculatorGraphConfig::Node &node,
                                     const std::map<std::string, std::string> &input_tags,
                                     const std::map<std::string, std::string> &output_tags)
    : node_(node), input_tags_(input_tags)
{
  for (const auto &[tag, stream] : input_tags)
    inputs_.streams_.emplace(tag, InputStream());
  for (const auto &[tag, stream] : output_tags)
    outputs_.streams_.emplace(tag, OutputStream(stream, &emitted_));
}

void CalculatorContext::SetInputs(Timestamp timestamp, const std::map<std::string, Packet> &packets_by_stream)
{
  input_timestamp_ = timestamp;
  for (const auto &[tag, stream] : input_tags_) {
    auto it = packets_by_stream.find(stream);
    // Every tag is reset on each call, so a stream with no packet at this timestamp reads as empty
    // rather than keeping its previous packet.
    inputs_.streams_[tag].packet_ = it == packets_by_stream.end() ? Packet() : it->second;
  }
}

std::vector<std::pair<std::string, Packet>> CalculatorContext::TakeEmitted()
{
  std::vector<std::pair<std::string, Packet>> out;
  out.swap(emitted_);
  return out;
}

namespace tool {

absl::Status StatusStop()
{
  return absl::OutOfRangeError(kStopMessage);
}

bool IsStatusStop(const absl::Status &status)
{
  return status.code() == absl::StatusCode::kOutOfRange && status.message() == kStopMessage;
}

} // namespace tool

bool RegisterCalculator(const std::string &name, CalculatorFactory factory)
{
  Registry &registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // emplace never overwrites, so the first factory registered under a name wins, and the built-in
  // name cannot be replaced.
  return registry.factories.emplace(name, std::move(factory)).second;
}

std::unique_ptr<CalculatorBase> CreateCalculator(const std::string &name)
{
  Registry &registry = GetRegistry();
  CalculatorFactory factory;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.factories.find(name);
    if (it == registry.factories.end())
      return nullptr;
    // The factory is copied and called outside the lock, so a factory that itself uses the
    // registry cannot deadlock on the non-recursive mutex.
    factory = it->second;
  }
  return factory();
}

} // namespace mediapipe
