// The read-back of a source on libobs's graphics thread, with exact pixels.
#include "common/obs/frame_readback.hpp"
#include "common/obs/readback_filter.hpp"

#include "obs_fixture.hpp"

#include <atomic>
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

// A filter whose render reads its parent back; its record says where it went.
constexpr char kProbeFilter[] = "castkit-test-readback-filter";
std::atomic<int> probe_reads{0};
std::atomic<int> probe_destroyed{0};
std::atomic<bool> probe_destroyed_on_graphics{false};

struct ProbeRecord {
  obs_source_t *source = nullptr;
  quintar::FrameReadback readback;
  ~ProbeRecord()
  {
    probe_destroyed_on_graphics = obs_in_task_thread(OBS_TASK_GRAPHICS);
    ++probe_destroyed;
  }
};

void register_probe_filter()
{
  obs_source_info info = quintar::video_filter_info<ProbeRecord>(kProbeFilter);
  info.get_name = [](void *) { return "readback probe"; };
  info.create = [](obs_data_t *, obs_source_t *source) -> void * {
    return quintar::create_filter_record<ProbeRecord>(source);
  };
  info.video_render = [](void *data, gs_effect_t *) {
    auto *record = static_cast<ProbeRecord *>(data);
    obs_source_t *parent = obs_filter_get_parent(record->source);
    if (record->readback.read(parent, [](const uint8_t *, uint32_t, uint32_t, uint32_t) { return true; }))
      ++probe_reads;
    obs_source_skip_video_filter(record->source);
  };
  obs_register_source(&info);
}

struct ProbeRun {
  bool read = false;
  bool destroyed = false;
  bool on_graphics_thread = false;
};

