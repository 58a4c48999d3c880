// The queue between a graph stream and one poller.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "mediapipe/framework/packet.h"

namespace mediapipe::internal {

class PacketQueue {
public:
  void Push(Packet packet)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_)
        return;
      packets_.push_back(std::move(packet));
    }
    cv_.notify_all();
  }

  // After Close the queue takes nothing more; what it holds can still be taken.
  void Close()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool Pop(Packet *packet)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !packets_.empty() || closed_; });
    if (packets_.empty())
      return false;
    *packet = std::move(packets_.front());
    packets_.pop_front();
    return true;
  }

  int Size()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(packets_.size());
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Packet> packets_;
  bool closed_ = false;
};

} // namespace mediapipe::internal
