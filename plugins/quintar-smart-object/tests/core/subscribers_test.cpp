// The subscribers inside libobs: page events recorded on the real procedure handler, the
// heartbeat rules through a detector's check, the kept toy result and the C callback.

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "core/detection_center.hpp"
#include "core/dlib_detector.hpp"
#include "core/subscribers.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace quintar::so;
using namespace so_test;
using castkit::testing::ProcRecorder;
using castkit::testing::record_proc;

namespace {

// One recorded call of the feedback procedure: event name, message text and id.
struct Sent {
  std::string event;
  std::string message;
  int64_t id;
};

struct PageEvents : ::testing::Test {
  // Each test records the calls anew; the fixture's clock is fixed and its fake detector is not
  // started, so subscriber calls run on the test thread.
  void SetUp() override { recorder = &record_proc("void __quintar_feedback_ForwardJSMessage()"); }

  std::vector<Sent> sent() const
  {
    std::vector<Sent> out;
    for (const auto &call : recorder->calls())
      out.push_back({call.get_string("event"), call.get_string("message"), call.get_int("id", 12345)});
    return out;
  }

  ProcRecorder *recorder = nullptr;
  TestClockScope clock;
  // false: initialize would not start the fake; the tests drive check, notify and dispatch
  // directly.
  FakeDetector detector{false};
};

// A small result object used as the data of result events.
const json11::Json kResult = json11::Json::object{{"heads", json11::Json::array{}}, {"width", 640}};

} // namespace

TEST_F(PageEvents, HeadPointsEventText)
{
  // Sends to page id 42; on_event returns 0 for each type it handles.
  FeedbackSubscriber sub(42, 3, 0);
  EXPECT_EQ(sub.on_event(1, kResult), 0);
  EXPECT_EQ(sub.on_event(1, nullptr), 0);
  const auto events = sent();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "event__quintar_smart_object__HeadPoints");
  EXPECT_EQ(events[0].id, 42);
  // Type 1 wraps the payload as data with code, func, module and the clock in milliseconds as
  // time.
  EXPECT_EQ(events[0].message, R"({"code": 0, "data": {"heads": [], "width": 640}, "func": "HeadPoints", )"
                               R"("module": "quintar_smart_object", "time": 1700000000123})");
  // A null payload is sent as "data": null rather than skipped.
  EXPECT_EQ(events[1].message, R"({"code": 0, "data": null, "func": "HeadPoints", )"
                               R"("module": "quintar_smart_object", "time": 1700000000123})");
  // The calldata items the feedback plug-in reads.
  const auto last = recorder->last();
  EXPECT_TRUE(last.has("event") && last.has("message") && last.has("id"));
}

TEST_F(PageEvents, ToysEventsAndNotices)
{
  // The third argument 0 sends toy results as events.
  FeedbackToysSubscriber toys("toys_sub_1_abc", 7, 0, -1, 0);
  // The second argument 7 still gives a frame skip of 3.
  EXPECT_EQ(toys.skip_frame(), 3);
  EXPECT_EQ(toys.on_event(1, kResult), 0);
  EXPECT_EQ(toys.on_event(10, json11::Json::object{{"message", "filter removed"}}), 0);
  FeedbackSubscriber head(42, 3, 0);
  EXPECT_EQ(head.on_event(10, json11::Json::object{{"message", "filter removed"}}), 0);
  EXPECT_EQ(head.on_event(10, nullptr), 0);

  const auto events = sent();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event, "event__quintar_smart_object__ToysDetect");
  EXPECT_EQ(events[0].id, -1);
  // The toy event has no time field, unlike the head event.
  EXPECT_EQ(events[0].message, R"({"code": 0, "data": {"heads": [], "width": 640}, "func": "ToysDetect", )"
                               R"("module": "quintar_smart_object"})");
  EXPECT_EQ(events[1].event, "event__quintar_smart_object");
  EXPECT_EQ(events[1].id, -1);
  // Type 10 goes out under the bare module event name, with the payload's message; the toy
  // subscriber's func is DisableToysDetect.
  EXPECT_EQ(events[1].message, R"({"code": 0, "func": "DisableToysDetect", "message": "filter removed", )"
                               R"("module": "quintar_smart_object"})");
  EXPECT_EQ(events[2].message, R"({"code": 0, "func": "DisableAll", "message": "filter removed", )"
                               R"("module": "quintar_smart_object"})");
  // A null payload leaves the message empty.
  EXPECT_EQ(events[3].message,
            R"({"code": 0, "func": "DisableAll", "message": "", "module": "quintar_smart_object"})");
}

