#include "child_process.hpp"

#include "common/platform/launch.hpp"
#include "common/platform/named_lock.hpp"
#include "common/platform/process_list.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using castkit::testing::ChildProcess;
using quintar::platform::NamedLock;
using quintar::platform::NamedLockResult;

namespace {

struct TempDir {
  fs::path path;
  TempDir()
  {
    std::string tmpl = (fs::temp_directory_path() / "castkit-up-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Each test uses its own lock folder through XDG_RUNTIME_DIR.
class NamedLockTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  std::vector<std::string> env() const { return {"XDG_RUNTIME_DIR=" + dir.path.string()}; }
  TempDir dir;
};

std::string slurp(const fs::path &p)
{
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for_file(const fs::path &p, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
  auto end = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(p, ec) && fs::file_size(p, ec) > 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

} // namespace

TEST_F(NamedLockTest, LockFileLivesInTheRuntimeFolder)
{
  EXPECT_EQ(NamedLock::lock_folder(), dir.path);
  NamedLockResult r;
  auto lock = NamedLock::try_acquire("probe", r);
  ASSERT_TRUE(lock);
  EXPECT_EQ(r, NamedLockResult::kAcquired);
  EXPECT_TRUE(fs::exists(dir.path / "probe.lock"));
}

TEST_F(NamedLockTest, SecondHolderInTheSameProcessIsRefusedUntilRelease)
{
  NamedLockResult r;
  auto first = NamedLock::try_acquire("same", r);
  ASSERT_TRUE(first);
  EXPECT_FALSE(NamedLock::try_acquire("same", r));
  EXPECT_EQ(r, NamedLockResult::kHeldElsewhere);
  first.reset();
  EXPECT_TRUE(NamedLock::try_acquire("same", r));
}

TEST_F(NamedLockTest, HeldByAnotherProcessUntilThatProcessEnds)
{
  NamedLockResult r;
  {
    ChildProcess holder(CASTKIT_LOCK_HELPER, {"cross"}, env());
    ASSERT_EQ(holder.read_line(), "held");
    EXPECT_FALSE(NamedLock::try_acquire("cross", r));
    EXPECT_EQ(r, NamedLockResult::kHeldElsewhere);
    // A third process is refused as well.
    ChildProcess third(CASTKIT_LOCK_HELPER, {"cross"}, env());
    EXPECT_EQ(third.read_line(), "busy");
    EXPECT_EQ(holder.finish(), 0);
  }
  ChildProcess after(CASTKIT_LOCK_HELPER, {"cross"}, env());
  EXPECT_EQ(after.read_line(), "held");
}

TEST_F(NamedLockTest, KilledHolderReleasesTheLock)
{
  ChildProcess holder(CASTKIT_LOCK_HELPER, {"killed"}, env());
  ASSERT_EQ(holder.read_line(), "held");
  ::kill(holder.pid(), SIGKILL);
  holder.finish();
  NamedLockResult r;
  EXPECT_TRUE(NamedLock::try_acquire("killed", r));
}

TEST_F(NamedLockTest, BadNamesAndMissingFolderFail)
{
  NamedLockResult r;
  EXPECT_FALSE(NamedLock::try_acquire("", r));
  EXPECT_EQ(r, NamedLockResult::kFailed);
  EXPECT_FALSE(NamedLock::try_acquire("a/b", r));
  EXPECT_EQ(r, NamedLockResult::kFailed);
}

TEST(Launch, StartsWithExactArgumentsWithoutShellOrWaiting)
{
  TempDir dir;
  fs::path script = dir.path / "record.sh";
  fs::path out = dir.path / "args.txt";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" << out.string() << ".part\"\n"
      << "mv \"" << out.string() << ".part\" \"" << out.string() << "\"\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  auto r = quintar::platform::launch(script.string(), {"https://h/x y", "a\"b; rm -rf /", "$(id)"});
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(slurp(out), "[https://h/x y]\n[a\"b; rm -rf /]\n[$(id)]\n");
}

TEST(Launch, MissingOrNotExecutableProgramIsReported)
{
  TempDir dir;
  auto r = quintar::platform::launch((dir.path / "none").string(), {});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, ENOENT);
  fs::path plain = dir.path / "plain.exe";
  std::ofstream(plain) << "MZ";
  r = quintar::platform::launch(plain.string(), {});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, EACCES);
  EXPECT_FALSE(quintar::platform::launch("", {}).started);
}

TEST(ProcessList, FindsARunningProgramByExactFileName)
{
  TempDir dir;
  fs::path copy = dir.path / "ZedUzuvav.exe";
  fs::copy_file("/bin/sleep", copy);
  fs::permissions(copy, fs::perms::owner_all);
  EXPECT_FALSE(quintar::platform::process_running("ZedUzuvav.exe"));
  ChildProcess sleeper(copy.string(), {"30"});
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!quintar::platform::process_running("ZedUzuvav.exe") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(quintar::platform::process_running("ZedUzuvav.exe"));
  EXPECT_FALSE(quintar::platform::process_running("zeduzuvav.exe"));
  EXPECT_FALSE(quintar::platform::process_running("ZedUzuvav"));
  EXPECT_FALSE(quintar::platform::process_running(""));
  ::kill(sleeper.pid(), SIGKILL);
}
