#include "plugin/smart_object_filter.hpp"

#include "plugin/camera_helper.hpp"

#include "common/util/clock.hpp"
#include "core/detection_center.hpp"
#include "core/subscribers.hpp"

#include "common/obs/camera_source.hpp"
#include "common/obs/module_text.hpp"
#include "common/obs/readback_filter.hpp"
#include "common/obs/ui_thread.hpp"
#include "common/util/string_utils.hpp"
#include "common/util/tsan_handover.hpp"

#include <obs-module.h>

#include <exception>

namespace quintar::so {
namespace {

const char *filter_get_name(void *)
{
  return module_text(kFilterNameKey);
}

void filter_update(void *data, obs_data_t *settings)
{
  auto *f = static_cast<SmartObjectFilter *>(data);
  std::string old_name = f->toy_subscriber_name();
  std::string new_name;
  {
    // libobs runs a video filter's update on the graphics thread, with the settings its
    // obs_source_update wrote on another thread, handed over through an atomic counter inside
    // libobs that ThreadSanitizer cannot see. The string is libobs's own object: copied here
    // without ThreadSanitizer recording the read.
    const tsan::QuietScope quiet;
    new_name = obs_data_get_string(settings, kToysSubIdKey);
  }
  if (new_name.empty() || new_name != old_name) {
    if (!new_name.empty()) {
      std::lock_guard lock(f->name_mutex);
      f->toy_sub_name = new_name;
    }
    if (!old_name.empty() && f->centre)
      f->centre->remove_subscriber(old_name, kDetectorToys);
  }
  const double zoom = obs_data_get_double(settings, kZoomFactorKey);
  if (zoom_factor_accepted(zoom))
    f->zoom_factor = zoom;
  const double area = obs_data_get_double(settings, kAreaRatioKey);
  if (area_ratio_accepted(area))
    f->area_ratio = area;
  const int64_t delay = obs_data_get_int(settings, kDelayToyFrameKey);
  if (delay_toy_frame_accepted(delay))
    f->delay_toy_frame = static_cast<int32_t>(delay);
}

void *filter_create(obs_data_t *settings, obs_source_t *source)
{
  auto *f = create_filter_record<SmartObjectFilter>(source);
  f->centre = DetectionCenter::instance();
  // Every instance, also one loaded from a saved collection, gets a fresh name.
  const std::string name = make_toy_subscriber_name();
  {
    std::lock_guard lock(f->name_mutex);
    f->toy_sub_name = name;
  }
  obs_data_set_string(settings, kToysSubIdKey, name.c_str());
  filter_update(f, settings);
  return f;
}

void filter_destroy(void *data)
{
  // Nothing is drawn or handed on for it any more.
  static_cast<SmartObjectFilter *>(data)->inactive = true;
  destroy_filter_record<SmartObjectFilter>(data);
}

void filter_defaults(obs_data_t *settings)
{
  obs_data_set_default_double(settings, kZoomFactorKey, kDefaultZoomFactor);
  obs_data_set_default_double(settings, kAreaRatioKey, kDefaultAreaRatio);
}

obs_properties_t *filter_properties(void *)
{
  return obs_properties_create();
}

void filter_activate(void *data)
{
  static_cast<SmartObjectFilter *>(data)->inactive = false;
}

void filter_deactivate(void *data)
{
  static_cast<SmartObjectFilter *>(data)->inactive = true;
}

void filter_tick(void *, float) {}

void filter_render(void *data, gs_effect_t *)
{
  auto *f = static_cast<SmartObjectFilter *>(data);
  if (!read_back_frame(f) && obs_filter_get_parent(f->source))
    obs_source_skip_video_filter(f->source);
}

void filter_remove(void *data, obs_source_t *)
{
  auto *f = static_cast<SmartObjectFilter *>(data);
  f->inactive = true;
  const std::string name = f->toy_subscriber_name();
  if (!name.empty() && f->centre)
    f->centre->remove_subscriber(name, kDetectorToys);
  std::shared_ptr<DetectionCenter> centre = f->centre;
  ui::post([centre] {
    if (centre)
      centre->on_filter_removed();
  });
}

} // namespace

std::string make_toy_subscriber_name()
{
  return std::string(kToySubscriberPrefix) + std::to_string(now_millis()) + "_" + random_string(3);
}

bool zoom_factor_accepted(double value)
{
  return value > 1.0 && value <= 5.0;
}

bool area_ratio_accepted(double value)
{
  // Compared in single precision: 0.1 is taken, 0.6 is not.
  const auto v = static_cast<float>(value);
  return v >= 0.1f && v < 0.6f;
}

bool delay_toy_frame_accepted(int64_t value)
{
  return value >= 10 && value <= 899;
}

bool read_back_frame(SmartObjectFilter *f)
{
  if (!f->centre || !f->centre->is_running() || f->inactive) {
    f->readback.discard_staged();
    return false;
  }
  // The picture read back on the previous frame (dropped on the ways out below).
  std::shared_ptr<const BgraPicture> picture = f->readback.take_staged();
  try {
    obs_source_t *parent = obs_filter_get_parent(f->source);
    if (!parent)
      return false;
    const char *kind = obs_source_get_id(parent);
    if (!kind)
      return false;
    if (!is_camera_input_id(kind)) {
      // Passive until the next activate.
      f->inactive = true;
      return false;
    }
    if (!obs_source_enabled(f->source))
      return false;
    // At the parent's base size (nothing while it has no size).
    const uint32_t width = obs_source_get_base_width(parent);
    const uint32_t height = obs_source_get_base_height(parent);
    if (width == 0 || height == 0)
      return false;
    // The previous frame's picture goes to the detectors waiting for one; this frame is read
    // back only when a detector or the toy zoom will use it.
    if (picture && (picture->width != width || picture->height != height))
      picture.reset();
    f->centre->frame_arrived(picture);
    const std::optional<ToyBox> zoom = toy_zoom_box(f, width, height);
    if (!zoom && !f->centre->picture_wanted())
      return false;
    if (!f->readback.render(parent, width, height) || !f->readback.stage())
      return false;
    return zoom ? draw_toy_zoom(f, *zoom, picture.get()) : f->readback.draw();
  } catch (const std::exception &) {
    return false;
  }
}

void register_smart_object_filter()
{
  obs_source_info info = video_filter_info<SmartObjectFilter>(kFilterId);
  info.get_name = filter_get_name;
  info.create = filter_create;
  info.destroy = filter_destroy;
  info.get_defaults = filter_defaults;
  info.get_properties = filter_properties;
  info.update = filter_update;
  info.activate = filter_activate;
  info.deactivate = filter_deactivate;
  info.video_tick = filter_tick;
  info.video_render = filter_render;
  info.filter_remove = filter_remove;
  obs_register_source(&info);
}

} // namespace quintar::so