TEST_F(PageEvents, UnhandledTypesSendNothing)
{
  FeedbackSubscriber head(1, 3, 0);
  FeedbackToysSubscriber toys("toys_sub_x", 1, 0, 3, 0);
  // Types 11, 2, 0 and 101 are not handled: both return 3002 and send nothing.
  for (int type : {11, 2, 0, 101}) {
    EXPECT_EQ(head.on_event(type, nullptr), 3002);
    EXPECT_EQ(toys.on_event(type, nullptr), 3002);
  }
  EXPECT_EQ(recorder->count(), 0u);
}

TEST_F(PageEvents, HeartbeatRulesThroughTheDetector)
{
  // interval, seconds after creation of the check, alive
  struct Case {
    int32_t interval;
    int64_t after;
    bool alive;
  } cases[] = {{0, 100000, true}, {10, 10, true}, {10, 11, false}, {-1, 300, true}, {-5, 301, false}};
  for (const Case &c : cases) {
    recorder->clear();
    // The clock is reset each case so the offsets count from the subscriber's creation.
    g_clock_ms = 1'700'000'000'000;
    ASSERT_TRUE(detector.add_subscriber(std::make_shared<FeedbackSubscriber>(1, 3, c.interval)));
    clock.advance_seconds(c.after);
    detector.check_subscribers();
    // The second check finds the expired subscriber already removed, so it sends no second notice.
    detector.check_subscribers();
    EXPECT_EQ(detector.subscriber_count(), c.alive ? 1u : 0u) << c.interval << " " << c.after;
    EXPECT_EQ(detector.has_subscribers(), c.alive);
    if (c.alive) {
      EXPECT_EQ(recorder->count(), 0u);
    } else {
      // One notice, whatever the number of checks.
      const auto events = sent();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].event, "event__quintar_smart_object");
      EXPECT_EQ(events[0].id, -1);
      EXPECT_EQ(events[0].message, R"({"code": 0, "func": "DisableAll", "message": "heart stopped", )"
                                   R"("module": "quintar_smart_object"})");
    }
    // FeedbackSubscriber has a fixed name, so removing it by that name clears each case before the
    // next adds another.
    detector.remove_subscriber(kFeedbackSubscriberName);
  }
}

TEST_F(PageEvents, HeartbeatEventRestartsTheClock)
{
  ASSERT_TRUE(detector.add_subscriber(std::make_shared<FeedbackSubscriber>(1, 3, 10)));
  ASSERT_TRUE(detector.add_subscriber(std::make_shared<FeedbackToysSubscriber>("toys_sub_a", 1, 0, 3, 10)));
  clock.advance_seconds(9);
  // Type 100 is a heartbeat; sent at +9 it moves the expiry of both subscribers to +19.
  EXPECT_EQ(detector.notify(kFeedbackSubscriberName, 100, nullptr), 0);
  // The prefix reaches the toy subscriber, whose name starts with it.
  detector.notify_with_prefix(kToySubscriberPrefix, 100, nullptr);
  clock.advance_seconds(10);
  detector.check_subscribers();
  EXPECT_EQ(detector.subscriber_count(), 2u);
  clock.advance_seconds(1);
  // At +20 both have missed their beat and are removed, each sending its own notice.
  detector.check_subscribers();
  EXPECT_EQ(detector.subscriber_count(), 0u);
  const auto events = sent();
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> messages{events[0].message, events[1].message};
  // The two notices may come in either order, so they are sorted before the compare.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(
      messages[0],
      R"({"code": 0, "func": "DisableAll", "message": "heart stopped", "module": "quintar_smart_object"})");
  EXPECT_EQ(
      messages[1],
      R"({"code": 0, "func": "DisableToysDetect", "message": "heart stopped", "module": "quintar_smart_object"})");
}

