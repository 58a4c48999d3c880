#pragma once
// A plug-in's procedures on libobs's global procedure handler, and the browser-bridge calls
// among them: a "__cef_" procedure carries a caller-owned json11 request ("request", const
// json11::Json*) and response ("response", json11::Json*) by pointer; the handler replaces the
// response with {"code", "func", "module"[, "data"]}.

#include "common/ws/call_data.hpp"

#include <callback/proc.h>
#include <json11.hpp>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace quintar {

class ProcTable {
public:
  struct Entry {
    const char *declaration;
    proc_handler_proc_t handler;
  };

  ProcTable(std::initializer_list<Entry> entries) : entries_(entries) {}
  explicit ProcTable(std::span<const Entry> entries) : entries_(entries.begin(), entries.end()) {}

  // Adds every procedure, in table order, with data as each callback's first argument. false,
  // and nothing added, without a global procedure handler.
  bool register_all(void *data = nullptr) const;
  void register_on(proc_handler_t *handler, void *data = nullptr) const;

  const std::vector<Entry> &entries() const { return entries_; }

private:
  std::vector<Entry> entries_;
};

// One browser-bridge call inside its procedure callback.
class BridgeCall {
public:
  explicit BridgeCall(const calldata_t *cd);

  // Both the request and the response are set; a handler does nothing otherwise.
  explicit operator bool() const { return request_ && response_; }

  const json11::Json &request() const { return *request_; }
  // The request's "data" member.
  const json11::Json &data() const { return (*request_)["data"]; }
  // calldata "identifier", low 32 bits; -1 when missing.
  int32_t identifier() const;
  const CallDataView &view() const { return view_; }

  // A member of data: fallback when missing or null; an integer truncated to 32 bits, 0 when
  // present but not a number.
  int32_t data_int(const char *key, int32_t fallback) const;
  double data_number(const char *key, double fallback) const;

  // Replaces the response with {"code", "func", "module"}, plus the request's "data" unchanged
  // when with_data. A missing or non-text "func" or "module" answers "".
  void respond(int32_t code, bool with_data) const;

private:
  CallDataView view_;
  const json11::Json *request_ = nullptr;
  json11::Json *response_ = nullptr;
};

} // namespace quintar
