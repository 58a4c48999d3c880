/*
 * Bridges the websocket module and the dock. Each of the six registered commands copies its
 * request and posts it to the UI thread, where the current sink handles it; no reply is built at
 * that point. Targets call the Notify* methods to push notifications that carry the target's
 * identity and, for "status", its state. The sink is held atomically so it can be read from the
 * posted tasks and withdrawn by the dock.
 */
#include "server_handler.hpp"

#include "global_service.hpp"

#include "common/ws/error_code.hpp"

namespace quintar::rc {

ServerHandler &ServerHandler::Instance()
{
  // A function-local static, so the one shared instance is built on first use in a thread-safe
  // way.
  static ServerHandler handler;
  return handler;
}

ServerHandler::ServerHandler() : ModuleHandler(kModuleName) {}

std::vector<ModuleHandler::Command> ServerHandler::commands()
{
  // The table binding each command name to its static handler; the module base uses it when the
  // module is set up.
  return {{kCmdUpdate, &ServerHandler::OnUpdate}, {kCmdDelete, &ServerHandler::OnDelete},
          {kCmdStart, &ServerHandler::OnStart},   {kCmdStop, &ServerHandler::OnStop},
          {kCmdSync, &ServerHandler::OnSync},     {kCmdReset, &ServerHandler::OnReset}};
}

bool ServerHandler::Initialize(PuginWidgetWSEventImpl *sink)
{
  if (!sink)
    return false;
  // The sink is stored before initialize(), so it is already in place when the first command
  // arrives.
  sink_.store(sink);
  return initialize();
}

void ServerHandler::DetachSink(PuginWidgetWSEventImpl *sink)
{
  // Clears the sink only if it is still the given one, so a newer sink set by a later Initialize
  // stays in place.
  sink_.compare_exchange_strong(sink, nullptr);
}

void ServerHandler::SendError(ws::RequestMessage request, int code, std::string message)
{
  send_reply(request, code, std::move(message));
}

void ServerHandler::SendSuccess(ws::RequestMessage request)
{
  SendError(std::move(request), ws::kSuccess, std::string());
}

void ServerHandler::Send(Reply response)
{
  // A null reply is dropped rather than sent.
  if (response)
    send(std::move(response));
}

ServerHandler::Reply ServerHandler::Post(const ws::RequestMessage &request, SinkCall call)
{
  if (!Instance().ready())
    return nullptr;
  // The request is captured by value because it must outlive this call. The sink is read only when
  // the task runs, so a sink detached before then drops the command.
  GlobalService::Instance().RunInUI([request, call]() {
    if (PuginWidgetWSEventImpl *sink = Instance().Sink())
      (sink->*call)(request);
  });
  // Returning null means no answer is given here; any reply has to be sent separately.
  return nullptr;
}

ServerHandler::Reply ServerHandler::OnUpdate(const ws::RequestMessage &request)
{
  return Post(request, &PuginWidgetWSEventImpl::HandleUpdate);
}

ServerHandler::Reply ServerHandler::OnDelete(const ws::RequestMessage &request)
{
  return Post(request, &PuginWidgetWSEventImpl::HandleDelete);
}

ServerHandler::Reply ServerHandler::OnStart(const ws::RequestMessage &request)
{
  return Post(request, &PuginWidgetWSEventImpl::HandleStart);
}

ServerHandler::Reply ServerHandler::OnStop(const ws::RequestMessage &request)
{
  return Post(request, &PuginWidgetWSEventImpl::HandleStop);
}

ServerHandler::Reply ServerHandler::OnSync(const ws::RequestMessage &request)
{
  return Post(request, &PuginWidgetWSEventImpl::HandleSync);
}

ServerHandler::Reply ServerHandler::OnReset(const ws::RequestMessage &request)
{
  return Post(request, &PuginWidgetWSEventImpl::HandleReset);
}

void ServerHandler::Notify(const char *command, int code, const char *message, const TargetConfig &config,
                           bool with_record, int state, const char *desc)
{
  if (!ready())
    return;
  Reply response = notification(command, code, message ? message : "");
  // A full record maps config keys to wire names. Without a record, the id alone goes out under
  // "service", not the name.
  if (with_record) {
    response->add_data(wire::kId, JsonGetUtf8(config, key::kId));
    response->add_data(wire::kService, JsonGetUtf8(config, key::kName));
    response->add_data(wire::kServer, JsonGetUtf8(config, key::kRtmpPath));
    response->add_data(wire::kKey, JsonGetUtf8(config, key::kRtmpKey));
    response->add_data(wire::kPlatform, JsonGetUtf8(config, key::kPlatform));
    response->add_data(wire::kModelName, JsonGetUtf8(config, key::kModelName));
  } else {
    response->add_data(wire::kService, JsonGetUtf8(config, key::kId));
  }
  // Only "status" notifications carry state and desc; a null desc becomes "".
  if (std::string(command) == kNotifyStatus) {
    response->json["data"].Add(wire::kStatus, static_cast<int32_t>(state));
    response->add_data(wire::kDesc, desc ? desc : "");
  }
  Send(std::move(response));
}

void ServerHandler::NotifyDelete(const TargetConfig &config)
{
  Notify(kCmdDelete, ws::kSuccess, nullptr, config, false);
}

void ServerHandler::NotifyStarted(const TargetConfig &config)
{
  Notify(kCmdStart, ws::kSuccess, nullptr, config, false);
}

void ServerHandler::NotifyStartFailed(const TargetConfig &config, const char *text)
{
  // A null text falls back to the library's generic error name.
  Notify(kCmdStart, ws::kHandleFailed, text ? text : ws::error_name(-1), config, false);
}

void ServerHandler::NotifyStatus(const TargetConfig &config, int state, const char *text)
{
  Notify(kNotifyStatus, ws::kSuccess, nullptr, config, false, state, text);
}

void ServerHandler::NotifyUpdate(const TargetConfig &, const TargetConfig &new_config)
{
  Notify(kCmdUpdate, ws::kSuccess, nullptr, new_config, true);
}

} // namespace quintar::rc
