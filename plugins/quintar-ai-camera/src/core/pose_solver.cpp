#include "core/pose_solver.hpp"

#include "common/platform/dynlib.hpp"

#include <obs-module.h>

#include <mutex>
#include <string>

namespace MediaPipe {
namespace {

constexpr char kLogPoseModuleMissing[] =
    "[quintar ai-camera] head pose unavailable, faces go without pose: %s";

// The module's solver, looked for once: beside the binary that holds this code (the plug-in's
// folder) and nowhere else. Null when it cannot be opened (logged once).
SolvePnpFn pose_solver()
{
  static std::mutex mutex;
  static bool tried = false;
  static SolvePnpFn solve = nullptr;
  std::lock_guard lock(mutex);
  if (tried)
    return solve;
  tried = true;
  std::string error;
  solve = reinterpret_cast<SolvePnpFn>(quintar::platform::symbol_beside(
      reinterpret_cast<const void *>(&SolvePnp), kPoseModuleFile, kPoseModuleSymbol, &error));
  if (!solve)
    blog(LOG_WARNING, kLogPoseModuleMissing, error.c_str());
  return solve;
}

} // namespace

bool SolvePnp(const std::vector<cv::Point3d> &model, const std::vector<cv::Point2d> &image,
              const cv::Matx33d &camera, const cv::Vec4d &distortion, cv::Vec3d &rotation,
              cv::Vec3d &translation)
{
  const SolvePnpFn solve = pose_solver();
  return solve && solve(model, image, camera, distortion, rotation, translation);
}

} // namespace MediaPipe
