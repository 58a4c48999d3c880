// The detection centre's modes, enabled flags, empty envelopes and subscribers, and the
// feedback subscriber's page events, with the sibling procedures recorded.
#include "support.hpp"

#include "core/detection_center.hpp"
#include "core/subscriber.hpp"

#include "common/util/clock.hpp"

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ct = castkit::testing;
using namespace quintar::ac;

namespace {

// The empty envelope each tracker produces; the centre sends it when that detection mode is
// cleared.
std::string empty_text(DetectMode kind, DetectionCenter &c)
{
  json11::Json out;
  (kind == kModeFace ? c.face_tracker() : c.hand_tracker())->EmptyResult(&out);
  return out.dump();
}

class CentreTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Both procedures are recorded before init, so every call the centre makes to them is
    // captured.
    camera_data_ = &ct::record_proc("void OnProcRecivCameraData()");
    feedback_ = &ct::record_proc("void __quintar_feedback_ForwardJSMessage()");
    // Init succeeds even though the scratch directory holds no tracking libraries.
    ASSERT_EQ(centre_.InitMediaAPIWithDirectory(dir_.path().c_str()), 0);
    // Cleared so the log checks see only lines the test itself causes.
    ct::ObsHost::instance().clear_log();
  }
  // Stop ends the sender and worker threads before the fixture is destroyed.
  void TearDown() override { centre_.Stop(); }

  // The "FaceDetect" texts sent so far.
  std::vector<std::string> sent() const
  {
    std::vector<std::string> texts;
    for (const auto &call : camera_data_->calls())
      texts.push_back(call.get_string("FaceDetect"));
    return texts;
  }

  ac_test::ScratchDir dir_; // no tracking libraries: the trackers exist but stay inert
  DetectionCenter centre_;
  ct::ProcRecorder *camera_data_ = nullptr;
  ct::ProcRecorder *feedback_ = nullptr;
};

TEST_F(CentreTest, ModeTable)
{
  const std::string face = empty_text(kModeFace, centre_);
  const std::string hand = empty_text(kModeHand, centre_);

  // From mode 0, setting 0x01 leaves hand cleared, so one hand envelope goes out.
  centre_.SetDetectMode(0x01);
  EXPECT_EQ(sent(), (std::vector<std::string>{hand}));
  // Example: 0x10 after 0x01 gives 0x11, no envelope is sent, and the log prints both values in
  // hex.
  centre_.SetDetectMode(0x10);
  EXPECT_EQ(centre_.GetMode(), 0x11);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[quintar: ai-object] SetDetectMode mode: 10, cur: 11"));
  // HasMode takes mode types: 1 face, 2 hand; 3 is not a type.
  EXPECT_TRUE(centre_.HasMode(1));
  EXPECT_TRUE(centre_.HasMode(2));
  EXPECT_FALSE(centre_.HasMode(3));

  centre_.SetDetectMode(0x11);
  EXPECT_EQ(centre_.GetMode(), 0x11);
  // 0x101 after 0x11 gives 0x101, so the hand bit is gone and the extra bit is kept.
  centre_.SetDetectMode(0x01 | 0x100);
  EXPECT_EQ(centre_.GetMode(), 0x101);

  // Cleared so only the envelopes of clearing everything are counted: face first, then hand.
  camera_data_->clear();
  centre_.SetDetectMode(0);
  EXPECT_EQ(centre_.GetMode(), 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{face, hand}));

  // Types: 2 adds the hand bit; an unknown type does nothing at all.
  centre_.SetDetectModeType(2);
  EXPECT_EQ(centre_.GetMode(), 0x10);
  camera_data_->clear();
  ct::ObsHost::instance().clear_log();
  // An unknown type changes nothing, sends nothing and logs nothing.
  centre_.SetDetectModeType(5);
  EXPECT_EQ(centre_.GetMode(), 0x10);
  EXPECT_EQ(camera_data_->count(), 0u);
  EXPECT_FALSE(ct::ObsHost::instance().log_contains("SetDetectMode"));
  // Type 0 clears the whole mode.
  centre_.SetDetectModeType(0);
  EXPECT_EQ(centre_.GetMode(), 0);

  // The empty envelopes are the same text every time.
  centre_.SetDetectMode(0);
  // Since the clear at 743, type 0 and this call each sent two envelopes; the pairs must match
  // text for text.
  const auto texts = sent();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], texts[0]);
  EXPECT_EQ(texts[3], texts[1]);
}

