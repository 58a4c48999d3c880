/*
 * Runs a face tracker and a hand tracker for the scene's AI and for named subscribers, and sends
 * their JSON results through a libobs procedure. Callers push frames or frame-less passes into one
 * slot and wake a worker thread. The worker takes only the newest pass, forecasts whether the next
 * passes need pixels, and runs ProcessPass; results it posts are queued for a lazily started
 * sender thread. Mode bits, enabled flags and subscribers' wants are combined by UpdateState into
 * which trackers run and whether their results are posted, and the scene services then add or
 * remove the camera filter. InitMediaAPIWithDirectory starts the worker; Stop or ReleaseDetectors
 * end both threads for good.
 */
#include "core/detection_center.hpp"

#include "core/face_detect.hpp"
#include "core/hand_detect.hpp"

#include "common/util/clock.hpp"
#include "common/ws/call_data.hpp"

#include <obs-module.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace quintar::ac {
namespace {

// Each result text goes out as the string "FaceDetect" of a call of this procedure.
constexpr char kCameraDataProc[] = "OnProcRecivCameraData";
constexpr char kCameraDataKey[] = "FaceDetect";
// The face tracker gets a copy whose longest side is at most this many pixels (see
// ReductionFactor).
constexpr int kLongestFaceSide = 800;
// The heartbeat check runs on every (kCheckEvery + 1)th worker pass.
constexpr int kCheckEvery = 30;

// Mode bits are logged as two hex digits.
constexpr char kLogSetMode[] = "[quintar: ai-object] SetDetectMode mode: %02x, cur: %02x";
constexpr char kLogSetEnabled[] = "[quintar: ai-object] set enabled: %d, mode: %02x";
constexpr char kLogUnknownMode[] = "[quintar: ai-object] unkonwn mode: %d";
constexpr char kLogEmptyName[] = "[quintar: ai-object] add_subscriber subscriber name is empty";

// Set on the centre's worker thread.
thread_local bool on_worker = false;

// Runs fn for one subscriber, logging what it throws under the operation's name.
template <typename Fn> bool guarded(const char *operation, const std::string &name, Fn &&fn)
{
  // Returns false only when fn threw; check_subscribers relies on this to keep a subscriber whose
  // check failed.
  try {
    fn();
    return true;
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[quintar: ai-object] %s [%s] exception: %s", operation, name.c_str(), e.what());
  } catch (...) {
    blog(LOG_ERROR, "[quintar: ai-object] %s [%s] exception", operation, name.c_str());
  }
  return false;
}

} // namespace

