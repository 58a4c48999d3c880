#pragma once
// Zip archives: packing with 7-Zip from the suite's relay-server folder, unpacking with
// minizip.

#include <functional>
#include <string>

namespace quintar {

// Result codes of zip_files.
inline constexpr int kZipPacked = 0;
inline constexpr int kZipProgramFailed = 110;
inline constexpr int kZipPathFailed = 12;

// Packs source (a file or folder) into the zip archive zip_path (created when absent) with
// <suite root>/quintar-relay-server/bin/64bit/7z/7z.exe and waits for it. 0 packed; 110 the
// program could not be run, ended with a non-zero exit code, or no suite root is known;
// 12 a filesystem error while forming the program's path.
int zip_files(const std::wstring &source, const std::wstring &zip_path);

// Result codes of unzip_file (2001 to 2004 are the shared error table's zip codes).
inline constexpr unsigned kUnzipDone = 0;
inline constexpr unsigned kUnzipFolderFailed = 100;
inline constexpr unsigned kUnzipOpenOutputFailed = 101;
inline constexpr unsigned kUnzipReadFailed = 102;
inline constexpr unsigned kUnzipOpenFailed = 2001;
inline constexpr unsigned kUnzipGlobalInfoFailed = 2002;
inline constexpr unsigned kUnzipItemInfoFailed = 2003;
inline constexpr unsigned kUnzipOpenItemFailed = 2004;
inline constexpr unsigned kUnzipCancelled = 42; // as a cancelled transfer

// Asked before every entry and every chunk of data; true stops the unpacking.
using UnzipCancel = std::function<bool()>;

// Unpacks every entry of zip_path under folder, creating folders as needed and overwriting
// files. An entry whose name is absolute, leaves folder through "..", or does not fit the
// 260-byte name buffer gives 2003 and nothing of it is written; a read, write or CRC error
// gives 102. cancelled (when given) ends the work early with 42. Files written before a
// failure or a cancel stay.
unsigned unzip_file(std::wstring zip_path, std::wstring folder, const UnzipCancel &cancelled = {});

} // namespace quintar
