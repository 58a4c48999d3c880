/*
 * Checks how the report tool reads its command line and its environment: the key=value parser, the
 * value splitter, the check for a complete install root, and the suite version read from
 * PluginVersion.ini under XDG_CONFIG_HOME. Each table row pairs an input line with the four fields
 * parse_command_line must return. Fields the line leaves unset keep their defaults, so log_type
 * stays "system" unless the line sets it, even to an empty value.
 */
#include "entry.hpp"
#include "test_support.hpp"

#include "common/util/string_utils.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace quintar::lr;

// The rows show these rules. A later key wins, so log_type=a;log_type=b gives b. Empty segments
// between semicolons are skipped, and surrounding quotes are dropped. A segment with no "=" is its
// own value, so a bare log_no sets log_no to "log_no". Only the key is trimmed; the value keeps
// its blanks, as in "x " and "  y".
TEST(CommandLine, Table)
{
  // Line and work_dir are wide strings, while type, no and text hold the UTF-8 bytes the parser
  // produces.
  struct Case {
    std::wstring line;
    std::string type, no, text;
    std::wstring work_dir;
  } cases[] = {
      {L"", "system", "", "", L""},
      {L"log_type=app;log_no=\"P0101\";log_text=a=b c", "app", "P0101", "a=b c", L""},
      {L"log_type=a;log_type=b", "b", "", "", L""},
      {L"log_text=\"x=y\"", "system", "", "x=y", L""},
      {L"\"log_text=x=y\"", "system", "", "x=y", L""},
      {L"log_no", "system", "log_no", "", L""},
      {L";;log_no=1;;", "system", "1", "", L""},
      {L"work_dir=/tmp/some where;log_no=2", "system", "2", "", L"/tmp/some where"},
      // The key is the text before the first "=", compared exactly: a text that mentions
      // another key stays the text, and unknown or decorated keys are ignored.
      {L"log_text=see log_no and work_dir here;log_no=7", "system", "7", "see log_no and work_dir here", L""},
      {L"xlog_no=9;log_no_x=8;Log_No=7;log no=6", "system", "", "", L""},
      // Blanks around a key are not part of it: arguments are joined with blanks, so
      // "log_type=a;" "log_no=b;" "log_text=c" arrives as one line with blanks after each ";".
      {L"log_type=a; log_no=b; log_text=c", "a", "b", "c", L""},
      {L"\tlog_type =x ; \"log_no\" =  y", "x ", "  y", "", L""},
      {L"log_type=;log_no=1", "", "1", "", L""},
      {L"log_text=Gr\u00FC\u00DFe \u65E5\u672C", "system", "",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5\xE6\x9C\xAC",
       L""},
      // Bytes that are not UTF-8 come back unchanged.
      {quintar::ansi_to_wide("log_text=caf\xE9;log_no=\xFF\xFE"), "system", "\xFF\xFE", "caf\xE9", L""},
  };
  for (const Case &c : cases) {
    const CommandLine parsed = parse_command_line(c.line);
    // Narrows each wide character to one char for the failure message only, so non-ASCII rows
    // print garbled here.
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    EXPECT_EQ(parsed.log_type, c.type);
    EXPECT_EQ(parsed.log_no, c.no);
    EXPECT_EQ(parsed.log_text, c.text);
    EXPECT_EQ(parsed.work_dir, c.work_dir);
  }
}

TEST(CommandLine, Value)
{
  // Splits at the first "=" only and strips the quotes around each side. When there is no "=", the
  // whole text comes back.
  EXPECT_EQ(command_line_value(L"a=b=c"), L"b=c");
  EXPECT_EQ(command_line_value(L"\"a\"=\"b\""), L"b");
  EXPECT_EQ(command_line_value(L"plain"), L"plain");
  EXPECT_EQ(command_line_value(L""), L"");
}

TEST(CommandLine, FullRootTest)
{
  const fs::path base = lrtest::make_temp_dir("full-root");
  lrtest::make_full_root(base / "full");
  // With false, make_full_root leaves the layout incomplete, which must be rejected.
  lrtest::make_full_root(base / "partial", false);
  fs::create_directories(base / "files");
  // Plain files under the root's entry names do not stand in for the full layout.
  for (const char *name : {"Quintar_Update", "quintar-relay-server", "quintar-obs-castkit"})
    lrtest::write_file(base / "files" / name, "x");
  EXPECT_TRUE(IsFullCastDeckRootDirectory((base / "full").wstring()));
  EXPECT_FALSE(IsFullCastDeckRootDirectory((base / "partial").wstring()));
  EXPECT_FALSE(IsFullCastDeckRootDirectory((base / "files").wstring()));
  EXPECT_FALSE(IsFullCastDeckRootDirectory((base / "missing").wstring()));
  EXPECT_FALSE(IsFullCastDeckRootDirectory(L""));
  fs::remove_all(base);
}

TEST(CommandLine, SuiteVersion)
{
  const fs::path base = lrtest::make_temp_dir("version");
  // Copied into a string at once, because a later setenv may invalidate the pointer getenv
  // returned.
  const char *saved = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_value = saved ? saved : "";
  // Points the ini lookup at the temp directory. No file exists there yet, so the first read falls
  // back to "0.0.0".
  setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  const fs::path ini = base / "obs-studio" / "PluginVersion.ini";
  EXPECT_EQ(read_suite_version(), "0.0.0");
  struct Case {
    // Section and key match in any case. A version that is empty, ends in a dot, or sits in
    // another section gives "0.0.0".
    const char *file, *expect;
  } cases[] = {
      {"[OBS_PLUGIN]\nversion=2.3.4\n", "2.3.4"}, {"[obs_plugin]\nVERSION=2.3\n", "2.3"},
      {"[OBS_PLUGIN]\nversion=2.\n", "0.0.0"},    {"[OBS_PLUGIN]\nversion=\n", "0.0.0"},
      {"[DIST]\nversion=9.9.9\n", "0.0.0"},
  };
  for (const Case &c : cases) {
    lrtest::write_file(ini, c.file);
    EXPECT_EQ(read_suite_version(), c.expect) << c.file;
  }
  // Puts the caller's environment back, or removes the variable if it was unset. The checks above
  // use EXPECT, so this point is reached even when they fail.
  if (saved)
    setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(base);
}
