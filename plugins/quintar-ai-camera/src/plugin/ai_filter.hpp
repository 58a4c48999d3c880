#pragma once
// The video filter "quintar-ai-object": while some tracking is needed it reads its parent's
// picture back on the graphics thread, converts it to BGR and hands it to the detection
// centre's worker; the video itself always passes through unchanged.

#include <opencv2/core/mat.hpp>

#include <cstdint>

namespace quintar::ac {

void RegisterAIFilter();

// A mapped BGRA picture as a new BGR image (the pixels are copied).
cv::Mat BgraToBgr(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height);

} // namespace quintar::ac
