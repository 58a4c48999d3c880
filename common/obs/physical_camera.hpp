#pragma once
// Set-up of a capture source that shows a real USB camera at a resolution fitting the canvas:
// device ids, the device and resolution lists of a capture source, the resolution choice.

#include "common/obs/camera_source.hpp"
#include "common/obs/obs_wrappers.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quintar {

// One capture device as the capture source encodes it: the name, ":\\?\" and the rest of
// the device path with every "#" written as "#22".
struct CameraDeviceId {
  std::string name;
  std::string bus;
  std::string vid;
  std::string pid;
  std::string path;
  std::string id;

  bool is_usb() const { return bus == "usb"; }
};

CameraDeviceId parse_device_id(const std::string &device_id);

// Aspect classes of a width and height.
enum AspectClass : int {
  kAspectAny = -1,
  kAspect16x9 = 0,
  kAspect4x3 = 1,
  kAspectOther = 2,
};
AspectClass aspect_class(uint64_t width, uint64_t height);
// The canvas's class from the profile's "Video" "BaseCX" and "BaseCY".
AspectClass canvas_aspect_class();

// Parses "<width>x<height>"; false (and nothing written) unless both numbers are read.
bool parse_resolution(const char *text, int &width, int &height);

class ResolutionRadioStrategy {
public:
  using Size = std::pair<int, int>; // width, height

  // Ignores a zero width or height. 1920x1080 gets priority 1, 1280x720 priority 2.
  void add(int width, int height);
  // The preferred size of a class (kAspectAny: of any class); (0, 0) when there is none.
  Size pick(int aspect) const;
  // The size for a canvas of the given class; matched tells whether it has that class.
  Size choose(bool canvas_16x9, bool canvas_4x3, bool &matched) const;

private:
  std::vector<Size> lists_[3];
  std::map<int, Size> class_priorities_[3];
  std::map<int, Size> priorities_;
};

class CameraProperties : public ObsProperties {
public:
  using ObsProperties::ObsProperties;
  ~CameraProperties() override = default;

  // The devices of the "video_device_id" list that have a name and a path.
  void get_devices(std::vector<CameraDeviceId> &devices) const;
  // The sizes of the "resolution" list; null without properties or without that list.
  std::shared_ptr<ResolutionRadioStrategy> get_resolution_strategy() const;
};

class PhysicalCameraSource : public DshowSource {
public:
  // Adopts an existing capture source: moves it to the first USB device (with a resolution of
  // the canvas's class) unless it already shows a USB camera, then switches it on if asked.
  PhysicalCameraSource(obs_source_t *existing, bool activate);
  // Creates a "dshow_input" under a unique name and points it at the first USB device.
  PhysicalCameraSource(const char *name, bool activate, obs_data_t *settings);

  // A camera input source with a USB device.
  bool is_valid() const override;
  bool usb_device_found() const { return usb_found_; }
  bool resolution_fits_canvas() const { return fits_canvas_; }

private:
  void set_up_created(bool activate, bool have_settings);

  bool usb_found_ = false;
  bool fits_canvas_ = false;
};

} // namespace quintar
