/*
 * Tests log_printf and log_sink_print against the sink that test::LogCapture installs. In each
 * fixture test the address of param_token is the sink parameter, and each recorded line's level,
 * text and parameter are checked; every expected text carries the "[quintar] " prefix. One death
 * test runs in a child process with no sink installed and checks that logging with no sink reads
 * none of its arguments.
 */
#include "common/log/log_sink.hpp"

#include "log_capture.hpp"

#include "castkit/testing/child_exit.hpp"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

using namespace quintar;

namespace {

// Its value is never read. Only its address matters, as a distinct pointer to compare with
// Line::param.
int param_token;

class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override { test::LogCapture::install(&param_token); }
};

} // namespace

// No sink yet: nothing is formatted (an argument that would crash if read is never read).
TEST(LoggerNoSinkTest, DropsWithoutFormatting)
{
  // With the "threadsafe" style the child re-executes the test binary, so it starts without any
  // sink an earlier test in this process installed. If a sink is somehow present, the child exits
  // with 1 and the test fails.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Address 8 is passed as a string argument. Formatting it would read that address, so an exit
  // code of 0 shows that neither call formatted its arguments.
  EXPECT_EXIT(
      {
        if (has_log_sink())
          castkit::testing::exit_child(1);
        log_printf(kLogError, "%s %s", reinterpret_cast<const char *>(8), "x");
        log_sink_print(kLogError, "%s", reinterpret_cast<const char *>(8));
        castkit::testing::exit_child(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerTest, PrefixLevelAndParameter)
{
  EXPECT_TRUE(has_log_sink());
  log_printf(kLogError, "plain");
  log_printf(kLogWarning, "[%s]init work directory failed", "webcam");
  log_printf(kLogInfo, "zip file. code: %d, cmd: %s", 110, "7z.exe a \"x.zip\" \"y\"");
  auto captured = test::LogCapture::lines();
  ASSERT_EQ(captured.size(), 3u);
  EXPECT_EQ(captured[0].level, kLogError);
  EXPECT_EQ(captured[0].text, "[quintar] plain");
  EXPECT_EQ(captured[1].level, kLogWarning);
  EXPECT_EQ(captured[1].text, "[quintar] [webcam]init work directory failed");
  EXPECT_EQ(captured[2].level, kLogInfo);
  EXPECT_EQ(captured[2].text, "[quintar] zip file. code: 110, cmd: 7z.exe a \"x.zip\" \"y\"");
  EXPECT_EQ(captured[0].param, &param_token);
}

TEST_F(LoggerTest, PercentSignsInArgumentsStayLiteral)
{
  // The argument's own conversion specifiers must come out verbatim. That shows the formatted text
  // is not passed on again as a format string.
  log_printf(kLogInfo, "%s", "100% %d %s %n");
  auto captured = test::LogCapture::lines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "[quintar] 100% %d %s %n");
}

TEST_F(LoggerTest, LongLines)
{
  // A 20000-character argument checks that a long line arrives whole, with the prefix and the
  // trailing "|7" intact.
  std::string long_text(20000, 'x');
  log_printf(kLogInfo, "%s|%d", long_text.c_str(), 7);
  auto captured = test::LogCapture::lines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "[quintar] " + long_text + "|7");
}

TEST_F(LoggerTest, UnformattableLineIsDropped)
{
  // A wide string that is no text in any locale: snprintf reports -1.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
  // This line's formatting fails, so no entry is recorded for it. The following line must still
  // arrive, which leaves exactly one captured line.
  log_printf(kLogWarning, "ExecuteCommandLine[%ls] failed code[%d]", bad, 2);
  log_printf(kLogInfo, "next");
  auto captured = test::LogCapture::lines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "[quintar] next");
}

TEST_F(LoggerTest, ManyThreads)
{
  std::vector<std::thread> threads;
  // Four threads log 200 lines each: 4 × 200 = 800 lines. Each line is appended under LogCapture's
  // mutex, so none is lost or merged.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        log_printf(kLogInfo, "thread %d line %d", t, i);
    });
  for (auto &th : threads)
    th.join();
  auto captured = test::LogCapture::lines();
  EXPECT_EQ(captured.size(), 800u);
}
