#pragma once
// The graphics thread's time per frame as libobs's own profiler sees it: each pass of its loop
// without the wait for the next frame (ticking the sources, rendering the output source with its
// filters, converting and handing out the frame, graphics tasks).
//
//   castkit::testing::enable_frame_profiler();      // before ObsHost::start()
//   ... host.start(), set an output source ...
//   FrameTimes times = graphics_thread_times(120);  // the next 120 frames

#include <cstddef>

namespace castkit::testing {

// Starts libobs's profiler; the graphics thread records its frames only when this came first.
void enable_frame_profiler();

struct FrameTimes {
  size_t frames = 0;     // frames measured
  double average_ms = 0; // their average time
};

// Waits for about `frames` rendered frames and returns the graphics thread's average time per
// frame over them (frames 0 when the profiler recorded none).
FrameTimes graphics_thread_times(int frames);

} // namespace castkit::testing
