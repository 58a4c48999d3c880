// The filter's settings, names and read-back.
#include "so_case.hpp"

#include <obs-module.h>

#include <regex>

using namespace so_test;
using quintar::so::kDetectorToys;
using quintar::so::kFilterId;

namespace {

// Exercises the smart-object filter created under kFilterId. It covers its defaults, a fresh
// toy-subscriber name for each instance, and which setting values an update takes. It checks how
// renaming or removing the filter affects the toys detector's subscribers and the pages' notices,
// and when the filter stages a read-back of the picture. SoCase supplies the loaded plug-in, the
// centre and its detectors. ShownFilter is needed wherever settings go through obs_source_update,
// because libobs applies them only at a shown source's tick.
class FilterTest : public SoCase {};

// A private source is not listed among the scene's sources, so the defaults test needs no stage; a
// null settings object leaves every value at its default.
obs_source_t *private_filter(const char *name = "so private", obs_data_t *settings = nullptr)
{
  return obs_source_create_private(kFilterId, name, settings);
}

// libobs applies a video source's settings at its next tick: the filter sits on a colour source
// that is shown.
class ShownFilter {
public:
  // Members are built in declaration order, so stage_ exists before the colour source is added to
  // it and shown.
  ShownFilter()
  {
    colour_ = ct::create_color_source("so shown colour", 0xFF000000, 16, 16);
    stage_.add(colour_);
    filter_ = add_smart_filter(colour_, "smart");
  }
  ~ShownFilter() { obs_source_release(colour_); }

  obs_source_t *filter() const { return filter_; }
  // Two frames guarantee that at least one tick, where libobs applies the pending settings, has
  // run before the caller reads the record; EXPECT lets a timeout be reported without ending the
  // test.
  void apply(obs_data_t *settings) const
  {
    obs_source_update(filter_, settings);
    EXPECT_TRUE(ct::ObsHost::instance().wait_frames(2));
  }

private:
  Stage stage_;
  obs_source_t *colour_ = nullptr;
  obs_source_t *filter_ = nullptr;
};

} // namespace

TEST_F(FilterTest, DefaultsAndAFreshToySubscriberNameForEveryInstance)
{
  // The saved name already matches the expected shape, yet instance a must still get a new one, so
  // a saved name is never reused.
  obs_data_t *saved = obs_data_create();
  obs_data_set_string(saved, "toys_sub_id", "toys_sub_1_abc");
  obs_source_t *a = private_filter("a", saved);
  obs_source_t *b = private_filter("b");
  obs_data_release(saved);

  const std::regex shape("toys_sub_[0-9]+_[0-9a-z]{3}");
  const std::string name_a = toy_name_of(a);
  const std::string name_b = toy_name_of(b);
  EXPECT_TRUE(std::regex_match(name_a, shape)) << name_a;
  EXPECT_TRUE(std::regex_match(name_b, shape)) << name_b;
  EXPECT_NE(name_a, "toys_sub_1_abc");
  EXPECT_NE(name_a, name_b);
  EXPECT_EQ(record_of(a)->toy_subscriber_name(), name_a);

  // b was created with no settings, so both its record and its settings object show the defaults
  // 1.2, 0.4 and 30.
  auto *r = record_of(b);
  EXPECT_DOUBLE_EQ(r->zoom_factor.load(), 1.2);
  EXPECT_DOUBLE_EQ(r->area_ratio.load(), 0.4);
  EXPECT_EQ(r->delay_toy_frame.load(), 30);
  obs_data_t *settings = obs_source_get_settings(b);
  EXPECT_DOUBLE_EQ(obs_data_get_double(settings, "zoom_factor"), 1.2);
  EXPECT_DOUBLE_EQ(obs_data_get_double(settings, "area_ratio"), 0.4);
  obs_data_release(settings);
  obs_source_release(a);
  obs_source_release(b);
}

struct RangeCase {
  const char *key;
  double value;
  double expected;
};

class FilterRangeTest : public SoCase, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(FilterRangeTest, UpdateTakesOnlyValuesInsideTheRange)
{
  const RangeCase c = GetParam();
  ShownFilter shown;
  obs_data_t *s = obs_data_create();
  // delay_toy_frame is an integer setting and is written with set_int; the two ratios are doubles.
  if (std::string(c.key) == "delay_toy_frame")
    obs_data_set_int(s, c.key, static_cast<long long>(c.value));
  else
    obs_data_set_double(s, c.key, c.value);
  shown.apply(s);
  obs_data_release(s);
  auto *r = record_of(shown.filter());
  if (std::string(c.key) == "zoom_factor")
    EXPECT_DOUBLE_EQ(r->zoom_factor.load(), c.expected);
  else if (std::string(c.key) == "area_ratio")
    EXPECT_DOUBLE_EQ(r->area_ratio.load(), c.expected);
  else
    EXPECT_EQ(r->delay_toy_frame.load(), static_cast<int32_t>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FilterRangeTest,
    ::testing::Values(RangeCase{"zoom_factor", 1.0, 1.2}, RangeCase{"zoom_factor", 5.5, 1.2},
                      RangeCase{"zoom_factor", 5.0, 5.0}, RangeCase{"zoom_factor", 1.0001, 1.0001},
                      RangeCase{"area_ratio", 0.6, 0.4}, RangeCase{"area_ratio", 0.1, 0.1},
                      RangeCase{"area_ratio", 0.0999, 0.4}, RangeCase{"area_ratio", 0.61, 0.4},
                      RangeCase{"area_ratio", 0.5999999, 0.5999999}, RangeCase{"delay_toy_frame", 9, 30},
                      RangeCase{"delay_toy_frame", 900, 30}, RangeCase{"delay_toy_frame", 10, 10},
                      RangeCase{"delay_toy_frame", 899, 899}));

TEST_F(FilterTest, ChangingTheToySubscriberNameRemovesTheOldSubscriber)
{
  ShownFilter shown;
  obs_source_t *filter = shown.filter();
  const std::string first = toy_name_of(filter);
  // The subscriber is registered on the centre directly, under the filter's current name, so only
  // the filter's rename can remove it.
  auto add_toy = [&](const std::string &name) {
    centre()->add_subscriber(std::make_shared<quintar::so::FeedbackToysSubscriber>(name, 0, 1, 3, 0),
                             kDetectorToys);
  };
  add_toy(first);
  ASSERT_EQ(detector(kDetectorToys)->subscriber_count(), 1u);

  auto set_name = [&](const char *name) {
    obs_data_t *s = obs_data_create();
    obs_data_set_string(s, "toys_sub_id", name);
    shown.apply(s);
    obs_data_release(s);
  };
  // A new name makes the filter drop the toys detector's subscriber that carries the old name.
  set_name("toys_sub_2_xyz");
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 0u);
  EXPECT_EQ(record_of(filter)->toy_subscriber_name(), "toys_sub_2_xyz");