// The BGRA header wraps the caller's bytes without copying, with linesize as the row step so
// padded rows work; cvtColor allocates a new matrix, so the result does not refer to data after
// return.
cv::Mat BgraToBgr(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height)
{
  const cv::Mat bgra(static_cast<int>(height), static_cast<int>(width), CV_8UC4, const_cast<uint8_t *>(data),
                     linesize);
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

void SendCameraData(const std::string &text)
{
  if (!obs_get_proc_handler())
    return;
  CallData cd;
  cd.set_string(kCameraDataKey, text);
  cd.call(kCameraDataProc);
}

// One centre per process, built on first use.
DetectionCenter &DetectionCenter::instance()
{
  static DetectionCenter centre;
  return centre;
}

DetectionCenter::DetectionCenter()
{
  // enabled_ is indexed by the mode bit itself; slot 0 holds whether either kind is enabled, kept
  // up to date by SetEnabled.
  enabled_[0] = false;
  enabled_[kModeFace] = false;
  enabled_[kModeHand] = false;
}

DetectionCenter::~DetectionCenter()
{
  // Stop has normally ended both threads at EXIT; the workers' own destructors join otherwise.
  worker_.stop();
  sender_.stop();
}

void DetectionCenter::SetSceneServices(SceneServices services)
{
  std::lock_guard lock(services_mutex_);
  services_ = std::move(services);
}

int DetectionCenter::InitMediaAPIWithDirectory(const char *directory)
{
  const std::string dir = directory ? directory : "";
  // Each tracker is made once: a failing Init only logs and keeps the tracker, while a thrown
  // exception returns -1 (filesystem) or -2 before the worker starts.
  try {
    if (!face_) {
      face_ = std::make_shared<CMediaPipeFaceDetect>();
      const int r = face_->Init(dir);
      if (r != 0)
        blog(LOG_WARNING, "[quintar ai-camera]init face detector error: %d", r);
    }
    if (!hand_) {
      hand_ = std::make_shared<CMediaPipeHandDetect>();
      const int r = hand_->Init(dir);
      if (r != 0)
        blog(LOG_WARNING, "[quintar ai-camera]init hand detector error: %d", r);
    }
  } catch (const std::filesystem::filesystem_error &e) {
    blog(LOG_ERROR, "quintar InitMediaAPIWithDirectory init work dir error: %d %s", e.code().value(),
         e.what());
    return -1;
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "quintar InitMediaAPIWithDirectory exception: %s", e.what());
    return -2;
  }
  // Started once per process, never after Stop.
  worker_.start([this] {
    // on_worker is thread_local, so only this thread makes update_scene queue its work instead of
    // running it.
    on_worker = true;
    work();
  });
  return 0;
}

void DetectionCenter::ReleaseDetectors()
{
  // Nothing may be inside a tracking library when it is unloaded: the threads end first, also
  // when EXIT never came.
  end_threads();
  if (face_)
    face_->Release();
  if (hand_)
    hand_->Release();
}

// Takes a type (1 face, 2 hand), not a bit value; any other type is false.
bool DetectionCenter::HasMode(int type) const
{
  if (type == 1)
    return (mode_ & kModeFace) != 0;
  if (type == 2)
    return (mode_ & kModeHand) != 0;
  return false;
}

// After the state is recomputed, each kind whose bit is now off gets its empty result sent, so
// listeners drop stale detections.
void DetectionCenter::mode_changed(int requested)
{
  UpdateState();
  const int bits = mode_;
  blog(LOG_INFO, kLogSetMode, requested, bits);
  if (!(bits & kModeFace))
    SendEmptyResult(kModeFace);
  if (!(bits & kModeHand))
    SendEmptyResult(kModeHand);
}

void DetectionCenter::SetDetectMode(int mode)
{
  // A single bit is added to the current bits; any other value replaces them, e.g. face set then
  // SetDetectMode(hand) gives both, while SetDetectMode(0) clears all.
  if (mode == kModeFace || mode == kModeHand)
    mode_ |= mode;
  else
    mode_ = mode;
  mode_changed(mode);
}

void DetectionCenter::SetDetectModeType(int type)
{
  // Type 0 clears every bit and then sends empty results for both kinds; an unknown type returns
  // without change or log.
  int requested = 0;
  switch (type) {
  case 0:
    mode_ = 0;
    break;
  case 1:
    requested = kModeFace;
    break;
  case 2:
    requested = kModeHand;
    break;
  default:
    return;
  }
  mode_ |= requested;
  mode_changed(requested);
}

void DetectionCenter::SetEnabled(bool enabled, int mode)
{
  blog(LOG_INFO, kLogSetEnabled, enabled ? 1 : 0, mode);
  // An out-of-range mode is only logged, yet the state is still recomputed; disabling a kind sends
  // its empty result.
  if (mode < 1 || mode > kModeBoth) {
    blog(LOG_WARNING, kLogUnknownMode, mode);
  } else {
    for (int bit : {kModeFace, kModeHand}) {
      if (!(mode & bit))
        continue;
      enabled_.at(bit) = enabled;
      if (!enabled)
        SendEmptyResult(bit);
    }
    enabled_.at(0) = enabled_.at(kModeFace) || enabled_.at(kModeHand);
  }
  UpdateState();
}

