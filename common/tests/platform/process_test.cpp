#include "common/platform/process.hpp"

#include "../files/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using quintar::platform::run_and_wait;
using quintar::test::ScratchDir;

TEST(RunAndWaitTest, ReturnsTheExitCode)
{
  for (int code : {0, 1, 7, 110, 255}) {
    auto r = run_and_wait("/bin/sh", {"-c", "exit " + std::to_string(code)});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, code);
  }
}

TEST(RunAndWaitTest, ArgumentsReachTheProgramVerbatim)
{
  ScratchDir dir;
  auto out = (dir / "args.txt").string();
  std::vector<std::string> args{
      "-c", "printf '%s\\n' \"$@\" > \"$0\"", out, "a b", "\"quoted\"", "$(touch pwned)", "; rm -rf x", ""};
  auto r = run_and_wait("/bin/sh", args);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(quintar::test::read_file(out), "a b\n\"quoted\"\n$(touch pwned)\n; rm -rf x\n\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(RunAndWaitTest, MissingProgramIsNotStarted)
{
  ScratchDir dir;
  auto r = run_and_wait((dir / "no-such-program").string(), {});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, ENOENT);
  // A bare name is not looked up along PATH.
  r = run_and_wait("true", {});
  EXPECT_FALSE(r.started);
}

TEST(RunAndWaitTest, SignalEndsWithNonZero)
{
  auto r = run_and_wait("/bin/sh", {"-c", "kill -9 $$"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 128 + 9);
}
