// Detection centre and detector base with fake detectors and subscribers.

#include "core/detection_center.hpp"
#include "core/subscribers.hpp"
#include "fakes.hpp"

#include <cstring>
#include <gtest/gtest.h>

#include <thread>

using namespace quintar::so;
using namespace so_test;

namespace {

// Sets up a fresh centre with services the test controls. is_enabled reads filter_on_camera and
// disable counts calls. UI tasks are only queued, so a test decides when the UI thread runs them.
// Detectors exist for ids 0 to 2, and the id in failed_id is built with false.
struct CentreFixture : ::testing::Test {
  void SetUp() override
  {
    CenterServices services;
    services.is_enabled = [this] { return filter_on_camera.load(); };
    services.disable = [this] { ++disables; };
    services.post_to_ui = [this](std::function<void()> task) {
      std::lock_guard<std::mutex> lock(ui_mutex);
      ui_tasks.push_back(std::move(task));
    };
    services.make_detector = [this](int32_t id) -> std::shared_ptr<Detector> {
      if (id > 2)
        return nullptr;
      auto d = std::make_shared<FakeDetector>(id != failed_id);
      fakes[id] = d;
      return d;
    };
    centre->set_services(std::move(services));
  }
  // Stopping here ends the detector workers before the fakes they report to are destroyed.
  void TearDown() override { centre->stop(); }

  size_t run_ui_tasks()
  {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(ui_mutex);
      // Swaps the queue out under the lock and runs the tasks outside it. A task that posts again
      // then neither deadlocks on ui_mutex nor runs in this call.
      tasks.swap(ui_tasks);
    }
    for (auto &task : tasks)
      task();
    return tasks.size();
  }
  size_t queued_ui_tasks()
  {
    std::lock_guard<std::mutex> lock(ui_mutex);
    return ui_tasks.size();
  }

  // A BGRA picture of one colour.
  static std::vector<uint8_t> bgra(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r)
  {
    // Computes the size in size_t so that w*h*4 cannot overflow 32 bits.
    std::vector<uint8_t> data(size_t(w) * h * 4);
    for (size_t i = 0; i < data.size(); i += 4) {
      data[i] = b;
      data[i + 1] = g;
      data[i + 2] = r;
      data[i + 3] = 255;
    }
    return data;
  }
  void push(uint32_t w, uint32_t h, int times = 1)
  {
    const auto data = bgra(w, h, 10, 20, 30);
    for (int i = 0; i < times; ++i)
      centre->push_frame(data.data(), w * 4, w, h, false);
  }

  // Uses a centre per test rather than DetectionCenter::instance(), so tests share no state.
  std::shared_ptr<DetectionCenter> centre = std::make_shared<DetectionCenter>();
  std::shared_ptr<FakeDetector> fakes[3];
  int failed_id = -1;
  std::atomic<bool> filter_on_camera{true};
  std::atomic<int> disables{0};
  std::mutex ui_mutex;
  std::vector<std::function<void()>> ui_tasks;
};

} // namespace

