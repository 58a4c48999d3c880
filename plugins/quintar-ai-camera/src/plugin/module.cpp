/*
 * Connects the plug-in to OBS and routes front-end events to the detection centre. ModuleLoad
 * stores the module handle, marks the calling thread as the UI thread and registers the
 * procedures, the video filter, the scene services and the front-end callback; if procedure
 * registration fails, it returns before any of the rest is registered. A scene change applies the
 * new scene's stored mode bits, or derives them from its custom type and writes them back.
 * Finished loading starts the media API from the plug-in's folder and removes legacy camera items,
 * and exit stops the centre and unsubscribes.
 */
#include "plugin/module.hpp"

#include "plugin/ai_filter.hpp"
#include "plugin/procedures.hpp"
#include "plugin/scene_housekeeping.hpp"

#include "core/detection_center.hpp"

#include "common/obs/obs_source.hpp"
#include "common/obs/obs_wrappers.hpp"
#include "common/obs/ui_thread.hpp"
#include "common/ws/sibling_calls.hpp"

#include <util/profiler.h>

#include <atomic>
#include <cstring>

namespace quintar::ac {
namespace {

constexpr char kLogNoProcHandler[] = "[quintar:ai-camera] setup_proc_handler failed";
constexpr char kLogSceneListChange[] = "[Debug] scene list change";
constexpr char kLogInited[] = "[quintar ai-camera] inited";
constexpr char kLoadingProfile[] = "quintar::ai-camera:on_loading";
constexpr char kCapabilityKey[] = "ai_camera";
constexpr int kCapabilityValue = 2;

// Set by ModuleLoad and read by PluginDirectory; while it is still null, PluginDirectory returns
// an empty string.
std::atomic<obs_module_t *> plugin_module{nullptr};

void on_scene_changed()
{
  DetectionCenter &centre = DetectionCenter::instance();
  // With no current scene, the detection mode is left as it was.
  obs_source_t *current = obs_frontend_get_current_scene();
  if (!current)
    return;
  ObsSourceSettings settings(current);
  obs_source_release(current);
  const int mode = static_cast<int>(settings.get_int(kSceneModeKey));
  // A stored nonzero mode wins and is applied unchanged, so the custom type is consulted only for
  // scenes that never stored a mode.
  if (mode != 0) {
    centre.SetDetectMode(mode);
    return;
  }
  const int type = CustomTypeToModeType(settings.get_c_str(kCustomTypeKey));
  if (type == 0) {
    // No stored mode and no known custom type means detection is off for this scene.
    centre.SetDetectMode(0);
    return;
  }
  // Example: no stored mode and CustomType "QuintarHand" give type 2; the centre's resulting mode
  // is then stored, so the next change to this scene takes the branch above.
  centre.SetDetectModeType(type);
  settings.set_int(kSceneModeKey, centre.GetMode());
  settings.update();
}

void on_finished_loading()
{
  profile_start(kLoadingProfile);
  DetectionCenter::instance().InitMediaAPIWithDirectory(PluginDirectory().c_str());
  blog(LOG_INFO, "%s", kLogInited);
  RemoveLegacyCameraItems();
  profile_end(kLoadingProfile);
}

} // namespace

bool ModuleLoad(obs_module_t *module)
{
  plugin_module = module;
  // Done before anything is registered that could hand work to the UI thread.
  ui::mark_ui_thread();
  if (!RegisterProcedures()) {
    blog(LOG_WARNING, "%s", kLogNoProcHandler);
    return false;
  }
  RegisterAIFilter();
  InstallSceneServices();
  // The callback's own address serves as private data, and exactly that pointer is passed on
  // removal at exit, so both calls must keep using it.
  obs_frontend_add_event_callback(OnFrontendEvent, reinterpret_cast<void *>(&OnFrontendEvent));
  return true;
}

void ModulePostLoad()
{
  // Advertises the "ai_camera" capability with value 2 once all modules have loaded.
  relay_server_register_module_switch_int(kCapabilityKey, kCapabilityValue);
}

void ModuleUnload()
{
  DetectionCenter::instance().ReleaseDetectors();
}

void OnFrontendEvent(enum obs_frontend_event event, void *)
{
  switch (event) {
  case OBS_FRONTEND_EVENT_SCENE_CHANGED:
    on_scene_changed();
    break;
  case OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED:
  case OBS_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED:
    blog(LOG_INFO, "%s", kLogSceneListChange);
    break;
  case OBS_FRONTEND_EVENT_FINISHED_LOADING:
    on_finished_loading();
    break;
  case OBS_FRONTEND_EVENT_EXIT:
    // The centre is stopped before the callback is removed, so no later event reaches a stopped
    // centre through this handler.
    DetectionCenter::instance().Stop();
    obs_frontend_remove_event_callback(OnFrontendEvent, reinterpret_cast<void *>(&OnFrontendEvent));
    break;
  default:
    break;
  }
}

std::string PluginDirectory()
{
  obs_module_t *module = plugin_module;
  const char *path = module ? obs_get_module_binary_path(module) : nullptr;
  if (!path)
    return {};
  const std::string binary(path);
  // Only '/' is searched. "a/b/plugin.so" gives "a/b"; a path without any '/' is returned whole.
  const size_t slash = binary.rfind('/');
  return slash == std::string::npos ? binary : binary.substr(0, slash);
}

int CustomTypeToModeType(const char *text)
{
  if (!text)
    return 0;
  if (std::strcmp(text, "Quintar") == 0)
    return 1;
  if (std::strcmp(text, "QuintarHand") == 0)
    return 2;
  return 0;
}

void StoreSceneMode(int bits)
{
  // Does nothing when no scene source is obtained or its settings are not valid.
  ObsSource scene;
  if (!scene)
    return;
  ObsSourceSettings settings(scene.get());
  if (!settings.valid())
    return;
  settings.set_int(kSceneModeKey, bits);
  settings.update();
}

} // namespace quintar::ac
