// The replay file of the hand step: which hands each frame shows.
//
//   # comment
//   frame 3          entries below apply to frame 3 (frames count from 0 in arrival order)
//   frame 10-19      ... to frames 10 to 19
//   frame 40-        ... to frame 40 and every later one
//   hand x0 y0 x1 y1 ...   one hand: its landmarks as x, y fractions of the image width and height
//   marker r g b     one open hand centred on the pixels of that RGB colour (none if absent)
//   wrong_landmarks  the landmarks packet holds a value of another type
//   wrong_image      the output frame packet holds a value of another type
//   stop             the step stops here: no output for this or any later frame
//
// A frame listed by no section has no landmarks packet; a section without hands gives an empty
// list. When several sections hold a frame, the first one in the file applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"

namespace mediapipe::internal {

struct ReplayHand {
  std::vector<float> xy; // x0, y0, x1, y1, ...
};

struct ReplayMarker {
  uint8_t r = 0, g = 0, b = 0;
};

struct ReplaySection {
  int64_t first = 0;
  int64_t last = -1; // -1: no end
  std::vector<ReplayHand> hands;
  std::vector<ReplayMarker> markers;
  bool wrong_landmarks = false;
  bool wrong_image = false;
  bool stop = false;

  bool Holds(int64_t frame) const { return frame >= first && (last < 0 || frame <= last); }
};

struct ReplayScript {
  std::vector<ReplaySection> sections;

  // The section for that frame, or null.
  const ReplaySection *Find(int64_t frame) const;
};

// Parses the text of a replay file; name is used in error messages.
absl::Status ParseReplayScript(const std::string &text, const std::string &name, ReplayScript *script);

} // namespace mediapipe::internal
