/*
 * Drives the update service's confirm prompt, installer flow and worker threads through the
 * ServiceTest doubles. ConfirmTest checks how dialog buttons, closes by the program, stop() and
 * skip requests decide a confirm. RequestedUpdateTest runs handle_update_app over a table of
 * cases. ServiceThreadsTest starts the whole service against the local check server and reads the
 * notifications recorded on the WebSocket procedure. Tests that hold a box open run the asking
 * call on a second thread and wait on wait_held before acting, since the asker blocks until its
 * box is answered or closed.
 */
#include "service_fixture.hpp"

#include "castkit/testing/procs.hpp"
#include "common/json/cjson_object.hpp"

#include <future>
#include <thread>

using namespace update_test;
using namespace quintar::pu;
using castkit::testing::record_proc;

namespace {
// Reads the numeric "code" member of a recorded message's JSON.
int code_of(const castkit::testing::RecordedCall &call)
{
  return json_code(message_of(call));
}
std::string command_of(const castkit::testing::RecordedCall &call)
{
  return json_text(message_of(call), "command");
}
} // namespace

class ConfirmTest : public ServiceTest {};

TEST_F(ConfirmTest, ButtonsAndClosesDecide)
{
  auto h = hooks();
  ConfirmPrompt prompt(h.dialog, h.main_window);
  bool confirmed = true;
  // kButtonNo sets confirmed to true and the call returns 0, while kButtonYes or any other value,
  // such as 0 below, sets it to false.
  dialog->set_answer(kButtonNo);
  EXPECT_EQ(prompt.confirm_update("2.4.0", DialogKind::kUpdateAvailable, confirmed), 0);
  EXPECT_TRUE(confirmed);
  dialog->set_answer(kButtonYes);
  prompt.confirm_update("2.4.0", DialogKind::kUpdateAvailable, confirmed);
  EXPECT_FALSE(confirmed);
  dialog->set_answer(0); // closed some other way
  prompt.confirm_update("2.4.0", DialogKind::kUpdateAvailable, confirmed);
  EXPECT_FALSE(confirmed);
  auto r = dialog->requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].caption, "Quintar OBS Castkit 2.4.0");
  EXPECT_EQ(r[0].texts.text, "An update for Quintar OBS Castkit is available.\nUpdate now?");
  EXPECT_EQ(r[0].texts.cancel_label, "Cancel ");
  EXPECT_EQ(r[0].texts.install_label, "Install");

  // Without a main window no box opens and the result is a refusal, so opened() stays at 3.
  has_main_window = false;
  dialog->set_answer(kButtonNo);
  prompt.confirm_update("2.4.0", DialogKind::kUpdateAvailable, confirmed);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(dialog->opened(), 3u);
}

TEST_F(ConfirmTest, SecondDialogWhileOneIsOpenIsRefusedAtOnce)
{
  auto h = hooks();
  ConfirmPrompt prompt(h.dialog, h.main_window);
  dialog->set_answer(ScriptedDialog::kHold);
  bool first = true;
  // The first confirm runs on its own thread because the held box blocks it until
  // close_confirm_dialog.
  std::thread asker([&] { prompt.confirm_update("2.4.0", DialogKind::kInstallerDownloaded, first); });
  ASSERT_TRUE(dialog->wait_held());
  bool second = true;
  // While a box is open, a second confirm returns false at once and opens no second box.
  prompt.confirm_update("2.4.0", DialogKind::kInstallerDownloaded, second);
  EXPECT_FALSE(second);
  EXPECT_EQ(dialog->opened(), 1u);
  prompt.close_confirm_dialog();
  asker.join();
  EXPECT_FALSE(first);
  // Closed by the program: whichever button the close pressed, it is a refusal.
  EXPECT_TRUE(log_has("[Quintar-Update] user click button: 6"));
  // The next box asks normally.
  dialog->set_answer(kButtonNo);
  prompt.confirm_update("2.4.0", DialogKind::kInstallerDownloaded, second);
  EXPECT_TRUE(second);
}

