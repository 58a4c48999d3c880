#include "common/files/archive.hpp"

#include "../log/log_capture.hpp"
#include "common/files/root_folder.hpp"
#include "common/log/log_sink.hpp"
#include "common/util/string_utils.hpp"
#include "scratch_dir.hpp"

#include "castkit/testing/child_exit.hpp"
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdarg>
#include <mutex>
#include <unistd.h>

using namespace quintar;
using quintar::test::read_file;
using quintar::test::ScratchDir;
namespace fs = std::filesystem;

namespace {

std::wstring W(const fs::path &p)
{
  return ansi_to_wide(p.string());
}

struct Entry {
  std::string name;
  std::string data;
  unsigned long external = 0;
  bool stored = false; // no compression
};

void write_zip(const fs::path &path, const std::vector<Entry> &entries)
{
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto &e : entries) {
    zip_fileinfo info = {};
    info.external_fa = e.external;
    ASSERT_EQ(zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK)
        << e.name;
    if (!e.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Every file and folder under root, relative, "/" after folders.
std::vector<std::string> listing(const fs::path &root)
{
  std::vector<std::string> out;
  for (auto &e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class ArchiveTest : public ::testing::Test {
protected:
  void SetUp() override { test::LogCapture::install(); }
  ScratchDir dir;
};

} // namespace

TEST_F(ArchiveTest, FoldersOnly)
{
  write_zip(dir / "a.zip", {{"dist/", "", 16}, {"dist/js/", "", 0}, {"empty/", "", 16}});
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 0u);
  EXPECT_EQ(listing(dir / "out"), (std::vector<std::string>{"dist/", "dist/js/", "empty/"}));
}

TEST_F(ArchiveTest, FilesWithoutFolderEntries)
{
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + (i * 7919) % 26);
  write_zip(dir / "a.zip", {{"dist/index.html", "<html>"}, {"dist/js/app.js", big}, {"top.txt", ""}});
  dir.make("out/dist/index.html", "old content that is longer");
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 0u);
  EXPECT_EQ(read_file(dir / "out/dist/index.html"), "<html>");
  EXPECT_EQ(read_file(dir / "out/dist/js/app.js"), big);
  EXPECT_EQ(read_file(dir / "out/top.txt"), "");
}

TEST_F(ArchiveTest, EmptyArchive)
{
  // minizip 1.1 finds the end record only past the first byte, so an empty archive opens
  // when something precedes it (as with a self-extracting stub); on its own it does not.
  write_zip(dir / "a.zip", {});
  std::ofstream(dir / "stub.zip", std::ios::binary) << "STUB" << read_file(dir / "a.zip");
  EXPECT_EQ(unzip_file(W(dir / "stub.zip"), W(dir / "out")), 0u);
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 2001u);
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ArchiveTest, NotAZip)
{
  dir.make("text.zip", "this is not a zip archive at all");
  EXPECT_EQ(unzip_file(W(dir / "text.zip"), W(dir / "out")), 2001u);
  EXPECT_EQ(unzip_file(W(dir / "missing.zip"), W(dir / "out")), 2001u);
}

TEST_F(ArchiveTest, FileWhereAFolderShouldBe)
{
  dir.make("out/dist", "a file");
  write_zip(dir / "a.zip", {{"dist/index.html", "<html>"}});
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 100u);
  write_zip(dir / "b.zip", {{"dist/", "", 16}});
  EXPECT_EQ(unzip_file(W(dir / "b.zip"), W(dir / "out")), 100u);
  EXPECT_EQ(read_file(dir / "out/dist"), "a file");
  auto log_lines = test::LogCapture::texts();
  ASSERT_FALSE(log_lines.empty());
  EXPECT_EQ(
      log_lines.back().rfind("[quintar] create_directories: " + (dir / "out/dist/").string() + " failed:", 0),
      0u)
      << log_lines.back();
}

