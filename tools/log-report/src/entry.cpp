/*
 * Runs the log-report command. parse_command_line splits a semicolon-separated argument string
 * into type, number, text and work folder. run_log_report then resolves the work folder, sets up
 * the root folder, reads the suite version and hands the record to a BlogReporter. Each failing
 * step prints and logs a message and returns its own exit code. The reporter's worker sends the
 * record; the run pauses a second and then stops it.
 */
#include "entry.hpp"

#include "blog_reporter.hpp"

#include "common/files/root_folder.hpp"
#include "common/log/log_sink.hpp"
#include "common/platform/ini.hpp"
#include "common/platform/known_folders.hpp"
#include "common/util/string_utils.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

namespace quintar::lr {

namespace {

constexpr char kNoRootMessage[] = "InitCastDeckRootDirectory failed\n";
constexpr char kEmptyRecordMessage[] = "log is empty. type: %s no: %s, text: %s\n";
constexpr char kInitFailedMessage[] = "blog init failed: %s\n";
constexpr size_t kVersionBufferChars = 255;

std::wstring without_quotes(std::wstring text)
{
  std::erase(text, L'"');
  return text;
}

bool is_missing(const std::error_code &ec)
{
  // Errors meaning the given path is not there; run_log_report then falls back to the current
  // directory instead of failing.
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
         ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

} // namespace

std::wstring command_line_value(const std::wstring &element)
{
  const std::wstring text = without_quotes(element);
  const size_t eq = text.find(L'=');
  // Quotes are removed first, and the value is everything after the first '=', so log_text="a=b"
  // gives a=b. An element without '=' is returned whole.
  return eq == std::wstring::npos ? text : text.substr(eq + 1);
}

CommandLine parse_command_line(const std::wstring &command_line)
{
  CommandLine out;
  size_t pos = 0;
  for (;;) {
    const size_t semi = command_line.find(L';', pos);
    // A value cannot contain ';' because every ';' ends an element; an empty command line is one
    // element that matches no key.
    const std::wstring element =
        command_line.substr(pos, semi == std::wstring::npos ? std::wstring::npos : semi - pos);
    // Blanks around the key are not part of it: the program's arguments are joined with blanks,
    // so an element that began a new argument starts with one.
    std::string key = wide_to_ansi(without_quotes(element.substr(0, element.find(L'='))));
    trim(key);
    // Unknown keys are ignored, and a repeated key keeps its last value.
    if (key == "log_type")
      out.log_type = wide_to_ansi(command_line_value(element));
    else if (key == "log_no")
      out.log_no = wide_to_ansi(command_line_value(element));
    else if (key == "log_text")
      out.log_text = wide_to_ansi(command_line_value(element));
    else if (key == "work_dir")
      out.work_dir = command_line_value(element);
    if (semi == std::wstring::npos)
      return out;
    pos = semi + 1;
  }
}

bool IsFullCastDeckRootDirectory(const std::wstring &folder)
{
  return folder_has_subfolders(folder, {"Quintar_Update", kRelayServerFolder, kCastkitFolder});
}

std::string read_suite_version()
{
  std::string version = "0.0.0";
  try {
    const fs::path folder = platform::roaming_app_data_folder();
    if (folder.empty())
      return version;
    const fs::path file = folder / "obs-studio" / "PluginVersion.ini";
    if (!fs::exists(file))
      return version;
    std::string value = platform::read_profile_string(file, "OBS_PLUGIN", "version", "0.0.0");
    // Cut to 254 characters, the room in a 255-character buffer beside its terminator.
    if (value.size() > kVersionBufferChars - 1)
      value.resize(kVersionBufferChars - 1);
    // Values shorter than three characters keep the default 0.0.0.
    if (value.size() >= 3)
      version = value;
  } catch (const std::exception &) {
  }
  return version;
}

int run_log_report(const std::wstring &command_line)
{
  const CommandLine args = parse_command_line(command_line);

  fs::path work_dir;
  try {
    if (!args.work_dir.empty()) {
      std::error_code ec;
      const fs::path given(wide_to_ansi(args.work_dir));
      (void)fs::symlink_status(given, ec);
      if (!ec)
        work_dir = given;
      else if (!is_missing(ec)) {
        std::printf("work_dir cannot be checked: %s\n", ec.message().c_str());
        return kExitNoWorkFolder;
      }
    }
    if (work_dir.empty())
      work_dir = fs::current_path();
  } catch (const std::exception &e) {
    std::printf("current directory cannot be read: %s\n", e.what());
    return kExitNoWorkFolder;
  }

  if (!InitCastDeckRootDirectory(ansi_to_wide(work_dir.string()), IsFullCastDeckRootDirectory)) {
    std::printf(kNoRootMessage);
    log_printf(100, "%s", kNoRootMessage);
    return kExitNoRoot;
  }

  const std::string version = read_suite_version();

  // Type, number and text are all required; work_dir is optional.
  if (args.log_type.empty() || args.log_no.empty() || args.log_text.empty()) {
    std::printf(kEmptyRecordMessage, args.log_type.c_str(), args.log_no.c_str(), args.log_text.c_str());
    log_printf(100, kEmptyRecordMessage, args.log_type.c_str(), args.log_no.c_str(), args.log_text.c_str());
    return kExitEmptyRecord;
  }

  auto reporter = std::make_unique<BlogReporter>();
  std::string error;
  int result;
  if (reporter->init(version, "", error)) {
    reporter->report(args.log_type, args.log_no, args.log_text);
    // Reported here means queued: the upload runs on the reporter's worker.
    result = kExitReported;
  } else {
    std::printf(kInitFailedMessage, error.c_str());
    log_printf(100, kInitFailedMessage, error.c_str());
    result = kExitInitFailed;
  }
  std::fflush(stdout);
  // A one-second pause before uninit stops the worker that sends the record.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  reporter->uninit();
  reporter.reset();
  return result;
}

} // namespace quintar::lr
