/*
 * Works out, once per picture on the graphics thread, which box the magnifier shows, and draws it
 * over the filter's read-back texture. toy_zoom_box reads the kept result of the filter's own toy
 * subscriber. A box with size is remembered as held_box, and an empty one reuses held_box until
 * delay_toy_frame pictures have passed. draw_toy_zoom then draws the rendered texture and, when
 * the previous picture has the same size, a texture of the magnified patch at that patch's
 * position.
 */
#include "plugin/toy_zoom.hpp"

#include "plugin/smart_object_filter.hpp"

#include "core/detection_center.hpp"
#include "core/subscribers.hpp"

#include <obs.h>

namespace quintar::so {
std::optional<ToyBox> toy_zoom_box(SmartObjectFilter *filter, uint32_t width, uint32_t height)
{
  const std::string name = filter->toy_subscriber_name();
  if (name.empty())
    return std::nullopt;
  const auto toys =
      filter->centre ? filter->centre->find_subscriber<FeedbackToysSubscriber>(kDetectorToys, name) : nullptr;
  const std::optional<ToyFrame> kept = toys ? toys->kept_frame() : std::nullopt;
  ToyBox box;
  if (!kept || !box_for_picture(*kept, width, height, box))
    return std::nullopt;

  if (box.width >= 1 && box.height >= 1) {
    filter->held_count = 0;
    filter->held_box = box;
    return box;
  }
  if (filter->held_box.width < 1 || filter->held_box.height < 1)
    return std::nullopt;
  filter->held_count += 1;
  // With a delay of 30, the held box is shown for 29 empty results, and the 30th clears it.
  if (filter->held_count >= filter->delay_toy_frame.load()) {
    filter->held_box = ToyBox{};
    return std::nullopt;
  }
  return filter->held_box;
}

bool draw_toy_zoom(SmartObjectFilter *filter, const ToyBox &box, const BgraPicture *picture)
{
  gs_texture_t *rendered = filter->readback.texture();
  if (!rendered)
    return false;
  const uint32_t width = gs_texture_get_width(rendered);
  const uint32_t height = gs_texture_get_height(rendered);

  gs_texture_t *overlay = nullptr;
  cv::Rect area;
  if (picture && picture->width == width && picture->height == height) {
    const double zoom = filter->zoom_factor.load();
    const double radius = magnifier_radius(width, height, filter->area_ratio.load(), zoom);
    // The picture is only read: the disc is drawn into a copy of the part it covers.
    const cv::Mat mapped(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
                         const_cast<uint8_t *>(picture->bytes.data()), picture->linesize());
    area = magnifier_patch(mapped.cols, mapped.rows, radius, zoom);
    if (!area.empty()) {
      cv::Mat patch = mapped(area).clone();
      draw_magnifier(mapped, patch, area.tl(), box, radius, zoom);
      const uint8_t *planes[] = {patch.data};
      overlay = gs_texture_create(static_cast<uint32_t>(patch.cols), static_cast<uint32_t>(patch.rows), GS_BGRA,
                                  1, planes, 0);
    }
  }
  gs_blend_state_push();
  // ONE/ZERO replaces the target rather than blending with it, so the output is exactly the drawn
  // textures.
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
  draw_texture(rendered);
  if (overlay)
    draw_texture(overlay, static_cast<float>(area.x), static_cast<float>(area.y));
  gs_blend_state_pop();
  gs_texture_destroy(overlay);
  return true;
}

} // namespace quintar::so
