// The engine's lines on standard output; callers and tools read them.
#pragma once

namespace GoogleMediapipeHandTrackingDetect::console {

inline constexpr char kNotInitiated[] = "not initiated in hand_tracking_detect!";
// Followed by the status code, kFailedDetectMessage and the status text.
inline constexpr char kFailedDetect[] = " [hand_tracking_detect] Failed detect:";
inline constexpr char kFailedDetectMessage[] = ",msg:";
inline constexpr char kPollerNextFailed[] = "m_pPoller->next() failed!";
inline constexpr char kCaptureOpened[] = "capture.isOpened()";
inline constexpr char kQueueEmpty[] = " queue size is less than 1 !";

} // namespace GoogleMediapipeHandTrackingDetect::console
