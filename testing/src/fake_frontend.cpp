// The fake OBS front end: every function of obs-frontend-api.h over a process-wide state that
// tests control through castkit/testing/fake_frontend.hpp.
#include "castkit/testing/fake_frontend.hpp"

#include <util/bmem.h>
#include <util/platform.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace castkit::testing::frontend {
namespace {

// A registered front-end event callback with its user pointer; the pair is the identity used to
// refuse duplicates and to find the entry again on removal.
struct EventCallback {
  obs_frontend_event_cb callback;
  void *data;
};

// A save or preload callback with its user pointer; the save and preload lists both use this pair,
// and add_save and remove_save match on both fields.
struct SaveCallback {
  obs_frontend_save_cb callback;
  void *data;
};

// A tools-menu entry; callback stays null for entries added through
// obs_frontend_add_tools_menu_qaction, so triggering them by name calls nothing.
struct ToolsItem {
  std::string name;
  obs_frontend_cb callback;
  void *data;
};

// Everything the front end holds. Plain pointers only: nothing here is released by a static
// destructor after libobs has shut down; release_all() does it before.
struct State {
  // Recursive, so a helper that locks (profile_config, record) can run while the caller already
  // holds the lock, as switch_profile_config does.
  std::recursive_mutex mutex;
  std::vector<EventCallback> events;
  std::vector<SaveCallback> saves;
  std::vector<SaveCallback> preloads;
  std::vector<ToolsItem> tools;
  // Every event that got past held_back, in firing order, whether or not any callback was
  // registered; fired_events() returns a copy.
  std::vector<obs_frontend_event> fired;
  // While true, fire_event drops every event except scene-collection cleanup and exit, without
  // recording or queueing it.
  bool loading = false;
  // Stays true across reset(false) so a test can still see that exit was fired; only reset(true)
  // clears it.
  bool exit_fired = false;

  // Each entry holds its own reference, taken in hold_sources and given back on the next
  // set_scenes or in release_references.
  std::vector<obs_source_t *> scenes;
  obs_source_t *current_scene = nullptr;
  obs_source_t *preview_scene = nullptr;
  std::vector<obs_source_t *> transitions;
  obs_source_t *current_transition = nullptr;
  // Milliseconds as the API passes them; reset() puts this back to 300.
  int transition_duration = 300;
  int tbar_position = 0;

  config_t *profile = nullptr;      // the current profile's
  config_t *home_profile = nullptr; // the first profile's (basic.ini in config_dir)
  std::map<std::string, config_t *> parked_profiles; // the other profiles' that were current once
  config_t *global = nullptr;
  std::string config_dir;

  void *main_window = nullptr;
  void *main_window_handle = nullptr;
  void *system_tray = nullptr;
  // Test-supplied handlers whose return value becomes the API's return value; when unset the API
  // returns null.
  std::function<void *(void *)> add_dock;
  std::function<void *(const char *)> add_qaction;
  // Every dock pointer passed to obs_frontend_add_dock, kept whether or not an add_dock handler is
  // set.
  std::vector<void *> docks;

  bool streaming = false;
  bool recording = false;
  bool recording_paused = false;
  bool virtualcam = false;
  bool replay_buffer = false;
  bool studio_mode = false;
  bool preview_enabled = true;
  bool theme_dark = false;
  obs_output_t *streaming_output = nullptr;
  obs_output_t *recording_output = nullptr;
  obs_output_t *replay_output = nullptr;
  obs_output_t *virtualcam_output = nullptr;
  obs_service_t *service = nullptr;

  // Names only; these lists are not tied to the config files, which switch_profile_config keeps
  // per name on its own.
  std::vector<std::string> profiles{"Untitled"};
  std::string current_profile = "Untitled";
  std::vector<std::string> collections{"Untitled"};
  std::string current_collection = "Untitled";
  std::string record_path;
  std::string last_recording;
  std::string last_screenshot;
  std::string last_replay;
  std::map<std::string, std::string> locale;
  std::map<std::string, std::string> locale_cache; // keeps returned pointers valid

