/*
 * Connects libobs procedure calls to module-server handlers. register_module adds a global
 * procedure named after the module, ModuleServerMethod turns each call into handle_proc_call, and
 * on_message parses the request, runs the handler registered for its command, and sends the reply.
 * send picks the ws and/or wss transport chosen at construction, and a message with client 0 goes
 * to the last nonzero client seen.
 */
#include "common/ws/module_dispatcher.hpp"

#include "common/ws/call_data.hpp"
#include "common/ws/error_code.hpp"
#include "common/ws/sibling_calls.hpp"
#include "common/ws/string_format.hpp"

#include <obs.h>

#include <algorithm>
#include <exception>

namespace quintar::ws {

namespace {
const char kProcDecl[] = "void %s_ModuleServerMethod(string json)";
const char kKeyMsg[] = "msg";
const char kKeyClient[] = "client_t";

void log_failure(const char *where, const char *what)
{
  blog(LOG_ERROR, "[quintar] module server %s failed: %s", where, what);
}
} // namespace

ModuleDispatcher::ModuleDispatcher(bool send_ws, bool send_wss) : send_ws_(send_ws), send_wss_(send_wss) {}

ModuleDispatcher::~ModuleDispatcher() = default;

bool ModuleDispatcher::register_module(std::string name)
{
  if (name.empty())
    return false;
  // Dashes become underscores in the procedure name: "my-mod" registers "void
  // my_mod_ModuleServerMethod(string json)".
  std::replace(name.begin(), name.end(), '-', '_');
  proc_handler_t *handler = obs_get_proc_handler();
  if (!handler)
    return false;
  const std::string decl = string_format(kProcDecl, name.c_str());
  // The handler keeps this as its data pointer, so the dispatcher must still exist whenever the
  // procedure is called.
  proc_handler_add(handler, decl.c_str(), ModuleServerMethod, this);
  return true;
}

void ModuleDispatcher::register_method(const std::string &command, Handler handler)
{
  handlers_[command] = std::move(handler);
}

void ModuleDispatcher::handle_proc_call(calldata_t *data)
{
  CallDataView view(data);
  std::string text;
  int32_t client = 0;
  // With required set to true, each flag is true only when its key is present. A call that has
  // only "client_t" still goes on with empty text, which yields a parse-error reply.
  const bool has_text = view.get_string(kKeyMsg, text, true);
  const bool has_client = view.get_int(kKeyClient, client, true);
  if (has_text || has_client)
    on_message(text, client);
}

void ModuleDispatcher::on_message(const std::string &text, int32_t client)
{
  // A nonzero client becomes the default for later messages sent with client 0.
  if (client != 0)
    default_client_.store(client);
  RequestMessage request(text, client);
  std::shared_ptr<ResponseMessage> reply;
  if (!request.json.IsEmpty() && request.error == kSuccess) {
    auto it = handlers_.find(request.command);
    // A command with no entry, or one mapped to an empty Handler, gets kUnknownCommand with the
    // request's data echoed back.
    if (it == handlers_.end() || !it->second) {
      reply = std::make_shared<ResponseMessage>(request, kUnknownCommand, "");
    } else {
      // An exception must not travel into libobs's C code: the client gets "handle failed".
      try {
        reply = it->second(request);
      } catch (const std::exception &e) {
        log_failure(request.command.c_str(), e.what());
        reply = std::make_shared<ResponseMessage>(request, kHandleFailed, "");
      } catch (...) {
        log_failure(request.command.c_str(), "unknown exception");
        reply = std::make_shared<ResponseMessage>(request, kHandleFailed, "");
      }
    }
  } else {
    // An unusable request is answered with the code found while parsing, for example kParamError
    // when "name" is missing.
    reply = std::make_shared<ResponseMessage>(request, request.error, "");
  }
  // A handler may return null to send nothing.
  if (reply)
    send(std::move(reply));
}

void ModuleDispatcher::send(std::shared_ptr<ResponseMessage> message)
{
  if (!message)
    return;
  int32_t client = message->client_t;
  // When no nonzero client has been seen yet, the default is still 0.
  if (client == 0)
    client = default_client_.load();
  const std::string text = message->json.ToString();
  // When both transports are enabled, one combined call sends the text to both; when neither is,
  // nothing is sent.
  if (send_ws_ && send_wss_)
    ws_wss_send(text, client);
  else if (send_ws_)
    ws_send(text, client);
  else if (send_wss_)
    wss_send(text, client);
}

void ModuleServerMethod(void *data, calldata_t *cd)
{
  auto *dispatcher = static_cast<ModuleDispatcher *>(data);
  if (!dispatcher)
    return;
  // Any exception is caught here, because this function is called from libobs C code.
  try {
    dispatcher->handle_proc_call(cd);
  } catch (const std::exception &e) {
    log_failure("request", e.what());
  } catch (...) {
    log_failure("request", "unknown exception");
  }
}

} // namespace quintar::ws