TEST_F(CentreTest, EnabledFlags)
{
  const std::string hand = empty_text(kModeHand, centre_);
  // 17 is 1 | 16, so both the face and the hand flag are set; IsEnabled answers for 1, 16 and 17.
  centre_.SetEnabled(true, 17);
  EXPECT_TRUE(centre_.IsEnabled(1));
  EXPECT_TRUE(centre_.IsEnabled(16));
  EXPECT_TRUE(centre_.IsEnabled(17));
  // Enabling sends no envelope.
  EXPECT_EQ(camera_data_->count(), 0u);

  // Disabling hand sends the hand envelope once.
  centre_.SetEnabled(false, 16);
  EXPECT_FALSE(centre_.IsEnabled(16));
  EXPECT_TRUE(centre_.IsEnabled(17)); // follows the face flag
  EXPECT_EQ(sent(), (std::vector<std::string>{hand}));

  // 18 is not a known mode: it is logged, and the face flag is left on.
  centre_.SetEnabled(false, 18);
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[quintar: ai-object] unkonwn mode: 18"));
  EXPECT_TRUE(centre_.IsEnabled(1));
  // 0 and 3 are answered false and logged as unknown.
  for (int mode : {0, 3}) {
    ct::ObsHost::instance().clear_log();
    EXPECT_FALSE(centre_.IsEnabled(mode));
    EXPECT_TRUE(
        ct::ObsHost::instance().log_contains("[quintar: ai-object] unkonwn mode: " + std::to_string(mode)));
  }
}

TEST_F(CentreTest, TrackingNeedsTheSceneBitAndTheFlagOrASubscriber)
{
  // The scene bit alone is not enough: tracking also needs the enabled flag or a subscriber.
  centre_.SetDetectMode(0x01);
  EXPECT_FALSE(centre_.IsDetectNeeded());
  centre_.SetEnabled(true, 1);
  EXPECT_TRUE(centre_.IsFaceNeeded());
  EXPECT_FALSE(centre_.IsHandNeeded());
  centre_.SetEnabled(false, 1);
  EXPECT_FALSE(centre_.IsDetectNeeded());

  // A face-only subscriber arms the face tracker's callback but not the hand tracker's; removing
  // it disarms the face callback again.
  centre_.add_subscriber(std::make_shared<FeedbackSubscriber>(7, false, true, -1));
  EXPECT_TRUE(centre_.IsFaceNeeded());
  EXPECT_TRUE(centre_.face_tracker()->result_callback.is_set());
  EXPECT_FALSE(centre_.hand_tracker()->result_callback.is_set());
  centre_.remove_subscriber(kFeedbackSubscriberName);
  EXPECT_FALSE(centre_.IsFaceNeeded());
  EXPECT_FALSE(centre_.face_tracker()->result_callback.is_set());
}

TEST_F(CentreTest, SceneServicesFollowTheNeed)
{
  int ensured = 0, removed = 0;
  // Counters show when the centre calls ensure and remove as the need changes.
  centre_.SetSceneServices({[&] {
                              ++ensured;
                              return 0;
                            },
                            [&] { ++removed; }, [] { return false; }, nullptr});
  centre_.SetDetectMode(0x10);
  centre_.SetEnabled(true, 16);
  EXPECT_EQ(ensured, 1);
  const int before = removed;
  centre_.SetEnabled(false, 16);
  EXPECT_EQ(removed, before + 1);
  // Reset so the centre no longer holds lambdas that capture this test's locals.
  centre_.SetSceneServices({});
}

TEST_F(CentreTest, ASecondRegistrationMergesIntoTheFirst)
{
  auto first = std::make_shared<FeedbackSubscriber>(7, false, true, -1);
  ASSERT_TRUE(centre_.add_subscriber(first));
  // A second feedback subscriber is merged into the first: the object and identifier 7 stay, while
  // wants and interval 60 come from the newcomer.
  ASSERT_TRUE(centre_.add_subscriber(std::make_shared<FeedbackSubscriber>(9, true, false, 60)));
  auto kept = std::dynamic_pointer_cast<FeedbackSubscriber>(centre_.find_subscriber(kFeedbackSubscriberName));
  ASSERT_EQ(kept, first);
  EXPECT_EQ(kept->identifier(), 7);
  EXPECT_TRUE(kept->wants_hands);
  EXPECT_FALSE(kept->wants_faces);
  EXPECT_EQ(kept->heart_interval(), 60);

  // The merged subscriber now wants hands, so a hand result is forwarded once in a MediapipePoints
  // message with id 7.
  centre_.dispatch_detect_result(kEventHandResult, json11::Json::object{{"hands", json11::Json::array{}}});
  ASSERT_EQ(feedback_->count(), 1u);
  const auto call = feedback_->last();
  EXPECT_EQ(call.get_string("event"), kPointsEvent);
  EXPECT_EQ(call.get_int("id"), 7);
  EXPECT_EQ(call.get_string("message"), "{\"code\": 0, \"data\": {\"hands\": []}, \"func\": "
                                        "\"MediapipePoints\", \"module\": \"quintar_ai_camera\"}");

  // notify_disabled sends a Disable message with id -1 and leaves the subscriber registered.
  centre_.notify_disabled("");
  EXPECT_EQ(feedback_->last().get_string("message"),
            "{\"code\": 0, \"func\": \"Disable\", \"message\": \"\", \"module\": \"quintar_ai_camera\"}");
  EXPECT_EQ(feedback_->last().get_int("id"), -1);
  EXPECT_TRUE(centre_.find_subscriber(kFeedbackSubscriberName));
  centre_.remove_subscriber(kFeedbackSubscriberName);
}

