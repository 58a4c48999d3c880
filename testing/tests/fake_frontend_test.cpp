/*
 * Exercises the fake front-end library that the process loads in place of libobs-frontend-api.so,
 * driving it through the real obs_frontend_* calls and the fe:: test controls. It checks that only
 * the fake copy is mapped and that symbols resolve to it. It then covers how events reach
 * callbacks, per-profile configurations, scene references, the video-reset handler, output flags,
 * translations, tools menu items, docks and string lists. The fixture calls fe::reset() before and
 * after each test, so current scene, flags, window and handlers start empty. Callbacks survive
 * reset, so each test removes the ones it added before its local log goes out of scope.
 */
#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"

#include <gtest/gtest.h>
#include <obs.hpp>
#include <util/bmem.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace castkit::testing;
namespace fe = castkit::testing::frontend;

namespace {

// Each mapped segment of a library gets its own line in /proc/self/maps. Only a run of identical
// adjacent paths collapses into one entry, so two copies of the library give two entries. The path
// is taken from the first '/' in the line to its end.
std::vector<std::string> mapped_frontend_libraries()
{
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    auto slash = line.find('/');
    // Anonymous mappings have no '/' and are skipped, as are lines for any other file.
    if (slash == std::string::npos || line.find("libobs-frontend-api.so") == std::string::npos)
      continue;
    std::string path = line.substr(slash);
    if (found.empty() || found.back() != path)
      found.push_back(path);
  }
  return found;
}

// Collects "<callback> <event number>" strings in the order the callbacks ran.
struct EventLog {
  std::vector<std::string> entries;
};

void first_cb(obs_frontend_event e, void *p)
{
  static_cast<EventLog *>(p)->entries.push_back("first " + std::to_string(e));
}
void second_cb(obs_frontend_event e, void *p)
{
  static_cast<EventLog *>(p)->entries.push_back("second " + std::to_string(e));
}
// Unregisters itself while an event is being dispatched, so the fake must tolerate the callback
// list changing under it.
void self_removing_cb(obs_frontend_event e, void *p)
{
  static_cast<EventLog *>(p)->entries.push_back("self " + std::to_string(e));
  obs_frontend_remove_event_callback(self_removing_cb, p);
}

class FakeFrontend : public ::testing::Test {
protected:
  void SetUp() override { fe::reset(); }
  void TearDown() override { fe::reset(); }
};

} // namespace

TEST_F(FakeFrontend, TheProcessUsesTheFakeLibrary)
{
  auto libs = mapped_frontend_libraries();
  ASSERT_EQ(libs.size(), 1u);
  // Compared as canonical paths, so a symlink or a relative build path to the same file still
  // matches.
  EXPECT_EQ(std::filesystem::canonical(libs[0]), std::filesystem::canonical(CASTKIT_FAKE_FRONTEND));
  Dl_info info{};
  // dladdr reports which loaded object defines the symbol, which shows the name resolves to the
  // fake and not to another library.
  ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&obs_frontend_get_main_window), &info));
  EXPECT_EQ(std::filesystem::canonical(info.dli_fname), std::filesystem::canonical(CASTKIT_FAKE_FRONTEND));
}

// The probe plug-in logs the current scene's name from its own event callback, so the log proves
// that an event fired through fe:: reaches code loaded as a module.
TEST_F(FakeFrontend, PluginLoadedIntoTheProcessSeesFiredEvents)
{
  auto &host = ObsHost::instance();
  ASSERT_NE(host.load_module(CASTKIT_FRONTEND_PROBE), nullptr);
  EXPECT_TRUE(host.log_contains("frontend probe: loaded"));
  // The plug-in links the system's front-end library, yet no second copy was loaded.
  EXPECT_EQ(mapped_frontend_libraries().size(), 1u);

  OBSSceneAutoRelease scene = obs_scene_create("Probe Scene");
  fe::set_current_scene(obs_scene_get_source(scene));
  fe::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  EXPECT_TRUE(host.log_contains("frontend probe: event " +
                                std::to_string(OBS_FRONTEND_EVENT_FINISHED_LOADING) +
                                " scene 'Probe Scene'"));
  EXPECT_GE(fe::call_count("obs_frontend_get_current_scene"), 1u);
  fe::reset(); // releases the scene; the plug-in's callback stays for the EXIT at the end
  EXPECT_GE(fe::event_callback_count(), 1u);
}

