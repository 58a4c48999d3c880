/*
 * Wraps one UVC camera through two handles: uvc_ for the standard controls and ext_ for the vendor
 * extension. model_ comes from the friendly name, and model 0 makes most calls return false
 * without touching the device. When a settings store is attached, several setters also save the
 * values there, but only for model 1. MoveToAbsoluteAngle walks toward its target one unit per
 * QTimer tick through step_move. The last valid composition style is remembered across reads and
 * written back to the camera when the object is destroyed.
 */
#include "ziro360_impl.hpp"

#include "camera.hpp"
#include "common/util/string_utils.hpp"

#include <QTimer>
#include <obs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace quintar::wc {

namespace {

// Makes the GetDeviceStatus failure log appear at most once per process.
std::atomic<bool> g_status_failure_logged{false};

// atoi's reading of a number (leading blanks, a sign, digits, the rest ignored, none: 0),
// with false when the digits do not fit.
bool read_number(const std::string &text, long long &out)
{
  // errno is cleared so that an ERANGE left over from an earlier call is not read as an overflow
  // here.
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // Anything outside int is refused; for example "3000000000" returns false and leaves out
  // untouched.
  if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
    return false;
  out = v;
  return true;
}

int checked_int(long long v)
{
  // Any product that does not fit in int becomes -1.
  return v > INT_MAX || v < INT_MIN ? -1 : static_cast<int>(v);
}

// Empty parts are kept: "a__b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> split(const std::string &text, char sep)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos)
      return parts;
    start = at + 1;
  }
}

} // namespace

void log_device_status_failed()
{
  // exchange lets only the first failing caller write the log.
  if (!g_status_failure_logged.exchange(true))
    blog(LOG_ERROR, "[quintar: webcam] GetDeviceStatus failed");
}

std::shared_ptr<CZiro360Impl> CZiro360Impl::Create(const uvc::UVCCameraInfo &info)
{
  return std::make_shared<CZiro360Impl>(info);
}

CZiro360Impl::CZiro360Impl(const uvc::UVCCameraInfo &info)
    : uvc_(info), ext_(info), friendly_name_(info.friendly_name), device_path_(info.device_path),
      info_value_(info.value), vendor_id_(info.vendor_id), product_id_(info.product_id),
      model_(camera_model_from_name(info.friendly_name))
{
}

CZiro360Impl::~CZiro360Impl()
{
  // The timer is stopped before the style is restored and before the timer is deleted.
  if (move_timer_)
    move_timer_->stop();
  if (remembered_style_ >= 0)
    ext_.SetCompositionStyle(static_cast<uvc::CompositionStyle>(remembered_style_));
  delete move_timer_;
}

// ---- queries -----------------------------------------------------------------------------

bool CZiro360Impl::IsAvailable() const
{
  // Available only with a device path and an attached settings store.
  return !device_path_.empty() && settings_ != nullptr;
}

bool CZiro360Impl::IsOnline()
{
  std::string type;
  uvc::DeviceStatus status{};
  // Online needs a readable, non-empty device type and a status whose active field is set.
  return ext_.GetDeviceType(type) && !type.empty() && ext_.GetDeviceStatus(status) && status.active != 0;
}

bool CZiro360Impl::IsActive()
{
  uvc::DeviceStatus status{};
  if (!ext_.GetDeviceStatus(status)) {
    log_device_status_failed();
    // A failed status read counts as active, so moves are still sent to the device.
    return true;
  }
  return status.active != 0;
}

bool CZiro360Impl::Matches(const Camera &camera) const
{
  // A name mismatch is logged, to show which two names differed.
  if (friendly_name_ != camera.name) {
    blog(LOG_INFO, "[quintar: webcam] friendly_name:%s, name:%s", friendly_name_.c_str(),
         camera.name.c_str());
    return false;
  }
  // Only the last 45 characters of the device id and the path are compared, and only when both are
  // longer than 46; a shorter id passes this check.
  if (camera.device_id.size() > 46 && device_path_.size() > 46 &&
      camera.device_id.compare(camera.device_id.size() - 45, 45, device_path_, device_path_.size() - 45,
                               45) != 0)
    return false;
  return camera.model == model_;
}

bool CZiro360Impl::GetAllGesture(bool &on) const
{
  if (!settings_)
    return false;
  on = settings_->all_gesture();
  return true;
}

