// A HandTrackEngine for the tests: reports the hands the test sets, through the same exports
// the plug-in binds, and rewrites the pixels to RGB as the engine does. Built without the
// detect export when FAKE_HAND_NO_DETECT is defined.
#include "hand_track_engine.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex mutex;
HandResult next;
int init_result = 1;
int detect_calls = 0;
std::vector<unsigned char> last_pixel;
// A slow engine: every detect call takes this long, and says when it is inside one.
std::atomic<int> delay_ms{0};
std::atomic<int> inside{0};
} // namespace

FAKE_EXPORT int Mediapipe_Hand_Tracking_Init(const char *)
{
  std::lock_guard lock(mutex);
  return init_result;
}

#ifndef FAKE_HAND_NO_DETECT
FAKE_EXPORT int Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback(int width, int height,
                                                                         unsigned char *bgr,
                                                                         HandResultCallback callback)
{
  ++inside;
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
  --inside;
  std::lock_guard lock(mutex);
  ++detect_calls;
  if (bgr && width > 0 && height > 0) {
    last_pixel.assign(bgr, bgr + 3);
    for (long i = 0; i < static_cast<long>(width) * height; ++i)
      std::swap(bgr[3 * i], bgr[3 * i + 2]);
  }
  if (callback && !next.hand_points.empty())
    callback(&next);
  return 1;
}
#endif

FAKE_EXPORT int Mediapipe_Hand_Tracking_Release()
{
  return 1;
}

// ---- test controls ------------------------------------------------------------------------
FAKE_EXPORT void fake_hand_set_result(const HandResult *result)
{
  std::lock_guard lock(mutex);
  next = result ? *result : HandResult{};
}

FAKE_EXPORT void fake_hand_set_init_result(int result)
{
  std::lock_guard lock(mutex);
  init_result = result;
}

FAKE_EXPORT int fake_hand_detect_calls()
{
  std::lock_guard lock(mutex);
  return detect_calls;
}

// The first pixel (B, G, R as submitted) of the last frame.
FAKE_EXPORT void fake_hand_last_pixel(unsigned char *out)
{
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < 3; ++i)
    out[i] = i < last_pixel.size() ? last_pixel[i] : 0;
}

FAKE_EXPORT void fake_hand_set_delay_ms(int ms)
{
  delay_ms = ms;
}

// A detect call is running (inside its delay).
FAKE_EXPORT int fake_hand_inside()
{
  return inside.load();
}
