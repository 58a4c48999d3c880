// Pulls the packets of one graph stream on the caller's thread.
#pragma once

#include <memory>

#include "mediapipe/framework/packet.h"

namespace mediapipe {

namespace internal {
class PacketQueue;
}

class OutputStreamPoller {
public:
  OutputStreamPoller(const OutputStreamPoller &) = delete;
  OutputStreamPoller &operator=(const OutputStreamPoller &) = delete;
  OutputStreamPoller(OutputStreamPoller &&) noexcept = default;
  OutputStreamPoller &operator=(OutputStreamPoller &&) noexcept = default;
  ~OutputStreamPoller();

  // Waits for the next packet of the stream. False once the stream has ended (the graph
  // finished, failed or the producing calculator stopped) and nothing is left to take.
  bool Next(Packet *packet);
  // Packets waiting to be taken.
  int QueueSize();

private:
  friend class CalculatorGraph;
  explicit OutputStreamPoller(std::shared_ptr<internal::PacketQueue> queue);

  std::shared_ptr<internal::PacketQueue> queue_;
};

} // namespace mediapipe
