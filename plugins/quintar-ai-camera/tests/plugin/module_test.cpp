// Front-end events and the scene's AI mode settings.
#include "ac_fixture.hpp"

#include "plugin/module.hpp"

using namespace quintar::ac;
using namespace ac_test;

namespace {

class ModuleTest : public ::testing::Test {
protected:
  void SetUp() override { Plugin::load().reset(); }
  void TearDown() override { Plugin::get().reset(); }

  // A scene with the given settings made current, SCENE_CHANGED fired.
  static void change_to(ct::Stage &stage, int mode, const char *custom_type)
  {
    obs_data_t *settings = obs_data_create();
    if (mode >= 0)
      obs_data_set_int(settings, kSceneModeKey, mode);
    if (custom_type)
      obs_data_set_string(settings, kCustomTypeKey, custom_type);
    obs_source_update(stage.source(), settings);
    obs_data_release(settings);
    ct::frontend::set_current_scene(stage.source(), true);
  }
  static int64_t stored_mode(ct::Stage &stage)
  {
    obs_data_t *settings = obs_source_get_settings(stage.source());
    const int64_t mode = obs_data_get_int(settings, kSceneModeKey);
    obs_data_release(settings);
    return mode;
  }
};

TEST_F(ModuleTest, SceneModeFromTheScenesSettings)
{
  ct::Stage both("both", false);
  change_to(both, 17, "Quintar");
  EXPECT_EQ(Plugin::get().centre().GetMode(), 0x11);
  EXPECT_EQ(Plugin::get().camera_data->count(), 0u);

  // A face scene, then a hand scene made for AI: the bits add up and are written back.
  ct::Stage face("face", false);
  change_to(face, 1, nullptr);
  ct::Stage hand("hand", false);
  change_to(hand, 0, "QuintarHand");
  EXPECT_EQ(Plugin::get().centre().GetMode(), 0x11);
  EXPECT_EQ(stored_mode(hand), 0x11);

  // Any other custom type (letter case, suffix) is no AI mode: both empty envelopes go out.
  for (const char *type : {"quintarhand", "QuintarHand2", ""}) {
    ct::Stage other("other", false);
    change_to(other, 0, "QuintarHand");
    Plugin::get().camera_data->clear();
    change_to(other, 0, type);
    EXPECT_EQ(Plugin::get().centre().GetMode(), 0) << type;
    EXPECT_EQ(Plugin::get().camera_data->count(), 2u) << type;
  }
}

TEST_F(ModuleTest, TextsAndCapability)
{
  EXPECT_EQ(CustomTypeToModeType("Quintar"), 1);
  EXPECT_EQ(CustomTypeToModeType("QuintarHand"), 2);
  EXPECT_EQ(CustomTypeToModeType(nullptr), 0);
  EXPECT_EQ(CustomTypeToModeType("Quintar "), 0);

  ct::frontend::fire_event(OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED);
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[Debug] scene list change"));

  Plugin::get().switches->clear();
  ModulePostLoad();
  ASSERT_EQ(Plugin::get().switches->count(), 1u);
  EXPECT_EQ(Plugin::get().switches->last().get_string("key"), "ai_camera");
  EXPECT_EQ(Plugin::get().switches->last().get_int("value"), 2);
}

} // namespace
