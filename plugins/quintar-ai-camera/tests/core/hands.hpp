/*
 * Builds synthetic 21-landmark hands in frame pixels with y growing downward, the wrist always at
 * (200, 400) before any shift. A HandShape picks one of five fixed thumb layouts for landmarks 2
 * to 4 and one of three layouts per finger for each finger's four landmarks. The fingers sit side
 * by side at fixed bases, and the whole hand is moved by (dx, dy) last, so shifted hands keep
 * exactly the same shape.
 */
#pragma once
// Synthetic upright hands (frame pixels, y down) for the classifier and the hand tracker.

#include <opencv2/core/types.hpp>

#include <vector>

namespace ac_test {

enum class Finger { Up, Curled, TouchThumb };
enum class Thumb { Out, Folded, FoldedHigh, Up, TouchIndex };

struct HandShape {
  Thumb thumb = Thumb::Out;
  Finger index = Finger::Up, middle = Finger::Up, ring = Finger::Up, little = Finger::Up;
};

// 21 landmarks of a hand with its wrist at (200, 400), shifted by (dx, dy).
inline std::vector<cv::Point2f> make_hand(const HandShape &s, float dx = 0, float dy = 0)
{
  // Landmark 0 is the wrist, 1 to 4 the thumb, and finger f (index 0 to little 3) takes landmarks
  // 5 + 4f to 8 + 4f.
  std::vector<cv::Point2f> p(21);
  p[0] = {200, 400};
  p[1] = {170, 380};
  switch (s.thumb) {
  case Thumb::Out:
    p[2] = {145, 360}, p[3] = {125, 340}, p[4] = {105, 320};
    break;
  case Thumb::Folded:
    p[2] = {150, 360}, p[3] = {165, 335}, p[4] = {190, 335};
    break;
  case Thumb::FoldedHigh:
    p[2] = {150, 360}, p[3] = {160, 300}, p[4] = {175, 250};
    break;
  case Thumb::Up:
    p[2] = {160, 340}, p[3] = {150, 300}, p[4] = {140, 250};
    break;
  case Thumb::TouchIndex:
    p[2] = {150, 360}, p[3] = {165, 330}, p[4] = {176, 302};
    break;
  }
  // Each finger's base point, left to right; the middle base is highest, at y 295.
  const float base_x[4] = {170, 200, 230, 255};
  const float base_y[4] = {300, 295, 300, 310};
  const Finger fingers[4] = {s.index, s.middle, s.ring, s.little};
  for (int f = 0; f < 4; ++f) {
    const float x = base_x[f], y = base_y[f];
    cv::Point2f *q = &p[5 + 4 * f];
    q[0] = {x, y};
    switch (fingers[f]) {
    case Finger::Up:
      // Up: the tip lands 95 pixels above the base, for example the middle finger's at (200, 200).
      q[1] = {x, y - 40}, q[2] = {x, y - 70}, q[3] = {x, y - 95};
      break;
    case Finger::Curled:
      // Curled: the joints turn back, so the tip ends 5 pixels below its own base.
      q[1] = {x, y - 30}, q[2] = {x, y - 10}, q[3] = {x, y + 5};
      break;
    case Finger::TouchThumb:
      q[1] = {x, y - 30}, q[2] = {x + 5, y - 15}, q[3] = {x + 8, y};
      break;
    }
  }
  // The shift is applied after every landmark is placed, so no shape depends on dx or dy.
  for (auto &point : p)
    point += cv::Point2f(dx, dy);
  return p;
}

} // namespace ac_test
