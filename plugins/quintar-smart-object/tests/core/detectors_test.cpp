// The body-part and toy detectors on generated models: the result objects, the load results
// and log lines, stops during the delay and during a slow load, and the whole path from a
// camera picture to a page event.

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "core/detection_center.hpp"
#include "core/dlib_detector.hpp"
#include "core/subscribers.hpp"
#include "core/toy_detector.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace quintar::so;
using namespace so_test;
using namespace std::chrono_literals;
using castkit::testing::ObsHost;

namespace {

// Joins the compile-time SO_CORE_MODELS_DIR with a set name; each set is one folder of generated
// model files that a folder_locator then searches.
std::string models(const std::string &set)
{
  return std::string(SO_CORE_MODELS_DIR) + "/" + set;
}

// 360 rows by 640 columns of one flat 3-channel colour; its size is what the results report as
// width 640 and height 360.
cv::Mat frame640x360()
{
  return cv::Mat(360, 640, CV_8UC3, cv::Scalar(40, 80, 120));
}

// Zero delay, then initialize and wait_loaded, so load_result, is_running and the model flags are
// settled when this returns; D must take a locator and a delay.
template <class D> std::unique_ptr<D> loaded(const std::string &set)
{
  auto d = std::make_unique<D>(folder_locator(models(set)), 0ms);
  d->initialize();
  d->wait_loaded();
  return d;
}

// A point as the two-element JSON array [x, y], the form head points take in a result's JSON.
json11::Json pt(int x, int y)
{
  return json11::Json::array{x, y};
}

// The expected five points of a box given as corners: top middle, right middle, bottom middle,
// left middle, centre. The integer division truncates, so (10, 10, 31, 31) gives cx = cy = 20, as
// the five_points check below expects.
json11::Json five(int x0, int y0, int x1, int y1)
{
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  return json11::Json::array{pt(cx, y0), pt(x1, cy), pt(cx, y1), pt(x0, cy), pt(cx, cy)};
}

// json11 keeps object items in a std::map, so the keys come out sorted; the key lists the tests
// compare are in that order.
std::vector<std::string> keys(const json11::Json &object)
{
  std::vector<std::string> out;
  for (const auto &[key, value] : object.object_items())
    out.push_back(key);
  return out;
}

} // namespace

// ---- pure steps -----------------------------------------------------------------------------

TEST(BodyParts, LabelTable)
{
  // Indices 0 to 7 map to these labels in this order.
  const char *labels[] = {"Chest", "penis", "anus", "pussy", "butt", "hand", "mouth", "foot"};
  for (int i = 0; i < 8; ++i)
    EXPECT_STREQ(part_label(i), labels[i]);
  // An index outside 0..7 gives an empty string, not a null pointer.
  EXPECT_STREQ(part_label(-1), "");
  EXPECT_STREQ(part_label(8), "");
}

TEST(BodyParts, ClipKeepsTheUnclippedFarCorner)
{
  // The input reads as x, y, width, height and the output as corners: (-10, -5) with size 30x20
  // has its far corner at (20, 15), and only the near corner is clipped to (0, 0).
  EXPECT_EQ(clip_part_box({-10, -5, 30, 20}, 640, 360), (PartBox{0, 0, 20, 15}));
  // The far corner (660, 390) is held to the frame's (640, 360).
  EXPECT_EQ(clip_part_box({600, 350, 60, 40}, 640, 360), (PartBox{600, 350, 640, 360}));
  // A box that starts past the frame's width clips to an empty box.
  EXPECT_TRUE(clip_part_box({680, 30, 40, 40}, 640, 360).empty());
  // five_points works on corners; (10, 10, 31, 31) gives the centre (20, 20) after truncation.
  EXPECT_EQ(to_json(five_points({10, 10, 31, 31})).dump(),
            "[[20, 10], [31, 20], [20, 31], [10, 20], [20, 20]]");
}

