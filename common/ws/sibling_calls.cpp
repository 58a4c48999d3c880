/*
 * Wraps each sibling-component procedure in a function that fills a CallData block with the
 * procedure's named arguments and calls it by name. Senders return the call's own result. get_port
 * and relay_cast_get_streaming_active instead pass the callee a zeroed ResultBuffer by pointer and
 * read the answer from its bytes after the call. A missing procedure therefore leaves the buffer
 * zeroed, and these two functions return their fallback.
 */
#include "common/ws/sibling_calls.hpp"

#include "common/log/logger.hpp"
#include "common/ws/call_data.hpp"

#include <cstring>

namespace quintar {

namespace {
const char kKeyMsg[] = "msg";
const char kKeyClientType[] = "client_type";

// Zeroed result buffer handed to a callee by pointer.
struct ResultBuffer {
  // The buffer is zero-initialized so that a callee that is absent or writes nothing reads as 0.
  // The alignment lets its first bytes hold an integer.
  alignas(8) unsigned char bytes[32] = {};
};

bool call_empty(const char *procedure)
{
  CallData cd;
  return cd.call(procedure);
}

bool send_to(const char *procedure, const std::string &text, int client_type)
{
  CallData cd;
  cd.set_string(kKeyMsg, text);
  cd.set_int(kKeyClientType, client_type);
  return cd.call(procedure);
}
} // namespace

bool ws_wss_send(const std::string &text, int client_type)
{
  CallData cd;
  cd.set_string(kKeyMsg, text);
  cd.set_int(kKeyClientType, client_type);
  // The same block goes to both servers, and both calls are made before their results are
  // combined, so a missing WS procedure does not prevent the WSS send.
  const bool ws = cd.call(procs::kWsOnProcRecivData);
  const bool wss = cd.call(procs::kWssOnProcRecivData);
  return ws && wss;
}

bool ws_send(const std::string &text, int client_type)
{
  return send_to(procs::kWsOnProcRecivData, text, client_type);
}

bool wss_send(const std::string &text, int client_type)
{
  return send_to(procs::kWssOnProcRecivData, text, client_type);
}

int get_port()
{
  ResultBuffer result;
  CallData cd;
  cd.set_ptr("result", result.bytes);
  // The call's result is ignored. A missing procedure leaves the buffer zeroed, and the code falls
  // through to the static port.
  cd.call(procs::kWssGetPort);
  int32_t port = 0;
  // memcpy reads the first four bytes as an int32_t without an aliasing cast.
  std::memcpy(&port, result.bytes, sizeof port);
  if (port == 0) {
    log_printf(LOG_WARNING, "[quintar WSS websocket][get_port] get dynamic port failed. return static port");
    return kStaticWssPort;
  }
  return port;
}

bool relay_server_register_module_switch_int(const char *key, int value)
{
  if (!key)
    return false;
  CallData cd;
  cd.set_string("key", key);
  cd.set_int("value", value);
  return cd.call(procs::kRelayRegisterModuleSwitchInt);
}

bool relay_server_forward_webcam_proxy_message(const std::string &message)
{
  CallData cd;
  cd.set_string("message", message);
  return cd.call(procs::kRelayForwardWebcamProxyMessage);
}

bool relay_server_init_webcam_proxy_info(ProxyTokenCallback callback)
{
  CallData cd;
  // The function pointer travels as a calldata pointer for the relay server to call.
  cd.set_ptr("callback", reinterpret_cast<const void *>(callback));
  return cd.call(procs::kRelayInitWebcamProxyInfo);
}

bool relay_server_set_webcam_proxy_token_callback(ProxyTokenCallback callback)
{
  CallData cd;
  cd.set_ptr("callback", reinterpret_cast<const void *>(callback));
  return cd.call(procs::kRelaySetWebcamProxyTokenCallback);
}

bool relay_server_refresh_proxy_webcam_token()
{
  return call_empty(procs::kRelayRefreshProxyWebcamToken);
}

bool relay_server_release_webcam_proxy()
{
  return call_empty(procs::kRelayReleaseWebcamProxy);
}

bool relay_server_refresh_version()
{
  return call_empty(procs::kRelayRefreshVersion);
}

bool feedback_forward_js_message(const std::string &event_name, const std::string &message, int id)
{
  CallData cd;
  cd.set_int("id", id);
  cd.set_string("message", message);
  cd.set_string("event", event_name);
  return cd.call(procs::kFeedbackForwardJSMessage);
}

bool feedback_refresh_dist()
{
  return call_empty(procs::kFeedbackRefreshDist);
}

bool bi_log(const char *log_type, const char *log_no, const char *log_text)
{
  if (!log_text)
    return false;
  CallData cd;
  // A null type or number is simply not set in the block, so the callee sees it as missing.
  if (log_type)
    cd.set_string("log_type", log_type);
  if (log_no)
    cd.set_string("log_no", log_no);
  cd.set_string("log_text", log_text);
  return cd.call(procs::kBiLog);
}

bool relay_cast_get_streaming_active()
{
  ResultBuffer active;
  CallData cd;
  cd.set_ptr("active", active.bytes);
  cd.call(procs::kRelayCastGetStreamingActive);
  // Only the first byte is read, and any nonzero value counts as active.
  return active.bytes[0] != 0;
}

} // namespace quintar
