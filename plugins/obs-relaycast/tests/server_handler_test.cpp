// The module server "obs_relay_cast" through its real procedure, with the WebSocket servers'
// procedures recorded.
#include "global_service.hpp"
#include "server_handler.hpp"
#include "support.hpp"

#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QThread>

#include <atomic>
#include <thread>

using namespace quintar;
using namespace quintar::rc;

namespace {

// Stands in for the widget side. Every handler funnels into Record, so tests can check which
// command arrived, its data as text and the thread it ran on.
class RecordingSink : public PuginWidgetWSEventImpl {
public:
  // One received command: its name, the request data rendered by ToString, and the id of the
  // thread the handler ran on. The thread id tells inline calls from queued ones.
  struct Handled {
    std::string command;
    std::string data;
    std::thread::id thread;
  };
  void HandleUpdate(ws::RequestMessage r) override { Record(r); }
  void HandleDelete(ws::RequestMessage r) override { Record(r); }
  void HandleStart(ws::RequestMessage r) override { Record(r); }
  void HandleStop(ws::RequestMessage r) override { Record(r); }
  void HandleSync(ws::RequestMessage r) override { Record(r); }
  void HandleReset(ws::RequestMessage r) override { Record(r); }

  // Appended in arrival order, so tests index it to match commands to the order they were sent.
  std::vector<Handled> handled;

private:
  void Record(const ws::RequestMessage &r)
  {
    handled.push_back({r.command, r.data.ToString(), std::this_thread::get_id()});
  }
};

using rc_test::call_module;
using rc_test::request;

// Holds every key the notifications read. "rtmp-user" is included so the update test can show that
// a key with no wire name is left out of the payload.
TargetConfig SampleRecord()
{
  TargetConfig c;
  c.insert("id", "t-1");
  c.insert("name", "Main");
  c.insert("rtmp-path", "rtmp://127.0.0.1/live");
  c.insert("rtmp-key", "secret");
  c.insert("platform", "p");
  c.insert("model_name", "m");
  c.insert("rtmp-user", "someone");
  return c;
}

// Attaches a fresh sink to the process-wide ServerHandler before each test and detaches it after.
// Initialize must succeed with the sink, and the recorders are cleared after it, so each test
// counts only the messages it causes.
class ServerHandlerTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(ServerHandler::Instance().Initialize(&sink));
    ws.clear();
  }
  // The sink dies with the fixture while the handler is a singleton, so detaching keeps later
  // queued commands from reaching a destroyed sink.
  void TearDown() override { ServerHandler::Instance().DetachSink(&sink); }

  RecordingSink sink;
  rc_test::WsRecorders ws;
};

} // namespace

// A handler that was never initialised reports not Ready, its notify and reply calls send nothing
// to either server, and Initialize with a null sink fails.
TEST(ServerHandlerBeforeInitialize, SendsNothing)
{
  rc_test::WsRecorders ws;
  ws.clear();
  // A separate instance rather than the singleton, so nothing another test attached can leak in.
  ServerHandler fresh;
  EXPECT_FALSE(fresh.Ready());
  fresh.NotifyStatus(SampleRecord(), 2, "x");
  fresh.NotifyStartFailed(SampleRecord(), nullptr);
  fresh.SendSuccess(ws::RequestMessage(request("sync"), 1));
  EXPECT_FALSE(fresh.Initialize(nullptr));
  EXPECT_TRUE(ws.ws().empty());
  EXPECT_TRUE(ws.wss().empty());
}

// Five notifications are sent back to back, and each one's command, code, message and data fields
// are checked.
TEST_F(ServerHandlerTest, NotificationsCarryTheirCodesAndFields)
{
  ServerHandler &server = ServerHandler::Instance();
  server.NotifyStartFailed(SampleRecord(), nullptr);
  server.NotifyStatus(SampleRecord(), 6, nullptr);
  server.NotifyStatus(SampleRecord(), 2, "Streaming");
  server.NotifyDelete(SampleRecord());
  TargetConfig old_record;
  old_record.insert("id", "old");
  old_record.insert("name", "Old name");
  server.NotifyUpdate(old_record, SampleRecord());

  const auto sent = ws.ws();
  // Each notification goes out once on each of the two servers, so five calls leave five records
  // in each recorder.
  ASSERT_EQ(sent.size(), 5u);
  ASSERT_EQ(ws.wss().size(), 5u);
  // Notifications go out with client value 2, whatever client sent the command.
  for (const auto &s : sent)
    EXPECT_EQ(s.client, 2);

  const QJsonObject failed = rc_test::parse(sent[0].msg);
  EXPECT_EQ(failed["command"].toString(), "start");
  EXPECT_EQ(failed["type"].toString(), "module");
  EXPECT_EQ(failed["name"].toString(), "obs_relay_cast");
  EXPECT_EQ(failed["code"].toInt(), 10004);
  EXPECT_EQ(failed["message"].toString(), "unkonwn");
  EXPECT_EQ(failed["data"].toObject()["service"].toString(), "t-1");

  const QJsonObject status = rc_test::parse(sent[1].msg)["data"].toObject();
  EXPECT_EQ(status["status"].toInt(), 6);
  // The status stays a JSON number, and a null description becomes an empty string rather than
  // null.
  EXPECT_TRUE(status["status"].isDouble());
  EXPECT_EQ(status["desc"].toString(), "");
  EXPECT_TRUE(status["desc"].isString());
  EXPECT_EQ(rc_test::parse(sent[2].msg)["data"].toObject()["desc"].toString(), "Streaming");
  EXPECT_EQ(rc_test::parse(sent[2].msg)["message"].toString(), "success");

  const QJsonObject deleted = rc_test::parse(sent[3].msg);
  EXPECT_EQ(deleted["command"].toString(), "delete");
  EXPECT_EQ(deleted["data"].toObject(), QJsonObject({{"service", "t-1"}}));

  // The update carries the new record under its wire names, and nothing else.
  const QJsonObject update = rc_test::parse(sent[4].msg)["data"].toObject();
  EXPECT_EQ(update, QJsonObject({{"id", "t-1"},
                                 {"service", "Main"},
                                 {"server", "rtmp://127.0.0.1/live"},
                                 {"key", "secret"},
                                 {"platform", "p"},
                                 {"model_name", "m"}}));
}