TEST(BodyParts, ChestPairing)
{
  // Each case gives the found boxes and the expected output: paired boxes are written next to each
  // other, the one with the smaller x0 first, and boxes left without a partner are dropped. In the
  // first case the centres (370, 118) and (320, 120) are about 50 apart, less than the 40x40
  // diagonal of about 56.6, so they pair.
  struct Case {
    std::vector<PartBox> in;
    std::vector<PartBox> out;
  } cases[] = {
      // Side by side, the right one higher: left one written first.
      {{{350, 98, 390, 138}, {300, 100, 340, 140}}, {{300, 100, 340, 140}, {350, 98, 390, 138}}},
      // A single box is dropped.
      {{{300, 100, 340, 140}}, {}},
      // Centres exactly one diagonal apart (30-40-50): not closer, no pair.
      {{{0, 0, 30, 40}, {30, 40, 60, 80}}, {}},
      // Equal x0: box i first.
      {{{100, 100, 140, 140}, {100, 110, 140, 150}}, {{100, 100, 140, 140}, {100, 110, 140, 150}}},
      // The first partner in order wins; the third finds none left and is dropped.
      {{{0, 0, 40, 40}, {30, 0, 70, 40}, {60, 0, 100, 40}}, {{0, 0, 40, 40}, {30, 0, 70, 40}}},
      // Two pairs stay adjacent.
      {{{0, 0, 40, 40}, {300, 0, 340, 40}, {30, 5, 70, 45}, {270, 5, 310, 45}},
       {{0, 0, 40, 40}, {30, 5, 70, 45}, {270, 5, 310, 45}, {300, 0, 340, 40}}},
  };
  // In the last case box 0 pairs with box 2 and box 1 with box 3; each pair follows the order of
  // its first box, and inside the second pair 270 comes before 300.
  for (const Case &c : cases)
    EXPECT_EQ(pair_chests(c.in), c.out);
}

TEST(BodyParts, JawReflection)
{
  // 68 key points, all at a filler value except the three the reflection uses: 0 and 16 set the
  // mirror point, and 8 is checked.
  std::vector<cv::Point> points(68, cv::Point(7, 9));
  points[0] = {100, 200};
  points[16] = {201, 200};
  points[8] = {150, 260};
  // The result is the 68 points, then 17 mirrored points (index 68 + k mirrors point 16 - k), then
  // two top corners taken from the last three arguments as x, y and width: (64, 128) and (64 +
  // 128, 128).
  const std::vector<cv::Point> head = head_points(points, 64, 128, 128);
  // 68 + 17 + 2 = 87.
  ASSERT_EQ(head.size(), 87u);
  // mx = 150 * 2 = 300 (the middle 150.5 truncated), my = 400.
  EXPECT_EQ(head[68], cv::Point(99, 200));  // point 16
  EXPECT_EQ(head[76], cv::Point(150, 140)); // point 8
  EXPECT_EQ(head[84], cv::Point(200, 200)); // point 0
  // Point 14 is the filler (7, 9), so it mirrors to (300 - 7, 400 - 9).
  EXPECT_EQ(head[70], cv::Point(293, 391)); // point 14
  EXPECT_EQ(head[85], cv::Point(64, 128));
  EXPECT_EQ(head[86], cv::Point(192, 128));
  // Negative sums truncate toward zero too: (-3 + 0) / 2 = -1.
  std::vector<cv::Point> left(68, cv::Point(0, 0));
  left[0] = {-3, 0};
  // mx = -1 * 2 = -2, so point 16 at (0, 0) mirrors to (-2 - 0, 0 - 0).
  EXPECT_EQ(head_points(left, 0, 0, 0)[68], cv::Point(-2, 0));
}

// ---- the body-part detector on models -----------------------------------------------------------