bool DetectionCenter::IsEnabled(int mode) const
{
  switch (mode) {
  case kModeFace:
    return enabled_.at(kModeFace);
  case kModeHand:
    return enabled_.at(kModeHand);
  case kModeBoth:
    return enabled_.at(0);
  default:
    blog(LOG_WARNING, kLogUnknownMode, mode);
    return false;
  }
}

// A tracker serves the scene's AI (its results posted) only when it exists, its bit is set and it
// is enabled; otherwise it still runs while any subscriber wants that kind, and its results reach
// subscribers only through result_callback.
void DetectionCenter::UpdateState()
{
  bool any_faces = false, any_hands = false;
  {
    std::lock_guard lock(subscriber_mutex_);
    for (const auto &[name, s] : subscribers_) {
      any_faces = any_faces || s->wants_faces;
      any_hands = any_hands || s->wants_hands;
    }
  }
  const int bits = mode_;
  if (face_ && (bits & kModeFace) && enabled_.at(kModeFace)) {
    face_ai_ = true;
    face_needed_ = true;
  } else {
    face_ai_ = false;
    face_needed_ = any_faces;
  }
  if (hand_ && (bits & kModeHand) && enabled_.at(kModeHand)) {
    hand_ai_ = true;
    hand_needed_ = true;
  } else {
    hand_ai_ = false;
    hand_needed_ = any_hands;
  }
  update_scene();
}

void DetectionCenter::update_scene()
{
  if (on_worker) {
    // The worker never waits for the UI thread (which joins it at EXIT): the scene work is
    // queued and decides from the state current when it runs.
    std::function<void(std::function<void()>)> post;
    {
      std::lock_guard lock(services_mutex_);
      post = services_.post_to_ui;
    }
    // Without a post_to_ui service the worker's scene update is dropped.
    if (post)
      post([this] { apply_scene(); });
    return;
  }
  apply_scene();
}

void DetectionCenter::apply_scene()
{
  // The services are copied under the lock and called without it, so a service may itself call
  // SetSceneServices.
  SceneServices services;
  {
    std::lock_guard lock(services_mutex_);
    services = services_;
  }
  if (IsDetectNeeded()) {
    if (services.ensure_camera_and_filter)
      services.ensure_camera_and_filter();
  } else if (services.remove_filters) {
    services.remove_filters();
  }
}

void DetectionCenter::SendEmptyResult(int bits)
{
  // The empty result text is built once per tracker from EmptyResult and cached; it is sent
  // outside the lock, and a tracker never created sends nothing.
  const auto send = [this](const std::shared_ptr<CMediaPipeBase> &tracker, std::string &cached) {
    if (!tracker)
      return;
    std::string text;
    {
      std::lock_guard lock(empty_mutex_);
      if (cached.empty()) {
        json11::Json out;
        tracker->EmptyResult(&out);
        cached = out.dump();
      }
      text = cached;
    }
    SendCameraData(text);
  };
  if (bits & kModeFace)
    send(face_, empty_face_text_);
  if (bits & kModeHand)
    send(hand_, empty_hand_text_);
}

bool DetectionCenter::add_subscriber(const std::shared_ptr<Subscriber> &subscriber)
{
  if (!subscriber)
    return false;
  // A null subscriber or an empty name is refused; a name already present has the newcomer merged
  // into the stored one, which stays.
  const std::string name = subscriber->name();
  if (name.empty()) {
    blog(LOG_WARNING, "%s", kLogEmptyName);
    return false;
  }
  {
    std::lock_guard lock(subscriber_mutex_);
    auto it = subscribers_.find(name);
    if (it != subscribers_.end())
      it->second->merge(subscriber.get());
    else
      subscribers_.emplace(name, subscriber);
  }
  // Callbacks follow the wants of the subscriber passed in, not of the merged one.
  if (subscriber->wants_hands && hand_)
    hand_->result_callback.set(
        [this](const json11::Json &r) { dispatch_detect_result(kEventHandResult, r); });
  if (subscriber->wants_faces && face_)
    face_->result_callback.set(
        [this](const json11::Json &r) { dispatch_detect_result(kEventFaceResult, r); });
  UpdateState();
  return true;
}

