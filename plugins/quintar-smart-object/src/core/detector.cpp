#include "core/detector.hpp"

#include "core/clock.hpp"
#include "common/util/string_utils.hpp"

#include <util/base.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace quintar::so {

namespace {

// Subscriber locks this thread holds (the lock is recursive, and a subscriber may call back).
thread_local int t_subscriber_locks = 0;

class SubscriberLock {
public:
  explicit SubscriberLock(std::recursive_mutex &mutex) : lock_(mutex) { ++t_subscriber_locks; }
  ~SubscriberLock() { --t_subscriber_locks; }
  SubscriberLock(const SubscriberLock &) = delete;
  SubscriberLock &operator=(const SubscriberLock &) = delete;

private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// Runs one call into a subscriber; an exception is logged as
// "[quintar: smart-object] Detector::<where> [<name>] exception[: <text>]".
template <class Call> void guarded(const char *where, const std::string &name, Call &&call)
{
  try {
    call();
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[quintar: smart-object] Detector::%s [%s] exception: %s", where, name.c_str(), e.what());
  } catch (...) {
    blog(LOG_ERROR, "[quintar: smart-object] Detector::%s [%s] exception", where, name.c_str());
  }
}

} // namespace

Detector::~Detector()
{
  // A derived detector stops in its own destructor; this only covers a worker left running.
  stop_requested_ = true;
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(picture_mutex_);
  }
  picture_cv_.notify_all();
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
    worker_.join();
  else if (worker_.joinable())
    worker_.detach();
}

bool Detector::in_subscriber_call()
{
  return t_subscriber_locks > 0;
}

bool Detector::initialize()
{
  return true;
}

bool Detector::is_running() const
{
  return running_.load();
}

void Detector::reset() {}

bool Detector::start()
{
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (stop_requested_ || worker_.joinable())
    return false;
  running_ = true;
  worker_ = std::thread([this] { work(); });
  return true;
}

void Detector::stop()
{
  {
    std::lock_guard<std::mutex> lock(lifecycle_mutex_);
    stop_requested_ = true;
    running_ = false;
    {
      // Taken so that a worker between its test and its wait cannot miss the wake-up.
      std::lock_guard<std::mutex> picture_lock(picture_mutex_);
    }
    picture_cv_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
      worker_.join();
  }

  SubscriberLock lock(subscriber_mutex_);
  for (const Entry &entry : snapshot_locked()) {
    try {
      entry.second->on_event(kEventStopped, json11::Json());
    } catch (...) {
    }
  }
  subscribers_.clear();
}

std::vector<Detector::Entry> Detector::snapshot_locked() const
{
  return {subscribers_.begin(), subscribers_.end()};
}

bool Detector::still_subscribed_locked(const Entry &entry) const
{
  auto it = subscribers_.find(entry.first);
  return it != subscribers_.end() && it->second == entry.second;
}

void Detector::recompute_locked()
{
  if (subscribers_.empty()) {
    has_subscribers_ = false;
    return;
  }
  int32_t skip = kMaxSkip;
  for (const auto &[name, subscriber] : subscribers_)
    skip = std::min(skip, subscriber->skip_frame());
  skip_ = skip;
}

size_t Detector::subscriber_count() const
{
  SubscriberLock lock(subscriber_mutex_);
  return subscribers_.size();
}

bool Detector::add_subscriber(std::shared_ptr<Subscriber> subscriber)
{
  if (!subscriber)
    return false;
  SubscriberLock lock(subscriber_mutex_);
  const std::string name = subscriber->name();
  if (name.empty()) {
    blog(LOG_WARNING, "[quintar: smart-object] DetectionCenter::add_subscriber subscriber name is empty");
    return false;
  }
  has_subscribers_ = true;
  auto it = subscribers_.find(name);
  if (it != subscribers_.end() && it->second->same_as(subscriber.get())) {
    std::shared_ptr<Subscriber> kept = it->second;
    kept->refresh();
  } else {
    // A previous subscriber of that name is released without an event.
    subscribers_[name] = std::move(subscriber);
  }
  recompute_locked();
  return true;
}

void Detector::remove_subscriber(const std::string &name)
{
  std::shared_ptr<Subscriber> removed;
  SubscriberLock lock(subscriber_mutex_);
  auto it = subscribers_.find(name);
  if (it != subscribers_.end()) {
    removed = std::move(it->second);
    subscribers_.erase(it);
  }
  recompute_locked();
}

