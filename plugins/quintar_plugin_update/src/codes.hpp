#pragma once
// Result codes of the update plug-in's flows: the shared table's where it has them, then the
// plug-in's own.

#include "common/ws/error_code.hpp"

namespace quintar::pu {

inline constexpr int kDone = ws::kSuccess;
inline constexpr int kException = 11;
inline constexpr int kFileSystemError = 12;
inline constexpr int kObs27NotSupported = 14;
inline constexpr int kDownloadDirFailed = 100;
inline constexpr int kUpdaterPathFailed = 102;
inline constexpr int kLaunchFailed = 110;
inline constexpr int kNotConfirmed = 115;
inline constexpr int kNothingToInstall = 116;
inline constexpr int kNotJson = 900;
inline constexpr int kBadReply = 902;
inline constexpr int kHttpBase = 2100; // + the HTTP client's result

} // namespace quintar::pu