TEST(ShrinkFactor, BringsTheLongerSideToAtMost800)
{
  // The cases fit the smallest whole factor that brings the longer side to 800 or less, with 1 for
  // empty pictures. For example, 1920/800 = 2.4 gives 3, 801 gives 2, and 2400x10 gives 3.
  struct Case {
    uint32_t w, h;
    int32_t factor;
  } cases[] = {{1920, 1080, 3}, {1280, 720, 2}, {800, 450, 1}, {800, 600, 1}, {801, 600, 2},
               {1080, 1920, 3}, {1600, 900, 2}, {2400, 10, 3}, {1, 1, 1},     {0, 0, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(shrink_factor(c.w, c.h), c.factor) << c.w << "x" << c.h;
}

TEST_F(CentreFixture, PicturesReachDetectorsShrunkAndInBgr)
{
  ASSERT_TRUE(centre->initialize());
  // Only detector 0 gets a subscriber, so only it should receive pictures.
  auto sub = std::make_shared<FakeSubscriber>("a", 0);
  ASSERT_TRUE(centre->add_subscriber(sub, 0));
  ASSERT_TRUE(centre->is_running());

  struct Case {
    uint32_t w, h;
    int cols, rows, factor;
  } cases[] = {{1920, 1080, 640, 360, 3}, {1280, 720, 640, 360, 2}, {800, 450, 800, 450, 1}};
  size_t n = 0;
  for (const Case &c : cases) {
    push(c.w, c.h);
    ++n;
    // Detection runs on the worker thread, so the test waits for each picture.
    ASSERT_TRUE(wait_until([&] { return fakes[0]->detections() == n; }));
    // Holds the fake's mutex while reading the records the worker writes.
    std::lock_guard<std::mutex> lock(fakes[0]->mutex);
    EXPECT_EQ(fakes[0]->sizes.back(), cv::Size(c.cols, c.rows));
    EXPECT_EQ(fakes[0]->factors.back(), c.factor);
    const cv::Mat &p = fakes[0]->pictures.back();
    EXPECT_EQ(p.type(), CV_8UC3);
    // The centre pixel keeps B=10, G=20, R=30 in a 3-channel picture, so alpha was dropped and the
    // order kept.
    EXPECT_EQ(p.at<cv::Vec3b>(p.rows / 2, p.cols / 2), cv::Vec3b(10, 20, 30));
  }
  // Detectors without subscribers get nothing.
  EXPECT_EQ(fakes[1]->detections(), 0u);
}

TEST_F(CentreFixture, FlipMirrorsAndLinesizeIsHonoured)
{
  ASSERT_TRUE(centre->initialize());
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("a", 0), 0));
  // 4x2 picture with padded rows: left column blue, the rest red.
  const uint32_t w = 4, h = 2, linesize = 32;
  // Fills the padding with 0xEE, so reading padding as pixels would show up as wrong colours.
  std::vector<uint8_t> data(linesize * h, 0xEE);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *px = &data[y * linesize + x * 4];
      px[0] = x == 0 ? 255 : 0;
      px[1] = 0;
      px[2] = x == 0 ? 0 : 255;
      px[3] = 255;
    }
  centre->push_frame(data.data(), linesize, w, h, false);
  ASSERT_TRUE(wait_until([&] { return fakes[0]->detections() == 1; }));
  centre->push_frame(data.data(), linesize, w, h, true);
  ASSERT_TRUE(wait_until([&] { return fakes[0]->detections() == 2; }));
  std::lock_guard<std::mutex> lock(fakes[0]->mutex);
  // Row 1 begins 32 bytes in, not 16, so correct colours here prove the linesize was used.
  EXPECT_EQ(fakes[0]->pictures[0].at<cv::Vec3b>(1, 0), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(fakes[0]->pictures[0].at<cv::Vec3b>(1, 3), cv::Vec3b(0, 0, 255));
  // The flipped picture has its columns mirrored: the blue column moves from 0 to 3.
  EXPECT_EQ(fakes[0]->pictures[1].at<cv::Vec3b>(1, 3), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(fakes[0]->pictures[1].at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 255));
}

