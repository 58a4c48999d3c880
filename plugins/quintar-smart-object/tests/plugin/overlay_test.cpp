// The toy zoom overlay end to end: a camera, the smart-object filter with a zoom subscription
// and a probe filter after it that reads back what the filter drew.
#include "so_case.hpp"

using namespace so_test;
using json11::Json;
using quintar::so::kDetectorToys;

namespace {

class OverlayTest : public SoCase {
protected:
  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 180;

  void SetUp() override
  {
    SoCase::SetUp();
    stage_ = std::make_unique<Stage>();
    camera_ = stage_->add_camera("cam");
    // Pixel (x, y) = B x, G y, R 128.
    std::vector<uint8_t> bgra(kWidth * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint8_t *p = &bgra[(y * kWidth + x) * 4];
        p[0] = static_cast<uint8_t>(x & 255);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 128;
        p[3] = 255;
      }
    ct::fake_camera_output(camera_, kWidth, kHeight, bgra.data());
  }
  void TearDown() override
  {
    if (probe_) {
      ct::remove_filter_between_frames(camera_, probe_);
      obs_source_release(probe_);
    }
    SoCase::TearDown();
    stage_.reset();
  }

  // Subscribes the filter's toy zoom and puts the probe after the filter; returns the toy name.
  std::string subscribe(const Json &data)
  {
    EXPECT_EQ(bridge("EnableToysDetect", data)["code"], Json(0));
    EXPECT_EQ(smart_filter_count(camera_), 1u);
    probe_ = obs_source_create(ct::kProbeFilterId, "probe", nullptr, nullptr);
    obs_source_filter_add(camera_, probe_);
    return toy_name_of(smart_filters(camera_)[0]);
  }

  // Hands a toy result to the named subscriber as the toy detector would.
  void toy_result(const std::string &name, std::vector<cv::Rect> boxes, int width = kWidth,
                  int height = kHeight, int factor = 1)
  {
    quintar::so::ToyResult result{{}, width, height, factor};
    for (const cv::Rect &box : boxes)
      result.toys.push_back({box, 1});
    const auto subscriber = centre()->find_subscriber<quintar::so::Subscriber>(kDetectorToys, name);
    ASSERT_NE(subscriber, nullptr);
    subscriber->on_frame(cv::Mat(), quintar::so::DetectResult(std::move(result)));
  }

  static std::vector<cv::Rect> one_toy(int x, int y, int w, int h) { return {cv::Rect(x, y, w, h)}; }

  // Waits for the next frames of the probe and returns the newest.
  ct::ProbeFrame next_frame()
  {
    EXPECT_TRUE(ct::probe_wait(probe_, 2));
    return ct::probe_last(probe_);
  }

  static bool is_source_pixel(const ct::ProbeFrame &f, uint32_t x, uint32_t y)
  {
    return f.pixel(x, y) == (0xFF800000u | (y << 8) | (x & 255));
  }

  std::unique_ptr<Stage> stage_;
  obs_source_t *camera_ = nullptr;
  obs_source_t *probe_ = nullptr;
};

// Defaults on 320x180: r = int(180 * 0.5 * 0.4) / 1.2 = 30, R = 36, disc centre (264, 56).
constexpr uint32_t kDiscX = 264;
constexpr uint32_t kDiscY = 56;

} // namespace

TEST_F(OverlayTest, TheDiscShowsTheToyMagnifiedInTheTopRightCorner)
{
  const std::string name = subscribe(Json::object{{"func", 1}});
  ct::ProbeFrame f = next_frame();
  ASSERT_EQ(f.width, kWidth);
  EXPECT_TRUE(is_source_pixel(f, kDiscX, kDiscY)) << std::hex << f.pixel(kDiscX, kDiscY);

  toy_result(name, one_toy(100, 80, 20, 20)); // centre (110, 90)
  ASSERT_TRUE(wait_for([&] {
    f = next_frame();
    return !is_source_pixel(f, kDiscX, kDiscY);
  }));
  const uint32_t centre = f.pixel(kDiscX, kDiscY);
  EXPECT_NEAR(static_cast<int>(centre & 0xFF), 110, 3);
  EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 90, 3);
  // 24 zoomed pixels to the right show 20 source pixels to the right.
  EXPECT_NEAR(static_cast<int>(f.pixel(kDiscX + 24, kDiscY) & 0xFF), 130, 3);
  EXPECT_EQ(f.pixel(kDiscX, kDiscY - 36), 0xFFFFFFFFu); // the ring's top
  EXPECT_TRUE(is_source_pixel(f, 10, 10));
  EXPECT_TRUE(is_source_pixel(f, kDiscX, 170));
  EXPECT_TRUE(is_source_pixel(f, 150, kDiscY));
}

TEST_F(OverlayTest, TheLastBoxIsHeldForDelayFramesWhenTheToyIsMissing)
{
  const std::string name = subscribe(Json::object{{"func", 1}, {"delay_frame", 60}});
  toy_result(name, one_toy(100, 80, 20, 20));
  ASSERT_TRUE(wait_for([&] { return !is_source_pixel(next_frame(), kDiscX, kDiscY); }));

  toy_result(name, {});
  // Still drawn right after the toy went missing...
  EXPECT_FALSE(is_source_pixel(next_frame(), kDiscX, kDiscY));
  // ...and gone after 60 pictures.
  EXPECT_TRUE(wait_for([&] { return is_source_pixel(next_frame(), kDiscX, kDiscY); }));
  ASSERT_TRUE(host().wait_frames(5));
  EXPECT_TRUE(is_source_pixel(next_frame(), kDiscX, kDiscY));
}

TEST_F(OverlayTest, AResultForAnotherPictureSizeDrawsNothing)
{
  const std::string name = subscribe(Json::object{{"func", 1}});
  toy_result(name, one_toy(50, 40, 10, 10), 160, 90, 3);
  ASSERT_TRUE(host().wait_frames(4));
  EXPECT_TRUE(is_source_pixel(next_frame(), kDiscX, kDiscY));
}

TEST_F(OverlayTest, AToySubscriptionWithPageEventsKeepsNothingForTheFilter)
{
  const std::string name = subscribe(Json::object{{"func", 0}});
  toy_result(name, one_toy(100, 80, 20, 20));
  ASSERT_TRUE(host().wait_frames(4));
  EXPECT_TRUE(is_source_pixel(next_frame(), kDiscX, kDiscY));
  // The result went to the pages instead.
  EXPECT_EQ(feedback_messages("event__quintar_smart_object__ToysDetect").size(), 1u);
}

TEST_F(OverlayTest, ANarrowCameraIsDrawnWithoutWritingOutsideThePicture)
{
  const std::string name = subscribe(Json::object{{"func", 1}, {"area_ratio", 0.59}});
  ct::fake_camera_output_color(camera_, 40, 60, 0xFF204080);
  ASSERT_TRUE(wait_for([&] { return next_frame().width == 40; }));
  toy_result(name, one_toy(10, 10, 10, 10), 40, 60, 1);
  ASSERT_TRUE(wait_for([&] {
    const ct::ProbeFrame f = next_frame();
    return f.width == 40 && f.pixel(9, 20) == 0xFFFFFFFFu;
  }));
}
