#pragma once
// Messages of a module server: the request a page or app sends, and the reply or notification
// the plug-in sends back, {"code","message","type","name","command","data"} in that order.

#include "common/json/cjson_object.hpp"

#include <cstdint>
#include <string>

namespace quintar::ws {

// A parsed request: a copyable value.
class RequestMessage {
public:
  // Parses text; error is 0 when the request is usable, otherwise 10000 (no JSON), 10003
  // ("type" or "name" missing or not a string) or 10006 ("command" missing).
  RequestMessage(const std::string &text, int32_t client);

  int32_t client_t;      // the client type the request came with
  neb::CJsonObject json; // the whole request
  neb::CJsonObject data; // copy of its "data" (empty when absent)
  std::string command;
  std::string type;
  std::string name;
  int32_t error;
};

// A reply or notification, created with std::make_shared; handlers add their results to
// json["data"] until it is sent. client_t 0 means the dispatcher's default client.
class ResponseMessage {
public:
  // Writes all six keys, "data" as an empty object; an empty message becomes error_name(code).
  ResponseMessage(std::string name, std::string command, int32_t client_t, std::string type, int32_t code,
                  std::string message);
  // Reply: type, name, command and client from the request, "data" a copy of the request's
  // data (an empty object when it had none).
  ResponseMessage(const RequestMessage &request, int32_t code, std::string message);
  // Notification: type "module", client 0, empty "data".
  ResponseMessage(std::string name, std::string command, int32_t code, std::string message);

  // Adds a string member to json["data"]; false when value is null or "data" is no object.
  bool add_data(const std::string &key, const std::string &value);
  bool add_data(const std::string &key, const char *value);

  neb::CJsonObject json;
  int32_t client_t;
};

} // namespace quintar::ws