  std::function<void()> reset_video;
  std::vector<obs_frontend_translate_ui_cb> translations;
  // The log of API calls: each extern "C" function appends its own name and, for some, a text form
  // of its argument.
  std::vector<Call> calls;
};

// Allocated once and never freed, so the state and its mutex remain usable even from callbacks run
// by static destructors at exit.
State &state()
{
  static State *s = new State; // never destroyed: callbacks may run during process exit
  return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Appends one entry to the call log under the lock; the API functions call it first, before any
// early return on null input.
void record(const char *function, std::string argument = {})
{
  auto &s = state();
  Lock lock(s.mutex);
  s.calls.push_back({function, std::move(argument)});
}

// Gives the empty string both for a null source and for a source whose name is null, so logged
// arguments are never null.
std::string source_name(obs_source_t *source)
{
  const char *name = source ? obs_source_get_name(source) : nullptr;
  return name ? name : "";
}

// Replaces a held reference by a new one on the given object (null releases).
void hold_source(obs_source_t *&slot, obs_source_t *source)
{
  // The new reference is taken before the old one is released, so holding the same source again
  // never drops its count to zero on the way.
  obs_source_t *old = slot;
  slot = source ? obs_source_get_ref(source) : nullptr;
  obs_source_release(old);
}

// Same order as hold_source: take the new output reference, then release the old one.
void hold_output(obs_output_t *&slot, obs_output_t *output)
{
  obs_output_t *old = slot;
  slot = output ? obs_output_get_ref(output) : nullptr;
  obs_output_release(old);
}

// Builds the new list before releasing the old one, so sources present in both keep a nonzero
// count; null inputs and sources for which obs_source_get_ref yields null are left out.
void hold_sources(std::vector<obs_source_t *> &list, const std::vector<obs_source_t *> &sources)
{
  std::vector<obs_source_t *> old = std::move(list);
  list.clear();
  for (obs_source_t *source : sources)
    if (obs_source_t *ref = source ? obs_source_get_ref(source) : nullptr)
      list.push_back(ref);
  for (obs_source_t *source : old)
    obs_source_release(source);
}

// Appends a fresh reference for each source to the caller's array; the caller owns these and must
// release them, and entries already in the array are kept.
void fill_list(obs_frontend_source_list *out, const std::vector<obs_source_t *> &sources)
{
  for (obs_source_t *source : sources)
    if (obs_source_t *ref = obs_source_get_ref(source))
      da_push_back(out->sources, &ref);
}

// A string list the way the front end returns it: one bmalloc block holding the pointer array
// (null-terminated) followed by the texts; the caller frees it with a single bfree.
char **make_string_list(const std::vector<std::string> &texts)
{
  // Example on a 64-bit build: texts {"A", "Bc"} give pointers = 3 * 8 = 24 and size = 24 + 2 + 3
  // = 29, with the first text at offset 24 and the second at 26.
  size_t pointers = (texts.size() + 1) * sizeof(char *);
  size_t size = pointers;
  for (const auto &t : texts)
    size += t.size() + 1;
  // Zeroed, so the block holds no stray bytes; each text then gets its terminator copied along
  // with it.
  auto *block = static_cast<char *>(bzalloc(size));
  auto **list = reinterpret_cast<char **>(block);
  char *text = block + pointers;
  for (size_t i = 0; i < texts.size(); ++i) {
    memcpy(text, texts[i].c_str(), texts[i].size() + 1);
    list[i] = text;
    text += texts[i].size() + 1;
  }
  // The terminating null lets callers walk the list without a count; an empty vector gives a block
  // holding only this null pointer.
  list[texts.size()] = nullptr;
  return list;
}

char *dup_or_null(const std::string &text)
{
  // Empty text stands for "not set", and the getters pass that on to callers as a null pointer
  // rather than an empty string.
  return text.empty() ? nullptr : bstrdup(text.c_str());
}

bool held_back(const State &s, obs_frontend_event event)
{
  // Scene-collection cleanup and exit still get through during loading; every other event is
  // dropped, neither recorded nor delivered.
  return s.loading && event != OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP &&
         event != OBS_FRONTEND_EVENT_EXIT;
}

void ensure_config_dir(State &s)
{
  // The directory is made once per state and reused until close_configs removes it and clears the
  // path.
  if (!s.config_dir.empty())
    return;
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
  // null-terminated buffer first.
  std::string pattern = (std::filesystem::temp_directory_path() / "castkit-frontend-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // On failure config_dir stays empty and the next call tries again.
  if (mkdtemp(buffer.data()))
    s.config_dir = buffer.data();
}

// Creates a fresh config for a file inside the temporary directory, making that directory first if
// there is none yet.
config_t *make_config(State &s, const char *file)
{
  ensure_config_dir(s);
  std::string path = s.config_dir + "/" + file;
  return config_create(path.c_str());
}

void seed_profile(config_t *profile)
{
  // Copies libobs's current video settings into the profile so the Video section starts out
  // matching the running video; does nothing when there is no profile or video is not set up.
  obs_video_info ovi{};
  if (!profile || !obs_get_video_info(&ovi))
    return;
  config_set_uint(profile, "Video", "BaseCX", ovi.base_width);
  config_set_uint(profile, "Video", "BaseCY", ovi.base_height);
  config_set_uint(profile, "Video", "OutputCX", ovi.output_width);
  config_set_uint(profile, "Video", "OutputCY", ovi.output_height);
  config_set_uint(profile, "Video", "FPSNum", ovi.fps_num);
  config_set_uint(profile, "Video", "FPSDen", ovi.fps_den);
}

// The home profile needs no close of its own: it is always either s.profile or one of the parked
// entries, so closing those covers it.
void close_configs(State &s)
{
  config_close(s.profile);
  for (auto &[name, config] : s.parked_profiles)
    config_close(config);
  s.parked_profiles.clear();
  s.home_profile = nullptr;
  config_close(s.global);
  s.profile = nullptr;
  s.global = nullptr;
  // The whole temporary tree goes, including profiles/NAME folders made by switch_profile_config;
  // errors are ignored through the error_code.
  if (!s.config_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(s.config_dir, ec);
    s.config_dir.clear();
  }
}

// The flag is set before either event fires, so callbacks for the "starting"/"stopping" event
// already see the new state; the lock is dropped first so callbacks can call back in.
void set_flag_and_fire(bool State::*flag, bool value, obs_frontend_event before, obs_frontend_event after)
{
  {
    auto &s = state();
    Lock lock(s.mutex);
    s.*flag = value;
  }
  fire_event(before);
  fire_event(after);
}

// Gives back every reference the state holds and nulls each slot; configs are left alone, which is
// why reset() keeps them and release_all() also calls close_configs.
void release_references(State &s)
{
  hold_sources(s.scenes, {});
  hold_sources(s.transitions, {});
  hold_source(s.current_scene, nullptr);
  hold_source(s.preview_scene, nullptr);
  hold_source(s.current_transition, nullptr);
  hold_output(s.streaming_output, nullptr);
  hold_output(s.recording_output, nullptr);
  hold_output(s.replay_output, nullptr);
  hold_output(s.virtualcam_output, nullptr);
  // The service is released directly rather than through a hold helper; the slot is cleared so a
  // later release is not repeated.
  obs_service_release(s.service);
  s.service = nullptr;
}

} // namespace

// ---- controls ----------------------------------------------------------------------------

void fire_event(obs_frontend_event event)
{
  // Events are appended to fired under the lock, and callbacks run outside it, one at a time.
  auto &s = state();
  {
    Lock lock(s.mutex);
    if (held_back(s, event))
      return;
    s.fired.push_back(event);
    if (event == OBS_FRONTEND_EVENT_EXIT)
      s.exit_fired = true;
  }
  // Newest first, over the live list: a callback that removes itself (or one already called)
  // does not make the walk skip or repeat anyone.
  size_t i;
  {
    Lock lock(s.mutex);
    // Walking from the end, each step reclamps i to the list's current size: with callbacks [a, b,
    // c], c runs first; if c removes itself the size becomes 2, i stays 2 and b runs next.
    // Callbacks added during the walk land past i and wait for the next event.
    i = s.events.size();
  }
  while (i > 0) {
    EventCallback cb;
    {
      Lock lock(s.mutex);
      if (i > s.events.size())
        i = s.events.size();
      if (i == 0)
        break;
      // The entry is copied out before unlocking, so the call uses a stable callback and data even
      // if the list changes meanwhile.
      cb = s.events[--i];
    }
    cb.callback(event, cb.data);
  }
}

// Gates fire_event through held_back; the API functions themselves never set this.
void set_loading(bool loading)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.loading = loading;
}

size_t event_callback_count()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.events.size();
}

