#pragma once
// The plug-in's module server "quintar_smart_object" and its snapshot commands.

#include "core/subscribers.hpp"
#include "common/ws/messages.hpp"
#include "common/ws/module_dispatcher.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace quintar::so {

inline constexpr const char *kCmdVideoSnapshotOpen = "VideoSnapshotOpen";
inline constexpr const char *kCmdVideoSnapshotClose = "VideoSnapshotClose";
inline constexpr const char *kCmdVideoSnapshotGet = "VideoSnapshotGet";
inline constexpr const char *kCmdVideoSnapshotHeart = "VideoSnapshotHeart";
inline constexpr const char *kNotifySnapshotDisabled = "VideoSnapshootDisabled";
// No snapshot subscription (or no snapshot detector) for a Get.
inline constexpr int32_t kCodeNoSnapshotSubscription = 119;
// Successful Gets of a process that send a usage record.
inline constexpr int kSnapshotUsageRecords = 3;

class ServerHandler {
public:
  using Response = std::shared_ptr<ws::ResponseMessage>;

  // The handler, with the plug-in's dispatcher (both created on first use).
  static ServerHandler &Instance();
  ws::ModuleDispatcher &dispatcher() { return dispatcher_; }

  // Registers the module and its four commands; false (nothing registered) when the module
  // procedure cannot be published.
  bool Initialize(ws::ModuleDispatcher &dispatcher);

  Response OnVideoSnapshotOpen(const ws::RequestMessage &request);
  Response OnVideoSnapshotClose(const ws::RequestMessage &request);
  Response OnVideoSnapshotGet(const ws::RequestMessage &request);
  Response OnVideoSnapshotHeart(const ws::RequestMessage &request);

  // Sends a reply or notification through the plug-in's dispatcher.
  static void Send(Response response);

  // Usage records sent by Gets so far in this process.
  static int usage_records_sent();

private:
  ServerHandler();
  ws::ModuleDispatcher dispatcher_;
};

// The notification "VideoSnapshootDisabled" with {"message": reason}.
std::shared_ptr<ws::ResponseMessage> make_snapshot_disabled(const std::string &reason);

} // namespace quintar::so
