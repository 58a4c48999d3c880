// Shared main of the test binaries that run inside libobs: libobs is started before any test
// and shut down after all of them. A binary whose libobs cannot start fails at once, loudly,
// and never reaches obs_shutdown.
#include "castkit/testing/obs_host.hpp"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  auto &host = castkit::testing::ObsHost::instance();
  if (!host.start()) {
    fprintf(stderr, "\n*** FATAL: libobs did not start: %s ***\n\n", host.error().c_str());
    return 1;
  }
  int rv = RUN_ALL_TESTS();
  if (!host.shutdown()) {
    fprintf(stderr, "*** libobs shut down with leaks ***\n");
    if (rv == 0)
      rv = 1;
  }
  return rv;
}
