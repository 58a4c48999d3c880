#include "plugin/toy_zoom.hpp"

#include "plugin/smart_object_filter.hpp"

#include "core/detection_center.hpp"
#include "core/subscribers.hpp"

#include <obs.h>

namespace quintar::so {
bool render_toy_zoom(SmartObjectFilter *filter, const uint8_t *data, uint32_t linesize, uint32_t width,
                     uint32_t height)
{
  const std::string name = filter->toy_subscriber_name();
  if (name.empty())
    return false;
  const auto toys =
      filter->centre ? filter->centre->find_subscriber<FeedbackToysSubscriber>(kDetectorToys, name) : nullptr;
  const std::optional<ToyFrame> kept = toys ? toys->kept_frame() : std::nullopt;
  ToyBox box;
  if (!kept || !box_for_picture(*kept, width, height, box))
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

  // The mapped picture is only read: the disc is drawn into a copy of the part it covers.
  const cv::Mat mapped(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
                       const_cast<uint8_t *>(data), linesize);
  const cv::Rect area = magnifier_patch(mapped.cols, mapped.rows, radius, zoom);
  if (area.empty())
    return false;
  cv::Mat patch = mapped(area).clone();
  draw_magnifier(mapped, patch, area.tl(), box, radius, zoom);

  gs_texture_t *picture = filter->readback.texture();
  if (!picture)
    return false;
  const uint8_t *planes[] = {patch.data};
  gs_texture_t *overlay = gs_texture_create(static_cast<uint32_t>(patch.cols),
                                            static_cast<uint32_t>(patch.rows), GS_BGRA, 1, planes, 0);
  if (!overlay)
    return false;
  gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_technique_t *technique = effect ? gs_effect_get_technique(effect, "Draw") : nullptr;
  if (!technique || !obs_source_process_filter_begin(filter->source, GS_RGBA, OBS_ALLOW_DIRECT_RENDERING)) {
    gs_texture_destroy(overlay);
    return false;
  }
  gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
  const bool previous_srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(true);
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
  gs_technique_begin(technique);
  gs_technique_begin_pass(technique, 0);
  gs_effect_set_texture_srgb(image, picture);
  gs_draw_sprite(picture, 0, width, height);
  gs_matrix_push();
  gs_matrix_translate3f(static_cast<float>(area.x), static_cast<float>(area.y), 0.0f);
  gs_effect_set_texture_srgb(image, overlay);
  gs_draw_sprite(overlay, 0, static_cast<uint32_t>(patch.cols), static_cast<uint32_t>(patch.rows));
  gs_matrix_pop();
  gs_technique_end_pass(technique);
  gs_technique_end(technique);
  gs_blend_state_pop();
  gs_enable_framebuffer_srgb(previous_srgb);
  gs_texture_destroy(overlay);
  return true;
}

} // namespace quintar::so
