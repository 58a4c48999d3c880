/*
 * Routes the module's three commands to the attached UpdateService and sends the result
 * notifications. service_ is an atomic pointer that Attach sets and Detach clears, so each handler
 * loads it once and answers "handle failed" when it is null. Update commands are acknowledged with
 * kDone at once while the service does the work; the version check answers with the check's code
 * and, when known, the version.
 */
#include "server_handler.hpp"

#include "update_service.hpp"

namespace quintar::pu {

namespace {
constexpr char kObs27Message[] = "obs 27 not support";
constexpr char kKeyVersion[] = "version";
constexpr char kKeySkipConfirm[] = "skip_confirm";
} // namespace

// Results of work a service does before its start registered the module still leave.
ServerHandler::ServerHandler() : PluginModuleHandler(kModuleName, kSendBeforeRegistration) {}

std::vector<ModuleHandler::Command> ServerHandler::commands()
{
  return {
      command(kCmdUpdateDist, &ServerHandler::OnUpdateDist),
      command(kCmdCheckCastkitVersion, &ServerHandler::OnCheckCastkitVersion),
      command(kCmdUpdateCastkit, &ServerHandler::OnUpdateCastkit),
  };
}

bool ServerHandler::Attach(UpdateService *service)
{
  service_ = service;
  return initialize();
}

void ServerHandler::Detach(UpdateService *service)
{
  // The pointer is cleared only if it still points at this service, so a late Detach from an older
  // service leaves a newer one attached.
  service_.compare_exchange_strong(service, nullptr);
}

ServerHandler::Reply ServerHandler::OnCheckCastkitVersion(const Request &request)
{
  UpdateService *service = service_.load();
  if (!service)
    return reply(request, ws::kHandleFailed);
  // Below OBS 28 the check is not run: the reply is kDone with no version.
  if (!service->settings().installer_flow_enabled())
    return reply(request, kDone);
  std::string version;
  const int code = service->check_castkit_version(version);
  auto answer = reply(request, code);
  if (!version.empty())
    answer->add_data(kKeyVersion, version);
  return answer;
}

ServerHandler::Reply ServerHandler::OnUpdateDist(const Request &request)
{
  UpdateService *service = service_.load();
  if (!service)
    return reply(request, ws::kHandleFailed);
  service->request_dist_refresh();
  // Acknowledged at once; the refresh itself is left to the service.
  send_reply(request, kDone);
  return nullptr;
}

ServerHandler::Reply ServerHandler::OnUpdateCastkit(const Request &request)
{
  UpdateService *service = service_.load();
  if (!service)
    return reply(request, ws::kHandleFailed);
  if (!service->settings().installer_flow_enabled())
    return reply(request, kObs27NotSupported, kObs27Message);
  int32_t skip = 0;
  // A missing or non-integer skip_confirm counts as 0, and only exactly 1 skips the prompt (2 does
  // not).
  if (!request.data.Get(kKeySkipConfirm, skip))
    skip = 0;
  service->request_castkit_update(skip == 1);
  send_reply(request, kDone);
  return nullptr;
}

void ServerHandler::NotifyCastkitResult(int code)
{
  notify(kNotifyCastkitResult, code);
}

void ServerHandler::NotifyDistResult(int code)
{
  notify(kNotifyDistResult, code);
}

} // namespace quintar::pu
