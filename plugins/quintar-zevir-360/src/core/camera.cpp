/*
 * Reads camera identity from the current scene's sources and reshapes the scene around the chosen
 * camera. A source's "video_device_id" setting is split at its first ':' into a name, which also
 * sets the model, and is kept whole as the device id. collect_scene_cameras and find_webcam_source
 * walk the current scene's items through for_each_item and match on those records.
 * switch_canvas_orientation rewrites the profile's base and output sizes, resets video, then sets
 * the found webcam source's resolution and fits its scene item to the canvas. A file-level flag
 * makes collection log device ids until a pass sees a named source, and reset_scene_camera_logging
 * turns it back on.
 */
#include "camera.hpp"

#include "camera_registry.hpp"
#include "common/obs/obs_api_loader.hpp"
#include "common/ws/sibling_calls.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <cstring>

namespace quintar::wc {

namespace {

// Stays true until a collection pass sees at least one named source, so device ids are logged once
// and later polls stay quiet.
bool g_log_source_devices = true;

// Holds the current scene source for one scope: obs_frontend_get_current_scene returns a reference
// that the destructor releases, so scene() may only be used while the SceneRef lives.
struct SceneRef {
  obs_source_t *source = obs_frontend_get_current_scene();
  ~SceneRef() { obs_source_release(source); }
  obs_scene_t *scene() const { return source ? obs_scene_from_source(source) : nullptr; }
};

// Calls f on each item of the scene until f returns false; a null scene calls nothing. The lambda
// captures nothing, so it converts to the C callback, and f travels through the void* parameter.
template <typename F> void for_each_item(obs_scene_t *scene, F &&f)
{
  if (!scene)
    return;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t *, obs_sceneitem_t *item, void *param) { return (*static_cast<F *>(param))(item); }, &f);
}

// A listed camera and a candidate are one camera: device ids match when the listed one has
// one, else the names match.
bool same_as_listed(const Camera &listed, const Camera &other)
{
  return listed.same_camera(other);
}

// Places the item top-left with no rotation and unit scale, and bounds it to the base canvas size,
// e.g. a 1920x1080 canvas gives 1920x1080 bounds. Only the first item showing the source is
// changed, because the callback returns false there and the walk stops.
void set_item_transform(obs_scene_t *scene, obs_source_t *source, obs_bounds_type bounds)
{
  obs_video_info ovi{};
  obs_get_video_info(&ovi);
  ObsTransformInfo info{};
  info.pos = {0.0f, 0.0f};
  info.rot = 0.0f;
  info.scale = {1.0f, 1.0f};
  info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
  info.bounds_type = bounds;
  info.bounds_alignment = 0;
  info.bounds = {static_cast<float>(ovi.base_width), static_cast<float>(ovi.base_height)};
  info.crop_to_bounds = false;
  for_each_item(scene, [&](obs_sceneitem_t *item) {
    if (obs_sceneitem_get_source(item) != source)
      return true;
    ObsApiLoader::instance().obs_sceneitem_set_info(item, &info);
    return false;
  });
}

} // namespace

int camera_model_from_name(const std::string &name)
{
  if (name == "Quintar Camera" || name == "Quintar Webcam")
    return 1;
  if (name == "Quintar Webcam 2")
    return 2;
  return 0;
}

void Camera::set_name(const std::string &value)
{
  name = value;
  model = camera_model_from_name(value);
}

std::string Camera::display_name() const
{
  // Example: serial "AB12345678" gives name + "-345678"; a serial of 6 characters or fewer leaves
  // the name alone.
  if (serial.size() > 6)
    return name + "-" + serial.substr(serial.size() - 6);
  return name;
}

bool Camera::same_camera(const Camera &other) const
{
  // Only this record's device id picks the rule: when it is empty, names are compared even if the
  // other record has an id.
  if (!device_id.empty())
    return device_id == other.device_id;
  return name == other.name;
}

Camera camera_from_source(obs_source_t *source, bool log)
{
  Camera cam;
  if (!source)
    return cam;
  obs_data_t *settings = obs_source_get_settings(source);
  std::string id = settings ? obs_data_get_string(settings, "video_device_id") : "";
  if (log && !id.empty())
    blog(LOG_INFO, "[quintar: webcam] source camera dev:%s", id.c_str());
  // Example: "Quintar Webcam:xyz" gives the name "Quintar Webcam" (model 1) and keeps the whole
  // string as device id. Without ':' name, id and resolution stay empty and the model stays 0.
  size_t colon = id.find(':');
  if (colon != std::string::npos) {
    cam.set_name(id.substr(0, colon));
    cam.device_id = id;
    cam.resolution = obs_data_get_string(settings, "resolution");
  }
  obs_data_release(settings);
  return cam;
}

