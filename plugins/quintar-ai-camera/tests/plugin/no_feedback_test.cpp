// The feedback browser source's kind is never registered in this binary.
#include "ac_fixture.hpp"

#include "plugin/scene_housekeeping.hpp"

using namespace quintar::ac;

namespace {

TEST(NoFeedbackTest, TheFilterStaysWhenTheFeedbackSourceCannotBeMade)
{
  ac_test::Plugin::load({.kinds = ac_test::ct::kFakeCamera | ac_test::ct::kFakeQuintarCamera});
  ac_test::Plugin::get().hold_tracking();
  ac_test::ct::Stage stage("no feedback", false);
  obs_source_t *camera = stage.add_camera("camera");
  EXPECT_EQ(EnsureCameraAndFilter(), kCodeNoFeedbackSource);
  EXPECT_TRUE(ac_test::ct::ObsHost::instance().log_contains("[quintar: ai-object] feedback add failed"));
  EXPECT_EQ(ac_test::ai_filter_count(camera), 1u);
  EXPECT_FALSE(CheckValid());
  // The bridge answers the same code and registers nobody.
  EXPECT_EQ(ac_test::bridge("Enable", json11::Json::object{{"face", 1}})["code"].int_value(),
            kCodeNoFeedbackSource);
  EXPECT_FALSE(ac_test::Plugin::get().centre().find_subscriber(kFeedbackSubscriberName));
}

} // namespace
