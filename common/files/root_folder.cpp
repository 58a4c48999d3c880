/*
 * Finds the suite's root folder and keeps it in a mutex-guarded string shared by every caller. The
 * search first tries path cut after its last "plugins", then walks up the ancestors found by
 * parent_folder. The first folder passing the test is stored by store_root. The getters return the
 * stored root and, when none is stored, first search from the current folder.
 */
#include "common/files/root_folder.hpp"

#include "common/platform/paths.hpp"
#include "common/util/string_utils.hpp"

#include <algorithm>
#include <vector>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar {

namespace {

// Guards root_folder. It is held only for short reads and writes, never across a search.
std::mutex root_mutex;
std::wstring root_folder;

void store_root(const std::wstring &folder)
{
  std::lock_guard lock(root_mutex);
  root_folder = folder;
}

// dir without its last name and the separators before it; the root "/" stays "/", a single
// relative name gives "".
std::wstring parent_folder(const std::wstring &dir)
{
  // Trailing separators are dropped first, then the last name, then the separators before it.
  // "/a/b/" gives "/a", "/a" gives "/", "/" gives "/", and "a" gives "".
  size_t end = dir.size();
  while (end > 1 && is_path_separator(dir[end - 1]))
    --end;
  size_t name = end;
  while (name > 0 && !is_path_separator(dir[name - 1]))
    --name;
  if (name == 0)
    return {};
  size_t cut = name;
  while (cut > 0 && is_path_separator(dir[cut - 1]))
    --cut;
  if (cut == 0)
    return dir.substr(0, 1);
  return dir.substr(0, cut);
}

} // namespace

bool folder_has_subfolders(const std::wstring &folder, std::initializer_list<std::string_view> names)
{
  // A folder for which platform::absolute_path gives an empty result is refused before any
  // listing.
  if (folder.empty() || platform::absolute_path(wide_to_ansi(folder)).empty())
    return false;
  std::error_code ec;
  fs::directory_iterator it(fs::path(wide_to_ansi(folder)), ec);
  if (ec)
    return false;
  // One flag per wanted name, matched by position. A name listed twice is marked in both places,
  // and an empty list passes for any readable folder.
  std::vector<bool> found(names.size(), false);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec)
      return false;
    std::error_code status_ec;
    // is_directory follows links, so a link to a folder counts. Entries whose type cannot be read
    // are skipped rather than failing the listing.
    if (!it->is_directory(status_ec) || status_ec)
      continue;
    const std::string name = it->path().filename().string();
    size_t i = 0;
    for (std::string_view wanted : names) {
      if (name == wanted)
        found[i] = true;
      ++i;
    }
  }
  if (ec)
    return false;
  return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

bool IsCastDeckRootDirectory(const std::wstring &folder)
{
  return folder_has_subfolders(folder, {kRelayServerFolder, kCastkitFolder});
}

bool InitCastDeckRootDirectory(const std::wstring &path, RootFolderTest is_root)
{
  if (!is_root)
    is_root = IsCastDeckRootDirectory;

  std::wstring candidate = path;
  // 7 is the length of "plugins", so "/x/plugins/a" is cut to "/x/plugins".
  size_t plugins = path.rfind(L"plugins");
  if (plugins != std::wstring::npos)
    candidate = path.substr(0, plugins + 7);
  if (is_root(candidate)) {
    store_root(candidate);
    return true;
  }

  std::wstring dir = path;
  for (;;) {
    // parent_folder never goes past the filesystem root. The loop ends after that root has been
    // tested once, or when up is empty, as it is for a relative name with no separator.
    std::wstring up = parent_folder(dir);
    if (is_root(up)) {
      store_root(up);
      return true;
    }
    if (up.empty() || up == dir || parent_folder(up) == up)
      return false;
    dir = up;
  }
}

std::wstring detail::cast_deck_root_directory_or_throw()
{
  {
    std::lock_guard lock(root_mutex);
    if (!root_folder.empty())
      return root_folder;
  }
  // The lock is released before searching because store_root takes the same non-recursive mutex.
  // Two threads may search at once; the later store wins.
  InitCastDeckRootDirectory(ansi_to_wide(platform::current_directory().string()));
  std::lock_guard lock(root_mutex);
  return root_folder;
}

std::wstring GetCastDeckRootDirectory()
{
  try {
    return detail::cast_deck_root_directory_or_throw();
  } catch (const fs::filesystem_error &) {
    // No current folder: no root.
  }
  // After a throw, this still returns any root stored by another thread in the meantime, else an
  // empty string.
  std::lock_guard lock(root_mutex);
  return root_folder;
}

} // namespace quintar
