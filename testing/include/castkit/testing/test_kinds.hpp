#pragma once
// Small source kinds for tests: a solid colour source and a probe filter that reads back the
// exact pixels of whatever it filters.

#include <obs.h>

#include <cstdint>
#include <vector>

namespace castkit::testing {

inline constexpr const char *kColorSourceId = "castkit_test_color";
inline constexpr const char *kProbeFilterId = "castkit_test_probe";

// Registers both kinds once per process (needs a started libobs).
void register_test_kinds();

// A solid colour source of the given size; color is 0xAARRGGBB. Caller releases.
obs_source_t *create_color_source(const char *name, uint32_t argb, uint32_t width, uint32_t height);
void set_color(obs_source_t *color_source, uint32_t argb);

struct ProbeFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra; // width * height * 4, rows top to bottom
  long sequence = 0;         // how many frames the probe had read when this one was taken

  uint32_t pixel(uint32_t x, uint32_t y) const; // 0xAARRGGBB
};

// Removes a filter from its parent between two frames (on the graphics thread, which must be
// running; waits until it is done). libobs clears a filter's parent as it removes it; a filter
// the graphics thread is rendering at that moment would then crash inside libobs
// (obs_source_skip_video_filter reads the parent). The filter's filter_remove runs on the
// graphics thread.
void remove_filter_between_frames(obs_source_t *parent, obs_source_t *filter);

// Frames the probe filter has read back so far, and the newest one.
long probe_count(obs_source_t *probe);
ProbeFrame probe_last(obs_source_t *probe);
// Waits until the probe has read at least n more frames.
bool probe_wait(obs_source_t *probe, int n, int timeout_ms = 5000);

} // namespace castkit::testing
