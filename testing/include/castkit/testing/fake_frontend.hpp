#pragma once
// Test controls of the fake OBS front-end library (libobs-frontend-api.so.0 built from the public
// obs-frontend-api.h). Every test binary made with castkit_add_test(... OBS) links the fake and
// finds it before the system's library, so plug-ins loaded into the test process call it.
//
// All obs_frontend_* functions are there with plain defaults (null windows, no scenes, flags off).
// A test sets what the plug-in under test should see, fires events and reads the record of calls.
// State is shared by the whole process: call reset() where a test needs a clean front end.

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/config-file.h>

#include <functional>
#include <string>
#include <vector>

#define CASTKIT_FRONTEND_EXPORT __attribute__((visibility("default")))

namespace castkit::testing::frontend {

// ---- events ------------------------------------------------------------------------------
// Calls every registered event callback, newest first (as OBS does). A callback may remove
// itself or others while it runs. While "loading" (set_loading(true)) every event except
// SCENE_COLLECTION_CLEANUP and EXIT is held back and dropped, as OBS does before it has loaded.
CASTKIT_FRONTEND_EXPORT void fire_event(obs_frontend_event event);
CASTKIT_FRONTEND_EXPORT void set_loading(bool loading);
CASTKIT_FRONTEND_EXPORT size_t event_callback_count();
// Events fired so far (those held back while loading are not listed).
CASTKIT_FRONTEND_EXPORT std::vector<obs_frontend_event> fired_events();
// Whether EXIT was fired (kept by reset() unless callbacks are dropped). When the tests end, the
// test main fires EXIT to the callbacks still registered unless it was fired already.
CASTKIT_FRONTEND_EXPORT bool exit_fired();

// Save and preload callbacks: calls them with the given data (saving: true for a save).
CASTKIT_FRONTEND_EXPORT void fire_save(obs_data_t *data, bool saving);
CASTKIT_FRONTEND_EXPORT void fire_preload(obs_data_t *data);
CASTKIT_FRONTEND_EXPORT size_t save_callback_count();

// Runs the callback that a plug-in added with obs_frontend_add_tools_menu_item; false when no
// item of that name exists.
CASTKIT_FRONTEND_EXPORT bool trigger_tools_menu_item(const std::string &name);
CASTKIT_FRONTEND_EXPORT std::vector<std::string> tools_menu_items();

// ---- scenes ------------------------------------------------------------------------------
// The scene list of obs_frontend_get_scenes / obs_frontend_get_scene_names (references taken).
CASTKIT_FRONTEND_EXPORT void set_scenes(const std::vector<obs_source_t *> &scenes);
// The current (program) scene; null for none. Fires SCENE_CHANGED only when asked; the front
// end's own obs_frontend_set_current_scene always fires it. Output channels are not touched.
CASTKIT_FRONTEND_EXPORT void set_current_scene(obs_source_t *scene, bool fire_scene_changed = false);
// The current scene without a new reference (null for none).
CASTKIT_FRONTEND_EXPORT obs_source_t *current_scene();
CASTKIT_FRONTEND_EXPORT void set_current_preview_scene(obs_source_t *scene);
CASTKIT_FRONTEND_EXPORT void set_transitions(const std::vector<obs_source_t *> &transitions);

// ---- configuration -----------------------------------------------------------------------
// The profile and global configuration objects (made with config_create in a private temporary
// folder on first use; the profile's [Video] BaseCX/BaseCY/OutputCX/OutputCY start as the
// running canvas). The same pointers are returned until reset_configs(), except that
// obs_frontend_set_current_profile switches the profile's: each profile named there has a
// configuration of its own (profiles/NAME/basic.ini), kept until reset_configs(); reset() makes
// the first one current again.
CASTKIT_FRONTEND_EXPORT config_t *profile_config();
CASTKIT_FRONTEND_EXPORT config_t *global_config();
// Closes both and starts again with fresh ones. Only when no plug-in keeps the old pointers.
CASTKIT_FRONTEND_EXPORT void reset_configs();
// The folder holding the configuration files (also the current profile path).
CASTKIT_FRONTEND_EXPORT std::string config_dir();

// ---- windows -----------------------------------------------------------------------------
// What obs_frontend_get_main_window returns (a QMainWindow * from a Qt test; default null) and
// obs_frontend_get_main_window_handle (default null).
CASTKIT_FRONTEND_EXPORT void set_main_window(void *main_window);
CASTKIT_FRONTEND_EXPORT void set_main_window_handle(void *handle);
CASTKIT_FRONTEND_EXPORT void set_system_tray(void *tray);
// obs_frontend_add_dock returns what this handler returns for the dock (default: null, the dock
// is only recorded); obs_frontend_add_tools_menu_qaction likewise with the name.
CASTKIT_FRONTEND_EXPORT void set_add_dock_handler(std::function<void *(void *dock)> handler);
CASTKIT_FRONTEND_EXPORT void set_add_qaction_handler(std::function<void *(const char *name)> handler);
CASTKIT_FRONTEND_EXPORT std::vector<void *> docks();

// ---- outputs and modes -------------------------------------------------------------------
// Flags that the *_active functions report. Setting them fires nothing; the front end's own
// start/stop functions set the flag and fire the matching STARTING/STARTED or STOPPING/STOPPED.
CASTKIT_FRONTEND_EXPORT void set_streaming_active(bool active);
CASTKIT_FRONTEND_EXPORT void set_recording_active(bool active);
CASTKIT_FRONTEND_EXPORT void set_recording_paused(bool paused);
CASTKIT_FRONTEND_EXPORT void set_virtualcam_active(bool active);
CASTKIT_FRONTEND_EXPORT void set_replay_buffer_active(bool active);
CASTKIT_FRONTEND_EXPORT void set_studio_mode(bool enabled);
CASTKIT_FRONTEND_EXPORT void set_preview_enabled(bool enabled);
CASTKIT_FRONTEND_EXPORT void set_theme_dark(bool dark);
// Outputs and service returned (with a new reference) by the getters; null by default.
CASTKIT_FRONTEND_EXPORT void set_streaming_output(obs_output_t *output);
CASTKIT_FRONTEND_EXPORT void set_recording_output(obs_output_t *output);
CASTKIT_FRONTEND_EXPORT void set_replay_buffer_output(obs_output_t *output);
CASTKIT_FRONTEND_EXPORT void set_virtualcam_output(obs_output_t *output);
CASTKIT_FRONTEND_EXPORT void set_streaming_service(obs_service_t *service);

// ---- profiles, collections, paths and texts ----------------------------------------------
CASTKIT_FRONTEND_EXPORT void set_profiles(const std::vector<std::string> &names, const std::string &current);
CASTKIT_FRONTEND_EXPORT void set_scene_collections(const std::vector<std::string> &names,
                                                   const std::string &current);
CASTKIT_FRONTEND_EXPORT void set_record_output_path(const std::string &path);
CASTKIT_FRONTEND_EXPORT void set_last_recording(const std::string &path);
CASTKIT_FRONTEND_EXPORT void set_last_screenshot(const std::string &path);
CASTKIT_FRONTEND_EXPORT void set_last_replay(const std::string &path);
// obs_frontend_get_locale_string returns the text set here for a key, else the key itself.
CASTKIT_FRONTEND_EXPORT void set_locale_string(const std::string &key, const std::string &text);

// ---- video -------------------------------------------------------------------------------
// obs_frontend_reset_video runs this handler (default: none, the call is only recorded).
CASTKIT_FRONTEND_EXPORT void set_reset_video_handler(std::function<void()> handler);
// A ready handler: resets libobs's video to the profile's [Video] BaseCX/BaseCY/OutputCX/
// OutputCY (other video settings kept). Returns obs_reset_video's result.
CASTKIT_FRONTEND_EXPORT int apply_profile_video();

// ---- translation -------------------------------------------------------------------------
// The stack of obs_frontend_push_ui_translation; translate() asks the top callback (the text
// itself when the stack is empty or the callback declines).
CASTKIT_FRONTEND_EXPORT size_t translation_depth();
CASTKIT_FRONTEND_EXPORT std::string translate(const char *text);

// ---- call record -------------------------------------------------------------------------
struct Call {
  std::string function; // "obs_frontend_set_current_scene"
  std::string argument; // a short text of the argument where there is one (a name, a flag)
};
CASTKIT_FRONTEND_EXPORT std::vector<Call> calls();
CASTKIT_FRONTEND_EXPORT size_t call_count(const std::string &function);
CASTKIT_FRONTEND_EXPORT void clear_calls();

// ---- reset -------------------------------------------------------------------------------
// Back to the defaults: scenes, outputs, flags, windows, handlers, texts, translations, calls
// and fired events. Registered event/save callbacks (they belong to loaded plug-ins), the EXIT
// flag and the configuration objects stay unless asked.
CASTKIT_FRONTEND_EXPORT void reset(bool drop_callbacks = false);
// Releases every reference and closes the configurations; run by the test main before libobs
// shuts down (after firing EXIT to callbacks that never saw it).
CASTKIT_FRONTEND_EXPORT void release_all();

} // namespace castkit::testing::frontend

// The configuration getter that OBS 32 renamed obs_frontend_get_global_config to; the fake
// exports it as well (it returns the global configuration).
extern "C" CASTKIT_FRONTEND_EXPORT config_t *obs_frontend_get_app_config(void);
