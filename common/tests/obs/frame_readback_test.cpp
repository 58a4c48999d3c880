// The read-back of a source on libobs's graphics thread, with exact pixels.
#include "common/obs/frame_readback.hpp"

#include "obs_fixture.hpp"

#include <functional>
#include <vector>

using quintar::FrameReadback;
using quintar::test::ObsCase;

namespace {

// Runs fn on the graphics thread inside the graphics context, as a filter's video_render is.
void on_graphics_thread(const std::function<void()> &fn)
{
  obs_queue_task(
      OBS_TASK_GRAPHICS,
      [](void *p) {
        obs_enter_graphics();
        (*static_cast<const std::function<void()> *>(p))();
        obs_leave_graphics();
      },
      const_cast<std::function<void()> *>(&fn), true);
}

class Readback : public ObsCase {
protected:
  // The first render of the process fills lasting libobs caches (the effect's shaders): done
  // here, outside the balance checks.
  static void SetUpTestSuite()
  {
    ObsCase::SetUpTestSuite();
    obs_source_t *source = castkit::testing::create_color_source("readback warm-up", 0xFF000000, 2, 2);
    on_graphics_thread([&] {
      FrameReadback readback;
      readback.read(source, [](const uint8_t *, uint32_t, uint32_t, uint32_t) { return true; });
    });
    obs_source_release(source);
  }
};

} // namespace

TEST_F(Readback, HandsOverTheSourcesPixelsWhileMapped)
{
  obs_source_t *source = castkit::testing::create_color_source("readback colour", 0xFF102030, 8, 4);
  std::vector<uint8_t> first_pixel;
  uint32_t seen_w = 0, seen_h = 0;
  bool result = false;
  {
    FrameReadback readback;
    on_graphics_thread([&] {
      result = readback.read(source, [&](const uint8_t *data, uint32_t linesize, uint32_t w, uint32_t h) {
        seen_w = w;
        seen_h = h;
        EXPECT_GE(linesize, w * 4);
        const uint8_t *last = data + (h - 1) * linesize + (w - 1) * 4;
        first_pixel.assign(data, data + 4);
        EXPECT_TRUE(std::equal(data, data + 4, last)) << "a solid picture";
        return true;
      });
      EXPECT_NE(readback.texture(), nullptr);
    });
  } // destroyed off the graphics thread: enters the context itself
  EXPECT_TRUE(result);
  EXPECT_EQ(seen_w, 8u);
  EXPECT_EQ(seen_h, 4u);
  EXPECT_EQ(first_pixel, (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF})) << "BGRA bytes";
  obs_source_release(source);
}

TEST_F(Readback, ConsumerResultAndFailures)
{
  obs_source_t *source = castkit::testing::create_color_source("readback sizes", 0xFF000000, 16, 16);
  int consumed = 0;
  on_graphics_thread([&] {
    FrameReadback readback;
    auto consume = [&](const uint8_t *, uint32_t, uint32_t, uint32_t) {
      ++consumed;
      return false;
    };
    EXPECT_FALSE(readback.read(source, 0, 16, consume));
    EXPECT_FALSE(readback.read(nullptr, consume));
    EXPECT_EQ(consumed, 0);
    EXPECT_FALSE(readback.read(source, consume)) << "the consumer's result";
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(readback.staged_size(), std::make_pair(16u, 16u));
    // A size change re-creates the staging surface.
    EXPECT_FALSE(readback.read(source, 4, 2, [&](const uint8_t *, uint32_t, uint32_t w, uint32_t h) {
      EXPECT_EQ(w, 4u);
      EXPECT_EQ(h, 2u);
      return false;
    }));
    EXPECT_EQ(readback.staged_size(), std::make_pair(4u, 2u));
    readback.release();
    EXPECT_EQ(readback.texture(), nullptr);
  });
  obs_source_release(source);
}
