// Remote commands through "obs_relay_cast_ModuleServerMethod" and the procedure
// "AddRtmpServiceProc", answered through the recorded WebSocket procedures.
#include "dock_fixture.hpp"
#include "output_releaser.hpp"

#include "common/ws/sibling_calls.hpp"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <iostream>
#include <thread>

using namespace quintar::rc;
using rc_test::call_module;
using rc_test::DockTest;
using rc_test::request;
using rc_test::wait_until;

namespace {

// DockTest supplies the dock, the recorded WebSocket sends (ws) and the stored-settings helpers;
// these methods add request building and reply filtering for remote commands.
class RemoteTest : public DockTest {
protected:
  // Calls the module from the UI thread (handled at once) and returns the replies it caused.
  std::vector<QJsonObject> Command(const std::string &command, const std::string &data = "{}")
  {
    // Clearing the recorder first means only messages caused by this call are collected.
    ws.clear();
    EXPECT_TRUE(call_module(request(command, data)));
    // Replies carry the request's command; "status" notifications are left out.
    std::vector<QJsonObject> replies;
    // A reply carries the same "command" as the request. Status notifications and messages for
    // other commands are dropped, so the vector is empty when the command sent no answer of its
    // own.
    for (const auto &sent : ws.ws()) {
      const QJsonObject message = rc_test::parse(sent.msg);
      if (message["command"].toString() == QString::fromStdString(command))
        replies.push_back(message);
    }
    return replies;
  }
  // The parts are joined unescaped, so arguments must not contain quotes or backslashes.
  // "platform" and "model_name" are always "pf" and "mn".
  static std::string Update(const std::string &id, const std::string &service,
                            const std::string &server = "rtmp://s/live", const std::string &key = "k")
  {
    return R"({"id":")" + id + R"(","service":")" + service + R"(","server":")" + server + R"(","key":")" +
           key + R"(","platform":"pf","model_name":"mn"})";
  }
  // Returns an empty config when no target has the id, so a removed target can still be queried
  // without a null check.
  TargetConfig ConfigOf(const std::string &id) const
  {
    PushWidget *target = dock->FindTarget(id);
    return target ? target->GetConfig() : TargetConfig();
  }
};

} // namespace

