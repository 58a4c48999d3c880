#include "core/toy_result.hpp"

namespace quintar::so {

ToyFrame toy_frame(const ToyResult &result)
{
  const int32_t f = result.factor;
  ToyFrame frame;
  frame.width = static_cast<int64_t>(result.width) * f;
  frame.height = static_cast<int64_t>(result.height) * f;
  if (!result.toys.empty()) {
    // The model's decoding keeps boxes within a few picture sizes: no product overflows.
    const cv::Rect &b = result.toys.front().box;
    frame.box = ToyBox{b.x * f, b.y * f, b.width * f, b.height * f};
  }
  return frame;
}

bool box_for_picture(const ToyFrame &frame, int64_t width, int64_t height, ToyBox &box)
{
  if (frame.width != width || frame.height != height)
    return false;
  box = frame.box;
  return true;
}

} // namespace quintar::so