// Registered order is first, self, second, and the duplicate second is dropped. Dispatch is newest
// first: SCENE_CHANGED (8) gives second, self, first. self removes itself during that pass, so
// EXIT (17) gives only second, first.
TEST_F(FakeFrontend, EventsGoNewestFirstAndACallbackMayRemoveItself)
{
  EventLog log;
  obs_frontend_add_event_callback(first_cb, &log);
  obs_frontend_add_event_callback(self_removing_cb, &log);
  obs_frontend_add_event_callback(second_cb, &log);
  obs_frontend_add_event_callback(second_cb, &log); // the same pair is kept once

  fe::fire_event(OBS_FRONTEND_EVENT_SCENE_CHANGED);
  fe::fire_event(OBS_FRONTEND_EVENT_EXIT);
  std::vector<std::string> expected{"second 8", "self 8", "first 8", "second 17", "first 17"};
  EXPECT_EQ(log.entries, expected);
  EXPECT_TRUE(fe::exit_fired());
  // The callbacks point at the local log and would outlive it, because reset does not remove
  // callbacks.
  obs_frontend_remove_event_callback(first_cb, &log);
  obs_frontend_remove_event_callback(second_cb, &log);
}

// While loading, SCENE_CHANGED is dropped entirely: it is not recorded in fired_events either.
// SCENE_COLLECTION_CLEANUP (25) still goes through, and FINISHED_LOADING (26) goes through after
// loading ends.
TEST_F(FakeFrontend, LoadingHoldsBackAllButCleanupAndExit)
{
  EventLog log;
  obs_frontend_add_event_callback(first_cb, &log);
  fe::set_loading(true);
  fe::fire_event(OBS_FRONTEND_EVENT_SCENE_CHANGED);
  fe::fire_event(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
  fe::set_loading(false);
  fe::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"first 25", "first 26"}));
  EXPECT_EQ(fe::fired_events().size(), 2u);
  obs_frontend_remove_event_callback(first_cb, &log);
}

// settled_allocs is read before the scenes exist and after they are destroyed. Any reference the
// fake keeps, or a list it leaks, would change the count.
TEST_F(FakeFrontend, ScenesCurrentSceneAndBalancedReferences)
{
  auto &host = ObsHost::instance();
  long before = host.settled_allocs();
  {
    OBSSceneAutoRelease a = obs_scene_create("Scene A");
    OBSSceneAutoRelease b = obs_scene_create("Scene B");
    fe::set_scenes({obs_scene_get_source(a), obs_scene_get_source(b)});

    obs_frontend_source_list list = {};
    obs_frontend_get_scenes(&list);
    ASSERT_EQ(list.sources.num, 2u);
    EXPECT_STREQ(obs_source_get_name(list.sources.array[1]), "Scene B");
    // get_scenes hands out a reference for each listed source; freeing the list releases them.
    obs_frontend_source_list_free(&list);

    // Returns a null-terminated array of names, freed with one bfree; index 2 is the terminator
    // for two scenes.
    char **names = obs_frontend_get_scene_names();
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "Scene A");
    EXPECT_STREQ(names[1], "Scene B");
    EXPECT_EQ(names[2], nullptr);
    bfree(names);

    EXPECT_EQ(obs_frontend_get_current_scene(), nullptr);
    obs_frontend_set_current_scene(obs_scene_get_source(b));
    // The getter returns a new reference, so it is held in an auto-release wrapper to keep the
    // count balanced.
    OBSSourceAutoRelease current = obs_frontend_get_current_scene();
    EXPECT_EQ(current.Get(), obs_scene_get_source(b));
    EXPECT_EQ(fe::fired_events(), std::vector<obs_frontend_event>{OBS_FRONTEND_EVENT_SCENE_CHANGED});
    auto calls = fe::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(fe::call_count("obs_frontend_set_current_scene"), 1u);
    bool found = false;
    // Calls are recorded with the source's name as the argument.
    for (auto &c : calls)
      found |= c.function == "obs_frontend_set_current_scene" && c.argument == "Scene B";
    EXPECT_TRUE(found);
    // Drops the fake's own references to the scenes, so the wrappers that release a and b at the
    // end of the block destroy them.
    fe::reset();
    EXPECT_EQ(obs_frontend_get_current_scene(), nullptr);
  }
  EXPECT_EQ(host.settled_allocs(), before);
}

