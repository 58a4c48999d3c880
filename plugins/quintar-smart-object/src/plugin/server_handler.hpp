#pragma once
// The plug-in's module server "quintar_smart_object" and its snapshot commands.

#include "common/ws/messages.hpp"
#include "common/ws/module_handler.hpp"
#include "core/codes.hpp"
#include "core/subscribers.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quintar::so {

inline constexpr const char *kCmdVideoSnapshotOpen = "VideoSnapshotOpen";
inline constexpr const char *kCmdVideoSnapshotClose = "VideoSnapshotClose";
inline constexpr const char *kCmdVideoSnapshotGet = "VideoSnapshotGet";
inline constexpr const char *kCmdVideoSnapshotHeart = "VideoSnapshotHeart";
inline constexpr const char *kNotifySnapshotDisabled = "VideoSnapshootDisabled";
// Successful Gets of a process that send a usage record.
inline constexpr int kSnapshotUsageRecords = 3;

// The plug-in's handler (Instance(), made on first use); initialize() registers it at module load.
class ServerHandler : public PluginModuleHandler<ServerHandler> {
public:
  using Response = Reply;

  ServerHandler();

  Response OnVideoSnapshotOpen(const ws::RequestMessage &request);
  Response OnVideoSnapshotClose(const ws::RequestMessage &request);
  Response OnVideoSnapshotGet(const ws::RequestMessage &request);
  Response OnVideoSnapshotHeart(const ws::RequestMessage &request);

  // Sends a reply or notification through the plug-in's handler (dropped before it is
  // registered).
  static void Send(Response response);

  // Usage records sent by Gets so far in this process.
  static int usage_records_sent();

protected:
  std::vector<Command> commands() override;
};

// The notification "VideoSnapshootDisabled" with {"message": reason}.
std::shared_ptr<ws::ResponseMessage> make_snapshot_disabled(const std::string &reason);

} // namespace quintar::so