TEST_F(ConfirmTest, StopWithAnOpenDialogRefusesAndLaunchesNothing)
{
  UpdateService service(hooks());
  // An update known, no installer on disk: the request goes to the external updater.
  castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
  std::string version;
  // A kDone check stores the version and URL that the later request acts on.
  ASSERT_EQ(service.check_castkit_version(version), kDone);
  dialog->set_answer(ScriptedDialog::kHold);
  int code = -1;
  // handle_update_app runs on a thread because it blocks on the held box.
  std::thread requested([&] { code = ServiceAccess::installer(service).handle_update_app(); });
  ASSERT_TRUE(dialog->wait_held());
  auto t0 = std::chrono::steady_clock::now();
  // stop() has to close the held box and join its threads; the two-second bound catches a stop
  // that waits on the dialog instead.
  service.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  requested.join();
  EXPECT_EQ(code, kNotConfirmed);
  EXPECT_TRUE(launcher->launches().empty());
  EXPECT_GE(dialog->closes(), 1);
}

TEST_F(ConfirmTest, SkipRequestClosesTheOpenPromptAndLaunches)
{
  InstallerFlow flow(hooks());
  const fs::path installer = folders.updates() / "Quintar OBS Castkit 2.4.0.exe";
  write_file(installer, "MZ");
  dialog->set_answer(ScriptedDialog::kHold);
  int prompt = -1;
  // The start-up call, made without skip, opens a held prompt. The skip call then closes that
  // prompt, launches the installer itself and returns kDone, after which the start-up call returns
  // kNotConfirmed.
  std::thread startup([&] { prompt = flow.run_installer("2.4.0", installer, false); });
  ASSERT_TRUE(dialog->wait_held());
  EXPECT_EQ(flow.run_installer("2.4.0", installer, true), kDone);
  startup.join();
  EXPECT_EQ(prompt, kNotConfirmed);
  auto launches = launcher->launches();
  // Exactly one launch shows the refused start-up prompt launched nothing of its own.
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, installer.string());
}

TEST_F(ConfirmTest, StoppedPromptOpensNoBox)
{
  // A box opened after the stop would have no one left to close it, and its thread would wait
  // for ever.
  auto h = hooks();
  ConfirmPrompt prompt(h.dialog, h.main_window);
  // The prompt is stopped before any confirm is asked.
  prompt.stop();
  dialog->set_answer(ScriptedDialog::kHold);
  // std::async lets the test thread time the confirm out instead of hanging with it.
  auto asked = std::async(std::launch::async, [&] {
    bool confirmed = true;
    prompt.confirm_update("2.4.0", DialogKind::kUpdateAvailable, confirmed);
    return confirmed;
  });
  const bool returned = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned)
    dialog->close(); // let the asker go before failing
  EXPECT_TRUE(returned);
  EXPECT_FALSE(asked.get());
  EXPECT_EQ(dialog->opened(), 0u);
}

class RequestedUpdateTest : public ServiceTest {};

