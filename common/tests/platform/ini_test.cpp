#include "common/platform/ini.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using quintar::platform::read_profile_string;
using quintar::platform::write_profile_string;

namespace {

class Ini : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string tmpl = (fs::temp_directory_path() / "ini-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    file = dir / "PluginVersion.ini";
  }
  void TearDown() override { fs::remove_all(dir); }

  void put(const std::string &text) { std::ofstream(file, std::ios::binary) << text; }
  std::string text() const
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir, file;
};

} // namespace

TEST_F(Ini, ReadsWithoutRegardToCase)
{
  put("; comment\n[OBS_PLUGIN]\nversion = 2.3.1 \nEmpty=\nquoted=\"a b\"\n[DIST]\nversion=2.4.5\n");
  struct Case {
    const char *section, *key, *expect;
  } cases[] = {
      {"OBS_PLUGIN", "version", "2.3.1"}, {"obs_plugin", "VERSION", "2.3.1"},
      {"DIST", "Version", "2.4.5"},       {"OBS_PLUGIN", "empty", ""},
      {"OBS_PLUGIN", "quoted", "a b"},    {"OBS_PLUGIN", "missing", "dflt"},
      {"NOPE", "version", "dflt"},        {"OBS_PLUGIN", "; comment", "dflt"},
  };
  for (auto &c : cases)
    EXPECT_EQ(read_profile_string(file, c.section, c.key, "dflt"), c.expect) << c.section << "/" << c.key;
  EXPECT_EQ(read_profile_string(dir / "absent.ini", "OBS_PLUGIN", "version", "0.0.0"), "0.0.0");
}

TEST_F(Ini, CrLfBomAndFirstMatchWins)
{
  put("\xEF\xBB\xBF[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\nj=4\r\n");
  EXPECT_EQ(read_profile_string(file, "A", "k", ""), "1");
  EXPECT_EQ(read_profile_string(file, "a", "j", "none"), "none"); // only the first [a] counts
}

TEST_F(Ini, WriteCreatesFileAndKeepsEverythingElse)
{
  ASSERT_TRUE(write_profile_string(file, "OBS_PLUGIN", "version", "2.3.0"));
  EXPECT_EQ(text(), "[OBS_PLUGIN]\nversion=2.3.0\n");

  put("; top\n[OBS_PLUGIN]\nVersion=1.0.0\nUpdateUrlx64=http://127.0.0.1/x\n\n[DIST]\nversion=2.4.5\n");
  ASSERT_TRUE(write_profile_string(file, "obs_plugin", "VERSION", "2.3.4"));
  ASSERT_TRUE(write_profile_string(file, "OBS_PLUGIN", "new", "v"));
  ASSERT_TRUE(write_profile_string(file, "Other", "k", ""));
  EXPECT_EQ(text(), "; top\n[OBS_PLUGIN]\nVERSION=2.3.4\nUpdateUrlx64=http://127.0.0.1/x\nnew=v\n\n[DIST]\n"
                    "version=2.4.5\n[Other]\nk=\n");
  EXPECT_EQ(read_profile_string(file, "OBS_PLUGIN", "version", ""), "2.3.4");
  EXPECT_EQ(read_profile_string(file, "DIST", "version", ""), "2.4.5");
  EXPECT_EQ(read_profile_string(file, "other", "K", "dflt"), "");
}

TEST_F(Ini, WriteKeepsCrLf)
{
  put("[S]\r\na=1\r\n");
  ASSERT_TRUE(write_profile_string(file, "S", "b", "2"));
  EXPECT_EQ(text(), "[S]\r\na=1\r\nb=2\r\n");
}

