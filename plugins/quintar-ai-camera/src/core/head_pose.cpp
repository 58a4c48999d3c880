/*
 * Derives each face's yaw, pitch and roll and eleven anchor points from face-mesh landmarks.
 * HeadPose solves six landmarks against the fixed head model through SolvePnp, turns the rotation
 * vector into degrees with RotationToDegrees, and limits and signs those angles with AngleToInt.
 * It then reads the anchors divided by scale. SmoothEffectPoints compares the eyebrow anchors with
 * PreviousFaces, a process-wide list that each completed HeadPose replaces with copies of its
 * records, so each call smooths against the faces of the last completed call.
 */
#include "core/head_pose.hpp"
#include "core/pose_solver.hpp"

#include "common/util/saturating_cast.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace MediaPipe {
namespace {

// Yaw and pitch beyond this many degrees, either way, become kNoAngle.
constexpr float kLimitDegrees = 60.0f;
// A matched face whose larger anchor move is at most this many pixels is treated as still and
// keeps the previous record.
constexpr float kStillPixels = 2.0f;

// Landmarks paired with the 3-D head model.
constexpr int kPoseIndices[] = {1, 152, 33, 263, 62, 292};
// Model points in the order of kPoseIndices: the solve pairs the two lists by index.
const cv::Point3d kModel[] = {{0, 0, 0},        {0, -330, -65},     {-225, 170, -135},
                              {225, 170, -135}, {-150, -150, -125}, {150, -150, -125}};

float distance(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
  const float dx = static_cast<float>(ax) - static_cast<float>(bx);
  const float dy = static_cast<float>(ay) - static_cast<float>(by);
  return static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
}

// k is the weight of the old value, and the result is truncated toward zero. Example: k = 0.5, old
// 100 and new 108 give 104.
int32_t blend(int32_t old_value, int32_t new_value, float k)
{
  return static_cast<int32_t>(
      std::trunc(static_cast<float>(old_value) * k + static_cast<float>(new_value) * (1 - k)));
}

} // namespace

FaceRecord MakeFaceDetectData()
{
  return std::make_shared<FaceDetectData2>();
}

std::vector<FaceRecord> &PreviousFaces()
{
  static std::vector<FaceRecord> previous;
  return previous;
}

void RotationToDegrees(const cv::Vec3d &r, float &yaw, float &pitch, float &roll)
{
  // Turns the rotation vector into a quaternion, then into Euler angles. Example: r = (0, 0.5, 0)
  // gives w = cos 0.25 and y = sin 0.25, so sin_yaw = sin 0.5, yaw = 28.6 degrees, and pitch and
  // roll are 0.
  const auto theta = static_cast<float>(cv::norm(r));
  float w = 1, x = 0, y = 0, z = 0;
  // A zero rotation has no axis: it is the identity.
  if (theta > 0) {
    w = std::cos(theta * 0.5f);
    const float s = std::sin(theta * 0.5f);
    x = static_cast<float>(s * r[0] / theta);
    y = static_cast<float>(s * r[1] / theta);
    z = static_cast<float>(s * r[2] / theta);
  }
  const auto pitch_rad =
      static_cast<float>(std::atan(2.0 * (w * x + y * z) / (1.0 - 2.0 * static_cast<double>(x * x + y * y))));
  const double sin_yaw = std::clamp(2.0 * static_cast<double>(w * y - z * x), -1.0, 1.0);
  const auto yaw_rad = static_cast<float>(std::asin(sin_yaw));
  const auto roll_rad =
      static_cast<float>(std::atan(2.0 * (w * z + x * y) / (1.0 - 2.0 * static_cast<double>(y * y + z * z))));
  const auto degrees = [](float rad) { return static_cast<float>(rad / 3.141592653589793 * 180); };
  yaw = degrees(yaw_rad);
  pitch = degrees(pitch_rad);
  roll = degrees(roll_rad);
}

int32_t AngleToInt(float a, const std::string &which)
{
  // Near yaw +-90 degrees the angle formulas give 0/0: a NaN (or infinite) angle has no value.
  if (!std::isfinite(a))
    return kNoAngle;
  if (which == "yaw")
    return std::fabs(a) > kLimitDegrees ? kNoAngle : static_cast<int32_t>(a);
  if (which == "pitch")
    return std::fabs(a) > kLimitDegrees ? kNoAngle : static_cast<int32_t>(-a);
  return quintar::saturating_trunc<int32_t>(-a);
}