bool collect_scene_cameras(std::vector<Camera> &out)
{
  SceneRef current;
  int named = 0;
  // Read once per pass so every source in one pass logs the same way, even after the flag changes.
  bool log = g_log_source_devices;
  for_each_item(current.scene(), [&](obs_sceneitem_t *item) {
    obs_source_t *source = obs_sceneitem_get_source(item);
    Camera cam = camera_from_source(source, log);
    if (!cam.name.empty())
      ++named;
    // Only supported models (non-zero) from configurable sources are collected, and one matching
    // anything already in out, including entries the caller placed there, is skipped.
    if (cam.model != 0 && obs_source_configurable(source)) {
      bool listed = false;
      for (const Camera &c : out)
        listed = listed || same_as_listed(c, cam);
      if (!listed)
        out.push_back(cam);
    }
    return true;
  });
  if (g_log_source_devices && named > 0)
    g_log_source_devices = false;
  // Returns true whatever the scene holds.
  return true;
}

void reset_scene_camera_logging()
{
  g_log_source_devices = true;
}

obs_source_t *find_webcam_source()
{
  SceneRef current;
  const Camera wanted = CameraRegistry::instance().current_camera();
  obs_source_t *found = nullptr;
  obs_source_t *dshow = nullptr;
  for_each_item(current.scene(), [&](obs_sceneitem_t *item) {
    obs_source_t *source = obs_sceneitem_get_source(item);
    Camera cam = camera_from_source(source, false);
    // camera_from_source sets a device id whenever it sets a name, so a source without an id also
    // has an empty name.
    bool match = !cam.device_id.empty() ? cam.device_id == wanted.device_id : cam.name == wanted.name;
    if (match && obs_source_configurable(source)) {
      found = source;
      // Returning false ends the walk at the first configurable match.
      return false;
    }
    const char *kind = obs_source_get_id(source);
    // The fallback is the last "dshow_input" source seen before the walk ended; it is returned
    // only when no match was found.
    if (kind && std::strcmp(kind, "dshow_input") == 0)
      dshow = source;
    return true;
  });
  return found ? found : dshow;
}

bool set_camera_resolution(obs_source_t *source, const std::string &resolution)
{
  if (resolution.empty() || !source)
    return false;
  obs_data_t *settings = obs_source_get_settings(source);
  obs_data_set_int(settings, "res_type", 1);
  // res_type is set on every call, but obs_source_update runs only when the resolution string
  // differs.
  bool changed = resolution != obs_data_get_string(settings, "resolution");
  if (changed) {
    obs_data_set_string(settings, "resolution", resolution.c_str());
    obs_source_update(source, settings);
  }
  obs_data_release(settings);
  return changed;
}

bool is_portrait_canvas()
{
  config_t *profile = obs_frontend_get_profile_config();
  if (!profile)
    return false;
  // A 1080x1080 canvas counts as portrait.
  return config_get_uint(profile, "Video", "BaseCY") >= config_get_uint(profile, "Video", "BaseCX");
}

bool switch_canvas_orientation(int mode)
{
  // Any running output keeps libobs from resetting its video: check them all before the
  // profile is written, so the profile and the canvas never disagree.
  if (obs_frontend_streaming_active() || obs_frontend_recording_active() ||
      obs_frontend_virtualcam_active() || obs_video_active() || relay_cast_get_streaming_active())
    return false;
  // Any mode other than 1 counts as landscape; already in that orientation returns true with
  // nothing written.
  if ((mode == 1) == is_portrait_canvas())
    return true;

  const bool portrait = mode == 1;
  config_t *profile = obs_frontend_get_profile_config();
  if (profile) {
    // Portrait sets a 1080x1920 base and 720x1280 output; landscape swaps each pair.
    config_set_uint(profile, "Video", "BaseCX", portrait ? 1080 : 1920);
    config_set_uint(profile, "Video", "BaseCY", portrait ? 1920 : 1080);
    config_set_uint(profile, "Video", "OutputCX", portrait ? 720 : 1280);
    config_set_uint(profile, "Video", "OutputCY", portrait ? 1280 : 720);
    // The profile is written and saved before obs_frontend_reset_video so the reset sees the new
    // sizes.
    config_save_safe(profile, "tmp", nullptr);
    obs_frontend_reset_video();
    if (obs_source_t *source = find_webcam_source()) {
      set_camera_resolution(source, portrait ? "1088x1920" : "1920x1080");
      SceneRef current;
      // The current scene is taken again after the reset, and the item is fitted inside the new
      // canvas keeping its aspect.
      fit_source_to_canvas(current.scene(), source);
    }
  }
  // True also when no profile is open, though nothing was then changed.
  return true;
}

void stretch_source_to_canvas(obs_scene_t *scene, obs_source_t *source)
{
  // OBS_BOUNDS_STRETCH fills the canvas bounds without keeping the aspect ratio.
  set_item_transform(scene, source, OBS_BOUNDS_STRETCH);
}

void fit_source_to_canvas(obs_scene_t *scene, obs_source_t *source)
{
  // OBS_BOUNDS_SCALE_INNER scales the source to fit inside the canvas while keeping its aspect
  // ratio.
  set_item_transform(scene, source, OBS_BOUNDS_SCALE_INNER);
}

} // namespace quintar::wc