TEST_F(CentreFixture, SkipCadence)
{
  // The subscribers' skips, the detector's skip, and the pictures per detection.
  struct Case {
    std::vector<int32_t> skips;
    int32_t skip;
    int cadence;
  } cases[] = {{{3}, 3, 3}, {{0}, 0, 1}, {{5, 50}, 5, 5}, {{50, 60}, 30, 30}, {{-4}, -4, 1}};
  ASSERT_TRUE(centre->initialize());
  for (const Case &c : cases) {
    // An empty prefix removes every subscriber of detector 0 between cases.
    centre->remove_subscribers_with_prefix("", 0);
    for (size_t i = 0; i < c.skips.size(); ++i)
      ASSERT_TRUE(
          centre->add_subscriber(std::make_shared<FakeSubscriber>("s" + std::to_string(i), c.skips[i]), 0));
    auto &d = *fakes[0];
    ASSERT_EQ(d.skip(), c.skip);
    // Waits for the counter to reset so that the previous case does not shift this case's cadence.
    ASSERT_TRUE(wait_until([&] { return d.picture_counter() == 0; }));
    for (int round = 0; round < 2; ++round) {
      const size_t before = d.detections();
      // cadence-1 pictures fall short of a detection.
      push(640, 360, c.cadence - 1);
      // The worker cannot have run: the counter it resets still holds every picture.
      EXPECT_EQ(d.picture_counter(), c.cadence - 1);
      EXPECT_EQ(d.detections(), before);
      // The cadence-th picture must reach the detector.
      push(640, 360);
      ASSERT_TRUE(wait_until([&] { return d.detections() == before + 1; })) << c.skip;
      ASSERT_TRUE(wait_until([&] { return d.picture_counter() == 0; }));
    }
  }
}

TEST_F(CentreFixture, TheFilterIsAskedForPicturesOnlyOnFramesADetectorWillTake)
{
  // One frame apart as the filter reads back: the picture wanted after a frame arrives on the
  // next one. Per frame: R read back, . passed through; the pictures a detector took.
  struct Case {
    int32_t skip;
    const char *frames;
    size_t detections;
  } cases[] = {{3, ".R..R..R.", 3}, {1, "RRRRRRRRR", 8}, {5, "...R....R", 1}};
  ASSERT_TRUE(centre->initialize());
  auto &d = *fakes[0];
  for (const Case &c : cases) {
    centre->remove_subscribers_with_prefix("", 0);
    // Starts each case with an idle detector and a cleared counter.
    ASSERT_TRUE(wait_until([&] { return !d.busy() && d.picture_counter() == 0; }));
    ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("s", c.skip), 0));
    const size_t before = d.detections();
    auto colour = std::make_shared<quintar::BgraPicture>();
    colour->width = 1280;
    colour->height = 720;
    colour->bytes = bgra(1280, 720, 10, 20, 30);
    std::string frames;
    std::shared_ptr<const quintar::BgraPicture> staged;
    for (size_t i = 0; i < std::strlen(c.frames); ++i) {
      // Counts one more detection when a picture was staged by the previous frame.
      const size_t taken = d.detections() + (staged ? 1 : 0);
      // Hands over the staged picture once and clears it. nullptr stands for a frame the filter
      // only passed through.
      centre->frame_arrived(std::exchange(staged, nullptr));
      // A picture handed over is analysed before the next frame (the worker keeps up).
      ASSERT_TRUE(wait_until([&] { return d.detections() == taken && !d.busy(); }));
      const bool wanted = centre->picture_wanted();
      frames += wanted ? 'R' : '.';
      if (wanted)
        staged = colour;
    }
    EXPECT_EQ(frames, c.frames) << "skip " << c.skip;
    EXPECT_EQ(d.detections() - before, c.detections) << "skip " << c.skip;
    // Shrunk and converted on the worker.
    std::lock_guard<std::mutex> lock(d.mutex);
    EXPECT_EQ(d.sizes.back(), cv::Size(640, 360));
    EXPECT_EQ(d.pictures.back().at<cv::Vec3b>(10, 10), cv::Vec3b(10, 20, 30));
  }
  // Detectors without subscribers never ask.
  EXPECT_EQ(fakes[1]->detections(), 0u);
}

