#include "plugin/toy_zoom.hpp"

#include "plugin/smart_object_filter.hpp"

#include "core/detection_center.hpp"

#include <obs.h>

namespace quintar::so {
bool render_toy_zoom(SmartObjectFilter *filter, const uint8_t *data, uint32_t linesize, uint32_t width,
                     uint32_t height)
{
  const std::string name = filter->toy_subscriber_name();
  if (name.empty())
    return false;
  json11::Json kept;
  if (!filter->centre || !filter->centre->take_result(kDetectorToys, name, &kept, nullptr))
    return false;
  ToyBox box;
  if (!parse_toy_box(kept, static_cast<int32_t>(width), static_cast<int32_t>(height), box))
    return false;

  if (box.width >= 1 && box.height >= 1) {
    filter->held_count = 0;
    filter->held_box = box;
  } else {
    if (filter->held_box.width < 1 || filter->held_box.height < 1)
      return false;
    filter->held_count += 1;
    if (filter->held_count >= filter->delay_toy_frame.load()) {
      filter->held_box = ToyBox{};
      return false;
    }
    box = filter->held_box;
  }

  const double zoom = filter->zoom_factor.load();
  const double radius = magnifier_radius(width, height, filter->area_ratio.load(), zoom);

  // The read-back surface is mapped for reading: draw into a copy of the picture.
  const cv::Mat mapped(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
                       const_cast<uint8_t *>(data), linesize);
  cv::Mat picture = mapped.clone();
  draw_magnifier(picture, box, radius, zoom);

  const uint8_t *planes[] = {picture.data};
  gs_texture_t *texture = gs_texture_create(width, height, GS_BGRA, 1, planes, GS_DYNAMIC);
  if (!texture)
    return false;
  if (!obs_source_process_filter_begin(filter->source, GS_RGBA, OBS_ALLOW_DIRECT_RENDERING)) {
    gs_texture_destroy(texture);
    return false;
  }
  gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_technique_t *technique = effect ? gs_effect_get_technique(effect, "Draw") : nullptr;
  if (!technique) {
    gs_texture_destroy(texture);
    return false;
  }
  const bool previous_srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(true);
  gs_technique_begin(technique);
  gs_technique_begin_pass(technique, 0);
  gs_effect_set_texture_srgb(gs_effect_get_param_by_name(effect, "image"), texture);
  gs_draw_sprite(texture, 0, width, height);
  gs_technique_end_pass(technique);
  gs_technique_end(technique);
  gs_enable_framebuffer_srgb(previous_srgb);
  gs_texture_destroy(texture);
  return true;
}

} // namespace quintar::so
