#pragma once
// Simulated cameras behind the camera SDK, and the controls tests script them with.
//
// Cameras are process-wide and keyed by device path. A camera's state answers every Get call
// and is changed by every successful Set call. Tests plug and unplug cameras, read and change
// their state, make chosen methods fail and read an ordered log of the calls.
//
// Outside tests the cameras come from a description file named by the environment variable
// UVC_SIM_CAMERAS_FILE, read on the first use of the SDK (not set: no camera). The file holds
// one "[camera]" block per camera with "key=value" lines; keys: friendly_name, device_path,
// vendor_id, product_id (hex), serial, device_type, firmware, active (0/1), play_res
// ("1920x1080x30"), formats ("1920x1080,1280x720"). Lines starting with '#' are comments.

#include "uvc/uvc_camera.hpp"

#include <functional>
#include <string>
#include <vector>

namespace uvc::sim {

struct CameraState {
  // Identity
  std::string friendly_name = "Quintar Webcam";
  std::string device_path;
  int32_t value = 0;
  uint16_t vendor_id = 0x2e1a;
  uint16_t product_id = 0x4c01;
  std::string serial = "QW01A000001";
  std::string device_type = "webcam";
  DeviceInfo info{"QW-360", "1.0", "1_100"};
  DeviceStatus status{0, 0, 1, 0};

  // Standard controls
  int16_t brightness = 50;
  uint16_t contrast = 50, saturation = 50, sharpness = 50;
  uint16_t wb_temperature = 5000;
  uint8_t wb_mode = 1;
  int32_t shutter = 30;
  int32_t zoom = 100;
  int32_t focus = 0;
  bool auto_focus = true;
  PowerLineFrequency power_line = PowerLine50Hz;
  CameraControlInfo brightness_range{0, 100, 1, 50, 50, 0};
  CameraControlInfo contrast_range{0, 100, 1, 50, 50, 0};
  CameraControlInfo saturation_range{0, 100, 1, 50, 50, 0};
  CameraControlInfo sharpness_range{0, 100, 1, 50, 50, 0};
  CameraControlInfo wb_range{2800, 10000, 100, 5000, 5000, 0};
  CameraControlInfo zoom_range{100, 400, 1, 100, 100, 0};
  CameraControlInfo focus_range{0, 1023, 1, 0, 0, 0};
  CameraControlInfo pan_range{-145, 145, 1, 0, 0, 0};
  CameraControlInfo tilt_range{-90, 100, 1, 0, 0, 0};
  CameraControlInfo roll_range{-90, 120, 1, 0, 0, 0};
  std::vector<int32_t> shutter_speeds{30, 60, 120, 250, 500, 1000};
  std::vector<UVCMediaFormat> formats{{1920, 1080, 30}, {1280, 720, 30}, {1080, 1920, 30}};

  // Gimbal (pan and tilt are the absolute position; relative moves only record)
  int32_t pan = 0, tilt = 0, roll = 0;
  CameraControlRelativeInfo last_pan_move, last_tilt_move;
  PTZBoundary boundary{120, -90, 100, -90, 145, -145};
  HostPTZInfo host{100, 0, 0, 5140}; // the last host frame sent

  // Vendor controls
  VideoMode video_mode = VideoModeOff;
  // A camera that reports its host frame (aux.zoom not 0xFFFF, as after a SetHostPTZ) reports
  // its present zoom in it, which is `zoom` above.
  VideoModeAuxiliaryData aux{};
  CompositionStyle composition_style = CompositionStyleNone;
  std::map<Gesture, bool> gestures{{GesturePalm, true}, {GestureL, true}};
  bool all_gesture = true;
  std::map<ExtendFuction, bool> extend{};
  bool auto_exposure = true;
  float exposure_compensation = 0.0f;
  uint16_t iso = 800;
  uint32_t play_width = 1920, play_height = 1080, play_fps = 30;
  bool vertical_screen = false;
  TrackSpeed track_speed = TrackSpeedNormal;
  AudioCaptureMode audio_mode = AudioCaptureStandard;
  bool storage_mode = false;
  int firmware_upgrades = 0;
};

struct Call {
  std::string device_path;
  std::string controller; // "uvc" (standard controls) or "ext" (vendor controls)
  std::string method;     // "SetPanTiltAbsolute"
  std::string args;       // "3,-2" (empty for none)
  bool ok = false;
  // "ext.SetPanTiltAbsolute(3,-2)"
  std::string text() const;
};

// Plugs a camera in (replacing one with the same device path); an empty device path gets
// "\\?\usb#sim#<n>". Returns the device path.
std::string plug(CameraState state);
void unplug(const std::string &device_path);
// Unplugs every camera, clears the call log and every failure and script.
void reset();
// The state of a plugged-in camera (a default state for an unknown path).
CameraState state(const std::string &device_path);
bool plugged(const std::string &device_path);
// The camera list's entry of a plugged-in camera (an empty entry for an unknown path).
UVCCameraInfo info_of(const std::string &device_path);
// Changes a camera's state in place; false when it is not plugged in.
bool update(const std::string &device_path, const std::function<void(CameraState &)> &change);

// Makes a method ("SetContrastValue", "GetDeviceStatus"; both controllers' methods of that name)
// of one camera fail the next `times` calls (-1: until cleared; 0 clears). An empty device path
// applies to every camera.
void fail(const std::string &device_path, const std::string &method, int times = -1);

// The firmware upgrade: called instead of the default (which reports FirmwareUpgradeDone and
// succeeds) with the camera's device path, the file and the progress callback; runs on the
// caller's thread, outside the simulator's lock.
using FirmwareScript = std::function<bool(const std::string &device_path, const std::string &file,
                                          const FirmwareUpgradeCallback &)>;
void set_firmware_script(FirmwareScript script);

// The call log, in call order.
std::vector<Call> calls();
// The texts of the calls to one camera ("ext.SetVideoMode(1)"); an empty path gives all.
std::vector<std::string> call_texts(const std::string &device_path = {});
void clear_calls();

// Reads a description file (format above) and plugs its cameras in; false when unreadable.
bool load_description_file(const std::string &path);

} // namespace uvc::sim
