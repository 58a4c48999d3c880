// The filter inside the rendering libobs: read-back only while tracking is needed, the BGR
// frame the trackers get, the reduced copy of the face tracker, and the filter's removal.
#include "ac_fixture.hpp"

#include "plugin/scene_housekeeping.hpp"

using namespace quintar::ac;
using namespace ac_test;

namespace {

// Tests here do not call hold_tracking, so tracking is needed only because of what each test
// enables.
class FilterTest : public ::testing::Test {
protected:
  void SetUp() override { Plugin::load().reset(); }
  void TearDown() override { Plugin::get().reset(); }

  // The "data" of every MediapipePoints event so far.
  static std::vector<json11::Json> points_events()
  {
    std::vector<json11::Json> events;
    // Messages that fail to parse give a null "data".
    for (const auto &call : Plugin::get().feedback->calls()) {
      if (call.get_string("event") != kPointsEvent)
        continue;
      std::string err;
      events.push_back(json11::Json::parse(call.get_string("message"), err)["data"]);
    }
    return events;
  }
};

TEST_F(FilterTest, NothingIsReadBackWhileNoTrackingIsNeeded)
{
  ct::Stage stage("idle");
  obs_source_t *camera = stage.add_camera("camera");
  ct::fake_camera_output_color(camera, 320, 180, 0xff102030);
  add_ai_filter(camera);
  // The counter is read after the filter is on; ten frames must then pass without it moving while
  // no mode is enabled.
  const uint64_t before = Plugin::get().centre().frames_pushed();
  ASSERT_TRUE(ct::ObsHost::instance().wait_frames(10));
  EXPECT_FALSE(Plugin::get().centre().IsDetectNeeded());
  EXPECT_EQ(Plugin::get().centre().frames_pushed(), before);
}

TEST_F(FilterTest, TheTrackersGetTheParentsPictureAsBgr)
{
  ct::Stage stage("hands");
  obs_source_t *camera = stage.add_camera("camera");
  ct::fake_camera_output_color(camera, 320, 180, 0xff102030); // R 0x10, G 0x20, B 0x30
  // Enabling hands through the bridge is what puts the filter on the camera, as the next check
  // shows.
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"hand", 1}})["code"].int_value(), 0);
  EXPECT_EQ(ai_filter_count(camera), 1u);
  const int calls = Plugin::get().hand_detect_calls();
  // The wait requires two more hand detections before the pixel is read.
  ASSERT_TRUE(wait_for([&] { return Plugin::get().hand_detect_calls() > calls + 1; }));
  unsigned char pixel[3];
  Plugin::get().hand_last_pixel(pixel);
  // The channels come back as B, G, R; the tolerance of 2 allows for rounding in the colour
  // conversion.
  EXPECT_NEAR(pixel[0], 0x30, 2);
  EXPECT_NEAR(pixel[1], 0x20, 2);
  EXPECT_NEAR(pixel[2], 0x10, 2);
}

TEST_F(FilterTest, OnlyFramesTheHandTrackerLooksAtAreReadBack)
{
  ct::Stage stage("hand cadence");
  obs_source_t *camera = stage.add_camera("camera");
  ct::fake_camera_output_color(camera, 320, 180, 0xff102030);
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"hand", 1}})["code"].int_value(), 0);
  DetectionCenter &centre = Plugin::get().centre();
  const int calls = Plugin::get().hand_detect_calls();
  // One detection is awaited first so the window below starts with tracking already running.
  ASSERT_TRUE(wait_for([&] { return Plugin::get().hand_detect_calls() > calls; }));

  // The worker passes over every frame; the hand tracker looks at every third pass, and only
  // those passes come with a picture.
  const uint64_t frames = centre.frames_pushed(), pictures = centre.pictures_pushed();
  const int detected = Plugin::get().hand_detect_calls();
  ASSERT_TRUE(wait_for([&] { return Plugin::get().hand_detect_calls() >= detected + 6; }));
  const uint64_t passes = centre.frames_pushed() - frames;
  const uint64_t read = centre.pictures_pushed() - pictures;
  const int detections = Plugin::get().hand_detect_calls() - detected;
  // The counters are sampled at slightly different moments, so pictures and detections may differ
  // by one either way. The last check lets the window's ends fall mid-cycle: 6 pictures need at
  // least 15 passes.
  EXPECT_LE(read, static_cast<uint64_t>(detections) + 1) << "every picture read back is looked at";
  EXPECT_GE(read + 1, static_cast<uint64_t>(detections));
  EXPECT_GE(passes + 3, 3 * read) << passes << " passes, " << read << " pictures";
  // The pixels the tracker saw, converted to BGR on the worker.
  unsigned char pixel[3];
  Plugin::get().hand_last_pixel(pixel);
  EXPECT_NEAR(pixel[0], 0x30, 2);
  EXPECT_NEAR(pixel[2], 0x10, 2);
}

