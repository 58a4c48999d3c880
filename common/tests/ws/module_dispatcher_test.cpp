// The module server inside the real libobs: requests arrive through proc_handler_call on the
// module's procedure, replies leave through recorders standing in for the WebSocket servers.
#include "common/ws/module_dispatcher.hpp"

#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using castkit::testing::ProcCall;
using castkit::testing::ProcRecorder;
using castkit::testing::record_proc;
using quintar::ws::ModuleDispatcher;
using quintar::ws::RequestMessage;
using quintar::ws::ResponseMessage;

namespace {

// libobs keeps every procedure for the whole process, so dispatchers live as long.
ModuleDispatcher &new_dispatcher(bool ws = true, bool wss = true)
{
  // Each dispatcher is heap-allocated and never freed, so the returned reference stays valid for
  // the rest of the process.
  static std::deque<std::unique_ptr<ModuleDispatcher>> all;
  all.push_back(std::make_unique<ModuleDispatcher>(ws, wss));
  return *all.back();
}

class ModuleServer : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The dispatcher sends replies by calling these two procedures, so recording them captures
    // every reply.
    ws_ = &record_proc("void __zqr_ws_OnProcRecivData()");
    wss_ = &record_proc("void __zqr_wss_OnProcRecivData()");
  }

  // Calls the module procedure like a WebSocket server does.
  static bool request(const std::string &procedure, const char *msg, std::optional<int64_t> client)
  {
    ProcCall call(procedure);
    // Leaving out msg or client_t lets tests cover calls with missing keys.
    if (msg)
      call.set_string("msg", msg);
    if (client)
      call.set_int("client_t", *client);
    return call.call();
  }

  // The one reply both servers received: its text and client type.
  void expect_sent(const std::string &text, int64_t client)
  {
    ASSERT_EQ(ws_->count(), 1u);
    ASSERT_EQ(wss_->count(), 1u);
    for (ProcRecorder *r : {ws_, wss_}) {
      auto call = r->last();
      // Each reply carries exactly "msg" and "client_type", with the client stored as an 8-byte
      // integer.
      EXPECT_EQ(call.names(), (std::vector<std::string>{"msg", "client_type"}));
      EXPECT_EQ(call.get_string("msg"), text);
      ASSERT_NE(call.item("client_type"), nullptr);
      EXPECT_EQ(call.item("client_type")->bytes.size(), 8u);
      EXPECT_EQ(call.get_int("client_type"), client);
    }
    // Clearing both recorders makes the next check see only the next reply.
    ws_->clear();
    wss_->clear();
  }

  void expect_nothing_sent()
  {
    EXPECT_EQ(ws_->count(), 0u);
    EXPECT_EQ(wss_->count(), 0u);
  }

  ProcRecorder *ws_ = nullptr;
  ProcRecorder *wss_ = nullptr;
};

// Answers with code 0 and adds "seen" set to the command. The reply thus shows which handler ran
// and keeps the request's data before the added member.
std::shared_ptr<ResponseMessage> echo(const RequestMessage &req)
{
  auto reply = std::make_shared<ResponseMessage>(req, 0, "");
  reply->add_data("seen", req.command);
  return reply;
}

const char kEchoRequest[] = R"({"type":"req","name":"castkit_mod","command":"Echo","data":{"x":1.5}})";

} // namespace

TEST_F(ModuleServer, RegistersTheProcedureWithUnderscores)
{
  auto &d = new_dispatcher();
  // An empty module name is refused.
  EXPECT_FALSE(d.register_module(""));
  ASSERT_TRUE(d.register_module("castkit-test-hyphen"));
  d.register_method("Echo", echo);
  // Hyphens in the module name become underscores in the procedure name, so the hyphenated
  // procedure name is unknown and the call fails.
  EXPECT_FALSE(request("castkit-test-hyphen_ModuleServerMethod", kEchoRequest, 3));
  EXPECT_TRUE(request("castkit_test_hyphen_ModuleServerMethod", kEchoRequest, 3));
  // The reply's name comes from the request ("castkit_mod"), not from the registered module.
  expect_sent(R"({"code":0,"message":"success","type":"req","name":"castkit_mod","command":"Echo",)"
              R"("data":{"x":1.500000,"seen":"Echo"}})",
              3);
}

