// Video snapshots through the module server "quintar_smart_object".
#include "so_case.hpp"

#include "common/util/base64.hpp"

#include <opencv2/imgcodecs.hpp>

#include <regex>

using namespace so_test;
using json11::Json;

namespace {

class SnapshotTest : public SoCase {
protected:
  void SetUp() override
  {
    SoCase::SetUp();
    // The camera's 64 by 48 pictures are one colour; the WebP test decodes the centre pixel as
    // blue 0xC0, green 0x80, red 0x40 from 0xFF4080C0.
    stage_ = std::make_unique<Stage>();
    camera_ = stage_->add_camera("cam");
    ct::fake_camera_output_color(camera_, 64, 48, 0xFF4080C0);
  }
  // Close runs first, then the base clears any remaining subscriber and drains UI tasks; the stage
  // is released last, so the camera and its filters still exist while that clearing runs.
  void TearDown() override
  {
    module_command("VideoSnapshotClose", Json::object{});
    SoCase::TearDown();
    stage_.reset();
  }

  static Json open(const Json &data) { return module_command("VideoSnapshotOpen", data); }
  static Json get(const Json &data) { return module_command("VideoSnapshotGet", data); }

  // A reply whose "frames" member is missing or null gives an empty list, since json11's
  // array_items returns an empty vector for anything that is not an array.
  static std::vector<int64_t> times(const Json &reply)
  {
    std::vector<int64_t> ts;
    for (const auto &f : reply["data"]["frames"].array_items())
      ts.push_back(static_cast<int64_t>(f["ts"].number_value()));
    return ts;
  }

  // Moves the clock to ms and waits until the picture of that time is stored.
  static bool step_to(int64_t ms)
  {
    // The clock is set, not advanced, so the stored picture's "ts" equals ms exactly.
    Clock::set_millis(ms);
    return wait_for([ms] {
      // A Get with count 0 returns only the newest picture (see the last check of
      // TimeSelectsAWindowAroundIt), so the wait ends once the filter has stored a picture stamped
      // with the new time.
      const auto ts = times(get(Json::object{{"count", 0}}));
      return !ts.empty() && ts[0] == ms;
    });
  }

  // A ring of pictures taken at base + 1000 * i, i = 1..n (count 5, interval 1000).
  static int64_t fill_ring(int n)
  {
    EXPECT_EQ(open(Json::object{{"interval", 1000}, {"count", 5}})["code"], Json(0));
    // Starting 100 s ahead puts every step well past the 1000 ms interval from anything stored
    // when the ring opened. With n = 7, pictures are stored at base+1000 through base+7000, and
    // the five-picture ring keeps base+3000 through base+7000.
    const int64_t base = Clock::millis() + 100000;
    for (int i = 1; i <= n; ++i)
      EXPECT_TRUE(step_to(base + 1000 * i)) << i;
    return base;
  }

  std::unique_ptr<Stage> stage_;
  obs_source_t *camera_ = nullptr;
};

} // namespace

TEST_F(SnapshotTest, IntervalAndCountKeepTheLatestPicturesNewestFirst)
{
  const int64_t t = fill_ring(7);
  EXPECT_EQ(smart_filter_count(camera_), 1u);
  // A Get without "count" is expected to return the three newest; count 10 is capped by the ring's
  // five pictures.
  EXPECT_EQ(times(get(Json::object{})), (std::vector<int64_t>{t + 7000, t + 6000, t + 5000}));
  EXPECT_EQ(times(get(Json::object{{"count", 10}})),
            (std::vector<int64_t>{t + 7000, t + 6000, t + 5000, t + 4000, t + 3000}));
  // Within the interval nothing more is stored.
  Clock::advance_millis(999);
  ASSERT_TRUE(host().wait_frames(4));
  EXPECT_EQ(times(get(Json::object{{"count", 10}})).size(), 5u);
}