TEST_F(CentreFixture, ReplaceVersusRefreshUnderOneName)
{
  ASSERT_TRUE(centre->initialize());
  auto first = std::make_shared<FakeSubscriber>("page", 4);
  // With same set, same_as holds, so the twin below only refreshes first.
  first->same = true;
  ASSERT_TRUE(centre->add_subscriber(first, 1));

  // same_as holds: the first is refreshed and kept.
  auto twin = std::make_shared<FakeSubscriber>("page", 4);
  ASSERT_TRUE(centre->add_subscriber(twin, 1));
  EXPECT_EQ(first->refreshes, 1);
  json11::Json out;
  EXPECT_EQ(centre->notify("page", 100, nullptr, 1), 7);
  EXPECT_EQ(first->count_of(100), 1u);
  // The twin was never stored, so the event reaches only first.
  EXPECT_EQ(twin->count_of(100), 0u);

  // same_as fails (another skip): replaced, the first told nothing.
  auto other = std::make_shared<FakeSubscriber>("page", 9);
  ASSERT_TRUE(centre->add_subscriber(other, 1));
  EXPECT_EQ(centre->notify("page", 100, nullptr, 1), 7);
  EXPECT_EQ(other->count_of(100), 1u);
  EXPECT_EQ(first->count_of(100), 1u);
  // Replacement sends first no event.
  EXPECT_EQ(first->recorded().size(), 1u);
  EXPECT_EQ(fakes[1]->subscriber_count(), 1u);
  // The detector's skip follows the replacing subscriber.
  EXPECT_EQ(fakes[1]->skip(), 9);
}

TEST_F(CentreFixture, CodesAndMissingThings)
{
  // Before FINISHED_LOADING there is no detector.
  EXPECT_EQ(centre->notify("a", 100, nullptr, 0), kCodeNoDetector);
  EXPECT_FALSE(centre->add_subscriber(std::make_shared<FakeSubscriber>("a"), 0));

  ASSERT_TRUE(centre->initialize());
  EXPECT_EQ(centre->notify("a", 100, nullptr, 3), 3000);
  EXPECT_EQ(centre->notify("a", 100, nullptr, -1), 3000);
  EXPECT_EQ(centre->notify("nobody", 100, nullptr, 0), 3001);
  EXPECT_FALSE(centre->add_subscriber(std::make_shared<FakeSubscriber>("a"), 7));
  // An empty name is refused.
  EXPECT_FALSE(centre->add_subscriber(std::make_shared<FakeSubscriber>(""), 0));
  // Refused additions never start the centre.
  EXPECT_FALSE(centre->is_running());

  auto sub = std::make_shared<FakeSubscriber>("a");
  ASSERT_TRUE(centre->add_subscriber(sub, 2));
  EXPECT_EQ(centre->notify("a", 999, nullptr, 2), 3002);
  // A subscriber is found by detector, name and type.
  EXPECT_EQ(centre->find_subscriber<FakeSubscriber>(2, "a"), sub);
  EXPECT_EQ(centre->find_subscriber<FakeSubscriber>(2, "b"), nullptr);
  EXPECT_EQ(centre->find_subscriber<FakeSubscriber>(9, "a"), nullptr);
  // Lookup also checks the type: a FakeSubscriber is not returned as FeedbackToysSubscriber.
  EXPECT_EQ(centre->find_subscriber<FeedbackToysSubscriber>(2, "a"), nullptr);
}

TEST_F(CentreFixture, PrefixOperations)
{
  ASSERT_TRUE(centre->initialize());
  auto t1 = std::make_shared<FakeSubscriber>("toys_sub_1");
  auto t2 = std::make_shared<FakeSubscriber>("toys_sub_2");
  auto other = std::make_shared<FakeSubscriber>("other");
  for (auto &s : {t1, t2, other})
    ASSERT_TRUE(centre->add_subscriber(s, 1));
  // Only names that start with the prefix receive the event.
  centre->notify_with_prefix("toys_sub_", 100, nullptr, 1);
  EXPECT_EQ(t1->count_of(100), 1u);
  EXPECT_EQ(t2->count_of(100), 1u);
  EXPECT_EQ(other->count_of(100), 0u);
  centre->remove_subscribers_with_prefix("toys_sub_", 1);
  EXPECT_EQ(fakes[1]->subscriber_count(), 1u);
  // The centre keeps running while any subscription is left.
  EXPECT_TRUE(centre->is_running());
  centre->remove_subscriber("other", 1);
  EXPECT_FALSE(centre->is_running());
}

