#pragma once
// A module server: one procedure "<module>_ModuleServerMethod" on libobs's global procedure
// handler receives JSON requests (calldata "msg" and "client_t"), each is dispatched by its
// "command" to a registered handler, and replies and notifications go back through the
// WebSocket servers' procedures.
//
// The handler map is read without a lock: register every command at module load, before
// requests can arrive. Handlers run on the caller's thread inside the procedure call.

#include "common/ws/messages.hpp"

#include <callback/calldata.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace quintar::ws {

class ModuleDispatcher {
public:
  // Returns the reply to send, or null to send nothing (the handler may send later itself).
  using Handler = std::function<std::shared_ptr<ResponseMessage>(const RequestMessage &)>;

  static constexpr int32_t kInitialDefaultClient = 2;

  explicit ModuleDispatcher(bool send_ws = true, bool send_wss = true);
  virtual ~ModuleDispatcher();

  ModuleDispatcher(const ModuleDispatcher &) = delete;
  ModuleDispatcher &operator=(const ModuleDispatcher &) = delete;

  // Publishes "void <name>_ModuleServerMethod(string json)" with every "-" of name as "_";
  // false for an empty name or without a global procedure handler. The procedure keeps a
  // pointer to this dispatcher, which must therefore outlive every call (libobs cannot remove
  // a procedure).
  bool register_module(std::string name);
  // Replaces an earlier handler of the same command (compared exactly, with case).
  void register_method(const std::string &command, Handler handler);

  // The procedure's body: reads "msg" and "client_t"; nothing happens when both are missing.
  void handle_proc_call(calldata_t *data);
  // Handles one request text from a client (0: the default client).
  void on_message(const std::string &text, int32_t client);
  // Sends a reply or notification to its client, or to the default client when that is 0.
  void send(std::shared_ptr<ResponseMessage> message);

private:
  std::unordered_map<std::string, Handler> handlers_;
  bool send_ws_;
  bool send_wss_;
  std::atomic<int32_t> default_client_{kInitialDefaultClient};
};

// The C callback of every module procedure; data is the ModuleDispatcher.
void ModuleServerMethod(void *data, calldata_t *cd);

} // namespace quintar::ws