bool CZiro360Impl::GetAutoTrackStatus(bool &on)
{
  if (model_ == 0)
    return false;
  uvc::VideoMode mode = uvc::VideoModeOff;
  uvc::VideoModeAuxiliaryData aux;
  if (!ext_.GetVideoMode(mode, aux))
    return false;
  on = IsAutoTrackMode(mode);
  return true;
}

bool CZiro360Impl::IsAutoTrackMode(uvc::VideoMode mode)
{
  // Exactly these two mode values count as auto-tracking.
  return mode == 1 || mode == 7;
}

bool CZiro360Impl::GetCompositionStyle(int &style)
{
  uvc::CompositionStyle sdk = uvc::CompositionStyleNone;
  bool ok = ext_.GetCompositionStyle(sdk);
  // A read style from 0 to 3 is remembered and returned. If the read fails, the remembered style
  // is returned with true. With nothing remembered, the raw value is returned with the read's own
  // result.
  if (ok && sdk >= 0 && sdk <= 3) {
    remembered_style_ = sdk;
    style = sdk;
    return true;
  }
  if (remembered_style_ >= 0) {
    style = remembered_style_;
    return true;
  }
  style = sdk;
  return ok;
}

bool CZiro360Impl::GetImageSettings(ImageSettings &s)
{
  bool ok = ext_.GetAutoExposureStatus(s.auto_exposure);
  // ISO and shutter speed are read only without auto exposure. Each call comes before && ok, so
  // every later read still runs after a failure and only the overall result turns false.
  if (!s.auto_exposure) {
    ok = ext_.GetISOValue(s.iso) && ok;
    ok = uvc_.GetShutterSpeed(s.shutter_speed) && ok;
  }
  ok = ext_.GetExposureCompensation(s.exposure_compensation) && ok;
  // wb_mode starts from the struct's current value; if the mode read fails, the flag keeps that
  // value and the result is false.
  uint8_t wb_mode = s.auto_white_balance ? 1 : 0;
  if (uvc_.GetWhitebalanceTemperatureMode(wb_mode))
    s.auto_white_balance = wb_mode != 0;
  else
    ok = false;
  if (!s.auto_white_balance)
    ok = uvc_.GetWhitebalanceTemperatureValue(s.wb_temperature) && ok;
  ok = uvc_.GetBrightnessValue(s.brightness) && ok;
  ok = uvc_.GetContrastValue(s.contrast) && ok;
  ok = uvc_.GetSaturationValue(s.saturation) && ok;
  ok = uvc_.GetSharpnessValue(s.sharpness) && ok;
  return ok;
}

bool CZiro360Impl::GetExposureCompensationRange(uvc::CameraControlInfo &info)
{
  // Fixed ranges, not read from the camera.
  info.min = kExposureTenthsMin;
  info.max = kExposureTenthsMax;
  info.step = 1;
  return true;
}

bool CZiro360Impl::GetISORange(uvc::CameraControlInfo &info)
{
  info.min = 100;
  info.max = 3200;
  info.step = 100;
  return true;
}

int CZiro360Impl::GetResolutionList(int filter, uint32_t &width, uint32_t &height,
                                    std::vector<Resolution> &list)
{
  width = height = 0;
  uint32_t fps = 0;
  // Returns -1 when the current play resolution is unreadable or has a zero side, leaving width
  // and height at what the call wrote or 0.
  if (!ext_.GetCameraPlayRes(width, height, fps) || width == 0 || height == 0)
    return -1;
  // The format list is loaded once and cached; a failed or empty load leaves the cache empty, so
  // the next call tries again.
  if (media_formats_.empty()) {
    std::vector<uvc::UVCMediaFormat> formats;
    if (!uvc_.GetMediaFormatList(formats))
      return -1;
    std::vector<Resolution> loaded;
    for (const auto &f : formats) {
      // Sizes outside 1 to 99999 on either side are skipped, and repeated sizes are kept once.
      if (f.width < 1 || f.width > 99999 || f.height < 1 || f.height > 99999)
        continue;
      Resolution r(f.width, f.height);
      if (std::none_of(loaded.begin(), loaded.end(),
                       [&](const Resolution &o) { return o.width == r.width && o.height == r.height; }))
        loaded.push_back(r);
    }
    // Entries with is_landscape true come first, then larger areas first within each group;
    // stable_sort keeps the device's order among equal entries.
    std::stable_sort(loaded.begin(), loaded.end(), [](const Resolution &a, const Resolution &b) {
      if (a.is_landscape() != b.is_landscape())
        return a.is_landscape();
      return a.width * a.height > b.width * b.height;
    });
    media_formats_ = std::move(loaded);
    if (media_formats_.empty())
      return -1;
  }
  // The list is appended to, not cleared. With filter 1, only non-landscape entries of aspect_type
  // 0 are added. The return is the position of the current resolution in the list, or -1 when it
  // is absent.
  int index = -1;
  for (const Resolution &r : media_formats_) {
    if (filter == 1 && (r.is_landscape() || r.aspect_type() != 0))
      continue;
    if (r.width == width && r.height == height)
      index = static_cast<int>(list.size());
    list.push_back(r);
  }
  return index;
}