// Shows a colour source with the probe filter until it has read a frame, then lets both go and
// waits for the filter's record to be destroyed.
ProbeRun run_probe_filter(const char *name)
{
  auto &host = castkit::testing::ObsHost::instance();
  probe_reads = 0;
  probe_destroyed = 0;
  probe_destroyed_on_graphics = false;
  obs_source_t *source = castkit::testing::create_color_source(name, 0xFF405060, 8, 8);
  obs_source_t *filter = obs_source_create(kProbeFilter, "probe", nullptr, nullptr);
  obs_source_filter_add(source, filter);
  obs_set_output_source(0, source);
  ProbeRun run;
  run.read = host.drain_ui_until([] { return probe_reads.load() > 0; }, std::chrono::seconds(10));
  obs_set_output_source(0, nullptr);
  obs_source_filter_remove(source, filter);
  obs_source_release(filter);
  obs_source_release(source);
  run.destroyed = host.drain_ui_until([] { return probe_destroyed.load() == 1; }, std::chrono::seconds(10));
  run.on_graphics_thread = probe_destroyed_on_graphics.load();
  return run;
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

// Rendering through the output channel grows lasting libobs state now and then on a busy
// machine (two allocations, freed at shutdown), so this case leaves out the per-case balance:
// a record never freed still shows at shutdown, where the binary fails on any allocation left.
class ReadbackFilter : public Readback {
public:
  static void SetUpTestSuite()
  {
    Readback::SetUpTestSuite();
    register_probe_filter();
  }
  void TearDown() override { castkit::testing::frontend::reset(); }
};

TEST_F(ReadbackFilter, AFilterRecordGoesWithItsGpuObjectsOnTheGraphicsThread)
{
  EXPECT_EQ(obs_get_source_output_flags(kProbeFilter), static_cast<uint32_t>(OBS_SOURCE_VIDEO));
  const ProbeRun run = run_probe_filter("readback filtered");
  EXPECT_TRUE(run.read) << "the filter read its parent back";
  EXPECT_TRUE(run.destroyed);
  EXPECT_TRUE(run.on_graphics_thread);
}

namespace {

// A filter reading back one frame apart: each frame it takes the picture staged on the previous
// one, then renders its colour source, stages it, draws it as its output and gives the source
// the next colour (which libobs applies at the next frame's tick).
constexpr char kStagingFilter[] = "castkit-test-staging-filter";

struct StagingRecord {
  obs_source_t *source = nullptr;
  quintar::FrameReadback readback;
  uint32_t next_colour = 0xFF000001; // graphics thread only
  uint32_t staged_colour = 0;        // colour of the picture staged on the last frame
  uint64_t frame_time = 0;           // of the last frame it rendered on
  std::atomic<int> frames{0}, taken{0}, matched{0}, same_frame_taken{0};
};

uint32_t first_pixel(const quintar::BgraPicture &p)
{
  return uint32_t(p.bytes[3]) << 24 | uint32_t(p.bytes[2]) << 16 | uint32_t(p.bytes[1]) << 8 | p.bytes[0];
}

void register_staging_filter()
{
  obs_source_info info = quintar::video_filter_info<StagingRecord>(kStagingFilter);
  info.get_name = [](void *) { return "staging probe"; };
  info.create = [](obs_data_t *, obs_source_t *source) -> void * {
    return quintar::create_filter_record<StagingRecord>(source);
  };
  info.video_render = [](void *data, gs_effect_t *) {
    auto *r = static_cast<StagingRecord *>(data);
    obs_source_t *parent = obs_filter_get_parent(r->source);
    // Rendered again on the same frame (the probe after it reads the chain back): the same
    // picture once more.
    if (obs_get_video_frame_time() == r->frame_time) {
      if (!r->readback.draw())
        obs_source_skip_video_filter(r->source);
      return;
    }
    r->frame_time = obs_get_video_frame_time();
    if (std::shared_ptr<const quintar::BgraPicture> picture = r->readback.take_staged()) {
      ++r->taken;
      if (first_pixel(*picture) == r->staged_colour)
        ++r->matched;
    }
    const uint32_t w = obs_source_get_base_width(parent), h = obs_source_get_base_height(parent);
    if (!r->readback.render(parent, w, h) || !r->readback.stage()) {
      obs_source_skip_video_filter(r->source);
      return;
    }
    // The colour drawn now is the one set on the previous frame.
    r->staged_colour = r->next_colour - 1;
    if (r->readback.take_staged())
      ++r->same_frame_taken;
    r->readback.draw();
    castkit::testing::set_color(parent, r->next_colour++);
    ++r->frames;
  };
  obs_register_source(&info);
}

class StagedReadback : public ReadbackFilter {
public:
  static void SetUpTestSuite()
  {
    ReadbackFilter::SetUpTestSuite();
    register_staging_filter();
  }
};

} // namespace

TEST_F(StagedReadback, EachFrameTakesThePictureStagedOnThePreviousOneAndDrawsItsOwnRender)
{
  auto &host = castkit::testing::ObsHost::instance();
  obs_source_t *source = castkit::testing::create_color_source("staged colour", 0xFF000000, 16, 8);
  obs_source_t *filter = obs_source_create(kStagingFilter, "staging", nullptr, nullptr);
  obs_source_filter_add(source, filter);
  obs_source_t *probe = obs_source_create(castkit::testing::kProbeFilterId, "probe", nullptr, nullptr);
  obs_source_filter_add(source, probe);
  obs_set_output_source(0, source);
  auto *record = static_cast<StagingRecord *>(obs_obj_get_data(filter));
  ASSERT_TRUE(host.drain_ui_until([&] { return record->frames.load() >= 12; }, std::chrono::seconds(10)));
  ASSERT_TRUE(castkit::testing::probe_wait(probe, 2));
  const castkit::testing::ProbeFrame shown = castkit::testing::probe_last(probe);
  obs_set_output_source(0, nullptr);
  castkit::testing::remove_filter_between_frames(source, probe);
  castkit::testing::remove_filter_between_frames(source, filter);

  // Every frame but the first found the previous frame's picture, with its colour.
  EXPECT_GE(record->taken.load(), record->frames.load() - 2);
  EXPECT_EQ(record->matched.load(), record->taken.load());
  EXPECT_EQ(record->same_frame_taken.load(), 0) << "a picture is never mapped on the frame it was staged";
  // What the filter drew is its source's picture.
  ASSERT_EQ(shown.width, 16u);
  EXPECT_EQ(shown.pixel(15, 7) & 0xFF000000u, 0xFF000000u);
  EXPECT_EQ(shown.pixel(0, 0), shown.pixel(15, 7));
  EXPECT_GT(shown.pixel(0, 0) & 0xFFFFFFu, 0u) << std::hex << shown.pixel(0, 0);
  obs_source_release(probe);
  obs_source_release(filter);
  obs_source_release(source);
}