TEST_F(FakeFrontend, ConfigsAreLibobsConfigsSeededWithTheCanvas)
{
  // The profile config is seeded with the host's canvas size as Video/BaseCX and BaseCY.
  config_t *profile = obs_frontend_get_profile_config();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile, fe::profile_config());
  EXPECT_EQ(config_get_uint(profile, "Video", "BaseCX"), ObsHost::kCanvasWidth);
  EXPECT_EQ(config_get_uint(profile, "Video", "BaseCY"), ObsHost::kCanvasHeight);

  config_t *global = obs_frontend_get_global_config();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(obs_frontend_get_app_config(), global);
  config_set_string(global, "General", "Language", "en-US");
  EXPECT_EQ(config_save(global), CONFIG_SUCCESS);
  // The global config is saved to a file in fe::config_dir(), which is also reported as the
  // current profile path.
  EXPECT_TRUE(std::filesystem::exists(fe::config_dir() + "/global.ini"));
  char *path = obs_frontend_get_current_profile_path();
  EXPECT_EQ(std::string(path), fe::config_dir());
  bfree(path);

  // reset_configs makes a new global config, so the Language value set above is gone.
  fe::reset_configs();
  EXPECT_NE(fe::global_config(), nullptr);
  EXPECT_EQ(config_get_string(fe::global_config(), "General", "Language"), nullptr);
}

struct ProfileSeen {
  std::vector<std::pair<obs_frontend_event, config_t *>> events;
};
// Records which profile config was current when each profile event arrived. This shows CHANGING
// sees the old profile and CHANGED the new one.
void profile_cb(obs_frontend_event e, void *p)
{
  if (e == OBS_FRONTEND_EVENT_PROFILE_CHANGING || e == OBS_FRONTEND_EVENT_PROFILE_CHANGED)
    static_cast<ProfileSeen *>(p)->events.emplace_back(e, obs_frontend_get_profile_config());
}

// A new profile name gets a fresh config seeded only with the canvas size. Switching back returns
// the same config objects with their values kept.
TEST_F(FakeFrontend, EachProfileHasAConfigurationOfItsOwn)
{
  config_t *first = fe::profile_config();
  config_set_string(first, "Test", "Value", "first");
  ProfileSeen seen;
  obs_frontend_add_event_callback(profile_cb, &seen);
  obs_frontend_set_current_profile("Second");
  config_t *second = obs_frontend_get_profile_config();
  ASSERT_NE(second, first);
  // CHANGING while the old profile is current, CHANGED after the switch.
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0], std::make_pair(OBS_FRONTEND_EVENT_PROFILE_CHANGING, first));
  EXPECT_EQ(seen.events[1], std::make_pair(OBS_FRONTEND_EVENT_PROFILE_CHANGED, second));
  EXPECT_EQ(config_get_string(second, "Test", "Value"), nullptr);
  EXPECT_EQ(config_get_uint(second, "Video", "BaseCX"), ObsHost::kCanvasWidth);
  config_set_string(second, "Test", "Value", "second");

  obs_frontend_set_current_profile("Second"); // the current one: nothing happens
  EXPECT_EQ(seen.events.size(), 2u);
  obs_frontend_set_current_profile("Untitled");
  EXPECT_EQ(obs_frontend_get_profile_config(), first);
  obs_frontend_set_current_profile("Second");
  EXPECT_EQ(obs_frontend_get_profile_config(), second);
  EXPECT_STREQ(config_get_string(second, "Test", "Value"), "second");
  obs_frontend_remove_event_callback(profile_cb, &seen);

  fe::reset(); // the first profile is current again
  EXPECT_EQ(fe::profile_config(), first);
  EXPECT_STREQ(config_get_string(first, "Test", "Value"), "first");
  // The first profile's config outlives fe::reset, so the test value is removed to keep it out of
  // later tests.
  config_remove_value(first, "Test", "Value");
}

TEST_F(FakeFrontend, ResetVideoRunsTheHandler)
{
  obs_frontend_reset_video(); // no handler: recorded only
  EXPECT_EQ(fe::call_count("obs_frontend_reset_video"), 1u);

  config_t *profile = fe::profile_config();
  config_set_uint(profile, "Video", "BaseCX", 360);
  config_set_uint(profile, "Video", "BaseCY", 640);
  // The handler applies the profile's BaseCX/BaseCY to libobs video, so 360x640 becomes the base
  // size reported by obs_get_video_info.
  fe::set_reset_video_handler([] { EXPECT_EQ(fe::apply_profile_video(), OBS_VIDEO_SUCCESS); });
  obs_frontend_reset_video();
  obs_video_info ovi{};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  EXPECT_EQ(ovi.base_width, 360u);
  EXPECT_EQ(ovi.base_height, 640u);

  // Puts the canvas size back in the profile and applies it again, so later tests run at the
  // host's usual base size.
  config_set_uint(profile, "Video", "BaseCX", ObsHost::kCanvasWidth);
  config_set_uint(profile, "Video", "BaseCY", ObsHost::kCanvasHeight);
  EXPECT_EQ(fe::apply_profile_video(), OBS_VIDEO_SUCCESS);
}

