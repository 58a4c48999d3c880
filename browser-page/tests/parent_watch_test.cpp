// Reading "parent_pid" and the parent watch, in process.
#include "parent_watch.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(ParseParentPid, ReadsADecimalNumberLikeTheSystemConversion)
{
  const std::pair<const char *, std::optional<int32_t>> cases[] = {
      {"1234", 1234},
      {"  42", 42},
      {"\t+7", 7},
      {"-5", -5},
      {"12abc", 12},
      {"0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {" -", std::nullopt},
      {"+-1", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(ParseParentPid(text), expected) << '"' << text << '"';
}

std::atomic<int> g_quits{0};
void CountQuit()
{
  ++g_quits;
}

class ParentWatchTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    g_quits = 0;
    ASSERT_TRUE(shutdownEvent.Create());
  }
  void TearDown() override { shutdownEvent.Close(); }

  // A child that has ended but is not reaped yet: its end is visible to the watch.
  static pid_t EndedChild()
  {
    const pid_t pid = fork();
    if (pid == 0)
      _exit(0);
    // Wait until it has ended, without reaping it.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    return pid;
  }
};

TEST_F(ParentWatchTest, ReturnsAtOnceWhenTheParentCannotBeWatched)
{
  const pid_t gone = EndedChild();
  waitpid(gone, nullptr, 0); // reaped: no such process any more
  for (uint32_t pid : {static_cast<uint32_t>(gone), 0u, static_cast<uint32_t>(-1), 0x7fffffffu})
    EXPECT_EQ(OpenParentProcess(pid), -1) << pid;
  WatchParentProcess(-1, CountQuit); // nothing to watch: returns at once
  EXPECT_EQ(g_quits, 0);
}

TEST_F(ParentWatchTest, ShutdownWithTheParentAliveEndsTheWatchQuietly)
{
  std::thread watch(WatchParentProcess, OpenParentProcess(static_cast<uint32_t>(getpid())), CountQuit);
  shutdownEvent.Signal();
  watch.join();
  EXPECT_EQ(g_quits, 0);
}

TEST_F(ParentWatchTest, TheParentsEndWinsATieAndNoTerminationFollows)
{
  const pid_t parent = EndedChild();
  shutdownEvent.Signal();
  WatchParentProcess(OpenParentProcess(static_cast<uint32_t>(parent)),
                     CountQuit); // returns: the event is signalled
  EXPECT_EQ(g_quits, 1);
  waitpid(parent, nullptr, 0);
}

TEST_F(ParentWatchTest, ParentEndingAsksToQuitAndWaitsForShutdown)
{
  const pid_t parent = fork();
  if (parent == 0) {
    pause();
    _exit(0);
  }
  static std::atomic<bool> quitAsked{false};
  quitAsked = false;
  std::thread watch(
      WatchParentProcess, OpenParentProcess(static_cast<uint32_t>(parent)), +[] { quitAsked = true; });
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0); // opened before the thread started: the end is seen however late it runs
  for (int i = 0; i < 5000 && !quitAsked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(quitAsked);
  shutdownEvent.Signal(); // CEF returned in time
  watch.join();
  waitpid(parent, nullptr, 0);
}

TEST(ShutdownEventTest, StaysSignalled)
{
  ShutdownEvent e;
  EXPECT_FALSE(e.Wait(0));
  ASSERT_TRUE(e.Create());
  EXPECT_FALSE(e.Wait(0));
  e.Signal();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(-1));
}

TEST(ShutdownEventTest, SignalsDoNotStretchTheWait)
{
  // A handler installed without SA_RESTART makes every signal cut the wait short with EINTR.
  struct sigaction quiet {};
  struct sigaction previous {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);

  ShutdownEvent e;
  ASSERT_TRUE(e.Create());
  std::atomic<bool> done{false};
  std::atomic<pthread_t> waiter{};
  std::atomic<bool> started{false};
  std::thread t([&] {
    waiter = pthread_self();
    started = true;
    EXPECT_FALSE(e.Wait(300));
    done = true;
  });
  while (!started)
    std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    pthread_kill(waiter.load(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  t.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
}

} // namespace