void Detector::remove_subscribers_with_prefix(const std::string &prefix)
{
  std::vector<std::shared_ptr<Subscriber>> removed;
  SubscriberLock lock(subscriber_mutex_);
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (starts_with(it->first, prefix)) {
      removed.push_back(std::move(it->second));
      it = subscribers_.erase(it);
    } else {
      ++it;
    }
  }
  recompute_locked();
}

void Detector::check_subscribers()
{
  SubscriberLock lock(subscriber_mutex_);
  if (subscribers_.empty())
    return;
  const int64_t now = now_seconds();
  for (const Entry &entry : snapshot_locked()) {
    if (!still_subscribed_locked(entry))
      continue;
    // A subscriber that threw stays.
    guarded("check_subscribers", entry.first, [&] {
      if (!entry.second->check_alive(now) && still_subscribed_locked(entry))
        subscribers_.erase(entry.first);
    });
  }
  recompute_locked();
}

void Detector::dispatch_detect_result(const cv::Mat &picture, const json11::Json &result)
{
  SubscriberLock lock(subscriber_mutex_);
  for (const Entry &entry : snapshot_locked()) {
    if (!still_subscribed_locked(entry))
      continue;
    guarded("dispatch_detect_result", entry.first, [&] { entry.second->on_frame(picture, result); });
  }
}

void Detector::notify_disabled(const std::string &reason)
{
  const json11::Json payload = json11::Json::object{{"message", reason}};
  SubscriberLock lock(subscriber_mutex_);
  for (const Entry &entry : snapshot_locked()) {
    if (!still_subscribed_locked(entry))
      continue;
    guarded("notify_disabled", entry.first, [&] { entry.second->on_event(kEventDisabled, payload); });
  }
}

int32_t Detector::notify(const std::string &name, int32_t type, const json11::Json &payload)
{
  SubscriberLock lock(subscriber_mutex_);
  auto it = subscribers_.find(name);
  if (it == subscribers_.end())
    return kCodeNoSubscriber;
  // Held here: the subscriber may remove itself from inside the event.
  std::shared_ptr<Subscriber> subscriber = it->second;
  return subscriber->on_event(type, payload);
}

void Detector::notify_with_prefix(const std::string &prefix, int32_t type, const json11::Json &payload)
{
  SubscriberLock lock(subscriber_mutex_);
  for (const Entry &entry : snapshot_locked()) {
    if (!starts_with(entry.first, prefix) || !still_subscribed_locked(entry))
      continue;
    // Results are ignored; one subscriber's failure does not keep the others from the event.
    try {
      entry.second->on_event(type, payload);
    } catch (...) {
    }
  }
}

bool Detector::take_result(const std::string &name, json11::Json *out, const void *argument)
{
  SubscriberLock lock(subscriber_mutex_);
  auto it = subscribers_.find(name);
  if (it == subscribers_.end())
    return false;
  std::shared_ptr<Subscriber> subscriber = it->second;
  return subscriber->take_result(out, argument);
}

void Detector::push_picture(const cv::Mat &picture, int32_t factor)
{
  {
    std::lock_guard<std::mutex> lock(picture_mutex_);
    picture_ = picture;
    factor_ = factor;
    ++picture_counter_;
  }
  picture_cv_.notify_one();
}

void Detector::work()
{
  while (running_) {
    cv::Mat picture;
    int32_t factor = 1;
    {
      std::unique_lock<std::mutex> lock(picture_mutex_);
      picture_cv_.wait(lock, [this] { return !running_ || picture_counter_ >= std::max(skip_.load(), 1); });
      picture_counter_ = 0;
      picture = picture_;
      factor = factor_;
    }
    if (!running_)
      return;
    try {
      process(picture, factor);
    } catch (const std::exception &e) {
      std::printf("DetectionCenter::work exception: %s\n", e.what());
      std::fflush(stdout);
    } catch (...) {
    }
  }
}

void Detector::process(cv::Mat picture, int32_t factor)
{
  if (picture.empty())
    return;
  try {
    json11::Json result;
    detect(picture, factor, result);
    dispatch_detect_result(picture, result);
  } catch (const std::exception &) {
  }
}

} // namespace quintar::so
