#pragma once
// Result codes of the smart-object plug-in: the shared table's where it has them, then the
// plug-in's own.

#include "common/ws/error_code.hpp"

#include <cstdint>

namespace quintar::so {

inline constexpr int32_t kCodeOk = ws::kSuccess;
inline constexpr int32_t kCodeNoCamera = ws::kNoCameraDeviceInSource;        // 2501
inline constexpr int32_t kCodeNoFeedbackSource = ws::kFeedbackSourceMissing; // 2630
// The work belongs to the UI thread, and waiting for it here could deadlock: nothing was done.
inline constexpr int32_t kCodeNotDone = ws::kHandleFailed; // 10004

// The smart-object filter could not be created, or is missing.
inline constexpr int32_t kCodeNoFilter = 2702;
// The filter has no settings or no toy subscriber name yet.
inline constexpr int32_t kCodeFilterNotReady = 2703;

// No snapshot subscription (or no snapshot detector) for a Get.
inline constexpr int32_t kCodeNoSnapshotSubscription = 119;

// The centre and the subscribers.
inline constexpr int32_t kCodeNoDetector = 3000;
inline constexpr int32_t kCodeNoSubscriber = 3001;
inline constexpr int32_t kCodeEventNotHandled = 3002;

} // namespace quintar::so