// Removing an unknown name is harmless; a tracker's callback is cleared only when no remaining
// subscriber wants its kind.
void DetectionCenter::remove_subscriber(const std::string &name)
{
  bool any_faces = false, any_hands = false;
  {
    std::lock_guard lock(subscriber_mutex_);
    subscribers_.erase(name);
    for (const auto &[n, s] : subscribers_) {
      any_faces = any_faces || s->wants_faces;
      any_hands = any_hands || s->wants_hands;
    }
  }
  if (!any_faces && face_)
    face_->result_callback.clear();
  if (!any_hands && hand_)
    hand_->result_callback.clear();
  UpdateState();
}

std::shared_ptr<Subscriber> DetectionCenter::find_subscriber(const std::string &name)
{
  std::lock_guard lock(subscriber_mutex_);
  auto it = subscribers_.find(name);
  return it == subscribers_.end() ? nullptr : it->second;
}

void DetectionCenter::notify(const std::string &name, int type, const json11::Json &payload)
{
  std::lock_guard lock(subscriber_mutex_);
  auto it = subscribers_.find(name);
  if (it != subscribers_.end())
    it->second->on_event(type, payload);
}

void DetectionCenter::dispatch_detect_result(int type, const json11::Json &payload)
{
  std::lock_guard lock(subscriber_mutex_);
  for (const auto &[name, s] : subscribers_) {
    // A tracker may run for the scene's AI or for another subscriber: each subscriber gets
    // only the kinds it asks for (a merge may have changed them).
    if ((type == kEventFaceResult && !s->wants_faces) || (type == kEventHandResult && !s->wants_hands))
      continue;
    // A subscriber that throws is logged and the others still get the result.
    guarded("DetectionCenter::dispatch_detect_result", name, [&] { s->on_event(type, payload); });
  }
}

void DetectionCenter::notify_disabled(const std::string &message)
{
  const json11::Json payload = json11::Json::object{{"message", message}};
  std::lock_guard lock(subscriber_mutex_);
  for (const auto &[name, s] : subscribers_)
    guarded("notify_disabled", name, [&] { s->on_event(kEventDisabled, payload); });
}

void DetectionCenter::on_filter_removed(const std::string &message)
{
  std::function<bool()> check_valid;
  {
    std::lock_guard lock(services_mutex_);
    check_valid = services_.check_valid;
  }
  // Subscribers hear "disabled" unless a check_valid service exists and reports true.
  if (!check_valid || !check_valid())
    notify_disabled(message);
}