TEST_F(CentreFixture, LastRemovalEndsRunningAndRemovesTheFilter)
{
  ASSERT_TRUE(centre->initialize());
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("a"), 0));
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("b"), 1));
  centre->remove_subscriber("a", 0);
  EXPECT_TRUE(centre->is_running());
  EXPECT_EQ(disables, 0);
  // disable is called only when the last subscription on any detector goes.
  centre->remove_subscriber("b", 1);
  EXPECT_FALSE(centre->is_running());
  EXPECT_EQ(disables, 1);
  // A removal that changes nothing removes nothing more.
  centre->remove_subscriber("b", 1);
  EXPECT_EQ(disables, 1);
}

TEST_F(CentreFixture, ExpiryOnTheGraphicsThreadQueuesTheRemovalToTheUiThread)
{
  // Fixes the clock, so the time passed to check_alive can be compared.
  TestClockScope clock;
  ASSERT_TRUE(centre->initialize());
  auto sub = std::make_shared<FakeSubscriber>("a", 0);
  ASSERT_TRUE(centre->add_subscriber(sub, 0));
  push(64, 36);
  // The liveness check runs on the pushing thread, once per picture.
  ASSERT_EQ(sub->checks.size(), 1u);
  EXPECT_EQ(sub->checks[0], clock.seconds());

  // Expires at the next picture; the running state follows within ten pictures.
  sub->alive = false;
  push(64, 36);
  // The expired subscriber is dropped at the next picture.
  EXPECT_EQ(fakes[0]->subscriber_count(), 0u);
  EXPECT_FALSE(fakes[0]->has_subscribers());
  int pictures = 2;
  // The bound of 20 stops the loop from running forever if running never clears.
  while (centre->is_running() && pictures < 20) {
    push(64, 36);
    ++pictures;
  }
  EXPECT_FALSE(centre->is_running());
  EXPECT_LE(pictures, 10);
  // Only queued: nothing was removed on this (graphics) thread.
  EXPECT_EQ(disables, 0);
  // Exactly one removal was queued, and it runs only when the UI tasks run.
  EXPECT_EQ(run_ui_tasks(), 1u);
  EXPECT_EQ(disables, 1);
}

TEST_F(CentreFixture, QueuedRemovalIsSkippedWhenASubscriptionCameBack)
{
  ASSERT_TRUE(centre->initialize());
  auto sub = std::make_shared<FakeSubscriber>("a", 0);
  ASSERT_TRUE(centre->add_subscriber(sub, 0));
  sub->alive = false;
  push(64, 36, 10);
  ASSERT_FALSE(centre->is_running());
  // The new subscription arrives after the removal was queued but before it runs.
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("b", 0), 0));
  EXPECT_EQ(run_ui_tasks(), 1u);
  // The queued task finds a subscription again and does not remove the filter.
  EXPECT_EQ(disables, 0);
}

TEST_F(CentreFixture, AFailedCheckKeepsTheSubscriber)
{
  ASSERT_TRUE(centre->initialize());
  auto sub = std::make_shared<FakeSubscriber>("a", 0);
  // A throwing check counts as alive: the subscriber stays and is checked on every picture.
  sub->throw_on_check = true;
  ASSERT_TRUE(centre->add_subscriber(sub, 0));
  push(64, 36, 3);
  EXPECT_EQ(sub->checks.size(), 3u);
  EXPECT_EQ(fakes[0]->subscriber_count(), 1u);
}