std::vector<obs_frontend_event> fired_events()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.fired;
}

bool exit_fired()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.exit_fired;
}

// Runs over a copy of the list taken under the lock, so callbacks may add or remove save callbacks
// without affecting this pass; saving is passed through unchanged.
void fire_save(obs_data_t *data, bool saving)
{
  std::vector<SaveCallback> list;
  {
    auto &s = state();
    Lock lock(s.mutex);
    list = s.saves;
  }
  for (auto &cb : list)
    cb.callback(data, saving, cb.data);
}

// Preload callbacks share the save signature and always receive false for the saving flag.
void fire_preload(obs_data_t *data)
{
  std::vector<SaveCallback> list;
  {
    auto &s = state();
    Lock lock(s.mutex);
    list = s.preloads;
  }
  for (auto &cb : list)
    cb.callback(data, false, cb.data);
}

size_t save_callback_count()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.saves.size();
}

// Finds the first entry with this name; returns true even when the entry has no callback, as
// qaction entries have, and calls the callback only after the lock is released.
bool trigger_tools_menu_item(const std::string &name)
{
  ToolsItem item{};
  {
    auto &s = state();
    Lock lock(s.mutex);
    auto it = std::find_if(s.tools.begin(), s.tools.end(), [&](auto &t) { return t.name == name; });
    if (it == s.tools.end())
      return false;
    item = *it;
  }
  if (item.callback)
    item.callback(item.data);
  return true;
}

std::vector<std::string> tools_menu_items()
{
  auto &s = state();
  Lock lock(s.mutex);
  std::vector<std::string> names;
  for (auto &t : s.tools)
    names.push_back(t.name);
  return names;
}

void set_scenes(const std::vector<obs_source_t *> &scenes)
{
  auto &s = state();
  Lock lock(s.mutex);
  hold_sources(s.scenes, scenes);
}

// Takes its own reference on scene; when asked, fires SCENE_CHANGED after the lock is released so
// callbacks can query the new scene.
void set_current_scene(obs_source_t *scene, bool fire_scene_changed)
{
  {
    auto &s = state();
    Lock lock(s.mutex);
    hold_source(s.current_scene, scene);
  }
  if (fire_scene_changed)
    fire_event(OBS_FRONTEND_EVENT_SCENE_CHANGED);
}

// Returns the held pointer without a new reference, unlike obs_frontend_get_current_scene.
obs_source_t *current_scene()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.current_scene;
}

// Unlike the API setter, this holds the preview scene even outside studio mode; the API getter
// still returns null until studio mode is on.
void set_current_preview_scene(obs_source_t *scene)
{
  auto &s = state();
  Lock lock(s.mutex);
  hold_source(s.preview_scene, scene);
}

void set_transitions(const std::vector<obs_source_t *> &transitions)
{
  auto &s = state();
  Lock lock(s.mutex);
  hold_sources(s.transitions, transitions);
}

// Created on first use as basic.ini in the temporary directory, seeded from the live video
// settings, and remembered as the home profile that reset() returns to.
config_t *profile_config()
{
  auto &s = state();
  Lock lock(s.mutex);
  if (!s.profile) {
    s.profile = make_config(s, "basic.ini");
    seed_profile(s.profile);
    s.home_profile = s.profile;
  }
  return s.profile;
}

