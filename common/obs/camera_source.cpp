/*
 * Finds and switches video capture sources. Free functions match kind ids and device ids, walk the
 * front end's scenes or one source's scene items, and call a capture source's activate procedure.
 * CameraSource and DshowSource wrap one held source through ObsSource and read its settings for
 * the "active" and device keys. deactivate_device_users first collects the matching items and only
 * calls their procedures once the item walk has ended.
 */
#include "common/obs/camera_source.hpp"

#include "common/obs/obs_wrappers.hpp"
#include "common/ws/call_data.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace quintar {

namespace {

// A null source, a kind without an id or a null kind gives false; otherwise the kind id is
// compared byte for byte.
bool kind_is(obs_source_t *source, const char *kind)
{
  const char *id = source ? obs_source_get_id(source) : nullptr;
  return id && kind && std::strcmp(id, kind) == 0;
}

// A source whose settings cannot be read counts as inactive.
bool source_active(obs_source_t *source)
{
  ObsSourceSettings settings(source);
  return settings.valid() && settings.get_bool(kActiveKey);
}

} // namespace

bool is_camera_input_id(const char *kind_id)
{
  return kind_id &&
         (std::strcmp(kind_id, kDshowInputId) == 0 || std::strcmp(kind_id, kQuintarDshowInputId) == 0);
}

bool contains_usb(const char *text)
{
  return text && std::strstr(text, "usb") != nullptr;
}

ObsSource find_usb_camera_source()
{
  return find_in_frontend_scenes([](const ObsSource &scene) {
    // Starts empty, so a scene with no matching item yields an empty source.
    ObsSource found = ObsSource::adopt(nullptr);
    scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
      obs_source_t *src = obs_sceneitem_get_source(item);
      if (!kind_is(src, kDshowInputId))
        return true;
      ObsSourceSettings settings(src);
      if (!settings.valid() || !contains_usb(settings.get_c_str(kVideoDeviceIdKey)))
        return true;
      found = ObsSource(src);
      // Returning false ends this scene's item walk at its first match.
      return false;
    });
    return found;
  });
}

bool call_activate(obs_source_t *source, bool active)
{
  // A null source gives false without building call data.
  if (!source)
    return false;
  CallData cd(source);
  cd.set_bool(kActiveKey, active);
  return cd.call(kActivateProc);
}

// ---- CameraSource -----------------------------------------------------------------------

const char *CameraSource::type_id() const
{
  return kDshowInputId;
}

// Only the exact kind "dshow_input" passes, so a "quintar_dshow_input" source is a camera input
// here but not valid.
bool CameraSource::is_valid() const
{
  return source_ && has_type_id();
}

bool CameraSource::is_camera_input() const
{
  return is_camera_input_id(id());
}

bool CameraSource::has_type_id() const
{
  return kind_is(source_, type_id());
}

ObsSource CameraSource::find_item_source_of_type() const
{
  return find_item_source(type_id());
}

bool CameraSource::has_active_item() const
{
  bool active = false;
  for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    obs_source_t *src = obs_sceneitem_get_source(item);
    if (kind_is(src, type_id()) && source_active(src)) {
      active = true;
      // Ends the walk at the first active item of kind type_id().
      return false;
    }
    return true;
  });
  return active;
}

bool CameraSource::is_active(obs_source_t *source) const
{
  return source_active(source ? source : source_);
}

void CameraSource::deactivate_device_users(const char *device_id)
{
  if (!device_id)
    return;
  std::vector<CameraSource> users;
  for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    CameraSource camera(item);
    // The is_valid check keeps only "dshow_input" items, so "quintar_dshow_input" items are never
    // switched off by this walk.
    if (!camera.is_valid() || !is_active(camera.get()))
      return true;
    ObsSourceSettings settings(camera.get());
    std::string device = settings.get_string(kVideoDeviceIdKey);
    // An empty device setting never matches, even when device_id is empty.
    if (!device.empty() && device == device_id)
      users.push_back(std::move(camera));
    return true;
  });
  // The procedures run after the walk, outside the scene's lock.
  for (auto &camera : users)
    call_activate(camera.get(), false);
}

void CameraSource::set_type_items_bounds(obs_bounds_type bounds_type)
{
  set_items_bounds(bounds_type, type_id(), 0);
}

// ---- DshowSource ------------------------------------------------------------------------

const char *DshowSource::type_id() const
{
  return kDshowInputId;
}

bool DshowSource::is_valid() const
{
  // Unlike CameraSource::is_valid, this accepts both capture kinds.
  return source_ && is_camera_input_id(id());
}

bool DshowSource::is_camera_input() const
{
  return is_camera_input_id(id());
}

bool DshowSource::is_active() const
{
  return source_active(source_);
}

} // namespace quintar
