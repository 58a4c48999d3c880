/*
 * Implements the camera list and both controllers on top of the process-wide simulator. Every
 * controller method goes through uvc_call or ext_call. These pass Simulator::run the device path,
 * a controller tag, the method name, the formatted arguments and a lambda that reads or writes
 * that camera's CameraState and returns true. The tag and method name are the fields the call log
 * records and the name sim::fail matches, so changing a string changes what tests see. Both
 * controllers edit the same CameraState, so pan, tilt and zoom written through one are read back
 * through the other.
 */
#include "uvc/uvc_camera.hpp"

#include "uvc_sim_internal.hpp"

namespace uvc {

using sim::args_text;
using sim::CameraState;
using sim::Simulator;

namespace {

// What a camera that does not report its host frame sends in each member.
constexpr uint16_t kHostFrameNotReported = 0xFFFF;

// Runs one standard-control call through Simulator::run under the "uvc" tag, with the body applied
// to that camera's state. The result is false when the camera can't be reached.
template <typename Body>
bool uvc_call(const std::string &path, const char *method, const std::string &args, Body &&body)
{
  return Simulator::instance().run(path, "uvc", method, args, std::forward<Body>(body));
}

// Same as uvc_call for vendor controls under the "ext" tag, so a log text reads like
// "ext.SetVideoMode(1)".
template <typename Body>
bool ext_call(const std::string &path, const char *method, const std::string &args, Body &&body)
{
  return Simulator::instance().run(path, "ext", method, args, std::forward<Body>(body));
}

// A range whose current value is the camera's present value.
CameraControlInfo with_cur(CameraControlInfo info, int32_t cur)
{
  info.cur = cur;
  return info;
}

} // namespace

// Reads the camera list directly under the simulator's mutex instead of through run. Earlier
// contents of cameras are dropped first, and it returns true even with no camera plugged in,
// leaving the vector empty.
bool GetUVCCameraList(std::vector<UVCCameraInfo> &cameras)
{
  auto &sim = Simulator::instance();
  std::lock_guard<std::mutex> lock(sim.mutex_);
  cameras.clear();
  for (const CameraState &c : sim.cameras_)
    cameras.push_back(UVCCameraInfo{c.friendly_name, c.device_path, c.value, c.vendor_id, c.product_id});
  return true;
}

// ---- standard controls -------------------------------------------------------------------

UVCCameraController::UVCCameraController(const UVCCameraInfo &info) : device_path_(info.device_path) {}
UVCCameraController::~UVCCameraController() = default;

// The parameter is typed as decltype of the state field, so the definition matches the header's
// declaration only while the two types agree. Changing brightness from int16_t in CameraState
// alone stops the build. The method string is pasted from the name, as "GetContrastValue", which
// is the name sim::fail and the log use.
#define CASTKIT_UVC_GET(Name, field)                                                                         \
  bool UVCCameraController::Get##Name(decltype(CameraState::field) &value)                                   \
  {                                                                                                          \
    return uvc_call(device_path_, "Get" #Name, {}, [&](CameraState &c) {                                     \
      value = c.field;                                                                                       \
      return true;                                                                                           \
    });                                                                                                      \
  }
#define CASTKIT_UVC_SET(Name, field)                                                                         \
  bool UVCCameraController::Set##Name(decltype(CameraState::field) value)                                    \
  {                                                                                                          \
    return uvc_call(device_path_, "Set" #Name, args_text(value), [&](CameraState &c) {                       \
      c.field = value;                                                                                       \
      return true;                                                                                           \
    });                                                                                                      \
  }
#define CASTKIT_UVC_GET_SET(Name, field) CASTKIT_UVC_GET(Name, field) CASTKIT_UVC_SET(Name, field)

