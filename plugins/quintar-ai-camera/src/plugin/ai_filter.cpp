#include "plugin/ai_filter.hpp"

#include "plugin/scene_housekeeping.hpp"

#include "core/detection_center.hpp"
#include "core/subscriber.hpp"

#include "common/obs/readback_filter.hpp"
#include "common/obs/ui_thread.hpp"

#include <obs.h>

#include <atomic>
#include <exception>

namespace quintar::ac {
namespace {

struct AIFilter {
  obs_source_t *source = nullptr;
  FrameReadback readback; // graphics thread only
  std::atomic<bool> disabled{false};
};

const char *filter_name(void *)
{
  return ModuleText(kFilterNameKey);
}

void *filter_create(obs_data_t *, obs_source_t *source)
{
  return create_filter_record<AIFilter>(source);
}

void filter_activate(void *data)
{
  static_cast<AIFilter *>(data)->disabled = false;
}

void filter_deactivate(void *data)
{
  static_cast<AIFilter *>(data)->disabled = true;
}

void filter_remove(void *data, obs_source_t *)
{
  static_cast<AIFilter *>(data)->disabled = true;
  ui::post([] { DetectionCenter::instance().on_filter_removed(kFilterRemoved); });
}

// One frame of the filter (graphics thread): hands the worker this frame's pass when it has
// taken the last one, with the picture staged on the previous frame when a tracker will look
// at it, and stages this frame when the next pass will need its pixels. True when the filter
// drew the picture it rendered for the read-back as its output.
bool read_back(AIFilter *f, obs_source_t *parent)
{
  DetectionCenter &centre = DetectionCenter::instance();
  if (f->disabled || !obs_source_enabled(f->source) || !centre.IsDetectNeeded()) {
    f->readback.discard_staged();
    return false;
  }
  const uint32_t width = obs_source_get_base_width(parent);
  const uint32_t height = obs_source_get_base_height(parent);
  if (width == 0 || height == 0) {
    f->readback.discard_staged();
    return false;
  }
  try {
    const bool free = centre.HandOffFree();
    bool handed = false;
    if (free) {
      std::shared_ptr<const BgraPicture> picture = f->readback.take_staged();
      if (picture && (picture->width != width || picture->height != height))
        picture.reset();
      if (!centre.NextPassNeedsPixels()) {
        centre.PushPass(static_cast<int>(width), static_cast<int>(height));
        handed = true;
      } else if (picture) {
        centre.PushPicture(std::move(picture));
        handed = true;
      } // else: this frame is staged below and handed over on the next one
    } else {
      f->readback.discard_staged();
    }
    // Staged only while the worker keeps up: never more pictures than it takes.
    if ((handed || free) && centre.NextPassNeedsPixels() && f->readback.render(parent, width, height) &&
        f->readback.stage())
      return f->readback.draw();
  } catch (const std::exception &) {
    // The frame is dropped; the video passes through all the same.
  }
  return false;
}

void filter_render(void *data, gs_effect_t *)
{
  auto *f = static_cast<AIFilter *>(data);
  obs_source_t *parent = obs_filter_get_parent(f->source);
  if (!parent)
    return;
  if (!read_back(f, parent))
    obs_source_skip_video_filter(f->source);
}

} // namespace

void RegisterAIFilter()
{
  obs_source_info info = video_filter_info<AIFilter>(kFilterId);
  info.get_name = filter_name;
  info.create = filter_create;
  info.activate = filter_activate;
  info.deactivate = filter_deactivate;
  info.video_render = filter_render;
  info.filter_remove = filter_remove;
  obs_register_source(&info);
}

} // namespace quintar::ac
