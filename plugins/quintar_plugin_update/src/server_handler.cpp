#include "server_handler.hpp"

#include "update_service.hpp"

#include "common/ws/error_code.hpp"

#include <atomic>

namespace quintar::pu {

namespace {
std::atomic<UpdateService *> g_service{nullptr};
constexpr char kObs27Message[] = "obs 27 not support";
constexpr char kKeyVersion[] = "version";
constexpr char kKeySkipConfirm[] = "skip_confirm";
} // namespace

ws::ModuleDispatcher &ServerHandler::Instance()
{
  static ws::ModuleDispatcher dispatcher(true, true);
  return dispatcher;
}

bool ServerHandler::Initialize(ws::ModuleDispatcher &dispatcher, UpdateService *service)
{
  g_service = service;
  if (!dispatcher.register_module(kModuleName))
    return false;
  dispatcher.register_method(kCmdUpdateDist, &ServerHandler::OnUpdateDist);
  dispatcher.register_method(kCmdCheckCastkitVersion, &ServerHandler::OnCheckCastkitVersion);
  dispatcher.register_method(kCmdUpdateCastkit, &ServerHandler::OnUpdateCastkit);
  return true;
}

void ServerHandler::Detach(UpdateService *service)
{
  g_service.compare_exchange_strong(service, nullptr);
}

ServerHandler::Reply ServerHandler::OnCheckCastkitVersion(const ws::RequestMessage &request)
{
  UpdateService *service = g_service.load();
  if (!service)
    return std::make_shared<ws::ResponseMessage>(request, ws::kHandleFailed, "");
  if (!service->settings().installer_flow_enabled())
    return std::make_shared<ws::ResponseMessage>(request, kDone, "");
  std::string version;
  int code = service->check_castkit_version(version);
  auto reply = std::make_shared<ws::ResponseMessage>(request, code, "");
  if (!version.empty())
    reply->add_data(kKeyVersion, version);
  return reply;
}

ServerHandler::Reply ServerHandler::OnUpdateDist(const ws::RequestMessage &request)
{
  UpdateService *service = g_service.load();
  if (!service)
    return std::make_shared<ws::ResponseMessage>(request, ws::kHandleFailed, "");
  service->request_dist_refresh();
  SendSuccess(request);
  return nullptr;
}

ServerHandler::Reply ServerHandler::OnUpdateCastkit(const ws::RequestMessage &request)
{
  UpdateService *service = g_service.load();
  if (!service)
    return std::make_shared<ws::ResponseMessage>(request, ws::kHandleFailed, "");
  if (!service->settings().installer_flow_enabled())
    return std::make_shared<ws::ResponseMessage>(request, kObs27NotSupported, kObs27Message);
  int32_t skip = 0;
  if (!request.data.Get(kKeySkipConfirm, skip))
    skip = 0;
  service->request_castkit_update(skip == 1);
  SendSuccess(request);
  return nullptr;
}

void ServerHandler::SendSuccess(ws::RequestMessage request)
{
  Send(std::make_shared<ws::ResponseMessage>(request, kDone, ""));
}

void ServerHandler::NotifyCastkitResult(int code)
{
  Send(std::make_shared<ws::ResponseMessage>(kModuleName, kNotifyCastkitResult, code, ""));
}

void ServerHandler::NotifyDistResult(int code)
{
  Send(std::make_shared<ws::ResponseMessage>(kModuleName, kNotifyDistResult, code, ""));
}

void ServerHandler::Send(Reply message)
{
  Instance().send(std::move(message));
}

} // namespace quintar::pu