TEST_F(CentreTest, ResultsReachOnlyTheSubscribersThatAskForThem)
{
  // A page asks for faces and hands, then re-subscribes for hands only while face results
  // still come (the scene's face AI keeps the face tracker running).
  ASSERT_TRUE(centre_.add_subscriber(std::make_shared<FeedbackSubscriber>(7, true, true, 0)));
  // After this merge the subscriber wants hands only, so the face result below is not forwarded.
  ASSERT_TRUE(centre_.add_subscriber(std::make_shared<FeedbackSubscriber>(8, true, false, 0)));
  const json11::Json faces = json11::Json::object{{"faces", json11::Json::array{}}};
  const json11::Json hands = json11::Json::object{{"hands", json11::Json::array{}}};
  centre_.dispatch_detect_result(kEventFaceResult, faces);
  EXPECT_EQ(feedback_->count(), 0u);
  centre_.dispatch_detect_result(kEventHandResult, hands);
  ASSERT_EQ(feedback_->count(), 1u);
  EXPECT_NE(feedback_->last().get_string("message").find("\"hands\""), std::string::npos);

  // Faces only: hand results stay away, face results come.
  ASSERT_TRUE(centre_.add_subscriber(std::make_shared<FeedbackSubscriber>(9, false, true, 0)));
  centre_.dispatch_detect_result(kEventHandResult, hands);
  EXPECT_EQ(feedback_->count(), 1u);
  centre_.dispatch_detect_result(kEventFaceResult, faces);
  ASSERT_EQ(feedback_->count(), 2u);
  EXPECT_NE(feedback_->last().get_string("message").find("\"faces\""), std::string::npos);
  centre_.remove_subscriber(kFeedbackSubscriberName);
}

// A subscriber whose check answers what the test says (or throws).
class ScriptedSubscriber : public Subscriber {
public:
  ScriptedSubscriber(std::string name, int alive) : name_(std::move(name)), alive_(alive)
  {
    // Wanting hands makes registration arm the hand tracker's callback.
    wants_hands = true;
  }
  std::string name() override { return name_; }
  bool check_alive(int64_t) override
  {
    if (alive_ < 0)
      throw std::runtime_error("check failed");
    return alive_ != 0;
  }
  void on_event(int, const json11::Json &) override { throw 42; }
  void merge(Subscriber *) override {}

private:
  std::string name_;
  int alive_;
};

TEST_F(CentreTest, HeartbeatChecksAndSubscriberExceptionsStayInside)
{
  // An empty name is refused and logged.
  EXPECT_FALSE(centre_.add_subscriber(std::make_shared<ScriptedSubscriber>("", 1)));
  EXPECT_TRUE(
      ct::ObsHost::instance().log_contains("[quintar: ai-object] add_subscriber subscriber name is empty"));
  centre_.add_subscriber(std::make_shared<ScriptedSubscriber>("dead", 0));
  centre_.add_subscriber(std::make_shared<ScriptedSubscriber>("broken", -1));
  centre_.add_subscriber(std::make_shared<ScriptedSubscriber>("alive", 1));
  // The dead subscriber is dropped; the throwing one is kept and its exception logged with its
  // name.
  centre_.check_subscribers();
  EXPECT_FALSE(centre_.find_subscriber("dead"));
  EXPECT_TRUE(centre_.find_subscriber("broken"));
  EXPECT_TRUE(centre_.find_subscriber("alive"));
  EXPECT_TRUE(ct::ObsHost::instance().log_contains(
      "[quintar: ai-object] check_subscribers [broken] exception: check failed"));
  // Expiry does not clear the tracker's callback; removing the last hand subscriber does.
  EXPECT_TRUE(centre_.hand_tracker()->result_callback.is_set());

  // Even a thrown int is caught, and it is logged with the subscriber's name.
  centre_.dispatch_detect_result(kEventHandResult, json11::Json());
  EXPECT_TRUE(ct::ObsHost::instance().log_contains(
      "[quintar: ai-object] DetectionCenter::dispatch_detect_result [alive] exception"));
  centre_.remove_subscriber("broken");
  // The callback stays armed while any hand subscriber remains, and is cleared with the last one.
  EXPECT_TRUE(centre_.hand_tracker()->result_callback.is_set());
  centre_.remove_subscriber("alive");
  EXPECT_FALSE(centre_.hand_tracker()->result_callback.is_set());
}