namespace {

// Makes name's configuration the current one (its own file under profiles/NAME; kept open
// while other profiles are current).
void switch_profile_config(State &s, const std::string &name)
{
  // Called with the lock held; profile_config locks the recursive mutex again, and creates the
  // home profile if no profile exists yet.
  config_t *current = profile_config();
  // The outgoing configuration is parked under the old current name so switching back later reuses
  // the same open object.
  s.parked_profiles[s.current_profile] = current;
  s.current_profile = name;
  auto it = s.parked_profiles.find(name);
  // A parked config for the new name is reused and leaves the parked map while current; if the
  // found entry is the one just parked, it is dropped and a fresh file is opened below.
  if (it != s.parked_profiles.end() && it->second != current) {
    s.profile = it->second;
    s.parked_profiles.erase(it);
    return;
  }
  if (it != s.parked_profiles.end())
    s.parked_profiles.erase(it);
  ensure_config_dir(s);
  const std::filesystem::path folder = std::filesystem::path(s.config_dir) / "profiles" / name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = (folder / "basic.ini").string();
  s.profile = nullptr;
  // CONFIG_OPEN_ALWAYS opens or creates the file; if that still fails, an in-memory config is
  // created for the same path.
  if (config_open(&s.profile, path.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
    s.profile = config_create(path.c_str());
  seed_profile(s.profile);
}

// The first profile's configuration current again (the others stay as they are).
void restore_home_profile(State &s)
{
  // Nothing to do when no profile was ever made or the home one is already current.
  if (!s.home_profile || s.profile == s.home_profile)
    return;
  // The current config is parked under its name first so it stays open and is reused if that
  // profile becomes current again.
  s.parked_profiles[s.current_profile] = s.profile;
  // The home config may sit in the parked map under the name it had when it was left; that entry
  // is removed so it is not current and parked at once.
  for (auto it = s.parked_profiles.begin(); it != s.parked_profiles.end(); ++it) {
    if (it->second == s.home_profile) {
      s.parked_profiles.erase(it);
      break;
    }
  }
  s.profile = s.home_profile;
}

} // namespace

// Created on first use as global.ini in the temporary directory; the API hands out the same object
// for both global and app config.
config_t *global_config()
{
  auto &s = state();
  Lock lock(s.mutex);
  if (!s.global)
    s.global = make_config(s, "global.ini");
  return s.global;
}

// Closes every config and deletes the temporary directory; the next profile_config or
// global_config call starts from new, unseeded-by-file configs.
void reset_configs()
{
  auto &s = state();
  Lock lock(s.mutex);
  close_configs(s);
}

// Creates the temporary directory if needed, so the returned path is empty only when mkdtemp
// failed.
std::string config_dir()
{
  auto &s = state();
  Lock lock(s.mutex);
  ensure_config_dir(s);
  return s.config_dir;
}

void set_main_window(void *main_window)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.main_window = main_window;
}

void set_main_window_handle(void *handle)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.main_window_handle = handle;
}

void set_system_tray(void *tray)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.system_tray = tray;
}

void set_add_dock_handler(std::function<void *(void *)> handler)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.add_dock = std::move(handler);
}

void set_add_qaction_handler(std::function<void *(const char *)> handler)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.add_qaction = std::move(handler);
}

std::vector<void *> docks()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.docks;
}

#define CASTKIT_FLAG_SETTER(function, member)                                                                \
  void function(bool value)                                                                                  \
  {                                                                                                          \
    auto &s = state();                                                                                       \
    Lock lock(s.mutex);                                                                                      \
    s.member = value;                                                                                        \
  }
// Each setter only stores the flag: no events fire, unlike the API start/stop functions.
CASTKIT_FLAG_SETTER(set_streaming_active, streaming)
CASTKIT_FLAG_SETTER(set_recording_active, recording)
CASTKIT_FLAG_SETTER(set_recording_paused, recording_paused)
CASTKIT_FLAG_SETTER(set_virtualcam_active, virtualcam)
CASTKIT_FLAG_SETTER(set_replay_buffer_active, replay_buffer)
CASTKIT_FLAG_SETTER(set_studio_mode, studio_mode)
CASTKIT_FLAG_SETTER(set_preview_enabled, preview_enabled)
CASTKIT_FLAG_SETTER(set_theme_dark, theme_dark)
#undef CASTKIT_FLAG_SETTER

#define CASTKIT_OUTPUT_SETTER(function, member)                                                              \
  void function(obs_output_t *output)                                                                        \
  {                                                                                                          \
    auto &s = state();                                                                                       \
    Lock lock(s.mutex);                                                                                      \
    hold_output(s.member, output);                                                                           \
  }
CASTKIT_OUTPUT_SETTER(set_streaming_output, streaming_output)
CASTKIT_OUTPUT_SETTER(set_recording_output, recording_output)
CASTKIT_OUTPUT_SETTER(set_replay_buffer_output, replay_output)
CASTKIT_OUTPUT_SETTER(set_virtualcam_output, virtualcam_output)
#undef CASTKIT_OUTPUT_SETTER

void set_streaming_service(obs_service_t *service)
{
  // Same order as the hold helpers: reference the new service before releasing the old one.
  auto &s = state();
  Lock lock(s.mutex);
  obs_service_t *old = s.service;
  s.service = service ? obs_service_get_ref(service) : nullptr;
  obs_service_release(old);
}

// Only the names change; the config objects of switch_profile_config are not touched, and current
// is not required to be among names.
void set_profiles(const std::vector<std::string> &names, const std::string &current)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.profiles = names;
  s.current_profile = current;
}

void set_scene_collections(const std::vector<std::string> &names, const std::string &current)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.collections = names;
  s.current_collection = current;
}

#define CASTKIT_TEXT_SETTER(function, member)                                                                \
  void function(const std::string &value)                                                                    \
  {                                                                                                          \
    auto &s = state();                                                                                       \
    Lock lock(s.mutex);                                                                                      \
    s.member = value;                                                                                        \
  }
CASTKIT_TEXT_SETTER(set_record_output_path, record_path)
CASTKIT_TEXT_SETTER(set_last_recording, last_recording)
CASTKIT_TEXT_SETTER(set_last_screenshot, last_screenshot)
CASTKIT_TEXT_SETTER(set_last_replay, last_replay)
#undef CASTKIT_TEXT_SETTER

