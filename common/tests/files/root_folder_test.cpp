#include "common/files/root_folder.hpp"

#include "common/util/string_utils.hpp"
#include "scratch_dir.hpp"

#include "castkit/testing/child_exit.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

using namespace quintar;
using quintar::test::ScratchDir;

namespace {

std::wstring W(const std::filesystem::path &p)
{
  return ansi_to_wide(p.string());
}

// The search stores a root once found; each test starts from a known stored root by finding
// a throw-away suite first.
class RootSearchTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    baseline.make("quintar-relay-server/");
    baseline.make("quintar-obs-castkit/");
    ASSERT_TRUE(InitCastDeckRootDirectory(W(baseline.path())));
  }
  ScratchDir baseline;
  ScratchDir dir;
};

} // namespace

TEST_F(RootSearchTest, MarkerFolders)
{
  struct Case {
    const char *name;
    std::vector<std::string> entries;
    bool root;
  } cases[] = {
      {"both folders", {"quintar-relay-server/", "quintar-obs-castkit/"}, true},
      {"both folders and more",
       {"quintar-relay-server/", "quintar-obs-castkit/", "other/", "file.txt"},
       true},
      {"only relay", {"quintar-relay-server/"}, false},
      {"only castkit", {"quintar-obs-castkit/"}, false},
      {"both as files", {"quintar-relay-server", "quintar-obs-castkit"}, false},
      {"one a file", {"quintar-relay-server/", "quintar-obs-castkit"}, false},
      {"other case", {"Quintar-Relay-Server/", "quintar-obs-castkit/"}, false},
      {"nested deeper", {"x/quintar-relay-server/", "x/quintar-obs-castkit/"}, false},
  };
  for (const auto &c : cases) {
    ScratchDir d;
    for (const auto &e : c.entries)
      d.make(e);
    EXPECT_EQ(IsCastDeckRootDirectory(W(d.path())), c.root) << c.name;
  }
}

TEST_F(RootSearchTest, LinksToFoldersCount)
{
  dir.make("real/relay/");
  dir.make("real/castkit/");
  dir.make("root/");
  std::filesystem::create_directory_symlink(dir / "real/relay", dir / "root/quintar-relay-server");
  std::filesystem::create_directory_symlink(dir / "real/castkit", dir / "root/quintar-obs-castkit");
  EXPECT_TRUE(IsCastDeckRootDirectory(W(dir / "root")));
}

TEST_F(RootSearchTest, MissingOrEmptyFolderIsNoRoot)
{
  EXPECT_FALSE(IsCastDeckRootDirectory(L""));
  EXPECT_FALSE(IsCastDeckRootDirectory(W(dir / "missing")));
  dir.make("file");
  EXPECT_FALSE(IsCastDeckRootDirectory(W(dir / "file")));
}

TEST_F(RootSearchTest, PluginFileFoundFourStepsUp)
{
  dir.make("suite/quintar-relay-server/bin/64bit/7z/");
  dir.make("suite/quintar-obs-castkit/obs-plugins/64bit/x.so", "x");
  std::vector<std::wstring> tested;
  static std::vector<std::wstring> *log;
  log = &tested;
  auto recording = [](const std::wstring &folder) {
    log->push_back(folder);
    return IsCastDeckRootDirectory(folder);
  };
  auto plugin = W(dir / "suite/quintar-obs-castkit/obs-plugins/64bit/x.so");
  ASSERT_TRUE(InitCastDeckRootDirectory(plugin, recording));
  EXPECT_EQ(GetCastDeckRootDirectory(), W(dir / "suite"));
  ASSERT_EQ(tested.size(), 5u);
  EXPECT_EQ(tested[0], W(dir / "suite/quintar-obs-castkit/obs-plugins")); // the cut candidate
  EXPECT_EQ(tested[1], W(dir / "suite/quintar-obs-castkit/obs-plugins/64bit"));
  EXPECT_EQ(tested[2], W(dir / "suite/quintar-obs-castkit/obs-plugins"));
  EXPECT_EQ(tested[3], W(dir / "suite/quintar-obs-castkit"));
  EXPECT_EQ(tested[4], W(dir / "suite"));
}

