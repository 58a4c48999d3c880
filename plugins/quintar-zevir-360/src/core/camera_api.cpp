/*
 * Serves the camera's JSON command API. Each request text is parsed and dispatched by its
 * data.command through a name-to-member table built in the constructor; the reply carries type,
 * model, function and command, plus a result whose "error" is the text of the handler's code.
 * post_request moves handling onto the UI thread, and handle_request sends the reply to the local
 * proc handlers or, for proxied requests, through the relay server. RequestParameters reads
 * data.parameter in place and throws kWsParamError on bad values, which handle_message turns into
 * an error result. The singleton keeps a camera-state cache, a token-effect record and a flag
 * remembering proxied clients, used by the status, effect and notification paths; reset clears
 * them.
 */
#include "camera_api.hpp"

#include "camera.hpp"
#include "camera_registry.hpp"
#include "common/util/saturating_cast.hpp"
#include "common/util/string_utils.hpp"
#include "common/ws/sibling_calls.hpp"
#include "config_link_registry.hpp"
#include "global_service.hpp"
#include "main_controller.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quintar::wc {

using neb::CJsonObject;

namespace {

// Values of the "action" parameter of the preset commands.
constexpr char kPresetAdd[] = "add";
constexpr char kPresetModify[] = "modify";
constexpr char kPresetRemove[] = "remove";
constexpr char kPresetUpdate[] = "update";
constexpr char kPresetMoveUp[] = "move_up";

// Parsed from "[]" so that Add appends items and a list with nothing in it still serialises as an
// empty array.
CJsonObject empty_array()
{
  CJsonObject a;
  a.Parse("[]");
  return a;
}

// Only the key order changes: step_before_cur writes step before cur, as GetImageControlInfo sends
// its ranges; otherwise cur comes before step.
CJsonObject range_json(const uvc::CameraControlInfo &r, bool step_before_cur = false)
{
  CJsonObject o;
  o.Add("min", r.min);
  o.Add("max", r.max);
  if (step_before_cur) {
    o.Add("step", r.step);
    o.Add("cur", r.cur);
  } else {
    o.Add("cur", r.cur);
    o.Add("step", r.step);
  }
  return o;
}

// Flags travel in replies as the integers 0 and 1.
int32_t b(bool v)
{
  return v ? 1 : 0;
}

// Negating or taking the magnitude of the smallest int has no result: keep parameters one
// above it.
int clamp_param(int v)
{
  // Example: x = INT_MIN is passed on as INT_MIN + 1, so SetPanTitlValue can negate y without
  // overflow.
  return v == INT_MIN ? INT_MIN + 1 : v;
}

// A preset name as a command gives it. Names are text: the dock shows them as Qt strings and
// replies carry them as JSON text, so a name that is not UTF-8 could not come back as it was
// sent. Such a name is a parameter error on every preset command of both lists.
std::string preset_name(std::string name)
{
  if (!quintar::is_utf8(name))
    throw kWsParamError;
  return name;
}

std::shared_ptr<CZiro360Impl> device()
{
  return CameraRegistry::instance().current_device();
}

ConfigLink *device_settings()
{
  // Can be null; every caller treats null as a camera without settings.
  return device()->settings();
}

// The name, token and duration shape shared by the preset lists and the token info.
CJsonObject position_item(const PositionRule &p)
{
  CJsonObject item;
  item.Add("name", p.name);
  item.Add("token", p.token);
  item.Add("duration", p.duration);
  return item;
}

// The stored preset positions (none without settings), as the lists of replies carry them.
CJsonObject position_items(ConfigLink *s)
{
  CJsonObject items = empty_array();
  if (s)
    for (const PositionRule &p : s->get_positions())
      items.Add(position_item(p));
  return items;
}

CJsonObject color_preset_items(ConfigLink *s)
{
  CJsonObject items = empty_array();
  if (s)
    for (const ColorPreset &p : s->get_color_presets()) {
      CJsonObject item;
      item.Add("name", p.name);
      items.Add(item);
    }
  return items;
}

// What the preset commands of the two lists (positions, colour presets) differ in.
struct PresetList {
  // Member pointers for what differs per list; full is consulted only by "add".
  bool (ConfigLink::*full)() const;
  bool (PresetEditor::*remove)(std::string);
  bool (PresetEditor::*update)(std::string);
  bool (PresetEditor::*move_up)(std::string);
};

constexpr PresetList kPositionList{&ConfigLink::positions_full, &PresetEditor::RemovePresetPosition,
                                   &PresetEditor::UpdatePresetPosition, &PresetEditor::MoveUpPresetPosition};
constexpr PresetList kColorList{&ConfigLink::color_presets_full, &PresetEditor::RemoveColorPreset,
                                &PresetEditor::UpdateColorPreset, &PresetEditor::MoveUpColorPreset};

using PresetEdit = std::function<bool(PresetEditor &dock, const RequestParameters &p)>;

// One preset command on a list of the dock: "add" (the camera's settings must have room),
// "modify", "remove", "update" or "move_up".
int preset_command(const CJsonObject &request, const PresetList &list, const PresetEdit &add,
                   const PresetEdit &modify)
{
  // Without the dock's preset editor every action fails as camera not found, before any parameter
  // is read.
  PresetEditor *dock = MainController::instance().preset_editor();
  if (!dock)
    return kWsCameraNotFound;
  RequestParameters p(request);
  const std::string action = p.string_value("action");
  if (action == kPresetAdd) {
    ConfigLink *s = device_settings();
    if (!s)
      return kWsCameraNotFound;
    // A full list refuses "add" as a parameter error, not an SDK failure.
    if ((s->*list.full)())
      return kWsParamError;
    return add(*dock, p) ? kWsOk : kWsSdkFailed;
  }
  if (action == kPresetModify)
    return modify(*dock, p) ? kWsOk : kWsSdkFailed;
  // A false result from remove or move_up is reported as a parameter error, while a false update
  // is an SDK failure.
  if (action == kPresetRemove)
    return (dock->*list.remove)(preset_name(p.string_value("name"))) ? kWsOk : kWsParamError;
  if (action == kPresetUpdate)
    return (dock->*list.update)(preset_name(p.string_value("name"))) ? kWsOk : kWsSdkFailed;
  if (action == kPresetMoveUp)
    return (dock->*list.move_up)(preset_name(p.string_value("name"))) ? kWsOk : kWsParamError;
  // A missing "action" throws from string_value; an unknown one lands here.
  return kWsParamError;
}

// An optional integer parameter, or nothing when it is missing or not a number.
std::optional<int> optional_param(const RequestParameters &p, const std::string &name)
{
  // Only a missing or non-numeric member gives nothing: a number that is not an int still throws
  // kWsParamError from read_int.
  int v = 0;
  if (!p.optional_int(name, v))
    return std::nullopt;
  return v;
}

} // namespace

