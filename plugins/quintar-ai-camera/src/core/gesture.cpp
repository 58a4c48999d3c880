/*
 * Classifies one hand's 21 landmarks as a gesture id. ClassifyGesture first rejects hands whose
 * wrist is not far enough below points 9 and 12, or whose facing angles fall outside 25 to 155
 * degrees. It then measures a bend angle for the thumb and each finger, plus whether each finger
 * is raised. It returns the id of the first rule in kRules whose five bounds and optional extra
 * test all hold, so rule order decides between overlapping matches. GestureName maps ids to
 * display names.
 */
#include "core/gesture.hpp"

#include <cmath>

namespace MediapipeHand {
namespace {

// p[0].y must exceed both p[12].y and p[9].y by at least 5 pixels, or the hand is no gesture.
constexpr float kUprightPixels = 5.0f;
constexpr float kFacingMin = 25.0f;
constexpr float kFacingMax = 155.0f;

// A finger angle's test: strictly above or strictly below a threshold.
struct Bound {
  enum Kind { Above, Below } kind;
  float degrees;
  // Both tests are strict, so an angle exactly at a threshold fails both; a NaN angle fails every
  // bound.
  bool holds(float angle) const { return kind == Above ? angle > degrees : angle < degrees; }
};
constexpr Bound above(float d)
{
  return {Bound::Above, d};
}
constexpr Bound below(float d)
{
  return {Bound::Below, d};
}

// Measurements of one hand.
struct Hand {
  // The measurements refer to the caller's vector, so a Hand must not outlive it.
  const std::vector<cv::Point2f> &p;
  float thumb, index, middle, ring, little;
  bool index_up, middle_up, ring_up, little_up;
};

struct Rule {
  int id;
  Bound thumb, index, middle, ring, little;
  // A null more means the five angle bounds alone decide the rule.
  bool (*more)(const Hand &h);
};

// Thresholds: thumb bent 60, straight 35; finger bent 70, straight 40; little finger bent 65 for
// Fist and ThumbUp; minimum thumb bend 20 for One and 10 for Ok.
const Rule kRules[] = {
    {kGestureFist, above(60), above(70), above(70), above(70), above(65),
     [](const Hand &h) { return !h.index_up && !h.middle_up && !h.ring_up; }},
    {kGestureThumbUp, below(35), above(70), above(70), above(70), above(65),
     [](const Hand &h) {
       // Point 4 must lie above point 6 and be farther from it than point 5 is.
       return !h.index_up && !h.middle_up && h.p[4].y < h.p[6].y &&
              PointDistance(h.p[4], h.p[6]) > PointDistance(h.p[5], h.p[6]);
     }},
    {kGestureOne, above(20), below(40), above(70), above(70), above(70),
     [](const Hand &h) {
       // Besides the raised flags, point 8 must be above point 6, and point 4 below it.
       return h.index_up && !h.middle_up && !h.ring_up && !h.little_up && h.p[8].y < h.p[6].y &&
              h.p[4].y > h.p[6].y;
     }},
    {kGestureYeah, above(60), below(40), below(40), above(70), above(70), nullptr},
    {kGestureThree, below(35), below(40), below(40), above(70), above(70), nullptr},
    {kGestureFour, above(60), below(40), below(40), below(40), below(40),
     [](const Hand &h) {
       // Point 4 must lie lower than point 20 by more than the 19 to 20 length; with that length
       // 12, a y gap of 15 passes.
       return h.index_up && h.middle_up && h.ring_up && h.little_up &&
              h.p[4].y - h.p[20].y > PointDistance(h.p[19], h.p[20]);
     }},
    {kGestureFive, below(35), below(40), below(40), below(40), below(40),
     [](const Hand &h) { return h.index_up && h.middle_up && h.ring_up && h.little_up; }},
    {kGestureSix, below(35), above(70), above(70), above(70), below(40),
     [](const Hand &h) { return h.little_up; }},
    {kGestureOk, above(10), above(70), below(40), below(40), below(40),
     [](const Hand &h) { return PointDistance(h.p[7], h.p[8]) > PointDistance(h.p[4], h.p[8]); }},
    {kGestureTwo, below(35), below(40), above(70), above(70), above(70), nullptr},
    {kGestureRock, above(60), below(40), above(70), above(70), below(40),
     [](const Hand &h) { return h.index_up; }},
    {kGestureSpiderman, below(35), below(40), above(70), above(70), below(40),
     [](const Hand &h) { return h.index_up; }},
};

// GestureName reads entry id - 1, so this order has to follow the order of the ids.
const char *const kNames[] = {"One",     "Two", "Three", "Four", "Five", "Six",
                              "ThumbUp", "Ok",  "Fist",  "Yeah", "Rock", "Spiderman"};

// The angle between the vector from joint to wrist and the finger's last segment.
float finger_angle(const std::vector<cv::Point2f> &p, int joint, int last)
{
  // For the index finger (joint 6, last 8), this measures p[0]-p[6] against p[7]-p[8] in degrees
  // from 0 to 180.
  return VectorAngle(p[0] - p[joint], p[last - 1] - p[last]);
}

bool finger_up(const std::vector<cv::Point2f> &p, int joint)
{
  // A finger counts as raised when its joint has a larger y than both of the next two points.
  return p[joint].y > p[joint + 1].y && p[joint].y > p[joint + 2].y;
}

} // namespace

float VectorAngle(cv::Point2f a, cv::Point2f b)
{
  const float dot = a.x * b.x + a.y * b.y;
  const double na = std::sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y);
  const double nb = std::sqrt(static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y);
  // A zero-length vector gives 0/0, so the cosine and the angle are NaN.
  const auto cosine = static_cast<float>(dot / (na * nb));
  // Converts radians to degrees, so perpendicular vectors give 90.
  return static_cast<float>(static_cast<double>(std::acos(cosine)) * 57.29577951308232);
}

