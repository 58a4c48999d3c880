// libHandTrackEngineVideo.so: the video mode's file capture and preview window over OpenCV.
#include "video_io.h"

#include <opencv2/highgui.hpp>
#include <opencv2/videoio.hpp>

namespace {

// The capture is returned as an opaque heap handle that only close_capture frees. A null path is
// opened as the empty name. The size and rate are set after opening and are only requests.
void *open_capture(const char *path, int width, int height, int fps)
{
  auto *capture = new cv::VideoCapture();
  capture->open(path != nullptr ? path : "");
  if (!capture->isOpened()) {
    delete capture;
    return nullptr;
  }
  capture->set(cv::CAP_PROP_FRAME_WIDTH, width);
  capture->set(cv::CAP_PROP_FRAME_HEIGHT, height);
  capture->set(cv::CAP_PROP_FPS, fps);
  return capture;
}

bool read_frame(void *capture, cv::Mat *frame)
{
  *static_cast<cv::VideoCapture *>(capture) >> *frame;
  return !frame->empty();
}

void close_capture(void *capture)
{
  auto *c = static_cast<cv::VideoCapture *>(capture);
  c->release();
  delete c;
}

void window_open(const char *name)
{
  cv::namedWindow(name, cv::WINDOW_AUTOSIZE);
}

void window_show(const char *name, const cv::Mat *bgr)
{
  cv::imshow(name, *bgr);
  // waitKey(1) runs the window's event loop for about a millisecond so the new picture is drawn.
  cv::waitKey(1);
}

void window_close(const char *name)
{
  cv::destroyWindow(name);
}

// The initializer order must match VideoIo's field order.
const GoogleMediapipeHandTrackingDetect::VideoIo kTable{open_capture, read_frame,  close_capture,
                                                        window_open,  window_show, window_close};

} // namespace

// Default visibility keeps this one symbol exported for the loader's lookup.
extern "C" __attribute__((visibility("default"))) const GoogleMediapipeHandTrackingDetect::VideoIo *
hand_track_engine_video_io()
{
  return &kTable;
}
