/*
 * Sorts a resolution into a band by the ratio of its longer side to its shorter side, so
 * orientation does not change the band, and formats it as text.
 */
#include "common/util/resolution.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace quintar {

namespace {

enum Band { kBand16x9 = 0, kBand4x3 = 1, kBandOther = 2 };

Band band_of(uint64_t width, uint64_t height)
{
  const uint64_t shorter = std::min(width, height);
  const uint64_t longer = std::max(width, height);
  // A zero side falls into the other band before any division.
  if (shorter == 0)
    return kBandOther;
  const float ratio = static_cast<float>(longer) / static_cast<float>(shorter);
  // Each ratio has a tolerance of 0.05: 1280x720 gives 1.778 and is 16:9, 1366x768 gives 1.779 and
  // is also 16:9, 640x480 gives 1.333 and is 4:3.
  if (std::fabs(static_cast<double>(ratio) - 16.0 / 9.0) < 0.05)
    return kBand16x9;
  if (std::fabs(static_cast<double>(ratio) - 4.0 / 3.0) < 0.05)
    return kBand4x3;
  return kBandOther;
}

} // namespace

int Resolution::aspect_type() const
{
  return band_of(width, height);
}

std::string Resolution::aspect_text() const
{
  switch (band_of(width, height)) {
  case kBand16x9:
    return width < height ? "9:16" : "16:9";
  case kBand4x3:
    return width < height ? "3:4" : "4:3";
  default:
    return {};
  }
}

std::string Resolution::to_string() const
{
  char text[48];
  std::snprintf(text, sizeof(text), "%" PRIu64 "x%" PRIu64, width, height);
  return text;
}

} // namespace quintar