TEST_F(SnapshotTest, TimeSelectsAWindowAroundIt)
{
  const int64_t t = fill_ring(7); // stored: t+7000 .. t+3000
  struct Case {
    int64_t time;
    int count;
    std::vector<int64_t> expected;
  };
  // Expected windows: count 1 at t+5000 adds one stored neighbour on each side; count 0 gives only
  // the exact match; t+5500 with count 1 gives the two pictures within 1000 ms; a time after the
  // newest gives the newest two, and a time before the oldest gives the oldest two.
  const Case cases[] = {
      {t + 5000, 2, {t + 7000, t + 6000, t + 5000, t + 4000, t + 3000}},
      {t + 5000, 1, {t + 6000, t + 5000, t + 4000}},
      {t + 5500, 1, {t + 6000, t + 5000}},
      {t + 5000, 0, {t + 5000}},
      {t + 90000, 2, {t + 7000, t + 6000}},
      {1, 2, {t + 4000, t + 3000}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(times(get(Json::object{{"time", static_cast<double>(c.time)}, {"count", c.count}})), c.expected)
        << "time " << c.time - t << " count " << c.count;
  }
  EXPECT_EQ(times(get(Json::object{{"count", 0}})), (std::vector<int64_t>{t + 7000}));
}

TEST_F(SnapshotTest, FramesAreWebpPicturesOfTheCamera)
{
  ASSERT_EQ(open(Json::object{{"interval", 0}, {"count", 2}, {"quality", 90}})["code"], Json(0));
  Json reply;
  // With interval 0, the first picture is stored on the next frame; polling until one appears
  // keeps the test from depending on frame timing.
  ASSERT_TRUE(wait_for([&] {
    reply = get(Json::object{{"count", 1}});
    return !reply["data"]["frames"].array_items().empty();
  }));
  EXPECT_EQ(reply["code"], Json(0));
  // Each frame's members in the reply's order: format, frame, ts (a whole number of ms).
  ct::ProcRecorder &ws = ct::record_proc("void __zqr_ws_OnProcRecivData()");
  get(Json::object{{"count", 1}});
  const std::string text = ws.last().get_string("msg");
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(
          R"("frames":\s*\[\{"format":\s*"webp",\s*"frame":\s*"[A-Za-z0-9+/]+=*",\s*"ts":\s*[0-9]+\}\])")))
      << text;
  const Json frame = reply["data"]["frames"][0];
  EXPECT_EQ(frame["format"], Json("webp"));
  const std::string bytes = quintar::base64_decode(frame["frame"].string_value());
  ASSERT_GT(bytes.size(), 12u);
  // A WebP file is a RIFF container, so bytes 8 to 11 spell "WEBP".
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  const cv::Mat picture = cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
  ASSERT_EQ(picture.cols, 64);
  ASSERT_EQ(picture.rows, 48);
  const cv::Vec3b centre = picture.at<cv::Vec3b>(24, 32);
  // WebP at quality 90 is lossy, so each channel is allowed 6 levels of difference.
  EXPECT_NEAR(centre[0], 0xC0, 6);
  EXPECT_NEAR(centre[1], 0x80, 6);
  EXPECT_NEAR(centre[2], 0x40, 6);
}

TEST_F(SnapshotTest, ParametersAreValidated)
{
  struct Case {
    const char *command;
    Json data;
    const char *message;
  };
  // Every case expects code 13, a message naming the parameter at fault ("max_count" for Open's
  // count, including a missing count or 33), and a reply that echoes the command and its data
  // unchanged.
  const Case cases[] = {
      {"VideoSnapshotOpen", Json::object{{"count", 5}}, "interval"},
      {"VideoSnapshotOpen", Json::object{{"interval", -1}, {"count", 5}}, "interval"},
      {"VideoSnapshotOpen", Json::object{{"interval", "100"}, {"count", 5}}, "interval"},
      {"VideoSnapshotOpen", Json::object{{"interval", 100}}, "max_count"},
      {"VideoSnapshotOpen", Json::object{{"interval", 100}, {"count", 33}}, "max_count"},
      {"VideoSnapshotOpen", Json::object{{"interval", 100}, {"count", -1}}, "max_count"},
      {"VideoSnapshotOpen", Json::object{{"interval", 100}, {"count", 5}, {"quality", 9}}, "quality"},
      {"VideoSnapshotOpen", Json::object{{"interval", 100}, {"count", 5}, {"quality", 101}}, "quality"},
      {"VideoSnapshotGet", Json::object{{"count", -1}}, "count"},
  };
  for (const auto &c : cases) {
    const Json reply = module_command(c.command, c.data);
    EXPECT_EQ(reply["code"], Json(13)) << c.data.dump();
    EXPECT_EQ(reply["message"], Json(c.message)) << c.data.dump();
    EXPECT_EQ(reply["command"], Json(c.command));
    EXPECT_EQ(reply["data"], c.data);
  }
  // Nothing was subscribed and no filter added.
  EXPECT_EQ(get(Json::object{})["code"], Json(119));
  EXPECT_EQ(smart_filter_count(camera_), 0u);
}

TEST_F(SnapshotTest, OpenWithoutACameraReportsTheCameraCode)
{
  // Releasing the stage destroys the camera, and the new empty stage has no source, so Open finds
  // no camera to put its filter on.
  stage_.reset();
  Stage empty;
  const Json reply = open(Json::object{{"interval", 0}, {"count", 3}});
  EXPECT_EQ(reply["code"], Json(2501));
  EXPECT_EQ(reply["message"], Json("enable_filter"));
  EXPECT_EQ(get(Json::object{})["code"], Json(119));
}