// Each line defines a getter and a setter. For example, SetShutterSpeed(60) is logged as
// uvc.SetShutterSpeed(60) and stores 60 in shutter without comparing it to shutter_speeds.
CASTKIT_UVC_GET_SET(BrightnessValue, brightness)
CASTKIT_UVC_GET_SET(ContrastValue, contrast)
CASTKIT_UVC_GET_SET(SaturationValue, saturation)
CASTKIT_UVC_GET_SET(SharpnessValue, sharpness)
CASTKIT_UVC_GET_SET(WhitebalanceTemperatureValue, wb_temperature)
CASTKIT_UVC_GET_SET(WhitebalanceTemperatureMode, wb_mode)
CASTKIT_UVC_GET_SET(ShutterSpeed, shutter)
CASTKIT_UVC_GET_SET(ZoomAbsolute, zoom)
CASTKIT_UVC_GET_SET(FocusAbsolute, focus)
CASTKIT_UVC_GET_SET(PowerLineFrequency, power_line)

#undef CASTKIT_UVC_GET_SET
#undef CASTKIT_UVC_SET
#undef CASTKIT_UVC_GET

bool UVCCameraController::GetAutoFocusStatus(bool &on)
{
  return uvc_call(device_path_, "GetAutoFocusStatus", {}, [&](CameraState &c) {
    on = c.auto_focus;
    return true;
  });
}

bool UVCCameraController::EnableAutoFocus(bool on)
{
  return uvc_call(device_path_, "EnableAutoFocus", args_text(on), [&](CameraState &c) {
    c.auto_focus = on;
    return true;
  });
}

// Copies the stored range and replaces its cur with the present field. With zoom_range
// {100,400,1,100,100,0} and zoom 250, GetZoomAbsoluteRange yields {100,400,1,100,250,0}, so the
// stored cur is never passed on.
#define CASTKIT_UVC_RANGE(Name, range, cur)                                                                  \
  bool UVCCameraController::Get##Name##Range(CameraControlInfo &info)                                        \
  {                                                                                                          \
    return uvc_call(device_path_, "Get" #Name "Range", {}, [&](CameraState &c) {                             \
      info = with_cur(c.range, c.cur);                                                                       \
      return true;                                                                                           \
    });                                                                                                      \
  }

CASTKIT_UVC_RANGE(Brightness, brightness_range, brightness)
CASTKIT_UVC_RANGE(Contrast, contrast_range, contrast)
CASTKIT_UVC_RANGE(Saturation, saturation_range, saturation)
CASTKIT_UVC_RANGE(Sharpness, sharpness_range, sharpness)
CASTKIT_UVC_RANGE(WhitebalanceTemperature, wb_range, wb_temperature)
CASTKIT_UVC_RANGE(ZoomAbsolute, zoom_range, zoom)
CASTKIT_UVC_RANGE(FocusAbsolute, focus_range, focus)
CASTKIT_UVC_RANGE(RollAbsolute, roll_range, roll)

#undef CASTKIT_UVC_RANGE

bool UVCCameraController::GetPanTiltAbsoluteRange(CameraControlInfo &pan, CameraControlInfo &tilt)
{
  // Both ranges carry the shared gimbal position as cur, whichever controller last moved it.
  return uvc_call(device_path_, "GetPanTiltAbsoluteRange", {}, [&](CameraState &c) {
    pan = with_cur(c.pan_range, c.pan);
    tilt = with_cur(c.tilt_range, c.tilt);
    return true;
  });
}

bool UVCCameraController::GetShutterSpeedList(std::vector<int32_t> &values)
{
  return uvc_call(device_path_, "GetShutterSpeedList", {}, [&](CameraState &c) {
    values = c.shutter_speeds;
    return true;
  });
}

bool UVCCameraController::GetMediaFormatList(std::vector<UVCMediaFormat> &formats)
{
  return uvc_call(device_path_, "GetMediaFormatList", {}, [&](CameraState &c) {
    formats = c.formats;
    return true;
  });
}

// Writes the same fields as the vendor SetPanTiltAbsolute; only the logged tag tells the two
// apart.
bool UVCCameraController::SetPanTiltAbsolute(int32_t pan, int32_t tilt)
{
  return uvc_call(device_path_, "SetPanTiltAbsolute", args_text(pan, tilt), [&](CameraState &c) {
    c.pan = pan;
    c.tilt = tilt;
    return true;
  });
}