const char *ws_error_text(int code)
{
  // Any code outside the listed ones falls to the default text.
  switch (code) {
  case kWsOk:
    return "ok";
  case kWsJsonParseError:
    return "Json parse error";
  case kWsCameraNotFound:
    return "Camera not found error";
  case kWsSdkFailed:
    return "SDK call return false";
  case kWsParamError:
    return "param error";
  case kWsNotImplemented:
    return "Not Implemented";
  case kWsDeprecated:
    return "deprecated";
  default:
    return "unkonwn";
  }
}

void send_zevir360_message(const std::string &text)
{
  proc_handler_t *ph = obs_get_proc_handler();
  // With no proc handler the message is dropped.
  if (!ph)
    return;
  calldata_t cd;
  calldata_init(&cd);
  calldata_set_string(&cd, "msg", text.c_str());
  // The same calldata goes to both procs; the "msg" string lives until calldata_free.
  proc_handler_call(ph, "OnProcRecivZevir360Data", &cd);
  proc_handler_call(ph, "OnWSSProcRecivZevir360Data", &cd);
  calldata_free(&cd);
}

// ---- state cache -------------------------------------------------------------------------

void CameraStateCache::set_ai_zoom(bool on, int style)
{
  ai_zoom_ = on;
  composition_style_ = style;
}

void CameraStateCache::set_host_position(int x, int y)
{
  host_x_ = x;
  host_y_ = y;
}

void CameraStateCache::set_resolutions(std::vector<Resolution> list, int index)
{
  // The list is moved in; the index is kept as given and not checked against the list.
  resolutions_ = std::move(list);
  resolution_index_ = index;
}

// ---- parameters --------------------------------------------------------------------------

RequestParameters::RequestParameters(const CJsonObject &request) : request_(request)
{
  // Read in place (a copy goes through the JSON text, which would turn 1.0 into 1).
  auto &req = const_cast<CJsonObject &>(request);
  CJsonObject probe;
  // present_ needs both data and data.parameter; without them every required getter throws and the
  // optional ones report a missing value.
  present_ = req.Get("data", probe) && req["data"].Get("parameter", probe);
  if (present_)
    view_ = &req["data"]["parameter"];
}

bool RequestParameters::read_int(const std::string &name, int &out) const
{
  CJsonObject member;
  if (!present_ || !view_->Get(name, member))
    return false;
  int64_t probe = 0;
  // Reading as int64_t fails for fractions, exponents and values beyond 64 bits.
  if (!view_->Get(name, probe)) {
    // A number that is not an integer (a fraction, an exponent, one beyond 64 bits) is as wrong
    // as one beyond an int; a value that is no number at all reads as missing.
    float as_double = 0;
    if (view_->Get(name, as_double))
      throw kWsParamError;
    return false;
  }
  // The member's own text tells its exact value, whatever its sign or size.
  const std::string text = (*view_)[name].ToString();
  int v = 0;
  // from_chars into int rejects values beyond int: "3000000000" passes the 64-bit probe but throws
  // here, while "-5" gives -5.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole member text must be consumed, so trailing characters also make a parameter error.
  if (ec != std::errc() || end != text.data() + text.size())
    throw kWsParamError;
  out = v;
  return true;
}

int RequestParameters::int_value(const std::string &name) const
{
  int v = 0;
  // A missing member throws here; an invalid one has already thrown inside read_int.
  if (!read_int(name, v))
    throw kWsParamError;
  return v;
}

bool RequestParameters::optional_int(const std::string &name, int &out) const
{
  return read_int(name, out);
}

std::string RequestParameters::string_value(const std::string &name) const
{
  std::string v;
  if (!present_ || !view_->Get(name, v))
    throw kWsParamError;
  return v;
}

bool RequestParameters::bool_value(const std::string &name) const
{
  bool v = false;
  if (!present_ || !view_->Get(name, v))
    throw kWsParamError;
  return v;
}

int RequestParameters::int_or(const std::string &name, int fallback) const
{
  int v = fallback;
  // The fallback covers only a missing member; a present but invalid number still throws.
  return optional_int(name, v) ? v : fallback;
}

std::string RequestParameters::string_or(const std::string &name, const std::string &fallback) const
{
  std::string v;
  // Never throws: no parameter object or a member that is no string gives the fallback.
  return present_ && view_->Get(name, v) ? v : fallback;
}

