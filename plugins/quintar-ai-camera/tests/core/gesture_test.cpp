// The twelve-gesture classifier on synthetic hands.
#include "hands.hpp"

#include "core/gesture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace MediapipeHand;
using ac_test::Finger;
using ac_test::HandShape;
using ac_test::make_hand;
using ac_test::Thumb;

namespace {

constexpr Finger U = Finger::Up;
constexpr Finger C = Finger::Curled;

struct Case {
  const char *what;
  HandShape shape;
  int expected;
};

TEST(GestureTest, OneSyntheticHandPerGesture)
{
  const Case cases[] = {
      {"fist", {Thumb::Folded, C, C, C, C}, kGestureFist},
      {"thumb up", {Thumb::Up, C, C, C, C}, kGestureThumbUp},
      {"index up, thumb tucked below its middle joint", {Thumb::Folded, U, C, C, C}, kGestureOne},
      {"index up, thumb tip above its middle joint", {Thumb::FoldedHigh, U, C, C, C}, kGestureNone},
      {"index and middle, thumb folded", {Thumb::Folded, U, U, C, C}, kGestureYeah},
      {"index and middle, thumb out", {Thumb::Out, U, U, C, C}, kGestureThree},
      {"four fingers, thumb folded", {Thumb::Folded, U, U, U, U}, kGestureFour},
      {"open hand", {Thumb::Out, U, U, U, U}, kGestureFive},
      {"thumb and little finger", {Thumb::Out, C, C, C, U}, kGestureSix},
      {"thumb touching the index tip", {Thumb::TouchIndex, Finger::TouchThumb, U, U, U}, kGestureOk},
      {"thumb and index", {Thumb::Out, U, C, C, C}, kGestureTwo},
      {"index and little, thumb folded", {Thumb::Folded, U, C, C, U}, kGestureRock},
      {"index and little, thumb out", {Thumb::Out, U, C, C, U}, kGestureSpiderman},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ClassifyGesture(make_hand(c.shape)), c.expected) << c.what;
}

TEST(GestureTest, OnlyUprightFrontalHandsOfTwentyOnePoints)
{
  const auto five = make_hand({Thumb::Out, U, U, U, U});
  ASSERT_EQ(ClassifyGesture(five), kGestureFive);

  // Pointing down: the middle finger's base and tip lie below the wrist.
  auto down = five;
  for (auto &p : down)
    p.y = 800 - p.y;
  EXPECT_EQ(ClassifyGesture(down), kGestureNone);

  // Held sideways: the wrist-to-index-base vector within 25 degrees of horizontal.
  auto sideways = five;
  sideways[5] = {sideways[0].x - 100, sideways[0].y - 40};
  EXPECT_EQ(ClassifyGesture(sideways), kGestureNone);

  // Less than 5 pixels between the wrist and the middle fingertip.
  auto flat = five;
  flat[12].y = flat[0].y - 4.9f;
  EXPECT_EQ(ClassifyGesture(flat), kGestureNone);

  EXPECT_EQ(ClassifyGesture(std::vector<cv::Point2f>(five.begin(), five.end() - 1)), kGestureNone);
  EXPECT_EQ(ClassifyGesture({}), kGestureNone);
}

TEST(GestureTest, AZeroLengthVectorFailsEveryRuleUsingItsAngle)
{
  // The index's last two points coincide: its angle is NaN, so no rule holds for an open hand.
  auto five = make_hand({Thumb::Out, U, U, U, U});
  five[7] = five[8];
  EXPECT_EQ(ClassifyGesture(five), kGestureNone);

  EXPECT_TRUE(std::isnan(VectorAngle({0, 0}, {1, 0})));
  EXPECT_FLOAT_EQ(VectorAngle({1, 0}, {0, 3}), 90.0f);
  EXPECT_FLOAT_EQ(VectorAngle({2, 0}, {-1, 0}), 180.0f);
  EXPECT_NEAR(VectorAngle({1, 0}, {1, 1}), 45.0f, 1e-4f);
  EXPECT_FLOAT_EQ(PointDistance({1, 1}, {4, 5}), 5.0f);
}

TEST(GestureTest, ThresholdsAreStrict)
{
  // A thumb bend of exactly 35 degrees is neither straight (< 35) nor bent (> 60): an open
  // hand with it is no gesture at all.
  auto five = make_hand({Thumb::Out, U, U, U, U});
  const cv::Point2f wrist_dir = five[0] - five[2];
  const double base = std::atan2(wrist_dir.y, wrist_dir.x);
  for (double degrees : {34.9, 35.0, 35.1}) {
    const double a = base + degrees * CV_PI / 180.0;
    five[4] =
        five[3] - cv::Point2f(static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)));
    const float thumb = VectorAngle(five[0] - five[2], five[3] - five[4]);
    EXPECT_EQ(ClassifyGesture(five), thumb < 35.0f ? kGestureFive : kGestureNone) << thumb;
  }
}

TEST(GestureTest, Names)
{
  const char *names[] = {"One",     "Two", "Three", "Four", "Five", "Six",
                         "ThumbUp", "Ok",  "Fist",  "Yeah", "Rock", "Spiderman"};
  for (int id = 1; id <= 12; ++id)
    EXPECT_EQ(GestureName(id), names[id - 1]);
  for (int id : {-1, 0, 13})
    EXPECT_EQ(GestureName(id), "unknown");
}

} // namespace