TEST_F(CentreTest, StopWaitsForTheSenderInsideAReceiverAndDropsTheRest)
{
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  // The reply blocks the sender inside the procedure while it handles "first", until the test
  // releases it.
  camera_data_->set_reply([&](calldata_t *cd) {
    const char *text = nullptr;
    if (!calldata_get_string(cd, "FaceDetect", &text) || std::string(text ? text : "") != "first")
      return;
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  centre_.PostResult("first");
  {
    std::unique_lock lock(m);
    // The ten-second limit keeps a broken sender from hanging the test.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  EXPECT_TRUE(centre_.sender_started());
  // "queued" waits behind the blocked send.
  centre_.PostResult("queued");
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    centre_.Stop();
    stopped = true;
  });
  // The sender is inside the receiver: Stop cannot have joined it yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stopped);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  stopper.join();
  // After Stop, neither the sender nor the worker is running.
  EXPECT_FALSE(centre_.sender_started());
  EXPECT_FALSE(centre_.worker_started());

  // Nothing is queued or sent after the stop, and no sender starts again.
  centre_.PostResult("late");
  EXPECT_FALSE(centre_.sender_started());
  const auto texts = sent();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "first"), 1);
  // The text still queued at Stop was dropped, not flushed.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "queued"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "late"), 0);
}

TEST_F(CentreTest, EnvelopesLeaveInOrderOnTheSenderThread)
{
  for (const char *text : {"a", "b", "", "c"})
    centre_.PostResult(text);
  ASSERT_TRUE(camera_data_->wait_for(3, std::chrono::seconds(10)));
  EXPECT_EQ(sent(), (std::vector<std::string>{"a", "b", "c"}));
  // Sending happens on the sender thread, not on the thread that posted.
  EXPECT_NE(camera_data_->last().thread, std::this_thread::get_id());
}

TEST(FeedbackSubscriberTest, ExpiresOnlyAfterMoreThanItsInterval)
{
  auto &feedback = ct::record_proc("void __quintar_feedback_ForwardJSMessage()");
  // Interval -1 becomes 300 seconds, and the heartbeat time is taken at construction, so it is
  // nonzero.
  FeedbackSubscriber s(3, true, true, -1);
  EXPECT_EQ(s.heart_interval(), 300);
  const int64_t last = s.last_heartbeat();
  EXPECT_NE(last, 0);
  // Exactly the interval after the last heartbeat is still alive, and so is a time before it; no
  // Disable is sent.
  EXPECT_TRUE(s.check_alive(last + 300));
  EXPECT_TRUE(s.check_alive(last - 300));
  EXPECT_EQ(feedback.count(), 0u);
  // One second more expires it and sends a single Disable message with "heart stopped".
  EXPECT_FALSE(s.check_alive(last + 301));
  ASSERT_EQ(feedback.count(), 1u);
  EXPECT_EQ(feedback.last().get_string("event"), kDisableEvent);
  EXPECT_EQ(feedback.last().get_string("message"), "{\"code\": 0, \"func\": \"Disable\", \"message\": "
                                                   "\"heart stopped\", \"module\": \"quintar_ai_camera\"}");

  // Times beyond 32 bits.
  const int64_t later = int64_t{1} << 33;
  EXPECT_FALSE(s.check_alive(later));

  // Interval 0 never expires and records no heartbeat time.
  FeedbackSubscriber forever(3, true, false, 0);
  EXPECT_TRUE(forever.check_alive(later));
  EXPECT_EQ(forever.last_heartbeat(), 0);

  // A heartbeat renews the time.
  FeedbackSubscriber beating(3, true, false, 5);
  beating.on_event(kEventHeartbeat, json11::Json());
  // The heartbeat renews the time, so now plus the 5-second interval is still alive.
  EXPECT_TRUE(beating.check_alive(quintar::now_seconds() + 5));
}

TEST(CentreStaticTest, ReductionFactor)
{
  struct Case {
    int width, height, k;
  };
  // The cases fit a rule where the longer side decides: above 1600 gives 3, above 800 gives 2,
  // otherwise 1. 1601 and 801 sit just over a step, 800 exactly on one, and 1080x1920 shows
  // orientation does not matter.
  for (const Case c : {Case{1920, 1080, 3}, Case{1280, 720, 2}, Case{1601, 900, 3}, Case{800, 600, 1},
                       Case{640, 360, 1}, Case{1080, 1920, 3}, Case{801, 10, 2}})
    EXPECT_EQ(DetectionCenter::ReductionFactor(c.width, c.height), c.k) << c.width << "x" << c.height;
}

} // namespace