TEST_F(PageEvents, ToyFuncOneKeepsTheTypedResultWithoutSending)
{
  // func 1 with a 10-second heartbeat.
  auto toys = std::make_shared<FeedbackToysSubscriber>("toys_sub_keep", 1, 1, 3, 10);
  ASSERT_TRUE(detector.add_subscriber(toys));
  EXPECT_FALSE(toys->kept_frame());

  auto result = [](int x) {
    ToyResult r;
    r.toys = {{cv::Rect(x, 2, 3, 4), 1}, {cv::Rect(50, 60, 70, 80), 1}};
    r.width = 320;
    r.height = 180;
    r.factor = 2;
    return DetectResult(std::move(r));
  };
  // Only the latest result's first toy is kept.
  detector.dispatch_detect_result(cv::Mat(), result(1));
  detector.dispatch_detect_result(cv::Mat(), result(5));
  EXPECT_EQ(recorder->count(), 0u);
  // Kept typed, in camera pixels: the first toy of the latest result.
  ASSERT_TRUE(toys->kept_frame());
  EXPECT_EQ(toys->kept_frame()->width, 640);
  EXPECT_EQ(toys->kept_frame()->height, 360);
  // The box is taken times the factor: (5, 2, 3, 4) * 2 = (10, 4, 6, 8), and the 320x180 picture
  // becomes 640x360.
  EXPECT_EQ(toys->kept_frame()->box.x, 10);
  EXPECT_EQ(toys->kept_frame()->box.y, 4);
  EXPECT_EQ(toys->kept_frame()->box.width, 6);
  EXPECT_EQ(toys->kept_frame()->box.height, 8);
  // A result without toys keeps the picture's size and a zero box: the zoom counts it as missing.
  ToyResult none;
  none.width = 320;
  none.height = 180;
  none.factor = 2;
  detector.dispatch_detect_result(cv::Mat(), DetectResult(none));
  ASSERT_TRUE(toys->kept_frame());
  EXPECT_EQ(toys->kept_frame()->width, 640);
  EXPECT_EQ(toys->kept_frame()->box.width, 0);
  // No result, a result of another kind, or a result object as event 1: nothing is kept (no
  // JSON is read back into a box).
  detector.dispatch_detect_result(cv::Mat(), DetectResult());
  EXPECT_FALSE(toys->kept_frame());
  detector.dispatch_detect_result(cv::Mat(), DetectResult(BodyPartResult{}));
  EXPECT_FALSE(toys->kept_frame());
  // An event-1 JSON payload is not read back into a box.
  EXPECT_EQ(toys->on_event(1, result(1).json()), 0);
  EXPECT_FALSE(toys->kept_frame());

  // A disabled notice clears it (and tells the page).
  detector.dispatch_detect_result(cv::Mat(), result(1));
  detector.notify_disabled("filter removed");
  EXPECT_FALSE(toys->kept_frame());
  // The disabled notice is the only call sent in this test so far.
  EXPECT_EQ(recorder->count(), 1u);

  // Expiry clears it too.
  detector.dispatch_detect_result(cv::Mat(), result(1));
  ASSERT_TRUE(toys->kept_frame());
  // Eleven seconds passes the 10-second interval, so the check removes the subscriber and clears
  // what it kept.
  clock.advance_seconds(11);
  detector.check_subscribers();
  EXPECT_FALSE(toys->kept_frame());
  EXPECT_EQ(detector.find_subscriber("toys_sub_keep"), nullptr);

  // Other funcs neither send nor keep; func 0 sends the result object and keeps nothing.
  FeedbackToysSubscriber other("toys_sub_2", 1, 2, 3, 0);
  FeedbackToysSubscriber events_only("toys_sub_3", 1, 0, 3, 0);
  recorder->clear();
  other.on_frame(cv::Mat(), result(1));
  EXPECT_FALSE(other.kept_frame());
  EXPECT_EQ(recorder->count(), 0u);
  events_only.on_frame(cv::Mat(), result(1));
  EXPECT_FALSE(events_only.kept_frame());
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message,
            R"({"code": 0, "data": {"factor": 2, "height": 180, "toys": [)"
            R"({"box": [1, 2, 3, 4], "class_id": 1}, {"box": [50, 60, 70, 80], "class_id": 1}], )"
            R"("width": 320}, "func": "ToysDetect", "module": "quintar_smart_object"})");
}