TEST_F(ModuleServer, RequestErrorsAreAnsweredWithTheirCodes)
{
  auto &d = new_dispatcher();
  ASSERT_TRUE(d.register_module("castkit_test_errors"));
  d.register_method("Echo", echo);
  const std::string proc = "castkit_test_errors_ModuleServerMethod";

  request(proc, "not json", 4);
  // Error replies carry the fields read before the failure. For text that is not JSON, that means
  // none of them.
  expect_sent(R"({"code":10000,"message":"Json parse error","type":"","name":"","command":"","data":{}})", 4);

  request(proc, R"({"type":"req","command":"Echo","data":{"a":1}})", 4);
  // With name missing, type is kept but command is not read.
  expect_sent(R"({"code":10003,"message":"param error","type":"req","name":"","command":"","data":{}})", 4);

  request(proc, R"({"type":"req","name":"m","data":{"a":1}})", 4);
  // Data is copied only once the command has been read. These replies therefore have {} while the
  // request after them keeps [1,2].
  expect_sent(R"({"code":10006,"message":"unkonwn command","type":"req","name":"m","command":"","data":{}})",
              4);

  // Commands compare with case although JSON keys do not.
  request(proc, R"({"Type":"req","NAME":"m","command":"echo","data":[1,2]})", 4);
  expect_sent(
      R"({"code":10006,"message":"unkonwn command","type":"req","name":"m","command":"echo","data":[1,2]})",
      4);
}

TEST_F(ModuleServer, HandlerReturningNullSendsNothing)
{
  auto &d = new_dispatcher();
  ASSERT_TRUE(d.register_module("castkit_test_null"));
  int calls = 0;
  d.register_method("Later", [&](const RequestMessage &) -> std::shared_ptr<ResponseMessage> {
    ++calls;
    // A null return sends nothing, which leaves the handler free to answer later itself.
    return nullptr;
  });
  EXPECT_TRUE(request("castkit_test_null_ModuleServerMethod",
                      R"({"type":"req","name":"castkit_test_null","command":"Later"})", 5));
  EXPECT_EQ(calls, 1);
  expect_nothing_sent();
  // send with a null message also sends nothing.
  d.send(nullptr);
  expect_nothing_sent();
}

TEST_F(ModuleServer, RegisterMethodReplacesTheEarlierHandler)
{
  auto &d = new_dispatcher();
  ASSERT_TRUE(d.register_module("castkit_test_replace"));
  d.register_method("Cmd",
                    [](const RequestMessage &r) { return std::make_shared<ResponseMessage>(r, 1, "one"); });
  // A second registration under the same command replaces the first handler.
  d.register_method("Cmd",
                    [](const RequestMessage &r) { return std::make_shared<ResponseMessage>(r, 2, "two"); });
  request("castkit_test_replace_ModuleServerMethod", R"({"type":"t","name":"n","command":"Cmd"})", 1);
  expect_sent(R"({"code":2,"message":"two","type":"t","name":"n","command":"Cmd","data":{}})", 1);
}

TEST_F(ModuleServer, DefaultClientFollowsTheLastNonZeroClient)
{
  auto &d = new_dispatcher();
  ASSERT_TRUE(d.register_module("castkit_test_clients"));
  d.register_method("Echo", echo);
  const std::string proc = "castkit_test_clients_ModuleServerMethod";
  const std::string note =
      R"({"code":0,"message":"success","type":"module","name":"castkit_test_clients","command":"Tick","data":{}})";

  d.send(std::make_shared<ResponseMessage>("castkit_test_clients", "Tick", 0, ""));
  // Before any request, the default client is 2.
  expect_sent(note, 2); // before any request

  request(proc, R"({"type":"t","name":"n","command":"Echo"})", 3);
  expect_sent(
      R"({"code":0,"message":"success","type":"t","name":"n","command":"Echo","data":{"seen":"Echo"}})", 3);
  d.send(std::make_shared<ResponseMessage>("castkit_test_clients", "Tick", 0, ""));
  // After a request from client 3, notifications with client 0 go to client 3.
  expect_sent(note, 3);

  // Client 0 leaves the default as it is and is answered there.
  request(proc, R"({"type":"t","name":"n","command":"Echo"})", 0);
  expect_sent(
      R"({"code":0,"message":"success","type":"t","name":"n","command":"Echo","data":{"seen":"Echo"}})", 3);

  // A message with its own client goes there.
  auto direct = std::make_shared<ResponseMessage>("castkit_test_clients", "Tick", 0, "");
  // A nonzero client_t on the message overrides the default.
  direct->client_t = 9;
  d.send(direct);
  expect_sent(note, 9);
}

