// Each sender against a recorder standing in for the sibling component: key names in order,
// widths and values.
#include "common/ws/sibling_calls.hpp"

#include "castkit/testing/procs.hpp"
#include "library_log.hpp"

#include <gtest/gtest.h>

#include <cstring>

using castkit::testing::CalldataItem;
using castkit::testing::record_proc;
using castkit::testing::RecordedCall;
using castkit::testing::write_through;

namespace {

using Names = std::vector<std::string>;

// String items carry their bytes plus the terminating NUL, so "x" is expected as {'x', 0}.
void expect_string(const RecordedCall &call, const char *name, const std::string &value)
{
  const CalldataItem *item = call.item(name);
  ASSERT_NE(item, nullptr) << name;
  std::vector<uint8_t> want(value.begin(), value.end());
  want.push_back(0);
  EXPECT_EQ(item->bytes, want) << name;
}

// Integer items are 8 bytes wide whatever the value; the width is checked before the value read
// back.
void expect_int(const RecordedCall &call, const char *name, int64_t value)
{
  const CalldataItem *item = call.item(name);
  ASSERT_NE(item, nullptr) << name;
  EXPECT_EQ(item->bytes.size(), 8u) << name;
  EXPECT_EQ(call.get_int(name), value) << name;
}

// Pointer items are 8 bytes as well, the same check as for integers.
void expect_ptr(const RecordedCall &call, const char *name, const void *value)
{
  const CalldataItem *item = call.item(name);
  ASSERT_NE(item, nullptr) << name;
  EXPECT_EQ(item->bytes.size(), 8u) << name;
  EXPECT_EQ(call.get_ptr(name), value) << name;
}

// Checks, inside the call, that a pointer item points at 32 zeroed bytes.
bool zeroed_buffer(calldata_t *cd, const char *name)
{
  // Runs inside the recorded call, before the callback writes, and reads 32 bytes through the
  // pointer; a missing or null pointer gives false.
  auto *p = static_cast<const unsigned char *>(calldata_ptr(cd, name));
  if (!p)
    return false;
  for (int i = 0; i < 32; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

} // namespace

TEST(SiblingCalls, WebSocketSenders)
{
  // record_proc registers a recorder under the declaration and returns it; count, last and clear
  // read and reset what it saw.
  auto &ws = record_proc("void __zqr_ws_OnProcRecivData()");
  auto &wss = record_proc("void __zqr_wss_OnProcRecivData()");

  EXPECT_TRUE(quintar::ws_wss_send("{\"a\":1}", -1));
  ASSERT_EQ(ws.count(), 1u);
  ASSERT_EQ(wss.count(), 1u);
  for (auto *r : {&ws, &wss}) {
    // names() lists items in the order the sender set them, so the order is part of the expected
    // calldata.
    EXPECT_EQ(r->last().names(), (Names{"msg", "client_type"}));
    expect_string(r->last(), "msg", "{\"a\":1}");
    expect_int(r->last(), "client_type", -1);
  }

  // Both recorders are cleared so the counts that follow show which procedure each single sender
  // reaches.
  ws.clear();
  wss.clear();
  EXPECT_TRUE(quintar::ws_send("x", 3));
  EXPECT_EQ(ws.count(), 1u);
  EXPECT_EQ(wss.count(), 0u);
  expect_int(ws.last(), "client_type", 3);
  ws.clear();
  EXPECT_TRUE(quintar::wss_send("y", 4));
  EXPECT_EQ(ws.count(), 0u);
  ASSERT_EQ(wss.count(), 1u);
  expect_string(wss.last(), "msg", "y");
}

TEST(SiblingCalls, GetPortReadsTheInt32AtTheStartOfAZeroedBuffer)
{
  bool zeroed = false;
  // The callback first checks the result buffer arrived zeroed, then writes 4455 as an int32
  // through it; get_port reads that value back after the call.
  auto &rec = record_proc("void __zqr_wss_GetPort()", [&](calldata_t *cd) {
    zeroed = zeroed_buffer(cd, "result");
    write_through<int32_t>(cd, "result", 4455);
  });
  EXPECT_EQ(quintar::get_port(), 4455);
  EXPECT_TRUE(zeroed);
  EXPECT_EQ(rec.last().names(), (Names{"result"}));
  // "result" holds a pointer to the buffer, hence 8 bytes.
  EXPECT_EQ(rec.last().item("result")->bytes.size(), 8u);

  // A server without a port: the static one, with a warning through the library's log.
  auto &host = ws_test::capture_library_log();
  // Recording the same declaration again with an empty callback replaces the behaviour; the buffer
  // stays zero, so get_port falls back to 11002 and logs the warning checked below.
  record_proc("void __zqr_wss_GetPort()", [](calldata_t *) {});
  EXPECT_EQ(quintar::get_port(), 11002);
  EXPECT_TRUE(
      host.log_contains("[quintar WSS websocket][get_port] get dynamic port failed. return static port"));
}

namespace {
// Globals because ProxyTokenCallback is a plain function pointer and cannot capture.
std::string seen_token, seen_usage;
int64_t seen_value = 0;
void token_callback(std::string token, int64_t value, std::string usage)
{
  seen_token = std::move(token);
  seen_value = value;
  seen_usage = std::move(usage);
}
} // namespace

TEST(SiblingCalls, RelayServerSenders)
{
  auto &sw = record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");
  EXPECT_TRUE(quintar::relay_server_register_module_switch_int("smart_object", -7));
  EXPECT_EQ(sw.last().names(), (Names{"key", "value"}));
  expect_string(sw.last(), "key", "smart_object");
  expect_int(sw.last(), "value", -7);
  sw.clear();
  // A null key makes the sender return false without calling the procedure.
  EXPECT_FALSE(quintar::relay_server_register_module_switch_int(nullptr, 1));
  EXPECT_EQ(sw.count(), 0u);

  auto &fwd = record_proc("void __quintar_relay_server_ForwardWebcamProxyMessage()");
  EXPECT_TRUE(quintar::relay_server_forward_webcam_proxy_message("{\"cmd\":1}"));
  EXPECT_EQ(fwd.last().names(), (Names{"message"}));
  expect_string(fwd.last(), "message", "{\"cmd\":1}");

  // The relay server keeps the callback and calls it later with strings by value.
  auto &init = record_proc("void __quintar_relay_server_InitWebcamProxyInfo()", [](calldata_t *cd) {
    // The pointer is cast back and called synchronously inside the call, so seen_token, seen_value
    // and seen_usage are set before the checks below.
    auto cb = reinterpret_cast<quintar::ProxyTokenCallback>(calldata_ptr(cd, "callback"));
    if (cb)
      cb("token-1", 99, "usage text");
  });
  EXPECT_TRUE(quintar::relay_server_init_webcam_proxy_info(token_callback));
  EXPECT_EQ(init.last().names(), (Names{"callback"}));
  // The pointer item holds the function's own address.
  expect_ptr(init.last(), "callback", reinterpret_cast<const void *>(&token_callback));
  EXPECT_EQ(seen_token, "token-1");
  EXPECT_EQ(seen_value, 99);
  EXPECT_EQ(seen_usage, "usage text");

  auto &set = record_proc("void __quintar_relay_server_SetWebcamProxyTokenCallback()");
  // A null callback is still sent, as a null pointer item.
  EXPECT_TRUE(quintar::relay_server_set_webcam_proxy_token_callback(nullptr));
  EXPECT_EQ(set.last().names(), (Names{"callback"}));
  expect_ptr(set.last(), "callback", nullptr);

  // Senders with no arguments: each must reach its procedure exactly once with no items.
  struct Empty {
    const char *decl;
    bool (*send)();
  } empties[] = {
      {"void __quintar_relay_server_RefreshProxyWebcamToken()",
       quintar::relay_server_refresh_proxy_webcam_token},
      {"void __quintar_relay_server_ReleaseWebcamProxy()", quintar::relay_server_release_webcam_proxy},
      {"void __quintar_relay_server_RefreshVersion()", quintar::relay_server_refresh_version},
      {"void __quintar_feedback_RefreshDist()", quintar::feedback_refresh_dist},
  };
  for (const auto &e : empties) {
    auto &rec = record_proc(e.decl);
    EXPECT_TRUE(e.send()) << e.decl;
    ASSERT_EQ(rec.count(), 1u) << e.decl;
    EXPECT_TRUE(rec.last().names().empty()) << e.decl;
  }
}

TEST(SiblingCalls, FeedbackForwardJsMessage)
{
  auto &rec = record_proc("void __quintar_feedback_ForwardJSMessage()");
  EXPECT_TRUE(
      quintar::feedback_forward_js_message("event__quintar_smart_object__HeadPoints", "{\"code\":0}", -1));
  // Items are set as id, message, event, which is not the order of the sender's arguments.
  EXPECT_EQ(rec.last().names(), (Names{"id", "message", "event"}));
  expect_int(rec.last(), "id", -1);
  expect_string(rec.last(), "message", "{\"code\":0}");
  expect_string(rec.last(), "event", "event__quintar_smart_object__HeadPoints");
}

TEST(SiblingCalls, BiLogLeavesOutNullKeys)
{
  auto &rec = record_proc("void __quintar_proc_bi_log()");
  EXPECT_TRUE(quintar::bi_log("Plugin", "P0501", "frames: 3"));
  EXPECT_EQ(rec.last().names(), (Names{"log_type", "log_no", "log_text"}));
  expect_string(rec.last(), "log_type", "Plugin");
  expect_string(rec.last(), "log_no", "P0501");
  expect_string(rec.last(), "log_text", "frames: 3");

  rec.clear();
  // bi_log leaves out a null log_type or log_no; a null log_text makes it return false with no
  // call at all.
  EXPECT_TRUE(quintar::bi_log(nullptr, nullptr, "only text"));
  EXPECT_EQ(rec.last().names(), (Names{"log_text"}));
  rec.clear();
  EXPECT_TRUE(quintar::bi_log(nullptr, "P1", "t"));
  EXPECT_EQ(rec.last().names(), (Names{"log_no", "log_text"}));
  rec.clear();
  EXPECT_FALSE(quintar::bi_log("Plugin", "P1", nullptr));
  EXPECT_EQ(rec.count(), 0u);
}

TEST(SiblingCalls, StreamingActiveReadsTheFirstByte)
{
  bool zeroed = false;
  unsigned char write = 1;
  // write is captured by reference, so changing it before each call changes the byte the recorder
  // writes.
  auto &rec = record_proc("void __quintar_relay_cast_GetStreamingActive()", [&](calldata_t *cd) {
    zeroed = zeroed_buffer(cd, "active");
    write_through<unsigned char>(cd, "active", write);
  });
  EXPECT_TRUE(quintar::relay_cast_get_streaming_active());
  EXPECT_TRUE(zeroed);
  EXPECT_EQ(rec.last().names(), (Names{"active"}));
  EXPECT_EQ(rec.last().item("active")->bytes.size(), 8u);
  write = 0;
  EXPECT_FALSE(quintar::relay_cast_get_streaming_active());
  write = 2; // any non-zero byte
  EXPECT_TRUE(quintar::relay_cast_get_streaming_active());
  // A plug-in that writes nothing leaves the zeroed byte: not streaming.
  record_proc("void __quintar_relay_cast_GetStreamingActive()", [](calldata_t *) {});
  EXPECT_FALSE(quintar::relay_cast_get_streaming_active());
}
