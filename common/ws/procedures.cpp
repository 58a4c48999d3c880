/*
 * Adds a table of procedures to libobs's procedure handler, and reads and answers browser-bridge
 * calls whose json11 request and response travel as pointers in the calldata.
 */
#include "common/ws/procedures.hpp"

#include <obs.h>

namespace quintar {

bool ProcTable::register_all(void *data) const
{
  proc_handler_t *handler = obs_get_proc_handler();
  if (!handler)
    return false;
  register_on(handler, data);
  return true;
}

void ProcTable::register_on(proc_handler_t *handler, void *data) const
{
  if (!handler)
    return;
  for (const Entry &e : entries_)
    proc_handler_add(handler, e.declaration, e.handler, data);
}

BridgeCall::BridgeCall(const calldata_t *cd) : view_(cd)
{
  request_ = view_.ptr_as<const json11::Json>("request");
  response_ = view_.ptr_as<json11::Json>("response");
  // Dropping both pointers when either one is missing lets operator bool and respond treat a
  // half-filled call as no call at all.
  if (!request_ || !response_)
    request_ = nullptr, response_ = nullptr;
}

int32_t BridgeCall::identifier() const
{
  return view_.int_or("identifier", -1);
}

int32_t BridgeCall::data_int(const char *key, int32_t fallback) const
{
  const json11::Json &value = data()[key];
  // json11 yields a null value both for a missing key and when data is not an object, so either
  // case returns fallback.
  if (value.is_null())
    return fallback;
  return value.int_value();
}

double BridgeCall::data_number(const char *key, double fallback) const
{
  const json11::Json &value = data()[key];
  if (value.is_null())
    return fallback;
  return value.number_value();
}

void BridgeCall::respond(int32_t code, bool with_data) const
{
  if (!response_)
    return;
  // The whole response is replaced, so any member the caller put there earlier is lost.
  const json11::Json &request = *request_;
  json11::Json::object response{
      {"code", code},
      {"func", request["func"].string_value()},
      {"module", request["module"].string_value()},
  };
  if (with_data)
    response["data"] = request["data"];
  *response_ = json11::Json(std::move(response));
}

} // namespace quintar
