/*
 * Copies a source's rendered picture from the GPU to memory through two staging surfaces that take
 * turns. render draws into the texrender's texture, and stage copies it into the slot other than
 * the last one written. take_staged maps that slot on a later video frame and copies its rows into
 * a BgraPicture, whose buffer is recycled once all holders release it. read does render, stage and
 * map in one call and stalls. The slot indices last_written_ and staged_ and the frame time
 * staged_time_ tie these calls together, and all of them run in the graphics context.
 */
#include "common/obs/frame_readback.hpp"

#include <cstring>

namespace quintar {
namespace {

// Maps the surface, calls use(data, linesize) and unmaps it (also when use throws); false when
// it cannot be mapped or gives no data.
template <class Use> bool with_mapped(gs_stagesurf_t *stage, Use &&use)
{
  uint8_t *data = nullptr;
  uint32_t linesize = 0;
  if (!gs_stagesurface_map(stage, &data, &linesize))
    return false;
  struct Unmap {
    gs_stagesurf_t *stage;
    ~Unmap() { gs_stagesurface_unmap(stage); }
  } unmap{stage};
  if (!data)
    return false;
  return use(data, linesize);
}

} // namespace

FrameReadback::~FrameReadback()
{
  // Nothing was ever made, so the graphics context is not entered at all.
  if (!texrender_ && !stages_[0] && !stages_[1])
    return;
  obs_enter_graphics();
  release();
  obs_leave_graphics();
}

void FrameReadback::release()
{
  gs_texrender_destroy(texrender_);
  texrender_ = nullptr;
  for (gs_stagesurf_t *&stage : stages_) {
    gs_stagesurface_destroy(stage);
    stage = nullptr;
  }
  width_ = height_ = 0;
  last_written_ = staged_ = -1;
}

gs_texture_t *FrameReadback::texture() const
{
  return texrender_ ? gs_texrender_get_texture(texrender_) : nullptr;
}

std::pair<uint32_t, uint32_t> FrameReadback::staged_size() const
{
  if (last_written_ < 0 || !stages_[last_written_])
    return {0, 0};
  gs_stagesurf_t *stage = stages_[last_written_];
  return {gs_stagesurface_get_width(stage), gs_stagesurface_get_height(stage)};
}

bool FrameReadback::render(obs_source_t *source, uint32_t width, uint32_t height)
{
  if (!source || width == 0 || height == 0)
    return false;
  if (!texrender_)
    texrender_ = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  if (!texrender_)
    return false;

  // The reset lets the same texrender be begun again on each frame.
  gs_texrender_reset(texrender_);
  if (!gs_texrender_begin(texrender_, width, height))
    return false;
  vec4 clear_color;
  vec4_zero(&clear_color);
  // Transparent black first, so areas the source does not cover read as zero bytes.
  gs_clear(GS_CLEAR_COLOR, &clear_color, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
  gs_blend_state_push();
  // Source pixels, alpha included, replace the cleared ones instead of being blended over them.
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
  obs_source_video_render(source);
  gs_blend_state_pop();
  gs_texrender_end(texrender_);
  width_ = width;
  height_ = height;
  return true;
}

gs_stagesurf_t *FrameReadback::surface(int slot)
{
  gs_stagesurf_t *&stage = stages_[slot];
  // A render at a new size, say 1280x720 after 1920x1080, re-makes the surface so the copy fits.
  if (stage && (gs_stagesurface_get_width(stage) != width_ || gs_stagesurface_get_height(stage) != height_)) {
    gs_stagesurface_destroy(stage);
    stage = nullptr;
  }
  if (!stage)
    stage = gs_stagesurface_create(width_, height_, GS_BGRA);
  return stage;
}

bool FrameReadback::stage()
{
  gs_texture_t *rendered = texture();
  if (!rendered || width_ == 0 || height_ == 0)
    return false;
  // The other slot than the last one written: that one may still be on its way from the GPU.
  const int slot = last_written_ == 0 ? 1 : 0;
  gs_stagesurf_t *stage = surface(slot);
  if (!stage)
    return false;
  gs_stage_texture(stage, rendered);
  last_written_ = slot;
  staged_ = slot;
  // take_staged compares against this to tell whether a later frame has begun.
  staged_time_ = obs_get_video_frame_time();
  return true;
}

std::shared_ptr<const BgraPicture> FrameReadback::take_staged()
{
  const int slot = staged_;
  if (slot < 0 || !stages_[slot])
    return nullptr;
  // Not on the frame it was staged: the GPU may still be copying it, and mapping would wait.
  if (obs_get_video_frame_time() == staged_time_)
    return nullptr;
  // Cleared before mapping, so a picture whose map fails is not tried again.
  staged_ = -1;

  gs_stagesurf_t *stage = stages_[slot];
  const uint32_t width = gs_stagesurface_get_width(stage);
  const uint32_t height = gs_stagesurface_get_height(stage);
  // The buffer handed out last time is reused once its takers have let it go.
  std::shared_ptr<BgraPicture> picture = last_lease_ && last_lease_->back.load(std::memory_order_acquire)
                                             ? std::move(last_lease_->picture)
                                             : std::make_shared<BgraPicture>();
  last_lease_.reset();
  const bool copied = with_mapped(stage, [&](const uint8_t *data, uint32_t linesize) {
    picture->width = width;
    picture->height = height;
    // For a 640-pixel-wide surface row is 2560 bytes; a linesize of 2560 allows one copy of the
    // whole picture, while a padded one such as 2816 needs one copy per row.
    const size_t row = size_t(width) * 4;
    picture->bytes.resize(row * height);
    if (linesize == row) {
      std::memcpy(picture->bytes.data(), data, row * height);
    } else {
      for (uint32_t y = 0; y < height; ++y)
        std::memcpy(picture->bytes.data() + row * y, data + size_t(linesize) * y, row);
    }
    return true;
  });
  if (!copied)
    return nullptr;
  auto lease = std::make_shared<Lease>();
  lease->picture = picture;
  last_lease_ = lease;
  // Every copy the takers make shares this one handle; the last to go gives the buffer back.
  return std::shared_ptr<const BgraPicture>(
      picture.get(), [lease](const BgraPicture *) { lease->back.store(true, std::memory_order_release); });
}

bool FrameReadback::draw() const
{
  gs_texture_t *rendered = texture();
  if (!rendered)
    return false;
  draw_texture(rendered);
  return true;
}

bool FrameReadback::read(obs_source_t *source, const Consumer &consume)
{
  if (!source)
    return false;
  return read(source, obs_source_get_base_width(source), obs_source_get_base_height(source), consume);
}

bool FrameReadback::read(obs_source_t *source, uint32_t width, uint32_t height, const Consumer &consume)
{
  if (!render(source, width, height))
    return false;
  // The synchronous path stays on the last written slot (0 before any), and if that slot held an
  // untaken picture it is dropped, since it gets overwritten.
  const int slot = last_written_ < 0 ? 0 : last_written_;
  gs_stagesurf_t *stage = surface(slot);
  if (!stage)
    return false;
  gs_stage_texture(stage, texture());
  last_written_ = slot;
  if (staged_ == slot)
    staged_ = -1;
  bool consumed = false;
  // The lambda returns true whatever consume says; the result reaches the caller through consumed,
  // which stays false when mapping fails or consume is empty.
  with_mapped(stage, [&](const uint8_t *data, uint32_t linesize) {
    consumed = consume && consume(data, linesize, width, height);
    return true;
  });
  return consumed;
}

void draw_texture(gs_texture_t *texture, float x, float y)
{
  if (!texture)
    return;
  gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_technique_t *technique = effect ? gs_effect_get_technique(effect, "Draw") : nullptr;
  if (!technique)
    return;
  gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
  // Output is drawn with sRGB framebuffer writes on, and the caller's previous setting is restored
  // afterwards.
  const bool previous_srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(true);
  gs_matrix_push();
  gs_matrix_translate3f(x, y, 0.0f);
  gs_technique_begin(technique);
  gs_technique_begin_pass(technique, 0);
  gs_effect_set_texture_srgb(image, texture);
  gs_draw_sprite(texture, 0, gs_texture_get_width(texture), gs_texture_get_height(texture));
  gs_technique_end_pass(technique);
  gs_technique_end(technique);
  gs_matrix_pop();
  gs_enable_framebuffer_srgb(previous_srgb);
}

} // namespace quintar
