/*
 * Measures the graphics thread's frame times through the libobs profiler. Each snapshot gathers,
 * for every root entry named after the graphics thread, how many frames took each duration.
 * graphics_thread_times subtracts a snapshot taken before waiting for frames from one taken after,
 * so that it averages only the new frames.
 */
#include "castkit/testing/frame_time.hpp"

#include "castkit/testing/obs_host.hpp"

#include <obs.h>
#include <util/profiler.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>

namespace castkit::testing {
namespace {

// The graphics thread's root entry: "obs_graphics_thread(<interval> ms)".
constexpr char kGraphicsThread[] = "obs_graphics_thread";

// Count of frames per time (microseconds) of the graphics thread's root entry.
using Histogram = std::map<uint64_t, uint64_t>;

bool collect(void *context, profiler_snapshot_entry_t *entry)
{
  auto *histogram = static_cast<Histogram *>(context);
  // Only the prefix is compared, its length excluding the terminating NUL, because the interval
  // part of the name varies.
  if (std::strncmp(profiler_snapshot_entry_name(entry), kGraphicsThread, sizeof kGraphicsThread - 1) == 0) {
    profiler_time_entries_t *times = profiler_snapshot_entry_times(entry);
    for (size_t i = 0; times && i < times->num; ++i)
      (*histogram)[times->array[i].time_delta] += times->array[i].count;
  }
  // Returning true keeps the enumeration going over all roots.
  return true;
}

Histogram snapshot()
{
  Histogram histogram;
  profiler_snapshot_t *snap = profile_snapshot_create();
  profiler_snapshot_enumerate_roots(snap, collect, &histogram);
  profile_snapshot_free(snap);
  return histogram;
}

} // namespace

void enable_frame_profiler()
{
  profiler_start();
}

FrameTimes graphics_thread_times(int frames)
{
  const Histogram before = snapshot();
  ObsHost::instance().wait_frames(frames, std::chrono::seconds(30 + frames));
  const Histogram after = snapshot();
  uint64_t count = 0;
  double total_us = 0;
  for (const auto &[time, n] : after) {
    auto it = before.find(time);
    // Buckets only in after count fully; e.g. before {16000:10}, after {16000:12, 17000:1} gives 3
    // frames and 49000 us, so about 16.33 ms on average.
    const uint64_t added = n - (it == before.end() ? 0 : it->second);
    count += added;
    total_us += static_cast<double>(time) * static_cast<double>(added);
  }
  FrameTimes result;
  result.frames = count;
  result.average_ms = count ? total_us / static_cast<double>(count) / 1e3 : 0;
  return result;
}

} // namespace castkit::testing