TEST_F(CentreFixture, ADetectorThatNeverStartedKeepsItsSubscriptions)
{
  failed_id = 1; // never started (its models did not load)
  ASSERT_TRUE(centre->initialize());
  auto sub = std::make_shared<FakeSubscriber>("toys_sub_x", 0);
  sub->alive = false;
  ASSERT_TRUE(centre->add_subscriber(sub, 1));
  push(64, 36, 12);
  // A detector that never started is never checked, so even a dead subscriber and the running
  // state are kept.
  EXPECT_TRUE(sub->checks.empty());
  EXPECT_EQ(fakes[1]->subscriber_count(), 1u);
  EXPECT_EQ(fakes[1]->detections(), 0u);
  EXPECT_TRUE(centre->is_running());
}

TEST_F(CentreFixture, InitializeStopsAtTheFirstFailure)
{
  CenterServices services;
  services.post_to_ui = [](std::function<void()>) {};
  services.make_detector = [this](int32_t id) -> std::shared_ptr<Detector> {
    // The second argument makes detector 1's initialization fail.
    auto d = std::make_shared<FakeDetector>(true, id != 1);
    fakes[id] = d;
    return d;
  };
  centre->set_services(services);
  EXPECT_FALSE(centre->initialize());
  EXPECT_EQ(fakes[0]->initialized, 1);
  EXPECT_EQ(fakes[1]->initialized, 1);
  // Initialization stops after detector 1, so detector 2 is never initialized.
  EXPECT_EQ(fakes[2]->initialized, 0);
  // The table stays: the detector after the failure exists without a worker.
  EXPECT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("a"), 2));
  // Detector 2 takes subscriptions but never runs a worker.
  EXPECT_FALSE(fakes[2]->is_running());
}

TEST_F(CentreFixture, StopSendsEvent11ToEveryoneThenTheTableIsGone)
{
  ASSERT_TRUE(centre->initialize());
  std::vector<std::shared_ptr<FakeSubscriber>> subs;
  for (int id = 0; id < 3; ++id) {
    for (const char *name : {"x", "y"}) {
      subs.push_back(std::make_shared<FakeSubscriber>(name));
      ASSERT_TRUE(centre->add_subscriber(subs.back(), id));
    }
  }
  centre->stop();
  EXPECT_FALSE(centre->is_running());
  for (auto &s : subs) {
    // Each of the six subscribers gets exactly one event: type 11 with a null payload.
    ASSERT_EQ(s->recorded().size(), 1u);
    EXPECT_EQ(s->recorded()[0].type, 11);
    EXPECT_TRUE(s->recorded()[0].payload.is_null());
  }
  for (auto &f : fakes) {
    EXPECT_FALSE(f->is_running());
    EXPECT_EQ(f->subscriber_count(), 0u);
  }
  // After stop the table is gone, so every id answers 3000 and additions fail.
  EXPECT_EQ(centre->notify("x", 100, nullptr, 0), 3000);
  EXPECT_FALSE(centre->add_subscriber(std::make_shared<FakeSubscriber>("z"), 0));
  // Pictures pushed after stop do not start the centre again.
  push(64, 36, 10);
  EXPECT_FALSE(centre->is_running());
}

TEST_F(CentreFixture, DisabledNoticeAndFilterRemoval)
{
  ASSERT_TRUE(centre->initialize());
  auto a = std::make_shared<FakeSubscriber>("a");
  auto b = std::make_shared<FakeSubscriber>("b");
  ASSERT_TRUE(centre->add_subscriber(a, 0));
  ASSERT_TRUE(centre->add_subscriber(b, 2));

  // The current scene's camera still carries the filter: nothing is told.
  centre->on_filter_removed();
  EXPECT_TRUE(a->recorded().empty());

  filter_on_camera = false;
  centre->on_filter_removed();
  // Subscribers on every detector get type 10 with the message.
  for (auto &s : {a, b}) {
    ASSERT_EQ(s->recorded().size(), 1u);
    EXPECT_EQ(s->recorded()[0].type, 10);
    EXPECT_EQ(s->recorded()[0].payload.dump(), R"({"message": "filter removed"})");
  }
  // The subscriptions stay.
  EXPECT_TRUE(centre->is_running());
}

