#pragma once

#include <cstdint>
#include <string>

namespace quintar {

// A camera resolution in pixels; either side may be 0.
struct Resolution {
  uint64_t width = 0;
  uint64_t height = 0;

  Resolution() = default;
  Resolution(uint64_t width, uint64_t height) : width(width), height(height) {}

  bool is_landscape() const { return width >= height; }
  bool is_portrait() const { return height >= width; }
  // 0 for 16:9, 1 for 4:3, 2 for anything else (either orientation).
  int aspect_type() const;
  // "16:9"/"9:16", "4:3"/"3:4" by orientation, else empty.
  std::string aspect_text() const;
  // "<width>x<height>", e.g. "1280x720".
  std::string to_string() const;
};

} // namespace quintar