bool CZiro360Impl::GetFirmwareVersion(int &version)
{
  uvc::DeviceInfo info;
  if (!ext_.GetDeviceInfo(info))
    return false;
  // Any version of 0 or below, including a parse failure, makes this false.
  version = ParseFirmwareVersion(model_, info.firmware_version);
  return version > 0;
}

int CZiro360Impl::ParseFirmwareVersion(int model, const std::string &text)
{
  // Texts of two characters or fewer are refused for both models.
  if (text.size() <= 2)
    return -1;
  // Model 1 expects "major_minor": "3_25" gives 3 * 10000 + 25 = 30025.
  if (model == 1) {
    std::vector<std::string> parts = split(text, '_');
    if (parts.size() != 2)
      return -1;
    long long major = 0, minor = 0;
    if (!read_number(parts[0], major) || !read_number(parts[1], minor))
      return -1;
    return checked_int(major * 10000 + minor);
  }
  // Model 2 expects a 'v', dotted numbers and one '_' suffix that is not parsed. "v1.2.3_x" gives
  // 1000000 + 20000 + 300 = 1020300; numbers past the fourth are ignored.
  if (model == 2) {
    if (text[0] != 'v')
      return -1;
    std::vector<std::string> parts = split(text.substr(1), '_');
    if (parts.size() != 2)
      return -1;
    std::vector<std::string> numbers = split(parts[0], '.');
    static const long long kScale[4] = {1000000, 10000, 100, 1};
    long long v = 0;
    for (size_t i = 0; i < numbers.size() && i < 4; ++i) {
      long long n = 0;
      if (!read_number(numbers[i], n))
        return -1;
      v += n * kScale[i];
      if (v > INT_MAX || v < INT_MIN)
        return -1;
    }
    return static_cast<int>(v);
  }
  return -1;
}

// ---- modes -------------------------------------------------------------------------------

bool CZiro360Impl::EnableAutoTrack(bool on)
{
  if (model_ == 0)
    return false;
  // Off for on == false; otherwise the track mode for model 1 and the group-track mode for the
  // other models.
  uvc::VideoMode mode =
      !on ? uvc::VideoModeOff : (model_ == 1 ? uvc::VideoModeTrack : uvc::VideoModeTrackGroup);
  return ext_.SetVideoMode(mode, uvc::VideoModeAuxiliaryData{});
}

bool CZiro360Impl::EnableAIZoom(bool on, int &style)
{
  // Auto-track is set before AI zoom; if the AI zoom call fails, the auto-track change stays in
  // place.
  if (!EnableAutoTrack(on))
    return false;
  if (!ext_.EnableExtendFuncWork(uvc::ExtendFuncAIZoom, on))
    return false;
  // Turning off reports style 0 and does not touch the composition style.
  style = 0;
  if (!on)
    return true;
  uvc::CompositionStyle sdk = uvc::CompositionStyleNone;
  if (ext_.GetCompositionStyle(sdk) && sdk >= 0 && sdk <= 3) {
    remembered_style_ = sdk;
    style = sdk;
  } else if (remembered_style_ >= 0) {
    style = remembered_style_;
  }
  // Model 2 keeps style 1 or 2 and otherwise forces half body (2); other models keep 1 to 3 and
  // otherwise force full body (3). The style out-value is set even when the set call fails.
  if (model_ == 2) {
    if (style != 1 && style != 2) {
      style = 2;
      return ext_.SetCompositionStyle(uvc::CompositionStyleHalfBody);
    }
  } else if (style < 1 || style > 3) {
    style = 3;
    return ext_.SetCompositionStyle(uvc::CompositionStyleFullBody);
  }
  return true;
}

bool CZiro360Impl::EnableExtendFunc(uvc::ExtendFuction func, bool on)
{
  return ext_.EnableExtendFuncWork(func, on);
}

bool CZiro360Impl::EnableAllGesture(bool on)
{
  if (!settings_)
    return false;
  if (!ext_.EnableAllGesture(on))
    return false;
  settings_->set_all_gesture(on);
  return true;
}