bool RequestParameters::has(const std::string &name) const
{
  // Several handlers call this only for its throw when there is no parameter object and ignore its
  // result.
  if (!present_)
    throw kWsParamError;
  CJsonObject probe;
  return view_->Get(name, probe);
}

bool RequestParameters::position_rule(PositionRule &rule) const
{
  // The name is required and must be UTF-8; duration and token default to 0; the result is always
  // true.
  rule.name = preset_name(string_value("name"));
  rule.duration = int_or("duration", 0);
  rule.token = int_or("token", 0);
  return true;
}

// ---- the API -----------------------------------------------------------------------------

CameraApi &CameraApi::instance()
{
  // A function-local static, built once on first use.
  static CameraApi api;
  return api;
}

CameraApi::CameraApi()
{
  // Maps data.command to its handler; dispatch rejects any command not listed here.
  commands_ = {
      {"SetPanTitlValue", &CameraApi::SetPanTitlValue},
      {"ResetPanTitlValue", &CameraApi::ResetPanTitlValue},
      {"GetAbsoluteAngle", &CameraApi::GetAbsoluteAngle},
      {"SetAbsoluteAngle", &CameraApi::SetAbsoluteAngle},
      {"MoveToAbsoluteAngle", &CameraApi::MoveToAbsoluteAngle},
      {"SetHostPTZ", &CameraApi::SetHostPTZ},
      {"GetFreeControlArea", &CameraApi::GetFreeControlArea},
      {"GetCameraZoomValue", &CameraApi::GetCameraZoomValue},
      {"SetCameraZoomValue", &CameraApi::SetCameraZoomValue},
      {"EnableAutoTrack", &CameraApi::EnableAutoTrack},
      {"GetAutoTrackStatus", &CameraApi::GetAutoTrackStatus},
      {"EnableVerticalScreen", &CameraApi::EnableVerticalScreen},
      {"GetCameraStatus", &CameraApi::GetCameraStatus},
      {"SetAIZoom", &CameraApi::SetAIZoom},
      {"EnableGesture", &CameraApi::EnableGesture},
      {"EnableSetting", &CameraApi::EnableSetting},
      {"GetResolution", &CameraApi::GetResolution},
      {"SetResolution", &CameraApi::SetResolution},
      {"GetImageControlInfo", &CameraApi::GetImageControlInfo},
      {"SetImageSettings", &CameraApi::SetImageSettings},
      {"ResetImageSettings", &CameraApi::ResetImageSettings},
      {"SetPresetPosition", &CameraApi::SetPresetPosition},
      {"AllPresetPosition", &CameraApi::AllPresetPosition},
      {"ExecutePresetPosition", &CameraApi::ExecutePresetPosition},
      {"SetPresetColor", &CameraApi::SetPresetColor},
      {"AllPresetColor", &CameraApi::AllPresetColor},
      {"ExecutePresetColor", &CameraApi::ExecutePresetColor},
      {"ExecuteTokenEffect", &CameraApi::ExecuteTokenEffect},
      {"GetTokenInfo", &CameraApi::GetTokenInfo},
      {"GetAllSettings", &CameraApi::GetAllSettings},
  };
}

void CameraApi::reset()
{
  // Clearing proxy_seen_ stops notifications from being relayed until the next proxied request.
  proxy_seen_ = false;
  observer_ = nullptr;
  cache_.reset();
  effect_ = TokenEffect{};
}

void CameraApi::post_request(const std::string &text)
{
  // The text is copied into the lambda and handled later on the UI thread, where the device and
  // OBS frontend calls of the handlers run.
  GlobalService::Instance().RunInUI([text] { CameraApi::instance().handle_request(text); });
}

void CameraApi::handle_request(const std::string &text)
{
  CJsonObject reply = handle_message(text);
  int32_t is_proxy = 0;
  // dispatch copies any non-zero is_proxy into the reply, but only a positive one sends the reply
  // through the relay; a negative one is answered locally.
  reply.Get("is_proxy", is_proxy);
  if (is_proxy > 0)
    relay_server_forward_webcam_proxy_message(reply.ToString());
  else
    send_zevir360_message(reply.ToString());
}

CJsonObject CameraApi::handle_message(const std::string &text)
{
  CJsonObject reply;
  CJsonObject request;
  std::string error;
  // On a parse error the reply holds only data.result.error, with no type or model.
  if (!request.Parse(text)) {
    error = "json parse error";
  } else {
    try {
      dispatch(request, reply);
    } catch (WsErrorCode code) {
      error = ws_error_text(code);
    } catch (int code) {
      error = ws_error_text(code);
    } catch (const std::exception &e) {
      error = e.what();
    } catch (...) {
      error = "unkonwn exception";
    }
  }
  // dispatch may throw before adding data, so it is created here to carry the error result.
  if (!error.empty()) {
    CJsonObject probe;
    if (!reply.Get("data", probe))
      reply.AddEmptySubObject("data");
    CJsonObject result;
    result.Add("error", error);
    reply["data"].Add("result", result);
  }
  return reply;
}

