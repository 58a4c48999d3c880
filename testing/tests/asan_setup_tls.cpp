// A library with thread-local storage of its own, for asan-setup-tests: opened at run time, so each
// thread's block of it is allocated (with malloc) on that thread's first use, as the dynamic linker
// does for a plug-in with a thread_local variable.

namespace {
// The library's only thread-local object, so it starts the block.
thread_local void *held[6];
} // namespace

// The start of the calling thread's block (allocated by this call when the thread has none yet).
extern "C" __attribute__((visibility("default"))) void *castkit_tls_block()
{
  return held;
}