TEST_F(RemoteTest, UpdateTable)
{
  MakeDock();
  // New target with an empty id: a fresh id, saved at once.
  auto replies = Command("update", Update("", "First"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 0);
  // The reply's data carries the id the dock generated; its 36 characters match the UUID form of
  // NewUuid.
  const std::string id = replies[0]["data"].toObject()["id"].toString().toStdString();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(replies[0]["data"].toObject()["service"].toString(), "First");
  EXPECT_EQ(Ids(), std::vector<std::string>{id});
  // The id appears in the stored JSON, so a new target is saved before the reply is checked.
  EXPECT_NE(StoredJson().indexOf(QByteArray::fromStdString(id)), -1);

  // Idle existing target: the whole record is replaced, nothing saved yet.
  PushWidget *target = dock->FindTarget(id);
  // "rtmp-user" and "v-enc" are fields that an update message cannot carry; their absence
  // afterwards shows that the record was replaced rather than merged.
  TargetConfig with_user = target->GetConfig();
  with_user.insert("rtmp-user", "someone");
  with_user.insert("v-enc", "obs_x264");
  target->ApplyConfig(with_user);
  // This snapshot shows that the idle update below leaves the stored settings untouched.
  const std::string stored = Stored();
  replies = Command("update", Update(id, "Renamed"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 0);
  // The message fields map to the record: service to name, server to rtmp-path, key to rtmp-key.
  // Platform and model_name are copied as they are.
  EXPECT_EQ(ConfigOf(id), TargetConfig({{"id", QString::fromStdString(id)},
                                        {"name", "Renamed"},
                                        {"rtmp-path", "rtmp://s/live"},
                                        {"rtmp-key", "k"},
                                        {"platform", "pf"},
                                        {"model_name", "mn"}}));
  EXPECT_EQ(Stored(), stored);

  // A missing key is a parameter error; nothing changes.
  replies = Command("update", R"({"id":"x","service":"s","server":"rtmp://s/live"})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 10003);
  EXPECT_EQ(replies[0]["message"].toString(), "param error");
  EXPECT_EQ(dock->GetTargets().size(), 1);
}

TEST_F(RemoteTest, BusyTargetsRefuseUpdateAndDelete)
{
  // The local listener lets the target reach Streaming, which makes it count as busy.
  rc_test::RtmpListener listener;
  ASSERT_TRUE(listener.start());
  MakeDock();
  ASSERT_EQ(Command("update", Update("busy", "Busy", listener.server(), listener.key()))[0]["code"].toInt(),
            0);
  dock->StartTarget("busy", true);
  ASSERT_TRUE(wait_until([&] { return dock->FindTarget("busy")->GetState() == Streaming; }));

  auto replies = Command("update", Update("busy", "Changed"));
  ASSERT_EQ(replies.size(), 1u);
  // 10004 with "device is busying" is the refusal for a running target, and the name remains
  // "Busy".
  EXPECT_EQ(replies[0]["code"].toInt(), 10004);
  EXPECT_EQ(replies[0]["message"].toString(), "device is busying");
  EXPECT_EQ(ConfigOf("busy")["name"].toString(), "Busy");

  // The "delete" command names the target's id under "service".
  replies = Command("delete", R"({"service":"busy"})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 10004);
  EXPECT_EQ(Ids(), std::vector<std::string>{"busy"});

  // "start" of a running target reports it as started.
  replies = Command("start", R"({"services":["busy"]})");
  // The last recorded message is checked because starting a target that already runs answers
  // "start" with code 0 and its id.
  ASSERT_FALSE(ws.ws().empty());
  const QJsonObject started = rc_test::parse(ws.ws().back().msg);
  EXPECT_EQ(started["command"].toString(), "start");
  EXPECT_EQ(started["code"].toInt(), 0);
  EXPECT_EQ(started["data"].toObject()["service"].toString(), "busy");

  // "stop" with two ids (one unknown) force-stops and answers once.
  replies = Command("stop", R"({"services":["busy","nobody"]})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 0);
  // The forced stop takes effect asynchronously, so the test polls until the target stops running.
  ASSERT_TRUE(wait_until([&] { return !dock->FindTarget("busy")->IsRunning(); }));
}

TEST_F(RemoteTest, DeleteStartStopAndSyncParameters)
{
  MakeDock();
  // An empty id is a parameter error, while an unknown id succeeds and leaves storage as it was.
  EXPECT_EQ(Command("delete", R"({"service":""})")[0]["code"].toInt(), 10003);
  const std::string before = Stored();
  EXPECT_EQ(Command("delete", R"({"service":"nobody"})")[0]["code"].toInt(), 0);
  EXPECT_EQ(Stored(), before);

  // "is_all" must be a positive integer; true counts as 0.
  auto replies = Command("start", R"({"is_all":true})");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 10003);
  EXPECT_EQ(Command("start", R"({"services":[]})")[0]["code"].toInt(), 10003);
  EXPECT_EQ(Command("stop", R"({"is_all":0})")[0]["code"].toInt(), 10003);
  EXPECT_EQ(Command("stop", R"({"is_all":1})")[0]["code"].toInt(), 0);

  // With no targets, the sync reply omits "services" rather than sending an empty array.
  replies = Command("sync");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 0);
  EXPECT_FALSE(replies[0]["data"].toObject().contains("services"));

  ASSERT_EQ(Command("update", Update("a", "A"))[0]["code"].toInt(), 0);
  // Sync echoes the request's own fields ("x": 1) into its data and adds one entry per target,
  // with status 0 and an empty desc for an idle target.
  replies = Command("sync", R"({"x":1})");
  ASSERT_EQ(replies.size(), 1u);
  const QJsonObject data = replies[0]["data"].toObject();
  EXPECT_EQ(data["x"].toInt(), 1);
  const QJsonArray services = data["services"].toArray();
  ASSERT_EQ(services.size(), 1);
  EXPECT_EQ(services[0].toObject(), QJsonObject({{"id", "a"},
                                                 {"service", "A"},
                                                 {"server", "rtmp://s/live"},
                                                 {"key", "k"},
                                                 {"platform", "pf"},
                                                 {"model_name", "mn"},
                                                 {"status", 0},
                                                 {"desc", ""}}));
}

TEST_F(RemoteTest, IsAllIsTheWholeIntegerAndPositiveMeansAll)
{
  MakeDock();
  // "stop" answers code 0 for all targets and 10003 when "is_all" does not count.
  const std::pair<const char *, int> cases[] = {
      {"1", 0},
      {"4294967296", 0}, // 2^32: its low 32 bits are 0
      {"4294967297", 0}, // its low 32 bits are 1
      {"9223372036854775807", 0},
      {"18446744073709551615", 0},
      {"18446744073709551616", 0}, // 2^64 and beyond: kept as doubles
      {"1e30", 0},
      {"99999999999999999999999999", 0},
      {"1e400", 0}, // beyond a double: infinite, and positive
      {"0", 10003},
      {"-1", 10003},
      {"-4294967295", 10003}, // its low 32 bits are 1
      {"-9223372036854775808", 10003},
      {"-18446744073709551616", 10003},
      {"-1e30", 10003},
      {"-1e400", 10003},
      {"1.5", 10003},
      {"true", 10003},
      {"\"1\"", 10003},
  };
  for (const auto &[value, code] : cases) {
    // The value is spliced in as raw JSON text, so each literal form, such as 1e400 or a quoted
    // "1", reaches the command's parser unchanged.
    const auto replies = Command("stop", std::string(R"({"is_all":)") + value + "}");
    ASSERT_EQ(replies.size(), 1u) << value;
    EXPECT_EQ(replies[0]["code"].toInt(), code) << value;
  }
  // "start" with a whole "is_all" starts all (none here) and answers nothing of its own.
  EXPECT_TRUE(Command("start", R"({"is_all":4294967296})").empty());
  EXPECT_EQ(Command("start", R"({"is_all":-4294967295})").size(), 1u);
}

TEST_F(RemoteTest, StartAllUsesEveryTarget)
{
  MakeDock();
  // No listener is started on the free port, so every connection attempt to this URL fails.
  const std::string closed = "rtmp://127.0.0.1:" + std::to_string(rc_test::free_port()) + "/live";
  ASSERT_EQ(Command("update", Update("one", "One", closed))[0]["code"].toInt(), 0);
  ASSERT_EQ(Command("update", Update("two", "Two", closed))[0]["code"].toInt(), 0);
  ws.clear();
  // The request is sent directly, not through Command, because the outcome is awaited below by
  // polling the target states.
  ASSERT_TRUE(call_module(request("start", R"({"is_all":1})")));
  ASSERT_TRUE(wait_until([&] {
    return dock->FindTarget("one")->GetState() == Failed && dock->FindTarget("two")->GetState() == Failed;
  }));
  // Each of the two targets sent status notifications of its own, so "is_all" covered both.
  EXPECT_FALSE(rc_test::statuses(ws, "one").empty());
  EXPECT_FALSE(rc_test::statuses(ws, "two").empty());
}

TEST_F(RemoteTest, ResetAnswersLaterAndLeavesAnEmptyList)
{
  MakeDock();
  ASSERT_EQ(Command("update", Update("a", "A"))[0]["code"].toInt(), 0);
  ASSERT_EQ(Command("update", Update("b", "B"))[0]["code"].toInt(), 0);
  ws.clear();
  ASSERT_TRUE(call_module(request("reset")));
  // Right after the call, nothing has been sent yet.
  EXPECT_TRUE(ws.ws().empty()); // the answer comes from a timer
  // Waits for the one message that the reset's timer sends.
  ASSERT_TRUE(ws.wait_ws(1));
  const QJsonObject reply = rc_test::parse(ws.ws()[0].msg);
  EXPECT_EQ(reply["command"].toString(), "reset");
  EXPECT_EQ(reply["code"].toInt(), 0);
  EXPECT_TRUE(dock->GetTargets().isEmpty());
  // Reset also rewrites storage, leaving an empty "targets" array.
  EXPECT_EQ(QJsonDocument::fromJson(StoredJson()).object()["targets"], QJsonValue(QJsonArray()));
}

TEST_F(RemoteTest, CommandsFromAWorkerThreadAreHandledOnTheUiThread)
{
  MakeDock();
  // From a worker thread, the call is only queued. After the join, no target exists until the UI
  // thread runs its events.
  std::thread worker([] { call_module(request("update", Update("w", "W"))); });
  worker.join();
  EXPECT_TRUE(dock->GetTargets().isEmpty());
  ASSERT_TRUE(wait_until([&] { return dock->GetTargets().size() == 1; }));
  EXPECT_TRUE(ws.wait_ws(1));
}

TEST_F(RemoteTest, AddRtmpServiceProcedure)
{
  MakeDock();
  auto add = [](const char *json) {
    // Each call passes its JSON text as the procedure's "rtmpconfig" string.
    return castkit::testing::ProcCall("AddRtmpServiceProc").set_string("rtmpconfig", json).call();
  };
  ASSERT_TRUE(add(R"({"settings":{"server":"rtmp://only/server"}})"));
  ASSERT_EQ(dock->GetTargets().size(), 1);
  const TargetConfig made = dock->GetTargets()[0]->GetConfig();
  EXPECT_EQ(made["rtmp-path"].toString(), "rtmp://only/server");
  // Missing "service" and "key" become empty strings, and the new target gets a fresh 36-character
  // id.
  EXPECT_EQ(made["name"], QJsonValue(""));
  EXPECT_EQ(made["rtmp-key"], QJsonValue(""));
  EXPECT_EQ(made["id"].toString().size(), 36);

  // None of these inputs adds a target: an object without "settings", empty settings, text that is
  // not JSON, or an array.
  for (const char *json : {R"({"other":{}})", R"({"settings":{}})", "not json", "[1]"})
    add(json);
  EXPECT_TRUE(castkit::testing::ProcCall("AddRtmpServiceProc").call()); // no "rtmpconfig"
  // Runs any queued work before counting, so a late addition would be seen.
  castkit::testing::process_events();
  EXPECT_EQ(dock->GetTargets().size(), 1);

  // From another thread it arrives on the UI thread; the same id updates that target.
  const std::string id = made["id"].toString().toStdString();
  std::thread worker([&] {
    // The same id in "settings" makes the procedure update that target instead of adding a second
    // one.
    const std::string json = R"({"settings":{"id":")" + id + R"(","service":"Named","server":"rtmp://x/y"}})";
    castkit::testing::ProcCall("AddRtmpServiceProc").set_string("rtmpconfig", json).call();
  });
  worker.join();
  ASSERT_TRUE(wait_until([&] { return ConfigOf(id)["name"].toString() == "Named"; }));
  EXPECT_EQ(dock->GetTargets().size(), 1);

  // After the dock is gone the procedure reaches nothing.
  main.reset();
  add(R"({"settings":{"server":"rtmp://late/server"}})");
  castkit::testing::process_events();
}

TEST_F(RemoteTest, RemoteDeleteWhileTheEditDialogIsOpen)
{
  MakeDock();
  ASSERT_EQ(Command("update", Update("victim", "Victim"))[0]["code"].toInt(), 0);
  PushWidget *target = dock->FindTarget("victim");
  // The QPointer becomes null when the widget is destroyed, so it shows whether the deletion
  // happened.
  QPointer<QWidget> guard(target);
  bool deleted_inside = false;
  // A zero-delay timer fires inside the modal loop that OpenEditDialog runs, so the delete arrives
  // while the dialog is open.
  QTimer::singleShot(0, [&] {
    call_module(request("delete", R"({"service":"victim"})"));
    // Let the deferred deletion run inside the dialog's loop.
    rc_test::wait_until([&] { return guard.isNull(); }, std::chrono::seconds(5));
    deleted_inside = guard.isNull();
  });
  // The dialog ends with false because its target was deleted under it.
  EXPECT_FALSE(target->OpenEditDialog());
  EXPECT_TRUE(deleted_inside);
  EXPECT_TRUE(dock->GetTargets().isEmpty());
  EXPECT_EQ(QJsonDocument::fromJson(StoredJson()).object()["targets"], QJsonValue(QJsonArray()));
}

TEST_F(RemoteTest, NewTargetIsListedOnlyOnceItsDialogIsAccepted)
{
  MakeDock();
  auto *button = dock->findChild<QPushButton *>("newTargetButton");
  ASSERT_NE(button, nullptr);
  // The first pass rejects the dialog, and the second accepts it. In both passes, the open dialog
  // must be hidden from sync, start-all and the target list.
  for (const bool accept : {false, true}) {
    std::vector<QJsonObject> sync;
    // 99 is a value the callback always overwrites, so leaving it would show the callback never
    // ran.
    size_t start_messages = 99, targets = 99;
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      sync = Command("sync");
      Command("start", R"({"is_all":1})");
      start_messages = ws.ws().size();
      targets = dock->GetTargets().size();
      if (accept)
        dialog->findChild<QPushButton *>("okButton")->click();
      else
        dialog->reject();
    });
    button->click();
    ASSERT_EQ(sync.size(), 1u) << accept;
    EXPECT_FALSE(sync[0]["data"].toObject().contains("services")) << accept;
    // A start-all while the dialog is open sends no message, because the unaccepted target is not
    // started.
    EXPECT_EQ(start_messages, 0u) << accept; // nothing started: no status, no failure
    EXPECT_EQ(targets, 0u) << accept;
  }
  // The accepted one is listed, saved and idle.
  ASSERT_EQ(dock->GetTargets().size(), 1);
  EXPECT_EQ(dock->GetTargets()[0]->GetState(), Idle);
  const std::string id = Ids()[0];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(dock->FindTarget(id), dock->GetTargets()[0]);
  EXPECT_NE(StoredJson().indexOf(QByteArray::fromStdString(id)), -1);
}

TEST_F(RemoteTest, EditAcceptedAfterTheTargetStartedIsRefusedAndTold)
{
  rc_test::RtmpListener listener;
  ASSERT_TRUE(listener.start());
  MakeDock();
  ASSERT_EQ(Command("update", Update("t", "Before", listener.server(), listener.key()))[0]["code"].toInt(),
            0);
  PushWidget *target = dock->FindTarget("t");
  const TargetConfig before = target->GetConfig();
  bool streamed = false;
  // Inside the edit dialog's loop: edit the name, start the target remotely, wait for Streaming,
  // then clear the recorder and accept.
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>("nameEdit")->setText("After");
    call_module(request("start", R"({"services":["t"]})"));
    streamed = wait_until([&] { return target->GetState() == Streaming; }, std::chrono::seconds(30));
    ws.clear();
    dialog->findChild<QPushButton *>("okButton")->click();
  });
  // BoxAnswer answers the message box with Ok and records its text.
  rc_test::BoxAnswer notice(QMessageBox::Ok);
  EXPECT_FALSE(target->OpenEditDialog());
  ASSERT_TRUE(streamed);
  EXPECT_EQ(notice.text, "Notice.EditWhileBusy");
  // Accepting the edit while the target streams keeps the old config and sends no "update"
  // message.
  EXPECT_EQ(target->GetConfig(), before);
  for (const auto &sent : ws.ws())
    EXPECT_NE(rc_test::parse(sent.msg)["command"].toString(), "update");
  // Stopping and waiting for Stopped ends the test with no live output.
  target->ForceStop();
  ASSERT_TRUE(wait_until([&] { return target->GetState() == Stopped; }, std::chrono::seconds(30)));
}

TEST_F(RemoteTest, TargetStillConnectingNeverHoldsTheUiThread)
{
  rc_test::SilentListener silent;
  ASSERT_TRUE(silent.listening());
  MakeDock();
  // -1 is never a real state, so a missing target never counts as Connecting.
  auto state = [&](const std::string &id) {
    PushWidget *target = dock->FindTarget(id);
    return target ? target->GetState() : -1;
  };
  auto connecting = [&](const std::string &id) { return state(id) == Connecting; };
  // A target is added only when it is absent, so later rounds restart the same record; each round
  // waits until it is Connecting.
  auto add_and_start = [&](const std::string &id) {
    if (!dock->FindTarget(id)) {
      EXPECT_EQ(Command("update", Update(id, id, silent.server()))[0]["code"].toInt(), 0);
    }
    EXPECT_TRUE(call_module(request("start", R"({"services":[")" + id + R"("]})")));
    return wait_until([&] { return connecting(id); }, std::chrono::seconds(5));
  };
  // Each entry pairs an action with the longest block that longest_ui_block measured on the UI
  // thread while the action ran.
  std::vector<std::pair<std::string, std::chrono::milliseconds>> blocks;

  // A remote delete is refused while it connects.
  ASSERT_TRUE(add_and_start("slow"));
  std::vector<QJsonObject> replies;
  blocks.emplace_back(
      "delete", rc_test::longest_ui_block([&] { replies = Command("delete", R"({"service":"slow"})"); }));
  ASSERT_EQ(replies.size(), 1u);
  // A connecting target counts as busy, so the delete is refused and the attempt goes on.
  EXPECT_EQ(replies[0]["code"].toInt(), 10004);
  EXPECT_TRUE(connecting("slow"));

  // The batch button offers to stop it and does.
  auto *batch = dock->findChild<QPushButton *>("batchButton");
  // The refresh tick relabels the batch button, which offers stop while any target is connecting.
  dock->OnRefreshTick();
  EXPECT_EQ(batch->text(), "Btn.BatchStop");
  // A connecting target does not make the streaming-active query true.
  EXPECT_FALSE(quintar::relay_cast_get_streaming_active()); // nothing streams yet
  blocks.emplace_back("batch", rc_test::longest_ui_block([&] { batch->click(); }));
  EXPECT_EQ(state("slow"), Stopped);
  dock->OnRefreshTick();
  EXPECT_EQ(batch->text(), "Btn.BatchStart");

  // A remote stop cancels it, then answers success.
  ASSERT_TRUE(add_and_start("slow"));
  blocks.emplace_back(
      "stop", rc_test::longest_ui_block([&] { replies = Command("stop", R"({"services":["slow"]})"); }));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["code"].toInt(), 0);
  EXPECT_EQ(state("slow"), Stopped);

  // "reset" removes it.
  ASSERT_TRUE(add_and_start("slow"));
  ws.clear();
  auto reset_answered = [&] {
    for (const auto &sent : ws.ws())
      if (rc_test::parse(sent.msg)["command"].toString() == "reset")
        return true;
    return false;
  };
  // The extra predicate keeps the measurement running until the reset's timer has sent its answer.
  blocks.emplace_back("reset",
                      rc_test::longest_ui_block([&] { call_module(request("reset")); }, reset_answered));
  EXPECT_TRUE(reset_answered());
  EXPECT_TRUE(dock->GetTargets().isEmpty());

  // OBS's exit: EXIT and the dock going with the main window (the module's unload that follows:
  // PushTest.ModuleExitWaitsForNoAttemptAndSurvivesTheirEnd).
  ASSERT_TRUE(add_and_start("late"));
  blocks.emplace_back("exit", rc_test::longest_ui_block([&] {
                        dock->OnFrontendEvent(OBS_FRONTEND_EVENT_EXIT);
                        main.reset();
                      }));

  // Every block must stay under kUiBlockLimit. Its time is also recorded as a test property and
  // printed.
  for (const auto &[what, took] : blocks) {
    EXPECT_LT(took, rc_test::kUiBlockLimit) << what;
    RecordProperty("ui_block_ms_" + what, static_cast<int>(took.count()));
    std::cout << "longest UI block, " << what << ": " << took.count() << " ms" << std::endl;
  }
  // The attempts end once the server goes; their outputs are released after that.
  silent.close();
  // Waits up to 60 seconds for OutputReleaser to finish releasing the outputs of the attempts.
  EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(std::chrono::seconds(60)));
}
