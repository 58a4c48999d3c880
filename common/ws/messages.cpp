/*
 * Parses module-server requests and builds their replies and notifications on neb::CJsonObject. A
 * RequestMessage records the first check that failed in error. Every ResponseMessage constructor
 * ends in the six-argument one, which writes the keys in a fixed order. Handlers then fill "data"
 * with add_data.
 */
#include "common/ws/messages.hpp"

#include "common/ws/error_code.hpp"

#include <utility>

namespace quintar::ws {

namespace {
const char kKeyType[] = "type";
const char kKeyName[] = "name";
const char kKeyCommand[] = "command";
const char kKeyData[] = "data";
const char kKeyCode[] = "code";
const char kKeyMessage[] = "message";
const char kTypeModule[] = "module";
} // namespace

RequestMessage::RequestMessage(const std::string &text, int32_t client)
    : client_t(client), error(kJsonParseError)
{
  // error starts as kJsonParseError, so returning here reports unparseable text.
  if (!json.Parse(text))
    return;
  if (!json.Get(kKeyType, type) || !json.Get(kKeyName, name)) {
    error = kParamError;
    return;
  }
  // Type and name are checked first, so a request that lacks them as well as a command reports
  // kParamError rather than kUnknownCommand.
  if (!json.Get(kKeyCommand, command)) {
    error = kUnknownCommand;
    return;
  }
  // "data" is optional: when the key is absent, data stays an empty object and the request is
  // still valid.
  json.Get(kKeyData, data);
  error = kSuccess;
}

ResponseMessage::ResponseMessage(std::string name, std::string command, int32_t client, std::string type,
                                 int32_t code, std::string message)
    : client_t(client)
{
  // For example, code 10004 with an empty message gets "handle failed".
  if (message.empty())
    message = error_name(code);
  // The keys are added in the documented order: code, message, type, name, command, data.
  json.Add(kKeyCode, code);
  json.Add(kKeyMessage, message);
  json.Add(kKeyType, type);
  json.Add(kKeyName, name);
  json.Add(kKeyCommand, command);
  json.AddEmptySubObject(kKeyData);
}

ResponseMessage::ResponseMessage(const RequestMessage &request, int32_t code, std::string message)
    : ResponseMessage(request.name, request.command, request.client_t, request.type, code, std::move(message))
{
  // The empty "data" object written by the delegated constructor is swapped for the request's
  // data, so the reply echoes what the client sent.
  json.Replace(kKeyData, request.data);
}

ResponseMessage::ResponseMessage(std::string name, std::string command, int32_t code, std::string message)
    : ResponseMessage(std::move(name), std::move(command), 0, kTypeModule, code, std::move(message))
{
}

bool ResponseMessage::add_data(const std::string &key, const std::string &value)
{
  return json[kKeyData].Add(key, value);
}

bool ResponseMessage::add_data(const std::string &key, const char *value)
{
  if (!value)
    return false;
  return add_data(key, std::string(value));
}

} // namespace quintar::ws
