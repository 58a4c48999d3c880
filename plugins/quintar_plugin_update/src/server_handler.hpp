#pragma once
// The module server "quintar_plugin_update": commands from the suite's pages and the
// notifications of the work they start.

#include "common/ws/module_handler.hpp"

#include <atomic>
#include <memory>

namespace quintar::pu {

class UpdateService;

inline constexpr char kModuleName[] = "quintar_plugin_update";
inline constexpr char kCmdUpdateDist[] = "update_dist";
inline constexpr char kCmdCheckCastkitVersion[] = "check_castkit_version";
inline constexpr char kCmdUpdateCastkit[] = "update_castkit";
inline constexpr char kNotifyCastkitResult[] = "update_castkit_result";
inline constexpr char kNotifyDistResult[] = "update_dist_result";

// The plug-in's handler (Instance(), made on first use): both send routes on, default client 2.
class ServerHandler : public PluginModuleHandler<ServerHandler> {
public:
  ServerHandler();

  // Commands act on service from now on; registers the module and its commands on the first
  // call. false (and no commands) when the module cannot be registered.
  bool Attach(UpdateService *service);
  // The service is going away: commands no longer reach it (they answer "handle failed").
  void Detach(UpdateService *service);

  Reply OnCheckCastkitVersion(const Request &request);
  Reply OnUpdateDist(const Request &request);
  Reply OnUpdateCastkit(const Request &request);

  void NotifyCastkitResult(int code);
  void NotifyDistResult(int code);

protected:
  std::vector<Command> commands() override;

private:
  std::atomic<UpdateService *> service_{nullptr};
};

} // namespace quintar::pu
