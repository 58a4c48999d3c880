#include "common/files/temp_folder.hpp"

#include "common/platform/temp_dir.hpp"
#include "scratch_dir.hpp"
#include "common/util/string_utils.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

using namespace quintar;
using quintar::test::ScratchDir;

namespace {

// Points TMPDIR somewhere for the lifetime of the object.
class TmpDirOverride {
public:
  explicit TmpDirOverride(const std::string &value)
  {
    if (const char *old = std::getenv("TMPDIR"))
      old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpDirOverride()
  {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

private:
  std::string old_;
  bool had_ = false;
};

} // namespace

TEST(TempFolderTest, TempPathEndsWithSeparator)
{
  struct Case {
    const char *tmpdir;
    const char *expected;
  } cases[] = {{"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"", "/tmp/"}};
  for (const auto &c : cases) {
    TmpDirOverride env(c.tmpdir);
    std::wstring out = L"unchanged";
    ASSERT_TRUE(get_temp_path(out));
    EXPECT_EQ(out, ansi_to_wide(c.expected)) << c.tmpdir;
  }
  {
    TmpDirOverride env("x");
    unsetenv("TMPDIR");
    std::wstring out;
    ASSERT_TRUE(get_temp_path(out));
    EXPECT_EQ(out, L"/tmp/");
  }
}

TEST(TempFolderTest, CreatesNewEmptyFolders)
{
  ScratchDir dir;
  TmpDirOverride env(dir.path().string());
  std::set<std::wstring> seen;
  std::regex name_re("[0-9a-z]{12}");
  for (int i = 0; i < 5; ++i) {
    std::wstring out;
    ASSERT_TRUE(create_temp_downdload_directory("webcam", out));
    std::filesystem::path made(wide_to_ansi(out));
    EXPECT_EQ(made.parent_path(), dir / "quintar/webcam");
    EXPECT_TRUE(std::regex_match(made.filename().string(), name_re)) << made;
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_TRUE(std::filesystem::is_empty(made));
    EXPECT_TRUE(seen.insert(out).second);
  }
  std::wstring out;
  ASSERT_TRUE(create_temp_downdload_directory("", out));
  EXPECT_EQ(std::filesystem::path(wide_to_ansi(out)).parent_path(), dir / "quintar");
}

TEST(TempFolderTest, FailsWhenTheBaseCannotBeMade)
{
  ScratchDir dir;
  dir.make("quintar", "a file where the folder should be");
  TmpDirOverride env(dir.path().string());
  std::wstring out;
  EXPECT_FALSE(create_temp_downdload_directory("webcam", out));
  EXPECT_EQ(test::read_file(dir / "quintar"), "a file where the folder should be");
}

// Names already taken - by a file, a folder with contents, a dangling link - are left
// alone and the next name is tried; three taken names fail.
TEST(TempFolderTest, NeverTouchesWhatExists)
{
  ScratchDir dir;
  TmpDirOverride env(dir.path().string());
  dir.make("quintar/webcam/takenfile", "keep me");
  dir.make("quintar/webcam/takendir/inner.txt", "keep me too");
  std::filesystem::create_symlink(dir / "nowhere", dir / "quintar/webcam/takenlink");

  std::vector<std::string> names{"takenfile", "takendir", "freshname"};
  size_t next = 0;
  auto draw = [&] { return names.at(next++); };
  std::wstring out;
  ASSERT_TRUE(detail::create_temp_directory_named("webcam", out, draw));
  EXPECT_EQ(out, ansi_to_wide((dir / "quintar/webcam/freshname").string()));

  names = {"takenlink", "takenfile", "takendir", "never"};
  next = 0;
  EXPECT_FALSE(detail::create_temp_directory_named("webcam", out, draw));
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(test::read_file(dir / "quintar/webcam/takenfile"), "keep me");
  EXPECT_EQ(test::read_file(dir / "quintar/webcam/takendir/inner.txt"), "keep me too");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "quintar/webcam/takenlink"));
  EXPECT_FALSE(std::filesystem::exists(dir / "quintar/webcam/never"));
}