TEST_F(ModuleServer, MissingCalldataKeys)
{
  auto &d = new_dispatcher();
  ASSERT_TRUE(d.register_module("castkit_test_keys"));
  d.register_method("Echo", echo);
  const std::string proc = "castkit_test_keys_ModuleServerMethod";

  // With neither key present, the request is dropped and no reply is sent.
  request(proc, nullptr, std::nullopt);
  expect_nothing_sent();

  // A missing msg reads as empty text and fails to parse, while client 6 becomes the default.
  request(proc, nullptr, 6); // only the client: the empty text is no JSON
  expect_sent(R"({"code":10000,"message":"Json parse error","type":"","name":"","command":"","data":{}})", 6);

  // Without client_t, the reply goes to the default client 6 set by the previous request.
  request(proc, R"({"type":"t","name":"n","command":"Echo"})", std::nullopt); // only the text
  expect_sent(
      R"({"code":0,"message":"success","type":"t","name":"n","command":"Echo","data":{"seen":"Echo"}})", 6);

  // A present "msg" entry without text counts as present and reads as the empty text.
  ProcCall null_msg(proc);
  null_msg.set_string("msg", static_cast<const char *>(nullptr));
  null_msg.call();
  // The reply again goes to the default client 6.
  expect_sent(R"({"code":10000,"message":"Json parse error","type":"","name":"","command":"","data":{}})", 6);
}

TEST_F(ModuleServer, SendFlagsChooseTheServers)
{
  auto note = [] { return std::make_shared<ResponseMessage>("castkit_flags", "N", 0, ""); };
  // The constructor flags (ws, wss) choose which of the two server procedures send calls.
  new_dispatcher(true, false).send(note());
  EXPECT_EQ(ws_->count(), 1u);
  EXPECT_EQ(wss_->count(), 0u);
  ws_->clear();
  new_dispatcher(false, true).send(note());
  EXPECT_EQ(ws_->count(), 0u);
  EXPECT_EQ(wss_->count(), 1u);
  wss_->clear();
  new_dispatcher(false, false).send(note());
  expect_nothing_sent();
}

TEST_F(ModuleServer, HandlerExceptionsAreAnsweredWithHandleFailed)
{
  auto &host = castkit::testing::ObsHost::instance();
  auto &d = new_dispatcher();
  ASSERT_TRUE(d.register_module("castkit_test_throw"));
  d.register_method("Std", [](const RequestMessage &) -> std::shared_ptr<ResponseMessage> {
    // A std::exception is answered with 10004 and the request's data, and its what() text is
    // logged.
    throw std::runtime_error("camera went away");
  });
  // A throw of any other type is also answered with 10004, and the log names the command.
  d.register_method("Other", [](const RequestMessage &) -> std::shared_ptr<ResponseMessage> { throw 42; });
  const std::string proc = "castkit_test_throw_ModuleServerMethod";

  host.clear_log();
  // The procedure call still reports success although the handler threw.
  EXPECT_TRUE(request(proc, R"({"type":"t","name":"n","command":"Std","data":{"k":"v"}})", 2));
  expect_sent(
      R"({"code":10004,"message":"handle failed","type":"t","name":"n","command":"Std","data":{"k":"v"}})",
      2);
  EXPECT_TRUE(host.log_contains("camera went away"));

  EXPECT_TRUE(request(proc, R"({"type":"t","name":"n","command":"Other"})", 2));
  expect_sent(R"({"code":10004,"message":"handle failed","type":"t","name":"n","command":"Other","data":{}})",
              2);
  EXPECT_TRUE(host.log_contains("Other"));
}
