/*
 * Checks the temporary-folder helpers against a private TMPDIR. Each test makes a ScratchDir,
 * points TMPDIR at it through TmpDirOverride, calls get_temp_path,
 * create_temp_downdload_directory, suite_temp_directory or detail::create_temp_directory_named,
 * and then inspects the disk. The expected layout is TMPDIR/quintar-<euid>/<sub>/<twelve lowercase
 * letters or digits>. TMPDIR is process-wide state. Each override is declared after its
 * ScratchDir, so it is destroyed first and restores the variable before the folder goes.
 */
#include "common/files/temp_folder.hpp"

#include "common/platform/temp_dir.hpp"
#include "common/util/string_utils.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace quintar;
using quintar::test::ScratchDir;

namespace {

// Points TMPDIR somewhere for the lifetime of the object.
class TmpDirOverride {
public:
  // Keeps the old value and whether one existed as separate facts, because an empty old_ alone
  // cannot tell an unset variable from one set to the empty string.
  explicit TmpDirOverride(const std::string &value)
  {
    if (const char *old = std::getenv("TMPDIR"))
      old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    // The final 1 overwrites any existing value; with 0, setenv would keep the old one.
    setenv("TMPDIR", value.c_str(), 1);
  }
  // Restores the exact earlier state, removing the variable when there was none, so later tests
  // see the environment unchanged.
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

// This user's folder of the suite in the temporary folder.
std::string suite()
{
  // Uses the effective uid, as the code under test is expected to; for euid 1000 this gives
  // quintar-1000.
  return "quintar-" + std::to_string(::geteuid());
}

std::filesystem::perms mode_of(const std::filesystem::path &p)
{
  // symlink_status reports a link's own mode rather than its target's, so a planted link is never
  // mistaken for a real folder.
  return std::filesystem::symlink_status(p).permissions();
}

} // namespace

TEST(TempFolderTest, TempPathEndsWithSeparator)
{
  // An empty TMPDIR falls back to /tmp/, and a separator is appended only when missing, so
  // /var/tmp and /var/tmp/ both give /var/tmp/.
  struct Case {
    const char *tmpdir;
    const char *expected;
  } cases[] = {{"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"", "/tmp/"}};
  for (const auto &c : cases) {
    TmpDirOverride env(c.tmpdir);
    // Starts non-empty so that the equality check shows the result replaces the string instead of
    // appending to it.
    std::wstring out = L"unchanged";
    ASSERT_TRUE(get_temp_path(out));
    EXPECT_EQ(out, ansi_to_wide(c.expected)) << c.tmpdir;
  }
  {
    TmpDirOverride env("x");
    // The override exists only so that its destructor restores TMPDIR; unsetting right away covers
    // an absent variable, as opposed to an empty one.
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
    EXPECT_EQ(made.parent_path(), dir / (suite() + "/webcam"));
    EXPECT_TRUE(std::regex_match(made.filename().string(), name_re)) << made;
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_TRUE(std::filesystem::is_empty(made));
    // Five calls must give five distinct folders; insert reports false on a repeat.
    EXPECT_TRUE(seen.insert(out).second);
  }
  std::wstring out;
  // An empty sub-folder name puts the new folder directly in the per-user folder.
  ASSERT_TRUE(create_temp_downdload_directory("", out));
  EXPECT_EQ(std::filesystem::path(wide_to_ansi(out)).parent_path(), dir / suite());
}

TEST(TempFolderTest, FailsWhenTheBaseCannotBeMade)
{
  ScratchDir dir;
  // A regular file at the per-user folder's name blocks it, and the file must come through with
  // its content intact.
  dir.make(suite(), "a file where the folder should be");
  TmpDirOverride env(dir.path().string());
  std::wstring out;
  EXPECT_FALSE(create_temp_downdload_directory("webcam", out));
  EXPECT_EQ(test::read_file(dir / suite()), "a file where the folder should be");
}

// Names already taken - by a file, a folder with contents, a dangling link - are left
// alone and the next name is tried; three taken names fail.
TEST(TempFolderTest, NeverTouchesWhatExists)
{
  ScratchDir dir;
  TmpDirOverride env(dir.path().string());
  const std::string webcam = suite() + "/webcam";
  dir.make(webcam + "/takenfile", "keep me");
  dir.make(webcam + "/takendir/inner.txt", "keep me too");
  std::filesystem::create_symlink(dir / "nowhere", dir / (webcam + "/takenlink"));

  std::vector<std::string> names{"takenfile", "takendir", "freshname"};
  size_t next = 0;
  // Hands out the listed names in order; names.at throws if more names are requested than listed,
  // which surfaces as a test error.
  auto draw = [&] { return names.at(next++); };
  std::wstring out;
  ASSERT_TRUE(detail::create_temp_directory_named("webcam", out, draw));
  EXPECT_EQ(out, ansi_to_wide((dir / (webcam + "/freshname")).string()));

  // The dangling link counts as taken even though its target does not exist.
  names = {"takenlink", "takenfile", "takendir", "never"};
  next = 0;
  EXPECT_FALSE(detail::create_temp_directory_named("webcam", out, draw));
  // Exactly three draws: the fourth name is never requested.
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(test::read_file(dir / (webcam + "/takenfile")), "keep me");
  EXPECT_EQ(test::read_file(dir / (webcam + "/takendir/inner.txt")), "keep me too");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / (webcam + "/takenlink")));
  EXPECT_FALSE(std::filesystem::exists(dir / (webcam + "/never")));
}

// The suite's folders in a temporary folder that others can write to belong to this user alone:
// made with mode 0700 whatever the umask, and a link or a folder of someone else planted at one
// of their names is refused without anything being made through it.
TEST(TempFolderTest, SuiteFoldersAreThisUsersAlone)
{
  namespace fs = std::filesystem;
  // With umask 0, any requested mode passes unmasked, so owner-only modes afterwards show the code
  // sets 0700 itself.
  const mode_t old_mask = ::umask(0);
  {
    ScratchDir dir;
    TmpDirOverride env(dir.path().string());
    std::wstring out;
    ASSERT_TRUE(create_temp_downdload_directory("webcam", out));
    for (const fs::path &p : {dir / suite(), dir / (suite() + "/webcam"), fs::path(wide_to_ansi(out))})
      EXPECT_EQ(mode_of(p), fs::perms::owner_all) << p;
    std::wstring folder;
    ASSERT_TRUE(suite_temp_directory("webcam", folder));
    EXPECT_EQ(fs::path(wide_to_ansi(folder)), dir / (suite() + "/webcam"));
  }
  ::umask(old_mask);

  // An own folder left open to others by an earlier version is closed.
  {
    ScratchDir dir;
    TmpDirOverride env(dir.path().string());
    dir.make(suite() + "/webcam/");
    // Opens the existing per-user folder to everyone so that suite_temp_directory must narrow it
    // back to owner_all.
    fs::permissions(dir / suite(), fs::perms::all);
    std::wstring out;
    ASSERT_TRUE(suite_temp_directory("webcam", out));
    EXPECT_EQ(mode_of(dir / suite()), fs::perms::owner_all);
  }

  struct Case {
    const char *what;
    std::function<void(const ScratchDir &)> plant;
  } cases[] = {
      {"a link as the suite's folder",
       [](const ScratchDir &dir) { fs::create_directory_symlink(dir / "victim", dir / suite()); }},
      {"a link as its sub-folder",
       [](const ScratchDir &dir) {
         dir.make(suite() + "/");
         // The per-user folder is made correct here, so a refusal can only come from the link
         // below it.
         fs::permissions(dir / suite(), fs::perms::owner_all);
         fs::create_directory_symlink(dir / "victim", dir / (suite() + "/webcam"));
       }},
      {"a dangling link",
       [](const ScratchDir &dir) {
         // Removing the target leaves the link dangling; creating through it would make dir/victim
         // reappear.
         fs::remove(dir / "victim");
         fs::create_directory_symlink(dir / "victim", dir / suite());
       }},
      {"a folder of another user",
       [](const ScratchDir &dir) {
         dir.make(suite() + "/");
         // Only reached as root, so 65534 differs from the effective uid 0 and the folder belongs
         // to someone else.
         ASSERT_EQ(::chown((dir / suite()).c_str(), 65534, 65534), 0) << "the tests run as root";
       }},
  };
  for (const Case &c : cases) {
    if (::geteuid() != 0 && std::string(c.what) == "a folder of another user")
      continue; // only root can give a folder away
    ScratchDir dir;
    TmpDirOverride env(dir.path().string());
    // A fresh empty target in each round, so any entry in it afterwards was made through a planted
    // link.
    dir.make("victim/");
    c.plant(dir);
    std::wstring out;
    EXPECT_FALSE(create_temp_downdload_directory("webcam", out)) << c.what;
    EXPECT_FALSE(suite_temp_directory("webcam", out)) << c.what;
    // The target is absent in the dangling-link case, so emptiness is checked only when it exists.
    if (fs::exists(dir / "victim")) {
      EXPECT_TRUE(fs::is_empty(dir / "victim")) << c.what << ": something was made through the link";
    }
  }
}
