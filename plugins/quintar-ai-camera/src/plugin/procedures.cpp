/*
 * Maps procedure calls from the suite's other components onto the detection centre and the scene
 * housekeeping. The plain procedures read a "type" string from the calldata ("109" face, "209"
 * hand) and turn it into mode bits or a mode type. The bridge procedures wrap the calldata in
 * BridgeCall, read its JSON data and answer through respond. Enable first puts the scene in shape
 * and only then adds a FeedbackSubscriber; Disable and Heart address that subscriber by
 * kFeedbackSubscriberName.
 */
#include "plugin/procedures.hpp"

#include "plugin/module.hpp"
#include "plugin/scene_housekeeping.hpp"

#include "core/detection_center.hpp"
#include "core/subscriber.hpp"

#include "common/obs/obs_source.hpp"
#include "common/obs/obs_wrappers.hpp"
#include "common/ws/call_data.hpp"
#include "common/ws/procedures.hpp"

#include <obs.h>

#include <cstring>
#include <string>

namespace quintar::ac {
namespace {

constexpr char kFaceType[] = "109";
constexpr char kHandType[] = "209";
constexpr int kCodeParamsError = 13;

constexpr char kLogResetUnknown[] = "[quintar:ai-camera]WSResetQuintarScene unknown value: %s";
constexpr char kLogResetNull[] = "[quintar:ai-camera]WSResetQuintarScene null value";

// The calldata's "type" string: null when missing or null.
const char *type_of(const calldata_t *cd)
{
  const char *type = nullptr;
  if (!calldata_get_string(cd, "type", &type))
    return nullptr;
  return type;
}

void proc_start_ai_mode(void *, calldata_t *cd)
{
  if (!cd)
    return;
  bool on = false;
  // A missing "AIMode" counts as false, so such a call disables.
  CallDataView(cd).get_bool("AIMode", on, false);
  const int bits = TypeToModeBits(type_of(cd));
  // An unknown type gives 0 bits and the call is ignored, so the enabled flags are never changed
  // with bit 0.
  if (bits != 0)
    DetectionCenter::instance().SetEnabled(on, bits);
}

void proc_get_ai_mode_status(void *, calldata_t *cd)
{
  if (!cd)
    return;
  auto *result = CallDataView(cd).ptr_as<bool>("result");
  if (result)
    *result = DetectionCenter::instance().IsEnabled(TypeToModeBits(type_of(cd)));
}

void proc_reset_scene(void *, calldata_t *cd)
{
  const char *type = nullptr;
  // The key can be present with a null value; that case reaches the null-value warning below.
  if (!cd || !calldata_get_string(cd, "type", &type))
    return;
  const int mode_type = TypeToModeType(type);
  if (mode_type == 0) {
    if (type)
      blog(LOG_WARNING, kLogResetUnknown, type);
    else
      blog(LOG_WARNING, "%s", kLogResetNull);
    return;
  }
  ResetAIScene(mode_type);
}

void proc_check_valid(void *, calldata_t *cd)
{
  if (!cd)
    return;
  const char *type = nullptr;
  auto *valid = CallDataView(cd).ptr_as<bool>("valid");
  if (!calldata_get_string(cd, "type", &type) || !valid)
    return;
  *valid = DetectionCenter::instance().HasMode(TypeToModeType(type)) && CheckValid();
}

// data's member is present and its integer value is 1 (true or a string count as 0).
bool is_one(const json11::Json &data, const char *key)
{
  const json11::Json &value = data[key];
  // json11 gives 0 from int_value for booleans and strings, so only a numeric 1 (1 or 1.0) counts.
  return !value.is_null() && value.int_value() == 1;
}

void proc_enable(void *, calldata_t *cd)
{
  if (!cd)
    return;
  const BridgeCall call(cd);
  if (!call)
    return;
  const json11::Json &data = call.data();
  // The code stays at the parameter error when data is not an object or asks for neither face nor
  // hand.
  int code = kCodeParamsError;
  if (data.is_object()) {
    // A missing interval is passed as -1, which FeedbackSubscriber replaces with its 300-second
    // default.
    const int heart = data["heart_interval"].is_null() ? -1 : data["heart_interval"].int_value();
    const bool face = is_one(data, "face");
    const bool hand = is_one(data, "hand");
    if (face || hand) {
      // When the scene work had to be queued for the UI thread, the code is still kCodeNoCamera,
      // so no subscriber is added until a later Enable succeeds.
      code = EnsureCameraAndFilter();
      if (code == kCodeOk)
        DetectionCenter::instance().add_subscriber(
            std::make_shared<FeedbackSubscriber>(call.identifier(), hand, face, heart));
    }
  }
  call.respond(code, true);
}

void proc_disable(void *, calldata_t *cd)
{
  if (!cd)
    return;
  const BridgeCall call(cd);
  if (!call)
    return;
  // Removal goes by the shared name, whatever identifier subscribed.
  DetectionCenter::instance().remove_subscriber(kFeedbackSubscriberName);
  call.respond(kCodeOk, false);
}

void proc_heart(void *, calldata_t *cd)
{
  if (!cd)
    return;
  const BridgeCall call(cd);
  if (!call)
    return;
  // Routed to the feedback subscriber, whose last heartbeat is renewed, so check_alive keeps it.
  DetectionCenter::instance().notify(kFeedbackSubscriberName, kEventHeartbeat, json11::Json());
  call.respond(kCodeOk, false);
}

// Each signature string is the name and shape under which the handler is registered.
const ProcTable kProcedures = {
    {"void StartAIMode(bool start)", proc_start_ai_mode},
    {"void GetAIModeStatus()", proc_get_ai_mode_status},
    {"void WSResetQuintarScene()", proc_reset_scene},
    {"void __quintar_ai_camera_CheckValid()", proc_check_valid},
    {"void __cef_quintar_ai_camera_Enable()", proc_enable},
    {"void __cef_quintar_ai_camera_Disable()", proc_disable},
    {"void __cef_quintar_ai_camera_Heart()", proc_heart},
};

} // namespace

int TypeToModeBits(const char *type)
{
  // Only exact matches count; "109 " or a null pointer give 0.
  if (type && std::strcmp(type, kFaceType) == 0)
    return kModeFace;
  if (type && std::strcmp(type, kHandType) == 0)
    return kModeHand;
  return 0;
}

// Types 1 (face) and 2 (hand) are the numbers SetDetectModeType and HasMode take.
int TypeToModeType(const char *type)
{
  switch (TypeToModeBits(type)) {
  case kModeFace:
    return 1;
  case kModeHand:
    return 2;
  default:
    return 0;
  }
}

int ResetAIScene(int mode_type)
{
  const int code = EnsureCameraAndFilter();
  // When the scene cannot be put in shape, the mode is not touched.
  if (code != kCodeOk)
    return code;
  DetectionCenter &centre = DetectionCenter::instance();
  centre.SetDetectModeType(mode_type);
  // Stores the centre's whole mode after the change, including bits set earlier, not just the
  // requested type.
  StoreSceneMode(centre.GetMode());
  return kCodeOk;
}

bool RegisterProcedures()
{
  return kProcedures.register_all();
}

} // namespace quintar::ac