TEST(DlibDetectorModels, PartTableChestPairAndClippedHead)
{
  // The clock is fixed at 1700000000123 ms, which is the ts the result must carry.
  TestClockScope clock;
  // The "full" set gives part boxes for several labels, a chest pair and a mouth box partly past
  // the right edge.
  auto d = loaded<DlibDetector>("full");
  ASSERT_EQ(d->load_result(), 0);
  ASSERT_TRUE(d->is_running());
  DetectResult typed;
  // A body-part result fills body_parts and leaves toys null.
  ASSERT_TRUE(d->detect(frame640x360(), 2, typed));
  ASSERT_NE(typed.body_parts(), nullptr);
  EXPECT_EQ(typed.toys(), nullptr);
  // The chest boxes come out in pair order, the left box first, as in the first pairing case.
  EXPECT_EQ(typed.body_parts()->parts.at("chest"),
            (std::vector<FivePoints>{five_points({300, 100, 340, 140}), five_points({350, 98, 390, 138})}));
  // Index 85 is the head's top-left corner, the clipped mouth box's corner.
  EXPECT_EQ(typed.body_parts()->heads.at(0).at(85), cv::Point(590, 230));
  const json11::Json result = typed.json();

  // Only labels with entries appear, so hand, mouth, foot and anus have no keys here; the rest are
  // the frame's fields.
  EXPECT_EQ(keys(result), (std::vector<std::string>{"butt", "chest", "factor", "heads", "height", "penis",
                                                    "pussy", "ts", "width"}));
  EXPECT_EQ(result["penis"], json11::Json(json11::Json::array{five(10, 10, 30, 30)}));
  EXPECT_EQ(result["pussy"], json11::Json(json11::Json::array{five(40, 10, 60, 40)}));
  EXPECT_EQ(result["butt"], json11::Json(json11::Json::array{five(70, 10, 90, 30)}));
  EXPECT_EQ(result["chest"],
            json11::Json(json11::Json::array{five(300, 100, 340, 140), five(350, 98, 390, 138)}));
  // Width and height are the picture's own size; factor is passed through from detect unchanged.
  EXPECT_EQ(result["width"], 640);
  EXPECT_EQ(result["height"], 360);
  EXPECT_EQ(result["factor"], 2);
  EXPECT_EQ(result["ts"].dump(), "1700000000123");

  // The mouth at the right edge is clipped to (590, 230, 50, 40); the one wholly outside is
  // skipped and the frame still gives its result.
  ASSERT_EQ(result["heads"].array_items().size(), 1u);
  const json11::Json &head = result["heads"][0];
  ASSERT_EQ(head.array_items().size(), 87u);
  // Head points are in the picture's pixels, not multiplied by the factor.
  EXPECT_EQ(head[0], pt(604, 252));
  EXPECT_EQ(head[1], pt(615, 250));
  EXPECT_EQ(head[8], pt(623, 271));
  EXPECT_EQ(head[16], pt(640, 252)); // 643 clipped to W
  // The mirror uses the already clipped points: (604 + 640) / 2 * 2 = 1244 and (252 + 252) / 2 * 2
  // = 504, so point 16 at (640, 252) mirrors to (604, 252); an unclipped 643 would give 1246
  // instead.
  EXPECT_EQ(head[68], pt(604, 252)); // mx = 1244, my = 504
  // Point 8 at (623, 271) mirrors to (1244 - 623, 504 - 271).
  EXPECT_EQ(head[76], pt(621, 233));
  EXPECT_EQ(head[85], pt(590, 230));
  // The top edge runs from x 590 to 590 + 50 = 640, already inside the frame.
  EXPECT_EQ(head[86], pt(640, 230));
}

