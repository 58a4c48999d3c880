// The module-server handler base inside libobs: commands reach the table, replies and
// notifications leave through recorders standing in for the WebSocket servers.
#include "common/ws/module_handler.hpp"

#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>

using castkit::testing::ProcCall;
using castkit::testing::ProcRecorder;
using castkit::testing::record_proc;
using quintar::ModuleHandler;
using quintar::Params;

namespace {

// A ModuleHandler with two commands. The early flag calls send_before_registration, which lets
// notify send before initialize has run.
class TestHandler : public ModuleHandler {
public:
  explicit TestHandler(std::string name, bool early = false) : ModuleHandler(std::move(name))
  {
    if (early)
      send_before_registration();
  }
  int calls = 0;

protected:
  // The command table. Each entry maps a command name to a handler that takes a Request and
  // returns a Reply.
  std::vector<Command> commands() override
  {
    return {
        {"Open",
         [this](const Request &r) -> Reply {
           ++calls;
           int32_t interval = 0, quality = 100;
           std::string label;
           Params p(r);
           // Each get takes a key, a target, a required flag and an optional range. The cases show
           // interval needs at least 0 and quality 10 to 100. After the first failure, later reads
           // do not replace the failure, so interval -1 with quality 101 reports interval.
           p.get("interval", interval, Params::kRequired, 0)
               .get("quality", quality, Params::kOptional, 10, 100)
               .get("label", label, Params::kOptional);
           // A failed read makes p test false, and failure_reply answers with code 13 and the
           // failed key as its message.
           if (!p)
             return p.failure_reply();
           auto reply = ModuleHandler::reply(r, 0);
           reply->add_data("seen", std::to_string(interval) + "/" + std::to_string(quality) + "/" + label);
           return reply;
         }},
        {"Later",
         [this](const Request &r) -> Reply {
           // The handler sends its own reply and returns null, so the dispatcher sends no second
           // one.
           send_reply(r, 0);
           return nullptr;
         }},
    };
  }
};

// A plug-in's own handler: one per process, its commands answered by member functions.
class MemberHandler : public quintar::PluginModuleHandler<MemberHandler> {
public:
  // kSendBeforeRegistration lets notify work before initialize.
  MemberHandler() : PluginModuleHandler("castkit_test_mh_member", kSendBeforeRegistration) {}
  Reply on_ping(const Request &r)
  {
    ++pings;
    return reply(r, 0);
  }
  int pings = 0;

protected:
  // command binds the member function to the name "Ping" on this instance.
  std::vector<Command> commands() override { return {command("Ping", &MemberHandler::on_ping)}; }
};

class ModuleHandlerCase : public ::testing::Test {
protected:
  void SetUp() override
  {
    ws_ = &record_proc("void __zqr_ws_OnProcRecivData()");
    wss_ = &record_proc("void __zqr_wss_OnProcRecivData()");
  }
  static void request(const char *procedure, const std::string &text)
  {
    ProcCall call(procedure);
    call.set_string("msg", text).set_int("client_t", 2);
    ASSERT_TRUE(call.call());
  }
  std::string last_sent()
  {
    // Both servers must have received the same number of replies; only the ws copy's text is
    // returned.
    EXPECT_EQ(ws_->count(), wss_->count());
    if (ws_->count() == 0)
      return {};
    std::string text = ws_->last().get_string("msg");
    ws_->clear();
    wss_->clear();
    return text;
  }
  ProcRecorder *ws_ = nullptr;
  ProcRecorder *wss_ = nullptr;
};

// Parsing failure fails the test and shows the offending text.
neb::CJsonObject parsed(const std::string &text)
{
  neb::CJsonObject json;
  EXPECT_TRUE(json.Parse(text)) << text;
  return json;
}

std::string open_request(const std::string &data)
{
  return R"({"type":"module","name":"castkit_test_mh","command":"Open","data":)" + data + "}";
}

} // namespace