bool CZiro360Impl::SetAudioCaptureMode(uvc::AudioCaptureMode mode)
{
  return ext_.SetAudioCaptureMode(mode);
}

bool CZiro360Impl::SwitchStorageMode()
{
  return ext_.SwitchStorageMode();
}

// ---- image controls ----------------------------------------------------------------------

#define CASTKIT_IMAGE_SETTER(Method, Type, call, store)                                                      \
  bool CZiro360Impl::Method(Type value)                                                                      \
  {                                                                                                          \
    if (model_ == 0)                                                                                         \
      return false;                                                                                          \
    bool ok = call;                                                                                          \
    if (ok && model_ == 1 && settings_)                                                                      \
      settings_->store;                                                                                      \
    return ok;                                                                                               \
  }

// Each setter refuses model 0, returns the device call's result, and saves the value to settings
// only when the call succeeded, the model is 1 and a store is attached.
CASTKIT_IMAGE_SETTER(EnableAutoExposure, bool, ext_.EnableAutoExposure(value), set_auto_exposure(value))
CASTKIT_IMAGE_SETTER(SetExposureCompensation, float, ext_.SetExposureCompensation(value),
                     set_exposure_compensation(value))
CASTKIT_IMAGE_SETTER(SetISO, uint16_t, ext_.SetISOValue(value), set_iso(value))
CASTKIT_IMAGE_SETTER(SetShutterSpeed, int, uvc_.SetShutterSpeed(value), set_shutter_speed(value))
CASTKIT_IMAGE_SETTER(SetWhitebalanceMode, uint8_t, uvc_.SetWhitebalanceTemperatureMode(value),
                     set_auto_white_balance(value == 1))
CASTKIT_IMAGE_SETTER(SetWhitebalanceTemperature, uint16_t, uvc_.SetWhitebalanceTemperatureValue(value),
                     set_wb_temperature(value))
CASTKIT_IMAGE_SETTER(SetBrightness, int16_t, uvc_.SetBrightnessValue(value), set_brightness(value))
CASTKIT_IMAGE_SETTER(SetContrast, uint16_t, uvc_.SetContrastValue(value), set_contrast(value))
CASTKIT_IMAGE_SETTER(SetSaturation, uint16_t, uvc_.SetSaturationValue(value), set_saturation(value))
CASTKIT_IMAGE_SETTER(SetSharpness, uint16_t, uvc_.SetSharpnessValue(value), set_sharpness(value))

#undef CASTKIT_IMAGE_SETTER

// ---- whole settings ----------------------------------------------------------------------

bool CZiro360Impl::ApplyImageSettings(const ImageSettings &s)
{
  // Auto exposure chooses between writing the compensation or writing ISO and shutter speed; every
  // call runs even after one fails.
  bool ok = ext_.EnableAutoExposure(s.auto_exposure);
  if (s.auto_exposure) {
    ok = ext_.SetExposureCompensation(s.exposure_compensation) && ok;
  } else {
    ok = ext_.SetISOValue(s.iso) && ok;
    ok = uvc_.SetShutterSpeed(s.shutter_speed) && ok;
  }
  ok = uvc_.SetWhitebalanceTemperatureMode(s.auto_white_balance ? 1 : 0) && ok;
  if (!s.auto_white_balance)
    ok = uvc_.SetWhitebalanceTemperatureValue(s.wb_temperature) && ok;
  ok = uvc_.SetBrightnessValue(s.brightness) && ok;
  ok = uvc_.SetContrastValue(s.contrast) && ok;
  ok = uvc_.SetSaturationValue(s.saturation) && ok;
  ok = uvc_.SetSharpnessValue(s.sharpness) && ok;
  return ok;
}

bool CZiro360Impl::ApplyColorPreset(const std::string &name)
{
  ColorPreset preset;
  if (!settings_ || !settings_->get_color_preset(name, preset))
    return false;
  return ApplyImageSettings(preset.settings);
}

bool CZiro360Impl::ResetImageSettings()
{
  // The defaults come from a default-constructed ImageSettings; they are saved to the store only
  // for model 1.
  const ImageSettings defaults;
  bool ok = ApplyImageSettings(defaults);
  if (model_ == 1 && settings_)
    settings_->set_image_settings(defaults);
  return ok;
}