void DetectionCenter::check_subscribers()
{
  bool removed = false;
  {
    std::lock_guard lock(subscriber_mutex_);
    if (subscribers_.empty())
      return;
    // One timestamp serves every subscriber's check; a false answer erases it, a throw keeps it,
    // and UpdateState runs after the lock is released only if one went.
    const int64_t now = now_seconds();
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
      bool alive = true;
      const std::string name = it->first;
      if (guarded("check_subscribers", name, [&] { alive = it->second->check_alive(now); }) && !alive) {
        it = subscribers_.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
  }
  if (removed)
    UpdateState();
}

int DetectionCenter::ReductionFactor(int width, int height)
{
  // Ceiling of the longest side over 800: 1920x1080 gives 1920/800 = 2 with remainder 320, so 3,
  // and the face copy is 640x360; 800 gives 1.
  const int n = std::max(width, height);
  return n / kLongestFaceSide + (n % kLongestFaceSide != 0 ? 1 : 0);
}

void DetectionCenter::PushFrame(cv::Mat frame)
{
  Pass pass;
  pass.width = frame.cols;
  pass.height = frame.rows;
  pass.bgr = std::move(frame);
  Push(std::move(pass));
}

void DetectionCenter::PushPicture(std::shared_ptr<const BgraPicture> picture)
{
  if (!picture)
    return;
  Pass pass;
  pass.width = static_cast<int>(picture->width);
  pass.height = static_cast<int>(picture->height);
  pass.bgra = std::move(picture);
  Push(std::move(pass));
}

void DetectionCenter::PushPass(int width, int height)
{
  Pass pass;
  pass.width = width;
  pass.height = height;
  Push(std::move(pass));
}

void DetectionCenter::Push(Pass pass)
{
  // Passes without pixels are not counted in pictures_pushed_.
  const bool pixels = pass.bgra || !pass.bgr.empty();
  {
    std::lock_guard lock(frame_mutex_);
    // One slot: a pass the worker has not taken yet is overwritten and never processed; handed_
    // records its sequence number.
    latest_ = std::move(pass);
    handed_ = ++frame_sequence_;
  }
  if (pixels)
    ++pictures_pushed_;
  worker_.wake();
}

bool DetectionCenter::HandOffFree() const
{
  // True once the worker has taken the last pass handed over.
  return taken_.load() == handed_.load();
}

bool DetectionCenter::NextPassNeedsPixels() const
{
  // forecast_ packs the sequence of the worker's next pass above two bits: bit 0 for that pass,
  // bit 1 for the one after; e.g. worker took 7, forecast first is 8, and with handed_ 8 the next
  // pass 9 reads bit 1; anything else assumes pixels are needed.
  const uint64_t next = handed_.load() + 1;
  const uint64_t forecast = forecast_.load();
  const uint64_t first = forecast >> 2;
  if (next == first)
    return (forecast & 1u) != 0;
  if (next == first + 1)
    return (forecast & 2u) != 0;
  return true;
}

uint64_t DetectionCenter::frames_pushed()
{
  // Counts every pass pushed, with or without pixels.
  std::lock_guard lock(frame_mutex_);
  return frame_sequence_;
}

void DetectionCenter::PostResult(std::string text)
{
  // Results are dropped once end_threads has begun.
  if (stopped_)
    return;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(text));
  }
  // Refused once Stop has begun: a sender started then would never be joined.
  if (!sender_.started())
    sender_.start([this] { sender_loop(); });
  sender_.wake();
}

void DetectionCenter::sender_loop()
{
  const auto pending = [this] {
    std::lock_guard lock(queue_mutex_);
    return !queue_.empty();
  };
  // Each wake drains the whole queue, stopping early once stop is requested; empty texts are
  // skipped.
  while (sender_.wait_until(pending)) {
    for (;;) {
      std::string text;
      {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty() || sender_.stop_requested())
          break;
        text = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!text.empty())
        SendCameraData(text);
    }
  }
}

