#pragma once
// The hub of the smart-object plug-in: owns the detectors (0 body parts and face key points,
// 1 toys, 2 video snapshots), shrinks every camera picture once and shares it with the
// detectors that have subscribers, and routes subscriptions, heartbeats and
// "disabled" notices between the plug-in's entry points and the subscribers.

#include "core/detector.hpp"
#include "core/model_load.hpp"

#include <json11.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quintar::so {

inline constexpr int32_t kDetectorBodyParts = 0;
inline constexpr int32_t kDetectorToys = 1;
inline constexpr int32_t kDetectorSnapshots = 2;

// The longer side of the analysed picture is at most this many pixels.
inline constexpr uint32_t kMaxPictureSide = 800;
// The whole-number factor that brings the longer side to at most 800 pixels:
// ceil(max(width, height) / 800), at least 1.
int32_t shrink_factor(uint32_t width, uint32_t height);

// What the centre needs from the rest of the plug-in. Every member has a working default.
struct CenterServices {
  // The current scene's camera carries the smart-object filter (default: false).
  std::function<bool()> is_enabled;
  // Removes the filter from every camera source of every scene (default: nothing).
  std::function<void()> disable;
  // Runs a task on OBS's UI thread without waiting for it (default: ui::post).
  std::function<void(std::function<void()>)> post_to_ui;
  // Finds the detectors' model files (default: none found); the plug-in passes
  // module_file_locator(obs_current_module()).
  ModelLocator locate_model;
  // Creates detector 2, the video snapshots (default: none).
  std::function<std::shared_ptr<Detector>()> make_snapshot_detector;
  // Creates the detector of an id; null leaves the id out of the table. The default creates
  // DlibDetector (0) and ToyDetector (1) with locate_model, and 2 with make_snapshot_detector.
  // Tests replace it with fakes.
  std::function<std::shared_ptr<Detector>(int32_t id)> make_detector;
};

class DetectionCenter : public std::enable_shared_from_this<DetectionCenter> {
public:
  using Table = std::vector<std::pair<int32_t, std::shared_ptr<Detector>>>;

  // The process-wide centre, created on first use.
  static std::shared_ptr<DetectionCenter> instance();

  // Tests make centres of their own (always through std::make_shared).

  DetectionCenter();
  DetectionCenter(const DetectionCenter &) = delete;
  DetectionCenter &operator=(const DetectionCenter &) = delete;
  ~DetectionCenter();

  // Replaces the services (call before initialize; members left empty keep their defaults).
  void set_services(CenterServices services);
  // The default detector factory with a given model locator: DlibDetector and ToyDetector.
  static std::shared_ptr<Detector> make_model_detector(int32_t id, const ModelLocator &locate);

  // Creates and initialises the detectors in id order (UI thread, FINISHED_LOADING).
  bool initialize();
  // Clears running, then takes the table away and stops every detector (UI thread, EXIT).
  // Threads still holding the old table finish with it; the detectors die with the last one.
  void stop();
  bool is_running() const { return running_.load(); }

  // One camera picture of 8-bit BGRA rows (graphics thread), copied, counted and stored for
  // every detector with subscribers.
  void push_frame(const uint8_t *bgra, uint32_t linesize, uint32_t width, uint32_t height, bool flip);
  // The filter's way (graphics thread, once per rendered frame): counts the frame for every
  // detector with subscribers and hands picture (the previous frame's read-back, or null) to
  // those that wait for one; the running state and the heartbeats are checked as with
  // push_frame. The detectors shrink and convert it on their own threads.
  void frame_arrived(std::shared_ptr<const BgraPicture> picture);
  // Some detector will take the picture of the next frame (graphics thread).
  bool picture_wanted() const;

  bool add_subscriber(std::shared_ptr<Subscriber> subscriber, int32_t detector_id);
  void remove_subscriber(const std::string &name, int32_t detector_id);
  void remove_subscribers_with_prefix(const std::string &prefix, int32_t detector_id);
  // 3000 no such detector, 3001 no such subscriber, else the subscriber's on_event.
  int32_t notify(const std::string &name, int32_t type, const json11::Json &payload, int32_t detector_id);
  void notify_with_prefix(const std::string &prefix, int32_t type, const json11::Json &payload,
                          int32_t detector_id);
  // A subscriber of a detector as its own type, to read its results from; null when there is
  // none of that name and type.
  template <class T> std::shared_ptr<T> find_subscriber(int32_t detector_id, const std::string &name) const
  {
    std::shared_ptr<Detector> found = detector(detector_id);
    return found ? std::dynamic_pointer_cast<T>(found->find_subscriber(name)) : nullptr;
  }
  void notify_disabled(const std::string &reason);
  // UI-thread task after the filter was taken off a source.
  void on_filter_removed();
  // running = some detector has subscribers; a change to false removes the filter from the
  // cameras (on the graphics thread only queued to the UI thread).
  void update_running();

  // The current table (a snapshot: it never changes once published).
  std::shared_ptr<const Table> detectors() const;
  std::shared_ptr<Detector> detector(int32_t id) const;

private:
  void recompute_running(bool from_graphics_thread);
  // A frame's bookkeeping, then each(detector) for every running detector with subscribers.
  void on_frame(const std::function<void(Detector &)> &each);
  void publish(std::shared_ptr<const Table> table);

  std::atomic<bool> running_{false};
  // Set by stop() before running_ is cleared; a recomputation racing the stop sees it after
  // its own store and clears running_ again, so a stopped centre never ends up running.
  std::atomic<bool> stopped_{false};
  mutable std::mutex table_mutex_; // guards the pointer only
  std::shared_ptr<const Table> table_;
  mutable std::mutex services_mutex_;
  CenterServices services_;
  int frame_calls_ = 0; // graphics thread only
};

} // namespace quintar::so