// ---- CommonSubscriber --------------------------------------------------------------------------

namespace {
// Shared by the callback tests; the lock guards against callbacks arriving from worker threads.
std::mutex g_calls_mutex;
std::vector<std::pair<int32_t, std::string>> g_calls;

void record_callback(int32_t type, const json11::Json *payload)
{
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  g_calls.emplace_back(type, payload ? payload->dump() : "<none>");
}
} // namespace

TEST(CommonSubscriberEvents, EveryTypeReachesTheCallback)
{
  g_calls.clear();
  // The third argument is the frame skip.
  CommonSubscriber sub("plugin", record_callback, 4);
  EXPECT_EQ(sub.name(), "plugin");
  EXPECT_EQ(sub.skip_frame(), 4);
  EXPECT_TRUE(sub.check_alive(0));
  // Every type reaches the callback, with 0 returned, even types the page subscribers do not
  // handle.
  EXPECT_EQ(sub.on_event(1, kResult), 0);
  EXPECT_EQ(sub.on_event(10, json11::Json::object{{"message", "filter removed"}}), 0);
  EXPECT_EQ(sub.on_event(100, nullptr), 0);
  EXPECT_EQ(sub.on_event(4242, nullptr), 0);
  // A null payload arrives as a pointer to a null JSON, never as a missing pointer.
  EXPECT_EQ(g_calls, (std::vector<std::pair<int32_t, std::string>>{{1, R"({"heads": [], "width": 640})"},
                                                                   {10, R"({"message": "filter removed"})"},
                                                                   {100, "null"},
                                                                   {4242, "null"}}));

  // Without a callback every event returns 3002.
  CommonSubscriber silent("plugin", nullptr, 0);
  EXPECT_EQ(silent.on_event(1, kResult), 3002);
  EXPECT_EQ(silent.on_event(11, nullptr), 3002);
}

namespace {
// Kept as addresses so the test can compare object identity, not content.
std::vector<const json11::Json *> g_payloads;

void record_payload(int32_t, const json11::Json *payload)
{
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  g_payloads.push_back(payload);
}
} // namespace

