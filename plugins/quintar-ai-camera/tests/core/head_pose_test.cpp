// Head pose through the real solver on synthetic projections, angle reporting and smoothing.
#include "face_model.hpp"

#include "core/head_pose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace MediaPipe;
using ac_test::head_rotation;
using ac_test::make_face;

namespace {

class HeadPoseTest : public ::testing::Test {
protected:
  void SetUp() override { PreviousFaces().clear(); }

  FaceRecord pose_of(double yaw, double pitch, double roll)
  {
    std::vector<FaceRecord> out;
    EXPECT_TRUE(HeadPose({make_face(head_rotation(yaw, pitch, roll), 640, 360)}, 640, 360, 1.0f, out));
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? MakeFaceDetectData() : out[0];
  }
};

TEST_F(HeadPoseTest, AnglesFromTheSolverAsReported)
{
  struct Case {
    double yaw, pitch, roll;
    int32_t reported_yaw, reported_pitch, reported_roll;
  };
  // Yaw as it is, pitch and roll with their signs reversed; yaw and pitch beyond 60 are 1000.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},    {20, 0, 0, 20, 0, 0},   {0, -30, 0, 0, 30, 0},
      {0, 0, 10, 0, 0, -10}, {70, 0, 0, 1000, 0, 0}, {0, 45, 0, 0, -45, 0},
  };
  for (const Case &c : cases) {
    PreviousFaces().clear();
    const FaceRecord r = pose_of(c.yaw, c.pitch, c.roll);
    EXPECT_NEAR(r->yaw, c.reported_yaw, 1) << c.yaw << " " << c.pitch << " " << c.roll;
    EXPECT_NEAR(r->pitch, c.reported_pitch, 1) << c.yaw << " " << c.pitch << " " << c.roll;
    EXPECT_NEAR(r->roll, c.reported_roll, 1) << c.yaw << " " << c.pitch << " " << c.roll;
  }
  // A face turned far to the side still has its effect points.
  PreviousFaces().clear();
  const FaceRecord side = pose_of(70, 0, 0);
  EXPECT_EQ(side->yaw, kNoAngle);
  EXPECT_NE(side->lm4_x, 0);
}

TEST_F(HeadPoseTest, AngleToIntLimitsAndSigns)
{
  EXPECT_EQ(AngleToInt(60.0f, "yaw"), 60);
  EXPECT_EQ(AngleToInt(60.5f, "yaw"), kNoAngle);
  EXPECT_EQ(AngleToInt(-60.5f, "yaw"), kNoAngle);
  EXPECT_EQ(AngleToInt(-20.9f, "yaw"), -20);
  EXPECT_EQ(AngleToInt(-30.7f, "pitch"), 30);
  EXPECT_EQ(AngleToInt(61.0f, "pitch"), kNoAngle);
  EXPECT_EQ(AngleToInt(10.2f, "roll"), -10);
  EXPECT_EQ(AngleToInt(89.9f, "roll"), -89);
}

