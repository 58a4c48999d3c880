// OpenCV views of image frames (no copy: the Mat points into the frame's pixels).
#pragma once

#include <opencv2/core/mat.hpp>

#include "mediapipe/framework/formats/image_frame.h"

namespace mediapipe::formats {

inline cv::Mat MatView(const ImageFrame *image)
{
  return cv::Mat(image->Height(), image->Width(), CV_8UC(image->NumberOfChannels()),
                 const_cast<uint8_t *>(image->PixelData()), static_cast<size_t>(image->WidthStep()));
}

} // namespace mediapipe::formats
