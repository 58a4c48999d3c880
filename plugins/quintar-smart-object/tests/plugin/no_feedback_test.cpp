// Without the feedback browser source's kind a head-points page cannot be served.
#include "so_fixture.hpp"

using namespace so_test;
using json11::Json;

TEST(NoFeedbackKindTest, EnableAnswers2630BeforeAnyCameraWork)
{
  Plugin &p = Plugin::load({.kinds = ct::kFakeCamera});
  ct::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  Stage stage;
  obs_source_t *camera = stage.add_camera("cam");
  EXPECT_EQ(bridge("Enable", Json::object{{"head", true}})["code"], Json(2630));
  EXPECT_EQ(smart_filter_count(camera), 0u);
  EXPECT_EQ(p.centre()->detector(quintar::so::kDetectorBodyParts)->subscriber_count(), 0u);

  // Without a camera the feedback source is still asked for first.
  Stage empty("so empty");
  EXPECT_EQ(bridge("Enable", Json::object{{"head", true}})["code"], Json(2630));
  // The toys need no feedback source.
  Stage again("so again");
  again.add_camera("cam 2");
  EXPECT_EQ(bridge("EnableToysDetect", Json::object{})["code"], Json(0));
}