TEST_F(HeadPoseTest, AnAngleThatIsNotANumberHasNoUsableValue)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const char *which : {"yaw", "pitch", "roll"})
    for (const float a : {nan, -nan, inf, -inf})
      EXPECT_EQ(AngleToInt(a, which), kNoAngle) << which << " " << a;
  // A finite roll has no limit: beyond the integer range it is held to its end.
  EXPECT_EQ(AngleToInt(3e9f, "roll"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(AngleToInt(-3e9f, "roll"), std::numeric_limits<int32_t>::max());
}

TEST_F(HeadPoseTest, AZeroRotationVectorIsTheIdentity)
{
  float yaw = 1, pitch = 1, roll = 1;
  RotationToDegrees(cv::Vec3d(0, 0, 0), yaw, pitch, roll);
  EXPECT_EQ(yaw, 0.0f);
  EXPECT_EQ(pitch, 0.0f);
  EXPECT_EQ(roll, 0.0f);
  EXPECT_EQ(AngleToInt(pitch, "pitch"), 0);
}

TEST_F(HeadPoseTest, EffectPointsAreTheLandmarksDividedByTheScale)
{
  const auto face = make_face(head_rotation(0, 0, 0), 640, 360);
  std::vector<FaceRecord> out;
  ASSERT_TRUE(HeadPose({face}, 640, 360, 2.0f, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->left_x, static_cast<int32_t>(face[67].x / 2));
  EXPECT_EQ(out[0]->right_y, static_cast<int32_t>(face[297].y / 2));
  EXPECT_EQ(out[0]->lm359_x, static_cast<int32_t>(face[359].x / 2));
  EXPECT_EQ(out[0]->lm362_y, static_cast<int32_t>(face[362].y / 2));
}

TEST_F(HeadPoseTest, AFaceTooShortForThePoseIsSkipped)
{
  auto good = make_face(head_rotation(0, 0, 0), 640, 360);
  std::vector<cv::Point2f> short_face(good.begin(), good.begin() + 362);
  std::vector<FaceRecord> out;
  EXPECT_TRUE(HeadPose({short_face, good}, 640, 360, 1.0f, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PreviousFaces().size(), 1u);
}

TEST_F(HeadPoseTest, ASolverThatThrowsEndsTheStepLikeAFailedSolve)
{
  std::vector<FaceRecord> first;
  ASSERT_TRUE(HeadPose({make_face(head_rotation(0, 0, 0), 640, 360)}, 640, 360, 1.0f, first));
  const FaceDetectData2 before = *PreviousFaces().at(0);

  // Every landmark on the principal point, or not a number: the solver throws.
  const std::vector<cv::Point2f> coincident(468, cv::Point2f(320, 180));
  const std::vector<cv::Point2f> not_a_number(468, cv::Point2f(NAN, NAN));
  for (const auto &bad : {coincident, not_a_number}) {
    const auto moved = make_face(head_rotation(20, 0, 0), 640, 360, 2000, {300, 0});
    std::vector<FaceRecord> out;
    EXPECT_FALSE(HeadPose({moved, bad, moved}, 640, 360, 1.0f, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0]->yaw, 20, 1);
    ASSERT_EQ(PreviousFaces().size(), 1u);
    EXPECT_EQ(PreviousFaces()[0]->lm4_x, before.lm4_x);
    EXPECT_EQ(PreviousFaces()[0]->yaw, before.yaw);
  }
}

// A record whose eyebrow anchors are at (lx, ly) and (rx, ry).
FaceRecord anchors(int lx, int ly, int rx, int ry)
{
  FaceRecord r = MakeFaceDetectData();
  r->left_x = lx, r->left_y = ly, r->right_x = rx, r->right_y = ry;
  return r;
}

TEST_F(HeadPoseTest, SmoothingBlendsLargeMovesAndRepeatsSmallOnes)
{
  const std::vector<FaceRecord> previous = {anchors(100, 100, 200, 100)};
  previous[0]->yaw = 12;

  struct Case {
    int moved; // both anchors move by this many pixels along x
    int expected_left_x;
  };
  // k = 1 / sqrt(moved): (4, 4) gives 0.5, (16, 16) gives 0.25.
  for (const Case c : {Case{4, 102}, Case{16, 112}}) {
    FaceRecord r = anchors(100 + c.moved, 100, 200 + c.moved, 100);
    ASSERT_TRUE(SmoothEffectPoints(previous, r));
    EXPECT_EQ(r->left_x, c.expected_left_x) << c.moved;
    EXPECT_EQ(r->right_x, c.expected_left_x + 100) << c.moved;
    EXPECT_NE(r->yaw, 12);
  }

  // Moved by one pixel: the previous record again (angles included), as a copy of its own.
  FaceRecord still = anchors(101, 100, 201, 100);
  ASSERT_TRUE(SmoothEffectPoints(previous, still));
  EXPECT_EQ(still->left_x, 100);
  EXPECT_EQ(still->yaw, 12);
  EXPECT_NE(still.get(), previous[0].get());
  still->left_x = 999; // as scaling to the canvas does
  EXPECT_EQ(previous[0]->left_x, 100);

  // Moved by more than half the anchor spacing: no match, nothing changes.
  FaceRecord far = anchors(160, 100, 260, 100);
  EXPECT_FALSE(SmoothEffectPoints(previous, far));
  EXPECT_EQ(far->left_x, 160);
}

TEST_F(HeadPoseTest, EachFaceMatchesItsOwnPreviousFace)
{
  const std::vector<FaceRecord> previous = {anchors(100, 100, 200, 100), anchors(400, 100, 500, 100)};
  FaceRecord second = anchors(416, 100, 516, 100);
  ASSERT_TRUE(SmoothEffectPoints(previous, second));
  EXPECT_EQ(second->left_x, 412);
  FaceRecord first = anchors(101, 100, 201, 100);
  ASSERT_TRUE(SmoothEffectPoints(previous, first));
  EXPECT_EQ(first->right_x, 200);
}

TEST_F(HeadPoseTest, TheSameFaceTwiceRepeatsTheFirstReport)
{
  const auto face = make_face(head_rotation(20, -10, 5), 640, 360);
  std::vector<FaceRecord> first, second;
  ASSERT_TRUE(HeadPose({face}, 640, 360, 1.0f, first));
  auto moved = face;
  moved[67].x += 1;
  moved[297].x += 1;
  moved[1].x += 3; // a different pose input
  ASSERT_TRUE(HeadPose({moved}, 640, 360, 1.0f, second));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->left_x, first[0]->left_x);
  EXPECT_EQ(second[0]->yaw, first[0]->yaw);
  EXPECT_EQ(second[0]->pitch, first[0]->pitch);
  EXPECT_EQ(second[0]->roll, first[0]->roll);
}

} // namespace