void set_locale_string(const std::string &key, const std::string &text)
{
  auto &s = state();
  Lock lock(s.mutex);
  // Later lookups through obs_frontend_get_locale_string return this text for key; keys without an
  // entry come back unchanged.
  s.locale[key] = text;
}

void set_reset_video_handler(std::function<void()> handler)
{
  auto &s = state();
  Lock lock(s.mutex);
  s.reset_video = std::move(handler);
}

int apply_profile_video()
{
  // Zero or missing Video values keep the current setting, e.g. BaseCX unset gives 0 and
  // base_width stays as libobs reports; frame rate is not read back from the profile.
  config_t *profile = profile_config();
  obs_video_info ovi{};
  // OBS_VIDEO_FAIL when there is no profile or libobs has no video set up; otherwise the result of
  // obs_reset_video.
  if (!profile || !obs_get_video_info(&ovi))
    return OBS_VIDEO_FAIL;
  auto dim = [&](const char *key, uint32_t fallback) {
    uint64_t v = config_get_uint(profile, "Video", key);
    return v ? (uint32_t)v : fallback;
  };
  ovi.base_width = dim("BaseCX", ovi.base_width);
  ovi.base_height = dim("BaseCY", ovi.base_height);
  ovi.output_width = dim("OutputCX", ovi.output_width);
  ovi.output_height = dim("OutputCY", ovi.output_height);
  return obs_reset_video(&ovi);
}

// The number of translators currently pushed and not yet popped.
size_t translation_depth()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.translations.size();
}

std::string translate(const char *text)
{
  // Only the most recently pushed translator is tried; earlier ones are not consulted when it
  // declines.
  obs_frontend_translate_ui_cb cb = nullptr;
  {
    auto &s = state();
    Lock lock(s.mutex);
    if (!s.translations.empty())
      cb = s.translations.back();
  }
  const char *out = nullptr;
  // The translator's text is used only when it returns true and sets a non-null output; otherwise
  // the input comes back, or the empty string for null input.
  if (cb && text && cb(text, &out) && out)
    return out;
  return text ? text : "";
}

std::vector<Call> calls()
{
  auto &s = state();
  Lock lock(s.mutex);
  return s.calls;
}

// Counts log entries by exact function name, e.g. "obs_frontend_get_scenes"; arguments are not
// compared.
size_t call_count(const std::string &function)
{
  auto &s = state();
  Lock lock(s.mutex);
  return (size_t)std::count_if(s.calls.begin(), s.calls.end(),
                               [&](auto &c) { return c.function == function; });
}

void clear_calls()
{
  auto &s = state();
  Lock lock(s.mutex);
  s.calls.clear();
}

void reset(bool drop_callbacks)
{
  // Everything except the open configs returns to its starting values; with drop_callbacks false,
  // registered callbacks, tools entries and exit_fired survive.
  auto &s = state();
  Lock lock(s.mutex);
  release_references(s);
  if (drop_callbacks) {
    s.events.clear();
    s.saves.clear();
    s.preloads.clear();
    s.tools.clear();
    s.exit_fired = false;
  }
  s.fired.clear();
  s.loading = false;
  s.transition_duration = 300;
  s.tbar_position = 0;
  s.main_window = s.main_window_handle = s.system_tray = nullptr;
  s.add_dock = nullptr;
  s.add_qaction = nullptr;
  s.docks.clear();
  s.streaming = s.recording = s.recording_paused = s.virtualcam = s.replay_buffer = false;
  s.studio_mode = false;
  s.preview_enabled = true;
  s.theme_dark = false;
  // Brings back the home config, then resets the profile names, so the state's current name and
  // its config agree again as "Untitled".
  restore_home_profile(s);
  s.profiles = {"Untitled"};
  s.current_profile = "Untitled";
  s.collections = {"Untitled"};
  s.current_collection = "Untitled";
  s.record_path.clear();
  s.last_recording.clear();
  s.last_screenshot.clear();
  s.last_replay.clear();
  s.locale.clear();
  s.reset_video = nullptr;
  s.translations.clear();
  s.calls.clear();
}

// Meant to run while libobs is still up: it releases all held libobs objects and closes the
// configs.
void release_all()
{
  auto &s = state();
  Lock lock(s.mutex);
  release_references(s);
  close_configs(s);
}

} // namespace castkit::testing::frontend

// ---- the front-end API -------------------------------------------------------------------

using namespace castkit::testing::frontend;
namespace fe = castkit::testing::frontend;

namespace {
// Short accessor for the shared state inside the extern "C" functions.
fe::State &S()
{
  return fe::state();
}
} // namespace

