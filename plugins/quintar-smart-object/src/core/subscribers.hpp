#pragma once
// The subscribers that carry results out of the plug-in: a C callback of another plug-in
// (CommonSubscriber), the head-points page events (FeedbackSubscriber) and the toy page
// events or the kept toy result of the filter's zoom (FeedbackToysSubscriber). Page events
// leave through the feedback plug-in's "__quintar_feedback_ForwardJSMessage".

#include "common/util/heartbeat.hpp"
#include "core/subscriber.hpp"
#include "core/toy_result.hpp"

#include <json11.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quintar::so {

inline constexpr char kModuleName[] = "quintar_smart_object";
inline constexpr char kHeadPointsEvent[] = "event__quintar_smart_object__HeadPoints";
inline constexpr char kToysDetectEvent[] = "event__quintar_smart_object__ToysDetect";
inline constexpr char kNoticeEvent[] = "event__quintar_smart_object";
inline constexpr char kFeedbackSubscriberName[] = "__smart_feedback_sub__";
// Every toy subscriber's name (a filter's "toys_sub_id") starts with this.
inline constexpr char kToySubscriberPrefix[] = "toys_sub_";
inline constexpr char kHeartStopped[] = "heart stopped";
inline constexpr char kFilterRemoved[] = "filter removed";

// A page subscriber's interval when its creator gave a negative one, in seconds.
inline constexpr int32_t kDefaultHeartInterval = 300;
// A toy subscriber's skip when its creator gave a negative one.
inline constexpr int32_t kDefaultToySkip = 3;

// Owned by the other plug-in; payload is valid only during the call.
using SubscriberCallback = void (*)(int32_t type, const json11::Json *payload);

// Hands every event of the body-part detector to a C callback.
class CommonSubscriber : public Subscriber {
public:
  CommonSubscriber(std::string name, SubscriberCallback callback, int32_t skip);

  std::string name() const override { return name_; }
  int32_t skip_frame() const override { return skip_; }
  // null callback: 3002; otherwise the callback with type and payload, then 0.
  int32_t on_event(int32_t type, const json11::Json &payload) override;

private:
  std::string name_;
  SubscriberCallback callback_;
  int32_t skip_;
};

// A page's subscription: kept alive by heartbeats, told through a notice (with the page's
// disabling func) when it expires or the recognition is disabled.
class PageSubscriber : public Subscriber {
public:
  // heart_interval: seconds, 0 never expires, negative means 300.
  PageSubscriber(int32_t heart_interval, const char *disable_func);

  bool check_alive(int64_t now) override;
  // The detector's result goes to on_result.
  void on_frame(cv::Mat picture, const DetectResult &result) override;
  // A result object (event 1) goes to send_result; disabled notices and heartbeats are handled
  // here; other types 3002.
  int32_t on_event(int32_t type, const json11::Json &payload) override;

  const Heartbeat &heartbeat() const { return heartbeat_; }

protected:
  // A typed result; the default sends its result object.
  virtual void on_result(const DetectResult &result) { send_result(result.json()); }
  // Sends a result object as this subscriber's page event.
  virtual void send_result(const json11::Json &payload) = 0;
  // The subscription is going (expired or disabled).
  virtual void on_gone() {}

private:
  Heartbeat heartbeat_;
  const char *disable_func_;
};

// Head-points page events for one page subscription ("__smart_feedback_sub__").
class FeedbackSubscriber : public PageSubscriber {
public:
  // heart_interval: seconds, 0 never expires, negative means 300.
  FeedbackSubscriber(int32_t identifier, int32_t skip, int32_t heart_interval);

  std::string name() const override { return kFeedbackSubscriberName; }
  int32_t skip_frame() const override { return skip_; }

protected:
  void send_result(const json11::Json &payload) override;

private:
  int32_t identifier_;
  int32_t skip_;
};

// Toy page events (func 0) or the latest toy result kept for the filter's zoom (func 1).
class FeedbackToysSubscriber : public PageSubscriber {
public:
  static constexpr int32_t kFuncEvents = 0;
  static constexpr int32_t kFuncKeep = 1;

  // skip and heart_interval: negative means 3 and 300. identifier is not used by the events.
  FeedbackToysSubscriber(std::string name, int32_t identifier, int32_t func, int32_t skip,
                         int32_t heart_interval);

  std::string name() const override { return name_; }
  int32_t skip_frame() const override { return skip_; }
  // func 1: the kept toy of the latest result; none while nothing is held.
  std::optional<ToyFrame> kept_frame() const;

protected:
  // func 0 sends the result object; func 1 keeps the first toy of a toy result (and nothing
  // for any other result).
  void on_result(const DetectResult &result) override;
  // func 0 sends the result object; a result object is never kept.
  void send_result(const json11::Json &payload) override;
  void on_gone() override;

private:
  int32_t skip_;
  int32_t func_;
  std::string name_;
  mutable std::mutex kept_mutex_;
  std::optional<ToyFrame> kept_;
};

// The page events' message objects (keys in alphabetical order when written).
json11::Json head_points_message(const json11::Json &data, double time_ms);
json11::Json toys_detect_message(const json11::Json &data);
json11::Json notice_message(const std::string &func, const std::string &reason);

} // namespace quintar::so
