/*
 * Owns the detector table as a mutex-guarded pointer to a table that is swapped whole, never
 * edited, so readers take a snapshot and iterate without holding a lock. initialize builds and
 * publishes the table and then initialises each detector. stop swaps in an empty table and stops
 * the old detectors. Camera frames enter through push_frame or frame_arrived, and both go through
 * on_frame, which recomputes the running state every tenth call and visits running detectors that
 * have subscribers. Subscription changes recompute running, and a change from running to stopped
 * disables the filter, either directly or through a task posted to the UI thread.
 */
#include "core/detection_center.hpp"

#include "core/dlib_detector.hpp"
#include "core/toy_detector.hpp"

#include "common/obs/ui_thread.hpp"
#include "core/log.hpp"
#include "common/util/clock.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

namespace quintar::so {

namespace {

// Every tenth picture the running state is recomputed on the graphics thread.
constexpr int kRecomputeEvery = 10;

} // namespace

int32_t shrink_factor(uint32_t width, uint32_t height)
{
  // This is a ceiling division of the longer side. For 1920x1080: 1920 / 800 = 2 with remainder
  // 320, giving 3. An 800 side gives 1, and 0x0 gives 0, which is raised to 1.
  const uint32_t side = std::max(width, height);
  const uint32_t factor = side / kMaxPictureSide + (side % kMaxPictureSide != 0 ? 1 : 0);
  return static_cast<int32_t>(std::max<uint32_t>(factor, 1));
}

std::shared_ptr<DetectionCenter> DetectionCenter::instance()
{
  // Function-local static: created exactly once, also under concurrent first calls.
  static const std::shared_ptr<DetectionCenter> centre = std::make_shared<DetectionCenter>();
  return centre;
}

// Starting with an empty table means detectors() never returns null, even before initialize.
// set_services({}) installs every default.
DetectionCenter::DetectionCenter() : table_(std::make_shared<const Table>())
{
  set_services({});
}

DetectionCenter::~DetectionCenter()
{
  stop();
}

std::shared_ptr<Detector> DetectionCenter::make_model_detector(int32_t id, const ModelLocator &locate)
{
  switch (id) {
  case kDetectorBodyParts:
    return std::make_shared<DlibDetector>(locate);
  case kDetectorToys:
    return std::make_shared<ToyDetector>(locate);
  default:
    // Unknown ids yield null, which initialize treats as leaving the id out of the table.
    return nullptr;
  }
}

void DetectionCenter::set_services(CenterServices services)
{
  // Each empty member is filled with its default before the store, so callers of the services
  // never check for emptiness.
  if (!services.is_enabled)
    services.is_enabled = [] { return false; };
  if (!services.disable)
    services.disable = [] {};
  if (!services.post_to_ui)
    services.post_to_ui = ui::post;
  if (!services.locate_model)
    services.locate_model = [](const std::string &) { return std::string(); };
  if (!services.make_detector) {
    // The default factory captures the locator and snapshot maker passed in this call. Id 2 gives
    // null when no snapshot maker was supplied.
    services.make_detector = [locate = services.locate_model, snapshots = services.make_snapshot_detector](
                                 int32_t id) -> std::shared_ptr<Detector> {
      if (id == kDetectorSnapshots)
        return snapshots ? snapshots() : nullptr;
      return make_model_detector(id, locate);
    };
  }
  std::lock_guard<std::mutex> lock(services_mutex_);
  services_ = std::move(services);
}

std::shared_ptr<const DetectionCenter::Table> DetectionCenter::detectors() const
{
  std::lock_guard<std::mutex> lock(table_mutex_);
  return table_;
}

std::shared_ptr<Detector> DetectionCenter::detector(int32_t id) const
{
  const std::shared_ptr<const Table> table = detectors();
  // This is a linear search over a table that initialize fills from at most three ids.
  for (const auto &[key, detector] : *table)
    if (key == id)
      return detector;
  return nullptr;
}

void DetectionCenter::publish(std::shared_ptr<const Table> table)
{
  std::lock_guard<std::mutex> lock(table_mutex_);
  table_ = std::move(table);
}

bool DetectionCenter::initialize()
{
  // Clearing stopped_ lets a centre that was stopped earlier run again.
  stopped_ = false;
  std::function<std::shared_ptr<Detector>(int32_t)> make;
  {
    std::lock_guard<std::mutex> lock(services_mutex_);
    // The factory is copied under the lock and called outside it, so detector construction never
    // runs while services_mutex_ is held.
    make = services_.make_detector;
  }
  auto table = std::make_shared<Table>();
  for (int32_t id : {kDetectorBodyParts, kDetectorToys, kDetectorSnapshots}) {
    try {
      // A null detector leaves the id out. A throwing factory is logged and that id is skipped.
      if (std::shared_ptr<Detector> detector = make(id))
        table->emplace_back(id, std::move(detector));
    } catch (const std::exception &e) {
      SO_LOG(LOG_WARNING, "Detector[%d] initialize exception: %s", id, e.what());
    }
  }
  // The table is published before any detector initialises, so lookups by id already find the
  // detectors during their initialisation.
  publish(table);

  for (const auto &[id, detector] : *table) {
    try {
      // A false return logs, stops initialising the remaining detectors and returns false while
      // the table stays published. Exceptions are only logged, and the loop continues.
      if (!detector->initialize()) {
        SO_LOG(LOG_WARNING, "Detector[%d] initialize failed", id);
        return false;
      }
    } catch (const std::exception &e) {
      SO_LOG(LOG_WARNING, "Detector[%d] initialize exception: %s", id, e.what());
    } catch (...) {
      SO_LOG(LOG_WARNING, "Detector[%d] initialize unkonwn exception", id);
    }
  }
  return true;
}

void DetectionCenter::stop()
{
  stopped_ = true;
  running_ = false;
  std::shared_ptr<const Table> table;
  {
    std::lock_guard<std::mutex> lock(table_mutex_);
    // The old table is taken out under the lock, but the detectors are stopped outside it.
    // Exceptions from stop are swallowed so every detector still gets its stop call.
    table = std::exchange(table_, std::make_shared<const Table>());
  }
  for (const auto &[id, detector] : *table) {
    try {
      detector->stop();
    } catch (...) {
    }
  }
}

void DetectionCenter::on_frame(const std::function<void(Detector &)> &each)
{
  // The counter is touched only on the graphics thread. Every tenth frame, running is recomputed
  // with from_graphics_thread set.
  if (++frame_calls_ >= kRecomputeEvery) {
    frame_calls_ = 0;
    recompute_running(true);
  }
  if (!running_)
    return;
  const std::shared_ptr<const Table> table = detectors();
  for (const auto &[id, detector] : *table) {
    try {
      if (!detector->is_running())
        continue;
      // The subscriber check runs before has_subscribers is asked, so the answer reflects that
      // check. A throwing detector is skipped without stopping the others.
      detector->check_subscribers();
      if (detector->has_subscribers())
        each(*detector);
    } catch (...) {
    }
  }
}

void DetectionCenter::push_frame(const uint8_t *bgra, uint32_t linesize, uint32_t width, uint32_t height,
                                 bool flip)
{
  std::shared_ptr<const CameraPicture> picture;
  // A picture is copied only when running and when the pointer and size are valid. Rows are copied
  // one at a time because linesize may exceed width * 4, and the copy is packed at width * 4 bytes
  // per row.
  if (running_ && bgra && width != 0 && height != 0) {
    auto copy = std::make_shared<BgraPicture>();
    copy->width = width;
    copy->height = height;
    copy->bytes.resize(size_t(width) * 4 * height);
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(copy->bytes.data() + size_t(width) * 4 * y, bgra + size_t(linesize) * y, size_t(width) * 4);
    // One copy is shared by every detector that receives it.
    picture = std::make_shared<const CameraPicture>(std::move(copy), flip);
  }
  // on_frame runs even without a picture, so the frame bookkeeping happens on every call.
  on_frame([&](Detector &detector) {
    if (picture)
      detector.push_picture(picture);
  });
}

void DetectionCenter::frame_arrived(std::shared_ptr<const BgraPicture> picture)
{
  std::shared_ptr<const CameraPicture> shared;
  // The time is read once, so every detector is asked against the same instant.
  const int64_t now = now_millis();
  on_frame([&](Detector &detector) {
    // Every visited detector counts the frame, including when picture is null or the detector
    // declines it.
    detector.count_frame();
    if (!picture || !detector.wants_picture(0, now))
      return;
    // The picture is wrapped lazily, once, for all detectors that take it, and is never flipped.
    if (!shared)
      shared = std::make_shared<const CameraPicture>(picture, false);
    detector.give_picture(shared);
  });
}

bool DetectionCenter::picture_wanted() const
{
  if (!running_)
    return false;
  const int64_t now = now_millis();
  const std::shared_ptr<const Table> table = detectors();
  for (const auto &[id, detector] : *table) {
    try {
      if (detector->is_running() && detector->wants_picture(1, now))
        return true;
    } catch (...) {
    }
  }
  return false;
}

bool DetectionCenter::add_subscriber(std::shared_ptr<Subscriber> subscriber, int32_t detector_id)
{
  std::shared_ptr<Detector> found = detector(detector_id);
  if (!found)
    return false;
  bool added = false;
  // A throwing add counts as not added.
  try {
    added = found->add_subscriber(std::move(subscriber));
  } catch (...) {
  }
  // Running is recomputed only when a subscriber was actually added.
  if (added) {
    SO_LOG(LOG_INFO, "add add_subscriber[%d]", detector_id);
    update_running();
  }
  return added;
}

void DetectionCenter::remove_subscriber(const std::string &name, int32_t detector_id)
{
  std::shared_ptr<Detector> found = detector(detector_id);
  if (!found)
    return;
  found->remove_subscriber(name);
  update_running();
}

void DetectionCenter::remove_subscribers_with_prefix(const std::string &prefix, int32_t detector_id)
{
  std::shared_ptr<Detector> found = detector(detector_id);
  if (!found)
    return;
  found->remove_subscribers_with_prefix(prefix);
  update_running();
}

int32_t DetectionCenter::notify(const std::string &name, int32_t type, const json11::Json &payload,
                                int32_t detector_id)
{
  std::shared_ptr<Detector> found = detector(detector_id);
  if (!found)
    return kCodeNoDetector;
  try {
    // The detector's own code is passed through, and any exception becomes kCodeEventNotHandled.
    return found->notify(name, type, payload);
  } catch (...) {
    // Nothing may leave towards the procedure's caller.
    return kCodeEventNotHandled;
  }
}

void DetectionCenter::notify_with_prefix(const std::string &prefix, int32_t type, const json11::Json &payload,
                                         int32_t detector_id)
{
  if (std::shared_ptr<Detector> found = detector(detector_id)) {
    try {
      found->notify_with_prefix(prefix, type, payload);
    } catch (...) {
    }
  }
}

void DetectionCenter::notify_disabled(const std::string &reason)
{
  const std::shared_ptr<const Table> table = detectors();
  for (const auto &[id, detector] : *table) {
    try {
      detector->notify_disabled(reason);
    } catch (...) {
    }
  }
}

void DetectionCenter::on_filter_removed()
{
  std::function<bool()> is_enabled;
  {
    std::lock_guard<std::mutex> lock(services_mutex_);
    // is_enabled is copied under the lock and called outside it.
    is_enabled = services_.is_enabled;
  }
  // The notice goes out only while running and once the filter is no longer on the current scene's
  // camera.
  if (running_ && !is_enabled())
    notify_disabled("filter removed");
}

void DetectionCenter::update_running()
{
  recompute_running(false);
}

void DetectionCenter::recompute_running(bool from_graphics_thread)
{
  const std::shared_ptr<const Table> table = detectors();
  bool any = false;
  // Running means at least one detector in the current table has subscribers.
  for (const auto &[id, detector] : *table)
    any = any || detector->has_subscribers();
  // The exchange stores the new state and returns the previous one in a single step.
  const bool was_running = running_.exchange(any);
  if (stopped_) {
    running_ = false;
    return;
  }
  // Only a change from running to stopped goes on to disable the filter.
  if (!was_running || any)
    return;

  CenterServices services;
  {
    std::lock_guard<std::mutex> lock(services_mutex_);
    // The services are copied, so disable and post_to_ui run without the lock held.
    services = services_;
  }
  // Off the graphics thread and outside a NoWaitScope, disable runs here, synchronously.
  if (!from_graphics_thread && !ui::NoWaitScope::active()) {
    services.disable();
    return;
  }
  // The graphics thread never edits scenes (it may be inside the filter's own render) and
  // never waits for the UI thread. Neither does a subscriber calling back into the centre, nor
  // a worker of ours: the UI thread may be joining it (EXIT). The removal is skipped when a
  // subscription came back in the meantime.
  services.post_to_ui([weak = weak_from_this(), disable = services.disable] {
    // The task holds only a weak pointer, so a queued task never keeps the centre alive.
    std::shared_ptr<DetectionCenter> self = weak.lock();
    // disable runs when the centre is gone or still not running. A subscription added before the
    // task runs cancels the removal.
    if (!self || !self->is_running())
      disable();
  });
}

} // namespace quintar::so
