/*
 * Packs files by running an external 7z.exe and unpacks zip archives with minizip. zip_files
 * builds the program path under the suite root, which comes from root_folder. It runs the program
 * with the arguments "a", zip and source, waits, and maps the result to kZipPacked or
 * kZipProgramFailed. unzip_file opens the archive, reads the entry count and calls unzip_entry for
 * each entry in turn. unzip_entry checks the name, creates folders and streams the data in
 * 4096-byte chunks, and the first result other than kUnzipDone ends the run. The optional cancel
 * callback is asked before each entry and before each chunk.
 */
#include "common/files/archive.hpp"

#include "common/files/root_folder.hpp"
#include "common/log/log_sink.hpp"
#include "common/platform/process.hpp"
#include "common/util/string_utils.hpp"

#include <unzip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace quintar {

namespace {

// Size of each of the three buffers handed to unzGetCurrentFileInfo64. Names of 260 bytes or more
// are refused, so the longest accepted name is 259 bytes plus its terminator.
constexpr size_t kNameBuffer = 260;
constexpr size_t kChunk = 4096;
// Compared for exact equality with external_fa, so an attribute word with any other bit set does
// not mark a folder by itself.
constexpr unsigned long kDirectoryAttribute = 16;
// Logged both when no suite root is known and when the program could not be started.
constexpr char kStartFailed[] = "ExecuteCommandLine[%s] failed code[%d]";

// The command line as 7-Zip sees it, for the log.
std::string command_text(const std::string &program, const std::string &zip, const std::string &source)
{
  // Only for the log: the real run passes the arguments separately, so quotes inside a path change
  // nothing but this text.
  return program + " a \"" + zip + "\" \"" + source + "\"";
}

int report_zip(int exit_code, const std::string &command)
{
  log_printf(kLogInfo, "zip file. code: %d, cmd: %s", exit_code, command.c_str());
  // Any non-zero code, including an errno value such as ENOENT, becomes 110.
  return exit_code != 0 ? kZipProgramFailed : kZipPacked;
}

// An entry name stays inside the target folder: not absolute, no drive, no ".." segment.
bool entry_name_is_safe(const std::string &name)
{
  // A leading separator makes the name absolute.
  if (!name.empty() && is_path_separator(name[0]))
    return false;
  // A second character ':' marks a drive, as in "C:x" or "C:/x".
  if (name.size() >= 2 && name[1] == ':')
    return false;
  size_t start = 0;
  // Splits the name at each separator. Using <= also visits the empty segment after a trailing
  // separator, so "a/" ends after two segments, "a" and "". A name such as "a/../b" fails at the
  // second segment, while "..b" passes because only an exact ".." is refused.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_path_separator(name[end]))
      ++end;
    if (name.compare(start, end - start, "..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

bool make_folders(const fs::path &target)
{
  std::error_code ec;
  fs::create_directories(target, ec);
  // A path that create_directories leaves without an error but that is not a folder (for example
  // an existing file) is logged with ENOTDIR.
  if (ec || !fs::is_directory(target)) {
    log_printf(kLogWarning, "create_directories: %s failed:%d", target.string().c_str(),
               ec ? ec.value() : ENOTDIR);
    return false;
  }
  return true;
}

unsigned unzip_entry(unzFile zip, const fs::path &folder, const UnzipCancel &cancelled)
{
  unz_file_info64 info{};
  char name[kNameBuffer] = {};
  char extra[kNameBuffer];
  char comment[kNameBuffer];
  if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), extra, sizeof(extra), comment,
                              sizeof(comment)) != UNZ_OK)
    return kUnzipItemInfoFailed;
  // A name that fills the buffer would be cut short (and not terminated).
  if (info.size_filename >= kNameBuffer)
    return kUnzipItemInfoFailed;
  std::string entry(name);
  if (!entry_name_is_safe(entry))
    return kUnzipItemInfoFailed;

  fs::path target = folder / entry;
  std::string target_text = target.string();
  // An entry counts as a folder either by its attribute or by a name ending in a separator, such
  // as "docs/", which leaves a trailing separator on target.
  bool is_folder = info.external_fa == kDirectoryAttribute ||
                   (!target_text.empty() && is_path_separator(target_text.back()));
  if (is_folder)
    return make_folders(target) ? kUnzipDone : kUnzipFolderFailed;

  fs::path parent = target.parent_path();
  std::error_code ec;
  // Entries with no separate folder entry still get their parent folders. An existing parent skips
  // make_folders.
  if (!parent.empty() && !fs::is_directory(parent, ec) && !make_folders(parent))
    return kUnzipFolderFailed;

  // "wb" truncates any existing file, so an entry overwrites what is already there. If opening the
  // entry fails afterwards, that file is left empty.
  FILE *out = std::fopen(target_text.c_str(), "wb");
  if (!out)
    return kUnzipOpenOutputFailed;
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    std::fclose(out);
    return kUnzipOpenItemFailed;
  }
  std::vector<char> buffer(kChunk);
  unsigned result = kUnzipDone;
  // The first failing step sets result and breaks out, so later steps below only record an error
  // when none came before.
  for (;;) {
    if (cancelled && cancelled()) {
      result = kUnzipCancelled;
      break;
    }
    // 0 means the entry's data is exhausted; a negative value is a minizip error.
    int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0)
      break;
    if (n < 0 || std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      result = kUnzipReadFailed;
      break;
    }
  }
  // Closing the entry is where minizip reports a CRC mismatch (of a whole entry only).
  if (unzCloseCurrentFile(zip) != UNZ_OK && result == kUnzipDone)
    result = kUnzipReadFailed;
  // A write that fails only when the buffer is flushed at close is a short write as well.
  if (std::fclose(out) != 0 && result == kUnzipDone)
    result = kUnzipReadFailed;
  return result;
}

} // namespace

