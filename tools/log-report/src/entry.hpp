#pragma once
// The program's entry: the command line, the suite root, the version and the record.

#include <filesystem>
#include <string>

namespace quintar::lr {

// Exit codes.
inline constexpr int kExitReported = 0;
inline constexpr int kExitInitFailed = 1;
inline constexpr int kExitEmptyRecord = -1;
inline constexpr int kExitNoRoot = -2;
inline constexpr int kExitNoWorkFolder = -3;

struct CommandLine {
  std::string log_type = "system";
  std::string log_no;
  std::string log_text;
  std::wstring work_dir;
};

// The element's value: every double quote removed, then the text after the first "=" (the
// whole element when it has none).
std::wstring command_line_value(const std::wstring &element);

// Elements split at every ";". An element's key is the text before its first "=" (the whole
// element when it has none) with double quotes and the blanks around it removed; it must equal
// "log_type", "log_no", "log_text" or "work_dir" exactly, else the element is ignored. A later element
// replaces an earlier one with the same key.
CommandLine parse_command_line(const std::wstring &command_line);

// This program's root test: the folder directly holds the folders "Quintar_Update",
// "quintar-relay-server" and "quintar-obs-castkit" (exact names).
bool IsFullCastDeckRootDirectory(const std::wstring &folder);

// "OBS_PLUGIN" "version" of <app data>/obs-studio/PluginVersion.ini when it has 3 or more
// characters, else "0.0.0".
std::string read_suite_version();

// The whole run for one command line (the arguments joined with blanks); the exit code.
int run_log_report(const std::wstring &command_line);

} // namespace quintar::lr
