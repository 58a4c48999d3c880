#pragma once
// The webcam command API "InvokeOBSQuintarCamera": requests from pages, the phone remote and
// the WebSocket servers are posted to the UI thread, dispatched over a table of thirty
// commands on the current camera and answered with one reply; the dock sends notifications in
// the same format and keeps the camera state the API reports (CameraStateCache).
// Everything but post_request runs on the OBS UI thread.

#include "common/json/cjson_object.hpp"
#include "common/util/resolution.hpp"
#include "config_link.hpp"
#include "uvc/uvc_camera.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quintar::wc {

enum WsErrorCode : int {
  kWsOk = 0,
  kWsJsonParseError = 100,
  kWsCameraNotFound = 101,
  kWsSdkFailed = 102,
  kWsParamError = 103,
  kWsNotImplemented = 104,
  kWsDeprecated = 105,
};

// The text of a result code ("ok", "param error", ...; "unkonwn" for other codes).
const char *ws_error_text(int code);

inline constexpr char kApiFunction[] = "InvokeOBSQuintarCamera";

// Sends a text as "msg" to "OnProcRecivZevir360Data", then "OnWSSProcRecivZevir360Data".
void send_zevir360_message(const std::string &text);

class CameraStateCache {
public:
  void set_ai_zoom(bool on, int style);
  void set_auto_track(bool on) { auto_track_ = on; }
  void set_host_position(int x, int y);
  void set_extend_func_status(std::map<uvc::ExtendFuction, bool> status) { extend_ = std::move(status); }
  void set_gesture_status(std::map<uvc::Gesture, bool> status) { gestures_ = std::move(status); }
  void set_image_settings(const ImageSettings &settings) { image_ = settings; }
  void set_resolutions(std::vector<Resolution> list, int index);
  void set_whitebalance_range(const uvc::CameraControlInfo &r) { wb_range_ = r; }
  void set_brightness_range(const uvc::CameraControlInfo &r) { brightness_range_ = r; }
  void set_contrast_range(const uvc::CameraControlInfo &r) { contrast_range_ = r; }
  void set_saturation_range(const uvc::CameraControlInfo &r) { saturation_range_ = r; }
  void set_sharpness_range(const uvc::CameraControlInfo &r) { sharpness_range_ = r; }
  // Back to the initial values (tests).
  void reset() { *this = CameraStateCache{}; }

private:
  friend class CameraApi;
  bool ai_zoom_ = false;
  int32_t composition_style_ = 0;
  bool auto_track_ = false;
  int32_t host_y_ = 0;
  int32_t host_x_ = 0;
  std::map<uvc::ExtendFuction, bool> extend_;
  std::map<uvc::Gesture, bool> gestures_;
  ImageSettings image_;
  std::vector<Resolution> resolutions_;
  int32_t resolution_index_ = -1;
  uvc::CameraControlInfo wb_range_{}, brightness_range_{}, contrast_range_{}, saturation_range_{},
      sharpness_range_{};
};

// The parameters of one request ("data" -> "parameter"); the readers throw kWsParamError. An
// integer that does not fit an int is a parameter error too, also for the optional readers:
// it is never cut to its low bits.
class RequestParameters {
public:
  explicit RequestParameters(const neb::CJsonObject &request);
  int int_value(const std::string &name) const;
  bool optional_int(const std::string &name, int &out) const;
  std::string string_value(const std::string &name) const;
  bool bool_value(const std::string &name) const;
  int int_or(const std::string &name, int fallback) const;
  std::string string_or(const std::string &name, const std::string &fallback) const;
  bool has(const std::string &name) const;
  bool position_rule(PositionRule &rule) const;

private:
  // False when the member is missing or is not a number; throws kWsParamError when it is a
  // number but not an integer that fits an int.
  bool read_int(const std::string &name, int &out) const;

  const neb::CJsonObject &request_;
  neb::CJsonObject *view_ = nullptr; // the request's own "parameter" member, read in place
  bool present_ = false;
};

class CameraApi {
public:
  static CameraApi &instance();

  // Copies the text and posts its handling to the UI thread (dropped without a UI target).
  static void post_request(const std::string &text);
  // Handles one request on the UI thread and sends the reply where it belongs.
  void handle_request(const std::string &text);
  neb::CJsonObject handle_message(const std::string &text);
  int dispatch(const neb::CJsonObject &request, neb::CJsonObject &reply);