TEST_F(FakeFrontend, OutputFlagsAndTheirEvents)
{
  EXPECT_FALSE(obs_frontend_streaming_active());
  obs_frontend_streaming_start();
  EXPECT_TRUE(obs_frontend_streaming_active());
  obs_frontend_streaming_stop();
  // Starting and stopping streaming each fire a pair of events in this order. The three other
  // flags are set directly and fire nothing that is checked here.
  EXPECT_EQ(fe::fired_events(), (std::vector<obs_frontend_event>{OBS_FRONTEND_EVENT_STREAMING_STARTING,
                                                                 OBS_FRONTEND_EVENT_STREAMING_STARTED,
                                                                 OBS_FRONTEND_EVENT_STREAMING_STOPPING,
                                                                 OBS_FRONTEND_EVENT_STREAMING_STOPPED}));

  fe::set_recording_active(true);
  fe::set_virtualcam_active(true);
  fe::set_replay_buffer_active(true);
  EXPECT_TRUE(obs_frontend_recording_active());
  EXPECT_TRUE(obs_frontend_virtualcam_active());
  EXPECT_TRUE(obs_frontend_replay_buffer_active());
  EXPECT_EQ(obs_frontend_get_streaming_output(), nullptr);

  int window = 0;
  fe::set_main_window(&window);
  EXPECT_EQ(obs_frontend_get_main_window(), &window);
  // The fake stores the main-window pointer as given, but reports no native handle.
  EXPECT_EQ(obs_frontend_get_main_window_handle(), nullptr);
  fe::reset();
  EXPECT_FALSE(obs_frontend_recording_active());
  EXPECT_EQ(obs_frontend_get_main_window(), nullptr);
}

namespace {
bool to_upper_case(const char *text, const char **out)
{
  // Static, so the pointer written to *out stays valid after the callback returns. Returning false
  // lets the text pass through untranslated.
  static std::string kept;
  if (std::string(text) != "Hello")
    return false;
  kept = "HELLO";
  *out = kept.c_str();
  return true;
}
} // namespace

TEST_F(FakeFrontend, TranslationsPushAndPop)
{
  // With no translation pushed, fe::translate returns its input, and a callback returning false
  // does the same.
  EXPECT_EQ(fe::translate("Hello"), "Hello");
  obs_frontend_push_ui_translation(to_upper_case);
  EXPECT_EQ(fe::translation_depth(), 1u);
  EXPECT_EQ(fe::translate("Hello"), "HELLO");
  EXPECT_EQ(fe::translate("Other"), "Other");
  obs_frontend_pop_ui_translation();
  EXPECT_EQ(fe::translation_depth(), 0u);
  obs_frontend_pop_ui_translation(); // popping an empty stack is harmless
  EXPECT_EQ(fe::translate("Hello"), "Hello");

  fe::set_locale_string("Basic.Main", "Main");
  EXPECT_STREQ(obs_frontend_get_locale_string("Basic.Main"), "Main");
  // An unknown locale key comes back as the key itself.
  EXPECT_STREQ(obs_frontend_get_locale_string("Unknown.Key"), "Unknown.Key");
}

namespace {
void tools_cb(void *p)
{
  ++*static_cast<int *>(p);
}
} // namespace

TEST_F(FakeFrontend, ToolsMenuItemsDocksAndStringLists)
{
  int runs = 0;
  obs_frontend_add_tools_menu_item("Castkit tool", tools_cb, &runs);
  // Menu items are triggered by name; an unknown name returns false and runs nothing.
  EXPECT_TRUE(fe::trigger_tools_menu_item("Castkit tool"));
  EXPECT_FALSE(fe::trigger_tools_menu_item("No such tool"));
  EXPECT_EQ(runs, 1);

  int dock = 0, action = 0;
  // The handler's return value is what obs_frontend_add_dock gives back, and each dock pointer
  // passed in is recorded.
  fe::set_add_dock_handler([&](void *) -> void * { return &action; });
  EXPECT_EQ(obs_frontend_add_dock(&dock), &action);
  EXPECT_EQ(fe::docks(), std::vector<void *>{&dock});

  fe::set_profiles({"One", "Two"}, "Two");
  char **profiles = obs_frontend_get_profiles();
  // The profile list is null-terminated and freed with one bfree, like the scene names.
  EXPECT_STREQ(profiles[1], "Two");
  EXPECT_EQ(profiles[2], nullptr);
  bfree(profiles);
  char *current = obs_frontend_get_current_profile();
  EXPECT_STREQ(current, "Two");
  bfree(current);
  EXPECT_EQ(obs_frontend_get_last_recording(), nullptr);
  // After reset(true) the registered tools menu items are gone.
  fe::reset(true);
  EXPECT_TRUE(fe::tools_menu_items().empty());
}
