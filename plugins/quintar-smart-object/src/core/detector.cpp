/*
 * Implements the detector base. Each frame is counted, and its CameraPicture is stored under
 * picture_mutex_, with a newer picture replacing an older one. The worker thread wakes once a
 * picture is stored and the counter has reached skip_ (at least 1). It then takes the picture,
 * shrinks it on first use, runs the derived detect and dispatches the result. Subscribers live in
 * a map published as a read-only shared snapshot: each edit copies it under table_mutex_,
 * recomputes skip_ and has_subscribers_, and swaps the pointer. Calls into subscribers run over a
 * snapshot, outside that lock. A stop is final, because start() refuses once stop_requested_ is
 * set.
 */
#include "core/detector.hpp"

#include "core/detection_center.hpp"

#include "common/obs/ui_thread.hpp"
#include "common/util/clock.hpp"
#include "common/util/string_utils.hpp"
#include "core/log.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace quintar::so {

namespace {

// Runs one call into a subscriber, marked so that nothing it calls back into waits for the UI
// thread; an exception is logged as
// "[quintar: smart-object] Detector::<where> [<name>] exception[: <text>]".
template <class Call> void guarded(const char *where, const std::string &name, Call &&call)
{
  // This is held for the whole call, so a subscriber that re-enters the plug-in does not block on
  // the UI thread.
  ui::NoWaitScope no_wait;
  try {
    call();
  } catch (const std::exception &e) {
    SO_LOG(LOG_ERROR, "Detector::%s [%s] exception: %s", where, name.c_str(), e.what());
  } catch (...) {
    SO_LOG(LOG_ERROR, "Detector::%s [%s] exception", where, name.c_str());
  }
}

} // namespace

Detector::~Detector()
{
  // A derived detector stops in its own destructor; this only covers a worker left running.
  stop_requested_ = true;
  running_ = false;
  // running_ is cleared first, so the ready predicate in work() turns true and a waiting worker
  // leaves its loop.
  worker_.stop();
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
  // This keeps a delayed model load from starting a worker after stop.
  if (stop_requested_)
    return false;
  // running_ is set before the thread exists, so the first pass of work() sees it true. A failed
  // start clears it again.
  running_ = true;
  if (!worker_.start([this] { work(); })) {
    running_ = false;
    return false;
  }
  return true;
}

void Detector::stop()
{
  stop_requested_ = true;
  running_ = false;
  worker_.stop(); // from the worker itself only requested

  std::shared_ptr<const Table> table;
  {
    std::lock_guard lock(table_mutex_);
    // The table is swapped for an empty one under the lock, and the old subscribers get
    // kEventStopped outside the lock.
    table = std::exchange(subscribers_, std::make_shared<const Table>());
    has_subscribers_ = false;
  }
  for (const Entry &entry : *table) {
    ui::NoWaitScope no_wait;
    try {
      // Exceptions are swallowed so that every other subscriber still receives the stopped event.
      entry.second->on_event(kEventStopped, json11::Json());
    } catch (...) {
    }
  }
}

std::shared_ptr<const Detector::Table> Detector::subscribers() const
{
  std::lock_guard lock(table_mutex_);
  return subscribers_;
}

bool Detector::still_subscribed(const Entry &entry) const
{
  const std::shared_ptr<const Table> table = subscribers();
  auto it = table->find(entry.first);
  // Comparing the pointer too skips a subscriber that was replaced under the same name after the
  // snapshot was taken.
  return it != table->end() && it->second == entry.second;
}

void Detector::edit_table(const std::function<void(Table &)> &edit)
{
  std::lock_guard lock(table_mutex_);
  // This is copy-on-write: readers holding the old snapshot keep iterating it unchanged.
  auto table = std::make_shared<Table>(*subscribers_);
  edit(*table);
  if (table->empty()) {
    has_subscribers_ = false;
  } else {
    has_subscribers_ = true;
    // skip_ becomes the smallest skip_frame of all subscribers, capped at kMaxSkip. For example,
    // subscribers asking 5 and 2 give 2. An emptied table leaves skip_ at its last value.
    int32_t skip = kMaxSkip;
    for (const auto &[name, subscriber] : *table)
      skip = std::min(skip, subscriber->skip_frame());
    skip_ = skip;
  }
  subscribers_ = std::move(table);
}

size_t Detector::subscriber_count() const
{
  return subscribers()->size();
}