TEST(DlibDetectorModels, JawReflectionExample)
{
  // The "head" set gives the key points of the JawReflection case, with no part boxes.
  auto d = loaded<DlibDetector>("head");
  DetectResult typed;
  ASSERT_TRUE(d->detect(frame640x360(), 1, typed));
  const json11::Json result = typed.json();
  ASSERT_EQ(result["heads"].array_items().size(), 1u);
  const json11::Json &head = result["heads"][0];
  EXPECT_EQ(head[0], pt(100, 200));
  EXPECT_EQ(head[16], pt(201, 200));
  EXPECT_EQ(head[8], pt(150, 260));
  EXPECT_EQ(head[76], pt(150, 140));
  EXPECT_EQ(head[85], pt(64, 128));
  EXPECT_EQ(head[86], pt(192, 128));
  // No part label keys at all when the model finds no parts; the frame fields and heads remain.
  EXPECT_EQ(keys(result), (std::vector<std::string>{"factor", "heads", "height", "ts", "width"}));
}

// A damaged or foreign key-point model gives jaw point 0 and point 67 one outside value each;
// the other points are as the model "head" has them. A value that is not a number fails the
// frame as a failed inference does, before any smoother took a point of it; a finite value
// beyond the frame is held to the nearer edge.
TEST(DlibDetectorModels, KeyPointModelOutputsOutsideTheFrame)
{
  // Per model set: whether detect must throw, and the expected points 0 and 67 when it does not.
  struct Case {
    const char *set;
    bool fails;
    cv::Point p0, p67;
  };
  // Values past the frame are held to the nearer edge: 1e30 and 2e7 to (640, 360), -2e7 to (0, 0);
  // the "head" row is the reference.
  const Case cases[] = {
      {"head", false, {100, 200}, {128, 192}},
      {"kp_nan", true, {}, {}},
      {"kp_inf", true, {}, {}},
      {"kp_minus_inf", true, {}, {}},
      {"kp_1e30", false, {640, 360}, {640, 360}},
      {"kp_2e7", false, {640, 360}, {640, 360}},
      {"kp_minus_2e7", false, {0, 0}, {0, 0}},
  };
  for (const Case &c : cases) {
    auto d = loaded<DlibDetector>(c.set);
    ASSERT_TRUE(d->is_running()) << c.set;
    // The result starts as a toy result so the test can see that a throwing detect leaves it as it
    // was.
    DetectResult result(ToyResult{});
    if (c.fails) {
      // Not-a-number and infinite outputs make detect throw, and the caller's result still holds
      // its toy content.
      EXPECT_THROW(d->detect(frame640x360(), 1, result), std::exception) << c.set;
      EXPECT_NE(result.toys(), nullptr) << c.set;
      continue;
    }
    ASSERT_TRUE(d->detect(frame640x360(), 1, result)) << c.set;
    ASSERT_NE(result.body_parts(), nullptr) << c.set;
    ASSERT_EQ(result.body_parts()->heads.size(), 1u) << c.set;
    const std::vector<cv::Point> &head = result.body_parts()->heads[0];
    EXPECT_EQ(head.at(0), c.p0) << c.set;
    EXPECT_EQ(head.at(67), c.p67) << c.set;
    // Point 8 is not touched by the bad outputs and keeps the value the "head" set gives it.
    EXPECT_EQ(head.at(8), cv::Point(150, 260)) << c.set;
  }
}

TEST(DlibDetectorModels, EmptyFramePayload)
{
  TestClockScope clock;
  auto d = loaded<DlibDetector>("empty");
  DetectResult result;
  // Nothing found still counts as a detection and returns true.
  ASSERT_TRUE(d->detect(frame640x360(), 3, result));
  // An empty frame keeps heads as an empty array and ts, but has no label keys.
  EXPECT_EQ(result.json().dump(),
            R"({"factor": 3, "heads": [], "height": 360, "ts": 1700000000123, "width": 640})");
}

TEST(DlibDetectorModels, NotRunningLeavesTheResultUntouched)
{
  // initialize is never called, so nothing loads and the detector is not running.
  DlibDetector d(folder_locator(models("full")), 0ms);
  DetectResult result(ToyResult{});
  // detect returns false and leaves the caller's result as it was.
  EXPECT_FALSE(d.detect(frame640x360(), 1, result));
  EXPECT_NE(result.toys(), nullptr);
}

