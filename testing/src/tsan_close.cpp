// Thread build only, in every test binary. ThreadSanitizer ignores what the libraries tsan.supp
// names with called_from_lib call, close() included: a descriptor such a library closes (Qt's
// files, the test HTTP server's sockets) would keep its last recorded use, and the next owner of
// the number (an opendir() of std::filesystem, whose open ThreadSanitizer does not see either)
// would be reported racing with it. Defined in the executable, this close() is the one every
// library calls; the interceptor it forwards to then sees a caller it does not ignore.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using CloseFn = int (*)(int);

// Looked up before main: the sanitizer's own code calls close() too, at times (symbolising a
// report) when a lookup could not run.
CloseFn next_close = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));

} // namespace

extern "C" int close(int fd)
{
  if (!next_close) // a static initialiser of another file, run before this one's
    return static_cast<int>(::syscall(SYS_close, fd));
  return next_close(fd);
}
