/*
 * Points a capture source at a USB camera and gives it a resolution that suits the canvas. Device
 * ids from the source's device list are parsed into bus, vid and pid. Resolution items go into
 * ResolutionRadioStrategy, which groups them by aspect class and prefers 1920x1080, then 1280x720,
 * else the middle size by area. PhysicalCameraSource adopts or creates the source, writes the
 * device, runs its modified callback, then writes the resolution and updates the source.
 */
#include "common/obs/physical_camera.hpp"

#include "common/log/logger.hpp"
#include "common/util/string_utils.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quintar {

namespace {
constexpr const char *kPathSeparator = ":\\\\?\\"; // :\\?\  between name and path
constexpr const char *kPathPrefix = "\\\\?\\";     // \\?\  at the start of the path
constexpr const char *kHashEscape = "#22";

std::string size_text(int width, int height)
{
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%dx%d", width, height);
  return buf;
}

std::string size_text(const ResolutionRadioStrategy::Size &size)
{
  return size_text(size.first, size.second);
}
} // namespace

CameraDeviceId parse_device_id(const std::string &device_id)
{
  CameraDeviceId dev;
  std::vector<std::string> parts = split(device_id, kPathSeparator);
  if (parts.size() < 2)
    return dev;
  dev.name = parts[0];
  dev.path = std::string(kPathPrefix) + parts[1];
  dev.id = device_id;

  std::vector<std::string> pieces = split(parts[1], kHashEscape);
  // Fewer than four pieces leave bus empty, so is_usb() is false and pieces[1] is not read below.
  if (pieces.size() >= 4)
    dev.bus = pieces[0];
  if (dev.is_usb()) {
    bool have_vid = false, have_pid = false;
    // Only the first vid_ and the first pid_ field are kept, each without its four-character
    // prefix.
    for (const std::string &field : split(pieces[1], "&")) {
      if (!have_vid && starts_with(field, "vid_")) {
        dev.vid = field.substr(4);
        have_vid = true;
      } else if (!have_pid && starts_with(field, "pid_")) {
        dev.pid = field.substr(4);
        have_pid = true;
      }
    }
  }
  return dev;
}

AspectClass aspect_class(uint64_t width, uint64_t height)
{
  // Also covers an unreadable canvas, which canvas_size reports as 0x0.
  if (height == 0)
    return kAspectOther;
  float ratio = static_cast<float>(width) / static_cast<float>(height);
  // Both sides are float quotients, so exact ratios match: 1920/1080 gives the same float as 16/9,
  // while 1366x768 (about 1.7786) becomes kAspectOther.
  if (std::fabs(ratio - 16.0f / 9.0f) < FLT_EPSILON)
    return kAspect16x9;
  if (std::fabs(ratio - 4.0f / 3.0f) < FLT_EPSILON)
    return kAspect4x3;
  return kAspectOther;
}

namespace {
void canvas_size(uint64_t &width, uint64_t &height)
{
  width = height = 0;
  if (config_t *profile = obs_frontend_get_profile_config()) {
    width = config_get_uint(profile, "Video", "BaseCX");
    height = config_get_uint(profile, "Video", "BaseCY");
  }
}
} // namespace

AspectClass canvas_aspect_class()
{
  uint64_t w, h;
  canvas_size(w, h);
  return aspect_class(w, h);
}

bool parse_resolution(const char *text, int &width, int &height)
{
  int w = 0, h = 0;
  if (!text || std::sscanf(text, "%dx%d", &w, &h) != 2)
    return false;
  width = w;
  height = h;
  return true;
}

// ---- ResolutionRadioStrategy ------------------------------------------------------------

