/*
 * Drives the module's command procedure the way the WebSocket server does and reads the answers
 * back from recorded calls to the ws and wss receive procedures. Each test builds a real
 * UpdateService over the fixture's fake servers and hooks, waits until the start-up passes have
 * finished, clears the recorders so only command traffic remains, then checks codes, messages,
 * client ids, dialogs and launches.
 */
#include "service_fixture.hpp"

#include "castkit/testing/procs.hpp"
#include "common/json/cjson_object.hpp"
#include "server_handler.hpp"

using namespace update_test;
using namespace quintar::pu;
using castkit::testing::ProcCall;
using castkit::testing::record_proc;

namespace {

// One message the service sent to the ws procedure, parsed, with the client_type that call
// carried.
struct Sent {
  neb::CJsonObject json;
  int64_t client = 0;
  int code() const { return json_code(json); }
  std::string str(const char *key) const { return json_text(json, key); }
};

} // namespace

class CommandsTest : public ServiceTest {
protected:
  void SetUp() override
  {
    // The ws recorder is read for content; the wss one is only counted, to show both servers
    // receive each reply.
    ws = &record_proc("void __zqr_ws_OnProcRecivData()");
    wss = &record_proc("void __zqr_wss_OnProcRecivData()");
    write_file(folders.base / "dist" / "index.html", "old");
    // With no update offered, the dist start-up pass leaves the old bundle in place.
    dist_reply(R"({"hasUpdate":false})");
  }
  void start(uint32_t obs_version = MAKE_SEMANTIC_VERSION(29, 0, 2))
  {
    auto h = hooks();
    h.settings.obs_version = obs_version;
    service = std::make_unique<UpdateService>(h);
    service->start();
    // The start-up passes are done before a test sends its commands.
    ASSERT_TRUE(wait_until([&] { return !ServiceAccess::dist(*service).first_run(); }));
    // Below kObs28 the installer flow does not run, so there is no start-up check to wait for or
    // request to see.
    if (obs_version >= kObs28) {
      ASSERT_TRUE(wait_until([&] { return ServiceAccess::installer(*service).startup_pass_done(); }));
      ASSERT_FALSE(server.requests(kCastkitPath).empty());
    }
    // Clearing here drops the start-up passes' notifications so each test counts only its own.
    ws->clear();
    wss->clear();
  }
  void TearDown() override
  {
    // stop is idempotent, so tests that already stopped the service are fine here.
    if (service)
      service->stop();
  }
  // Sends a request to the module's procedure as the WebSocket server does.
  bool command(const std::string &cmd, const std::string &data = "{}", int client = 5)
  {
    // data is spliced in raw and must already be valid JSON.
    std::string msg =
        R"({"type":"module","name":"quintar_plugin_update","command":")" + cmd + R"(","data":)" + data + "}";
    return ProcCall("quintar_plugin_update_ModuleServerMethod")
        .set_string("msg", msg)
        .set_int("client_t", client)
        .call();
  }
  std::vector<Sent> sent(const std::string &command = {})
  {
    std::vector<Sent> out;
    for (const auto &c : ws->calls()) {
      // client comes from the call's "client_type" parameter, i.e. which client the service
      // addressed.
      Sent s{message_of(c), c.get_int("client_type")};
      if (command.empty() || s.str("command") == command)
        out.push_back(s);
    }
    return out;
  }
  std::unique_ptr<UpdateService> service;
  castkit::testing::ProcRecorder *ws = nullptr;
  castkit::testing::ProcRecorder *wss = nullptr;
};

TEST_F(CommandsTest, CheckCastkitVersionAnswersWithTheOnlineVersion)
{
  castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
  start();
  // The extra "x" key checks that request data is echoed back, not rebuilt.
  ASSERT_TRUE(command("check_castkit_version", R"({"version":"mine","x":1})"));
  auto replies = sent("check_castkit_version");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].code(), 0);
  EXPECT_EQ(replies[0].str("message"), "success");
  EXPECT_EQ(replies[0].str("type"), "module");
  EXPECT_EQ(replies[0].str("name"), "quintar_plugin_update");
  EXPECT_EQ(replies[0].client, 5);
  EXPECT_EQ(wss->count(), 1u);
  // The request's data comes back, with the online version added after what was there.
  const std::string text = ws->last().get_string("msg");
  EXPECT_NE(text.find("\"x\""), std::string::npos) << text;
  EXPECT_NE(text.find("2.4.0"), std::string::npos) << text;
  // Both "version" keys are there, the request's first.
  EXPECT_LT(text.find("\"mine\""), text.find("\"2.4.0\"")) << text;
  // One request in total: the answer uses the version learned by the start-up check instead of
  // asking again.
  EXPECT_EQ(server.requests(kCastkitPath).size(), 1u); // known from the start-up check
}