TEST_F(PageEvents, OneResultObjectIsWrittenForEverySubscriberOfAResult)
{
  g_payloads.clear();
  BodyPartResult parts;
  parts.parts["chest"] = {five_points({10, 10, 31, 31})};
  // This label stays out of the JSON text below.
  parts.parts["butt"] = {}; // a label without entries is left out
  parts.heads = {{{1, 2}, {3, 4}}};
  parts.width = 640;
  parts.height = 360;
  parts.factor = 2;
  parts.ts = 1700000000123.0;
  const DetectResult result(std::move(parts));
  ASSERT_TRUE(detector.add_subscriber(std::make_shared<CommonSubscriber>("a", record_payload, 0)));
  ASSERT_TRUE(detector.add_subscriber(std::make_shared<CommonSubscriber>("b", record_payload, 0)));
  ASSERT_TRUE(detector.add_subscriber(std::make_shared<FeedbackSubscriber>(42, 0, 0)));
  detector.dispatch_detect_result(cv::Mat(), result);

  // Both callbacks see the very object the result keeps; the page gets its text.
  ASSERT_EQ(g_payloads.size(), 2u);
  // The result builds its JSON once; every subscriber gets the same object.
  EXPECT_EQ(g_payloads[0], &result.json());
  EXPECT_EQ(g_payloads[1], &result.json());
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message,
            R"({"code": 0, "data": {"chest": [[[20, 10], [31, 20], [20, 31], [10, 20], [20, 20]]], )"
            R"("factor": 2, "heads": [[[1, 2], [3, 4]]], "height": 360, "ts": 1700000000123, "width": 640}, )"
            R"("func": "HeadPoints", "module": "quintar_smart_object", "time": 1700000000123})");

  // Copies share it; threads asking at once get one object.
  const DetectResult copy = result;
  // A copy of a DetectResult shares the JSON object of the one it was copied from.
  EXPECT_EQ(&copy.json(), &result.json());
  DetectResult toys(ToyResult{});
  std::vector<const json11::Json *> seen(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &toys.json(); });
  for (auto &t : threads)
    t.join();
  for (const json11::Json *p : seen)
    EXPECT_EQ(p, seen[0]);
  // A default ToyResult has factor 1 and zero size.
  EXPECT_EQ(seen[0]->dump(), R"({"factor": 1, "height": 0, "toys": [], "width": 0})");
  // A default DetectResult holds no result, so its JSON is null.
  EXPECT_TRUE(DetectResult().json().is_null());
}

TEST_F(PageEvents, StopTellsTheCallbackAndPagesSendNothing)
{
  g_calls.clear();
  auto centre = std::make_shared<DetectionCenter>();
  CenterServices services;
  services.make_detector = [](int32_t id) -> std::shared_ptr<Detector> {
    return id == 0 ? std::make_shared<FakeDetector>() : nullptr;
  };
  centre->set_services(services);
  ASSERT_TRUE(centre->initialize());
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<CommonSubscriber>("plugin", record_callback, 0), 0));
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FeedbackSubscriber>(3, 3, 0), 0));
  // stop sends type 11 to every subscriber; the callback gets it, while the page subscriber sends
  // nothing for it.
  centre->stop();
  EXPECT_EQ(g_calls, (std::vector<std::pair<int32_t, std::string>>{{11, "null"}}));
  EXPECT_EQ(recorder->count(), 0u);
}

TEST_F(PageEvents, ExpiryQueuesTheFilterRemovalOnOBSsUiQueue)
{
  auto &host = castkit::testing::ObsHost::instance();
  // Clears UI tasks left by earlier tests so the count below starts at zero.
  host.drain_ui_tasks();
  std::atomic<int> disables{0};
  auto centre = std::make_shared<DetectionCenter>();
  CenterServices services;
  services.disable = [&] { ++disables; };
  services.make_detector = [](int32_t id) -> std::shared_ptr<Detector> {
    return id == 0 ? std::make_shared<FakeDetector>() : nullptr;
  };
  centre->set_services(services);
  ASSERT_TRUE(centre->initialize());
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FeedbackSubscriber>(3, 3, 10), 0));
  // Past the 10-second interval, so the first pushed frame's check expires the subscriber.
  clock.advance_seconds(11);

  // A thread standing for the graphics thread: it never waits for the UI thread.
  std::thread graphics([&] {
    std::vector<uint8_t> data(64 * 36 * 4, 9);
    for (int i = 0; i < 10; ++i)
      centre->push_frame(data.data(), 64 * 4, 64, 36, false);
  });
  graphics.join();
  // Losing its last subscriber stops the centre.
  EXPECT_FALSE(centre->is_running());
  EXPECT_EQ(disables, 0);
  // disable is queued as one UI task rather than called on the frame thread.
  EXPECT_EQ(host.pending_ui_tasks(), 1u);
  host.drain_ui_tasks();
  EXPECT_EQ(disables, 1);
  // The expiry still sent its notice to the page.
  EXPECT_EQ(recorder->count(), 1u); // the "heart stopped" notice
}