int CameraApi::dispatch(const CJsonObject &request, CJsonObject &reply)
{
  int32_t is_proxy = 0;
  request.Get("is_proxy", is_proxy);
  // Remembers that a proxied client exists, so later non-local notifications are relayed as well.
  if (is_proxy != 0) {
    reply.Add("is_proxy", is_proxy);
    proxy_seen_ = true;
  }
  auto dev = device();
  // The camera's availability is checked before the request is even read, so with no camera every
  // request answers "Camera not found error".
  if (!dev->IsAvailable())
    throw kWsCameraNotFound;
  reply.Add("model", static_cast<int32_t>(dev->model()));

  std::string type;
  if (!request.Get("type", type))
    throw std::runtime_error("type not found error");
  reply.Add("type", type);

  // const_cast only because operator[] of CJsonObject is non-const; the request is only read.
  auto &req = const_cast<CJsonObject &>(request);
  CJsonObject probe;
  if (!req.Get("data", probe))
    throw std::logic_error("data not found error");
  std::string function, command;
  if (!req["data"].Get("function", function))
    throw std::logic_error("function not found error");
  if (!req["data"].Get("command", command))
    throw std::logic_error("command not found error");

  CJsonObject data;
  data.Add("function", function);
  data.Add("command", command);
  reply.Add("data", data);

  auto it = commands_.find(command);
  if (it == commands_.end())
    throw std::logic_error("command handler not found error");

  // GetTokenInfo fills reply.data itself (its list sits at data.result) and its error text sits in
  // data, not in a result object.
  if (command == "GetTokenInfo") {
    CJsonObject &reply_data = reply["data"];
    int code = (this->*it->second)(request, reply_data);
    reply_data.Add("error", std::string(ws_error_text(code)));
    return code;
  }
  CJsonObject result;
  // A handler that throws skips the rest, and handle_message adds the error result instead.
  int code = (this->*it->second)(request, result);
  result.Add("error", std::string(ws_error_text(code)));
  reply["data"].Add("result", result);
  return code;
}

// ---- notifications -----------------------------------------------------------------------

void CameraApi::send_notification(const std::string &name, const CJsonObject &object, bool local_only)
{
  CJsonObject message;
  // Notifications look like replies: type "360", the current model, and function and command in
  // data.
  message.Add("type", std::string("360"));
  message.Add("model", static_cast<int32_t>(device()->model()));
  CJsonObject data = object;
  data.Add("function", std::string(kApiFunction));
  data.Add("command", name);
  message.Add("data", data);
  const std::string text = message.ToString();
  send_zevir360_message(text);
  // Local-only notifications are never relayed; the others are relayed only after a proxied
  // request was seen.
  if (proxy_seen_ && !local_only)
    relay_server_forward_webcam_proxy_message(text);
}

void CameraApi::notify_camera_status()
{
  CJsonObject status;
  // When the status cannot be read no notification is sent.
  if (camera_status(status) != 0)
    return;
  CJsonObject object;
  object.Add("result", status);
  send_notification("GetCameraStatus", object, false);
}

void CameraApi::notify_items(const std::string &name, const CJsonObject &items)
{
  CJsonObject result;
  result.Add("items", items);
  result.Add("error", std::string("ok"));
  CJsonObject object;
  object.Add("result", result);
  send_notification(name, object, false);
}

void CameraApi::notify_color_presets()
{
  notify_items("AllPresetColor", color_preset_items(device_settings()));
}

void CameraApi::notify_reset()
{
  // Carries only function and command in data and stays local.
  send_notification("Reset", CJsonObject(), true);
}

void CameraApi::notify_preset_positions(bool force)
{
  CJsonObject token_info;
  // Token status is sent locally only, then the position list goes to every client.
  fill_token_info(token_info, force);
  send_notification("TokenStatusUpdate", token_info, true);
  notify_items("AllPresetPosition", position_items(device_settings()));
}

// ---- status ------------------------------------------------------------------------------

namespace {

// "ev": the exposure compensation in tenths truncated toward zero, held to the range the API
// announces. A camera may report, and the settings may hold, any float.
int32_t ev_tenths(float ev)
{
  // Example: 1.26 gives 12 and -0.37 gives -3, before the clamp.
  return std::clamp(saturating_trunc<int32_t>(ev * 10), kExposureTenthsMin, kExposureTenthsMax);
}

} // namespace

CJsonObject image_settings_to_json(const ImageSettings &s)
{
  CJsonObject o;
  o.Add("ev", ev_tenths(s.exposure_compensation));
  o.Add("auto_exposure", b(s.auto_exposure));
  o.Add("wb_mode", b(s.auto_white_balance));
  o.Add("wb_value", static_cast<int32_t>(s.wb_temperature));
  o.Add("brightness", static_cast<int32_t>(s.brightness));
  o.Add("contrast", static_cast<int32_t>(s.contrast));
  o.Add("saturation", static_cast<int32_t>(s.saturation));
  o.Add("sharpness", static_cast<int32_t>(s.sharpness));
  o.Add("ios", static_cast<int32_t>(s.iso));
  o.Add("shutter_speed", static_cast<int32_t>(s.shutter_speed));
  return o;
}