TEST(DlibDetectorModels, MissingPartModel)
{
  auto &host = ObsHost::instance();
  host.clear_log();
  // The "no_parts" set lacks only the part model.
  auto d = loaded<DlibDetector>("no_parts");
  // 102 is the result a missing model file gives in these tests; the key-point model is still
  // loaded, but the detector does not run without both models.
  EXPECT_EQ(d->load_result(), 102);
  EXPECT_FALSE(d->is_running());
  EXPECT_FALSE(d->has_part_model());
  EXPECT_TRUE(d->has_key_point_model());
  EXPECT_EQ(host.log_count("not exist"), 1u);
  // The warning names the relative path asked of the locator, not the folder.
  EXPECT_EQ(host.log_count("[quintar: smart-object] openvino_model/part_detection.xml not exist"), 1u);
  // Every "not exist" line is logged at warning level.
  for (const auto &line : host.log()) {
    if (line.text.find("not exist") != std::string::npos) {
      EXPECT_EQ(line.level, LOG_WARNING);
    }
  }
}

TEST(DlibDetectorModels, BrokenModelAndNoModels)
{
  auto &host = ObsHost::instance();
  host.clear_log();
  auto broken = loaded<DlibDetector>("broken");
  // A file that is present but cannot be read gives 11, logged once with the load_impl prefix.
  EXPECT_EQ(broken->load_result(), 11);
  EXPECT_FALSE(broken->is_running());
  EXPECT_EQ(host.log_count("[quintar: smart-object] DlibDetector load_impl failed: "), 1u);

  host.clear_log();
  auto none = loaded<DlibDetector>("none");
  // With neither file present the result is still 102.
  EXPECT_EQ(none->load_result(), 102);
  EXPECT_EQ(host.log_count("[quintar: smart-object] openvino_model/face_keypoints.xml not exist"), 1u);
  // Both missing files are logged, so the load does not stop at the first one.
  EXPECT_EQ(host.log_count("not exist"), 2u);
}

TEST(DlibDetectorModels, StopDuringTheDelayLoadsNothing)
{
  // A one-hour delay, so stop always comes while the load is still waiting.
  DlibDetector d(folder_locator(models("full")), 1h);
  d.initialize();
  d.stop();
  // load_result stays 0 even though nothing was loaded, so 0 alone does not show that a load
  // happened.
  EXPECT_EQ(d.load_result(), 0);
  EXPECT_FALSE(d.has_part_model());
  EXPECT_FALSE(d.is_running());
}

TEST(DlibDetectorModels, StopDuringASlowLoad)
{
  // entered signals that the load is inside the locator; release lets it go on.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Only the first locator call blocks; exchange makes it fire once even if calls come from more
  // than one thread.
  std::atomic<bool> first{true};
  const ModelLocator plain = folder_locator(models("full"));
  DlibDetector d(
      [&](const std::string &relative) {
        if (first.exchange(false)) {
          entered.set_value();
          released.wait();
        }
        return plain(relative);
      },
      0ms);
  d.initialize();
  // Wait until the background load is blocked inside the locator before stopping.
  entered.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { d.stop(); });
  // stop must still be waiting for the load after 50 ms.
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  // Once the load goes on, stop returns.
  release.set_value();
  stopped.get();
  EXPECT_EQ(d.load_result(), 0);
  // The load finishes after stop and keeps its models, but no worker is started.
  EXPECT_TRUE(d.has_part_model());
  EXPECT_FALSE(d.is_running());
}

// ---- the toy detector -------------------------------------------------------------------------