// A command arriving off the UI thread is posted there. The procedure call returns true at once,
// and the sink runs later on the thread that pumps events.
TEST_F(ServerHandlerTest, CommandFromWorkerThreadReachesUiThreadAfterTheCallReturns)
{
  std::atomic<bool> called{false};
  std::thread worker([&] { called = call_module(request("stop", R"({"is_all":1})"), 5); });
  worker.join();
  EXPECT_TRUE(called);
  // Queued, not run inside the procedure call.
  EXPECT_TRUE(sink.handled.empty());
  // wait_until pumps events and drains host UI tasks until the queued command is handled.
  ASSERT_TRUE(rc_test::wait_until([&] { return !sink.handled.empty(); }));
  EXPECT_EQ(sink.handled[0].command, "stop");
  EXPECT_EQ(sink.handled[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(ws.ws().empty()); // the server itself answers nothing
}

// On the thread that owns the event loop, each command reaches its handler before call_module
// returns. handled therefore keeps sending order, with the data passed through unchanged.
TEST_F(ServerHandlerTest, CommandOnUiThreadRunsInlineAndEveryCommandReachesItsHandler)
{
  for (const char *command : {"update", "delete", "start", "stop", "sync", "reset"})
    ASSERT_TRUE(call_module(request(command, R"({"service":"a"})")));
  ASSERT_EQ(sink.handled.size(), 6u);
  const char *expected[] = {"update", "delete", "start", "stop", "sync", "reset"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sink.handled[i].command, expected[i]);
    EXPECT_EQ(sink.handled[i].data, R"({"service":"a"})");
  }
}

// An unknown command gets an immediate reply with code 10006. SendError with empty text gets
// "param error" for 10003 and echoes the request data. SendSuccess replies to the client stored in
// the RequestMessage.
TEST_F(ServerHandlerTest, RepliesAndUnknownCommands)
{
  ASSERT_TRUE(call_module(request("rename")));
  ServerHandler::Instance().SendError(ws::RequestMessage(request("update", R"({"id":"x"})"), 0), 10003, "");
  ServerHandler::Instance().SendSuccess(ws::RequestMessage(request("stop"), 7));
  const auto sent = ws.ws();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(rc_test::parse(sent[0].msg)["code"].toInt(), 10006);
  const QJsonObject error = rc_test::parse(sent[1].msg);
  EXPECT_EQ(error["code"].toInt(), 10003);
  EXPECT_EQ(error["message"].toString(), "param error");
  EXPECT_EQ(error["data"].toObject()["id"].toString(), "x");
  EXPECT_EQ(sent[2].client, 7);
  EXPECT_EQ(rc_test::parse(sent[2].msg)["message"].toString(), "success");
}

// A command queued from a worker but not yet delivered is dropped when the sink is detached before
// events are processed.
TEST_F(ServerHandlerTest, DetachedSinkDropsQueuedCommands)
{
  std::thread worker([&] { call_module(request("sync")); });
  worker.join();
  ServerHandler::Instance().DetachSink(&sink);
  castkit::testing::process_events();
  EXPECT_TRUE(sink.handled.empty());
}

// With no target thread set, RunInUI returns false and discards the work, and setting a target
// later does not replay it. With the current thread as target, the work runs at once and RunInUI
// returns true.
TEST(GlobalServiceTest, WithoutTargetWorkIsDroppedWithFalse)
{
  GlobalService &service = GlobalService::Instance();
  service.SetTarget(nullptr);
  bool ran = false;
  EXPECT_FALSE(service.RunInUI([&] { ran = true; }));
  service.SetTarget(QThread::currentThread());
  castkit::testing::process_events();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(service.RunInUI([&] { ran = true; }));
  EXPECT_TRUE(ran);
}
