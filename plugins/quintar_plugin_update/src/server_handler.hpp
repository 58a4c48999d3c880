#pragma once
// The module server "quintar_plugin_update": commands from the suite's pages and the
// notifications of the work they start.

#include "common/ws/messages.hpp"
#include "common/ws/module_dispatcher.hpp"

#include <memory>

namespace quintar::pu {

class UpdateService;

inline constexpr char kModuleName[] = "quintar_plugin_update";
inline constexpr char kCmdUpdateDist[] = "update_dist";
inline constexpr char kCmdCheckCastkitVersion[] = "check_castkit_version";
inline constexpr char kCmdUpdateCastkit[] = "update_castkit";
inline constexpr char kNotifyCastkitResult[] = "update_castkit_result";
inline constexpr char kNotifyDistResult[] = "update_dist_result";

class ServerHandler {
public:
  using Reply = std::shared_ptr<ws::ResponseMessage>;

  // One dispatcher per plug-in: both send routes on, default client 2.
  static ws::ModuleDispatcher &Instance();
  // Registers the module and then its commands, which act on service; false (and no
  // commands) when the module cannot be registered.
  static bool Initialize(ws::ModuleDispatcher &dispatcher, UpdateService *service);
  // The service is going away: commands no longer reach it (they answer "handle failed").
  static void Detach(UpdateService *service);

  static Reply OnCheckCastkitVersion(const ws::RequestMessage &request);
  static Reply OnUpdateDist(const ws::RequestMessage &request);
  static Reply OnUpdateCastkit(const ws::RequestMessage &request);

  static void SendSuccess(ws::RequestMessage request);
  static void NotifyCastkitResult(int code);
  static void NotifyDistResult(int code);
  static void Send(Reply message);
};

} // namespace quintar::pu
