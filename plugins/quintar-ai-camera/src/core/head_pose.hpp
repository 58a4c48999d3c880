#pragma once
// Head pose from six face-mesh landmarks (a perspective-n-point solve against a fixed head
// model) and the eleven effect anchor points, with the two eyebrow anchors smoothed against
// the previous detection.

#include <opencv2/core/types.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MediaPipe {

// Angles of no usable value.
inline constexpr int32_t kNoAngle = 1000;
// The pose step reads landmarks up to this index.
inline constexpr size_t kPoseLandmarks = 363;

struct FaceDetectData2 {
  int32_t yaw = kNoAngle, pitch = kNoAngle, roll = kNoAngle;
  int32_t right_x = 0, right_y = 0; // landmark 297
  int32_t left_x = 0, left_y = 0;   // landmark 67
  int32_t lm4_x = 0, lm4_y = 0;
  int32_t lm50_x = 0, lm50_y = 0;
  int32_t lm280_x = 0, lm280_y = 0;
  int32_t lm61_x = 0, lm61_y = 0;
  int32_t lm291_x = 0, lm291_y = 0;
  int32_t lm130_x = 0, lm130_y = 0;
  int32_t lm155_x = 0, lm155_y = 0;
  int32_t lm362_x = 0, lm362_y = 0;
  int32_t lm359_x = 0, lm359_y = 0;
};
using FaceRecord = std::shared_ptr<FaceDetectData2>;
using FaceLists = std::vector<std::vector<cv::Point2f>>;

FaceRecord MakeFaceDetectData();

// One record per face with at least kPoseLandmarks points (shorter lists are skipped), appended
// to out. False when a solve failed: that ends the step (earlier records stay in out) and the
// previous faces keep their content; otherwise the previous faces become copies of out.
bool HeadPose(const FaceLists &faces, int width, int height, float scale, std::vector<FaceRecord> &out);

// Yaw, pitch and roll in degrees (before AngleToInt) of a rotation vector; a zero vector is the
// identity rotation.
void RotationToDegrees(const cv::Vec3d &rotation, float &yaw, float &pitch, float &roll);

// "yaw": 1000 beyond 60 degrees either way, else truncated; "pitch": the same, sign reversed;
// anything else (roll): sign reversed, truncated, no limit but the integer's range. An angle
// that is not finite is 1000 for all three.
int32_t AngleToInt(float degrees, const std::string &which);

// Matches the record with the first previous face whose nearer eyebrow anchor lies within half
// the record's anchor spacing. A match moved by more than 2 pixels is blended toward the old
// anchors; one moved less is replaced by a copy of the previous record. True on a match.
bool SmoothEffectPoints(const std::vector<FaceRecord> &previous, FaceRecord &record);

// The previous faces of the process (image pixels of the last completed pose step).
std::vector<FaceRecord> &PreviousFaces();

} // namespace MediaPipe
