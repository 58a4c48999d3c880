/*
 * Procedures on libobs's procedure handler: kProcedures maps each declaration string to its
 * handler, and register_procedures installs them all. The two sibling-plug-in handlers take a name
 * and a C callback for the body-part detector; the bridge handlers read a BridgeCall's JSON data
 * and answer with a result code. Subscriptions live in DetectionCenter, keyed by name and
 * detector; heartbeats and disables address them by name or by prefix. The toy path writes
 * accepted zoom, area and delay values into the filter's settings and subscribes under the
 * filter's own toy subscriber name, on the UI thread or by posting to it.
 */
#include "plugin/procedures.hpp"

#include "plugin/camera_helper.hpp"
#include "plugin/smart_object_filter.hpp"

#include "common/obs/ui_thread.hpp"
#include "common/ws/procedures.hpp"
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

// Skip used by Enable when skip_frames is missing or negative.
constexpr int32_t kDefaultPageSkip = 3;
// The single-precision bounds of the toy zoom settings written by EnableToysDetect.
constexpr double kMinArea = static_cast<double>(0.1f);
constexpr double kMaxArea = static_cast<double>(0.6f);

// Callers reach each handler by the name in its declaration string, so these strings must stay
// exactly as they are, spelling included.
const ProcTable kProcedures{
    {"void __quintar_smart_object_AddCommonSubscrber()", proc_add_common_subscriber},
    {"void __quintar_smart_object_RemoveCommonSubscrber()", proc_remove_common_subscriber},
    {"void __cef_quintar_smart_object_Enable()", proc_enable},
    {"void __cef_quintar_smart_object_DisableAll()", proc_disable_all},
    {"void __cef_quintar_smart_object_Heart()", proc_heart},
    {"void __cef_quintar_smart_object_EnableToysDetect()", proc_enable_toys_detect},
    {"void __cef_quintar_smart_object_DisableToysDetect()", proc_disable_toys_detect},
    {"void __cef_quintar_smart_object_HeartToysDetect()", proc_heart_toys_detect},
};

// Before FINISHED_LOADING and after EXIT there is no detector: nothing would be subscribed,
// so the scene is not touched either.
bool has_detector(int32_t id)
{
  return DetectionCenter::instance()->detector(id) != nullptr;
}

// add_subscriber as a result code.
int32_t add(std::shared_ptr<Subscriber> subscriber, int32_t detector)
{
  // Only a false from add_subscriber is told apart, and it becomes kCodeNoDetector.
  return DetectionCenter::instance()->add_subscriber(std::move(subscriber), detector) ? kCodeOk
                                                                                      : kCodeNoDetector;
}

// What EnableToysDetect asks for.
struct ToyRequest {
  int32_t identifier = -1;
  int32_t func = 0;
  // -1 is handed to FeedbackToysSubscriber as it stands when the request gives no skip_frames.
  int32_t skip = -1;
  // -1 marks a value that is not given; the range checks in subscribe_toys reject it, so the
  // filter keeps its current setting.
  double zoom = -1.0;
  double area = -1.0;
  int32_t delay = -1;
  int32_t heart = 0;
};