// ---- callbacks into the plug-in from inside a subscriber call --------------------------------

TEST_F(CentreFixture, SubscriberMayRemoveItselfFromItsOwnEvents)
{
  ASSERT_TRUE(centre->initialize());
  auto self_removing = [&](const std::string &name, int32_t on_type) {
    auto sub = std::make_shared<FakeSubscriber>(name, 0);
    std::weak_ptr<DetectionCenter> weak = centre;
    // Captures a weak pointer so the subscriber's hook does not keep the centre alive.
    sub->hook = [weak, name, on_type](int32_t type) {
      if (type == on_type)
        if (auto c = weak.lock())
          c->remove_subscriber(name, 0);
    };
    return sub;
  };
  // Heartbeat on a procedure thread.
  auto on_heart = self_removing("heart", 100);
  ASSERT_TRUE(centre->add_subscriber(on_heart, 0));
  EXPECT_EQ(centre->notify("heart", 100, nullptr, 0), 7);
  // The first notify removed the subscriber, so the second finds the name unknown.
  EXPECT_EQ(centre->notify("heart", 100, nullptr, 0), 3001);

  // A result on the worker thread, beside a subscriber that stays.
  auto stays = std::make_shared<FakeSubscriber>("stays", 0);
  auto on_result = self_removing("result", 1);
  ASSERT_TRUE(centre->add_subscriber(stays, 0));
  ASSERT_TRUE(centre->add_subscriber(on_result, 0));
  push(64, 36);
  // The result event arrives on the worker thread. The removal leaves only stays.
  ASSERT_TRUE(wait_until([&] { return fakes[0]->subscriber_count() == 1; }));
  ASSERT_TRUE(wait_until([&] { return stays->count_of(1) == 1; }));

  // The disabled notice.
  auto on_disabled = self_removing("disabled", 10);
  ASSERT_TRUE(centre->add_subscriber(on_disabled, 0));
  centre->notify_disabled("filter removed");
  EXPECT_EQ(fakes[0]->subscriber_count(), 1u);

  // Event 11 at stop.
  auto on_stop = self_removing("stop", 11);
  ASSERT_TRUE(centre->add_subscriber(on_stop, 0));
  // stop still delivers event 11 to both subscribers, even though on_stop removes itself while it
  // is called.
  centre->stop();
  EXPECT_EQ(on_stop->count_of(11), 1u);
  EXPECT_EQ(stays->count_of(11), 1u);
}

TEST_F(CentreFixture, SubscriberRemovedByAnotherDuringDispatchGetsNothingMore)
{
  ASSERT_TRUE(centre->initialize());
  auto a = std::make_shared<FakeSubscriber>("a");
  auto b = std::make_shared<FakeSubscriber>("b");
  std::weak_ptr<DetectionCenter> weak = centre;
  auto remover = [weak](int32_t type) {
    if (type == 10)
      if (auto c = weak.lock()) {
        c->remove_subscriber("a", 0);
        c->remove_subscriber("b", 0);
      }
  };
  a->hook = remover;
  b->hook = remover;
  ASSERT_TRUE(centre->add_subscriber(a, 0));
  ASSERT_TRUE(centre->add_subscriber(b, 0));
  centre->notify_disabled("x");
  // Whichever ran first removed both; the other was not called.
  EXPECT_EQ(a->count_of(10) + b->count_of(10), 1u);
  EXPECT_FALSE(centre->is_running());
}

