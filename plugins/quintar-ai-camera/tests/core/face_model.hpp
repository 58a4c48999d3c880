#pragma once
// Synthetic face-mesh faces: the head model's landmarks (and the effect anchors) projected by a
// known rotation through the camera the pose step assumes.

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ac_test {

// Rotation about the camera axes, in degrees, applied to a head that faces the camera.
inline cv::Matx33d head_rotation(double yaw, double pitch, double roll)
{
  const auto rot = [](const cv::Vec3d &axis, double degrees) {
    cv::Matx33d r;
    cv::Rodrigues(axis * (degrees * CV_PI / 180.0), r);
    return r;
  };
  // The head model looks along +z with y up; the camera along +z with y down.
  const cv::Matx33d facing = rot({1, 0, 0}, 180);
  return rot({0, 0, 1}, roll) * rot({0, 1, 0}, yaw) * rot({1, 0, 0}, pitch) * facing;
}

// A 468-point face for a frame of width x height, landmarks placed as the head model has them
// (the others on a ring), seen under the rotation at distance z.
inline std::vector<cv::Point2f> make_face(const cv::Matx33d &rotation, int width, int height, double z = 2000,
                                          cv::Point2d shift = {0, 0})
{
  static const std::map<int, cv::Point3d> model = {
      {1, {0, 0, 0}},           {152, {0, -330, -65}},    {33, {-225, 170, -135}}, {263, {225, 170, -135}},
      {62, {-150, -150, -125}}, {292, {150, -150, -125}}, {67, {-150, 300, -150}}, {297, {150, 300, -150}},
      {4, {0, -20, -10}},       {50, {-170, -30, -120}},  {280, {170, -30, -120}}, {61, {-155, -150, -125}},
      {291, {155, -150, -125}}, {130, {-230, 170, -140}}, {155, {-90, 170, -130}}, {359, {230, 170, -140}},
      {362, {90, 170, -130}}};
  std::vector<cv::Point3d> points;
  for (int i = 0; i < 468; ++i) {
    auto it = model.find(i);
    if (it != model.end()) {
      points.push_back(it->second);
    } else {
      const double a = 2 * CV_PI * i / 468;
      points.emplace_back(260 * std::cos(a), 340 * std::sin(a) - 20, -160);
    }
  }
  cv::Vec3d rvec;
  cv::Rodrigues(rotation, rvec);
  const cv::Matx33d camera(width, 0, width / 2, 0, width, height / 2, 0, 0, 1);
  std::vector<cv::Point2d> image;
  cv::projectPoints(points, rvec, cv::Vec3d(shift.x, shift.y, z), camera, cv::Vec4d(), image);
  std::vector<cv::Point2f> face;
  for (const auto &p : image)
    face.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  return face;
}

// The face-tracking stand-in's replay file: one face looking at the camera on every frame.
inline std::string face_replay()
{
  const int width = 640, height = 360;
  const auto face = make_face(head_rotation(0, 0, 0), width, height);
  std::string text = "frame 0-\nface";
  for (const auto &p : face)
    text += " " + std::to_string(p.x / width) + " " + std::to_string(p.y / height);
  return text + "\n";
}

// The faces of tests/data/head-pose-nan: one face line each (fractions of a 640x360 frame) of
// the head model seen within about 1e-7 rad of yaw +-90 degrees, where the pose's angle formulas
// give 0/0: a NaN pitch, a NaN roll, or both.
struct NanPoseFace {
  const char *file;
  bool pitch_nan, roll_nan;
};
inline constexpr NanPoseFace kNanPoseFaces[] = {{"face_pitch_nan_640x360.txt", true, false},
                                                {"face_roll_nan_640x360.txt", false, true},
                                                {"face_both_nan_640x360.txt", true, true}};

// The face line of such a file, with its line end.
inline std::string nan_pose_face_line(const NanPoseFace &face)
{
  std::ifstream in(std::string(AC_NAN_POSE_DIR) + "/" + face.file);
  std::string line;
  std::getline(in, line);
  return line + "\n";
}

// A replay face line's landmarks in pixels of a width x height frame, as the face-tracking
// stand-in computes them.
inline std::vector<cv::Point2f> replay_line_points(const std::string &line, int width, int height)
{
  std::istringstream in(line);
  std::string word;
  in >> word; // "face"
  std::vector<cv::Point2f> points;
  float x = 0, y = 0;
  while (in >> x >> y)
    points.emplace_back(x * static_cast<float>(width), y * static_cast<float>(height));
  return points;
}

} // namespace ac_test