void CZiro360Impl::ApplyStoredSettings()
{
  // Each step has its own try, so a throw while applying the image settings still lets the gesture
  // state be written; without a store, gestures are turned on.
  try {
    if (model_ == 1 && settings_)
      ApplyImageSettings(settings_->image_settings());
  } catch (...) {
  }
  try {
    ext_.EnableAllGesture(settings_ ? settings_->all_gesture() : true);
  } catch (...) {
  }
}

// ---- motion ------------------------------------------------------------------------------

bool CZiro360Impl::MoveDirection(int direction, bool start)
{
  // Directions 0 to 3 set pan or tilt at speed 5 with direction value 255 or 1. A stop, or any
  // other direction, sends zeroed pan and tilt.
  if (!IsActive())
    return false;
  uvc::CameraControlRelativeInfo pan{}, tilt{};
  if (start) {
    switch (direction) {
    case 0:
      pan = {5, 255};
      break;
    case 1:
      pan = {5, 1};
      break;
    case 2:
      tilt = {5, 255};
      break;
    case 3:
      tilt = {5, 1};
      break;
    default:
      break;
    }
  }
  return ext_.SetPanTiltRelative(pan, tilt);
}

bool CZiro360Impl::MovePanTilt(int x, int y, bool move)
{
  if (!IsActive())
    return false;
  uvc::CameraControlRelativeInfo pan{}, tilt{};
  if (move) {
    // |INT_MIN| does not exist: take magnitudes in 64 bits.
    pan.speed = static_cast<int32_t>(std::llabs(static_cast<long long>(x)) / 8);
    tilt.speed = static_cast<int32_t>(std::llabs(static_cast<long long>(y)) / 8);
    pan.direction = x > 0 ? 1 : 255;
    tilt.direction = y > 0 ? 1 : 255;
    blog(LOG_DEBUG, "[quintar: webcam] speed=%d,%d", pan.speed, tilt.speed);
  }
  return ext_.SetPanTiltRelative(pan, tilt);
}

bool CZiro360Impl::MoveToAbsoluteAngle(int pan, int tilt, int interval_ms)
{
  // A move already running is stopped first, even when this call then returns false.
  if (move_timer_)
    move_timer_->stop();
  uvc::CameraControlInfo pan_range, tilt_range;
  bool ranges = GetPanTiltRange(pan_range, tilt_range);
  uvc::PTZBoundary boundary;
  bool bounds = ext_.GetPTZBoundary(boundary);
  if (!ranges || !bounds)
    return false;
  // Each target is clamped into the boundary, so a pan above pan_max becomes pan_max.
  target_pan_ = pan < boundary.pan_min ? boundary.pan_min : std::min(pan, boundary.pan_max);
  target_tilt_ = tilt < boundary.tilt_min ? boundary.tilt_min : std::min(tilt, boundary.tilt_max);
  const int start_pan = pan_range.cur, start_tilt = tilt_range.cur;
  // When the camera is already at the target, this returns true without starting a timer.
  if (target_pan_ == start_pan && target_tilt_ == start_tilt)
    return true;
  // A step is set only for an axis that changes; step_move finishes pan before it moves tilt, so
  // an unchanged axis never uses its step.
  if (target_pan_ != start_pan)
    pan_step_ = target_pan_ > start_pan ? 1 : -1;
  if (target_tilt_ != start_tilt)
    tilt_step_ = target_tilt_ > start_tilt ? 1 : -1;
  // One tick per unit on each axis: going from (0, 0) to (3, -2) takes 3 pan ticks and then 2 tilt
  // ticks, 5 in all.
  steps_left_ = std::abs(target_pan_ - start_pan) + std::abs(target_tilt_ - start_tilt);
  cur_pan_ = start_pan;
  cur_tilt_ = start_tilt;
  blog(LOG_INFO, "[quintar: webcam] start: %d %d", cur_pan_, cur_tilt_);

  // A new timer is made for each move; the lambda captures this, and the timer is deleted in the
  // destructor.
  delete move_timer_;
  move_timer_ = new QTimer();
  move_timer_->setTimerType(Qt::PreciseTimer);
  move_timer_->setInterval(interval_ms);
  QObject::connect(move_timer_, &QTimer::timeout, [this] { step_move(); });
  move_timer_->start();
  return true;
}

void CZiro360Impl::step_move()
{
  // Pan moves first; tilt moves only once pan has reached its target.
  if (cur_pan_ == target_pan_)
    cur_tilt_ += tilt_step_;
  else
    cur_pan_ += pan_step_;
  uvc_.SetPanTiltAbsolute(cur_pan_, cur_tilt_);
  // The timer stops after the last step; the device call's result is not checked.
  if (--steps_left_ <= 0 && move_timer_)
    move_timer_->stop();
}