TEST_F(CentreFixture, LastRemovalFromInsideASubscriberIsQueuedToTheUiThread)
{
  // A callback holds its detector's subscriber lock (on a worker the UI thread may be
  // joining): the filter removal is only queued from there, never run or waited for.
  ASSERT_TRUE(centre->initialize());
  std::weak_ptr<DetectionCenter> weak = centre;
  // Covers the three routes to a last removal from inside a callback: a heartbeat notify, a worker
  // result and the disabled notice.
  for (int32_t type : {100, 1, 10}) {
    auto sub = std::make_shared<FakeSubscriber>("last", 0);
    sub->hook = [weak, type](int32_t got) {
      if (got == type)
        if (auto c = weak.lock())
          c->remove_subscriber("last", 0);
    };
    ASSERT_TRUE(centre->add_subscriber(sub, 0));
    if (type == 100)
      centre->notify("last", 100, nullptr, 0);
    else if (type == 1)
      push(64, 36);
    else
      centre->notify_disabled("filter removed");
    // On the worker (type 1) running clears before the removal is queued: wait for the queue.
    ASSERT_TRUE(wait_until([&] { return queued_ui_tasks() > 0; })) << type;
    EXPECT_FALSE(centre->is_running()) << type;
    EXPECT_EQ(disables, 0) << type;
    EXPECT_EQ(run_ui_tasks(), 1u) << type;
    EXPECT_EQ(disables, 1) << type;
    // Resets the count for the next route.
    disables = 0;
  }
  // Outside any subscriber call the removal still runs on the caller's thread.
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("plain"), 0));
  centre->remove_subscriber("plain", 0);
  // A direct removal disables at once and queues nothing.
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(run_ui_tasks(), 0u);
}

// ---- EXIT while the other threads are busy ---------------------------------------------------

TEST(CentreExit, StopWhileGraphicsAndProcedureThreadsRun)
{
  // Each round races stop against frame pushes on one thread and add, notify, remove and find on
  // another, with names p0 to p3 and ids 0 to 2.
  for (int round = 0; round < 5; ++round) {
    auto centre = std::make_shared<DetectionCenter>();
    CenterServices services;
    // Queued UI tasks are dropped in this test.
    services.post_to_ui = [](std::function<void()>) {};
    services.make_detector = [](int32_t) { return std::make_shared<FakeDetector>(); };
    centre->set_services(services);
    ASSERT_TRUE(centre->initialize());
    ASSERT_TRUE(centre->add_subscriber(std::make_shared<FakeSubscriber>("keep", 0), 0));

    std::atomic<bool> done{false};
    std::thread graphics([&] {
      std::vector<uint8_t> data(64 * 36 * 4, 7);
      while (!done)
        centre->push_frame(data.data(), 64 * 4, 64, 36, false);
    });
    std::thread procedures([&] {
      int i = 0;
      while (!done) {
        const std::string name = "p" + std::to_string(i++ % 4);
        centre->add_subscriber(std::make_shared<FakeSubscriber>(name, 0), i % 3);
        centre->notify(name, 100, nullptr, i % 3);
        centre->remove_subscriber(name, i % 3);
        if (auto kept = centre->find_subscriber<FakeSubscriber>(i % 3, "keep"))
          kept->count_of(1);
      }
    });
    // Lets both threads run 20 ms before stop, and 5 ms after it, so they also call into the
    // stopped centre.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    centre->stop();
    EXPECT_FALSE(centre->is_running());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    graphics.join();
    procedures.join();
    // After stop even the kept name answers 3000.
    EXPECT_EQ(centre->notify("keep", 100, nullptr, 0), 3000);
  }
}

TEST(CentreInstance, OneCentrePerProcess)
{
  std::shared_ptr<DetectionCenter> seen[4];
  std::thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = std::thread([&, i] { seen[i] = DetectionCenter::instance(); });
  for (auto &t : threads)
    t.join();
  for (auto &s : seen)
    EXPECT_EQ(s, DetectionCenter::instance());
}