bool UVCCameraController::SetRollAbsolute(int32_t roll)
{
  return uvc_call(device_path_, "SetRollAbsolute", args_text(roll), [&](CameraState &c) {
    c.roll = roll;
    return true;
  });
}

// ---- vendor controls ---------------------------------------------------------------------

UVCCameraExtendController::UVCCameraExtendController(const UVCCameraInfo &info)
    : device_path_(info.device_path)
{
}
UVCCameraExtendController::~UVCCameraExtendController() = default;

bool UVCCameraExtendController::SetVideoMode(VideoMode mode, const VideoModeAuxiliaryData &)
{
  return ext_call(device_path_, "SetVideoMode", args_text(mode), [&](CameraState &c) {
    c.video_mode = mode;
    return true;
  });
}

// Copies the stored host frame and, if the camera reports one, swaps in the present zoom. After
// SetHostPTZ with zoom 150 and a later SetZoomAbsolute(200), aux.zoom reads 200. While aux.zoom is
// still 0xFFFF, the frame passes through as not reported.
bool UVCCameraExtendController::GetVideoMode(VideoMode &mode, VideoModeAuxiliaryData &aux)
{
  return ext_call(device_path_, "GetVideoMode", {}, [&](CameraState &c) {
    mode = c.video_mode;
    aux = c.aux;
    if (aux.zoom != kHostFrameNotReported)
      aux.zoom = static_cast<uint16_t>(c.zoom); // the host frame's zoom is the camera's zoom
    return true;
  });
}

bool UVCCameraExtendController::SetCompositionStyle(CompositionStyle style)
{
  return ext_call(device_path_, "SetCompositionStyle", args_text(style), [&](CameraState &c) {
    c.composition_style = style;
    return true;
  });
}

bool UVCCameraExtendController::GetCompositionStyle(CompositionStyle &style)
{
  return ext_call(device_path_, "GetCompositionStyle", {}, [&](CameraState &c) {
    style = c.composition_style;
    return true;
  });
}

bool UVCCameraExtendController::EnableGestureWork(Gesture gesture, bool on)
{
  return ext_call(device_path_, "EnableGestureWork", args_text(gesture, on), [&](CameraState &c) {
    // operator[] adds a gesture not yet in the map, so the new value then appears in
    // GetGestureStatus.
    c.gestures[gesture] = on;
    return true;
  });
}

bool UVCCameraExtendController::EnableAllGesture(bool on)
{
  return ext_call(device_path_, "EnableAllGesture", args_text(on), [&](CameraState &c) {
    // This flag is separate from the per-gesture map, so after EnableAllGesture(false)
    // GetGestureStatus still shows each gesture's own switch.
    c.all_gesture = on;
    return true;
  });
}

bool UVCCameraExtendController::GetGestureStatus(std::map<Gesture, bool> &status)
{
  return ext_call(device_path_, "GetGestureStatus", {}, [&](CameraState &c) {
    status = c.gestures;
    return true;
  });
}

bool UVCCameraExtendController::EnableExtendFuncWork(ExtendFuction func, bool on)
{
  return ext_call(device_path_, "EnableExtendFuncWork", args_text(func, on), [&](CameraState &c) {
    // extend starts empty, so GetExtendFuncStatus lists only the functions switched through here.
    c.extend[func] = on;
    return true;
  });
}

bool UVCCameraExtendController::GetExtendFuncStatus(std::map<ExtendFuction, bool> &status)
{
  return ext_call(device_path_, "GetExtendFuncStatus", {}, [&](CameraState &c) {
    status = c.extend;
    return true;
  });
}

bool UVCCameraExtendController::EnableAutoExposure(bool on)
{
  return ext_call(device_path_, "EnableAutoExposure", args_text(on), [&](CameraState &c) {
    c.auto_exposure = on;
    return true;
  });
}

bool UVCCameraExtendController::GetAutoExposureStatus(bool &on)
{
  return ext_call(device_path_, "GetAutoExposureStatus", {}, [&](CameraState &c) {
    on = c.auto_exposure;
    return true;
  });
}