int CameraApi::camera_status(CJsonObject &status)
{
  // Cached values (tracking, AI zoom, host position, gestures, image settings, HDR) come from
  // cache_; play resolution, zoom range, canvas and output states are read live.
  status.Clear();
  auto dev = device();
  status.Add("autoTrack", b(cache_.auto_track_));
  status.Add("composition_style", cache_.composition_style_);
  status.Add("enable_ai_zoom", b(cache_.ai_zoom_));
  status.Add("host_x", cache_.host_x_);
  status.Add("host_y", cache_.host_y_);
  if (ConfigLink *s = dev->settings())
    status.Add("gesture", b(s->all_gesture()));
  status.Add("gesture_palm", b(cache_.gestures_[uvc::GesturePalm]));
  status.Add("gesture_l", b(cache_.gestures_[uvc::GestureL]));
  uint32_t w = 0, h = 0, fps = 0;
  // On an SDK failure the fields added so far stay in status; GetCameraStatus sends them with the
  // error.
  if (!dev->ext().GetCameraPlayRes(w, h, fps))
    return kWsSdkFailed;
  status.Add("video_width", w);
  status.Add("video_height", h);
  uvc::CameraControlInfo zoom;
  if (!dev->uvc().GetZoomAbsoluteRange(zoom))
    return kWsSdkFailed;
  status.Add("zoom", range_json(zoom));
  // vscreen and portraitMode are left out for model 2.
  if (dev->model() != 2) {
    status.Add("vscreen", b(is_portrait_canvas()));
    auto it = cache_.extend_.find(uvc::ExtendFuncPortraitMode);
    status.Add("portraitMode", b(it != cache_.extend_.end() && it->second));
  }
  auto hdr = cache_.extend_.find(uvc::ExtendFuncHDR);
  status.Add("hdr", b(hdr != cache_.extend_.end() && hdr->second));
  status.Add("colors", image_settings_to_json(cache_.image_));
  bool streaming = obs_frontend_streaming_active() || obs_video_active();
  // The relay's streaming state is asked only when OBS itself is neither streaming nor has active
  // video.
  if (!streaming)
    streaming = relay_cast_get_streaming_active();
  status.Add("streamming", b(streaming));
  status.Add("recording", b(obs_frontend_recording_active()));
  status.Add("virtualcaming", b(obs_frontend_virtualcam_active()));
  status.Add("active", b(dev->IsActive()));
  return kWsOk;
}

// ---- motion, zoom, modes -----------------------------------------------------------------

int CameraApi::SetPanTitlValue(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  // y is negated before use; the observer sees the same values as the device, and before the
  // device call, even when that call fails.
  int x = clamp_param(p.int_value("x"));
  int y = clamp_param(p.int_value("y"));
  bool move = p.bool_value("move");
  if (observer_)
    observer_(x, -y, move);
  return device()->MovePanTilt(x, -y, move) ? kWsOk : kWsSdkFailed;
}

int CameraApi::ResetPanTitlValue(const CJsonObject &, CJsonObject &)
{
  auto dev = device();
  // All three steps run; only the zoom call decides the code.
  dev->MovePanTilt(0, 0, false);
  dev->ext().SetPanTiltAbsolute(0, 0);
  return dev->uvc().SetZoomAbsolute(100) ? kWsOk : kWsSdkFailed;
}

int CameraApi::GetAbsoluteAngle(const CJsonObject &, CJsonObject &result)
{
  auto dev = device();
  uvc::CameraControlInfo pan, tilt, roll;
  // A roll failure leaves pan and tilt already in the result beside the error.
  if (!dev->GetPanTiltRange(pan, tilt))
    return kWsSdkFailed;
  result.Add("pan", range_json(pan));
  result.Add("tilt", range_json(tilt));
  if (!dev->GetRollRange(roll))
    return kWsSdkFailed;
  result.Add("roll", range_json(roll));
  return kWsOk;
}

int CameraApi::SetAbsoluteAngle(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  // Only the parameter object is required here; "pan" itself may be missing.
  p.has("pan");
  auto dev = device();
  int pan = 0, tilt = 0, roll = 0;
  const bool has_pan = p.optional_int("pan", pan);
  const bool has_tilt = p.optional_int("tilt", tilt);
  const bool has_roll = p.optional_int("roll", roll);
  // Pan and tilt are set only together, one alone is ignored; a failed roll does not change the
  // code.
  if (has_pan && has_tilt && !dev->SetPanTiltAbsolute(pan, tilt))
    return kWsSdkFailed;
  if (has_roll)
    dev->SetRoll(roll);
  return kWsOk;
}

int CameraApi::MoveToAbsoluteAngle(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  int pan = p.int_value("pan");
  int tilt = p.int_value("tilt");
  int speed = p.int_or("speed", 50);
  // A speed below 1 becomes 50, e.g. -3 gives 50.
  device()->MoveToAbsoluteAngle(pan, tilt, speed < 1 ? 50 : speed);
  return kWsOk;
}

int CameraApi::SetHostPTZ(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  // Each value keeps its low 16 bits: -1 gives 65535 and 70000 gives 4464.
  int x = p.int_value("host_x") & 0xffff;
  int y = p.int_value("host_y") & 0xffff;
  int zoom = p.int_or("zoom", 0) & 0xffff;
  return device()->SetHostPTZ(x, y, zoom) ? kWsOk : kWsSdkFailed;
}

int CameraApi::GetFreeControlArea(const CJsonObject &, CJsonObject &result)
{
  ControlRule rule;
  ConfigLink *s = device_settings();
  // Without settings or the free-control rule the answer is ok with no ptz_boundary.
  if (s && s->get_control_rule(kFreeControlFunc, rule)) {
    CJsonObject area;
    area.Add("pan_min", rule.pan_min);
    area.Add("pan_max", rule.pan_max);
    area.Add("tilt_min", rule.tilt_min);
    area.Add("tilt_max", rule.tilt_max);
    area.Add("roll_min", rule.roll_min);
    area.Add("roll_max", rule.roll_max);
    result.Add("ptz_boundary", area);
  }
  return kWsOk;
}

int CameraApi::GetCameraZoomValue(const CJsonObject &, CJsonObject &result)
{
  uvc::CameraControlInfo zoom;
  if (!device()->uvc().GetZoomAbsoluteRange(zoom))
    return kWsSdkFailed;
  result.Add("min", zoom.min);
  result.Add("max", zoom.max);
  result.Add("cur", zoom.cur);
  result.Add("step", zoom.step);
  return kWsOk;
}

int CameraApi::SetCameraZoomValue(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  return device()->uvc().SetZoomAbsolute(p.int_value("value")) ? kWsOk : kWsSdkFailed;
}