TEST(ToyDetectorModels, ToysAsTheModelGivesThem)
{
  auto d = loaded<ToyDetector>("full");
  ASSERT_TRUE(d->is_running());
  DetectResult result;
  // The toy result comes from the "full" set's toy model, at factor 2.
  ASSERT_TRUE(d->detect(frame640x360(), 2, result));
  ASSERT_NE(result.toys(), nullptr);
  EXPECT_EQ(result.toys()->toys.size(), 4u);
  // y 590 lies past the 360-row frame; toy boxes are not clipped.
  EXPECT_EQ(result.toys()->toys[3].box, cv::Rect(212, 590, 16, 20));
  // Boxes past the frame's bottom are kept as computed.
  EXPECT_EQ(result.json().dump(),
            R"({"factor": 2, "height": 360, "toys": [)"
            R"({"box": [0, 500, 25, 10], "class_id": 1}, {"box": [15, 500, 25, 10], "class_id": 1}, )"
            R"({"box": [0, 590, 21, 20], "class_id": 1}, {"box": [212, 590, 16, 20], "class_id": 1}], )"
            R"("width": 640})");
}

TEST(ToyDetectorModels, FrameWithoutToys)
{
  auto d = loaded<ToyDetector>("empty");
  DetectResult result;
  ASSERT_TRUE(d->detect(frame640x360(), 3, result));
  // No toys gives an empty toys array with the frame fields.
  EXPECT_EQ(result.json().dump(), R"({"factor": 3, "height": 360, "toys": [], "width": 640})");
}

TEST(ToyDetectorModels, MissingAndBrokenModel)
{
  auto &host = ObsHost::instance();
  host.clear_log();
  // The "head" set has no toy model file.
  auto missing = loaded<ToyDetector>("head");
  EXPECT_EQ(missing->load_result(), 102);
  EXPECT_FALSE(missing->is_running());
  EXPECT_EQ(host.log_count("[quintar: smart-object] openvino_model/best.xml not exist"), 1u);
  DetectResult result;
  // A detector that is not running returns false and leaves the default result empty.
  EXPECT_FALSE(missing->detect(frame640x360(), 1, result));
  EXPECT_TRUE(result.empty());

  host.clear_log();
  auto broken = loaded<ToyDetector>("broken");
  EXPECT_EQ(broken->load_result(), 11);
  // The log prefix names ToyDetector, so each detector's failure can be told apart.
  EXPECT_EQ(host.log_count("[quintar: smart-object] ToyDetector load_impl failed: "), 1u);
}