bool UVCCameraExtendController::SetExposureCompensation(float ev)
{
  return ext_call(device_path_, "SetExposureCompensation", args_text(ev), [&](CameraState &c) {
    c.exposure_compensation = ev;
    return true;
  });
}

bool UVCCameraExtendController::GetExposureCompensation(float &ev)
{
  return ext_call(device_path_, "GetExposureCompensation", {}, [&](CameraState &c) {
    ev = c.exposure_compensation;
    return true;
  });
}

bool UVCCameraExtendController::SetISOValue(uint16_t iso)
{
  return ext_call(device_path_, "SetISOValue", args_text(iso), [&](CameraState &c) {
    c.iso = iso;
    return true;
  });
}

bool UVCCameraExtendController::GetISOValue(uint16_t &iso)
{
  return ext_call(device_path_, "GetISOValue", {}, [&](CameraState &c) {
    iso = c.iso;
    return true;
  });
}

bool UVCCameraExtendController::SetPanTiltAbsolute(int pan, int tilt)
{
  return ext_call(device_path_, "SetPanTiltAbsolute", args_text(pan, tilt), [&](CameraState &c) {
    c.pan = pan;
    c.tilt = tilt;
    return true;
  });
}

bool UVCCameraExtendController::GetPanTiltAbsoluteValue(int &pan, int &tilt)
{
  return ext_call(device_path_, "GetPanTiltAbsoluteValue", {}, [&](CameraState &c) {
    pan = c.pan;
    tilt = c.tilt;
    return true;
  });
}

bool UVCCameraExtendController::SetPanTiltRelative(const CameraControlRelativeInfo &pan,
                                                   const CameraControlRelativeInfo &tilt)
{
  // Logged as pan speed and direction, then tilt speed and direction. For example, "5,1,5,255"
  // moves pan up its axis and tilt down, both at speed 5; only last_pan_move and last_tilt_move
  // change.
  return ext_call(device_path_, "SetPanTiltRelative",
                  args_text(pan.speed, pan.direction, tilt.speed, tilt.direction), [&](CameraState &c) {
                    c.last_pan_move = pan;
                    c.last_tilt_move = tilt;
                    return true;
                  });
}

// Stores the frame and mirrors x and y into aux as unsigned 16-bit values, so a y of -3 becomes
// 65533. It always sets aux.zoom, which makes GetVideoMode report a host frame from then on.
bool UVCCameraExtendController::SetHostPTZ(const HostPTZInfo &info)
{
  return ext_call(device_path_, "SetHostPTZ", args_text(info.zoom, info.x, info.y, info.reserved),
                  [&](CameraState &c) {
                    c.host = info;
                    c.aux.host_x = static_cast<uint16_t>(info.x);
                    c.aux.host_y = static_cast<uint16_t>(info.y);
                    // Zoom 0 keeps the present zoom; any other is the camera's zoom from now on.
                    if (info.zoom != 0)
                      c.zoom = info.zoom;
                    // Read after the update: a zoom of 0 with a present zoom of 120 reports 120,
                    // while a zoom of 180 reports 180.
                    c.aux.zoom = static_cast<uint16_t>(c.zoom);
                    return true;
                  });
}

bool UVCCameraExtendController::GetRealZoomValue(uint16_t &zoom)
{
  return ext_call(device_path_, "GetRealZoomValue", {}, [&](CameraState &c) {
    // zoom is int32_t and the cast keeps its low 16 bits, which covers the default 100..400 range.
    zoom = static_cast<uint16_t>(c.zoom);
    return true;
  });
}

bool UVCCameraExtendController::SetPTZBoundary(const PTZBoundary &b)
{
  return ext_call(device_path_, "SetPTZBoundary",
                  args_text(b.roll_max, b.roll_min, b.tilt_max, b.tilt_min, b.pan_max, b.pan_min),
                  [&](CameraState &c) {
                    // Stored as given, with no check that each max is above its min.
                    c.boundary = b;
                    return true;
                  });
}

bool UVCCameraExtendController::GetPTZBoundary(PTZBoundary &b)
{
  return ext_call(device_path_, "GetPTZBoundary", {}, [&](CameraState &c) {
    b = c.boundary;
    return true;
  });
}