bool CZiro360Impl::moving() const
{
  return move_timer_ && move_timer_->isActive();
}

bool CZiro360Impl::SetPanTiltAbsolute(int pan, int tilt)
{
  return uvc_.SetPanTiltAbsolute(pan, tilt);
}

bool CZiro360Impl::SetRoll(int roll)
{
  // Model 0 returns false without sending anything.
  return model_ != 0 && uvc_.SetRollAbsolute(roll);
}

bool CZiro360Impl::GetPanTiltRange(uvc::CameraControlInfo &pan, uvc::CameraControlInfo &tilt)
{
  return model_ != 0 && uvc_.GetPanTiltAbsoluteRange(pan, tilt);
}

bool CZiro360Impl::GetRollRange(uvc::CameraControlInfo &roll)
{
  return model_ != 0 && uvc_.GetRollAbsoluteRange(roll);
}

bool CZiro360Impl::ReadPosition(int &pan, int &tilt, int &zoom)
{
  if (model_ == 0)
    return false;
  // Model 1 reads pan and tilt from the extension, and model 2 from the video mode's host_x and
  // host_y. Zoom comes from the standard control and is written only on success, but pan and tilt
  // may already have been written.
  if (model_ == 1) {
    if (!ext_.GetPanTiltAbsoluteValue(pan, tilt))
      return false;
  } else if (model_ == 2) {
    uvc::VideoMode mode = uvc::VideoModeOff;
    uvc::VideoModeAuxiliaryData aux;
    if (!ext_.GetVideoMode(mode, aux))
      return false;
    pan = aux.host_x;
    tilt = aux.host_y;
  }
  int32_t z = 0;
  bool ok = uvc_.GetZoomAbsolute(z);
  if (ok)
    zoom = z;
  return ok;
}

bool CZiro360Impl::GotoPosition(int pan, int tilt, int zoom)
{
  if (model_ == 0)
    return false;
  // The pan and tilt result is ignored, so only the zoom call decides the return. Values are cast
  // to 16 bits on the model-2 path.
  if (model_ == 1)
    ext_.SetPanTiltAbsolute(pan, tilt);
  else
    ext_.SetHostPTZ(uvc::HostPTZInfo{static_cast<uint16_t>(zoom), static_cast<int16_t>(pan),
                                     static_cast<int16_t>(tilt), 5140});
  return uvc_.SetZoomAbsolute(zoom);
}

bool CZiro360Impl::SetHostPTZ(int x, int y, int zoom)
{
  if (model_ == 0)
    return false;
  uint16_t z = static_cast<uint16_t>(zoom);
  // A zoom of 0 means the camera's current real zoom; if that cannot be read, nothing is sent.
  if (z == 0 && !ext_.GetRealZoomValue(z))
    return false;
  return ext_.SetHostPTZ(uvc::HostPTZInfo{z, static_cast<int16_t>(x), static_cast<int16_t>(y), 5140});
}

bool CZiro360Impl::ResetPosition()
{
  if (model_ == 0)
    return false;
  // Model 1 is also centred and given the default boundary, with those results ignored; every
  // supported model gets zoom 100.
  if (model_ == 1) {
    ext_.SetPanTiltAbsolute(0, 0);
    SetDefaultPTZBoundary();
  }
  return uvc_.SetZoomAbsolute(100);
}

bool CZiro360Impl::SetDefaultPTZBoundary()
{
  return ext_.SetPTZBoundary(uvc::PTZBoundary{120, -90, 100, -90, 145, -145});
}

bool CZiro360Impl::ReadPresetPosition(PositionRule &rule)
{
  return ReadPosition(rule.panvalue, rule.titlvalue, rule.zoom);
}

bool CZiro360Impl::GotoPresetPosition(const std::string &name)
{
  PositionRule rule;
  // An unknown name, or no store, returns false without moving the camera.
  if (!settings_ || !settings_->get_position(name, rule))
    return false;
  return GotoPosition(rule.panvalue, rule.titlvalue, rule.zoom);
}

bool CZiro360Impl::UpdatePresetPosition(const std::string &name)
{
  PositionRule rule;
  if (!settings_ || !settings_->get_position(name, rule))
    return false;
  if (!ReadPosition(rule.panvalue, rule.titlvalue, rule.zoom))
    return false;
  // The stored rule is replaced only after the current position was read.
  settings_->update_position(name, rule);
  return true;
}

} // namespace quintar::wc
