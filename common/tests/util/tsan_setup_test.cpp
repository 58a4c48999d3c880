// The thread build's set-up (the options and suppressions every test gets) must still report a
// race and a lock-order cycle of ours inside a ThreadPool task. A task runs inside
// std::call_once (through std::packaged_task), in the standard library, which is not
// instrumented: an option that ignores what uninstrumented code calls hides everything there.
// Each case runs in a child process of this binary, whose report the test reads.
//
// It must also keep quiet about what its own ignores would make up: a descriptor closed inside a
// library whose calls it ignores, then handed again to opendir(), looked raced at closedir().
#include "common/util/thread_pool.hpp"

#include "castkit/testing/self_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

int g_shared = 0;

// Written by a pool task and by the thread that submitted it, with nothing between them. Relaxed
// atomics (no ordering for ThreadSanitizer) keep the task running while the other write happens:
// once the task has ended, the pool's own hand-back would order the two writes.
int race_in_task()
{
  static std::atomic<bool> written{false};
  static std::atomic<bool> go{false};
  quintar::ThreadPool pool(1);
  auto done = pool.enqueue([] {
    g_shared = 1;
    written.store(true, std::memory_order_relaxed);
    while (!go.load(std::memory_order_relaxed))
      std::this_thread::yield();
  });
  while (!written.load(std::memory_order_relaxed))
    std::this_thread::yield();
  g_shared = 2;
  go.store(true, std::memory_order_relaxed);
  done.get();
  return g_shared == 0;
}

// One pool task takes a then b, the next one b then a.
int lock_cycle_in_task()
{
  static std::mutex a;
  static std::mutex b;
  quintar::ThreadPool pool(1);
  pool
      .enqueue([] {
        std::lock_guard la(a);
        std::lock_guard lb(b);
      })
      .get();
  pool
      .enqueue([] {
        std::lock_guard lb(b);
        std::lock_guard la(a);
      })
      .get();
  return 0;
}

// A thread writes to a pipe, closes its end through GLib (a library whose calls are ignored), as a
// server thread ends a connection, and stays; opendir() on this thread is handed the same number.
// Prints "reused" when it was.
int descriptor_reused_after_an_ignored_close()
{
  void *glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW);
  auto g_close = glib ? reinterpret_cast<int (*)(int, void *)>(::dlsym(glib, "g_close")) : nullptr;
  if (!g_close)
    return 2;
  int fds[2];
  if (::pipe(fds) != 0)
    return 2;
  static std::atomic<bool> closed{false};
  static std::atomic<bool> go{false};
  std::thread writer([&] {
    (void)!::write(fds[1], "x", 1);
    g_close(fds[1], nullptr);
    closed.store(true, std::memory_order_relaxed);
    while (!go.load(std::memory_order_relaxed))
      std::this_thread::yield();
  });
  while (!closed.load(std::memory_order_relaxed))
    std::this_thread::yield();
  DIR *dir = ::opendir("/");
  if (dir && ::dirfd(dir) == fds[1])
    std::puts("reused");
  if (dir)
    ::closedir(dir);
  go.store(true, std::memory_order_relaxed);
  writer.join();
  ::close(fds[0]);
  return 0;
}

using castkit::testing::ChildRun;

// Runs this binary with one case; the result holds its standard error (its standard output too
// when asked).
ChildRun run_case(const char *name, bool with_output = false)
{
  return castkit::testing::run_self(std::string("--case=") + name, with_output ? " 2>&1" : " 2>&1 >/dev/null");
}

TEST(TsanSetup, ReportsARaceInsideAPoolTask)
{
  ASSERT_NE(std::getenv("TSAN_OPTIONS"), nullptr) << "run through CTest: the set-up is what is tested";
  ChildRun r = run_case("race");
  EXPECT_NE(r.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("g_shared"), std::string::npos) << r.output;
  EXPECT_NE(r.exit_code, 0);
}

TEST(TsanSetup, ReportsALockOrderCycleInsideAPoolTask)
{
  ASSERT_NE(std::getenv("TSAN_OPTIONS"), nullptr) << "run through CTest: the set-up is what is tested";
  ChildRun r = run_case("lock-order");
  EXPECT_NE(r.output.find("WARNING: ThreadSanitizer: lock-order-inversion"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("lock_cycle_in_task"), std::string::npos) << r.output;
  EXPECT_NE(r.exit_code, 0);
}

TEST(TsanSetup, ADescriptorClosedInsideAnIgnoredLibraryAndReusedByOpendirIsNoRace)
{
  ASSERT_NE(std::getenv("TSAN_OPTIONS"), nullptr) << "run through CTest: the set-up is what is tested";
  ChildRun r = run_case("descriptor-reuse", true);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  if (r.output.find("reused") == std::string::npos)
    GTEST_SKIP() << "opendir was handed another descriptor";
  EXPECT_EQ(r.output.find("WARNING: ThreadSanitizer"), std::string::npos) << r.output;
}

} // namespace

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--case=race") == 0)
      return race_in_task();
    if (std::strcmp(argv[i], "--case=lock-order") == 0)
      return lock_cycle_in_task();
    if (std::strcmp(argv[i], "--case=descriptor-reuse") == 0)
      return descriptor_reused_after_an_ignored_close();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
