#pragma once
// Calls into the suite's sibling components, all through named procedures on libobs's global
// procedure handler, synchronous on the caller's thread. Unless noted, a sender returns true
// when the procedure exists and ran.

#include <cstdint>
#include <string>

namespace quintar {

// Procedure names (the contract with the components that serve them).
namespace procs {
inline constexpr char kWsOnProcRecivData[] = "__zqr_ws_OnProcRecivData";
inline constexpr char kWssOnProcRecivData[] = "__zqr_wss_OnProcRecivData";
inline constexpr char kWssGetPort[] = "__zqr_wss_GetPort";
inline constexpr char kRelayRegisterModuleSwitchInt[] = "__quintar_relay_server_RegisterModuleSwitchInt";
inline constexpr char kRelayForwardWebcamProxyMessage[] = "__quintar_relay_server_ForwardWebcamProxyMessage";
inline constexpr char kRelayInitWebcamProxyInfo[] = "__quintar_relay_server_InitWebcamProxyInfo";
inline constexpr char kRelaySetWebcamProxyTokenCallback[] =
    "__quintar_relay_server_SetWebcamProxyTokenCallback";
inline constexpr char kRelayRefreshProxyWebcamToken[] = "__quintar_relay_server_RefreshProxyWebcamToken";
inline constexpr char kRelayReleaseWebcamProxy[] = "__quintar_relay_server_ReleaseWebcamProxy";
inline constexpr char kRelayRefreshVersion[] = "__quintar_relay_server_RefreshVersion";
inline constexpr char kFeedbackForwardJSMessage[] = "__quintar_feedback_ForwardJSMessage";
inline constexpr char kFeedbackRefreshDist[] = "__quintar_feedback_RefreshDist";
inline constexpr char kBiLog[] = "__quintar_proc_bi_log";
inline constexpr char kRelayCastGetStreamingActive[] = "__quintar_relay_cast_GetStreamingActive";
} // namespace procs

// Port used when the WebSocket server reports none.
inline constexpr int kStaticWssPort = 11002;

// A usage record: the three strings bi_log sends.
struct BiLogEntry {
  std::string log_type;
  std::string log_no;
  std::string log_text;
};

// Called by the relay server, from any thread, with a proxy token; the 8-byte value is the
// relay server's and is not interpreted here.
using ProxyTokenCallback = void (*)(std::string token, int64_t value, std::string usage_text);

// ---- WebSocket servers: "msg" (JSON text) and "client_type" ---------------------------
// Both procedures with the same block; true only when both exist.
bool ws_wss_send(const std::string &text, int client_type);
bool ws_send(const std::string &text, int client_type);
bool wss_send(const std::string &text, int client_type);
// The WebSocket server's port, or 11002 (with a warning) when it reports none.
int get_port();

// ---- relay-server plug-in --------------------------------------------------------------
// Nothing is sent and false returned when key is null.
bool relay_server_register_module_switch_int(const char *key, int value);
bool relay_server_forward_webcam_proxy_message(const std::string &message);
bool relay_server_init_webcam_proxy_info(ProxyTokenCallback callback);
bool relay_server_set_webcam_proxy_token_callback(ProxyTokenCallback callback);
bool relay_server_refresh_proxy_webcam_token();
bool relay_server_release_webcam_proxy();
bool relay_server_refresh_version();

// ---- video-feedback plug-in ------------------------------------------------------------
// id: the subscriber's identifier or -1; message: the event's JSON text.
bool feedback_forward_js_message(const std::string &event_name, const std::string &message, int id);
bool feedback_refresh_dist();

// ---- usage records ---------------------------------------------------------------------
// A null type or number is left out; nothing is sent and false returned when text is null.
bool bi_log(const char *log_type, const char *log_no, const char *log_text);

// ---- multi-output plug-in --------------------------------------------------------------
// True while any of its streaming targets runs; false when the plug-in is absent.
bool relay_cast_get_streaming_active();

} // namespace quintar
