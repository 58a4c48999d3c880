#include "common/files/temp_folder.hpp"

#include "common/log/log_sink.hpp"
#include "common/platform/temp_dir.hpp"
#include "common/util/string_utils.hpp"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar {

namespace {
constexpr int kAttempts = 3;
constexpr size_t kNameLength = 12;
} // namespace

bool get_temp_path(std::wstring &out)
{
  std::string temp;
  if (!platform::temp_directory(temp))
    return false;
  out = ansi_to_wide(temp);
  return true;
}

bool create_temp_downdload_directory(std::string_view subfolder, std::wstring &out)
{
  return detail::create_temp_directory_named(subfolder, out, [] { return random_string(kNameLength); });
}

bool detail::create_temp_directory_named(std::string_view subfolder, std::wstring &out,
                                         const std::function<std::string()> &next_name)
{
  std::string temp;
  if (!platform::temp_directory(temp))
    return false;
  try {
    fs::path base = fs::path(temp) / "quintar";
    if (!subfolder.empty())
      base /= fs::path(std::string(subfolder));
    out = ansi_to_wide(base.string());

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      fs::path candidate = base / next_name();
      std::error_code ec;
      // Whatever already stands at the name belongs to someone else.
      if (fs::exists(fs::symlink_status(candidate, ec)) || (ec && ec != std::errc::no_such_file_or_directory))
        continue;
      fs::create_directories(base, ec);
      if (ec)
        continue;
      // create_directory is false when the name was taken meanwhile.
      if (!fs::create_directory(candidate, ec) || ec)
        continue;
      out = ansi_to_wide(candidate.string());
      return true;
    }
    return false;
  } catch (const fs::filesystem_error &e) {
    log_printf(kLogError, "create_temp_downdload_directory failed: %d %s", e.code().value(), e.what());
    return false;
  }
}

} // namespace quintar
