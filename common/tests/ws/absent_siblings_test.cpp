// Senders when the sibling components are not loaded: this binary registers none of their
// procedures (libobs keeps a procedure once added, so the absent case needs its own process),
// except the WebSocket server's "ws" procedure in the one test that needs half of the pair.
#include "common/ws/module_dispatcher.hpp"
#include "common/ws/sibling_calls.hpp"

#include "castkit/testing/procs.hpp"
#include "library_log.hpp"

#include <gtest/gtest.h>

TEST(AbsentSiblings, EverySenderReportsTheMissingProcedure)
{
  EXPECT_FALSE(quintar::wss_send("x", 1));
  EXPECT_FALSE(quintar::relay_server_register_module_switch_int("k", 1));
  EXPECT_FALSE(quintar::relay_server_forward_webcam_proxy_message("m"));
  EXPECT_FALSE(quintar::relay_server_init_webcam_proxy_info(nullptr));
  EXPECT_FALSE(quintar::relay_server_set_webcam_proxy_token_callback(nullptr));
  EXPECT_FALSE(quintar::relay_server_refresh_proxy_webcam_token());
  EXPECT_FALSE(quintar::relay_server_release_webcam_proxy());
  EXPECT_FALSE(quintar::relay_server_refresh_version());
  EXPECT_FALSE(quintar::feedback_forward_js_message("e", "{}", -1));
  EXPECT_FALSE(quintar::feedback_refresh_dist());
  EXPECT_FALSE(quintar::bi_log("t", "n", "text"));
}

TEST(AbsentSiblings, NoMultiOutputPluginMeansNotStreaming)
{
  EXPECT_FALSE(quintar::relay_cast_get_streaming_active());
}

TEST(AbsentSiblings, NoWebSocketServerGivesTheStaticPort)
{
  auto &host = ws_test::capture_library_log();
  EXPECT_EQ(quintar::get_port(), 11002);
  EXPECT_EQ(host.log_count(
                "[quintar] [quintar WSS websocket][get_port] get dynamic port failed. return static port"),
            1u);
}

TEST(AbsentSiblings, BothServersMustExistForWsWssSend)
{
  auto &ws = castkit::testing::record_proc("void __zqr_ws_OnProcRecivData()");
  EXPECT_FALSE(quintar::ws_wss_send("{}", 2)); // no wss server
  EXPECT_EQ(ws.count(), 1u);                   // the ws one was still called
  EXPECT_TRUE(quintar::ws_send("{}", 2));

  // A dispatcher ignores the missing server and keeps going.
  static quintar::ws::ModuleDispatcher d;
  ws.clear();
  d.send(std::make_shared<quintar::ws::ResponseMessage>("m", "c", 0, ""));
  EXPECT_EQ(ws.count(), 1u);
}