bool Detector::add_subscriber(std::shared_ptr<Subscriber> subscriber)
{
  if (!subscriber)
    return false;
  const std::string name = subscriber->name();
  if (name.empty()) {
    SO_LOG(LOG_WARNING, "DetectionCenter::add_subscriber subscriber name is empty");
    return false;
  }
  std::shared_ptr<Subscriber> kept;
  edit_table([&](Table &table) {
    auto it = table.find(name);
    // Re-adding an equivalent subscriber keeps the existing object and only refreshes it. Any
    // other object replaces the existing entry.
    if (it != table.end() && it->second->same_as(subscriber.get()))
      kept = it->second;
    else
      // A previous subscriber of that name is released without an event.
      table[name] = std::move(subscriber);
  });
  if (kept)
    guarded("add_subscriber", name, [&] { kept->refresh(); });
  return true;
}

void Detector::remove_subscriber(const std::string &name)
{
  std::shared_ptr<Subscriber> removed; // released after the edit, outside the lock
  edit_table([&](Table &table) {
    auto it = table.find(name);
    if (it != table.end()) {
      removed = std::move(it->second);
      table.erase(it);
    }
  });
}

void Detector::remove_subscribers_with_prefix(const std::string &prefix)
{
  // Removed subscribers are collected here so they are released after the lock is let go.
  std::vector<std::shared_ptr<Subscriber>> removed;
  edit_table([&](Table &table) {
    for (auto it = table.begin(); it != table.end();) {
      if (starts_with(it->first, prefix)) {
        removed.push_back(std::move(it->second));
        it = table.erase(it);
      } else {
        ++it;
      }
    }
  });
}

void Detector::check_subscribers()
{
  const std::shared_ptr<const Table> table = subscribers();
  if (table->empty())
    return;
  const int64_t now = now_seconds();
  std::vector<Entry> expired;
  for (const Entry &entry : *table) {
    // Entries removed or replaced since the snapshot are not tested.
    if (!still_subscribed(entry))
      continue;
    // A subscriber that threw stays.
    guarded("check_subscribers", entry.first, [&] {
      if (!entry.second->check_alive(now))
        expired.push_back(entry);
    });
  }
  if (expired.empty())
    return;
  // An entry is erased only if it still holds the same pointer, so a subscriber re-added meanwhile
  // under that name survives.
  edit_table([&](Table &current) {
    for (const Entry &entry : expired) {
      auto it = current.find(entry.first);
      if (it != current.end() && it->second == entry.second)
        current.erase(it);
    }
  });
}

void Detector::dispatch_detect_result(const cv::Mat &picture, const DetectResult &result)
{
  const std::shared_ptr<const Table> table = subscribers();
  for (const Entry &entry : *table) {
    if (!still_subscribed(entry))
      continue;
    guarded("dispatch_detect_result", entry.first, [&] { entry.second->on_frame(picture, result); });
  }
}

void Detector::notify_disabled(const std::string &reason)
{
  const json11::Json payload = json11::Json::object{{"message", reason}};
  const std::shared_ptr<const Table> table = subscribers();
  for (const Entry &entry : *table) {
    if (!still_subscribed(entry))
      continue;
    guarded("notify_disabled", entry.first, [&] { entry.second->on_event(kEventDisabled, payload); });
  }
}

int32_t Detector::notify(const std::string &name, int32_t type, const json11::Json &payload)
{
  const std::shared_ptr<const Table> table = subscribers();
  auto it = table->find(name);
  // Unlike the other calls this one is not guarded, so an exception from on_event reaches the
  // caller.
  if (it == table->end())
    return kCodeNoSubscriber;
  ui::NoWaitScope no_wait;
  return it->second->on_event(type, payload);
}

void Detector::notify_with_prefix(const std::string &prefix, int32_t type, const json11::Json &payload)
{
  const std::shared_ptr<const Table> table = subscribers();
  for (const Entry &entry : *table) {
    if (!starts_with(entry.first, prefix) || !still_subscribed(entry))
      continue;
    // Results are ignored; one subscriber's failure does not keep the others from the event.
    ui::NoWaitScope no_wait;
    try {
      entry.second->on_event(type, payload);
    } catch (...) {
    }
  }
}

std::shared_ptr<Subscriber> Detector::find_subscriber(const std::string &name) const
{
  const std::shared_ptr<const Table> table = subscribers();
  auto it = table->find(name);
  return it == table->end() ? nullptr : it->second;
}

CameraPicture::CameraPicture(cv::Mat shrunk, int32_t factor) : shrunk_(std::move(shrunk)), factor_(factor)
{
  // The once_flag is used up with a no-op, so picture() returns the given Mat and never tries to
  // build one.
  std::call_once(made_, [] {});
}