  // The same name again removes nothing.
  add_toy("toys_sub_2_xyz");
  set_name("toys_sub_2_xyz");
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 1u);

  // An empty name keeps the stored one but still removes its subscriber.
  set_name("");
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 0u);
  EXPECT_EQ(record_of(filter)->toy_subscriber_name(), "toys_sub_2_xyz");
}

TEST_F(FilterTest, RemovingTheFilterEndsItsToySubscriptionAndTellsThePages)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF204060);
  // Enabling head detection and then toy detection puts exactly one smart filter on the camera and
  // one subscriber on the toys detector.
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"head", true}})["code"], json11::Json(0));
  ASSERT_EQ(bridge("EnableToysDetect", json11::Json::object{})["code"], json11::Json(0));
  ASSERT_EQ(smart_filter_count(camera), 1u);
  ASSERT_EQ(detector(kDetectorToys)->subscriber_count(), 1u);

  ct::remove_filter_between_frames(camera, smart_filters(camera)[0]);
  // The toy subscriber is gone as soon as the removal returns, but the page notice is delivered
  // later, so it is polled for.
  EXPECT_EQ(detector(kDetectorToys)->subscriber_count(), 0u);
  ASSERT_TRUE(wait_for([] { return !feedback_messages("event__quintar_smart_object").empty(); }));
  const auto notices = feedback_messages("event__quintar_smart_object");
  EXPECT_EQ(notices[0]["func"], json11::Json("DisableAll"));
  EXPECT_EQ(notices[0]["message"], json11::Json("filter removed"));
  // The page subscription itself stays.
  EXPECT_EQ(detector(quintar::so::kDetectorBodyParts)->subscriber_count(), 1u);
}

TEST_F(FilterTest, AFilterOnANonCameraSourcePassesThePictureThrough)
{
  Stage stage;
  obs_source_t *colour = ct::create_color_source("so colour", 0xFF336699, 64, 48);
  stage.add(colour);
  obs_source_t *filter = add_smart_filter(colour, "smart");
  obs_source_t *probe = obs_source_create(ct::kProbeFilterId, "probe", nullptr, nullptr);
  obs_source_filter_add(colour, probe);
  // Keeping the centre running shows that the pass-through comes from the source not being a
  // camera, not from an idle centre.
  keep_centre_running();

  ASSERT_TRUE(ct::probe_wait(probe, 3));
  EXPECT_TRUE(record_of(filter)->inactive.load());
  const ct::ProbeFrame frame = ct::probe_last(probe);
  ASSERT_EQ(frame.width, 64u);
  EXPECT_EQ(frame.pixel(10, 10), 0xFF336699u);
  // staged_size is read inside the graphics context, where the read-back's surfaces live.
  obs_enter_graphics();
  EXPECT_EQ(record_of(filter)->readback.staged_size(), std::make_pair(0u, 0u));
  obs_leave_graphics();

  ct::remove_filter_between_frames(colour, probe);
  obs_source_release(probe);
  obs_source_release(colour);
}

TEST_F(FilterTest, NothingIsReadBackWhileNobodyIsSubscribed)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  ct::fake_camera_output_color(camera, 64, 48, 0xFF102030);
  obs_source_t *filter = add_smart_filter(camera, "smart");
  // Four frames give the filter time to stage a read-back if it were going to; with no subscriber
  // it stays active but stages nothing.
  ASSERT_TRUE(host().wait_frames(4));
  obs_enter_graphics();
  EXPECT_EQ(record_of(filter)->readback.staged_size(), std::make_pair(0u, 0u));
  obs_leave_graphics();
  EXPECT_FALSE(record_of(filter)->inactive.load());
}

TEST_F(FilterTest, TheStageSurfaceFollowsTheCameraSize)
{
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  obs_source_t *filter = add_smart_filter(camera, "smart");
  keep_centre_running();
  auto stage_size = [&] {
    obs_enter_graphics();
    const std::pair<uint32_t, uint32_t> size = record_of(filter)->readback.staged_size();
    obs_leave_graphics();
    return size;
  };
  // The first size, 192x108, is staged; the switch to 128x72 must replace it, not keep the larger
  // surface.
  ct::fake_camera_output_color(camera, 192, 108, 0xFF102030);
  ASSERT_TRUE(wait_for([&] { return stage_size() == std::make_pair(192u, 108u); }));
  ct::fake_camera_output_color(camera, 128, 72, 0xFF102030);
  ASSERT_TRUE(wait_for([&] { return stage_size() == std::make_pair(128u, 72u); }));
}