void DetectionCenter::work()
{
  // seen is the sequence last taken; the worker wakes only when a newer pass was pushed.
  uint64_t seen = 0;
  const auto fresh = [&] {
    std::lock_guard lock(frame_mutex_);
    return frame_sequence_ != seen;
  };
  while (worker_.wait_until(fresh)) {
    Pass pass;
    {
      std::lock_guard lock(frame_mutex_);
      seen = frame_sequence_;
      pass = std::move(latest_);
    }
    try {
      const bool face = face_needed_ && face_;
      const bool hand = hand_needed_ && hand_;
      // Whether a tracker looks at the pixels of the pass n passes from now.
      const auto looks = [&](int n) {
        return (face && face_->UsesFrameOnCall(n)) || (hand && hand_->UsesFrameOnCall(n));
      };
      const bool pixels = pass.bgra || !pass.bgr.empty();
      // A frame without pixels on a pass where a tracker would look at them (the trackers
      // changed since the forecast) is left out: the next frame comes with its picture.
      const bool skipped = !pixels && pass.width > 0 && pass.height > 0 && looks(0);
      // A skipped pass leaves the trackers' call counts where they were, so the pass after it is
      // their call 0 rather than call 1.
      const int ahead = skipped ? 0 : 1;
      forecast_ = ((seen + 1) << 2) | (looks(ahead) ? 1u : 0u) | (looks(ahead + 1) ? 2u : 0u);
      // Set before processing, so HandOffFree turns true as soon as the pass is taken.
      taken_ = seen;
      if (skipped)
        continue;
      const cv::Mat frame = pass.bgra ? BgraToBgr(pass.bgra->bytes.data(), pass.bgra->linesize(),
                                                  pass.bgra->width, pass.bgra->height)
                                      : pass.bgr;
      // The read-back buffer goes back to the filter for its next picture.
      pass.bgra.reset();
      ProcessPass(frame, pass.width, pass.height, face, hand);
    } catch (...) {
      // The frame is lost; the worker goes on.
    }
  }
}

void DetectionCenter::ProcessFrame(const cv::Mat &frame)
{
  // Runs a pass on the caller's thread, outside the worker, with the same needed flags.
  ProcessPass(frame, frame.cols, frame.rows, face_needed_ && face_, hand_needed_ && hand_);
}

void DetectionCenter::ProcessPass(const cv::Mat &frame, int width, int height, bool face, bool hand)
{
  // Every (kCheckEvery + 1)th pass checks heartbeats, counting passes of zero size too, since the
  // check comes before the size test.
  if (check_counter_ < kCheckEvery) {
    ++check_counter_;
  } else {
    check_counter_ = 0;
    check_subscribers();
  }
  if (width <= 0 || height <= 0)
    return;
  // A pass without pixels still calls Detect with null data, and its reduced size is computed:
  // 1920x1080 with factor 3 gives 640x360.
  const uint8_t *pixels = frame.empty() ? nullptr : frame.data;
  if (face) {
    const int k = ReductionFactor(width, height);
    const float f = 1.0f / static_cast<float>(k);
    cv::Mat reduced;
    int reduced_width = cvRound(width * static_cast<double>(f));
    int reduced_height = cvRound(height * static_cast<double>(f));
    if (pixels) {
      cv::resize(frame, reduced, cv::Size(), f, f, cv::INTER_LINEAR);
      reduced_width = reduced.cols;
      reduced_height = reduced.rows;
    }
    json11::Json out;
    face_->Detect(reduced_width, reduced_height, pixels ? reduced.data : nullptr, &out, 1.0f);
    // Only the scene's AI posts face results; hand results also need Detect to return 0.
    if (out.is_object() && face_ai_)
      PostResult(out.dump());
  }
  if (hand) {
    json11::Json out;
    if (hand_->Detect(width, height, pixels, &out, 1.0f) == 0 && out.is_object() && hand_ai_)
      PostResult(out.dump());
  }
}

void DetectionCenter::Stop()
{
  // Clearing the bits and recomputing lets the scene remove filters when nothing else needs
  // detection; then both kinds' empty results go out before the threads end, never to restart.
  mode_ = 0;
  UpdateState();
  blog(LOG_INFO, kLogSetMode, 0, mode_.load());
  SendEmptyResult(kModeFace);
  SendEmptyResult(kModeHand);

  end_threads();
}

void DetectionCenter::end_threads()
{
  // Set first so PostResult refuses new results; the queue is cleared after both threads have
  // ended, so pending texts are never sent.
  stopped_ = true;
  // The worker first: until it has ended it may still post an envelope. A sender not started
  // by then never starts.
  worker_.stop();
  sender_.stop();
  std::lock_guard lock(queue_mutex_);
  queue_.clear();
}

} // namespace quintar::ac