float PointDistance(cv::Point2f a, cv::Point2f b)
{
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
}

int ClassifyGesture(const std::vector<cv::Point2f> &p)
{
  if (p.size() != 21)
    return kGestureNone;
  if (p[0].y - p[12].y < kUprightPixels || p[0].y - p[9].y < kUprightPixels)
    return kGestureNone;
  // The reference vector keeps only the x part of p[0]-p[5]. For p[0]-p[5] = (10, 30), the angle
  // is acos(10/31.6), about 71.6, which is inside the range.
  const cv::Point2f horizontal(p[0].x - p[5].x, 0.0f);
  for (const float facing : {VectorAngle(p[0] - p[5], horizontal), VectorAngle(p[0] - p[1], horizontal)})
    if (facing < kFacingMin || facing > kFacingMax)
      return kGestureNone;

  const Hand h{p,
               VectorAngle(p[0] - p[2], p[3] - p[4]),
               finger_angle(p, 6, 8),
               finger_angle(p, 10, 12),
               finger_angle(p, 14, 16),
               finger_angle(p, 18, 20),
               finger_up(p, 6),
               finger_up(p, 10),
               finger_up(p, 14),
               finger_up(p, 18)};
  // The first match wins; for example, a hand meeting both Fist and ThumbUp bounds is reported as
  // Fist.
  for (const Rule &r : kRules) {
    if (r.thumb.holds(h.thumb) && r.index.holds(h.index) && r.middle.holds(h.middle) &&
        r.ring.holds(h.ring) && r.little.holds(h.little) && (!r.more || r.more(h)))
      return r.id;
  }
  return kGestureNone;
}

std::string GestureName(int id)
{
  // Any id outside the named range, such as a none result, yields kUnknownGesture.
  if (id < kGestureOne || id > kGestureSpiderman)
    return kUnknownGesture;
  return kNames[id - 1];
}

} // namespace MediapipeHand
