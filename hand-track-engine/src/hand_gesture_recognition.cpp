/*
 * Classifies one hand's gesture from its 21 landmark points. Recognize builds two vectors per
 * finger: one from point 2, 6, 10, 14 or 18 back to point 0, and one from the finger's last point
 * back to the point before it. VectorAngle turns each pair into degrees, and Classify tests the
 * five angles against the rows of kRows in order. The result is the first matching row's id, or -1
 * when no row matches.
 */
#include "hand_gesture_recognition.h"

#include <cmath>

namespace GoogleMediapipeHandTrackingDetect {

namespace {

// Degrees per radian as this classifier has always computed it (pi taken as 3.141592653).
constexpr double kDegreesPerRadian = 57.29577952383886;

// A larger angle means the finger's two vectors point further apart, which the rows read as bent.
// The thumb has its own bend limit, and kThumbMinimum only asks that the thumb angle be above a
// small floor.
constexpr float kThumbBent = 40.0f;
constexpr float kFingerBent = 65.0f;
constexpr float kThumbMinimum = 5.0f;

enum Cmp { kAbove, kBelow };

struct Condition {
  Cmp cmp;
  float limit;
  // Both comparisons are strict. An angle exactly at a limit, such as an index angle of 65.0,
  // holds neither Above nor Below. A NaN angle holds no condition at all, so in both cases no row
  // that tests that finger can match.
  bool Holds(float angle) const { return cmp == kAbove ? angle > limit : angle < limit; }
};

struct Row {
  int id;
  Condition thumb, index, middle, ring, little;
};

constexpr Condition Above(float v)
{
  return {kAbove, v};
}
constexpr Condition Below(float v)
{
  return {kBelow, v};
}

// Tested in this order; the first row whose five conditions hold gives the gesture.
// clang-format off
constexpr Row kRows[] = {
    //  id            thumb                 index               middle              ring                little
    {9 /*Fist*/,    Above(kThumbBent),    Above(kFingerBent), Above(kFingerBent), Above(kFingerBent), Above(kFingerBent)},
    {1 /*One*/,     Above(kThumbMinimum), Below(kFingerBent), Above(kFingerBent), Above(kFingerBent), Above(kFingerBent)},
    {2 /*Two*/,     Above(kThumbBent),    Below(kFingerBent), Below(kFingerBent), Above(kFingerBent), Above(kFingerBent)},
    {3 /*Three*/,   Above(kThumbBent),    Below(kFingerBent), Below(kFingerBent), Below(kFingerBent), Above(kFingerBent)},
    {4 /*Four*/,    Above(kThumbBent),    Below(kFingerBent), Below(kFingerBent), Below(kFingerBent), Below(kFingerBent)},
    {5 /*Five*/,    Below(kThumbBent),    Below(kFingerBent), Below(kFingerBent), Below(kFingerBent), Below(kFingerBent)},
    {6 /*Six*/,     Below(kThumbBent),    Above(kFingerBent), Above(kFingerBent), Above(kFingerBent), Below(kFingerBent)},
    {7 /*ThumbUp*/, Below(kThumbBent),    Above(kFingerBent), Above(kFingerBent), Above(kFingerBent), Above(kFingerBent)},
    {8 /*Ok*/,      Above(kThumbMinimum), Above(kFingerBent), Below(kFingerBent), Below(kFingerBent), Below(kFingerBent)},
};
// clang-format on

} // namespace

float HandGestureRecognition::VectorAngle(const cv::Point2f &a, const cv::Point2f &b) const
{
  const float dot = a.x * b.x + a.y * b.y;
  const double len_a = std::sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y);
  const double len_b = std::sqrt(static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y);
  const float ratio = static_cast<float>(dot / (len_a * len_b));
  const float radians = std::acos(ratio);
  return static_cast<float>(static_cast<double>(radians) * kDegreesPerRadian);
}

int HandGestureRecognition::Classify(float thumb, float index, float middle, float ring, float little)
{
  // Example: thumb 50, index 30, middle 30, ring 80, little 80 fails Fist on the index and One on
  // the middle, then matches Two and gives 2. A thumb of 20 with the same fingers fails the thumb
  // test of Two, Three and Four and the ring test of Five, and gives -1.
  for (const Row &row : kRows)
    if (row.thumb.Holds(thumb) && row.index.Holds(index) && row.middle.Holds(middle) &&
        row.ring.Holds(ring) && row.little.Holds(little))
      return row.id;
  return -1;
}

int HandGestureRecognition::Recognize(const std::vector<cv::Point2f> &p) const
{
  // The size check comes before any indexing, so p[20] below is always in range.
  if (p.size() != 21)
    return -1;
  const float thumb = VectorAngle(p[0] - p[2], p[3] - p[4]);
  const float index = VectorAngle(p[0] - p[6], p[7] - p[8]);
  const float middle = VectorAngle(p[0] - p[10], p[11] - p[12]);
  const float ring = VectorAngle(p[0] - p[14], p[15] - p[16]);
  const float little = VectorAngle(p[0] - p[18], p[19] - p[20]);
  return Classify(thumb, index, middle, ring, little);
}

} // namespace GoogleMediapipeHandTrackingDetect