TEST_F(SnapshotTest, WithoutHeartIntervalTheSubscriptionEndsAfter305Seconds)
{
  // With no heart_interval given, the subscription is expected to outlive 305 s and to end one
  // second later.
  ASSERT_EQ(open(Json::object{{"interval", 0}, {"count", 2}})["code"], Json(0));
  Clock::advance_seconds(305);
  ASSERT_TRUE(host().wait_frames(4));
  EXPECT_EQ(get(Json::object{})["code"], Json(0));

  // The recorders are cleared so that the notice found below is the one sent on expiry.
  plugin().ws->clear();
  plugin().wss->clear();
  Clock::advance_seconds(1);
  ASSERT_TRUE(wait_for([] { return !ws_messages("VideoSnapshootDisabled").empty(); }));
  const Json notice = ws_messages("VideoSnapshootDisabled")[0];
  EXPECT_EQ(notice["code"], Json(0));
  EXPECT_EQ(notice["type"], Json("module"));
  EXPECT_EQ(notice["name"], Json("quintar_smart_object"));
  EXPECT_EQ(notice["data"], Json(Json::object{{"message", "heart stopped"}}));
  EXPECT_EQ(plugin().ws->last().get_int("client_type"), 2);
  // The notice goes to both WebSocket procedures, the same number of times.
  EXPECT_EQ(plugin().wss->count(), plugin().ws->count());
  EXPECT_EQ(get(Json::object{})["code"], Json(119));
  // Recognition ended: the filter goes within ten pictures.
  EXPECT_TRUE(wait_for([&] { return smart_filter_count(camera_) == 0; }));
}

TEST_F(SnapshotTest, HeartbeatsKeepTheSubscriptionAlive)
{
  // A heartbeat before any Open is refused with 3001.
  EXPECT_EQ(module_command("VideoSnapshotHeart", Json::object{})["code"], Json(3001));
  ASSERT_EQ(open(Json::object{{"interval", 0}, {"count", 2}, {"heart_interval", 10}})["code"], Json(0));
  for (int i = 0; i < 3; ++i) {
    // With heart_interval 10 a gap of 15 s is still accepted, and 16 s without a heartbeat ends
    // the subscription, matching the 305/306 s limit when no interval is given.
    Clock::advance_seconds(15);
    EXPECT_EQ(module_command("VideoSnapshotHeart", Json::object{})["code"], Json(0));
    ASSERT_TRUE(host().wait_frames(3));
  }
  EXPECT_EQ(get(Json::object{})["code"], Json(0));
  Clock::advance_seconds(16);
  EXPECT_TRUE(wait_for([] { return get(Json::object{})["code"] == Json(119); }));
}

TEST_F(SnapshotTest, OpenWithTheSameParametersKeepsThePictures)
{
  const int64_t t = fill_ring(2);
  EXPECT_EQ(open(Json::object{{"interval", 1000}, {"count", 5}})["code"], Json(0));
  EXPECT_EQ(times(get(Json::object{})), (std::vector<int64_t>{t + 2000, t + 1000}));

  // Other parameters start an empty ring.
  Clock::advance_millis(500);
  EXPECT_EQ(open(Json::object{{"interval", 2000}, {"count", 5}})["code"], Json(0));
  std::vector<int64_t> ts;
  ASSERT_TRUE(wait_for([&] {
    ts = times(get(Json::object{{"count", 5}}));
    return !ts.empty();
  }));
  EXPECT_EQ(ts, (std::vector<int64_t>{Clock::millis()}));
}

TEST_F(SnapshotTest, AnEmptySelectionHasNoFramesMember)
{
  ASSERT_EQ(open(Json::object{{"interval", 0}, {"count", 0}})["code"], Json(0));
  ASSERT_TRUE(host().wait_frames(3));
  const Json reply = get(Json::object{});
  EXPECT_EQ(reply["code"], Json(0));
  // With count 0 nothing is kept, and the reply carries no "frames" member at all rather than an
  // empty array.
  EXPECT_TRUE(reply["data"]["frames"].is_null());
}

TEST_F(SnapshotTest, CloseEndsTheSubscription)
{
  ASSERT_EQ(open(Json::object{{"interval", 0}, {"count", 2}})["code"], Json(0));
  EXPECT_EQ(module_command("VideoSnapshotClose", Json::object{})["code"], Json(0));
  EXPECT_EQ(get(Json::object{})["code"], Json(119));
  // Close also stops the detection centre and removes the filter from the camera.
  EXPECT_FALSE(centre()->is_running());
  EXPECT_EQ(smart_filter_count(camera_), 0u);
}

TEST_F(SnapshotTest, TheFirstThreeGetsOfTheProcessSendAUsageRecord)
{
  ASSERT_EQ(open(Json::object{{"interval", 0}, {"count", 2}})["code"], Json(0));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(get(Json::object{})["code"], Json(0));
  size_t records = 0;
  const std::regex text("frames: [0-9]+");
  // Four Gets are made, but only three "P0501" records of type "Plugin" with text "frames: N" are
  // expected.
  for (const auto &call : plugin().bi_log->calls()) {
    if (call.get_string("log_no") != "P0501")
      continue;
    ++records;
    EXPECT_EQ(call.get_string("log_type"), "Plugin");
    EXPECT_TRUE(std::regex_match(call.get_string("log_text"), text)) << call.get_string("log_text");
  }
  EXPECT_EQ(records, 3u);
}
