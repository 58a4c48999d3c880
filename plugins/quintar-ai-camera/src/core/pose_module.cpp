// The head pose's module: OpenCV's solvePnP.
#include "core/pose_solver.hpp"

#include <opencv2/calib3d.hpp>

// Exported unmangled and with default visibility so the plug-in finds it by kPoseModuleSymbol.
// With the extrinsic guess off, rotation and translation serve only as outputs.
extern "C" __attribute__((visibility("default"))) bool
quintar_ai_camera_solve_pnp(const std::vector<cv::Point3d> &model, const std::vector<cv::Point2d> &image,
                            const cv::Matx33d &camera, const cv::Vec4d &distortion, cv::Vec3d &rotation,
                            cv::Vec3d &translation)
{
  return cv::solvePnP(model, image, camera, distortion, rotation, translation, false, cv::SOLVEPNP_ITERATIVE);
}
