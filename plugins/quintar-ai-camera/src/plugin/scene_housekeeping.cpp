/*
 * Builds and removes the scene layout that tracking depends on. The workers ensure_here,
 * remove_filters_here and remove_legacy_here all hold one recursive mutex. The public entry points
 * run them on the UI thread through ui::run_and_wait and queue them with ui::post when waiting is
 * refused. ensure_here reuses the scene's camera, adds a USB camera it finds, or creates a camera
 * source, then attaches the filter once and checks the feedback source. InstallSceneServices hands
 * these entry points to the detection centre.
 */
#include "plugin/scene_housekeeping.hpp"

#include "core/detection_center.hpp"

#include "common/obs/camera_source.hpp"
#include "common/obs/feedback_source.hpp"
#include "common/obs/module_text.hpp"
#include "common/obs/obs_source.hpp"
#include "common/obs/obs_wrappers.hpp"
#include "common/obs/physical_camera.hpp"
#include "common/obs/ui_thread.hpp"

#include <obs-frontend-api.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace quintar::ac {
namespace {

constexpr char kLogFilterAdded[] = "User added filter '%s' (%s) to source '%s'";
constexpr char kLogFeedbackFailed[] = "[quintar: ai-object] feedback add failed";

// Scene changes one at a time (recursive: making a scene current fires SCENE_CHANGED, whose
// handler may come back here on the same thread).
std::recursive_mutex &scene_mutex()
{
  // A function-local static, so it is constructed on first use by whichever caller comes first.
  static std::recursive_mutex m;
  return m;
}

bool is_exactly(const char *id, const char *kind)
{
  return id && std::strcmp(id, kind) == 0;
}

int ensure_here()
{
  std::lock_guard lock(scene_mutex());
  ObsSource scene;
  // Both the source and its scene are needed, because items are added to the scene.
  if (!scene || !scene.scene())
    return kCodeNoCamera;

  bool created = false;
  bool fits_canvas = false;
  ObsSource camera = scene.find_camera_source();
  if (camera) {
    PhysicalCameraSource physical(camera.get(), true);
    // An existing camera item that is not usable ends the call; no other camera is tried in its
    // place.
    if (!physical.is_valid())
      return kCodeNoCamera;
  } else if (ObsSource usb = find_usb_camera_source()) {
    ObsScene(scene.scene()).add(usb.get(), true);
    camera = std::move(usb);
  } else {
    // A new camera source is made from the display name of the kDshowInputId kind; without that
    // name no camera can be made.
    const char *display = obs_source_get_display_name(kDshowInputId);
    if (!display)
      return kCodeNoCamera;
    PhysicalCameraSource made(display, true, nullptr);
    if (!made.is_valid())
      return kCodeNoCamera;
    ObsScene(scene.scene()).add(made.get(), true);
    created = true;
    // The resolution check is needed only for a newly created camera, to choose its bounds below.
    fits_canvas = made.resolution_fits_canvas();
    camera = ObsSource(made.get());
  }

  // The filter is attached only when missing. The scene is made current and the layout redone only
  // in that case, so a repeat call leaves a layout the user changed alone.
  if (!camera.find_filter(kFilterId)) {
    obs_source_t *filter = obs_source_create(kFilterId, ModuleText(kFilterNameKey), nullptr, nullptr);
    if (!filter)
      return kCodeFilterCreateFailed;
    blog(LOG_INFO, kLogFilterAdded, obs_source_get_name(filter), kFilterId,
         obs_source_get_name(camera.get()));
    obs_source_filter_add(camera.get(), filter);
    // obs_source_filter_add keeps its own reference, so this creation reference is dropped.
    obs_source_release(filter);
    scene.set_current_scene();
    // A new camera is scaled inside its bounds when its resolution fits the canvas and stretched
    // otherwise; a camera that already existed is fitted to the canvas.
    if (created)
      scene.set_items_bounds(fits_canvas ? OBS_BOUNDS_SCALE_INNER : OBS_BOUNDS_STRETCH, camera.id(), 0);
    else
      scene.fit_items_to_canvas(camera.id(), 0);
  }

  // Checked on every call, even when the filter was already there, so a lost feedback source is
  // still reported.
  if (!ensure_feedback_source()) {
    blog(LOG_WARNING, "%s", kLogFeedbackFailed);
    return kCodeNoFeedbackSource;
  }
  return kCodeOk;
}

// The item sources of every scene of the front end that pass keep (walks first, changes after,
// outside the scenes' locks).
struct SceneItem {
  ObsSource scene;
  // Carries an extra reference taken in items_of_kind, which whoever consumes the entry must
  // release.
  obs_sceneitem_t *item;
  ObsSource source;
};

std::vector<SceneItem> items_of_kind(const char *kind)
{
  std::vector<SceneItem> found;
  visit_frontend_items([kind](const char *id) { return is_exactly(id, kind); },
                       [&](const ObsSource &scene, obs_sceneitem_t *item, ObsSource source) {
                         // The reference keeps the item alive after the walk ends, until
                         // remove_legacy_here releases it.
                         obs_sceneitem_addref(item);
                         found.push_back({ObsSource(scene.get()), item, std::move(source)});
                       });
  return found;
}

void remove_filters_here()
{
  std::lock_guard lock(scene_mutex());
  const auto cameras =
      frontend_item_sources([](const char *kind) { return is_exactly(kind, kDshowInputId); });
  for (const ObsSource &camera : cameras)
    if (ObsSource filter = camera.find_filter(kFilterId))
      obs_source_filter_remove(camera.get(), filter.get());
}

void remove_legacy_here()
{
  std::lock_guard lock(scene_mutex());
  for (SceneItem &entry : items_of_kind(kQuintarDshowInputId)) {
    // Removes the item from its scene, then drops the reference taken while collecting.
    obs_sceneitem_remove(entry.item);
    obs_sceneitem_release(entry.item);
  }
}

// Runs a scene change on the UI thread and waits for it; queues it where waiting is refused.
void on_ui(const std::function<void()> &fn)
{
  if (ui::run_and_wait(fn) == ui::RunResult::Refused)
    ui::post(fn);
}

} // namespace

const char *ModuleText(const char *key)
{
  return module_text(key);
}

int EnsureCameraAndFilter()
{
  int code = kCodeNoCamera;
  // If refused, code keeps kCodeNoCamera, so callers treat the queued work as not done.
  if (ui::run_and_wait([&] { code = ensure_here(); }) == ui::RunResult::Refused) {
    // Not done here: it is done on the UI thread, and the caller hears that it is not done yet.
    ui::post([] { ensure_here(); });
  }
  return code;
}

bool CheckValid()
{
  ObsSource scene;
  if (!scene)
    return false;
  DshowSource camera(scene.find_camera_source());
  // Checks stop at the first failure: no camera, no filter, inactive, or feedback source not on
  // top.
  return camera && camera.find_filter(kFilterId) && camera.is_active() && is_feedback_source_on_top();
}

void RemoveAIFilters()
{
  on_ui(remove_filters_here);
}

void RemoveLegacyCameraItems()
{
  on_ui(remove_legacy_here);
}

void InstallSceneServices()
{
  SceneServices services;
  services.ensure_camera_and_filter = EnsureCameraAndFilter;
  services.remove_filters = RemoveAIFilters;
  services.check_valid = CheckValid;
  // The function is moved into the queue, with no waiting, so calls from the worker cannot
  // deadlock.
  services.post_to_ui = [](std::function<void()> fn) { ui::post(std::move(fn)); };
  DetectionCenter::instance().SetSceneServices(std::move(services));
}

} // namespace quintar::ac
