/*
 * Relays the detection centre's events to a feedback client and watches that client's heartbeat.
 * Point results are forwarded tagged with the client's identifier, disable notices go out as
 * Disable messages, and heartbeat events refresh the last-beat time. check_alive compares that
 * time with the time the caller passes in. merge copies another subscriber's wishes and, for a
 * feedback subscriber, its interval.
 */
#include "core/subscriber.hpp"

#include "common/util/clock.hpp"
#include "common/ws/sibling_calls.hpp"

#include <cstdlib>

namespace quintar::ac {
namespace {

constexpr char kModule[] = "quintar_ai_camera";

void send_disable(const std::string &message)
{
  const json11::Json event =
      json11::Json::object{{"code", 0}, {"func", "Disable"}, {"message", message}, {"module", kModule}};
  // Disable messages are forwarded with identifier -1 rather than this subscriber's own
  // identifier.
  feedback_forward_js_message(kDisableEvent, event.dump(), -1);
}

} // namespace

FeedbackSubscriber::FeedbackSubscriber(int identifier, bool hands, bool faces, int heart_interval)
    : identifier_(identifier)
{
  wants_hands = hands;
  wants_faces = faces;
  // A negative interval keeps the member's default value; the clock starts only when the resulting
  // interval is at least 1.
  if (heart_interval >= 0)
    heart_interval_ = heart_interval;
  if (heart_interval_ >= 1)
    last_heartbeat_ = now_seconds();
}

bool FeedbackSubscriber::check_alive(int64_t now)
{
  const int interval = heart_interval_;
  // An interval of 0 or less turns the check off. With interval 10 and a last beat at 100, now 111
  // fails because 11 > 10. The absolute value also fails a clock that moved back by more than the
  // interval.
  if (interval > 0 && std::llabs(now - last_heartbeat_) > interval) {
    send_disable(kHeartStopped);
    return false;
  }
  return true;
}

void FeedbackSubscriber::on_event(int type, const json11::Json &payload)
{
  switch (type) {
  case kEventFaceResult:
  case kEventHandResult: {
    const json11::Json event = json11::Json::object{
        {"code", 0}, {"data", payload}, {"func", "MediapipePoints"}, {"module", kModule}};
    feedback_forward_js_message(kPointsEvent, event.dump(), identifier_);
    break;
  }
  case kEventDisabled:
    send_disable(payload["message"].string_value());
    break;
  case kEventHeartbeat:
    last_heartbeat_ = now_seconds();
    break;
  default:
    break;
  }
}

void FeedbackSubscriber::merge(Subscriber *other)
{
  if (!other || other == this)
    return;
  wants_hands = other->wants_hands.load();
  wants_faces = other->wants_faces.load();
  if (auto *feedback = dynamic_cast<FeedbackSubscriber *>(other)) {
    if (feedback->heart_interval_ >= 0)
      heart_interval_ = feedback->heart_interval_.load();
    // The clock is restarted so that a merged-in interval is not measured from an old last-beat
    // time.
    if (heart_interval_ > 0)
      last_heartbeat_ = now_seconds();
  }
}

} // namespace quintar::ac
