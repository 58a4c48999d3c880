// The plug-in loaded from its file: what its entry points register, and the switches it
// announces once every module has loaded.
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>
#include <obs-module.h>

namespace ct = castkit::testing;

namespace {

// Source id of the plug-in's filter, used to look up its display name, output flags and properties
// through libobs.
constexpr const char *kFilterId = "quintar-smart-object-filter";

// Both members stay null until loaded() has run; a null module means loading failed, which every
// test asserts before going on.
struct Loaded {
  obs_module_t *module = nullptr;
  ct::ProcRecorder *switches = nullptr;
};

// Loads the module once per process, then runs every module's post-load.
const Loaded &loaded()
{
  // A function-local static is initialised exactly once, even when several tests call loaded().
  // The recorder is set up before the module loads because the switches are announced during
  // post_load(); recording afterwards would miss all three calls.
  static const Loaded once = [] {
    Loaded l;
    l.switches = &ct::record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");
    auto &host = ct::ObsHost::instance();
    // SO_PLUGIN_PATH and SO_PLUGIN_DATA_DIR come from the build as preprocessor macros.
    l.module = host.load_module(SO_PLUGIN_PATH, SO_PLUGIN_DATA_DIR);
    host.post_load();
    return l;
  }();
  return once;
}

} // namespace

TEST(ModuleTest, LoadRegistersTheFilterProceduresAndModuleServer)
{
  ASSERT_NE(loaded().module, nullptr);
  EXPECT_TRUE(ct::ObsHost::instance().log_contains("[quintar: smart-object] plugin loaded successfully"));
  // Nine names are checked. A failing call reports which name failed through the streamed message.
  for (const char *name :
       {"__quintar_smart_object_AddCommonSubscrber", "__quintar_smart_object_RemoveCommonSubscrber",
        "__cef_quintar_smart_object_Enable", "__cef_quintar_smart_object_DisableAll",
        "__cef_quintar_smart_object_Heart", "__cef_quintar_smart_object_EnableToysDetect",
        "__cef_quintar_smart_object_DisableToysDetect", "__cef_quintar_smart_object_HeartToysDetect",
        "quintar_smart_object_ModuleServerMethod"}) {
    // Without calldata every handler returns without doing anything.
    EXPECT_TRUE(ct::ProcCall(name).call()) << name;
  }
  EXPECT_STREQ(obs_get_module_author(loaded().module), "quintar");
  EXPECT_STREQ(obs_get_module_description(loaded().module), "quintar smart object recognition");
  EXPECT_STREQ(obs_source_get_display_name(kFilterId), "Smart Object Recognition");
  // Exactly OBS_SOURCE_VIDEO: no async, audio or other flag may be set alongside it.
  EXPECT_EQ(obs_get_source_output_flags(kFilterId), static_cast<uint32_t>(OBS_SOURCE_VIDEO));
  // obs_get_source_properties returns a new object owned by the caller, so it is destroyed below.
  // A null first property means the filter exposes no properties.
  obs_properties_t *props = obs_get_source_properties(kFilterId);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(obs_properties_first(props), nullptr);
  obs_properties_destroy(props);
}

TEST(ModuleTest, PostLoadAnnouncesTheThreeCapabilitySwitches)
{
  ASSERT_NE(loaded().module, nullptr);
  const auto calls = loaded().switches->calls();
  // Exactly three calls, checked in the order they were made: key and value of each must match the
  // table below.
  ASSERT_EQ(calls.size(), 3u);
  const std::pair<const char *, int> expected[] = {
      {"pulseKitTipMotionSupport", 3}, {"smart_object_toy_version", 1}, {"video_snapshot_version", 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].get_string("key"), expected[i].first);
    EXPECT_EQ(calls[i].get_int("value"), expected[i].second);
  }
}
