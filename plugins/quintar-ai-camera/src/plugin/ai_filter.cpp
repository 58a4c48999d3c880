#include "plugin/ai_filter.hpp"

#include "plugin/scene_housekeeping.hpp"

#include "core/detection_center.hpp"
#include "core/subscriber.hpp"

#include "common/obs/readback_filter.hpp"
#include "common/obs/ui_thread.hpp"

#include <obs.h>
#include <opencv2/imgproc.hpp>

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

void read_back(AIFilter *f, obs_source_t *parent)
{
  DetectionCenter &centre = DetectionCenter::instance();
  if (f->disabled || !obs_source_enabled(f->source) || !centre.IsDetectNeeded())
    return;
  try {
    // At the parent's base size; nothing is read while it has no size.
    f->readback.read(parent, [&](const uint8_t *data, uint32_t linesize, uint32_t w, uint32_t h) {
      centre.PushFrame(BgraToBgr(data, linesize, w, h));
      return true;
    });
  } catch (const std::exception &) {
    // The frame is dropped; the video passes through all the same.
  }
}

void filter_render(void *data, gs_effect_t *)
{
  auto *f = static_cast<AIFilter *>(data);
  obs_source_t *parent = obs_filter_get_parent(f->source);
  if (!parent)
    return;
  read_back(f, parent);
  obs_source_skip_video_filter(f->source);
}

} // namespace

cv::Mat BgraToBgr(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height)
{
  const cv::Mat bgra(static_cast<int>(height), static_cast<int>(width), CV_8UC4, const_cast<uint8_t *>(data),
                     linesize);
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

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
