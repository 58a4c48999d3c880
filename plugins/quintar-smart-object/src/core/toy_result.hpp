#pragma once
// The toy detector's result as the filter's zoom uses it: the first toy's box in camera pixels
// and the size of the camera picture it belongs to, taken from the typed result when a toy
// subscriber keeps it.

#include "core/detect_result.hpp"

#include <cstdint>

namespace quintar::so {

// A toy box in camera pixels.
struct ToyBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct ToyFrame {
  int64_t width = 0;  // the analysed picture's width times its factor
  int64_t height = 0; // likewise
  ToyBox box;         // zero when there is no toy
};

// The first toy's box scaled back to camera pixels, with the camera picture's size.
ToyFrame toy_frame(const ToyResult &result);

// The frame's box when it belongs to a picture of width x height; false otherwise.
bool box_for_picture(const ToyFrame &frame, int64_t width, int64_t height, ToyBox &box);

} // namespace quintar::so