// The factor comes from the camera size; without a camera it is 1.
CameraPicture::CameraPicture(std::shared_ptr<const BgraPicture> camera, bool flip)
    : factor_(camera ? shrink_factor(camera->width, camera->height) : 1), camera_(std::move(camera)), flip_(flip)
{
}

const cv::Mat &CameraPicture::picture() const
{
  std::call_once(made_, [this] {
    if (!camera_ || camera_->width == 0 || camera_->height == 0)
      return;
    try {
      // The camera bytes are wrapped without copying, using their row stride. They are only read.
      const cv::Mat source(static_cast<int>(camera_->height), static_cast<int>(camera_->width), CV_8UC4,
                           const_cast<uint8_t *>(camera_->bytes.data()), camera_->linesize());
      cv::Mat scaled, picture;
      // The picture is scaled by 1/factor on both axes. For example, factor 2 turns 1920x1080 into
      // 960x540.
      cv::resize(source, scaled, cv::Size(), 1.0 / factor_, 1.0 / factor_, cv::INTER_LINEAR);
      cv::cvtColor(scaled, picture, cv::COLOR_BGRA2BGR);
      if (flip_)
        cv::flip(picture, picture, 1);
      shrunk_ = picture;
    } catch (const std::exception &) {
      // Left empty: the detectors skip it.
    }
    // The camera picture is released after a failure as well, so its buffer is not kept past the
    // first call.
    camera_.reset();
  });
  return shrunk_;
}

void Detector::push_picture(const cv::Mat &picture, int32_t factor)
{
  push_picture(std::make_shared<const CameraPicture>(picture, factor));
}

void Detector::push_picture(std::shared_ptr<const CameraPicture> picture)
{
  {
    std::lock_guard<std::mutex> lock(picture_mutex_);
    // This overwrites a picture not yet taken, so only the latest picture survives.
    picture_ = std::move(picture);
    picture_stored_ = true;
    ++picture_counter_;
  }
  worker_.wake();
}

void Detector::give_picture(std::shared_ptr<const CameraPicture> picture)
{
  {
    std::lock_guard<std::mutex> lock(picture_mutex_);
    picture_ = std::move(picture);
    // The counter is not touched here, because count_frame already counted this frame.
    picture_stored_ = true;
  }
  worker_.wake();
}

bool Detector::wants_picture(int32_t ahead, int64_t now_ms) const
{
  // The picture counter plus ahead must reach skip. For example, with skip 3 and counter 1, ahead
  // 2 passes and ahead 1 does not.
  if (!running_ || !has_subscribers_ || busy_ || picture_stored_ ||
      picture_counter_ + ahead < std::max(skip_.load(), 1))
    return false;
  const std::shared_ptr<const Table> table = subscribers();
  for (const Entry &entry : *table) {
    bool wanted = true;
    // wanted starts true, so a subscriber that throws counts as wanting a picture.
    guarded("wants_picture", entry.first, [&] { wanted = entry.second->wants_picture(now_ms); });
    if (wanted)
      return true;
  }
  return false;
}

void Detector::work()
{
  // The predicate is also true once running_ is cleared, so a stop ends the wait.
  const auto ready = [this] {
    return !running_ || (picture_stored_ && picture_counter_ >= std::max(skip_.load(), 1));
  };
  while (running_) {
    if (!worker_.wait_until(ready))
      return;
    if (!running_)
      return;
    std::shared_ptr<const CameraPicture> picture;
    {
      std::lock_guard<std::mutex> lock(picture_mutex_);
      // This is checked again under the lock, and if it fails the loop goes back to waiting.
      if (!picture_stored_ || picture_counter_ < std::max(skip_.load(), 1))
        continue;
      busy_ = true;
      // The counter restarts at 0, so the next run needs skip more frames.
      picture_counter_ = 0;
      picture_stored_ = false;
      picture = std::move(picture_);
    }
    try {
      // The picture is shrunk and converted here, on the first worker that takes it.
      process(picture->picture(), picture->factor());
    } catch (const std::exception &e) {
      std::printf("DetectionCenter::work exception: %s\n", e.what());
      std::fflush(stdout);
    } catch (...) {
    }
    // busy_ is cleared only after processing, so wants_picture refuses while a picture is being
    // analysed.
    busy_ = false;
  }
}

void Detector::process(cv::Mat picture, int32_t factor)
{
  // An empty picture is one that could not be shrunk.
  if (picture.empty())
    return;
  try {
    DetectResult result;
    // The result is dispatched whatever detect returns. On false, subscribers get the
    // default-constructed result.
    detect(picture, factor, result);
    dispatch_detect_result(picture, result);
  } catch (const std::exception &) {
  }
}

} // namespace quintar::so
