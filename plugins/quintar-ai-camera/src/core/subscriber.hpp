#pragma once
// Receivers of the trackers' raw results, kept by the detection centre under their names.

#include <json11.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace quintar::ac {

// Event types passed to Subscriber::on_event.
enum SubscriberEvent : int {
  kEventFaceResult = 1,
  kEventHandResult = 2,
  kEventDisabled = 10, // payload {"message": text}
  kEventHeartbeat = 100,
};

class Subscriber {
public:
  virtual ~Subscriber() = default;
  virtual std::string name() = 0;
  // False once the subscriber's heartbeat has run out (it is then removed).
  virtual bool check_alive(int64_t now) = 0;
  virtual void on_event(int type, const json11::Json &payload) = 0;
  // Takes over what a later registration of the same name asks for.
  virtual void merge(Subscriber *other) = 0;

  std::atomic<bool> wants_hands{false};
  std::atomic<bool> wants_faces{false};
};

inline constexpr char kFeedbackSubscriberName[] = "__ai_camera_feedback_sub__";

// Sends the results to the pages through the feedback plug-in while the page's heartbeats come.
class FeedbackSubscriber : public Subscriber {
public:
  static constexpr int kDefaultHeartInterval = 300;

  // A negative interval keeps the default; 0 never expires.
  FeedbackSubscriber(int identifier, bool wants_hands, bool wants_faces, int heart_interval);

  std::string name() override { return kFeedbackSubscriberName; }
  bool check_alive(int64_t now) override;
  void on_event(int type, const json11::Json &payload) override;
  void merge(Subscriber *other) override;

  int identifier() const { return identifier_; }
  int heart_interval() const { return heart_interval_; }
  int64_t last_heartbeat() const { return last_heartbeat_; }

private:
  int identifier_;
  std::atomic<int> heart_interval_{kDefaultHeartInterval};
  std::atomic<int64_t> last_heartbeat_{0};
};

// Page event names and the texts of the Disable notices.
inline constexpr char kPointsEvent[] = "event__quintar_ai_camera__ObjectsPoints";
inline constexpr char kDisableEvent[] = "event__quintar_ai_camera";
inline constexpr char kHeartStopped[] = "heart stopped";
inline constexpr char kFilterRemoved[] = "filter removed";

} // namespace quintar::ac
