/*
 * Declares the camera SDK's interface: a function that lists connected cameras, a controller for
 * the standard UVC controls, a controller for the vendor controls, and the plain structs and enums
 * they pass. A caller lists cameras with GetUVCCameraList, then builds either controller from one
 * UVCCameraInfo entry. Both controllers keep only that entry's device path and name the camera by
 * it on every call. Methods report success as a bool and hand values back through reference
 * parameters; GetAudioCaptureMode is the one method that returns its value directly.
 */
#pragma once
// The gimbal webcam's camera SDK: the list of connected cameras, the standard UVC controls and
// the vendor controls (gimbal, tracking, gestures, modes, firmware upgrade, device status).
//
// This build has no vendor library: the controllers drive simulated cameras (uvc/uvc_sim.hpp).
// Every method answers true when the camera did what was asked. A controller built from an
// empty description, or from a camera that is no longer plugged in, fails every call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uvc {

// One entry of GetUVCCameraList, copied from a plugged-in camera's state. Both controllers read
// only device_path from it, so the other fields never change what a controller does.
struct UVCCameraInfo {
  std::string friendly_name;
  std::string device_path;
  int32_t value = 0;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
};

// Range of one standard control as the range getters report it. min, max, step and def come from
// the camera's stored range, while cur is overwritten with the present value: after
// SetZoomAbsolute(250), cur reads 250.
struct CameraControlInfo {
  int32_t min = 0;
  int32_t max = 0;
  int32_t step = 0;
  int32_t def = 0;
  int32_t cur = 0;
  int32_t flags = 0;
};

// direction: 1 up the axis, 255 down, 0 stop.
struct CameraControlRelativeInfo {
  int32_t speed = 0;
  int32_t direction = 0;
};

struct PTZBoundary {
  int32_t roll_max = 0;
  int32_t roll_min = 0;
  int32_t tilt_max = 0;
  int32_t tilt_min = 0;
  int32_t pan_max = 0;
  int32_t pan_min = 0;
};

// Any nonzero zoom sent here becomes the zoom that GetZoomAbsolute and GetRealZoomValue report.
// The signed x and y come back from GetVideoMode as unsigned 16-bit values, so an x of -2 is
// reported as 65534.
struct HostPTZInfo {
  uint16_t zoom = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t reserved = 5140;
};

struct DeviceStatus {
  uint8_t state = 0;
  uint8_t error = 0;
  uint8_t active = 0;
  uint8_t reserved = 0;
};

struct DeviceInfo {
  std::string model;
  std::string hardware_version;
  std::string firmware_version;
};

struct UVCMediaFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fps = 0;
};

// Host frame of model 2 cameras (0..65535 across the picture); 0xFFFF when not reported.
struct VideoModeAuxiliaryData {
  uint16_t host_x = 0xFFFF;
  uint16_t host_y = 0xFFFF;
  uint16_t zoom = 0xFFFF;
};

enum VideoMode : int32_t {
  VideoModeOff = 0,
  VideoModeTrack = 1,
  VideoModeDeskView = 2,
  VideoModeWhiteboard = 3,
  VideoModeTrackGroup = 7,
};

enum CompositionStyle : int32_t {
  CompositionStyleNone = 0,
  CompositionStyleHead = 1,
  CompositionStyleHalfBody = 2,
  CompositionStyleFullBody = 3,
};

enum Gesture : int32_t {
  GesturePalm = 1,
  GestureL = 2,
};

enum ExtendFuction : int32_t {
  ExtendFuncAIZoom = 0,
  ExtendFuncHDR = 2,
  ExtendFuncMirror = 3,
  ExtendFuncSmartFrame = 4,
  ExtendFuncPortraitMode = 5,
  ExtendFuncVerticalFlip = 12,
};

enum AudioCaptureMode : int32_t {
  AudioCaptureStandard = 0,
  AudioCaptureNoiseReduction = 1,
  AudioCaptureOmni = 2,
  AudioCaptureDirectional = 3,
};

enum TrackSpeed : int32_t {
  TrackSpeedFast = 0,
  TrackSpeedNormal = 1,
  TrackSpeedSlow = 2,
};

enum PowerLineFrequency : int32_t {
  PowerLineDisabled = 0,
  PowerLine50Hz = 1,
  PowerLine60Hz = 2,
  PowerLineAuto = 3,
};

enum FirmwareUpgradeStatus : int32_t {
  FirmwareUpgradeStarted = 0,
  FirmwareUpgradeTransferring = 1,
  FirmwareUpgradeVerifying = 2,
  FirmwareUpgradeRebooting = 3,
  FirmwareUpgradeDone = 4,
  FirmwareUpgradeError = 5,
  FirmwareUpgradeNeedDriver = 6,
};

using FirmwareUpgradeCallback = std::function<void(int32_t, FirmwareUpgradeStatus)>;

// The connected supported cameras.
bool GetUVCCameraList(std::vector<UVCCameraInfo> &cameras);

// Standard controls of one camera, named by the device path copied at construction. The camera is
// looked up by that path on every call, so a controller fails while its camera is unplugged and
// works again once a camera is plugged in at the same path.
class UVCCameraController {
public:
  explicit UVCCameraController(const UVCCameraInfo &info);
  UVCCameraController(const UVCCameraController &) = delete;
  UVCCameraController &operator=(const UVCCameraController &) = delete;
  ~UVCCameraController();

