#include "plugin/camera_helper.hpp"

#include "common/obs/ui_thread.hpp"
#include "core/detection_center.hpp"

#include "common/obs/camera_source.hpp"
#include "common/obs/feedback_source.hpp"
#include "common/obs/module_text.hpp"
#include "common/obs/obs_source.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace quintar::so::helper {
namespace {

constexpr const char *kLogFilterAdded = "User added filter '%s' (%s) to source '%s'";
constexpr const char *kLogCameraFitted = "[quintar: smart-object] set camera transfrom_size_to_screen";

// The first filter of the source (in libobs's enumeration order) of the smart-object kind;
// not referenced.
obs_source_t *first_smart_filter(obs_source_t *source)
{
  struct Walk {
    obs_source_t *found = nullptr;
  } walk;
  obs_source_enum_filters(
      source,
      [](obs_source_t *, obs_source_t *child, void *param) {
        auto *w = static_cast<Walk *>(param);
        const char *id = obs_source_get_id(child);
        if (!w->found && id && std::strcmp(id, kFilterId) == 0)
          w->found = child;
      },
      &walk);
  return walk.found;
}

// Walks the visible camera items of the current scene in libobs's order, each camera with its
// first smart-object filter (null when none); fn returning false ends the walk. Only reads:
// libobs locks the scene and the filter lists.
void for_each_visible_camera(const std::function<bool(obs_source_t *camera, obs_source_t *filter)> &fn)
{
  ObsSource scene;
  scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    if (!obs_sceneitem_visible(item))
      return true;
    obs_source_t *source = obs_sceneitem_get_source(item);
    if (!source || !is_camera_input_id(obs_source_get_id(source)))
      return true;
    return fn(source, first_smart_filter(source));
  });
}

bool check_camera_sources_here(obs_source_t **camera_out, obs_source_t **filter_out)
{
  obs_source_t *camera = nullptr;
  obs_source_t *filter = nullptr;
  bool found = false;
  // Filters are removed after the walk, outside the scene's lock.
  std::vector<std::pair<ObsSource, ObsSource>> extra;
  for_each_visible_camera([&](obs_source_t *source, obs_source_t *f) {
    if (f && found) {
      // Only one camera of the scene keeps the filter.
      extra.emplace_back(ObsSource(source), ObsSource(f));
    } else if (f) {
      found = true;
      filter = f;
      camera = source;
    } else if (!camera) {
      camera = source;
    }
    return true;
  });
  for (const auto &[source, f] : extra)
    obs_source_filter_remove(source.get(), f.get());
  if (camera_out)
    *camera_out = camera;
  if (filter_out)
    *filter_out = filter;
  return camera != nullptr;
}

void disable_here()
{
  // Cameras of every item, hidden ones included; their filters go after the walks, outside
  // the scenes' locks.
  for (const ObsSource &camera : frontend_item_sources(is_camera_input_id))
    while (obs_source_t *f = first_smart_filter(camera.get()))
      obs_source_filter_remove(camera.get(), f);
}

int32_t enable_on_here(obs_source_t **camera_out, obs_source_t **filter_out, bool fit)
{
  obs_source_t *camera = nullptr;
  obs_source_t *filter = nullptr;
  if (!check_camera_sources_here(&camera, &filter))
    return kCodeNoCamera;
  if (!filter) {
    obs_source_t *created = obs_source_create(kFilterId, module_text(kFilterNameKey), nullptr, nullptr);
    if (!created)
      return kCodeNoFilter;
    blog(LOG_INFO, kLogFilterAdded, obs_source_get_name(created), obs_source_get_id(created),
         obs_source_get_name(camera));
    obs_source_filter_add(camera, created);
    filter = created;
    obs_source_release(created);
  }
  if (fit) {
    ObsSource scene;
    scene.fit_items_to_canvas(obs_source_get_id(camera), 0);
    blog(LOG_INFO, "%s", kLogCameraFitted);
  }
  if (camera_out)
    *camera_out = camera;
  if (filter_out)
    *filter_out = filter;
  return kCodeOk;
}

} // namespace

bool check_camera_sources(obs_source_t **camera, obs_source_t **filter)
{
  bool result = false;
  ui::run_and_wait([&] { result = check_camera_sources_here(camera, filter); });
  return result;
}

bool is_enabled()
{
  bool result = false;
  ui::run_and_wait([&] {
    obs_source_t *camera = nullptr;
    obs_source_t *filter = nullptr;
    result = check_camera_sources_here(&camera, &filter) && filter;
  });
  return result;
}

int32_t disable()
{
  // Where waiting could deadlock (the graphics thread, a worker, a subscriber's call) it is
  // only queued.
  if (ui::run_and_wait(disable_here) == ui::RunResult::Refused)
    ui::post(disable_here);
  return kCodeOk;
}

int32_t enable_on(obs_source_t **camera, obs_source_t **filter, bool fit)
{
  int32_t code = kCodeNotDone;
  ui::run_and_wait([&] { code = enable_on_here(camera, filter, fit); });
  return code;
}

int32_t enable(bool fit)
{
  return enable_on(nullptr, nullptr, fit);
}

CameraLook look_at_camera()
{
  CameraLook look;
  for_each_visible_camera([&](obs_source_t *source, obs_source_t *f) {
    if (f) {
      // The first camera carrying the filter wins.
      look.camera = ObsSource(source);
      look.filter = ObsSource(f);
      return false;
    }
    if (!look.camera)
      look.camera = ObsSource(source);
    return true;
  });
  return look;
}

int32_t subscribe_with(std::function<int32_t()> scene_work, const std::function<int32_t()> &subscribe)
{
  if (!ui::must_not_wait()) {
    const int32_t code = scene_work();
    return code == kCodeOk ? subscribe() : code;
  }
  if (!look_at_camera().camera)
    return kCodeNotDone;
  const int32_t code = subscribe();
  if (code == kCodeOk)
    ui::post([work = std::move(scene_work)] {
      // Ended meanwhile: the filter would only be left behind.
      if (DetectionCenter::instance()->is_running())
        work();
    });
  return code;
}

int32_t enable_with_feedback()
{
  int32_t code = kCodeNotDone;
  ui::run_and_wait([&] {
    if (!ensure_feedback_source()) {
      code = kCodeNoFeedbackSource;
      return;
    }
    code = enable_on_here(nullptr, nullptr, true);
  });
  return code;
}

} // namespace quintar::so::helper
