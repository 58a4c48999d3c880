#include "core/pose_solver.hpp"

#include "common/platform/dynlib.hpp"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace MediaPipe {
namespace {

// Beside the binary that holds this code (the plug-in's folder), else where the build put it.
SolvePnpFn open_module()
{
  std::vector<std::string> paths;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&SolvePnp), &info) != 0 && info.dli_fname) {
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos)
      paths.push_back(self.substr(0, slash + 1) + kPoseModuleFile);
  }
#ifdef AC_POSE_MODULE
  paths.push_back(AC_POSE_MODULE);
#endif
  std::string errors;
  for (const std::string &path : paths) {
    auto module = quintar::platform::DynamicLibrary::open(path);
    if (!module) {
      errors += (errors.empty() ? "" : "; ") + quintar::platform::DynamicLibrary::last_error();
      continue;
    }
    if (auto solve = module->function<SolvePnpFn>(kPoseModuleSymbol)) {
      module->leave_loaded(); // for the rest of the process
      return solve;
    }
    errors += (errors.empty() ? "" : "; ") + path + ": no " + kPoseModuleSymbol;
  }
  throw std::runtime_error(std::string("cannot open ") + kPoseModuleFile + ": " + errors);
}

} // namespace

bool SolvePnp(const std::vector<cv::Point3d> &model, const std::vector<cv::Point2d> &image, const cv::Matx33d &camera,
              const cv::Vec4d &distortion, cv::Vec3d &rotation, cv::Vec3d &translation)
{
  static std::mutex mutex;
  static SolvePnpFn solve = nullptr;
  SolvePnpFn fn;
  {
    std::lock_guard lock(mutex);
    if (!solve)
      solve = open_module();
    fn = solve;
  }
  return fn(model, image, camera, distortion, rotation, translation);
}

} // namespace MediaPipe