namespace {
class ThrowingSubscriber : public FakeSubscriber {
public:
  using FakeSubscriber::FakeSubscriber;
  // Throws a non-standard int for type 10 and a std::runtime_error for every other type;
  // check_alive throws through throw_on_check.
  int32_t on_event(int32_t type, const json11::Json &) override
  {
    if (type == 10)
      throw 5;
    throw std::runtime_error("boom");
  }
};
} // namespace

TEST_F(PageEvents, ExceptionsFromSubscribersAreLoggedAndTheOthersFollow)
{
  auto &host = castkit::testing::ObsHost::instance();
  host.clear_log();
  auto bad = std::make_shared<ThrowingSubscriber>("bad");
  bad->throw_on_check = true;
  auto good = std::make_shared<FakeSubscriber>("good");
  ASSERT_TRUE(detector.add_subscriber(bad));
  ASSERT_TRUE(detector.add_subscriber(good));
  detector.check_subscribers();
  detector.dispatch_detect_result(cv::Mat(), DetectResult());
  detector.notify_disabled("filter removed");
  // A subscriber that throws is logged and kept; the others are still served.
  EXPECT_EQ(detector.subscriber_count(), 2u);
  EXPECT_EQ(good->count_of(1), 1u);
  EXPECT_EQ(good->count_of(10), 1u);
  EXPECT_EQ(
      host.log_count("[quintar: smart-object] Detector::check_subscribers [bad] exception: check failed"),
      1u);
  EXPECT_EQ(host.log_count("[quintar: smart-object] Detector::dispatch_detect_result [bad] exception: boom"),
            1u);
  // For the thrown int the line has no message text, only the prefix with the method and
  // subscriber name.
  EXPECT_EQ(host.log_count("[quintar: smart-object] Detector::notify_disabled [bad] exception"), 1u);
  for (const auto &line : host.log()) {
    if (line.text.find("Detector::") != std::string::npos) {
      // Every line from Detector:: methods is logged at error level.
      EXPECT_EQ(line.level, LOG_ERROR);
    }
  }
}

TEST_F(PageEvents, NoExceptionLeavesTheCentre)
{
  auto centre = std::make_shared<DetectionCenter>();
  CenterServices services;
  services.make_detector = [](int32_t id) -> std::shared_ptr<Detector> {
    // false: the fake on id 1 is not started.
    return id == 1 ? std::make_shared<FakeDetector>(false) : nullptr;
  };
  centre->set_services(services);
  ASSERT_TRUE(centre->initialize());
  auto bad = std::make_shared<ThrowingSubscriber>("toys_sub_bad");
  auto good = std::make_shared<FakeSubscriber>("toys_sub_good");
  ASSERT_TRUE(centre->add_subscriber(bad, 1));
  ASSERT_TRUE(centre->add_subscriber(good, 1));
  // notify returns 3002 when the named subscriber throws.
  EXPECT_EQ(centre->notify("toys_sub_bad", 100, nullptr, 1), 3002);
  // The prefix notify reaches both toy subscribers; the throw of the first stops neither the call
  // nor the second.
  EXPECT_NO_THROW(centre->notify_with_prefix("toys_sub_", 100, nullptr, 1));
  EXPECT_EQ(good->count_of(100), 1u);
  EXPECT_NO_THROW(centre->stop());
  // stop still delivers type 11 to the good subscriber after the bad one throws.
  EXPECT_EQ(good->count_of(11), 1u);
}