// Models whose rows are not finite, huge or of negative size (the fixtures of the model tests):
// only their sound row reaches a typed result, the zoom's kept box and the head points.
TEST(BrokenModels, OnlySoundRowsReachTheResultsAndTheZoom)
{
  // The broken fixtures come from CASTKIT_TEST_MODELS_DIR, outside the generated sets.
  const std::string fixtures = CASTKIT_TEST_MODELS_DIR;
  // The locator ignores the relative path and always returns the broken toy model.
  ToyDetector toys([&](const std::string &) { return fixtures + "/toy_broken.xml"; }, 0ms);
  toys.initialize();
  toys.wait_loaded();
  ASSERT_TRUE(toys.is_running());
  // The third argument 1 makes the subscriber keep the typed result without sending it.
  auto keep = std::make_shared<FeedbackToysSubscriber>("toys_sub_zoom", 1, 1, 0, 0);
  ASSERT_TRUE(toys.add_subscriber(keep));
  // A 640x640 black picture, detected at factor 3.
  const cv::Mat square(640, 640, CV_8UC3, cv::Scalar::all(0));
  DetectResult result;
  ASSERT_TRUE(toys.detect(square, 3, result));
  ASSERT_NE(result.toys(), nullptr);
  ASSERT_EQ(result.toys()->toys.size(), 1u);
  // Of the broken model's rows only this one reaches the result.
  EXPECT_EQ(result.toys()->toys[0].box, cv::Rect(100, 100, 50, 50));
  toys.dispatch_detect_result(square, result);
  ASSERT_TRUE(keep->kept_frame());
  // The kept frame is in camera pixels, the picture times the factor: 640 * 3 = 1920, x 100 * 3 =
  // 300, width 50 * 3 = 150.
  EXPECT_EQ(keep->kept_frame()->width, 1920);
  EXPECT_EQ(keep->kept_frame()->box.x, 300);
  EXPECT_EQ(keep->kept_frame()->box.width, 150);
  toys.stop();

  const ModelLocator key_points = folder_locator(models("full"));
  DlibDetector parts(
      [&](const std::string &relative) {
        // Only the part model is swapped for the broken fixture; the key-point model comes from
        // the "full" set.
        return relative == kPartModelFile ? fixtures + "/part_broken.xml" : key_points(relative);
      },
      0ms);
  parts.initialize();
  parts.wait_loaded();
  ASSERT_TRUE(parts.is_running());
  ASSERT_TRUE(parts.detect(square, 2, result));
  ASSERT_NE(result.body_parts(), nullptr);
  // No part row is sound, so no labels at all, yet the head from the mouth row still comes
  // through.
  EXPECT_TRUE(result.body_parts()->parts.empty());
  ASSERT_EQ(result.body_parts()->heads.size(), 1u);
  // The mouth row's box, (288, 164) 64 wide, gives the head's top corners.
  EXPECT_EQ(result.body_parts()->heads[0].at(85), cv::Point(288, 164));
  // The top-right corner is 288 + 64 = 352.
  EXPECT_EQ(result.body_parts()->heads[0].at(86), cv::Point(352, 164));
  for (const cv::Point &p : result.body_parts()->heads[0]) {
    // The bound allows at most one picture side past each edge.
    EXPECT_TRUE(p.x >= -640 && p.x <= 1280 && p.y >= -640 && p.y <= 1280) << p;
  }
  parts.stop();
}

TEST(ToyDetectorModels, StopDuringTheDelay)
{
  // As in the body-part case, a one-hour delay cut short by stop leaves load_result 0 and no
  // model.
  ToyDetector d(folder_locator(models("full")), 1h);
  d.initialize();
  d.stop();
  EXPECT_EQ(d.load_result(), 0);
  EXPECT_FALSE(d.has_model());
  EXPECT_FALSE(d.is_running());
}

// ---- module data files ----------------------------------------------------------------------------

TEST(ModelFiles, FoundAmongTheModulesDataFiles)
{
  // Loads the empty probe module with the "full" set as its data folder.
  obs_module_t *module = ObsHost::instance().load_module(SO_CORE_PROBE_MODULE, models("full"));
  ASSERT_NE(module, nullptr);
  const ModelLocator locate = module_file_locator(module);
  // The locator resolves a relative path to a file inside the module's data folder.
  EXPECT_EQ(locate(kToyModelFile), models("full") + "/openvino_model/best.xml");
  // A file that is not there gives an empty string, as does a null module.
  EXPECT_EQ(locate("openvino_model/missing.xml"), "");
  EXPECT_EQ(module_file_locator(nullptr)(kToyModelFile), "");
}

// ---- from a camera picture to page events ------------------------------------------------------------