extern "C" {

void *obs_frontend_get_main_window(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().main_window;
}

void *obs_frontend_get_main_window_handle(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().main_window_handle;
}

void *obs_frontend_get_system_tray(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().system_tray;
}

// Names follow the order of the held scenes; a scene with no name yields an empty string.
char **obs_frontend_get_scene_names(void)
{
  record(__func__);
  Lock lock(S().mutex);
  std::vector<std::string> names;
  for (obs_source_t *scene : S().scenes)
    names.push_back(source_name(scene));
  return make_string_list(names);
}

void obs_frontend_get_scenes(struct obs_frontend_source_list *sources)
{
  record(__func__);
  // A null list is logged and then ignored.
  if (!sources)
    return;
  Lock lock(S().mutex);
  fill_list(sources, S().scenes);
}

obs_source_t *obs_frontend_get_current_scene(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // Returns a new reference the caller must release, or null when no scene is held.
  return S().current_scene ? obs_source_get_ref(S().current_scene) : nullptr;
}

void obs_frontend_set_current_scene(obs_source_t *scene)
{
  record(__func__, source_name(scene));
  {
    Lock lock(S().mutex);
    // In studio mode only the preview scene changes and no event fires; otherwise the program
    // scene is replaced and SCENE_CHANGED is fired.
    if (S().studio_mode) {
      hold_source(S().preview_scene, scene);
      return;
    }
  }
  set_current_scene(scene, true);
}

void obs_frontend_get_transitions(struct obs_frontend_source_list *sources)
{
  record(__func__);
  if (!sources)
    return;
  Lock lock(S().mutex);
  fill_list(sources, S().transitions);
}

obs_source_t *obs_frontend_get_current_transition(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // A new reference for the caller, or null when none is held.
  return S().current_transition ? obs_source_get_ref(S().current_transition) : nullptr;
}

void obs_frontend_set_current_transition(obs_source_t *transition)
{
  record(__func__, source_name(transition));
  Lock lock(S().mutex);
  hold_source(S().current_transition, transition);
}

int obs_frontend_get_transition_duration(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().transition_duration;
}

void obs_frontend_set_transition_duration(int duration)
{
  record(__func__, std::to_string(duration));
  Lock lock(S().mutex);
  S().transition_duration = duration;
}

// Only logged; the tbar position is left as it is.
void obs_frontend_release_tbar(void)
{
  record(__func__);
}

void obs_frontend_set_tbar_position(int position)
{
  record(__func__, std::to_string(position));
  Lock lock(S().mutex);
  S().tbar_position = position;
}

int obs_frontend_get_tbar_position(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().tbar_position;
}

char **obs_frontend_get_scene_collections(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return make_string_list(S().collections);
}

char *obs_frontend_get_current_scene_collection(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // A bmalloc copy the caller frees with bfree.
  return bstrdup(S().current_collection.c_str());
}

void obs_frontend_set_current_scene_collection(const char *collection)
{
  record(__func__, collection ? collection : "");
  if (!collection)
    return;
  {
    Lock lock(S().mutex);
    // The new name is stored before either event, so CHANGING callbacks already see it; no check
    // is made against the collection list.
    S().current_collection = collection;
  }
  fire_event(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
  fire_event(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
}

bool obs_frontend_add_scene_collection(const char *name)
{
  record(__func__, name ? name : "");
  // Null and empty names are refused, as is a name already present, in which case nothing is
  // added.
  if (!name || !*name)
    return false;
  Lock lock(S().mutex);
  if (std::find(S().collections.begin(), S().collections.end(), name) != S().collections.end())
    return false;
  S().collections.push_back(name);
  return true;
}

char **obs_frontend_get_profiles(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return make_string_list(S().profiles);
}

char *obs_frontend_get_current_profile(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return bstrdup(S().current_profile.c_str());
}

// Gives the temporary config directory, made on demand; the caller frees the copy with bfree.
char *obs_frontend_get_current_profile_path(void)
{
  record(__func__);
  return bstrdup(config_dir().c_str());
}

void obs_frontend_set_current_profile(const char *profile)
{
  record(__func__, profile ? profile : "");
  if (!profile)
    return;
  {
    Lock lock(S().mutex);
    // Switching to the profile already current is logged but fires no event and keeps the config.
    if (S().current_profile == profile)
      return;
  }
  // As OBS does: CHANGING while the old profile's configuration is current, CHANGED after the
  // switch.
  fire_event(OBS_FRONTEND_EVENT_PROFILE_CHANGING);
  {
    Lock lock(S().mutex);
    // The config swap happens between the two events, so CHANGING callbacks read the old profile
    // config and CHANGED callbacks the new one.
    switch_profile_config(S(), profile);
  }
  fire_event(OBS_FRONTEND_EVENT_PROFILE_CHANGED);
}

void obs_frontend_create_profile(const char *name)
{
  record(__func__, name ? name : "");
  if (!name)
    return;
  Lock lock(S().mutex);
  // No duplicate check, and no config is created until the profile is switched to.
  S().profiles.push_back(name);
}

void obs_frontend_duplicate_profile(const char *name)
{
  record(__func__, name ? name : "");
  if (!name)
    return;
  Lock lock(S().mutex);
  S().profiles.push_back(name);
}

void obs_frontend_delete_profile(const char *profile)
{
  record(__func__, profile ? profile : "");
  if (!profile)
    return;
  Lock lock(S().mutex);
  auto &p = S().profiles;
  // Removes every entry with this name; the current profile name and any parked config for it stay
  // as they are.
  p.erase(std::remove(p.begin(), p.end(), std::string(profile)), p.end());
}

void *obs_frontend_add_tools_menu_qaction(const char *name)
{
  record(__func__, name ? name : "");
  std::function<void *(const char *)> handler;
  {
    Lock lock(S().mutex);
    // Recorded with a null callback so it appears in tools_menu_items(); triggering it by name
    // returns true without calling anything.
    S().tools.push_back({name ? name : "", nullptr, nullptr});
    handler = S().add_qaction;
  }
  // The handler runs outside the lock so it may call back into the front end; a null name is
  // passed on as is.
  return handler ? handler(name) : nullptr;
}

void obs_frontend_add_tools_menu_item(const char *name, obs_frontend_cb callback, void *private_data)
{
  record(__func__, name ? name : "");
  Lock lock(S().mutex);
  S().tools.push_back({name ? name : "", callback, private_data});
}

void *obs_frontend_add_dock(void *dock)
{
  record(__func__);
  std::function<void *(void *)> handler;
  {
    Lock lock(S().mutex);
    S().docks.push_back(dock);
    handler = S().add_dock;
  }
  // Returns whatever the test handler gives, or null when none is set; the dock is recorded in
  // both cases.
  return handler ? handler(dock) : nullptr;
}

void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void *private_data)
{
  record(__func__);
  // Null callbacks are ignored after being logged.
  if (!callback)
    return;
  Lock lock(S().mutex);
  auto &list = S().events;
  // The front end keeps one entry per (callback, data) pair.
  for (auto &e : list)
    if (e.callback == callback && e.data == private_data)
      return;
  list.push_back({callback, private_data});
}

void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void *private_data)
{
  record(__func__);
  Lock lock(S().mutex);
  auto &list = S().events;
  // Removes at most one entry, which is the only one since adding refuses duplicate pairs; an
  // unknown pair is a no-op.
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->callback == callback && it->data == private_data) {
      list.erase(it);
      return;
    }
}

