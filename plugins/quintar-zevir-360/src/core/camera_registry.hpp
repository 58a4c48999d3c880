#pragma once
// The plug-in's list of connected cameras by serial, the current camera and its device.
// UI thread only; current_device never returns an empty pointer.

#include "camera.hpp"
#include "ziro360_impl.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quintar::wc {

class CameraRegistry {
public:
  static CameraRegistry &instance();

  // Re-reads the SDK's camera list; the number of cameras with a serial.
  int refresh_devices();
  // The sources of connected, active cameras; index of the current camera in matched, else 0
  // after making the first matched one current, else -1.
  int match_sources(const std::vector<Camera> &sources, std::vector<Camera> &matched);
  std::shared_ptr<CZiro360Impl> current_device();
  bool select_camera(const Camera &camera);
  Camera &current_camera() { return current_camera_; }

  // The device of a serial (null when unknown).
  std::shared_ptr<CZiro360Impl> device(const std::string &serial) const;
  size_t device_count() const { return devices_.size(); }
  // Forgets every device and the current camera (tests).
  void clear();

private:
  CameraRegistry() = default;
  static std::shared_ptr<CZiro360Impl> fallback();

  std::map<std::string, std::shared_ptr<CZiro360Impl>> devices_;
  std::set<std::string> previous_serials_;
  std::shared_ptr<CZiro360Impl> current_device_;
  Camera current_camera_;
  std::mutex mutex_;
};

} // namespace quintar::wc

using quintar::wc::CameraRegistry;
