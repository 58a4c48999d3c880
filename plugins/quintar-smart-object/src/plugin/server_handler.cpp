/*
 * Serves the module's snapshot commands and sends its messages. Open checks interval, count,
 * quality and heart, enables the filter on the camera and adds one snapshot subscriber under a
 * fixed name; Close removes it and Heart forwards a heartbeat to it. Get selects frames from that
 * subscriber, encodes them to base64 WebP outside any lock and returns them as a frames array; the
 * first kSnapshotUsageRecords Gets of the process each log a usage record. make_snapshot_disabled
 * builds the VideoSnapshootDisabled notification carrying a reason.
 */
#include "plugin/server_handler.hpp"

#include "plugin/camera_helper.hpp"
#include "plugin/video_snapshot.hpp"

#include "common/ws/error_code.hpp"
#include "common/ws/sibling_calls.hpp"
#include "core/detection_center.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace quintar::so {
namespace {

constexpr int32_t kSnapshotClientType = 2;
constexpr const char *kTypeModule = "module";
constexpr int32_t kDefaultQuality = 100;
constexpr int32_t kMinQuality = 10;
constexpr int32_t kMaxQuality = 100;
constexpr int32_t kDefaultGetCount = 3;

// Counts Gets that reach encoding and keeps rising past kSnapshotUsageRecords, so
// usage_records_sent clamps it.
std::atomic<int> usage_records{0};

constexpr char kSnapshotFormat[] = "webp";

// A frame of a Get's reply: {"format": "webp", "frame": base64 of the WebP bytes, "ts": time}.
neb::CJsonObject frame_object(const SnapshotFrame &frame)
{
  neb::CJsonObject object;
  object.Add("format", std::string(kSnapshotFormat));
  object.Add("frame", frame.webp_base64);
  object.Add("ts", frame.time);
  return object;
}

} // namespace

// Notifications leave whether or not the module could be registered.
ServerHandler::ServerHandler() : PluginModuleHandler(kModuleName, kSendBeforeRegistration) {}

std::vector<ModuleHandler::Command> ServerHandler::commands()
{
  return {
      command(kCmdVideoSnapshotOpen, &ServerHandler::OnVideoSnapshotOpen),
      command(kCmdVideoSnapshotClose, &ServerHandler::OnVideoSnapshotClose),
      command(kCmdVideoSnapshotGet, &ServerHandler::OnVideoSnapshotGet),
      command(kCmdVideoSnapshotHeart, &ServerHandler::OnVideoSnapshotHeart),
  };
}

ServerHandler::Response ServerHandler::OnVideoSnapshotOpen(const ws::RequestMessage &request)
{
  // heart stays -1 when not given; quality defaults to 100 and must lie in [10, 100] when present.
  int32_t interval = 0, count = 0, quality = kDefaultQuality, heart = -1;
  Params params(request);
  // Each get checks its own bounds; any failure makes params false, and failure_reply becomes the
  // answer.
  params.get("interval", interval, Params::kRequired, 0)
      .get("count", count, Params::kRequired, 0, kMaxSnapshotCount, "max_count")
      .get("quality", quality, Params::kOptional, kMinQuality, kMaxQuality)
      .get("heart_interval", heart, Params::kOptional);
  if (!params)
    return params.failure_reply();

  // Before FINISHED_LOADING and after EXIT nothing would be subscribed: the scene stays as it is.
  if (!DetectionCenter::instance()->detector(kDetectorSnapshots))
    return reply(request, kCodeNoDetector, "enable_filter");
  // subscribe_with gets the enable step and the subscribe step; any code other than kCodeOk is
  // answered with the field "enable_filter".
  const int32_t code =
      helper::subscribe_with([] { return helper::enable(false); },
                             [&] {
                               return DetectionCenter::instance()->add_subscriber(
                                          std::make_shared<VideoSnapshootSubscriber>(
                                              kSnapshotSubscriberName, interval, count, quality, heart),
                                          kDetectorSnapshots)
                                          ? kCodeOk
                                          : kCodeNoDetector;
                             });
  if (code != kCodeOk)
    return reply(request, code, "enable_filter");
  return reply(request, ws::kSuccess);
}

ServerHandler::Response ServerHandler::OnVideoSnapshotClose(const ws::RequestMessage &request)
{
  DetectionCenter::instance()->remove_subscriber(kSnapshotSubscriberName, kDetectorSnapshots);
  return reply(request, ws::kSuccess);
}

ServerHandler::Response ServerHandler::OnVideoSnapshotGet(const ws::RequestMessage &request)
{
  int32_t count = kDefaultGetCount;
  // count defaults to 3 when absent; 0 is accepted, and a negative count is a params error.
  request.data.Get("count", count);
  if (count < 0)
    return reply(request, ws::kParamsError, "count");
  int64_t time = 0;
  // time stays 0 when absent and goes to select together with count.
  request.data.Get("time", time);

  // The pictures are shared out of the subscriber's ring; the WebP encoding of up to 32 of them
  // happens here, outside every lock, so the graphics thread is not held up meanwhile.
  const auto subscriber = DetectionCenter::instance()->find_subscriber<VideoSnapshootSubscriber>(
      kDetectorSnapshots, kSnapshotSubscriberName);
  // A Get before Open, or after Close, is answered kCodeNoSnapshotSubscription.
  if (!subscriber)
    return reply(request, kCodeNoSnapshotSubscription);
  const std::vector<SnapshotFrame> encoded =
      encode_snapshot_frames(subscriber->select(count, time), subscriber->quality());

  neb::CJsonObject frames;
  for (const SnapshotFrame &frame : encoded)
    frames.Add(frame_object(frame));
  // fetch_add returns the old value, so Gets seeing 0, 1 and 2 log; the fourth sees 3 and does
  // not.
  const int sent = usage_records.fetch_add(1);
  if (sent < kSnapshotUsageRecords) {
    char text[64];
    std::snprintf(text, sizeof(text), "frames: %d", static_cast<int>(encoded.size()));
    bi_log("Plugin", "P0501", text);
  }
  auto response = reply(request, ws::kSuccess);
  // frames is added under data even when no frame was selected.
  response->json["data"].Add("frames", frames);
  return response;
}

ServerHandler::Response ServerHandler::OnVideoSnapshotHeart(const ws::RequestMessage &request)
{
  // Heart answers with notify's own code, while Close always answers success.
  const int32_t code = DetectionCenter::instance()->notify(kSnapshotSubscriberName, kEventHeartbeat,
                                                           json11::Json(), kDetectorSnapshots);
  return reply(request, code);
}

void ServerHandler::Send(Response response)
{
  Instance().send(std::move(response));
}

int ServerHandler::usage_records_sent()
{
  return std::min(usage_records.load(), kSnapshotUsageRecords);
}

std::shared_ptr<ws::ResponseMessage> make_snapshot_disabled(const std::string &reason)
{
  auto message = std::make_shared<ws::ResponseMessage>(kModuleName, kNotifySnapshotDisabled,
                                                       kSnapshotClientType, kTypeModule, ws::kSuccess, "");
  message->add_data("message", reason);
  return message;
}

} // namespace quintar::so
