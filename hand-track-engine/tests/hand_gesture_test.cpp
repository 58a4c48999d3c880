#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "hand_gesture_recognition.h"

namespace {

using GoogleMediapipeHandTrackingDetect::HandGestureRecognition;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Second vector of a finger whose angle with (0, 1) is `degrees`; for the thresholds 40 and 65
// exactly as VectorAngle computes it: start from the rotated unit vector and
// nudge its x until the result matches to the bit.
cv::Point2f SegmentAt(float degrees)
{
  const HandGestureRecognition r;
  const double rad = degrees * 3.14159265358979323846 / 180.0;
  cv::Point2f v(static_cast<float>(std::sin(rad)), static_cast<float>(std::cos(rad)));
  if (degrees != 40.0f && degrees != 65.0f)
    return v;
  const cv::Point2f base(0.0f, 1.0f);
  for (int step = 0; step < 100000; ++step) {
    const float got = r.VectorAngle(base, v);
    if (got == degrees)
      return v;
    v.x = std::nextafter(v.x, got < degrees ? 2.0f : -2.0f);
  }
  ADD_FAILURE() << "no vector gives exactly " << degrees;
  return v;
}

// A hand whose five finger angles (thumb, index, middle, ring, little) are the given ones; NaN
// makes the finger's last segment zero-length.
std::vector<cv::Point2f> HandWithAngles(const std::array<float, 5> &angles)
{
  std::vector<cv::Point2f> p(21, cv::Point2f(0, 0));
  const int joint[5] = {2, 6, 10, 14, 18};
  for (int f = 0; f < 5; ++f) {
    const int j = joint[f];
    p[j] = cv::Point2f(0.0f, -1.0f); // p0 - pj = (0, 1)
    // pk at the origin keeps pk - pk+1 exactly the wanted segment.
    p[j + 1] = cv::Point2f(0.0f, 0.0f);
    p[j + 2] = std::isnan(angles[f]) ? p[j + 1] : -SegmentAt(angles[f]);
  }
  return p;
}

TEST(HandGestureRecognition, VectorAngle)
{
  const HandGestureRecognition r;
  EXPECT_FLOAT_EQ(r.VectorAngle({1, 0}, {1, 0}), 0.0f);
  EXPECT_FLOAT_EQ(r.VectorAngle({1, 0}, {0, 3}), 90.0f);
  EXPECT_FLOAT_EQ(r.VectorAngle({2, 0}, {-1, 0}), 180.0f);
  EXPECT_FLOAT_EQ(r.VectorAngle({1, 1}, {1, 0}), 45.0f);
  // The classifier's own degree factor (pi as 3.141592653): 90 degrees comes out a hair above 90.
  EXPECT_EQ(r.VectorAngle({1, 0}, {0, 1}),
            static_cast<float>(static_cast<double>(std::acos(0.0f)) * 57.29577952383886));
  EXPECT_TRUE(std::isnan(r.VectorAngle({0, 0}, {1, 0})));
}

TEST(HandGestureRecognition, SyntheticHands)
{
  const struct {
    const char *what;
    std::array<float, 5> angles; // thumb, index, middle, ring, little
    int expected;
  } cases[] = {
      {"all fingers straight", {0, 0, 0, 0, 0}, 5},
      {"all bent", {50, 100, 100, 100, 100}, 9},
      {"thumb 30, fingers bent: ThumbUp", {30, 100, 100, 100, 100}, 7},
      {"index up, thumb 30: One", {30, 10, 100, 100, 100}, 1},
      {"index up, thumb 50: One before the bent-thumb rows", {50, 10, 100, 100, 100}, 1},
      {"index up, thumb 4: none", {4, 10, 100, 100, 100}, -1},
      {"two", {50, 10, 10, 100, 100}, 2},
      {"three", {50, 10, 10, 10, 100}, 3},
      {"four", {50, 10, 10, 10, 10}, 4},
      {"six", {10, 100, 100, 100, 10}, 6},
      {"ok", {30, 100, 10, 10, 10}, 8},
      {"index exactly 65: none", {0, 65, 0, 0, 0}, -1},
      {"index exactly 65 with bent fingers: none", {50, 65, 100, 100, 100}, -1},
      {"index NaN: none", {0, kNaN, 0, 0, 0}, -1},
      {"thumb exactly 40, fingers straight: none", {40, 0, 0, 0, 0}, -1},
      {"thumb exactly 40, index up: One", {40, 10, 100, 100, 100}, 1},
      {"thumb exactly 40, index bent, rest straight: Ok", {40, 100, 10, 10, 10}, 8},
      {"thumb exactly 40, all bent: none", {40, 100, 100, 100, 100}, -1},
      {"middle exactly 65 in Five: none", {0, 0, 65, 0, 0}, -1},
      {"little exactly 65 in Fist: none", {50, 100, 100, 100, 65}, -1},
  };
  const HandGestureRecognition r;
  for (const auto &c : cases)
    EXPECT_EQ(r.Recognize(HandWithAngles(c.angles)), c.expected) << c.what;
}

TEST(HandGestureRecognition, OnlyTwentyOnePointsCount)
{
  const HandGestureRecognition r;
  std::vector<cv::Point2f> hand = HandWithAngles({0, 0, 0, 0, 0});
  ASSERT_EQ(r.Recognize(hand), 5);
  std::vector<cv::Point2f> short_hand(hand.begin(), hand.end() - 1);
  std::vector<cv::Point2f> long_hand = hand;
  long_hand.push_back(hand.back());
  EXPECT_EQ(r.Recognize(short_hand), -1);
  EXPECT_EQ(r.Recognize(long_hand), -1);
  EXPECT_EQ(r.Recognize({}), -1);
}

TEST(HandGestureRecognition, UniformScaleDoesNotMatter)
{
  const HandGestureRecognition r;
  std::vector<cv::Point2f> hand = HandWithAngles({30, 10, 100, 100, 100});
  for (auto &p : hand)
    p = p * 640.0f + cv::Point2f(100, 200);
  EXPECT_EQ(r.Recognize(hand), 1);
}

TEST(HandGestureRecognition, ClassifyRowsInOrder)
{
  EXPECT_EQ(HandGestureRecognition::Classify(50, 70, 70, 70, 70), 9);
  EXPECT_EQ(HandGestureRecognition::Classify(6, 10, 70, 70, 70), 1);
  // No hand reaches a thumb angle of exactly 5 through arc cosines in single precision.
  EXPECT_EQ(HandGestureRecognition::Classify(5, 10, 70, 70, 70), -1);
  EXPECT_EQ(HandGestureRecognition::Classify(5, 70, 10, 10, 10), -1);
  EXPECT_EQ(HandGestureRecognition::Classify(kNaN, 0, 0, 0, 0), -1);
}

// The sample replay shipped beside the library shows an open hand and then a fist.
TEST(HandGestureRecognition, ShippedSampleHands)
{
  std::ifstream in(std::string(HAND_ENGINE_DATA_DIR) + "/hand_landmarks_replay.txt");
  ASSERT_TRUE(in);
  std::vector<int> gestures;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "hand")
      continue;
    std::vector<cv::Point2f> hand;
    for (float x, y; words >> x >> y;)
      hand.emplace_back(x * 1280, y * 720);
    gestures.push_back(HandGestureRecognition().Recognize(hand));
  }
  EXPECT_EQ(gestures, (std::vector<int>{5, 9}));
}

} // namespace