TEST_F(RequestedUpdateTest, HandleUpdateAppTable)
{
  // Each row gives the state before handle_update_app and the code, dialog count and launch count
  // it must produce. For example, in "updater, skip" the version is known, there is no installer
  // and skip is true, so no box opens, ZedUzuvav.exe is launched once with the URL and the target
  // path, and the result is kDone.
  struct Row {
    const char *name;
    bool known;     // version and url known
    bool installer; // ready installer on disk
    bool skip;
    int answer; // dialog button
    bool updater_running;
    bool launch_fails;
    bool main_window;
    int code;
    size_t dialogs;
    size_t launches;
  } rows[] = {
      {"nothing known", false, false, false, kButtonNo, false, false, true, kNothingToInstall, 0, 0},
      {"updater, install", true, false, false, kButtonNo, false, false, true, kDone, 1, 1},
      {"updater, cancel", true, false, false, kButtonYes, false, false, true, kNotConfirmed, 1, 0},
      {"updater, skip", true, false, true, kButtonYes, false, false, true, kDone, 0, 1},
      {"updater already running", true, false, false, kButtonNo, true, false, true, kDone, 0, 0},
      {"updater does not start", true, false, true, kButtonNo, false, true, true, kLaunchFailed, 0, 1},
      {"no main window", true, false, false, kButtonNo, false, false, false, kNotConfirmed, 0, 0},
      {"installer, install", true, true, false, kButtonNo, false, false, true, kDone, 1, 1},
      {"installer, cancel", true, true, false, kButtonYes, false, false, true, kNotConfirmed, 1, 0},
      {"installer, skip", true, true, true, kButtonYes, false, false, true, kDone, 0, 1},
      {"installer does not start", true, true, true, kButtonNo, false, true, true, kLaunchFailed, 0, 1},
  };
  for (const auto &row : rows) {
    // Fresh folders for each row, so an installer left on disk by one row is not seen by the next.
    ConfigFolders own;
    dialog->reset();
    launcher->reset();
    running_process.clear();
    has_main_window = true;
    if (row.installer) {
      // Serves 1048577 bytes of noise over HTTPS as the installer body, and the check reply points
      // at it.
      https.serve_bytes("/setup.exe", noise(1048577), "\"e1\"");
      castkit_reply(castkit_update_json("2.4.0", https.url("/setup.exe")));
    } else {
      // Rows without an installer never run work_impl, so this URL only shows up in the updater's
      // arguments.
      castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
    }
    InstallerFlow flow(hooks());
    if (row.installer) {
      // The start-up flow puts the installer on disk; its own prompt is refused.
      dialog->set_answer(kButtonYes);
      // work_impl puts the installer on disk and then prompts; answering kButtonYes refuses that
      // prompt, so the file stays for the request.
      flow.work_impl();
      ASSERT_FALSE(flow.update_info().path.empty()) << row.name;
    } else if (row.known) {
      std::string version;
      ASSERT_EQ(flow.check_castkit_version(version), kDone) << row.name;
    }
    // History from the start-up pass is cleared, so the counts below cover only the request.
    dialog->reset();
    launcher->reset();
    dialog->set_answer(row.answer);
    launcher->set_fail(row.launch_fails);
    // A matching name makes process_running report the updater as running, and the request then
    // finishes with kDone without launching.
    running_process = row.updater_running ? "ZedUzuvav.exe" : "";
    has_main_window = row.main_window;
    // The request sets the skip choice that handle_update_app then acts on.
    flow.request_castkit_update(row.skip);
    EXPECT_EQ(flow.handle_update_app(), row.code) << row.name;
    EXPECT_EQ(dialog->opened(), row.dialogs) << row.name;
    auto launches = launcher->launches();
    ASSERT_EQ(launches.size(), row.launches) << row.name;
    if (row.launches == 1 && row.installer) {
      EXPECT_EQ(launches[0].program, flow.update_info().path.string());
      EXPECT_TRUE(launches[0].arguments.empty());
    } else if (row.launches == 1) {
      // The updater gets the download URL and the target path QuintarCastKit64.exe in the download
      // folder.
      EXPECT_EQ(launches[0].program, (own.base / "QuintarUpdate" / "ZedUzuvav.exe").string());
      EXPECT_EQ(launches[0].arguments,
                (std::vector<std::string>{"https://127.0.0.1/s.exe",
                                          (own.updates() / "QuintarCastKit64.exe").string()}));
    }
    if (row.dialogs == 1) {
      EXPECT_EQ(dialog->requests()[0].texts.text,
                row.installer ? "The new castkit has been downloaded.\nClick to install now."
                              : "An update for Quintar OBS Castkit is available.\nUpdate now?");
    }
  }
  // Restores the switches for whatever the fixture does after the loop.
  has_main_window = true;
  running_process.clear();
}

class ServiceThreadsTest : public ServiceTest {
protected:
  // Records both WebSocket procedures, leaves an old web bundle on disk, and has both check
  // endpoints report no update, so the started threads find nothing unless a test replaces a
  // reply.
  void SetUp() override
  {
    ws = &record_proc("void __zqr_ws_OnProcRecivData()");
    wss = &record_proc("void __zqr_wss_OnProcRecivData()");
    write_file(folders.base / "dist" / "index.html", "old");
    castkit_reply(R"({"hasUpdate":false})");
    dist_reply(R"({"hasUpdate":false})");
  }
  // Notifications sent so far with this command.
  std::vector<castkit::testing::RecordedCall> sent(const std::string &command)
  {
    std::vector<castkit::testing::RecordedCall> out;
    for (const auto &c : ws->calls())
      if (command_of(c) == command)
        out.push_back(c);
    return out;
  }
  castkit::testing::ProcRecorder *ws = nullptr;
  castkit::testing::ProcRecorder *wss = nullptr;
};

TEST_F(ServiceThreadsTest, Obs27RunsOnlyTheWebBundleThread)
{
  auto h = hooks();
  h.settings.obs_version = MAKE_SEMANTIC_VERSION(27, 0, 0);
  UpdateService service(h);
  service.start();
  // The dist log line shows that the service's threads have started before the request and stop().
  ASSERT_TRUE(castkit::testing::ObsHost::instance().wait_for_log(
      "[Quintar-Update] start check dist html version", std::chrono::seconds(10)));
  service.request_castkit_update(false);
  service.stop();
  // Under OBS 27 the app-update thread never starts: there is no log line, no check request and no
  // result for the request.
  EXPECT_FALSE(log_has("start check app update service"));
  EXPECT_TRUE(server.requests(kCastkitPath).empty());
  EXPECT_TRUE(sent("update_castkit_result").empty());
}