TEST_F(FilterTest, TheFaceTrackerWorksOnAReducedCopyAndTheSurfaceFollowsTheParentsSize)
{
  ct::Stage stage("faces");
  obs_source_t *camera = stage.add_camera("camera");
  ct::fake_camera_output_color(camera, 1920, 1080, 0xff808080);
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"face", 1}, {"hand", 1}})["code"].int_value(), 0);

  struct Case {
    uint32_t width, height;
    int face_width, face_height;
  };
  // Hand events must carry the parent's own size; the face sizes are the expected dimensions of
  // the reduced copy for each parent size.
  for (const Case c : {Case{1920, 1080, 640, 360}, Case{1280, 720, 640, 360}, Case{1601, 900, 534, 300},
                       Case{800, 450, 800, 450}}) {
    ct::fake_camera_output_color(camera, c.width, c.height, 0xff808080);
    // Cleared for each size, so events from the previous size cannot satisfy the wait.
    Plugin::get().feedback->clear();
    bool face_seen = false, hand_seen = false;
    ASSERT_TRUE(wait_for([&] {
      for (const json11::Json &data : points_events()) {
        // Each matching event overwrites the flag, so the latest event of that width decides
        // whether its height is right.
        if (data["faces"].is_array() && data["width"].int_value() == c.face_width)
          face_seen = data["height"].int_value() == c.face_height;
        if (data["hands"].is_array() && data["width"].int_value() == static_cast<int>(c.width))
          hand_seen = data["height"].int_value() == static_cast<int>(c.height);
      }
      return face_seen && hand_seen;
    })) << c.width
        << "x" << c.height << " face " << face_seen << " hand " << hand_seen;
  }
}

TEST_F(FilterTest, RemovingTheFilterTellsThePages)
{
  ct::Stage stage("removal");
  obs_source_t *camera = stage.add_camera("camera");
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"face", 1}})["code"].int_value(), 0);
  // The filter is looked up by the module's text for kFilterNameKey; the lookup returns a
  // reference, which is released after removal.
  obs_source_t *filter = obs_source_get_filter_by_name(camera, ModuleText(kFilterNameKey));
  ASSERT_TRUE(filter);
  obs_source_filter_remove(camera, filter);
  obs_source_release(filter);
  // Only the first disable event is checked for the reason text.
  ASSERT_TRUE(wait_for([] {
    for (const auto &call : Plugin::get().feedback->calls())
      if (call.get_string("event") == kDisableEvent)
        return call.get_string("message").find("\"filter removed\"") != std::string::npos;
    return false;
  }));
  // The subscription stays.
  EXPECT_TRUE(Plugin::get().centre().find_subscriber(kFeedbackSubscriberName));
}

// Wants faces and is dead at its first heartbeat check.
class Expiring : public Subscriber {
public:
  // check_alive answers false, so the first heartbeat check drops it.
  Expiring() { wants_faces = true; }
  std::string name() override { return "expiring"; }
  bool check_alive(int64_t) override { return false; }
  void on_event(int, const json11::Json &) override {}
  void merge(Subscriber *) override {}
};

TEST_F(FilterTest, AnExpiryOnTheWorkerLeavesTheSceneWorkToTheUiThread)
{
  ct::Stage stage("expiry");
  obs_source_t *camera = stage.add_camera("camera");
  ct::fake_camera_output_color(camera, 320, 180, 0xff808080);
  DetectionCenter &centre = Plugin::get().centre();
  // The face-wanting subscriber alone is enough to put the filter on the camera.
  centre.add_subscriber(std::make_shared<Expiring>());
  ASSERT_EQ(ai_filter_count(camera), 1u);

  // The worker's check (every 31st pass) drops the subscriber and queues the filter's removal;
  // nothing happens to the scene until the UI thread runs it.
  auto &host = ct::ObsHost::instance();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Unlike wait_for, this loop never runs UI tasks, so the removal the worker queues stays
  // pending; it stops once the subscriber is gone and a task is waiting, or after 20 seconds.
  while ((centre.find_subscriber("expiring") || host.pending_ui_tasks() == 0) &&
         std::chrono::steady_clock::now() < end)
    host.wait_frames(1, std::chrono::milliseconds(500));
  ASSERT_FALSE(centre.find_subscriber("expiring"));
  ASSERT_GT(host.pending_ui_tasks(), 0u);
  // Detection is no longer needed while the filter is still on the source.
  EXPECT_FALSE(centre.IsDetectNeeded());
  EXPECT_EQ(ai_filter_count(camera), 1u);
  // Running the queued tasks on this thread is what removes the filter.
  host.drain_ui_tasks();
  EXPECT_EQ(ai_filter_count(camera), 0u);
}

} // namespace
