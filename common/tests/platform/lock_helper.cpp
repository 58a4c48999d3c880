// Test helper: takes a named lock and keeps it until its standard input closes.
#include "common/platform/named_lock.hpp"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
  if (argc != 2)
    return 2;
  quintar::platform::NamedLockResult result;
  auto lock = quintar::platform::NamedLock::try_acquire(argv[1], result);
  std::puts(lock ? "held"
                 : (result == quintar::platform::NamedLockResult::kHeldElsewhere ? "busy" : "failed"));
  std::fflush(stdout);
  if (!lock)
    return 1;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
