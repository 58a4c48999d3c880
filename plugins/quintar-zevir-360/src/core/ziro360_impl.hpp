#pragma once
// The plug-in's handle on one connected camera: both SDK controllers, the model and serial,
// the camera's settings (not owned), and every operation the command API, the dock, the
// registry and the maintenance services perform on a camera. Always held by std::shared_ptr.
// UI thread only, except the firmware upgrade's worker, which uses a pointer handed to it.

#include "common/util/resolution.hpp"
#include "config_link.hpp"
#include "uvc/uvc_camera.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace quintar::wc {

struct Camera;

// Exposure compensation in tenths of an EV: the range the device reports, the command API
// announces and the dock's slider offers.
inline constexpr int32_t kExposureTenthsMin = -30;
inline constexpr int32_t kExposureTenthsMax = 30;

class CZiro360Impl {
public:
  static std::shared_ptr<CZiro360Impl> Create(const uvc::UVCCameraInfo &info);
  explicit CZiro360Impl(const uvc::UVCCameraInfo &info);
  CZiro360Impl(const CZiro360Impl &) = delete;
  CZiro360Impl &operator=(const CZiro360Impl &) = delete;
  ~CZiro360Impl();

  // ---- identity and queries
  uvc::UVCCameraController &uvc() { return uvc_; }
  uvc::UVCCameraExtendController &ext() { return ext_; }
  int model() const { return model_; }
  const std::string &friendly_name() const { return friendly_name_; }
  const std::string &device_path() const { return device_path_; }
  const std::string &serial() const { return serial_; }
  void set_serial(const std::string &serial) { serial_ = serial; }
  const std::string &extra_text() const { return extra_text_; }
  ConfigLink *settings() const { return settings_; }
  void set_settings(ConfigLink *settings) { settings_ = settings; }

  bool IsAvailable() const;
  bool IsModel1() const { return model_ == 1; }
  bool IsOnline();
  // GetDeviceStatus, as moves and checks ask it: false only when the camera answered "not
  // active" (a failed query is logged and allows).
  bool IsActive();
  bool Matches(const Camera &camera) const;
  bool GetAllGesture(bool &on) const;
  bool GetAutoTrackStatus(bool &on);
  static bool IsAutoTrackMode(uvc::VideoMode mode);
  bool GetCompositionStyle(int &style);
  bool GetImageSettings(ImageSettings &settings);
  bool GetExposureCompensationRange(uvc::CameraControlInfo &info);
  bool GetISORange(uvc::CameraControlInfo &info);
  // Index of the current play resolution in list, or -1 (filter 1: portrait 9:16 only).
  int GetResolutionList(int filter, uint32_t &width, uint32_t &height, std::vector<Resolution> &list);
  bool GetFirmwareVersion(int &version);
  static int ParseFirmwareVersion(int model, const std::string &text);

  // ---- modes
  bool EnableAutoTrack(bool on);
  bool EnableAIZoom(bool on, int &style);
  bool EnableExtendFunc(uvc::ExtendFuction func, bool on);
  bool EnableAllGesture(bool on);
  bool SetAudioCaptureMode(uvc::AudioCaptureMode mode);
  bool SwitchStorageMode();

  // ---- image controls (stored in the settings for model 1 when the camera accepted them)
  bool EnableAutoExposure(bool on);
  bool SetExposureCompensation(float ev);
  bool SetISO(uint16_t iso);
  bool SetShutterSpeed(int value);
  bool SetWhitebalanceMode(uint8_t mode);
  bool SetWhitebalanceTemperature(uint16_t value);
  bool SetBrightness(int16_t value);
  bool SetContrast(uint16_t value);
  bool SetSaturation(uint16_t value);
  bool SetSharpness(uint16_t value);

  // ---- whole settings
  bool ApplyImageSettings(const ImageSettings &settings);
  bool ApplyColorPreset(const std::string &name);
  bool ResetImageSettings();
  void ApplyStoredSettings();

  // ---- motion and positions
  bool MoveDirection(int direction, bool start);
  bool MovePanTilt(int x, int y, bool move);
  bool MoveToAbsoluteAngle(int pan, int tilt, int interval_ms);
  bool SetPanTiltAbsolute(int pan, int tilt);
  bool SetRoll(int roll);
  bool GetPanTiltRange(uvc::CameraControlInfo &pan, uvc::CameraControlInfo &tilt);
  bool GetRollRange(uvc::CameraControlInfo &roll);
  bool ReadPosition(int &pan, int &tilt, int &zoom);
  bool GotoPosition(int pan, int tilt, int zoom);
  bool SetHostPTZ(int x, int y, int zoom);
  bool ResetPosition();
  bool SetDefaultPTZBoundary();
  bool ReadPresetPosition(PositionRule &rule);
  bool GotoPresetPosition(const std::string &name);
  bool UpdatePresetPosition(const std::string &name);

  // Whether a stepped move is still running (tests).
  bool moving() const;

private:
  void step_move();

  uvc::UVCCameraController uvc_;
  uvc::UVCCameraExtendController ext_;
  std::string friendly_name_;
  std::string device_path_;
  int32_t info_value_ = 0;
  uint16_t vendor_id_ = 0;
  uint16_t product_id_ = 0;
  QTimer *move_timer_ = nullptr;
  int32_t target_pan_ = 0, target_tilt_ = 0, cur_pan_ = 0, cur_tilt_ = 0;
  int32_t pan_step_ = 0, tilt_step_ = 0, steps_left_ = 0;
  ConfigLink *settings_ = nullptr;
  int32_t model_ = 0;
  std::string extra_text_;
  std::string serial_;
  std::vector<Resolution> media_formats_;
  int32_t remembered_style_ = -1;
};

// Logs "[quintar: webcam] GetDeviceStatus failed" the first time in the process.
void log_device_status_failed();

} // namespace quintar::wc

using quintar::wc::ColorPreset;
using quintar::wc::CZiro360Impl;
using quintar::wc::ImageSettings;
using quintar::wc::PositionRule;
