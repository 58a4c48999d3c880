/*
 * Registers two source kinds for the tests. The first is a colour input that draws a solid
 * rectangle from its "argb", "width" and "height" settings. The second is a probe filter that
 * renders its target into a texture, copies the pixels to memory and counts the frames.
 * register_test_kinds runs its body only once, and create_color_source calls it first. The probe_*
 * helpers read a probe's last frame and count from another thread, through the Probe's mutex and
 * atomic. They need a source of the probe kind.
 */
#include "castkit/testing/test_kinds.hpp"

#include <graphics/vec4.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace castkit::testing {
namespace {

struct ColorSource {
  obs_source_t *source;
  uint32_t argb = 0xFFFFFFFF;
  uint32_t width = 64;
  uint32_t height = 64;
};

void color_update(void *data, obs_data_t *settings)
{
  auto *c = static_cast<ColorSource *>(data);
  // The settings hold 64-bit integers, truncated here to 32 bits.
  c->argb = (uint32_t)obs_data_get_int(settings, "argb");
  c->width = (uint32_t)obs_data_get_int(settings, "width");
  c->height = (uint32_t)obs_data_get_int(settings, "height");
}

void *color_create(obs_data_t *settings, obs_source_t *source)
{
  auto *c = new ColorSource{source};
  color_update(c, settings);
  return c;
}

void color_render(void *data, gs_effect_t *)
{
  auto *c = static_cast<ColorSource *>(data);
  gs_effect_t *solid = obs_get_base_effect(OBS_EFFECT_SOLID);
  gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
  gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
  vec4 v;
  // The value is unpacked as A,R,G,B bytes: 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha
  // 128/255, about 0.502.
  vec4_set(&v, ((c->argb >> 16) & 0xFF) / 255.0f, ((c->argb >> 8) & 0xFF) / 255.0f, (c->argb & 0xFF) / 255.0f,
           ((c->argb >> 24) & 0xFF) / 255.0f);
  gs_effect_set_vec4(color, &v);
  gs_technique_begin(tech);
  gs_technique_begin_pass(tech, 0);
  // With no texture, the solid effect fills a width by height rectangle with the colour.
  gs_draw_sprite(nullptr, 0, c->width, c->height);
  gs_technique_end_pass(tech);
  gs_technique_end(tech);
}

// The mutex guards last. count is atomic so that probe_count and probe_wait can read it without
// the lock.
struct Probe {
  obs_source_t *source = nullptr;
  gs_texrender_t *texrender = nullptr;
  gs_stagesurf_t *stage = nullptr;
  std::mutex mutex;
  ProbeFrame last;
  std::atomic<long> count{0};
};

void *probe_create(obs_data_t *, obs_source_t *source)
{
  auto *p = new Probe;
  p->source = source;
  return p;
}

void probe_destroy(void *data)
{
  auto *p = static_cast<Probe *>(data);
  // The graphics objects are destroyed inside the graphics context.
  obs_enter_graphics();
  gs_texrender_destroy(p->texrender);
  gs_stagesurface_destroy(p->stage);
  obs_leave_graphics();
  delete p;
}

void probe_render(void *data, gs_effect_t *)
{
  auto *p = static_cast<Probe *>(data);
  obs_source_t *target = obs_filter_get_target(p->source);
  uint32_t w = target ? obs_source_get_base_width(target) : 0;
  uint32_t h = target ? obs_source_get_base_height(target) : 0;
  if (!target || !w || !h) {
    // A target with no size is passed through unchanged and nothing is captured.
    obs_source_skip_video_filter(p->source);
    return;
  }
  // Created lazily here, on the graphics thread.
  if (!p->texrender)
    p->texrender = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  // The staging surface is remade whenever the target's size changes.
  if (!p->stage || gs_stagesurface_get_width(p->stage) != w || gs_stagesurface_get_height(p->stage) != h) {
    gs_stagesurface_destroy(p->stage);
    p->stage = gs_stagesurface_create(w, h, GS_BGRA);
  }
  gs_texrender_reset(p->texrender);
  if (gs_texrender_begin(p->texrender, w, h)) {
    vec4 clear;
    vec4_zero(&clear);
    // Cleared to all-zero, so that pixels the target does not draw read back as 0.
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    gs_ortho(0.0f, (float)w, 0.0f, (float)h, -100.0f, 100.0f);
    gs_blend_state_push();
    // ONE/ZERO writes the target's colours and alpha as they are, instead of blending them onto
    // the cleared texture.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    obs_source_video_render(target);
    gs_blend_state_pop();
    gs_texrender_end(p->texrender);
    gs_stage_texture(p->stage, gs_texrender_get_texture(p->texrender));
    uint8_t *bytes = nullptr;
    uint32_t linesize = 0;
    if (gs_stagesurface_map(p->stage, &bytes, &linesize)) {
      std::lock_guard lock(p->mutex);
      p->last.width = w;
      p->last.height = h;
      p->last.bgra.resize((size_t)w * h * 4);
      for (uint32_t y = 0; y < h; ++y)
        memcpy(p->last.bgra.data() + (size_t)y * w * 4, bytes + (size_t)y * linesize, (size_t)w * 4);
      // Set before the increment, under the lock, so a frame's sequence equals the count once it
      // is stored: the first frame has sequence 1.
      p->last.sequence = p->count.load() + 1;
      gs_stagesurface_unmap(p->stage);
      p->count.fetch_add(1);
    }
  }
  // After the capture, the filter still passes the target through, so the probe leaves the output
  // unchanged.
  obs_source_skip_video_filter(p->source);
}

} // namespace