// Sets up the toy subscription of a filter: 0, 2702 or 2703.
int32_t subscribe_toys(obs_source_t *filter, const ToyRequest &r)
{
  if (!filter)
    return kCodeNoFilter;
  obs_data_t *settings = obs_source_get_settings(filter);
  if (!settings)
    return kCodeFilterNotReady;
  // Stays kCodeFilterNotReady when the filter's settings hold no toy subscriber name yet.
  int32_t code = kCodeFilterNotReady;
  const std::string name = obs_data_get_string(settings, kToysSubIdKey);
  if (!name.empty()) {
    bool written = false;
    // Bounds: zoom in [1.0, 5.0), area in [0.1f, 0.6f) taken as doubles, delay in [10, 899]. For
    // example, a missing zoom of -1.0 writes nothing.
    if (r.zoom >= 1.0 && r.zoom < 5.0) {
      obs_data_set_double(settings, kZoomFactorKey, r.zoom);
      written = true;
    }
    if (r.area >= kMinArea && r.area < kMaxArea) {
      obs_data_set_double(settings, kAreaRatioKey, r.area);
      written = true;
    }
    if (r.delay >= 10 && r.delay <= 899) {
      obs_data_set_int(settings, kDelayToyFrameKey, r.delay);
      written = true;
    }
    // obs_source_update is called only when a value was written; it passes the settings on to the
    // filter's update.
    if (written)
      obs_source_update(filter, settings);
    // The subscriber is given the filter's own name, so filter_update and filter_remove can find
    // and drop it.
    code = add(std::make_shared<FeedbackToysSubscriber>(name, r.identifier, r.func, r.skip, r.heart),
               kDetectorToys);
  }
  // The settings reference from obs_source_get_settings is released on every path past the null
  // check.
  obs_data_release(settings);
  return code;
}

// The filter on the current scene's camera, then the toy subscription on it; on the UI thread
// or waiting for it.
int32_t enable_toys(const ToyRequest &r)
{
  // The filter is referenced on the UI thread, where scene edits happen, so that it cannot go
  // away between the camera set-up and the toy subscription.
  obs_source_t *filter_ref = nullptr;
  int32_t code = kCodeNotDone;
  ui::run_and_wait([&] {
    obs_source_t *camera = nullptr;
    obs_source_t *filter = nullptr;
    code = helper::enable_on(&camera, &filter, false);
    // A reference is taken only on success; otherwise filter_ref stays null and subscribe_toys is
    // skipped.
    if (code == kCodeOk && filter)
      filter_ref = obs_source_get_ref(filter);
  });
  if (code == kCodeOk)
    code = subscribe_toys(filter_ref, r);
  // obs_source_release accepts null, so this also covers the paths where no reference was taken.
  obs_source_release(filter_ref);
  return code;
}

// The toy subscriber takes its name from the filter. From a thread that must not wait for the
// UI thread, a filter already on the camera serves at once; a camera without one gets it, and
// the subscription, from a task queued for the UI thread.
int32_t enable_toys_from_any_thread(const ToyRequest &r)
{
  if (!ui::must_not_wait())
    return enable_toys(r);
  const helper::CameraLook look = helper::look_at_camera();
  // With no camera on the current scene, the call answers kCodeNotDone and posts nothing.
  if (!look.camera)
    return kCodeNotDone;
  if (look.filter)
    return subscribe_toys(look.filter.get(), r);
  // r is copied into the task, which outlives this call; the task's result code is dropped, so
  // kCodeOk here only means the work was queued.
  ui::post([r] { enable_toys(r); });
  return kCodeOk;
}

} // namespace

void register_procedures()
{
  if (!kProcedures.register_all())
    blog(LOG_ERROR, "%s", kLogNoProcHandler);
}

void proc_add_common_subscriber(void *, calldata_t *cd)
{
  const CallDataView view(cd);
  const std::string name = view.string_or_empty("name");
  // A missing name or callback returns at once and leaves ret_code unwritten.
  auto callback = reinterpret_cast<SubscriberCallback>(view.ptr("callback"));
  if (name.empty() || !callback)
    return;
  // Read as int64 first to tell a negative or missing value apart from a present one: -5 gives
  // skip 0, and 7 gives 7.
  const int64_t skip_frame = view.int64_or("skip_frame", -1);
  const int32_t skip = skip_frame < 0 ? 0 : view.int_or("skip_frame", 0);
  int32_t code = kCodeNoDetector;
  // Without the body-part detector the scene is left alone, and ret_code gets kCodeNoDetector.
  if (has_detector(kDetectorBodyParts))
    code = helper::subscribe_with(
        [] { return helper::enable(true); },
        [&] { return add(std::make_shared<CommonSubscriber>(name, callback, skip), kDetectorBodyParts); });
  // ret_code is optional and is written only when the caller passes a pointer.
  if (auto *ret = view.ptr_as<int32_t>("ret_code"))
    *ret = code;
}