TEST_F(Ini, WriteRefusesWhatWouldBreakTheFile)
{
  EXPECT_FALSE(write_profile_string(file, "S", "k", "a\nb"));
  EXPECT_FALSE(write_profile_string(file, "S]", "k", "v"));
  EXPECT_FALSE(write_profile_string(file, "S", "k=x", "v"));
  EXPECT_FALSE(write_profile_string(file, "", "k", "v"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(write_profile_string(dir / "no-such-folder" / "x.ini", "S", "k", "v"));
}

TEST_F(Ini, ThreadsWritingOneFileLoseNothing)
{
  put("[OBS_PLUGIN]\nversion=1.0.0\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  constexpr int kThreads = 4, kWrites = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        if (!write_profile_string(file, "DIST", "key" + std::to_string(t), std::to_string(i)))
          ++failures;
      }
    });
  }
  for (auto &w : writers)
    w.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(read_profile_string(file, "DIST", "key" + std::to_string(t), ""), std::to_string(kWrites - 1));
  EXPECT_EQ(read_profile_string(file, "OBS_PLUGIN", "version", ""), "1.0.0");
  // Nothing left beside the file, and its permissions kept.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Ini, ReaderAndWriterSkipEveryLeadingByteOrderMark)
{
  const std::string bom = "\xEF\xBB\xBF";
  for (int marks = 1; marks <= 3; ++marks) {
    std::string prefix;
    for (int i = 0; i < marks; ++i)
      prefix += bom;
    put(prefix + "[OBS_PLUGIN]\r\nversion=1.0.0\r\n[DIST]\r\nversion=2.0.0\r\n");
    EXPECT_EQ(read_profile_string(file, "OBS_PLUGIN", "version", "none"), "1.0.0") << marks << " marks";
    ASSERT_TRUE(write_profile_string(file, "OBS_PLUGIN", "version", "1.1.0")) << marks << " marks";
    EXPECT_EQ(read_profile_string(file, "OBS_PLUGIN", "version", "none"), "1.1.0") << marks << " marks";
    EXPECT_EQ(read_profile_string(file, "DIST", "version", "none"), "2.0.0") << marks << " marks";
    // The section was found, not added a second time.
    const std::string t = text();
    EXPECT_EQ(t.find("[OBS_PLUGIN]"), t.rfind("[OBS_PLUGIN]")) << marks << " marks: " << t;
  }
}

TEST_F(Ini, WriteRefusesNamesTheReaderCannotReadBack)
{
  const std::string before = "[S]\nk=1\n";
  struct Case {
    const char *section, *key;
  } cases[] = {
      {"S", " k"}, {"S", "k "},  {"S", "\tk"}, {"S", ";k"}, {"S", "#k"},
      {"S", "[k"}, {"S", "[k]"}, {" S", "k"},  {"S ", "k"}, {"S", ""},
  };
  for (const Case &c : cases) {
    put(before);
    EXPECT_FALSE(write_profile_string(file, c.section, c.key, "2"))
        << "[" << c.section << "] '" << c.key << "'";
    EXPECT_EQ(text(), before) << "[" << c.section << "] '" << c.key << "'";
  }
}

TEST_F(Ini, EveryWriteThatSucceedsReadsBackAsWritten)
{
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"S", "k", "v"},        {"S", "k", ""},
      {"S", "k", " padded "}, {"S", "k", "\"quoted\""},
      {"S", "k", "'single'"}, {"S", "k", "\"half"},
      {"S", "k", "a=b"},      {"S", "k", "; not a comment"},
      {"S", "a key", "x"},    {"S;1", "k", "x"},
      {"[S", "k", "x"},       {"S", "k;", "x"},
      {"S", "k]", "[v]"},     {"S", "k", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case &c : cases) {
    put("[S]\nother=1\n");
    ASSERT_TRUE(write_profile_string(file, c.section, c.key, c.value))
        << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(read_profile_string(file, c.section, c.key, "none"), c.value)
        << c.section << "/" << c.key << ": " << text();
    EXPECT_EQ(read_profile_string(file, "S", "other", "none"), "1")
        << c.section << "/" << c.key << ": " << text();
  }
}
