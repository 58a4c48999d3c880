#pragma once
// Base of the smart-object detectors: keeps the latest shrunk picture, wakes its own worker
// thread once enough pictures have arrived, runs the concrete detect and hands the result to
// its subscribers.

#include "core/detect_result.hpp"
#include "core/subscriber.hpp"

#include <json11.hpp>
#include <opencv2/core.hpp>

#include "common/obs/frame_readback.hpp"
#include "common/util/worker.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quintar::so {

// A camera picture as the detectors see it: shrunk so that its longer side is at most 800
// pixels, in BGR. Made from the read-back BGRA picture on the first detector worker that asks
// for it, and shared by all of them.
class CameraPicture {
public:
  // A picture already shrunk by factor.
  CameraPicture(cv::Mat shrunk, int32_t factor);
  // A camera picture (mirrored when flip is set), shrunk and converted on first use.
  CameraPicture(std::shared_ptr<const BgraPicture> camera, bool flip);
  CameraPicture(const CameraPicture &) = delete;
  CameraPicture &operator=(const CameraPicture &) = delete;

  // The shrunk BGR picture (never written by its users); empty when it could not be made.
  const cv::Mat &picture() const;
  int32_t factor() const { return factor_; }

private:
  mutable std::once_flag made_;
  mutable cv::Mat shrunk_;
  int32_t factor_ = 1;
  // Let go once shrunk: its buffer goes back to the filter for its next picture.
  mutable std::shared_ptr<const BgraPicture> camera_;
  bool flip_ = false;
};

class Detector {
public:
  // The worker never waits for more pictures than this.
  static constexpr int32_t kMaxSkip = 30;
  static constexpr int32_t kDefaultSkip = 3;

  Detector() = default;
  Detector(const Detector &) = delete;
  Detector &operator=(const Detector &) = delete;
  // Stops and joins a worker still running (a derived class should have stopped it already).
  virtual ~Detector();

  virtual bool initialize();
  // Sets stop requested, clears running, joins the worker (never from the worker itself),
  // sends event 11 to every subscriber and empties the table.
  virtual void stop();
  virtual bool is_running() const;
  virtual void reset();
  // Analyses a shared picture (only read) shrunk by factor; true with result set, or false with
  // result left as it was.
  virtual bool detect(cv::Mat picture, int factor, DetectResult &result) = 0;

  // Sets running and starts the worker, unless stop was requested before (then false and no
  // thread). Start and stop exclude each other, so a stop never misses a started worker.
  bool start();
  bool stop_requested() const { return stop_requested_.load(); }

  // ---- subscribers ---------------------------------------------------------------------
  // The table is published whole and never changed once published: every call into a
  // subscriber is made over a snapshot, outside any lock of ours, and inside ui::NoWaitScope
  // (a subscriber may call back into the plug-in, which then never waits for the UI thread).
  // Calls into one subscriber may therefore come from several threads at once.
  bool add_subscriber(std::shared_ptr<Subscriber> subscriber);
  void remove_subscriber(const std::string &name);
  void remove_subscribers_with_prefix(const std::string &prefix);
  // Heartbeat test of every subscriber at now_seconds(); expired ones are removed.
  void check_subscribers();
  void dispatch_detect_result(const cv::Mat &picture, const DetectResult &result);
  void notify_disabled(const std::string &reason);
  // 3001 when no subscriber has that name, else its on_event.
  int32_t notify(const std::string &name, int32_t type, const json11::Json &payload);
  void notify_with_prefix(const std::string &prefix, int32_t type, const json11::Json &payload);
  // The subscriber of that name, or null: results are read from it in its own type.
  std::shared_ptr<Subscriber> find_subscriber(const std::string &name) const;

  bool has_subscribers() const { return has_subscribers_.load(); }
  int32_t skip() const { return skip_.load(); }
  size_t subscriber_count() const;

  // ---- pictures -------------------------------------------------------------------------
  // The worker runs once skip frames have gone by and a picture is there: the latest one.
  //
  // Counts a frame and stores its picture (shared, never written by the detectors), waking the
  // worker.
  void push_picture(const cv::Mat &picture, int32_t factor);
  void push_picture(std::shared_ptr<const CameraPicture> picture);
  // Counts a frame whose picture is not handed over.
  void count_frame() { ++picture_counter_; }
  // Stores the picture of a frame already counted, waking the worker.
  void give_picture(std::shared_ptr<const CameraPicture> picture);
  // The worker waits, idle and without a picture, and will run on a picture stored when ahead
  // more frames have been counted; a subscriber wants one at now_ms (milliseconds since 1970).
  bool wants_picture(int32_t ahead, int64_t now_ms) const;
  int32_t picture_counter() const { return picture_counter_.load(); }
  // The worker is analysing a picture.
  bool busy() const { return busy_.load(); }

protected:
  // The worker loop and one pass of it.
  void work();
  void process(cv::Mat picture, int32_t factor);

private:
  using Table = std::map<std::string, std::shared_ptr<Subscriber>>;
  using Entry = Table::value_type;

  std::shared_ptr<const Table> subscribers() const;
  // Replaces the table with edit's result on a copy; recomputes skip and has-subscribers.
  void edit_table(const std::function<void(Table &)> &edit);
  // The entry is still the one published under its name.
  bool still_subscribed(const Entry &entry) const;

  std::atomic<bool> has_subscribers_{false};
  std::atomic<int32_t> skip_{kDefaultSkip};
  std::atomic<int32_t> picture_counter_{0};

  mutable std::mutex table_mutex_; // guards the pointer and the copy-on-write edits
  std::shared_ptr<const Table> subscribers_ = std::make_shared<const Table>();

  Worker worker_;
  std::mutex picture_mutex_;
  std::shared_ptr<const CameraPicture> picture_; // stored and not yet taken
  std::atomic<bool> picture_stored_{false};
  std::atomic<bool> busy_{false}; // the worker is analysing a picture

  std::atomic<bool> running_{false};
  std::atomic<bool> stop_requested_{false};
};

} // namespace quintar::so