TEST(DetectorPipeline, CameraPictureToPageEvents)
{
  TestClockScope clock;
  // Records every call of the feedback procedure; each page event is one call.
  auto &recorder = castkit::testing::record_proc("void __quintar_feedback_ForwardJSMessage()");
  auto centre = std::make_shared<DetectionCenter>();
  CenterServices services;
  // UI tasks are dropped; this path never needs them.
  services.post_to_ui = [](std::function<void()>) {};
  // The factory gives the body-part detector the "empty" set and the toy detector the "full" set;
  // any other id gets no detector.
  services.make_detector = [](int32_t id) -> std::shared_ptr<Detector> {
    if (id == kDetectorBodyParts)
      return std::make_shared<DlibDetector>(folder_locator(models("empty")), 0ms);
    if (id == kDetectorToys)
      return std::make_shared<ToyDetector>(folder_locator(models("full")), 0ms);
    return nullptr;
  };
  centre->set_services(services);
  ASSERT_TRUE(centre->initialize());
  for (int id : {0, 1})
    std::static_pointer_cast<ModelDetector>(centre->detector(id))->wait_loaded();
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FeedbackSubscriber>(42, 0, 0), kDetectorBodyParts));
  ASSERT_TRUE(centre->add_subscriber(std::make_shared<FeedbackToysSubscriber>("toys_sub_1_abc", 5, 0, 0, 0),
                                     kDetectorToys));

  // A 1280x720 BGRA frame with a stride of 1280 * 4 bytes.
  std::vector<uint8_t> bgra(1280 * 720 * 4, 128);
  centre->push_frame(bgra.data(), 1280 * 4, 1280, 720, false);
  // Two calls are expected, one per subscriber.
  ASSERT_TRUE(recorder.wait_for(2));
  centre->stop();

  // Calls are keyed by event name, so a repeated event keeps only its last call.
  std::map<std::string, castkit::testing::RecordedCall> by_event;
  for (const auto &call : recorder.calls())
    by_event[call.get_string("event")] = call;
  ASSERT_TRUE(by_event.count(kHeadPointsEvent));
  ASSERT_TRUE(by_event.count(kToysDetectEvent));
  EXPECT_EQ(by_event[kHeadPointsEvent].get_int("id"), 42);
  // The centre hands the detectors a 640x360 picture with factor 2 (1280 / 640); the head event
  // adds code, func, module and the clock as time around the result.
  EXPECT_EQ(
      by_event[kHeadPointsEvent].get_string("message"),
      R"({"code": 0, "data": {"factor": 2, "heads": [], "height": 360, "ts": 1700000000123, "width": 640}, )"
      R"("func": "HeadPoints", "module": "quintar_smart_object", "time": 1700000000123})");
  // The toy event carries id -1 and no time.
  EXPECT_EQ(by_event[kToysDetectEvent].get_int("id"), -1);
  std::string err;
  const json11::Json toys = json11::Json::parse(by_event[kToysDetectEvent].get_string("message"), err);
  EXPECT_EQ(toys["data"]["factor"], 2);
  EXPECT_EQ(toys["data"]["toys"].array_items().size(), 4u);
  EXPECT_EQ(toys["func"], "ToysDetect");
}

TEST(DetectorPipeline, DefaultTableAndAnEarlyExit)
{
  auto centre = std::make_shared<DetectionCenter>();
  CenterServices services;
  // No make_detector, so the centre builds its own body-part and toy detectors on this locator;
  // the snapshot detector comes from make_snapshot_detector.
  services.locate_model = folder_locator(models("full"));
  services.make_snapshot_detector = [] { return std::make_shared<FakeDetector>(); };
  centre->set_services(services);
  ASSERT_TRUE(centre->initialize());
  auto parts = std::dynamic_pointer_cast<DlibDetector>(centre->detector(kDetectorBodyParts));
  auto toys = std::dynamic_pointer_cast<ToyDetector>(centre->detector(kDetectorToys));
  ASSERT_TRUE(parts && toys);
  EXPECT_TRUE(std::dynamic_pointer_cast<FakeDetector>(centre->detector(kDetectorSnapshots)));
  // The fake starts itself on initialize.
  EXPECT_TRUE(centre->detector(kDetectorSnapshots)->is_running());

  // EXIT within the load delays: the waits end at once and nothing is loaded or started.
  const auto start = std::chrono::steady_clock::now();
  centre->stop();
  // stop during the load delays returns at once rather than waiting out the delays.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(parts->has_part_model());
  EXPECT_FALSE(toys->has_model());
  EXPECT_FALSE(parts->is_running() || toys->is_running());
  // After stop the centre's table no longer holds the body-part detector.
  EXPECT_EQ(centre->detector(kDetectorBodyParts), nullptr);
}
