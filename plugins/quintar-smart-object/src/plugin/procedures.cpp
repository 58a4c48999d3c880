#include "plugin/procedures.hpp"

#include "plugin/camera_helper.hpp"
#include "plugin/smart_object_filter.hpp"
#include "plugin/ui_task.hpp"

#include "core/detection_center.hpp"
#include "core/subscribers.hpp"

#include <json11.hpp>
#include <obs.h>

#include <string>

namespace quintar::so {
namespace {

constexpr const char *kLogNoProcHandler = "[quintar: smart-object] obs_get_proc_handler failed";
constexpr const char *kLogRecvEnableToys = "[quintar: smart-object] recv EnableToysDetect";
constexpr const char *kLogRecvDisableToys = "[quintar: smart-object] recv DisableToysDetect";

constexpr int32_t kDefaultPageSkip = 3;
// The single-precision bounds of the toy zoom settings written by EnableToysDetect.
constexpr double kMinArea = static_cast<double>(0.1f);
constexpr double kMaxArea = static_cast<double>(0.6f);

struct Procedure {
  const char *declaration;
  proc_handler_proc_t handler;
};

const Procedure kProcedures[] = {
    {"void __quintar_smart_object_AddCommonSubscrber()", proc_add_common_subscriber},
    {"void __quintar_smart_object_RemoveCommonSubscrber()", proc_remove_common_subscriber},
    {"void __cef_quintar_smart_object_Enable()", proc_enable},
    {"void __cef_quintar_smart_object_DisableAll()", proc_disable_all},
    {"void __cef_quintar_smart_object_Heart()", proc_heart},
    {"void __cef_quintar_smart_object_EnableToysDetect()", proc_enable_toys_detect},
    {"void __cef_quintar_smart_object_DisableToysDetect()", proc_disable_toys_detect},
    {"void __cef_quintar_smart_object_HeartToysDetect()", proc_heart_toys_detect},
};

// A calldata item of the given name, or null.
const void *item_ptr(const calldata_t *cd, const char *name)
{
  void *p = nullptr;
  if (!calldata_get_ptr(cd, name, &p))
    return nullptr;
  return p;
}

int64_t item_int(const calldata_t *cd, const char *name, int64_t fallback)
{
  long long value = 0;
  return calldata_get_int(cd, name, &value) ? value : fallback;
}

std::string item_string(const calldata_t *cd, const char *name)
{
  const char *text = nullptr;
  if (!calldata_get_string(cd, name, &text) || !text)
    return {};
  return text;
}

// The bridge call's request and response; both null when either is missing.
struct Bridge {
  const json11::Json *request = nullptr;
  json11::Json *response = nullptr;
  explicit operator bool() const { return request && response; }
};

Bridge bridge_of(const calldata_t *cd)
{
  Bridge b;
  b.request = static_cast<const json11::Json *>(item_ptr(cd, "request"));
  b.response = static_cast<json11::Json *>(const_cast<void *>(item_ptr(cd, "response")));
  if (!b.request || !b.response)
    return {};
  return b;
}

// An integer of the request's data: truncated to int32, 0 when present but not a number.
int32_t data_int(const json11::Json &data, const char *key, int32_t fallback)
{
  const json11::Json &value = data[key];
  if (value.is_null())
    return fallback;
  return value.int_value();
}

double data_number(const json11::Json &data, const char *key, double fallback)
{
  const json11::Json &value = data[key];
  if (value.is_null())
    return fallback;
  return value.number_value();
}

void respond(const Bridge &b, int32_t code, bool with_data)
{
  const json11::Json &request = *b.request;
  json11::Json::object response{
      {"code", code},
      {"func", request["func"].string_value()},
      {"module", request["module"].string_value()},
  };
  if (with_data)
    response["data"] = request["data"];
  *b.response = json11::Json(std::move(response));
}

int32_t identifier_of(const calldata_t *cd)
{
  return static_cast<int32_t>(static_cast<uint64_t>(item_int(cd, "identifier", -1)) & 0xffffffffu);
}

// Sets up the toy subscription of a filter: 0, 2702 or 2703.
int32_t subscribe_toys(obs_source_t *filter, int32_t identifier, int32_t func, int32_t skip, double zoom,
                       double area, int32_t delay, int32_t heart)
{
  if (!filter)
    return kCodeNoFilter;
  obs_data_t *settings = obs_source_get_settings(filter);
  if (!settings)
    return kCodeFilterNotReady;
  int32_t code = kCodeFilterNotReady;
  const std::string name = obs_data_get_string(settings, kToysSubIdKey);
  if (!name.empty()) {
    bool written = false;
    if (zoom >= 1.0 && zoom < 5.0) {
      obs_data_set_double(settings, kZoomFactorKey, zoom);
      written = true;
    }
    if (area >= kMinArea && area < kMaxArea) {
      obs_data_set_double(settings, kAreaRatioKey, area);
      written = true;
    }
    if (delay >= 10 && delay <= 899) {
      obs_data_set_int(settings, kDelayToyFrameKey, delay);
      written = true;
    }
    if (written)
      obs_source_update(filter, settings);
    DetectionCenter::instance()->add_subscriber(
        std::make_shared<FeedbackToysSubscriber>(name, identifier, func, skip, heart), kDetectorToys);
    code = kCodeOk;
  }
  obs_data_release(settings);
  return code;
}

} // namespace

void register_procedures()
{
  proc_handler_t *ph = obs_get_proc_handler();
  if (!ph) {
    blog(LOG_ERROR, "%s", kLogNoProcHandler);
    return;
  }
  for (const auto &p : kProcedures)
    proc_handler_add(ph, p.declaration, p.handler, nullptr);
}

void proc_add_common_subscriber(void *, calldata_t *cd)
{
  const std::string name = item_string(cd, "name");
  auto callback = reinterpret_cast<SubscriberCallback>(const_cast<void *>(item_ptr(cd, "callback")));
  if (name.empty() || !callback)
    return;
  const int64_t skip_frame = item_int(cd, "skip_frame", -1);
  const int32_t skip =
      skip_frame < 0 ? 0 : static_cast<int32_t>(static_cast<uint64_t>(skip_frame) & 0xffffffffu);
  auto subscriber = std::make_shared<CommonSubscriber>(name, callback, skip);
  const int32_t code = helper::enable(true);
  if (code == kCodeOk)
    DetectionCenter::instance()->add_subscriber(subscriber, kDetectorBodyParts);
  if (auto *ret = static_cast<int32_t *>(const_cast<void *>(item_ptr(cd, "ret_code"))))
    *ret = code;
}

void proc_remove_common_subscriber(void *, calldata_t *cd)
{
  const std::string name = item_string(cd, "name");
  if (!name.empty())
    DetectionCenter::instance()->remove_subscriber(name, kDetectorBodyParts);
}

void proc_enable(void *, calldata_t *cd)
{
  const Bridge b = bridge_of(cd);
  if (!b)
    return;
  const json11::Json &data = (*b.request)["data"];
  int32_t code = kCodeOk;
  if (!data["head"].is_null()) {
    int32_t skip = data_int(data, "skip_frames", -1);
    if (skip < 0)
      skip = kDefaultPageSkip;
    code = helper::enable_with_feedback();
    const int32_t heart = data_int(data, "heart_interval", 0);
    if (code == kCodeOk) {
      auto subscriber = std::make_shared<FeedbackSubscriber>(identifier_of(cd), skip, heart);
      // Before FINISHED_LOADING and after EXIT there is no detector to subscribe to.
      if (!DetectionCenter::instance()->add_subscriber(subscriber, kDetectorBodyParts))
        code = kCodeNoDetector;
    }
  }
  respond(b, code, true);
}

void proc_disable_all(void *, calldata_t *cd)
{
  const Bridge b = bridge_of(cd);
  if (!b)
    return;
  DetectionCenter::instance()->remove_subscriber(kFeedbackSubscriberName, kDetectorBodyParts);
  respond(b, kCodeOk, false);
}

void proc_heart(void *, calldata_t *cd)
{
  const Bridge b = bridge_of(cd);
  if (!b)
    return;
  DetectionCenter::instance()->notify(kFeedbackSubscriberName, kEventHeartbeat, json11::Json(),
                                      kDetectorBodyParts);
  respond(b, kCodeOk, false);
}

void proc_enable_toys_detect(void *, calldata_t *cd)
{
  blog(LOG_INFO, "%s", kLogRecvEnableToys);
  const Bridge b = bridge_of(cd);
  if (!b)
    return;
  const json11::Json &data = (*b.request)["data"];
  const int32_t skip = data_int(data, "skip_frames", -1);
  const int32_t func = data_int(data, "func", 0);
  const double zoom = data_number(data, "zoom_factor", -1.0);
  const double area = data_number(data, "area_ratio", -1.0);
  const int32_t delay = data_int(data, "delay_frame", -1);

  // The filter is referenced on the UI thread, where scene edits happen, so that it cannot go
  // away between the camera set-up and the toy subscription.
  obs_source_t *filter_ref = nullptr;
  int32_t code = kCodeNoCamera;
  run_on_ui([&] {
    obs_source_t *camera = nullptr;
    obs_source_t *filter = nullptr;
    code = helper::enable_on(&camera, &filter, false);
    if (code == kCodeOk && filter)
      filter_ref = obs_source_get_ref(filter);
  });
  const int32_t heart = data_int(data, "heart_interval", 0);
  if (code == kCodeOk)
    code = subscribe_toys(filter_ref, identifier_of(cd), func, skip, zoom, area, delay, heart);
  obs_source_release(filter_ref);
  respond(b, code, true);
}

void proc_disable_toys_detect(void *, calldata_t *cd)
{
  blog(LOG_INFO, "%s", kLogRecvDisableToys);
  const Bridge b = bridge_of(cd);
  if (!b)
    return;
  DetectionCenter::instance()->remove_subscribers_with_prefix(kToySubscriberPrefix, kDetectorToys);
  respond(b, kCodeOk, false);
}

void proc_heart_toys_detect(void *, calldata_t *cd)
{
  const Bridge b = bridge_of(cd);
  if (!b)
    return;
  DetectionCenter::instance()->notify_with_prefix(kToySubscriberPrefix, kEventHeartbeat, json11::Json(),
                                                  kDetectorToys);
  respond(b, kCodeOk, false);
}

} // namespace quintar::so