int zip_files(const std::wstring &source, const std::wstring &zip_path)
{
  std::string program;
  try {
    // An unreadable current folder (nothing stored yet) throws here: 12.
    std::wstring root = detail::cast_deck_root_directory_or_throw();
    // The program path always ends in <root>/quintar-relay-server/bin/64bit/7z/7z.exe; only the
    // root varies.
    fs::path path = fs::path(wide_to_ansi(root)) / kRelayServerFolder / "bin" / "64bit" / "7z" / "7z.exe";
    program = path.string();
    if (root.empty()) {
      // Without a suite root the program path is relative: never run whatever lies there.
      std::string command = command_text(program, wide_to_ansi(zip_path), wide_to_ansi(source));
      log_printf(kLogWarning, kStartFailed, command.c_str(), ENOENT);
      return report_zip(ENOENT, command);
    }
  } catch (const fs::filesystem_error &) {
    return kZipPathFailed;
  }

  const std::string zip = wide_to_ansi(zip_path);
  const std::string src = wide_to_ansi(source);
  const std::string command = command_text(program, zip, src);
  // Blocks until the program ends.
  platform::RunResult run = platform::run_and_wait(program, {"a", zip, src});
  int exit_code = run.exit_code;
  // When the program never started, its start error becomes the code, so any non-zero error
  // reports 110.
  if (!run.started) {
    exit_code = run.error;
    log_printf(kLogWarning, kStartFailed, command.c_str(), run.error);
  } else if (run.error != 0) {
    log_printf(kLogWarning, "ExecuteCommandLine[%s] but couldn't get exit code.", command.c_str());
    exit_code = 0;
  }
  return report_zip(exit_code, command);
}

unsigned unzip_file(std::wstring zip_path, std::wstring folder, const UnzipCancel &cancelled)
{
  const std::string zip_text = wide_to_ansi(zip_path);
  unzFile zip = unzOpen64(zip_text.c_str());
  if (!zip)
    return kUnzipOpenFailed;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    unzClose(zip);
    return kUnzipGlobalInfoFailed;
  }
  const fs::path target_folder(wide_to_ansi(folder));
  unsigned result = kUnzipDone;
  // number_entry comes from the global header. A run stops at the first entry whose result is not
  // kUnzipDone, so later entries are not touched.
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    if (cancelled && cancelled()) {
      result = kUnzipCancelled;
      break;
    }
    // cancelled is passed on so a long entry can also stop between chunks.
    result = unzip_entry(zip, target_folder, cancelled);
    if (result != kUnzipDone)
      break;
    unzGoToNextFile(zip);
  }
  unzClose(zip);
  return result;
}

} // namespace quintar