// Shared by save and preload registration; duplicates of the same callback and data are ignored,
// like event callbacks.
static void add_save(std::vector<SaveCallback> &list, obs_frontend_save_cb callback, void *data)
{
  if (!callback)
    return;
  Lock lock(S().mutex);
  for (auto &e : list)
    if (e.callback == callback && e.data == data)
      return;
  list.push_back({callback, data});
}

static void remove_save(std::vector<SaveCallback> &list, obs_frontend_save_cb callback, void *data)
{
  // Removes the first matching pair; a pair not registered leaves the list unchanged.
  Lock lock(S().mutex);
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->callback == callback && it->data == data) {
      list.erase(it);
      return;
    }
}

void obs_frontend_add_save_callback(obs_frontend_save_cb callback, void *private_data)
{
  record(__func__);
  add_save(S().saves, callback, private_data);
}

void obs_frontend_remove_save_callback(obs_frontend_save_cb callback, void *private_data)
{
  record(__func__);
  remove_save(S().saves, callback, private_data);
}

void obs_frontend_add_preload_callback(obs_frontend_save_cb callback, void *private_data)
{
  record(__func__);
  add_save(S().preloads, callback, private_data);
}

void obs_frontend_remove_preload_callback(obs_frontend_save_cb callback, void *private_data)
{
  record(__func__);
  remove_save(S().preloads, callback, private_data);
}

void obs_frontend_push_ui_translation(obs_frontend_translate_ui_cb translate)
{
  record(__func__);
  Lock lock(S().mutex);
  // Pushed without a null check; translate() uses whichever translator is on top.
  S().translations.push_back(translate);
}

void obs_frontend_pop_ui_translation(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // Popping an empty stack does nothing.
  if (!S().translations.empty())
    S().translations.pop_back();
}

void obs_frontend_streaming_start(void)
{
  record(__func__);
  set_flag_and_fire(&State::streaming, true, OBS_FRONTEND_EVENT_STREAMING_STARTING,
                    OBS_FRONTEND_EVENT_STREAMING_STARTED);
}

void obs_frontend_streaming_stop(void)
{
  record(__func__);
  set_flag_and_fire(&State::streaming, false, OBS_FRONTEND_EVENT_STREAMING_STOPPING,
                    OBS_FRONTEND_EVENT_STREAMING_STOPPED);
}

bool obs_frontend_streaming_active(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().streaming;
}

void obs_frontend_recording_start(void)
{
  record(__func__);
  set_flag_and_fire(&State::recording, true, OBS_FRONTEND_EVENT_RECORDING_STARTING,
                    OBS_FRONTEND_EVENT_RECORDING_STARTED);
}

void obs_frontend_recording_stop(void)
{
  record(__func__);
  set_flag_and_fire(&State::recording, false, OBS_FRONTEND_EVENT_RECORDING_STOPPING,
                    OBS_FRONTEND_EVENT_RECORDING_STOPPED);
}

bool obs_frontend_recording_active(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().recording;
}

void obs_frontend_recording_pause(bool pause)
{
  record(__func__, pause ? "true" : "false");
  bool changed;
  {
    Lock lock(S().mutex);
    // Changes only while recording and only to a new state, e.g. pause(true) twice fires PAUSED
    // once, and pause(true) while not recording fires nothing.
    changed = S().recording && S().recording_paused != pause;
    if (changed)
      S().recording_paused = pause;
  }
  if (changed)
    fire_event(pause ? OBS_FRONTEND_EVENT_RECORDING_PAUSED : OBS_FRONTEND_EVENT_RECORDING_UNPAUSED);
}

bool obs_frontend_recording_paused(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().recording_paused;
}

bool obs_frontend_recording_split_file(void)
{
  record(__func__);
  // Always reports failure without doing anything.
  return false;
}

void obs_frontend_replay_buffer_start(void)
{
  record(__func__);
  set_flag_and_fire(&State::replay_buffer, true, OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTING,
                    OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTED);
}

void obs_frontend_replay_buffer_save(void)
{
  record(__func__);
  bool active;
  {
    Lock lock(S().mutex);
    active = S().replay_buffer;
  }
  // SAVED fires only while the replay buffer is marked active; the last replay path is not changed
  // here.
  if (active)
    fire_event(OBS_FRONTEND_EVENT_REPLAY_BUFFER_SAVED);
}

void obs_frontend_replay_buffer_stop(void)
{
  record(__func__);
  set_flag_and_fire(&State::replay_buffer, false, OBS_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING,
                    OBS_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED);
}

bool obs_frontend_replay_buffer_active(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().replay_buffer;
}

void obs_frontend_open_projector(const char *type, int, const char *, const char *name)
{
  // Logged as "type:name", e.g. "Preview:" when name is null.
  record(__func__, std::string(type ? type : "") + ":" + (name ? name : ""));
}

void obs_frontend_save(void)
{
  record(__func__);
}
void obs_frontend_defer_save_begin(void)
{
  record(__func__);
}
void obs_frontend_defer_save_end(void)
{
  record(__func__);
}

