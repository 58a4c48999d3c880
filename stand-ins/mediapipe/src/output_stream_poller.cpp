/*
 * Lets a caller take packets one at a time from the queue it shares with a graph output stream;
 * Next blocks until a packet arrives or the queue is closed and empty.
 */
#include "mediapipe/framework/output_stream_poller.h"

#include "packet_queue.h"

namespace mediapipe {

OutputStreamPoller::OutputStreamPoller(std::shared_ptr<internal::PacketQueue> queue)
    : queue_(std::move(queue))
{
}

OutputStreamPoller::~OutputStreamPoller() = default;

bool OutputStreamPoller::Next(Packet *packet)
{
  if (!queue_ || packet == nullptr)
    return false;
  return queue_->Pop(packet);
}

int OutputStreamPoller::QueueSize()
{
  return queue_ ? queue_->Size() : 0;
}

} // namespace mediapipe