void proc_remove_common_subscriber(void *, calldata_t *cd)
{
  const std::string name = CallDataView(cd).string_or_empty("name");
  if (!name.empty())
    DetectionCenter::instance()->remove_subscriber(name, kDetectorBodyParts);
}

void proc_enable(void *, calldata_t *cd)
{
  const BridgeCall call(cd);
  if (!call)
    return;
  const json11::Json &data = call.data();
  int32_t code = kCodeOk;
  // Only a request with a non-null "head" subscribes; any other request is answered kCodeOk and
  // changes nothing.
  if (!data["head"].is_null()) {
    int32_t skip = call.data_int("skip_frames", -1);
    if (skip < 0)
      skip = kDefaultPageSkip;
    const int32_t heart = call.data_int("heart_interval", 0);
    code = has_detector(kDetectorBodyParts)
               ? helper::subscribe_with(
                     helper::enable_with_feedback,
                     [&] {
                       return add(std::make_shared<FeedbackSubscriber>(call.identifier(), skip, heart),
                                  kDetectorBodyParts);
                     })
               : kCodeNoDetector;
  }
  call.respond(code, true);
}

void proc_disable_all(void *, calldata_t *cd)
{
  const BridgeCall call(cd);
  if (!call)
    return;
  // Removes only the feedback subscriber; the common subscribers of sibling plug-ins stay.
  DetectionCenter::instance()->remove_subscriber(kFeedbackSubscriberName, kDetectorBodyParts);
  call.respond(kCodeOk, false);
}

void proc_heart(void *, calldata_t *cd)
{
  const BridgeCall call(cd);
  if (!call)
    return;
  // notify's result is not reported, and the call is always answered kCodeOk.
  DetectionCenter::instance()->notify(kFeedbackSubscriberName, kEventHeartbeat, json11::Json(),
                                      kDetectorBodyParts);
  call.respond(kCodeOk, false);
}

void proc_enable_toys_detect(void *, calldata_t *cd)
{
  blog(LOG_INFO, "%s", kLogRecvEnableToys);
  const BridgeCall call(cd);
  if (!call)
    return;
  ToyRequest r;
  r.identifier = call.identifier();
  r.skip = call.data_int("skip_frames", -1);
  r.func = call.data_int("func", 0);
  r.zoom = call.data_number("zoom_factor", -1.0);
  r.area = call.data_number("area_ratio", -1.0);
  r.delay = call.data_int("delay_frame", -1);
  r.heart = call.data_int("heart_interval", 0);
  // Checked first, so that without the toy detector no camera or filter is set up.
  call.respond(has_detector(kDetectorToys) ? enable_toys_from_any_thread(r) : kCodeNoDetector, true);
}

void proc_disable_toys_detect(void *, calldata_t *cd)
{
  blog(LOG_INFO, "%s", kLogRecvDisableToys);
  const BridgeCall call(cd);
  if (!call)
    return;
  // Every toy subscriber name starts with kToySubscriberPrefix, so this drops the toy
  // subscriptions of every filter.
  DetectionCenter::instance()->remove_subscribers_with_prefix(kToySubscriberPrefix, kDetectorToys);
  call.respond(kCodeOk, false);
}

void proc_heart_toys_detect(void *, calldata_t *cd)
{
  const BridgeCall call(cd);
  if (!call)
    return;
  DetectionCenter::instance()->notify_with_prefix(kToySubscriberPrefix, kEventHeartbeat, json11::Json(),
                                                  kDetectorToys);
  call.respond(kCodeOk, false);
}

} // namespace quintar::so