TEST_F(ServiceThreadsTest, RequestedUpdateIsNotifiedOncePerAttempt)
{
  UpdateService service(hooks());
  service.start();
  ASSERT_TRUE(castkit::testing::ObsHost::instance().wait_for_log(
      "[Quintar-Update] start check app update service", std::chrono::seconds(10)));
  // The start-up check has to finish first, so the request below is answered from its result.
  ASSERT_TRUE(wait_until([&] { return server.requests(kCastkitPath).size() == 1; }));
  service.request_castkit_update(false);
  ASSERT_TRUE(wait_until([&] { return sent("update_castkit_result").size() == 1; }));
  auto n = sent("update_castkit_result")[0];
  // With hasUpdate false nothing is known, so the request is answered with kNothingToInstall,
  // client_type 2 and an empty data object.
  EXPECT_EQ(code_of(n), kNothingToInstall);
  EXPECT_EQ(n.get_int("client_type"), 2);
  neb::CJsonObject json;
  ASSERT_TRUE(json.Parse(n.get_string("msg")));
  std::string type, name, message;
  json.Get("type", type);
  json.Get("name", name);
  json.Get("message", message);
  EXPECT_EQ(type, "module");
  EXPECT_EQ(name, "quintar_plugin_update");
  EXPECT_EQ(message, "unkonwn");
  EXPECT_EQ(json["data"].ToString(), "{}");
  service.stop();
  service.stop(); // again: nothing left to join
  EXPECT_EQ(sent("update_castkit_result").size(), 1u);
}

TEST_F(ServiceThreadsTest, RequestWhileAnAttemptRunsStartsNoSecondOne)
{
  castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
  dialog->set_answer(ScriptedDialog::kHold);
  UpdateService service(hooks());
  service.start();
  // Waits until the start-up check has stored a version, so the request finds an update to
  // confirm.
  ASSERT_TRUE(wait_until([&] { return !ServiceAccess::installer(service).update_info().version.empty(); }));
  service.request_castkit_update(false);
  ASSERT_TRUE(dialog->wait_held());
  service.request_castkit_update(false); // answered by the command; nothing more starts
  // The 50 ms pause gives any second attempt time to show up as a second box or as a close.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dialog->opened(), 1u);
  EXPECT_EQ(dialog->closes(), 0);
  service.stop();
  EXPECT_EQ(sent("update_castkit_result").size(), 1u); // the refused attempt
  // stop() closes the held box, which counts as the refusal.
  EXPECT_EQ(code_of(sent("update_castkit_result")[0]), kNotConfirmed);
  EXPECT_TRUE(launcher->launches().empty());
}

TEST_F(ServiceThreadsTest, WebBundlePassesRepeatAtTheInterval)
{
  auto h = hooks();
  // A 20 ms interval lets three passes happen quickly; three check requests prove that the passes
  // repeat.
  h.dist_interval = std::chrono::milliseconds(20);
  UpdateService service(h);
  service.start();
  ASSERT_TRUE(wait_until([&] { return server.requests(kDistPath).size() >= 3; }));
  service.stop();
  // Passes nobody asked for report nothing.
  EXPECT_TRUE(sent("update_dist_result").empty());
  // first_run turns false once a pass has completed.
  EXPECT_FALSE(ServiceAccess::dist(service).first_run());
}

TEST_F(ServiceThreadsTest, RequestDuringTheWaitStartsAPassAtOnce)
{
  UpdateService service(hooks());
  service.start();
  // Waits for the first pass to finish, so the refresh below arrives during the wait between
  // passes.
  ASSERT_TRUE(wait_until(
      [&] { return server.requests(kDistPath).size() == 1 && !ServiceAccess::dist(service).first_run(); }));
  // The refresh starts a pass at once: a second check request and one kDone result, without
  // waiting out the interval.
  service.request_dist_refresh();
  ASSERT_TRUE(wait_until([&] { return sent("update_dist_result").size() == 1; }));
  EXPECT_EQ(server.requests(kDistPath).size(), 2u);
  EXPECT_EQ(code_of(sent("update_dist_result")[0]), kDone);
  service.stop();
}