TEST_F(RootSearchTest, RootWhoseNameIsNotUtf8)
{
  dir.make("su\xE9te/quintar-relay-server/");
  dir.make("su\xE9te/quintar-obs-castkit/obs-plugins/64bit/x.so", "x");
  ASSERT_TRUE(InitCastDeckRootDirectory(W(dir / "su\xE9te/quintar-obs-castkit/obs-plugins/64bit/x.so")));
  EXPECT_EQ(wide_to_ansi(GetCastDeckRootDirectory()), (dir / "su\xE9te").string());
}

TEST_F(RootSearchTest, CutCandidateThatIsTheRoot)
{
  dir.make("myplugins/quintar-relay-server/");
  dir.make("myplugins/quintar-obs-castkit/");
  static int calls;
  calls = 0;
  auto counting = [](const std::wstring &folder) {
    ++calls;
    return IsCastDeckRootDirectory(folder);
  };
  ASSERT_TRUE(InitCastDeckRootDirectory(W(dir / "myplugins/deep/er/x.so"), counting));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetCastDeckRootDirectory(), W(dir / "myplugins"));
}

TEST_F(RootSearchTest, CandidateCutAtLastPlugins)
{
  // "plugins" twice: the cut is after the last one.
  dir.make("a-plugins/b-plugins/quintar-relay-server/");
  dir.make("a-plugins/b-plugins/quintar-obs-castkit/");
  ASSERT_TRUE(InitCastDeckRootDirectory(W(dir / "a-plugins/b-plugins")));
  EXPECT_EQ(GetCastDeckRootDirectory(), W(dir / "a-plugins/b-plugins"));
}

TEST_F(RootSearchTest, WalksThroughRepeatedAndTrailingSeparators)
{
  dir.make("suite/quintar-relay-server/");
  dir.make("suite/quintar-obs-castkit/");
  dir.make("suite/a/b/");
  auto path = W(dir / "suite") + L"//a///b//";
  ASSERT_TRUE(InitCastDeckRootDirectory(path));
  EXPECT_EQ(GetCastDeckRootDirectory(), W(dir / "suite"));
}

TEST_F(RootSearchTest, NoRootKeepsTheStoredOne)
{
  dir.make("a/b/c/");
  static int calls;
  static std::wstring last;
  calls = 0;
  auto never = [](const std::wstring &folder) {
    ++calls;
    last = folder;
    return false;
  };
  EXPECT_FALSE(InitCastDeckRootDirectory(W(dir / "a/b/c"), never));
  EXPECT_EQ(last, L"/"); // walked up to the filesystem root, included
  EXPECT_GT(calls, 4);
  EXPECT_EQ(GetCastDeckRootDirectory(), W(baseline.path()));
  EXPECT_FALSE(InitCastDeckRootDirectory(W(dir / "a/b/c")));
  EXPECT_EQ(GetCastDeckRootDirectory(), W(baseline.path()));
}

TEST_F(RootSearchTest, CallerTestDecides)
{
  // A stricter test of the caller's: the common markers alone are not enough.
  dir.make("suite/quintar-relay-server/");
  dir.make("suite/quintar-obs-castkit/");
  dir.make("suite/x/");
  auto strict = [](const std::wstring &folder) {
    return IsCastDeckRootDirectory(folder) &&
           std::filesystem::is_directory(std::filesystem::path(wide_to_ansi(folder)) / "Extra");
  };
  EXPECT_FALSE(InitCastDeckRootDirectory(W(dir / "suite/x"), strict));
  dir.make("suite/Extra/");
  EXPECT_TRUE(InitCastDeckRootDirectory(W(dir / "suite/x"), strict));
  EXPECT_EQ(GetCastDeckRootDirectory(), W(dir / "suite"));
}

// Nothing stored yet: the first GetCastDeckRootDirectory searches from the current folder.
// Run in a freshly started child process, where no root has been stored.
TEST(RootSearchLazyTest, SearchesFromCurrentFolder)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  dir.make("suite/quintar-relay-server/");
  dir.make("suite/quintar-obs-castkit/");
  dir.make("suite/work/sub/");
  dir.make("elsewhere/");
  auto expected = W(dir / "suite");
  auto inside = dir / "suite/work/sub";
  auto outside = dir / "elsewhere";
  EXPECT_EXIT(
      {
        if (chdir(outside.c_str()) != 0)
          castkit::testing::exit_child(3);
        if (!GetCastDeckRootDirectory().empty())
          castkit::testing::exit_child(1); // no root above: empty, and nothing stored
        if (chdir(inside.c_str()) != 0)
          castkit::testing::exit_child(3);
        castkit::testing::exit_child(GetCastDeckRootDirectory() == expected ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}