bool UVCCameraExtendController::GetCameraPlayRes(uint32_t &width, uint32_t &height, uint32_t &fps)
{
  return ext_call(device_path_, "GetCameraPlayRes", {}, [&](CameraState &c) {
    // These play fields are separate from formats and vertical_screen, so neither
    // GetMediaFormatList nor EnableVerticalScreen affects what this reports.
    width = c.play_width;
    height = c.play_height;
    fps = c.play_fps;
    return true;
  });
}

bool UVCCameraExtendController::GetDeviceStatus(DeviceStatus &status)
{
  return ext_call(device_path_, "GetDeviceStatus", {}, [&](CameraState &c) {
    status = c.status;
    return true;
  });
}

bool UVCCameraExtendController::GetDeviceType(std::string &type)
{
  return ext_call(device_path_, "GetDeviceType", {}, [&](CameraState &c) {
    type = c.device_type;
    return true;
  });
}

bool UVCCameraExtendController::GetDeviceInfo(DeviceInfo &info)
{
  return ext_call(device_path_, "GetDeviceInfo", {}, [&](CameraState &c) {
    info = c.info;
    return true;
  });
}

bool UVCCameraExtendController::GetSerialNumber(std::string &serial)
{
  return ext_call(device_path_, "GetSerialNumber", {}, [&](CameraState &c) {
    serial = c.serial;
    return true;
  });
}

bool UVCCameraExtendController::EnableVerticalScreen(bool on)
{
  return ext_call(device_path_, "EnableVerticalScreen", args_text(on), [&](CameraState &c) {
    c.vertical_screen = on;
    return true;
  });
}

bool UVCCameraExtendController::SetTrackSpeed(TrackSpeed speed)
{
  return ext_call(device_path_, "SetTrackSpeed", args_text(speed), [&](CameraState &c) {
    c.track_speed = speed;
    return true;
  });
}

bool UVCCameraExtendController::GetTrackSpeed(TrackSpeed &speed)
{
  return ext_call(device_path_, "GetTrackSpeed", {}, [&](CameraState &c) {
    speed = c.track_speed;
    return true;
  });
}

bool UVCCameraExtendController::SetAudioCaptureMode(AudioCaptureMode mode)
{
  return ext_call(device_path_, "SetAudioCaptureMode", args_text(mode), [&](CameraState &c) {
    c.audio_mode = mode;
    return true;
  });
}

AudioCaptureMode UVCCameraExtendController::GetAudioCaptureMode()
{
  AudioCaptureMode mode = AudioCaptureStandard;
  ext_call(device_path_, "GetAudioCaptureMode", {}, [&](CameraState &c) {
    mode = c.audio_mode;
    return true;
  });
  return mode;
}

bool UVCCameraExtendController::SwitchStorageMode()
{
  return ext_call(device_path_, "SwitchStorageMode", {}, [&](CameraState &c) {
    // Only ever set to true; nothing here switches it back, so a repeated call just succeeds
    // again.
    c.storage_mode = true;
    return true;
  });
}

bool UVCCameraExtendController::FirmwareUpgrade(const std::string &path, FirmwareUpgradeCallback progress)
{
  auto &sim = Simulator::instance();
  sim::FirmwareScript script;
  // The file path is logged as the only argument. The body raises the counter and copies the
  // script so it can run after ext_call returns, which keeps it outside the simulator's lock.
  bool reachable = ext_call(device_path_, "FirmwareUpgrade", path, [&](CameraState &c) {
    ++c.firmware_upgrades;
    script = sim.firmware_script_;
    return true;
  });
  // A false result returns before any script or progress callback runs.
  if (!reachable)
    return false;
  // The script receives progress itself, and its return value becomes the result; the default
  // report below is skipped.
  if (script)
    return script(device_path_, path, progress);
  // Without a script, the upgrade finishes at once with a single report of 100 and
  // FirmwareUpgradeDone. An empty progress function is skipped, not called.
  if (progress)
    progress(100, FirmwareUpgradeDone);
  return true;
}

} // namespace uvc
