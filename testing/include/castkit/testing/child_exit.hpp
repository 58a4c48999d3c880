#pragma once
// The end of a forked test child that ran code under test (a death test's body, a piece of a
// test run in a child): _exit skips the exit handlers, LeakSanitizer's among them, so under
// AddressSanitizer the leak check runs here first. Its report goes to the child's standard
// error; a leak turns an exit code of 0 into LeakSanitizer's own (23).

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CASTKIT_CHILD_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CASTKIT_CHILD_LEAK_CHECK 1
#endif
#endif

#ifdef CASTKIT_CHILD_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace castkit::testing {

[[noreturn]] inline void exit_child(int code)
{
#ifdef CASTKIT_CHILD_LEAK_CHECK
  if (__lsan_do_recoverable_leak_check() != 0 && code == 0)
    code = 23;
#endif
  ::_exit(code);
}

} // namespace castkit::testing