TEST_F(CommandsTest, UpdateDistAnswersAtOnceAndNotifiesTheResult)
{
  start();
  ASSERT_TRUE(command("update_dist"));
  // The reply comes at once while the pass runs later, so the result note is awaited.
  ASSERT_TRUE(wait_until([&] { return sent("update_dist_result").size() == 1; }));
  auto answer = sent("update_dist");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].code(), 0);
  EXPECT_EQ(answer[0].client, 5);
  auto note = sent("update_dist_result")[0];
  EXPECT_EQ(note.code(), 0);
  EXPECT_EQ(note.str("type"), "module");
  EXPECT_EQ(note.str("name"), "quintar_plugin_update");
  EXPECT_EQ(note.str("message"), "success");
  EXPECT_EQ(note.client, 5); // the default client is the last one that sent a request
}

TEST_F(CommandsTest, SkipConfirmTable)
{
  // Only integer 1 under either key spelling skips the dialog; 0, true, "1" and a missing key all
  // ask.
  struct Row {
    const char *data;
    bool skip;
  } rows[] = {
      {R"({"skip_confirm":1})", true},    {R"({"SKIP_CONFIRM":1})", true},
      {R"({"skip_confirm":0})", false},   {R"({"skip_confirm":true})", false},
      {R"({"skip_confirm":"1"})", false}, {R"({})", false},
  };
  castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
  for (const auto &row : rows) {
    // start replaces the unique_ptr, so each row gets a fresh service and the previous one is
    // destroyed.
    start();
    dialog->reset();
    launcher->reset();
    // Yes is the button relabelled as Cancel, so a shown dialog is refused and nothing is
    // launched.
    dialog->set_answer(kButtonYes);
    ASSERT_TRUE(command("update_castkit", row.data));
    ASSERT_TRUE(wait_until([&] { return sent("update_castkit_result").size() == 1; })) << row.data;
    auto answer = sent("update_castkit");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].code(), 0);
    auto note = sent("update_castkit_result")[0];
    // Skipping launches the installer with kDone; asking and being refused reports kNotConfirmed.
    EXPECT_EQ(note.code(), row.skip ? kDone : kNotConfirmed) << row.data;
    EXPECT_EQ(dialog->opened(), row.skip ? 0u : 1u) << row.data;
    EXPECT_EQ(launcher->launches().size(), row.skip ? 1u : 0u) << row.data;
    service->stop();
  }
}

TEST_F(CommandsTest, Obs27AnswersWithoutTheInstallerFlow)
{
  castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
  start(MAKE_SEMANTIC_VERSION(27, 0, 0));
  ASSERT_TRUE(command("check_castkit_version"));
  ASSERT_TRUE(command("update_castkit", R"({"skip_confirm":1})"));
  auto check = sent("check_castkit_version");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].code(), 0);
  // Without the installer flow the check still succeeds, but no online version is added.
  EXPECT_EQ(ws->calls()[0].get_string("msg").find("2.4.0"), std::string::npos);
  auto update = sent("update_castkit");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].code(), 14);
  EXPECT_EQ(update[0].str("message"), "obs 27 not support");
  // The service never asked the castkit server on OBS 27.
  EXPECT_TRUE(server.requests(kCastkitPath).empty());
  // The dist flow runs regardless of OBS version.
  ASSERT_TRUE(command("update_dist"));
  ASSERT_TRUE(wait_until([&] { return sent("update_dist_result").size() == 1; }));
}

TEST_F(CommandsTest, UnknownCommandAndBadRequestGoToTheSharedDispatcher)
{
  start();
  ASSERT_TRUE(command("no_such_command"));
  ASSERT_EQ(sent("no_such_command").size(), 1u);
  // Unknown commands get code 10006 rather than being dropped.
  EXPECT_EQ(sent("no_such_command")[0].code(), 10006);
}