obs_output_t *obs_frontend_get_streaming_output(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().streaming_output ? obs_output_get_ref(S().streaming_output) : nullptr;
}

obs_output_t *obs_frontend_get_recording_output(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().recording_output ? obs_output_get_ref(S().recording_output) : nullptr;
}

obs_output_t *obs_frontend_get_replay_buffer_output(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().replay_output ? obs_output_get_ref(S().replay_output) : nullptr;
}

config_t *obs_frontend_get_profile_config(void)
{
  record(__func__);
  return profile_config();
}

config_t *obs_frontend_get_global_config(void)
{
  record(__func__);
  return global_config();
}

config_t *obs_frontend_get_app_config(void)
{
  record(__func__);
  return global_config();
}

void obs_frontend_set_streaming_service(obs_service_t *service)
{
  record(__func__);
  set_streaming_service(service);
}

obs_service_t *obs_frontend_get_streaming_service(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // No new reference: callers must not release what this returns.
  return S().service; // the front end keeps the reference
}

void obs_frontend_save_streaming_service(void)
{
  record(__func__);
}

bool obs_frontend_preview_program_mode_active(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().studio_mode;
}

void obs_frontend_set_preview_program_mode(bool enable)
{
  record(__func__, enable ? "true" : "false");
  bool changed;
  {
    Lock lock(S().mutex);
    // The flag is stored either way; the enabled/disabled event fires only on an actual change.
    changed = S().studio_mode != enable;
    S().studio_mode = enable;
  }
  if (changed)
    fire_event(enable ? OBS_FRONTEND_EVENT_STUDIO_MODE_ENABLED : OBS_FRONTEND_EVENT_STUDIO_MODE_DISABLED);
}

void obs_frontend_preview_program_trigger_transition(void)
{
  record(__func__);
}

void obs_frontend_set_preview_enabled(bool enable)
{
  record(__func__, enable ? "true" : "false");
  Lock lock(S().mutex);
  S().preview_enabled = enable;
}

bool obs_frontend_preview_enabled(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().preview_enabled;
}

obs_source_t *obs_frontend_get_current_preview_scene(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // Outside studio mode this gives null even when a preview scene is held; otherwise a new
  // reference the caller releases.
  if (!S().studio_mode || !S().preview_scene)
    return nullptr;
  return obs_source_get_ref(S().preview_scene);
}

void obs_frontend_set_current_preview_scene(obs_source_t *scene)
{
  record(__func__, source_name(scene));
  Lock lock(S().mutex);
  // Outside studio mode the call is logged and otherwise ignored.
  if (S().studio_mode)
    hold_source(S().preview_scene, scene);
}

void obs_frontend_take_screenshot(void)
{
  record(__func__);
}

void obs_frontend_take_source_screenshot(obs_source_t *source)
{
  record(__func__, source_name(source));
}

obs_output_t *obs_frontend_get_virtualcam_output(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().virtualcam_output ? obs_output_get_ref(S().virtualcam_output) : nullptr;
}

void obs_frontend_start_virtualcam(void)
{
  record(__func__);
  {
    Lock lock(S().mutex);
    // Unlike streaming, only the STARTED event fires, and it fires even when the flag was already
    // set.
    S().virtualcam = true;
  }
  fire_event(OBS_FRONTEND_EVENT_VIRTUALCAM_STARTED);
}

void obs_frontend_stop_virtualcam(void)
{
  record(__func__);
  {
    Lock lock(S().mutex);
    S().virtualcam = false;
  }
  fire_event(OBS_FRONTEND_EVENT_VIRTUALCAM_STOPPED);
}

bool obs_frontend_virtualcam_active(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().virtualcam;
}

void obs_frontend_reset_video(void)
{
  record(__func__);
  std::function<void()> handler;
  {
    Lock lock(S().mutex);
    // Copied out under the lock and run after unlocking, so the handler may call the front end
    // itself; with no handler the call is only logged.
    handler = S().reset_video;
  }
  if (handler)
    handler();
}

void obs_frontend_open_source_properties(obs_source_t *source)
{
  record(__func__, source_name(source));
}
void obs_frontend_open_source_filters(obs_source_t *source)
{
  record(__func__, source_name(source));
}
void obs_frontend_open_source_interaction(obs_source_t *source)
{
  record(__func__, source_name(source));
}

char *obs_frontend_get_current_record_output_path(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // Null when no path was set; otherwise a bstrdup copy the caller frees.
  return dup_or_null(S().record_path);
}

const char *obs_frontend_get_locale_string(const char *string)
{
  record(__func__, string ? string : "");
  if (!string)
    return nullptr;
  Lock lock(S().mutex);
  // An unknown key returns the caller's own pointer, so its lifetime is the caller's.
  auto it = S().locale.find(string);
  if (it == S().locale.end())
    return string;
  // The returned text must outlive this call: keep one copy per key.
  auto &kept = S().locale_cache[string];
  kept = it->second;
  return kept.c_str();
}

bool obs_frontend_is_theme_dark(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return S().theme_dark;
}

char *obs_frontend_get_last_recording(void)
{
  record(__func__);
  Lock lock(S().mutex);
  // Null when unset; otherwise a copy the caller frees with bfree, as with the screenshot and
  // replay getters below.
  return dup_or_null(S().last_recording);
}

char *obs_frontend_get_last_screenshot(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return dup_or_null(S().last_screenshot);
}

char *obs_frontend_get_last_replay(void)
{
  record(__func__);
  Lock lock(S().mutex);
  return dup_or_null(S().last_replay);
}

} // extern "C"
