/*
 * Implements the handler's one-time registration, its reply and notification builders, its send
 * gate, and the chained parameter checks of Params. initialize registers the module's procedure on
 * the dispatcher before it hands over any command, so no command is registered under a module that
 * failed. send reads ready_, set by initialize, and send_before_ready_, set by the subclass. Each
 * Params method returns early once a check has failed, so the label kept and reported by
 * failure_reply is the one from the first failure.
 */
#include "common/ws/module_handler.hpp"

namespace quintar {

ModuleHandler::ModuleHandler(std::string module_name, bool send_ws, bool send_wss)
    : module_name_(std::move(module_name)), dispatcher_(send_ws, send_wss)
{
}

bool ModuleHandler::initialize()
{
  // exchange lets only the first call register. A later or concurrent call returns ready_, which
  // is still false while the first call runs and stays false if it failed.
  if (initialized_.exchange(true))
    return ready_.load();
  if (!dispatcher_.register_module(module_name_))
    return false;
  // commands() builds a fresh vector on each call, so moving each method out of it leaves the
  // subclass holding nothing stale.
  for (Command &command : commands())
    dispatcher_.register_method(command.name, std::move(command.method));
  ready_.store(true);
  return true;
}

ModuleHandler::Reply ModuleHandler::reply(const Request &request, int32_t code, std::string message)
{
  return std::make_shared<ws::ResponseMessage>(request, code, std::move(message));
}

ModuleHandler::Reply ModuleHandler::notification(const char *command, int32_t code, std::string message) const
{
  // A null command becomes an empty command name.
  return std::make_shared<ws::ResponseMessage>(module_name_, command ? command : "", code,
                                               std::move(message));
}

bool ModuleHandler::send(Reply message)
{
  // A null reply is refused before the ready gate is consulted.
  if (!message || (!ready_.load() && !send_before_ready_))
    return false;
  dispatcher_.send(std::move(message));
  return true;
}

bool ModuleHandler::send_reply(const Request &request, int32_t code, std::string message)
{
  return send(reply(request, code, std::move(message)));
}

bool ModuleHandler::notify(const char *command, int32_t code, std::string message)
{
  return send(notification(command, code, std::move(message)));
}

Params &Params::fail(const char *key, const char *label)
{
  failed_label_ = label ? label : key;
  return *this;
}

namespace {

// An integer member read into value when present; false when it is required and missing.
template <class Int>
bool read_number(const ws::RequestMessage &request, const char *key, Int &value, Params::Need need)
{
  // Returns true when the member was read, and also when it is optional. A missing optional member
  // leaves value at the caller's prior out, which get_number still range-checks. For example, an
  // optional quality preset to 100 with range 10..100 passes, while a preset of 0 would fail.
  return request.data.Get(key, value) || need != Params::kRequired;
}

} // namespace

template <class Int>
Params &Params::get_number(const char *key, Int &out, Need need, Int lo, Int hi, const char *label)
{
  if (!*this)
    return *this;
  // out is written only after the range check, so a failed read leaves the caller's variable
  // unchanged.
  Int value = out;
  if (!read_number(request_, key, value, need) || value < lo || value > hi)
    return fail(key, label);
  out = value;
  return *this;
}

Params &Params::get(const char *key, int32_t &out, Need need, int32_t lo, int32_t hi, const char *label)
{
  return get_number(key, out, need, lo, hi, label);
}

Params &Params::get(const char *key, int64_t &out, Need need, int64_t lo, int64_t hi, const char *label)
{
  return get_number(key, out, need, lo, hi, label);
}

Params &Params::get(const char *key, std::string &out, Need need, const char *label)
{
  if (!*this)
    return *this;
  std::string value;
  // When the member is optional and missing, out keeps its prior value and no range check applies.
  if (request_.data.Get(key, value))
    out = std::move(value);
  else if (need == kRequired)
    return fail(key, label);
  return *this;
}

Params &Params::check(bool ok, const char *label)
{
  if (*this && !ok)
    fail(label, label);
  return *this;
}

ModuleHandler::Reply Params::failure_reply(int32_t code) const
{
  // If no check failed, the message is empty and the reply takes the table's text for code.
  return ModuleHandler::reply(request_, code, failed_label_ ? failed_label_ : "");
}

} // namespace quintar