TEST_F(ArchiveTest, EscapingEntriesAreRefused)
{
  const char *names[] = {"../x", "../../x", "a/../../x",    "/abs", "/tmp/abs-entry",
                         "..",   "a/..",    "a\\..\\..\\x", "C:/x", "\\x"};
  for (const char *name : names) {
    ScratchDir d;
    write_zip(d / "a.zip", {{"ok.txt", "fine"}, {name, "evil"}, {"after.txt", "not reached"}});
    EXPECT_EQ(unzip_file(W(d / "a.zip"), W(d / "out/inner")), 2003u) << name;
    // Only what came before the bad entry, and nothing outside the target folder.
    EXPECT_EQ(listing(d.path()),
              (std::vector<std::string>{"a.zip", "out/", "out/inner/", "out/inner/ok.txt"}))
        << name;
  }
  EXPECT_FALSE(fs::exists("/tmp/abs-entry"));
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(ArchiveTest, DotsInsideNamesAreFine)
{
  write_zip(dir / "a.zip", {{"a/..b/c..", "1"}, {"./d.txt", "2"}, {"...", "3"}});
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 0u);
  EXPECT_EQ(read_file(dir / "out/a/..b/c.."), "1");
  EXPECT_EQ(read_file(dir / "out/d.txt"), "2");
  EXPECT_EQ(read_file(dir / "out/..."), "3");
}

TEST_F(ArchiveTest, OverLongNamesAreRefused)
{
  std::string fits = std::string(200, 'a') + "/" + std::string(58, 'b');     // 259 bytes
  std::string too_long = std::string(200, 'a') + "/" + std::string(59, 'c'); // 260 bytes
  write_zip(dir / "a.zip", {{fits, "fits"}});
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 0u);
  EXPECT_EQ(read_file(dir / "out" / fits), "fits");
  write_zip(dir / "b.zip", {{too_long, "long"}});
  EXPECT_EQ(unzip_file(W(dir / "b.zip"), W(dir / "out")), 2003u);
  EXPECT_FALSE(fs::exists(dir / "out" / too_long));
  EXPECT_FALSE(fs::exists(dir / "out" / too_long.substr(0, 259)));
}

TEST_F(ArchiveTest, CorruptedEntryFails)
{
  const std::string payload = "PAYLOAD-0123456789-PAYLOAD-0123456789";
  write_zip(dir / "a.zip", {{"data.bin", payload, 0, true}});
  // Flip one byte of the stored data: it still reads, but the CRC no longer matches.
  std::string bytes = read_file(dir / "a.zip");
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] ^= 0x20;
  std::ofstream(dir / "a.zip", std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 102u);
}

TEST_F(ArchiveTest, FoldersWhoseNamesAreNotUtf8)
{
  write_zip(dir / "a\xE9.zip", {{"dist/index.html", "<html>"}});
  EXPECT_EQ(unzip_file(W(dir / "a\xE9.zip"), W(dir / "out\xFF")), 0u);
  EXPECT_EQ(read_file(dir / "out\xFF" / "dist" / "index.html"), "<html>");
}

TEST_F(ArchiveTest, CancelStopsBetweenEntriesAndInsideOne)
{
  const std::string big(1 << 20, 'x'); // 256 chunks
  write_zip(dir / "a.zip", {{"first.txt", "one"}, {"big.bin", big, 0, true}, {"last.txt", "three"}});

  // Asked before the first entry: nothing is written.
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "none"), [] { return true; }), kUnzipCancelled);
  EXPECT_FALSE(fs::exists(dir / "none"));

  // Asked again for every chunk: the big entry stops part-way and the last is never reached.
  int asked = 0;
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out"), [&] { return ++asked > 10; }), kUnzipCancelled);
  EXPECT_EQ(read_file(dir / "out" / "first.txt"), "one");
  EXPECT_LT(fs::file_size(dir / "out" / "big.bin"), big.size());
  EXPECT_FALSE(fs::exists(dir / "out" / "last.txt"));

  // Never cancelled: everything.
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "all"), [] { return false; }), kUnzipDone);
  EXPECT_EQ(fs::file_size(dir / "all" / "big.bin"), big.size());
  EXPECT_EQ(read_file(dir / "all" / "last.txt"), "three");
}

// The data fits the output's buffer, so the write only fails when the file is closed.
TEST_F(ArchiveTest, WriteFailingAtCloseFails)
{
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  dir.make("out/");
  fs::create_symlink("/dev/full", dir / "out/full.bin");
  write_zip(dir / "a.zip", {{"full.bin", "a few bytes"}});
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 102u);
}

TEST_F(ArchiveTest, OutputThatCannotBeOpened)
{
  dir.make("out/index.html/");
  write_zip(dir / "a.zip", {{"index.html", "<html>"}});
  EXPECT_EQ(unzip_file(W(dir / "a.zip"), W(dir / "out")), 101u);
}

// ---- packing with 7-Zip ----------------------------------------------------------------

