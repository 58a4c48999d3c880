// A filter's read-back of a 1080p frame in a real libobs (render the parent into a texture,
// stage it, map it and hand the bytes off) as a ratio to a bare render, stage and map of the
// same frame done with libobs's calls directly. The hand-off copies the mapped rows out, as
// a filter does before it unmaps. Both run with the graphics context held, alternating.
// Run under Xvfb (scripts/bench starts one when there is no display).
#include "common/obs/frame_readback.hpp"

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/ratio_bench.hpp"
#include "castkit/testing/test_kinds.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace castkit::bench;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// libobs's calls alone, on objects made once.
struct BareReadback {
  gs_texrender_t *texrender = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  gs_stagesurf_t *stage = gs_stagesurface_create(kWidth, kHeight, GS_BGRA);

  ~BareReadback()
  {
    gs_stagesurface_destroy(stage);
    gs_texrender_destroy(texrender);
  }

  void read(obs_source_t *source)
  {
    gs_texrender_reset(texrender);
    if (gs_texrender_begin(texrender, kWidth, kHeight)) {
      vec4 clear;
      vec4_zero(&clear);
      gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
      gs_ortho(0.0f, float(kWidth), 0.0f, float(kHeight), -100.0f, 100.0f);
      gs_blend_state_push();
      gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO); // the picture as it is, alpha included
      obs_source_video_render(source);
      gs_blend_state_pop();
      gs_texrender_end(texrender);
    }
    gs_stage_texture(stage, gs_texrender_get_texture(texrender));
    uint8_t *data = nullptr;
    uint32_t linesize = 0;
    if (gs_stagesurface_map(stage, &data, &linesize)) {
      keep(data);
      gs_stagesurface_unmap(stage);
    }
  }
};

} // namespace

int main()
{
  castkit::testing::ObsHost &host = castkit::testing::ObsHost::instance();
  if (!host.start()) {
    std::fprintf(stderr, "frame-readback-bench: libobs did not start: %s\n", host.error().c_str());
    return 1;
  }
  castkit::testing::register_test_kinds();
  obs_source_t *camera = castkit::testing::create_color_source("camera", 0xff336699, kWidth, kHeight);

  std::vector<uint8_t> handed(size_t(kWidth) * kHeight * 4);
  size_t frames = 0;
  Ratio r;
  obs_enter_graphics();
  {
    // Made and destroyed inside the graphics context.
    quintar::FrameReadback readback;
    BareReadback bare;
    r = measure(
        [&] {
          frames += readback.read(
              camera, kWidth, kHeight,
              [&](const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height) {
                for (uint32_t y = 0; y < height; ++y)
                  std::memcpy(&handed[size_t(y) * width * 4], data + size_t(y) * linesize, size_t(width) * 4);
                return true;
              });
        },
        [&] { bare.read(camera); }, Rounds{9, 0.2});
    readback.release();
  }
  obs_leave_graphics();
  std::fprintf(stderr, "frame-readback-bench: %zu frames read back, first pixel %02x%02x%02x\n", frames,
               handed[2], handed[1], handed[0]);
  print_row("A filter's read-back of a 1080p frame in libobs: render, stage, map, hand off", r, Aim::Within,
            1.3, "bare render, stage and map");

  obs_source_release(camera);
  host.settled_allocs(); // lets libobs finish destroying the source
  host.shutdown();
  return 0;
}
