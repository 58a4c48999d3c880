#pragma once
// The receiver of a detector's results and events.

#include "core/codes.hpp"
#include "core/detect_result.hpp"

#include <json11.hpp>
#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace quintar::so {

// Event types passed to Subscriber::on_event.
enum SubscriberEvent : int32_t {
  kEventDetectResult = 1, // the detector's result object (null when detect produced nothing)
  kEventDisabled = 10,    // {"message": reason}
  kEventStopped = 11,     // null: the detector stops
  kEventHeartbeat = 100,  // null
};

// Calls into a subscriber are made outside the detector's locks, over a published snapshot of
// its subscribers, and may come from several threads at once (the graphics thread, the worker,
// procedure callers): a subscriber guards its own state. A subscriber may call back into the
// plug-in (remove itself, for example) from any of them; such calls never wait for the UI thread.
class Subscriber {
public:
  virtual ~Subscriber() = default;

  // The key under which the detector keeps it; an empty name is refused.
  virtual std::string name() const = 0;
  // Pictures between two results this subscriber wants.
  virtual int32_t skip_frame() const = 0;
  // now: seconds since 1970-01-01 UTC. false removes the subscriber.
  virtual bool check_alive(int64_t now);
  // One analysed picture and the detector's result for it (empty when detect produced nothing).
  // The default hands the result object on as event 1.
  virtual void on_frame(cv::Mat picture, const DetectResult &result);
  // 0 handled, 3002 type not handled.
  virtual int32_t on_event(int32_t type, const json11::Json &payload) = 0;
  virtual void refresh();
  // true keeps an existing subscriber (refreshed) instead of replacing it with other.
  virtual bool same_as(const Subscriber *other) const;
  // Whether a picture arriving at now_ms (milliseconds since 1970) would be used: the filter
  // reads the camera back only for pictures someone uses. The default: always.
  virtual bool wants_picture(int64_t now_ms) const;
};

} // namespace quintar::so
