/*
 * Keeps the connected cameras by serial, rebuilt from the SDK's camera list by refresh_devices,
 * together with the current camera and its device. match_sources pairs OBS sources with active
 * devices and makes the first matched one current when none of them is; select_camera switches the
 * current camera directly. Each switch of the current device also calls ConfigLinkRegistry::select
 * with that serial. While no device is current, current_device hands out one shared fallback
 * device.
 */
#include "camera_registry.hpp"

#include "config_link_registry.hpp"

#include <obs.h>

namespace quintar::wc {

CameraRegistry &CameraRegistry::instance()
{
  // A function-local static, built once on the first call.
  static CameraRegistry registry;
  return registry;
}

std::shared_ptr<CZiro360Impl> CameraRegistry::fallback()
{
  // Built once from an empty UVCCameraInfo and shared by every caller, so current_device can
  // return it instead of an empty pointer.
  static std::shared_ptr<CZiro360Impl> device = CZiro360Impl::Create(uvc::UVCCameraInfo{});
  return device;
}

int CameraRegistry::refresh_devices()
{
  // These statics persist across calls: the device list is logged only the first time it is
  // non-empty, and the serial failure message is logged at most ten times over the process.
  static bool listed_once = false;
  static int serial_failures_logged = 0;

  std::vector<uvc::UVCCameraInfo> list;
  uvc::GetUVCCameraList(list);
  if (!listed_once && !list.empty()) {
    listed_once = true;
    for (const auto &info : list)
      blog(LOG_INFO, "[quintar: webcam] sdk find dev: %s pid: 0x%04x, vid: 0x%04x, friendly_name:%s",
           info.device_path.c_str(), info.product_id, info.vendor_id, info.friendly_name.c_str());
  }

  std::set<std::string> seen;
  for (const auto &info : list) {
    auto device = CZiro360Impl::Create(info);
    std::string serial;
    // A device with no readable serial is skipped and never added to seen, so an entry it had
    // before is dropped below.
    if (!device->ext().GetSerialNumber(serial) || serial.empty()) {
      if (serial_failures_logged < 10) {
        ++serial_failures_logged;
        blog(LOG_INFO, "[quintar: webcam] 360impl initialize failed");
      }
      continue;
    }
    device->set_serial(serial);
    device->set_settings(ConfigLinkRegistry::instance().create(device->model(), serial));
    seen.insert(serial);
    // A known serial keeps its existing device object and the fresh one is discarded; erasing it
    // from previous_serials_ keeps it from being removed below.
    if (devices_.count(serial)) {
      previous_serials_.erase(serial);
      continue;
    }
    // Stored settings are applied only to devices that are new in this pass.
    device->ApplyStoredSettings();
    devices_[serial] = std::move(device);
  }
  // previous_serials_ now holds only serials seen last time but not in this pass, for example
  // {A,B} before and {A} now leaves {B}.
  for (const std::string &gone : previous_serials_)
    devices_.erase(gone);
  previous_serials_ = seen;

  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once its device is gone, the current device is cleared, so current_device falls back.
    if (current_device_ && !devices_.count(current_device_->serial()))
      current_device_.reset();
  }
  return static_cast<int>(seen.size());
}

int CameraRegistry::match_sources(const std::vector<Camera> &sources, std::vector<Camera> &matched)
{
  matched.clear();
  int index = -1;
  std::shared_ptr<CZiro360Impl> first;
  for (const Camera &source : sources) {
    bool listed = false;
    for (const Camera &m : matched)
      listed = listed || (!m.device_id.empty() ? m.device_id == source.device_id : m.name == source.name);
    if (listed)
      continue;
    std::shared_ptr<CZiro360Impl> device;
    // The first device in serial order whose Matches accepts the source; unknown or inactive
    // devices give no entry.
    for (const auto &[serial, d] : devices_)
      if (d->Matches(source)) {
        device = d;
        break;
      }
    if (!device || !device->IsActive())
      continue;
    Camera copy = source;
    copy.device_text = device->extra_text();
    copy.serial = device->serial();
    matched.push_back(copy);
    std::lock_guard<std::mutex> lock(mutex_);
    if (device == current_device_)
      index = static_cast<int>(matched.size()) - 1;
    if (matched.size() == 1)
      first = device;
  }
  if (index >= 0)
    return index;
  // The current device is not among the matches, so the first match becomes current. With two
  // matches and no current device, the result is 0 and matched[0]'s serial is selected.
  if (!matched.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_camera_ = matched[0];
    current_device_ = first;
    ConfigLinkRegistry::instance().select(matched[0].serial);
    return 0;
  }
  return -1;
}

std::shared_ptr<CZiro360Impl> CameraRegistry::current_device()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return current_device_ ? current_device_ : fallback();
}

bool CameraRegistry::select_camera(const Camera &camera)
{
  auto it = devices_.find(camera.serial);
  if (it == devices_.end())
    return false;
  uvc::DeviceStatus status{};
  // A failed status read does not block the switch; only a reported active value of 0 does.
  if (it->second->ext().GetDeviceStatus(status)) {
    if (status.active == 0)
      return false;
  } else {
    log_device_status_failed();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Reselecting the current device leaves current_camera_ untouched and does not select the config
  // again.
  if (current_device_ != it->second) {
    current_camera_ = camera;
    current_device_ = it->second;
    ConfigLinkRegistry::instance().select(camera.serial);
  }
  return true;
}

std::shared_ptr<CZiro360Impl> CameraRegistry::device(const std::string &serial) const
{
  auto it = devices_.find(serial);
  return it == devices_.end() ? nullptr : it->second;
}

void CameraRegistry::clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.clear();
  previous_serials_.clear();
  current_device_.reset();
  current_camera_ = Camera{};
}

} // namespace quintar::wc
