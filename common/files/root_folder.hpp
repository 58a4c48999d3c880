#pragma once
// The suite's root folder: the folder that holds both "quintar-relay-server" and
// "quintar-obs-castkit". Found once per plug-in library and remembered.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quintar {

inline constexpr char kRelayServerFolder[] = "quintar-relay-server";
inline constexpr char kCastkitFolder[] = "quintar-obs-castkit";

// True when folder directly holds a folder of every name (exact names; links to folders count).
// An empty path or any filesystem error gives false.
bool folder_has_subfolders(const std::wstring &folder, std::initializer_list<std::string_view> names);

// True when folder directly holds the two folders above (exact names; links to folders
// count). An empty path or any filesystem error gives false.
bool IsCastDeckRootDirectory(const std::wstring &folder);

// A caller's own test of a candidate folder.
using RootFolderTest = bool (*)(const std::wstring &folder);

// Searches from path and stores the first folder that passes is_root: first path cut right
// after its last "plugins" (or path itself when it holds no "plugins"), then every ancestor
// of path from the nearest up to the filesystem root. False leaves the stored root as it was.
bool InitCastDeckRootDirectory(const std::wstring &path, RootFolderTest is_root = IsCastDeckRootDirectory);

// The stored root; when none is stored, searches from the current folder first. Empty when
// no root was found.
std::wstring GetCastDeckRootDirectory();

namespace detail {
// The same, but a current folder that cannot be read (when no root is stored yet) throws
// std::filesystem::filesystem_error.
std::wstring cast_deck_root_directory_or_throw();
} // namespace detail

} // namespace quintar