TEST_F(ModuleHandlerCase, NothingLeavesBeforeInitialize)
{
  // Without initialize and without early sending, ready is false and notify sends nothing.
  static TestHandler handler("castkit_test_mh_early");
  EXPECT_FALSE(handler.ready());
  EXPECT_FALSE(handler.notify("Changed", 0));
  EXPECT_EQ(last_sent(), "");

  static TestHandler early("castkit_test_mh_early_sender", true);
  // The early sender's notify succeeds and reaches the servers before initialize.
  EXPECT_TRUE(early.notify("Changed", 0));
  EXPECT_NE(last_sent(), "");
}

TEST_F(ModuleHandlerCase, CommandsRepliesAndParameterChecks)
{
  // libobs keeps procedures for the whole process: the handler lives as long.
  static TestHandler handler("castkit_test_mh");
  ASSERT_TRUE(handler.initialize());
  EXPECT_TRUE(handler.initialize()) << "a second call answers the first's result";
  EXPECT_TRUE(handler.ready());

  struct Case {
    const char *data;
    int code;
    const char *message_or_seen;
  } cases[] = {
      {R"({"interval":5})", 0, "5/100/"},
      {R"({"interval":0,"quality":10,"label":"x"})", 0, "0/10/x"},
      {R"({})", 13, "interval"},
      {R"({"interval":"5"})", 13, "interval"},
      {R"({"interval":-1})", 13, "interval"},
      {R"({"interval":1,"quality":9})", 13, "quality"},
      {R"({"interval":1,"quality":101})", 13, "quality"},
      {R"({"interval":-1,"quality":101})", 13, "interval"},
  };
  // For code 0, "seen" shows interval/quality/label, with quality defaulting to 100 and label to
  // empty. For code 13, the message names the parameter that failed.
  for (const Case &c : cases) {
    request("castkit_test_mh_ModuleServerMethod", open_request(c.data));
    neb::CJsonObject sent = parsed(last_sent());
    int32_t code = -1;
    ASSERT_TRUE(sent.Get("code", code)) << c.data;
    EXPECT_EQ(code, c.code) << c.data;
    std::string text;
    if (c.code == 0)
      sent["data"].Get("seen", text);
    else
      sent.Get("message", text);
    EXPECT_EQ(text, c.message_or_seen) << c.data;
  }

  request("castkit_test_mh_ModuleServerMethod",
          R"({"type":"module","name":"castkit_test_mh","command":"Later","data":{}})");
  neb::CJsonObject later = parsed(last_sent());
  std::string command;
  later.Get("command", command);
  EXPECT_EQ(command, "Later");
}

TEST_F(ModuleHandlerCase, NotificationsCarryTheModuleName)
{
  static TestHandler handler("castkit_test_mh_notify");
  ASSERT_TRUE(handler.initialize());
  // A notification with 10004 gets the table text "handle failed", type "module" and the handler's
  // name.
  ASSERT_TRUE(handler.notify("Changed", 10004));
  neb::CJsonObject sent = parsed(last_sent());
  std::string name, command, type, message;
  sent.Get("name", name);
  sent.Get("command", command);
  sent.Get("type", type);
  sent.Get("message", message);
  EXPECT_EQ(name, "castkit_test_mh_notify");
  EXPECT_EQ(command, "Changed");
  EXPECT_EQ(type, "module");
  EXPECT_EQ(message, "handle failed");
}

TEST_F(ModuleHandlerCase, APluginHandlerIsOneObjectWhoseMembersAnswerItsCommands)
{
  // Instance returns the same object on every call.
  MemberHandler &handler = MemberHandler::Instance();
  EXPECT_EQ(&handler, &MemberHandler::Instance());
  // Because of kSendBeforeRegistration, this notify succeeds before initialize.
  EXPECT_TRUE(handler.notify("Changed", 0)) << "sends before its registration";
  EXPECT_NE(last_sent(), "");

  ASSERT_TRUE(handler.initialize());
  request("castkit_test_mh_member_ModuleServerMethod",
          R"({"type":"module","name":"castkit_test_mh_member","command":"Ping","data":{}})");
  EXPECT_EQ(handler.pings, 1);
  neb::CJsonObject sent = parsed(last_sent());
  std::string command;
  int32_t code = -1;
  sent.Get("command", command);
  sent.Get("code", code);
  EXPECT_EQ(command, "Ping");
  EXPECT_EQ(code, 0);
}
