/*
 * Builds the page-event messages and implements the subscribers: a C callback forwarder, and page
 * subscribers whose heartbeat decides liveness and whose results leave as forwarded page messages.
 * PageSubscriber routes frames to on_result and result objects to send_result. On expiry or
 * disabling it calls on_gone before sending a notice with its disabling func. FeedbackSubscriber
 * sends head points under its identifier. FeedbackToysSubscriber either sends toy events or keeps
 * the latest toy frame under a mutex for kept_frame.
 */
#include "core/subscribers.hpp"

#include "common/util/clock.hpp"
#include "common/ws/sibling_calls.hpp"

#include <cstdlib>

namespace quintar::so {

namespace {

constexpr char kFuncHeadPoints[] = "HeadPoints";
constexpr char kFuncToysDetect[] = "ToysDetect";
constexpr char kFuncDisableAll[] = "DisableAll";
constexpr char kFuncDisableToysDetect[] = "DisableToysDetect";
// Notices and toy events are forwarded with -1, while head points use the subscriber's own
// identifier.
constexpr int kNoticeId = -1;

void send_notice(const std::string &func, const std::string &reason)
{
  feedback_forward_js_message(kNoticeEvent, notice_message(func, reason).dump(), kNoticeId);
}

} // namespace

// ---- page events ---------------------------------------------------------------------------

json11::Json head_points_message(const json11::Json &data, double time_ms)
{
  return json11::Json::object{
      {"code", 0}, {"data", data}, {"func", kFuncHeadPoints}, {"module", kModuleName}, {"time", time_ms},
  };
}

json11::Json toys_detect_message(const json11::Json &data)
{
  return json11::Json::object{
      {"code", 0}, {"data", data}, {"func", kFuncToysDetect}, {"module", kModuleName}};
}

json11::Json notice_message(const std::string &func, const std::string &reason)
{
  return json11::Json::object{{"code", 0}, {"func", func}, {"message", reason}, {"module", kModuleName}};
}

// ---- CommonSubscriber ------------------------------------------------------------------------

CommonSubscriber::CommonSubscriber(std::string name, SubscriberCallback callback, int32_t skip)
    : name_(std::move(name)), callback_(callback), skip_(skip)
{
}

int32_t CommonSubscriber::on_event(int32_t type, const json11::Json &payload)
{
  // Without a callback the event counts as not handled (3002); otherwise payload is lent to the
  // callback only for the call's duration.
  if (!callback_)
    return kCodeEventNotHandled;
  callback_(type, &payload);
  return 0;
}

// ---- PageSubscriber --------------------------------------------------------------------------

PageSubscriber::PageSubscriber(int32_t heart_interval, const char *disable_func)
    : heartbeat_(heart_interval >= 0 ? heart_interval : kDefaultHeartInterval), disable_func_(disable_func)
{
}

// An expired heartbeat clears the subscription's state through on_gone, tells the page with the
// disabling func and "heart stopped", and returns false so the detector drops the subscriber.
bool PageSubscriber::check_alive(int64_t now)
{
  if (heartbeat_.alive(now))
    return true;
  on_gone();
  send_notice(disable_func_, kHeartStopped);
  return false;
}

void PageSubscriber::on_frame(cv::Mat, const DetectResult &result)
{
  on_result(result);
}

int32_t PageSubscriber::on_event(int32_t type, const json11::Json &payload)
{
  switch (type) {
  case kEventDetectResult:
    send_result(payload);
    return 0;
  case kEventDisabled:
    on_gone();
    // A payload without a string message gives an empty reason, as json11's string_value does.
    send_notice(disable_func_, payload["message"].string_value());
    return 0;
  case kEventHeartbeat:
    // The heartbeat is recorded for the heartbeat_.alive test in check_alive.
    heartbeat_.beat();
    return 0;
  default:
    return kCodeEventNotHandled;
  }
}

// ---- FeedbackSubscriber ----------------------------------------------------------------------

FeedbackSubscriber::FeedbackSubscriber(int32_t identifier, int32_t skip, int32_t heart_interval)
    : PageSubscriber(heart_interval, kFuncDisableAll), identifier_(identifier), skip_(skip)
{
}

void FeedbackSubscriber::send_result(const json11::Json &payload)
{
  // Stamped with the send time in milliseconds, not the picture's time.
  feedback_forward_js_message(
      kHeadPointsEvent, head_points_message(payload, static_cast<double>(now_millis())).dump(), identifier_);
}

// ---- FeedbackToysSubscriber ------------------------------------------------------------------

FeedbackToysSubscriber::FeedbackToysSubscriber(std::string name, int32_t, int32_t func, int32_t skip,
                                               int32_t heart_interval)
    : PageSubscriber(heart_interval, kFuncDisableToysDetect), skip_(skip >= 0 ? skip : kDefaultToySkip),
      func_(func), name_(std::move(name))
{
}

void FeedbackToysSubscriber::on_gone()
{
  std::lock_guard<std::mutex> lock(kept_mutex_);
  kept_.reset();
}

void FeedbackToysSubscriber::on_result(const DetectResult &result)
{
  // A func other than 0 or 1 ignores results.
  if (func_ == kFuncEvents) {
    send_result(result.json());
  } else if (func_ == kFuncKeep) {
    const ToyResult *toys = result.toys();
    // The frame is built before taking the lock; a result without toys stores nothing, clearing
    // the previously kept frame.
    std::optional<ToyFrame> frame;
    if (toys)
      frame = toy_frame(*toys);
    std::lock_guard<std::mutex> lock(kept_mutex_);
    kept_ = frame;
  }
}

void FeedbackToysSubscriber::send_result(const json11::Json &payload)
{
  if (func_ == kFuncEvents)
    feedback_forward_js_message(kToysDetectEvent, toys_detect_message(payload).dump(), kNoticeId);
}

std::optional<ToyFrame> FeedbackToysSubscriber::kept_frame() const
{
  if (func_ != kFuncKeep)
    return std::nullopt;
  std::lock_guard<std::mutex> lock(kept_mutex_);
  return kept_;
}

} // namespace quintar::so
