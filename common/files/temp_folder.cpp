/*
 * Makes the suite's per-user folder under the temporary folder and fresh, randomly named work
 * folders inside it. suite_temp_directory builds the folder one level at a time through
 * platform::make_private_directory and returns the deepest level. create_temp_directory_named
 * starts from that folder and tries up to kAttempts names from next_name, skipping any name that
 * already exists. It then narrows each new folder to owner_all. Filesystem exceptions are logged
 * with kCreateFailed and give false.
 */
#include "common/files/temp_folder.hpp"

#include "common/log/log_sink.hpp"
#include "common/platform/temp_dir.hpp"
#include "common/platform/text.hpp"
#include "common/util/string_utils.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace quintar {

namespace {
// Each attempt spends one name, whether it was skipped as taken or its creation or permission
// change failed; three misses give false.
constexpr int kAttempts = 3;
constexpr size_t kNameLength = 12;
constexpr const char *kSuiteFolder = "quintar";
constexpr const char *kCreateFailed = "create_temp_downdload_directory failed: %d %s";
} // namespace

bool get_temp_path(std::wstring &out)
{
  std::string temp;
  if (!platform::temp_directory(temp))
    return false;
  out = ansi_to_wide(temp);
  return true;
}

bool suite_temp_directory(std::string_view subfolder, std::wstring &out)
{
  std::string temp;
  if (!platform::temp_directory(temp))
    return false;
  // Each level is made or checked in turn, so none is reached through a link.
  fs::path folder = fs::path(temp) / platform::per_user_name(kSuiteFolder);
  // The suite folder itself is the first level, so it is checked even when subfolder is empty.
  std::vector<fs::path> levels{folder};
  // For "a/b" the levels become <suite>/a and then <suite>/a/b. folder is extended in place, so
  // after the loop it is the deepest level. Empty parts, such as the one a trailing separator
  // yields, are skipped.
  for (const fs::path &part : fs::path(std::string(subfolder)))
    if (!part.empty())
      levels.push_back(folder /= part);
  for (const fs::path &level : levels) {
    std::error_code ec;
    // Levels are handled from the top down; the first level refused stops the walk, and out stays
    // untouched.
    if (!platform::make_private_directory(level.string(), ec)) {
      const std::string text = ec.message() + ": " + level.string();
      log_printf(kLogError, kCreateFailed, ec.value(), text.c_str());
      return false;
    }
  }
  out = platform::narrow_to_wide(folder.string());
  return true;
}

bool create_temp_downdload_directory(std::string_view subfolder, std::wstring &out)
{
  // Names are random_string(12); the base folder comes from suite_temp_directory(subfolder).
  return detail::create_temp_directory_named(subfolder, out, [] { return random_string(kNameLength); });
}

bool detail::create_temp_directory_named(std::string_view subfolder, std::wstring &out,
                                         const std::function<std::string()> &next_name)
{
  try {
    // From here on out holds the suite folder, and a later false return leaves it there.
    if (!suite_temp_directory(subfolder, out))
      return false;
    const fs::path base = platform::wide_to_narrow(out);

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // Each attempt draws a new name; next_name is called once per attempt, three times at most.
      fs::path candidate = base / next_name();
      std::error_code ec;
      // Whatever already stands at the name belongs to someone else.
      if (fs::exists(fs::symlink_status(candidate, ec)) || (ec && ec != std::errc::no_such_file_or_directory))
        continue;
      // create_directory is false when the name was taken meanwhile.
      if (!fs::create_directory(candidate, ec) || ec)
        continue;
      // Set right after creation, so the folder ends up as owner_all whatever the process umask
      // allowed.
      fs::permissions(candidate, fs::perms::owner_all, ec);
      if (ec)
        continue;
      out = platform::narrow_to_wide(candidate.string());
      return true;
    }
    return false;
  } catch (const fs::filesystem_error &e) {
    log_printf(kLogError, kCreateFailed, e.code().value(), e.what());
    return false;
  }
}

} // namespace quintar