namespace {

// A suite tree whose 7z.exe is the given program.
void make_suite(const ScratchDir &d, const fs::path &program)
{
  d.make("suite/quintar-obs-castkit/");
  d.make("suite/quintar-relay-server/bin/64bit/7z/");
  if (!program.empty())
    fs::create_symlink(program, d / "suite/quintar-relay-server/bin/64bit/7z/7z.exe");
  ASSERT_TRUE(InitCastDeckRootDirectory(W(d / "suite")));
}

std::string seven_zip()
{
  for (const char *p : {"/usr/bin/7z", "/usr/bin/7za"})
    if (fs::exists(p))
      return p;
  return {};
}

} // namespace

TEST_F(ArchiveTest, ZipWithSevenZipThenUnzip)
{
  auto program = seven_zip();
  ASSERT_FALSE(program.empty()) << "7-Zip is not installed";
  make_suite(dir, program);
  dir.make("camera/LOG/a.log", "first log\n");
  dir.make("camera/LOG/sub/b log.txt", std::string(50000, 'b'));
  auto zip = dir / "work dir/webcam_log.zip";
  dir.make("work dir/");
  EXPECT_EQ(zip_files(W(dir / "camera/LOG"), W(zip)), 0);
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_EQ(unzip_file(W(zip), W(dir / "unpacked")), 0u);
  EXPECT_EQ(read_file(dir / "unpacked/LOG/a.log"), "first log\n");
  EXPECT_EQ(read_file(dir / "unpacked/LOG/sub/b log.txt"), std::string(50000, 'b'));

  std::string program_path = (dir / "suite/quintar-relay-server/bin/64bit/7z/7z.exe").string();
  std::string expected = "[quintar] zip file. code: 0, cmd: " + program_path + " a \"" + zip.string() +
                         "\" \"" + (dir / "camera/LOG").string() + "\"";
  auto log_lines = test::LogCapture::texts();
  EXPECT_NE(std::find(log_lines.begin(), log_lines.end(), expected), log_lines.end()) << expected;
}

TEST_F(ArchiveTest, FailingProgramGives110)
{
  dir.make("fail.sh", "#!/bin/sh\nexit 3\n");
  fs::permissions(dir / "fail.sh", fs::perms::owner_all);
  make_suite(dir, dir / "fail.sh");
  EXPECT_EQ(zip_files(W(dir / "src"), W(dir / "x.zip")), 110);
  auto log_lines = test::LogCapture::texts();
  ASSERT_FALSE(log_lines.empty());
  EXPECT_EQ(log_lines.back().rfind("[quintar] zip file. code: 3, cmd: ", 0), 0u) << log_lines.back();
}

TEST_F(ArchiveTest, SevenZipErrorGives110)
{
  auto program = seven_zip();
  ASSERT_FALSE(program.empty());
  make_suite(dir, program);
  EXPECT_EQ(zip_files(W(dir / "no such source"), W(dir / "x.zip")), 110);
}

TEST_F(ArchiveTest, MissingProgramGives110)
{
  make_suite(dir, {});
  EXPECT_EQ(zip_files(W(dir / "src"), W(dir / "x.zip")), 110);
  auto log_lines = test::LogCapture::texts();
  ASSERT_GE(log_lines.size(), 2u);
  EXPECT_NE(log_lines[log_lines.size() - 2].find("] failed code[2]"), std::string::npos);
}

// No suite root anywhere: a 7z.exe reachable by the relative program path is never run.
TEST(ArchiveNoRootTest, FailsWithoutRunningAnything)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  auto marker = dir / "ran";
  dir.make("cwd/quintar-relay-server/bin/64bit/7z/7z.exe", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(dir / "cwd/quintar-relay-server/bin/64bit/7z/7z.exe", fs::perms::owner_all);
  auto cwd = dir / "cwd";
  EXPECT_EXIT(
      {
        if (chdir(cwd.c_str()) != 0)
          castkit::testing::exit_child(3);
        int rc = zip_files(L"src", L"x.zip");
        castkit::testing::exit_child(rc == 110 && GetCastDeckRootDirectory().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(marker));
}

// No root stored and a current folder that has been removed: the program's path cannot be
// formed, 12, and nothing is run.
TEST(ArchiveNoRootTest, UnreadableCurrentFolderGives12)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  dir.make("gone/");
  auto gone = dir / "gone";
  EXPECT_EXIT(
      {
        if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0)
          castkit::testing::exit_child(3);
        int rc = zip_files(L"src", L"x.zip");
        castkit::testing::exit_child(rc == 12 && GetCastDeckRootDirectory().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
