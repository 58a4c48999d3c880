#pragma once
// The base of a plug-in's module-server handler: one dispatcher under the module's name, the
// plug-in's command table, replies and notifications (dropped until the module is registered),
// and the checks of a request's parameters that answer the shared error table's codes.
//
//   class Handler : public ModuleHandler {
//   public:
//     Handler() : ModuleHandler("my_module") {}
//   protected:
//     std::vector<Command> commands() override {
//       return {{"Open", [this](const Request &r) { return on_open(r); }}};
//     }
//   };

#include "common/ws/error_code.hpp"
#include "common/ws/messages.hpp"
#include "common/ws/module_dispatcher.hpp"

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quintar {

class ModuleHandler {
public:
  using Request = ws::RequestMessage;
  using Reply = std::shared_ptr<ws::ResponseMessage>;
  // Returns the reply to send now, or null when the answer leaves later (or never).
  using Method = std::function<Reply(const Request &)>;
  struct Command {
    const char *name;
    Method method;
  };

  explicit ModuleHandler(std::string module_name, bool send_ws = true, bool send_wss = true);
  virtual ~ModuleHandler() = default;
  ModuleHandler(const ModuleHandler &) = delete;
  ModuleHandler &operator=(const ModuleHandler &) = delete;

  // Registers the module's procedure, then every command of commands() in table order. false,
  // with no command registered, when the module cannot be registered. Once: later calls answer
  // whether the first succeeded.
  bool initialize();
  bool ready() const { return ready_.load(); }
  const std::string &module_name() const { return module_name_; }
  ws::ModuleDispatcher &dispatcher() { return dispatcher_; }

  // A reply to request (an empty message becomes the table's text for code).
  static Reply reply(const Request &request, int32_t code, std::string message = "");
  // A notification of this module: type "module", the default client, empty "data".
  Reply notification(const char *command, int32_t code, std::string message = "") const;

  // Sends through the dispatcher; dropped (false) while not ready, unless the handler sends
  // before its registration too.
  bool send(Reply message);
  bool send_reply(const Request &request, int32_t code, std::string message = "");
  bool notify(const char *command, int32_t code, std::string message = "");

protected:
  virtual std::vector<Command> commands() = 0;
  // For a plug-in whose replies and notifications leave whether or not its module is registered.
  void send_before_registration() { send_before_ready_ = true; }

private:
  std::string module_name_;
  ws::ModuleDispatcher dispatcher_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> ready_{false};
  bool send_before_ready_ = false;
};

// The base of a plug-in's own handler: one per process, made on first use (a module's procedures
// outlive any handler that could go), its commands answered by the handler's member functions.
//
//   class Handler : public PluginModuleHandler<Handler> {
//   public:
//     Handler() : PluginModuleHandler("my_module") {}
//     Reply on_open(const Request &r);
//   protected:
//     std::vector<Command> commands() override { return {command("Open", &Handler::on_open)}; }
//   };
template <class Handler> class PluginModuleHandler : public ModuleHandler {
public:
  static Handler &Instance()
  {
    static Handler handler;
    return handler;
  }

protected:
  // kSendBeforeRegistration: replies and notifications leave whether or not the module could be
  // registered.
  static constexpr bool kSendBeforeRegistration = true;
  explicit PluginModuleHandler(std::string module_name, bool early = false)
      : ModuleHandler(std::move(module_name))
  {
    if (early)
      send_before_registration();
  }

  // The command name answered by a member function of the handler.
  Command command(const char *name, Reply (Handler::*method)(const Request &))
  {
    Handler *self = static_cast<Handler *>(this);
    return {name, [self, method](const Request &request) { return (self->*method)(request); }};
  }
};

// Reads the members of a request's "data", stopping at the first that fails. A failure is
// answered with failure_reply: the error table's code (13 "params error" unless another is
// given) and the failed check's label (the key unless another is given) as the message.
//
//   int32_t interval = 0, quality = 100;
//   Params p(request);
//   p.get("interval", interval, Params::kRequired, 0).get("quality", quality, Params::kOptional, 10, 100);
//   if (!p) return p.failure_reply();
class Params {
public:
  enum Need { kOptional, kRequired };

  explicit Params(const ws::RequestMessage &request) : request_(request) {}

  // An integer member, then lo <= value <= hi. Optional and missing: out keeps its value
  // (which is then checked as well). Present but not an integer counts as missing.
  Params &get(const char *key, int32_t &out, Need need, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX,
              const char *label = nullptr);
  Params &get(const char *key, int64_t &out, Need need, int64_t lo = INT64_MIN, int64_t hi = INT64_MAX,
              const char *label = nullptr);
  // A text member (required and missing, or not a string: failure).
  Params &get(const char *key, std::string &out, Need need, const char *label = nullptr);
  // Any check of the caller's own.
  Params &check(bool ok, const char *label);

  explicit operator bool() const { return failed_label_ == nullptr; }
  const char *failed_label() const { return failed_label_; }
  ModuleHandler::Reply failure_reply(int32_t code = ws::kParamsError) const;

private:
  Params &fail(const char *key, const char *label);
  template <class Int>
  Params &get_number(const char *key, Int &out, Need need, Int lo, Int hi, const char *label);

  const ws::RequestMessage &request_;
  const char *failed_label_ = nullptr;
};

} // namespace quintar