  // Notifications.
  void notify_camera_status();
  void notify_color_presets();
  void notify_reset();
  void notify_preset_positions(bool force);
  void send_notification(const std::string &name, const neb::CJsonObject &object, bool local_only);

  int camera_status(neb::CJsonObject &status);
  void fill_token_info(neb::CJsonObject &target, bool force);
  int run_token_effect(bool finished, int pan, int tilt, int zoom, const uvc::PTZBoundary *boundary);

  void set_pan_tilt_observer(std::function<void(int, int, bool)> observer)
  {
    observer_ = std::move(observer);
  }
  CameraStateCache &cache() { return cache_; }
  bool proxy_seen() const { return proxy_seen_; }
  // Forgets the proxy flag, the observer, the cache and the token effect (tests).
  void reset();

private:
  using Handler = int (CameraApi::*)(const neb::CJsonObject &request, neb::CJsonObject &result);
  CameraApi();
  // Sends a list as the reply of the named "All…" command would carry it.
  void notify_items(const std::string &name, const neb::CJsonObject &items);

  // Motion, zoom, modes and status.
  int SetPanTitlValue(const neb::CJsonObject &, neb::CJsonObject &);
  int ResetPanTitlValue(const neb::CJsonObject &, neb::CJsonObject &);
  int GetAbsoluteAngle(const neb::CJsonObject &, neb::CJsonObject &);
  int SetAbsoluteAngle(const neb::CJsonObject &, neb::CJsonObject &);
  int MoveToAbsoluteAngle(const neb::CJsonObject &, neb::CJsonObject &);
  int SetHostPTZ(const neb::CJsonObject &, neb::CJsonObject &);
  int GetFreeControlArea(const neb::CJsonObject &, neb::CJsonObject &);
  int GetCameraZoomValue(const neb::CJsonObject &, neb::CJsonObject &);
  int SetCameraZoomValue(const neb::CJsonObject &, neb::CJsonObject &);
  int EnableAutoTrack(const neb::CJsonObject &, neb::CJsonObject &);
  int GetAutoTrackStatus(const neb::CJsonObject &, neb::CJsonObject &);
  int EnableVerticalScreen(const neb::CJsonObject &, neb::CJsonObject &);
  int GetCameraStatus(const neb::CJsonObject &, neb::CJsonObject &);
  int SetAIZoom(const neb::CJsonObject &, neb::CJsonObject &);
  int EnableGesture(const neb::CJsonObject &, neb::CJsonObject &);
  int EnableSetting(const neb::CJsonObject &, neb::CJsonObject &);
  // Image settings and resolution.
  int GetResolution(const neb::CJsonObject &, neb::CJsonObject &);
  int SetResolution(const neb::CJsonObject &, neb::CJsonObject &);
  int GetImageControlInfo(const neb::CJsonObject &, neb::CJsonObject &);
  int SetImageSettings(const neb::CJsonObject &, neb::CJsonObject &);
  int ResetImageSettings(const neb::CJsonObject &, neb::CJsonObject &);
  // Presets, token effects and all settings.
  int SetPresetPosition(const neb::CJsonObject &, neb::CJsonObject &);
  int AllPresetPosition(const neb::CJsonObject &, neb::CJsonObject &);
  int ExecutePresetPosition(const neb::CJsonObject &, neb::CJsonObject &);
  int SetPresetColor(const neb::CJsonObject &, neb::CJsonObject &);
  int AllPresetColor(const neb::CJsonObject &, neb::CJsonObject &);
  int ExecutePresetColor(const neb::CJsonObject &, neb::CJsonObject &);
  int ExecuteTokenEffect(const neb::CJsonObject &, neb::CJsonObject &);
  int GetTokenInfo(const neb::CJsonObject &, neb::CJsonObject &);
  int GetAllSettings(const neb::CJsonObject &, neb::CJsonObject &);

  struct TokenEffect {
    bool active = false;
    bool saved_valid = false;
    bool saved_func4 = false;
    bool saved_ai_zoom = false;
    int pan = 0, tilt = 0, zoom = 100;
  };

  std::map<std::string, Handler> commands_;
  std::function<void(int, int, bool)> observer_;
  CameraStateCache cache_;
  bool proxy_seen_ = false;
  TokenEffect effect_;
};

// The image settings object of the API ("ev", "auto_exposure", "wb_mode", ..., "ios", ...).
neb::CJsonObject image_settings_to_json(const ImageSettings &settings);

} // namespace quintar::wc

using quintar::wc::CameraApi;
using quintar::wc::CameraStateCache;
