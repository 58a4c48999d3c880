#pragma once
// The video filter "quintar-ai-object": while some tracking is needed it hands the detection
// centre's worker one frame per rendered frame, reading the parent's picture back only for the
// frames a tracker will look at (the worker converts it to BGR); the video itself always
// passes through unchanged.

namespace quintar::ac {

void RegisterAIFilter();

} // namespace quintar::ac