uint32_t ProbeFrame::pixel(uint32_t x, uint32_t y) const
{
  const uint8_t *px = bgra.data() + ((size_t)y * width + x) * 4;
  // Repacks B,G,R,A bytes as 0xAARRGGBB, the same layout as the colour source's argb: bytes
  // 00,00,FF,80 give 0x80FF0000.
  return (uint32_t)px[3] << 24 | (uint32_t)px[2] << 16 | (uint32_t)px[1] << 8 | px[0];
}

void register_test_kinds()
{
  static bool done = false;
  if (done)
    return;
  done = true;

  obs_source_info color{};
  color.id = kColorSourceId;
  color.type = OBS_SOURCE_TYPE_INPUT;
  // With custom draw, color_render picks and runs the solid effect itself.
  color.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  color.get_name = [](void *) { return "Test colour"; };
  color.create = color_create;
  color.destroy = [](void *d) { delete static_cast<ColorSource *>(d); };
  color.update = color_update;
  color.get_width = [](void *d) { return static_cast<ColorSource *>(d)->width; };
  color.get_height = [](void *d) { return static_cast<ColorSource *>(d)->height; };
  color.video_render = color_render;
  obs_register_source(&color);

  obs_source_info probe{};
  probe.id = kProbeFilterId;
  probe.type = OBS_SOURCE_TYPE_FILTER;
  probe.output_flags = OBS_SOURCE_VIDEO;
  probe.get_name = [](void *) { return "Test probe"; };
  probe.create = probe_create;
  probe.destroy = probe_destroy;
  probe.video_render = probe_render;
  obs_register_source(&probe);
}

obs_source_t *create_color_source(const char *name, uint32_t argb, uint32_t width, uint32_t height)
{
  register_test_kinds();
  obs_data_t *settings = obs_data_create();
  obs_data_set_int(settings, "argb", argb);
  obs_data_set_int(settings, "width", width);
  obs_data_set_int(settings, "height", height);
  obs_source_t *s = obs_source_create(kColorSourceId, name, settings, nullptr);
  obs_data_release(settings);
  return s;
}

void set_color(obs_source_t *color_source, uint32_t argb)
{
  obs_data_t *settings = obs_source_get_settings(color_source);
  obs_data_set_int(settings, "argb", argb);
  obs_source_update(color_source, settings);
  obs_data_release(settings);
}

void remove_filter_between_frames(obs_source_t *parent, obs_source_t *filter)
{
  // A graphics task runs on the graphics thread between two frames, outside the graphics
  // context: libobs takes its own locks there in its own order (entering the graphics context
  // here first would take them in the other one).
  struct Removal {
    obs_source_t *parent;
    obs_source_t *filter;
  } removal{parent, filter};
  // wait=true blocks until the task has run, which keeps the stack-held removal valid while the
  // task uses it.
  obs_queue_task(
      OBS_TASK_GRAPHICS,
      [](void *param) {
        auto *r = static_cast<Removal *>(param);
        obs_source_filter_remove(r->parent, r->filter);
      },
      &removal, true);
}

long probe_count(obs_source_t *probe)
{
  // obs_obj_get_data returns the Probe that probe_create made.
  return static_cast<Probe *>(obs_obj_get_data(probe))->count.load();
}

ProbeFrame probe_last(obs_source_t *probe)
{
  auto *p = static_cast<Probe *>(obs_obj_get_data(probe));
  std::lock_guard lock(p->mutex);
  return p->last;
}

bool probe_wait(obs_source_t *probe, int n, int timeout_ms)
{
  // Waits for n frames counted from now: a count of 5 and n=2 wait until the count reaches 7. An n
  // of 0 or less returns true at once.
  long target = probe_count(probe) + n;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (probe_count(probe) < target) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

} // namespace castkit::testing
