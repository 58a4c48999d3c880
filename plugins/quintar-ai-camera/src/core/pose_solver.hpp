#pragma once
// OpenCV's solvePnP for the head pose, kept in a module of its own (libquintar-ai-camera-pose.so.1
// beside the plug-in) that is opened on the first face: OpenCV's calib3d module, with features2d
// and flann behind it, stays out of OBS until a face is tracked. OBS opens every "*.so" of its
// plug-in folder, so the module's name ends in ".so.1".

#include <opencv2/core.hpp>

#include <vector>

namespace MediaPipe {

inline constexpr char kPoseModuleFile[] = "libquintar-ai-camera-pose.so.1";
inline constexpr char kPoseModuleSymbol[] = "quintar_ai_camera_solve_pnp";

using SolvePnpFn = bool (*)(const std::vector<cv::Point3d> &model, const std::vector<cv::Point2d> &image,
                            const cv::Matx33d &camera, const cv::Vec4d &distortion, cv::Vec3d &rotation,
                            cv::Vec3d &translation);

// cv::solvePnP (iterative, no extrinsic guess) from the module; what it throws passes through.
// False when the module cannot be opened: it is looked for once, beside the binary that holds
// this code (the plug-in's folder), and its absence is logged once.
bool SolvePnp(const std::vector<cv::Point3d> &model, const std::vector<cv::Point2d> &image,
              const cv::Matx33d &camera, const cv::Vec4d &distortion, cv::Vec3d &rotation,
              cv::Vec3d &translation);

} // namespace MediaPipe
