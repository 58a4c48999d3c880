#pragma once
// Hand-overs between threads that go through libraries ThreadSanitizer cannot see into (Qt's
// event queue, OpenCV's thread pool: uninstrumented, ordered by their own atomics and futexes),
// told to it so that what crosses them is not taken for a race. Nothing in other builds.
//
//   handed_over(token)  on the giving thread, once everything handed over is written;
//   taken_over(token)   on the taking thread, before any of it is read;
//   QuietScope          while it lives, this thread's memory accesses are not recorded: for the
//                       library's own objects that its inline code builds for the hand-over.

#if defined(__SANITIZE_THREAD__)
#define QUINTAR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUINTAR_TSAN 1
#endif
#endif

#ifdef QUINTAR_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace quintar::tsan {

#ifdef QUINTAR_TSAN
inline void handed_over(const void *token)
{
  __tsan_release(const_cast<void *>(token));
}
inline void taken_over(const void *token)
{
  __tsan_acquire(const_cast<void *>(token));
}
class QuietScope {
public:
  QuietScope() { __tsan_ignore_thread_begin(); }
  ~QuietScope() { __tsan_ignore_thread_end(); }
  QuietScope(const QuietScope &) = delete;
  QuietScope &operator=(const QuietScope &) = delete;
};
#else
inline void handed_over(const void *) {}
inline void taken_over(const void *) {}
class [[maybe_unused]] QuietScope {
public:
  QuietScope() = default;
  QuietScope(const QuietScope &) = delete;
  QuietScope &operator=(const QuietScope &) = delete;
};
#endif

} // namespace quintar::tsan
