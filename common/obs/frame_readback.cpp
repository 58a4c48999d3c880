#include "common/obs/frame_readback.hpp"

namespace quintar {

FrameReadback::~FrameReadback()
{
  if (!texrender_ && !stage_)
    return;
  obs_enter_graphics();
  release();
  obs_leave_graphics();
}

void FrameReadback::release()
{
  gs_texrender_destroy(texrender_);
  texrender_ = nullptr;
  gs_stagesurface_destroy(stage_);
  stage_ = nullptr;
}

gs_texture_t *FrameReadback::texture() const
{
  return texrender_ ? gs_texrender_get_texture(texrender_) : nullptr;
}

std::pair<uint32_t, uint32_t> FrameReadback::staged_size() const
{
  if (!stage_)
    return {0, 0};
  return {gs_stagesurface_get_width(stage_), gs_stagesurface_get_height(stage_)};
}

bool FrameReadback::read(obs_source_t *source, const Consumer &consume)
{
  if (!source)
    return false;
  return read(source, obs_source_get_base_width(source), obs_source_get_base_height(source), consume);
}

bool FrameReadback::read(obs_source_t *source, uint32_t width, uint32_t height, const Consumer &consume)
{
  if (!source || width == 0 || height == 0)
    return false;
  if (!texrender_)
    texrender_ = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  if (!texrender_)
    return false;

  gs_texrender_reset(texrender_);
  if (!gs_texrender_begin(texrender_, width, height))
    return false;
  vec4 clear_color;
  vec4_zero(&clear_color);
  gs_clear(GS_CLEAR_COLOR, &clear_color, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
  gs_blend_state_push();
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
  obs_source_video_render(source);
  gs_blend_state_pop();
  gs_texrender_end(texrender_);

  if (stage_ &&
      (gs_stagesurface_get_width(stage_) != width || gs_stagesurface_get_height(stage_) != height)) {
    gs_stagesurface_destroy(stage_);
    stage_ = nullptr;
  }
  if (!stage_)
    stage_ = gs_stagesurface_create(width, height, GS_BGRA);
  if (!stage_)
    return false;

  gs_stage_texture(stage_, gs_texrender_get_texture(texrender_));
  uint8_t *data = nullptr;
  uint32_t linesize = 0;
  if (!gs_stagesurface_map(stage_, &data, &linesize))
    return false;
  struct Unmap {
    gs_stagesurf_t *stage;
    ~Unmap() { gs_stagesurface_unmap(stage); }
  } unmap{stage_};
  if (!data || !consume)
    return false;
  return consume(data, linesize, width, height);
}

} // namespace quintar