int CameraApi::EnableAutoTrack(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  return device()->EnableAutoTrack(p.bool_value("value")) ? kWsOk : kWsSdkFailed;
}

int CameraApi::GetAutoTrackStatus(const CJsonObject &, CJsonObject &result)
{
  bool on = false;
  if (!device()->GetAutoTrackStatus(on))
    return kWsSdkFailed;
  result.Add("value", b(on));
  return kWsOk;
}

int CameraApi::EnableVerticalScreen(const CJsonObject &request, CJsonObject &)
{
  auto dev = device();
  // Model 2 refuses before any parameter is read.
  if (dev->model() == 2)
    return kWsNotImplemented;
  RequestParameters p(request);
  const int mode = p.bool_value("value") ? 1 : 0;
  // Fails while any output runs; the screen mode is then left unchanged.
  if (!switch_canvas_orientation(mode))
    return kWsSdkFailed;
  // Keep the camera's screen mode in step, as the dock's own switch does, so the dock lists
  // the resolutions of the new orientation and keeps it at the next binding.
  if (ConfigLink *s = dev->settings())
    s->set_screen_mode(mode);
  return kWsOk;
}

int CameraApi::GetCameraStatus(const CJsonObject &, CJsonObject &result)
{
  return camera_status(result);
}

int CameraApi::SetAIZoom(const CJsonObject &request, CJsonObject &result)
{
  RequestParameters p(request);
  p.has("enable");
  auto dev = device();
  int enable = 0, style = 0;
  const bool has_enable = p.optional_int("enable", enable);
  const bool has_style = p.optional_int("composition_style", style);
  if (has_enable) {
    int current_style = 0;
    // Enable is applied before the style is checked, so a bad style can fail the request after AI
    // zoom already changed; the reply then carries the style the camera reported.
    if (!dev->EnableAIZoom(enable != 0, current_style))
      return kWsSdkFailed;
    result.Add("composition_style", current_style);
  }
  if (has_style) {
    // Styles 1 to 3 are accepted, except 3 on model 2.
    if (style < 1 || style > 3 || (style == 3 && dev->model() == 2))
      return kWsParamError;
    if (!dev->ext().SetCompositionStyle(static_cast<uvc::CompositionStyle>(style)))
      return kWsSdkFailed;
  }
  return kWsOk;
}

int CameraApi::EnableGesture(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  p.has("gesture");
  auto dev = device();
  const std::optional<int> all = optional_param(p, "gesture");
  const std::optional<int> palm = optional_param(p, "gesture_palm");
  const std::optional<int> l = optional_param(p, "gesture_l");
  // Each present value applies in the order all, palm, L; 1 turns it on, any other integer off,
  // and the first failure stops the rest.
  if (all && !dev->EnableAllGesture(*all == 1))
    return kWsSdkFailed;
  if (palm && !dev->ext().EnableGestureWork(uvc::GesturePalm, *palm == 1))
    return kWsSdkFailed;
  if (l && !dev->ext().EnableGestureWork(uvc::GestureL, *l == 1))
    return kWsSdkFailed;
  return kWsOk;
}

int CameraApi::EnableSetting(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  p.has("hdr");
  int v = 0;
  // An "hdr" of 1 turns it on and any other integer off; a missing one does nothing.
  if (p.optional_int("hdr", v) && !device()->EnableExtendFunc(uvc::ExtendFuncHDR, v == 1))
    return kWsSdkFailed;
  return kWsOk;
}

// ---- image settings and resolution -------------------------------------------------------

int CameraApi::GetResolution(const CJsonObject &, CJsonObject &result)
{
  // The list comes only from the cache; before it is filled this fails.
  if (cache_.resolutions_.empty())
    return kWsSdkFailed;
  CJsonObject items = empty_array();
  for (const Resolution &r : cache_.resolutions_) {
    CJsonObject item;
    item.Add("w", r.width);
    item.Add("h", r.height);
    items.Add(item);
  }
  result.Add("items", items);
  result.Add("index", cache_.resolution_index_);
  return kWsOk;
}

int CameraApi::SetResolution(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  int w = p.int_value("w");
  int h = p.int_value("h");
  auto it = std::find_if(cache_.resolutions_.begin(), cache_.resolutions_.end(), [&](const Resolution &r) {
    // Only an exact width and height pair from the cached list is accepted.
    return static_cast<int64_t>(r.width) == w && static_cast<int64_t>(r.height) == h;
  });
  if (it == cache_.resolutions_.end())
    return kWsParamError;
  // With no webcam source in the scene the request still answers ok without any change.
  if (obs_source_t *source = find_webcam_source())
    set_camera_resolution(source, it->to_string());
  return kWsOk;
}

int CameraApi::GetImageControlInfo(const CJsonObject &, CJsonObject &result)
{
  std::vector<int32_t> shutters;
  // Shutter speeds are read live; the other ranges come from the cache.
  if (!device()->uvc().GetShutterSpeedList(shutters))
    return kWsSdkFailed;
  CJsonObject list = empty_array();
  for (int32_t s : shutters)
    list.Add(s);
  result.Add("shutter_speed", list);
  result.Add("whitebalance", range_json(cache_.wb_range_, true));
  result.Add("brightness", range_json(cache_.brightness_range_, true));
  result.Add("contrast", range_json(cache_.contrast_range_, true));
  result.Add("saturation", range_json(cache_.saturation_range_, true));
  result.Add("sharpness", range_json(cache_.sharpness_range_, true));
  result.Add("ios", range_json({100, 3200, 100, 0, cache_.image_.iso, 0}, true));
  // ev is announced in tenths over the fixed API range, its current value clamped like the status.
  result.Add("ev", range_json({kExposureTenthsMin, kExposureTenthsMax, 1, 0,
                               ev_tenths(cache_.image_.exposure_compensation), 0},
                              true));
  return kWsOk;
}

