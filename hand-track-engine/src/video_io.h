#pragma once
// Video files and the preview window of the video mode, kept in a library of their own
// (libHandTrackEngineVideo.so.1 beside the engine) that the engine opens on the first video call.
// OpenCV's video and window modules bring in a few hundred shared libraries; the engine itself
// is also loaded by processes that never play a video, and they do without them.

#include <opencv2/core/mat.hpp>

#include <string>

namespace GoogleMediapipeHandTrackingDetect {

inline constexpr char kVideoIoLibrary[] = "libHandTrackEngineVideo.so.1";
inline constexpr char kVideoIoSymbol[] = "hand_track_engine_video_io";

struct VideoIo {
  // A capture of the file, asked for width x height at fps; null when it cannot be opened.
  void *(*open)(const char *path, int width, int height, int fps);
  // The next frame (BGR); false at the end of the file.
  bool (*read)(void *capture, cv::Mat *frame);
  void (*close)(void *capture);
  void (*window_open)(const char *name);
  // Shows a BGR picture and lets the window handle its events.
  void (*window_show)(const char *name, const cv::Mat *bgr);
  void (*window_close)(const char *name);
};

// The table of libHandTrackEngineVideo.so.1 beside the engine, opened once; null with the reason
// in error when the library or its table cannot be found.
const VideoIo *video_io(std::string *error);

} // namespace GoogleMediapipeHandTrackingDetect

extern "C" const GoogleMediapipeHandTrackingDetect::VideoIo *hand_track_engine_video_io();