void ResolutionRadioStrategy::add(int width, int height)
{
  if (width == 0 || height == 0)
    return;
  const int cls = aspect_class(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  int priority = 0;
  if (width == 1920 && height == 1080)
    priority = 1;
  else if (width == 1280 && height == 720)
    priority = 2;
  if (priority) {
    priorities_[priority] = {width, height};
    class_priorities_[cls][priority] = {width, height};
  }
  lists_[cls].emplace_back(width, height);
}

ResolutionRadioStrategy::Size ResolutionRadioStrategy::pick(int aspect) const
{
  // Any value outside 0..2, kAspectAny included, drops the class filter: the global priority map,
  // then the first non-empty list in the order 16:9, 4:3, other.
  const bool any = aspect < 0 || aspect > kAspectOther;
  const std::map<int, Size> &prio = any ? priorities_ : class_priorities_[aspect];
  for (int p : {1, 2}) {
    if (auto it = prio.find(p); it != prio.end())
      return it->second;
  }

  const std::vector<Size> *list = nullptr;
  if (any) {
    for (const auto &l : lists_) {
      if (!l.empty()) {
        list = &l;
        break;
      }
    }
  } else {
    list = &lists_[aspect];
  }
  if (!list || list->empty())
    return {0, 0};

  // Sorted by area, largest first, with 64-bit products. Example: 1024x768, 640x480, 800x600 sorts
  // to 1024x768, 800x600, 640x480, and index 3/2 = 1 gives 800x600.
  std::vector<Size> sorted = *list;
  std::sort(sorted.begin(), sorted.end(), [](const Size &a, const Size &b) {
    return int64_t(a.first) * a.second > int64_t(b.first) * b.second;
  });
  return sorted[sorted.size() / 2];
}

ResolutionRadioStrategy::Size ResolutionRadioStrategy::choose(bool canvas_16x9, bool canvas_4x3,
                                                              bool &matched) const
{
  matched = false;
  if (canvas_16x9 || canvas_4x3) {
    Size s = pick(canvas_16x9 ? kAspect16x9 : kAspect4x3);
    // Example: a 16:9 canvas with only 640x480 and 320x240 finds nothing of its class, so matched
    // is false and the fallback returns 320x240.
    matched = s != Size{0, 0};
    return matched ? s : pick(kAspectAny);
  }
  return pick(kAspectAny);
}

// ---- CameraProperties -------------------------------------------------------------------

void CameraProperties::get_devices(std::vector<CameraDeviceId> &devices) const
{
  devices.clear();
  obs_property_t *list = props_ ? obs_properties_get(props_, kVideoDeviceIdKey) : nullptr;
  if (!list)
    return;
  size_t count = obs_property_list_item_count(list);
  for (size_t i = 0; i < count; ++i) {
    const char *value = obs_property_list_item_string(list, i);
    if (!value)
      continue;
    CameraDeviceId dev = parse_device_id(value);
    if (!dev.name.empty() && !dev.path.empty())
      devices.push_back(std::move(dev));
  }
}

std::shared_ptr<ResolutionRadioStrategy> CameraProperties::get_resolution_strategy() const
{
  obs_property_t *list = props_ ? obs_properties_get(props_, kResolutionKey) : nullptr;
  if (!list)
    return nullptr;
  auto strategy = std::make_shared<ResolutionRadioStrategy>();
  size_t count = obs_property_list_item_count(list);
  for (size_t i = 0; i < count; ++i) {
    int w, h;
    if (parse_resolution(obs_property_list_item_name(list, i), w, h))
      strategy->add(w, h);
  }
  return strategy;
}

// ---- PhysicalCameraSource ---------------------------------------------------------------

PhysicalCameraSource::PhysicalCameraSource(obs_source_t *existing, bool activate)
    : DshowSource(ObsSource::adopt(existing ? obs_source_get_ref(existing) : nullptr))
{
  // Any other source is left untouched, with usb_found_ false, so is_valid() reports it unusable.
  if (!is_camera_input())
    return;

  CameraProperties props(source_);
  std::vector<CameraDeviceId> devices;
  props.get_devices(devices);
  auto usb = std::find_if(devices.begin(), devices.end(), [](const CameraDeviceId &d) { return d.is_usb(); });
  if (usb == devices.end())
    return;
  usb_found_ = true;

  {
    // The settings and their source reference live only in this block, so both are released before
    // activation.
    ObsSourceSettings settings(source_);
    const char *current = settings.get_c_str(kVideoDeviceIdKey);
    // A source already on a USB device is left alone; a missing or non-USB id is replaced by the
    // first USB entry.
    if (!current || !parse_device_id(current).is_usb()) {
      obs_data_set_string(settings.data(), kVideoDeviceIdKey, usb->id.c_str());
      // The device is stored and its callback run before the resolution list is read, so the
      // strategy sees the list refreshed for the new device.
      props.property_modified(kVideoDeviceIdKey, settings.data());
      if (auto strategy = props.get_resolution_strategy()) {
        obs_data_set_string(settings.data(), kResolutionKey,
                            size_text(strategy->pick(canvas_aspect_class())).c_str());
        obs_data_set_int(settings.data(), kResTypeKey, 1);
      }
      settings.update();
    }
  }

  if (activate && !is_active())
    call_activate(source_, true);
}

PhysicalCameraSource::PhysicalCameraSource(const char *name, bool activate, obs_data_t *settings)
    : DshowSource(kDshowInputId, name, settings, nullptr)
{
  if (!source_)
    return;
  set_up_created(activate, settings != nullptr);
}

void PhysicalCameraSource::set_up_created(bool activate, bool have_settings)
{
  if (!have_settings) {
    uint64_t w, h;
    canvas_size(w, h);
    ObsDataT fresh;
    obs_data_set_int(fresh.data(), kResTypeKey, 1);
    obs_data_set_bool(fresh.data(), kActiveKey, activate);
    obs_data_set_string(fresh.data(), kResolutionKey, size_text(int(w), int(h)).c_str());
    obs_source_update(source_, fresh.data());
  }

  CameraProperties props(source_);
  if (!props.properties())
    return;
  ObsSourceSettings settings(source_);
  ResolutionRadioStrategy strategy;

  // The device property must come before the resolution property: the device is set first, and the
  // break after reading the resolutions ends the walk.
  for (obs_property_t *p = obs_properties_first(props.properties()); p; obs_property_next(&p)) {
    const char *pname = obs_property_name(p);
    if (!pname)
      continue;
    if (std::strcmp(pname, kVideoDeviceIdKey) == 0) {
      log_printf(LOG_INFO, "[Camera] id: = %s", pname);
      std::string value;
      size_t count = obs_property_list_item_count(p);
      for (size_t i = 0; i < count; ++i) {
        const char *v = obs_property_list_item_string(p, i);
        // value ends as the first item for which contains_usb holds, or the last item read; an
        // empty list leaves the device setting unchanged.
        value = v ? v : "";
        if (contains_usb(v)) {
          usb_found_ = true;
          break;
        }
      }
      if (!value.empty()) {
        obs_data_set_string(settings.data(), kVideoDeviceIdKey, value.c_str());
        obs_property_modified(p, settings.data());
      }
    } else if (std::strcmp(pname, kResolutionKey) == 0) {
      size_t count = obs_property_list_item_count(p);
      for (size_t i = 0; i < count; ++i) {
        const char *item = obs_property_list_item_name(p, i);
        log_printf(LOG_INFO, "Cur camera solution: %s", item ? item : "");
        int w, h;
        if (parse_resolution(item, w, h))
          strategy.add(w, h);
      }
      break;
    }
  }

  const AspectClass canvas = canvas_aspect_class();
  bool matched = false;
  auto chosen = strategy.choose(canvas == kAspect16x9, canvas == kAspect4x3, matched);
  // True only when the size came from the canvas's own class; a canvas of neither class never
  // matches.
  fits_canvas_ = matched;
  obs_data_set_string(settings.data(), kResolutionKey, size_text(chosen).c_str());
  obs_data_set_bool(settings.data(), kActiveKey, activate);
  settings.update();
}

bool PhysicalCameraSource::is_valid() const
{
  return source_ && is_camera_input() && usb_found_;
}

} // namespace quintar