int CameraApi::SetImageSettings(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  // Every value is read before the first is sent, so a bad one reaches the camera with none.
  const std::optional<int> auto_exposure = optional_param(p, "auto_exposure"), ev = optional_param(p, "ev"),
                           iso = optional_param(p, "ios"), shutter = optional_param(p, "shutter_speed"),
                           wb_mode = optional_param(p, "wb_mode"), wb_value = optional_param(p, "wb_value"),
                           brightness = optional_param(p, "brightness"),
                           contrast = optional_param(p, "contrast"),
                           saturation = optional_param(p, "saturation"),
                           sharpness = optional_param(p, "sharpness");
  auto dev = device();
  if (auto_exposure && !dev->EnableAutoExposure(*auto_exposure == 1))
    return kWsSdkFailed;
  // ev comes in tenths: 12 becomes 1.2.
  if (ev && !dev->SetExposureCompensation(static_cast<float>(*ev / 10.0)))
    return kWsSdkFailed;
  if (iso && !dev->SetISO(static_cast<uint16_t>(*iso)))
    return kWsSdkFailed;
  if (shutter && !dev->SetShutterSpeed(*shutter))
    return kWsSdkFailed;
  if (wb_mode) {
    if (*wb_mode != 0 && *wb_mode != 1)
      return kWsParamError;
    if (!dev->SetWhitebalanceMode(static_cast<uint8_t>(*wb_mode)))
      return kWsSdkFailed;
  }
  if (wb_value && !dev->SetWhitebalanceTemperature(static_cast<uint16_t>(*wb_value)))
    return kWsSdkFailed;
  if (brightness && !dev->SetBrightness(static_cast<int16_t>(*brightness)))
    return kWsSdkFailed;
  if (contrast && !dev->SetContrast(static_cast<uint16_t>(*contrast)))
    return kWsSdkFailed;
  if (saturation && !dev->SetSaturation(static_cast<uint16_t>(*saturation)))
    return kWsSdkFailed;
  if (sharpness && !dev->SetSharpness(static_cast<uint16_t>(*sharpness)))
    return kWsSdkFailed;
  return kWsOk;
}

int CameraApi::ResetImageSettings(const CJsonObject &, CJsonObject &)
{
  return device()->ResetImageSettings() ? kWsOk : kWsSdkFailed;
}

// ---- presets -----------------------------------------------------------------------------

int CameraApi::AllPresetPosition(const CJsonObject &, CJsonObject &result)
{
  ConfigLink *s = device_settings();
  // No settings is camera not found here, while the notification lists send an empty list.
  if (!s)
    return kWsCameraNotFound;
  result.Add("items", position_items(s));
  return kWsOk;
}

int CameraApi::AllPresetColor(const CJsonObject &, CJsonObject &result)
{
  ConfigLink *s = device_settings();
  if (!s)
    return kWsCameraNotFound;
  result.Add("items", color_preset_items(s));
  return kWsOk;
}

int CameraApi::ExecutePresetPosition(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  // The name must be UTF-8 text.
  return device()->GotoPresetPosition(preset_name(p.string_value("name"))) ? kWsOk : kWsSdkFailed;
}

int CameraApi::ExecutePresetColor(const CJsonObject &request, CJsonObject &)
{
  RequestParameters p(request);
  return device()->ApplyColorPreset(preset_name(p.string_value("name"))) ? kWsOk : kWsSdkFailed;
}

int CameraApi::SetPresetPosition(const CJsonObject &request, CJsonObject &)
{
  return preset_command(
      request, kPositionList,
      [](PresetEditor &dock, const RequestParameters &p) {
        PositionRule rule;
        p.position_rule(rule);
        return dock.AddPresetPosition(rule);
      },
      [](PresetEditor &dock, const RequestParameters &p) {
        // Here old_name is optional and defaults to empty; the colour modify below requires it.
        std::string old_name = preset_name(p.string_or("old_name", ""));
        PositionRule rule;
        p.position_rule(rule);
        return dock.ModifyPresetPosition(rule, old_name);
      });
}

int CameraApi::SetPresetColor(const CJsonObject &request, CJsonObject &)
{
  return preset_command(
      request, kColorList,
      [](PresetEditor &dock, const RequestParameters &p) {
        return dock.AddColorPreset(preset_name(p.string_value("name")));
      },
      [](PresetEditor &dock, const RequestParameters &p) {
        std::string old_name = preset_name(p.string_value("old_name"));
        std::string name = preset_name(p.string_value("name"));
        return dock.ModifyColorPreset(old_name, name);
      });
}

// ---- token effects -----------------------------------------------------------------------

void CameraApi::fill_token_info(CJsonObject &target, bool force)
{
  auto dev = device();
  ConfigLink *s = dev->settings();
  CJsonObject list = empty_array();
  // Positions are listed only when the camera is online or force is set, and only those with a
  // positive token and duration.
  if (s && (force || dev->IsOnline()))
    for (const PositionRule &p : s->get_positions())
      if (p.token > 0 && p.duration > 0)
        list.Add(position_item(p));
  target.Add("result", list);
  if (s)
    target.Add("chatroom_notice_frequency", static_cast<int32_t>(s->chatroom_notice_frequency()));
}

int CameraApi::GetTokenInfo(const CJsonObject &, CJsonObject &data)
{
  // Not forced, so an offline camera gives an empty list.
  fill_token_info(data, false);
  return kWsOk;
}