bool SmoothEffectPoints(const std::vector<FaceRecord> &previous, FaceRecord &record)
{
  FaceDetectData2 &r = *record;
  const float spacing = distance(r.left_x, r.left_y, r.right_x, r.right_y);
  for (const FaceRecord &p : previous) {
    const float dl = distance(p->left_x, p->left_y, r.left_x, r.left_y);
    const float dr = distance(p->right_x, p->right_y, r.right_x, r.right_y);
    // A match needs the nearer anchor to have moved less than half the anchor spacing. With a
    // spacing of 0 nothing matches.
    if (!(std::min(dl, dr) < 0.5f * spacing))
      continue;
    if (std::max(dl, dr) > kStillPixels) {
      // k falls as the mean move grows: a mean of 4 pixels gives k = 0.5, and a mean of 9 gives
      // 1/3 (old 100 and new 109 give 106). Because the larger move is over 2 pixels, the mean is
      // over 1 and k stays below 1.
      const auto k = static_cast<float>(1.0 / std::sqrt((static_cast<double>(dl) + dr) * 0.5));
      r.left_x = blend(p->left_x, r.left_x, k);
      r.left_y = blend(p->left_y, r.left_y, k);
      r.right_x = blend(p->right_x, r.right_x, k);
      r.right_y = blend(p->right_y, r.right_y, k);
    } else {
      // A copy: the record is scaled to the canvas later, the previous face must stay as it is.
      record = std::make_shared<FaceDetectData2>(*p);
    }
    return true;
  }
  return false;
}

bool HeadPose(const FaceLists &faces, int width, int height, float scale, std::vector<FaceRecord> &out)
{
  // Pinhole camera whose focal length is the frame width, centred at the halved sides (integer
  // division), with no lens distortion.
  const cv::Matx33d camera(width, 0, width / 2, 0, width, height / 2, 0, 0, 1);
  const cv::Vec4d distortion(0, 0, 0, 0);
  const std::vector<cv::Point3d> model(std::begin(kModel), std::end(kModel));
  std::vector<FaceRecord> done;
  for (const auto &face : faces) {
    // Too few landmarks for the pose: the face stays in the subscribers' points only.
    if (face.size() < kPoseLandmarks)
      continue;
    std::vector<cv::Point2d> image;
    for (int index : kPoseIndices)
      image.emplace_back(face[index].x, face[index].y);
    cv::Vec3d rotation, translation;
    bool solved = false;
    try {
      solved = SolvePnp(model, image, camera, distortion, rotation, translation);
    } catch (const std::exception &) {
      // Coincident or non-finite points make the solver throw (cv::Exception) rather than answer
      // false; whatever else it throws is a failed solve too.
    }
    // One failed solve ends the whole step before PreviousFaces is replaced.
    if (!solved)
      return false;

    float yaw = 0, pitch = 0, roll = 0;
    RotationToDegrees(rotation, yaw, pitch, roll);
    FaceRecord record = MakeFaceDetectData();
    FaceDetectData2 &r = *record;
    r.yaw = AngleToInt(yaw, "yaw");
    r.pitch = AngleToInt(pitch, "pitch");
    r.roll = AngleToInt(roll, "roll");
    const auto px = [&](int index, int32_t &x, int32_t &y) {
      // Anchors are divided by scale and truncated to integers, while the pose used the unscaled
      // landmarks.
      x = static_cast<int32_t>(face[index].x / scale);
      y = static_cast<int32_t>(face[index].y / scale);
    };
    px(297, r.right_x, r.right_y);
    px(67, r.left_x, r.left_y);
    px(4, r.lm4_x, r.lm4_y);
    px(50, r.lm50_x, r.lm50_y);
    px(280, r.lm280_x, r.lm280_y);
    px(61, r.lm61_x, r.lm61_y);
    px(291, r.lm291_x, r.lm291_y);
    px(130, r.lm130_x, r.lm130_y);
    px(155, r.lm155_x, r.lm155_y);
    px(362, r.lm362_x, r.lm362_y);
    px(359, r.lm359_x, r.lm359_y);
    SmoothEffectPoints(PreviousFaces(), record);
    out.push_back(record);
    done.push_back(record);
  }
  // Reached only when every face solved; an empty face list clears the previous faces. The copies
  // keep image pixels when the records in out are scaled later.
  std::vector<FaceRecord> &previous = PreviousFaces();
  previous.clear();
  for (const FaceRecord &r : done)
    previous.push_back(std::make_shared<FaceDetectData2>(*r));
  return true;
}

} // namespace MediaPipe