  // Each pair reads or writes one state field of exactly the parameter's type, which is why
  // brightness is signed. Setters store the value without checking it against the range.
  bool GetBrightnessValue(int16_t &value);
  bool SetBrightnessValue(int16_t value);
  bool GetContrastValue(uint16_t &value);
  bool SetContrastValue(uint16_t value);
  bool GetSaturationValue(uint16_t &value);
  bool SetSaturationValue(uint16_t value);
  bool GetSharpnessValue(uint16_t &value);
  bool SetSharpnessValue(uint16_t value);
  bool GetWhitebalanceTemperatureValue(uint16_t &value);
  bool SetWhitebalanceTemperatureValue(uint16_t value);
  bool GetWhitebalanceTemperatureMode(uint8_t &mode);
  bool SetWhitebalanceTemperatureMode(uint8_t mode);
  bool GetShutterSpeed(int32_t &value);
  bool SetShutterSpeed(int32_t value);
  bool GetZoomAbsolute(int32_t &value);
  bool SetZoomAbsolute(int32_t value);
  bool GetFocusAbsolute(int32_t &value);
  bool SetFocusAbsolute(int32_t value);
  bool GetPowerLineFrequency(PowerLineFrequency &value);
  bool SetPowerLineFrequency(PowerLineFrequency value);
  bool GetAutoFocusStatus(bool &on);
  bool EnableAutoFocus(bool on);

  bool GetBrightnessRange(CameraControlInfo &info);
  bool GetContrastRange(CameraControlInfo &info);
  bool GetSaturationRange(CameraControlInfo &info);
  bool GetSharpnessRange(CameraControlInfo &info);
  bool GetWhitebalanceTemperatureRange(CameraControlInfo &info);
  bool GetZoomAbsoluteRange(CameraControlInfo &info);
  bool GetFocusAbsoluteRange(CameraControlInfo &info);
  bool GetRollAbsoluteRange(CameraControlInfo &info);
  bool GetPanTiltAbsoluteRange(CameraControlInfo &pan, CameraControlInfo &tilt);

  bool GetShutterSpeedList(std::vector<int32_t> &values);
  bool GetMediaFormatList(std::vector<UVCMediaFormat> &formats);
  // Writes the same pan and tilt that the vendor controller's SetPanTiltAbsolute writes and its
  // GetPanTiltAbsoluteValue reads.
  bool SetPanTiltAbsolute(int32_t pan, int32_t tilt);
  bool SetRollAbsolute(int32_t roll);

private:
  std::string device_path_;
};

class UVCCameraExtendController {
public:
  explicit UVCCameraExtendController(const UVCCameraInfo &info);
  UVCCameraExtendController(const UVCCameraExtendController &) = delete;
  UVCCameraExtendController &operator=(const UVCCameraExtendController &) = delete;
  ~UVCCameraExtendController();

  bool SetVideoMode(VideoMode mode, const VideoModeAuxiliaryData &aux);
  bool GetVideoMode(VideoMode &mode, VideoModeAuxiliaryData &aux);
  bool SetCompositionStyle(CompositionStyle style);
  bool GetCompositionStyle(CompositionStyle &style);
  bool EnableGestureWork(Gesture gesture, bool on);
  bool EnableAllGesture(bool on);
  // Reports the per-gesture switches set by EnableGestureWork. EnableAllGesture keeps a separate
  // flag and leaves these entries as they are.
  bool GetGestureStatus(std::map<Gesture, bool> &status);
  bool EnableExtendFuncWork(ExtendFuction func, bool on);
  bool GetExtendFuncStatus(std::map<ExtendFuction, bool> &status);
  bool EnableAutoExposure(bool on);
  bool GetAutoExposureStatus(bool &on);
  bool SetExposureCompensation(float ev);
  bool GetExposureCompensation(float &ev);
  bool SetISOValue(uint16_t iso);
  bool GetISOValue(uint16_t &iso);
  bool SetPanTiltAbsolute(int pan, int tilt);
  bool GetPanTiltAbsoluteValue(int &pan, int &tilt);
  // Only records both moves for tests to read; the absolute pan and tilt stay put.
  bool SetPanTiltRelative(const CameraControlRelativeInfo &pan, const CameraControlRelativeInfo &tilt);
  bool SetHostPTZ(const HostPTZInfo &info);
  bool GetRealZoomValue(uint16_t &zoom);
  bool SetPTZBoundary(const PTZBoundary &boundary);
  bool GetPTZBoundary(PTZBoundary &boundary);
  bool GetCameraPlayRes(uint32_t &width, uint32_t &height, uint32_t &fps);
  bool GetDeviceStatus(DeviceStatus &status);
  bool GetDeviceType(std::string &type);
  bool GetDeviceInfo(DeviceInfo &info);
  bool GetSerialNumber(std::string &serial);
  bool EnableVerticalScreen(bool on);
  bool SetTrackSpeed(TrackSpeed speed);
  bool GetTrackSpeed(TrackSpeed &speed);
  bool SetAudioCaptureMode(AudioCaptureMode mode);
  // No failure indication: an unreachable camera answers the standard mode.
  AudioCaptureMode GetAudioCaptureMode();
  bool SwitchStorageMode();
  // Counts the upgrade on the camera, then runs the firmware script if one is set. Without a
  // script it calls progress once with 100 and FirmwareUpgradeDone. It returns false before either
  // step when the camera can't be reached.
  bool FirmwareUpgrade(const std::string &path, FirmwareUpgradeCallback progress);

private:
  std::string device_path_;
};

} // namespace uvc