int CameraApi::run_token_effect(bool finished, int pan, int tilt, int zoom, const uvc::PTZBoundary *boundary)
{
  auto dev = device();
  // Offline fails every operation, finishing included.
  if (!dev->IsOnline())
    return kWsCameraNotFound;
  if (finished) {
    // Finishing restores the default boundary, returns to the position saved at the start and
    // turns saved modes back on; the effect stays active if the move fails.
    dev->SetDefaultPTZBoundary();
    bool ok = dev->GotoPosition(effect_.pan, effect_.tilt, effect_.zoom);
    if (effect_.saved_valid) {
      if (effect_.saved_func4)
        dev->ext().EnableExtendFuncWork(uvc::ExtendFuncSmartFrame, true);
      if (effect_.saved_ai_zoom)
        dev->ext().EnableExtendFuncWork(uvc::ExtendFuncAIZoom, true);
      // Auto track is turned back on only when it was running at the start, since saved_valid is
      // set only in that case.
      dev->EnableAutoTrack(true);
    }
    if (!ok)
      return kWsSdkFailed;
    effect_.active = false;
    return kWsOk;
  }
  // Only the first step of an effect saves the start position and, when tracking, the smart-frame
  // and AI-zoom states, turns them off and switches the video mode off; later steps keep that
  // saved state.
  if (!effect_.active) {
    effect_ = TokenEffect{};
    dev->ReadPosition(effect_.pan, effect_.tilt, effect_.zoom);
    uvc::VideoMode mode = uvc::VideoModeOff;
    uvc::VideoModeAuxiliaryData aux;
    // A camera whose mode cannot be read is treated as not tracking: its modes stay alone.
    if (dev->ext().GetVideoMode(mode, aux) && CZiro360Impl::IsAutoTrackMode(mode)) {
      std::map<uvc::ExtendFuction, bool> status;
      dev->ext().GetExtendFuncStatus(status);
      effect_.saved_func4 = status.count(uvc::ExtendFuncSmartFrame) && status[uvc::ExtendFuncSmartFrame];
      effect_.saved_ai_zoom = status.count(uvc::ExtendFuncAIZoom) && status[uvc::ExtendFuncAIZoom];
      if (effect_.saved_func4)
        dev->ext().EnableExtendFuncWork(uvc::ExtendFuncSmartFrame, false);
      if (effect_.saved_ai_zoom)
        dev->ext().EnableExtendFuncWork(uvc::ExtendFuncAIZoom, false);
      dev->ext().SetVideoMode(uvc::VideoModeOff, uvc::VideoModeAuxiliaryData{});
      effect_.saved_valid = true;
      // Waits 100 ms after switching the video mode off before moving.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    effect_.active = true;
  }
  // The target is reached first, then any boundary is applied.
  if (!dev->GotoPosition(pan, tilt, zoom))
    return kWsSdkFailed;
  if (boundary && !dev->ext().SetPTZBoundary(*boundary))
    return kWsSdkFailed;
  return kWsOk;
}

int CameraApi::ExecuteTokenEffect(const CJsonObject &request, CJsonObject &)
{
  ConfigLink *s = device_settings();
  if (!s)
    return kWsCameraNotFound;
  auto &req = const_cast<CJsonObject &>(request);
  CJsonObject rule;
  // The rule is read from data.rule, not from data.parameter.
  if (!req["data"].Get("rule", rule) || rule.IsEmpty())
    return kWsParamError;
  std::string name, operation;
  if (!rule.Get("name", name) || !rule.Get("operation", operation))
    return kWsParamError;
  // "finished" needs a name but does not use it.
  if (operation == "finished")
    return run_token_effect(true, 0, 0, 0, nullptr);
  if (operation == "free_control") {
    char *end = nullptr;
    // The name holds the control-rule number as decimal text: "12" is accepted, "12a" or "" are
    // not, and the value must fit in int.
    long func = std::strtol(name.c_str(), &end, 10);
    ControlRule control;
    if (name.empty() || *end != '\0' || func < INT_MIN || func > INT_MAX ||
        !s->get_control_rule(static_cast<int>(func), control))
      return kWsParamError;
    uvc::PTZBoundary boundary{control.roll_max, control.roll_min, control.tilt_max,
                              control.tilt_min, control.pan_max,  control.pan_min};
    // Moves to pan 0, tilt 0 and zoom 100, then limits movement by the rule's ranges.
    return run_token_effect(false, 0, 0, 100, &boundary);
  }
  PositionRule position;
  // Any other operation treats the name as a stored preset position and goes to its pan, tilt and
  // zoom.
  if (!s->get_position(name, position))
    return kWsParamError;
  return run_token_effect(false, position.panvalue, position.titlvalue, position.zoom, nullptr);
}

// ---- all settings ------------------------------------------------------------------------

int CameraApi::GetAllSettings(const CJsonObject &request, CJsonObject &result)
{
  struct Part {
    const char *name;
    Handler handler;
  } parts[] = {
      {"AllPresetPosition", &CameraApi::AllPresetPosition},
      {"AllPresetColor", &CameraApi::AllPresetColor},
      {"GetResolution", &CameraApi::GetResolution},
      {"GetImageControlInfo", &CameraApi::GetImageControlInfo},
  };
  // Runs the four list handlers in order; the first failure returns its code, leaving the earlier
  // parts in result, and the parts carry no error field.
  for (const Part &part : parts) {
    CJsonObject object;
    int code = (this->*part.handler)(request, object);
    if (code != kWsOk)
      return code;
    result.Add(part.name, object);
  }
  return kWsOk;
}

} // namespace quintar::wc
