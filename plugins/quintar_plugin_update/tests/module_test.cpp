// The plug-in loaded from its file into libobs. A process runs one service life, so each
// scenario is a CTest entry of its own, picked by UPDATE_SCENARIO; without it only the load
// gate runs.
#include "child_process.hpp"
#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/http_server.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"
#include "common/json/cjson_object.hpp"

#include <obs-module.h>
#include <util/platform.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace update_test;
using castkit::testing::ChildProcess;
using castkit::testing::ObsHost;
using castkit::testing::ProcCall;
using castkit::testing::record_proc;

namespace {

// The proc the running service registers with libobs; module_proc_exists is false when the service
// did not start.
constexpr char kModuleProc[] = "quintar_plugin_update_ModuleServerMethod";
// Also passed to the lock helper child, which prints "held" or "busy" depending on whether it
// could take this lock.
constexpr char kLockName[] = "xsr56gfd_QuintarObsCastkitUpdateRunning";

std::string scenario()
{
  // An unset variable gives an empty name, which selects only the load gate test.
  const char *s = std::getenv("UPDATE_SCENARIO");
  return s ? s : "";
}

// Expands to an unterminated if statement whose body is GTEST_SKIP, so the use site's semicolon
// ends it; name must be a string literal because it is pasted into the message.
#define REQUIRE_SCENARIO(name)                                                                               \
  if (scenario() != name)                                                                                    \
  GTEST_SKIP() << "runs as its own CTest entry (UPDATE_SCENARIO=" name ")"

// <folder of this binary>/../../obs-plugins/64bit/quinar_plugin_x64.so, the main plug-in the
// load gate looks for.
fs::path main_plugin_path()
{
  // Read through /proc/self/exe, so the path is relative to the test binary's folder and
  // Linux-specific.
  return fs::read_symlink("/proc/self/exe").parent_path() / "../../obs-plugins/64bit/quinar_plugin_x64.so";
}

bool module_proc_exists()
{
  proc_handler_t *ph = obs_get_proc_handler();
  calldata_t cd;
  calldata_init(&cd);
  // libobs returns false from proc_handler_call when no proc of that name is registered, which is
  // all this probe needs.
  bool found = proc_handler_call(ph, kModuleProc, &cd);
  calldata_free(&cd);
  return found;
}

bool send_command(const std::string &command, const std::string &data = "{}")
{
  // command and data are pasted in unescaped, so data must already be valid JSON text.
  std::string msg = R"({"type":"module","name":"quintar_plugin_update","command":")" + command +
                    R"(","data":)" + data + "}";
  return ProcCall(kModuleProc).set_string("msg", msg).set_int("client_t", 3).call();
}

// Replies and notifications sent through the WebSocket server with this command.
std::vector<neb::CJsonObject> sent(castkit::testing::ProcRecorder &ws, const std::string &command)
{
  std::vector<neb::CJsonObject> out;
  // Calls whose msg does not parse or has no command are skipped.
  for (const auto &c : ws.calls()) {
    neb::CJsonObject json;
    std::string cmd;
    if (json.Parse(c.get_string("msg")) && json.Get("command", cmd) && cmd == command)
      out.push_back(json);
  }
  return out;
}

int code_of(const neb::CJsonObject &json)
{
  // Stays -1 when the reply has no code field.
  int32_t code = -1;
  json.Get("code", code);
  return code;
}

// A private OBS configuration with the web bundle the gate needs; the update service is
// pointed at a local server that answers "no update".
class ModuleTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ObsHost::instance().clear_log();
    // Without this file the plug-in refuses to load (see the gate test).
    write_file(folders.base / "dist" / "index.html", "<html></html>");
    server.serve_bytes("/castkit", R"({"hasUpdate":false})");
    server.serve_bytes("/dist", R"({"hasUpdate":false})");
    // Both checks point at the local server, and both replies say no update.
    write_file(folders.ini(), "[OBS_PLUGIN]\nUpdateUrlx64=" + server.url("/castkit") +
                                  "\n[DIST]\nUpdateUrl=" + server.url("/dist") + "\n");
  }
  obs_module_t *load()
  {
    obs_module_t *m = ObsHost::instance().load_module(UPDATE_PLUGIN_PATH);
    // post_load runs only for a module that actually loaded.
    if (m)
      ObsHost::instance().post_load();
    return m;
  }
  // Calls the plug-in's unload the way OBS does at exit (it runs again at shutdown).
  void unload(obs_module_t *m)
  {
    // The function is looked up in the loaded library and called directly.
    auto fn = reinterpret_cast<void (*)()>(os_dlsym(obs_get_module_lib(m), "obs_module_unload"));
    ASSERT_NE(fn, nullptr);
    fn();
  }
  bool log_has(const std::string &text) { return ObsHost::instance().log_contains(text); }

  ConfigFolders folders;
  castkit::testing::HttpServer server;
};

} // namespace

TEST(ModuleGate, LoadsOnlyBesideTheWebBundleAndWithoutTheMainPlugin)
{
  if (!scenario().empty())
    GTEST_SKIP() << "the load gate runs in the plain entry";
  ConfigFolders folders;
  const fs::path main = main_plugin_path();
  // Removes the tree two levels above the main plug-in file, so the rows start without it; the
  // same cleanup runs after the rows.
  fs::remove_all(main.parent_path().parent_path());
  struct Row {
    const char *name;
    std::function<void()> prepare;
    bool loads;
    const char *line;
  } rows[] = {
      {"no web bundle", [] {}, false, "[Quintar-Update] dist index file not exit "},
      {"web bundle", [&] { write_file(folders.base / "dist" / "index.html", "x"); }, true, nullptr},
      {"main plug-in installed", [&] { write_file(main, "ELF"); }, false,
       "[Quintar-Update] quintar feedback has been installed!"},
      {"main plug-in a folder",
       [&] {
         fs::remove(main);
         fs::create_directories(main);
       },
       false, "[Quintar-Update] quintar feedback has been installed!"},
      {"main plug-in unreadable",
       [&] {
         fs::remove(main);
         // The relative target resolves to the link itself, so checking it fails with errno 40
         // rather than "not found".
         fs::create_symlink(main.filename(), main); // a link to itself: ELOOP
       },
       false, "[Quintar-Update] check quinar_plugin exist failed. 40 "},
      {"main plug-in gone", [&] { fs::remove(main); }, true, nullptr},
      {"web bundle gone", [&] { fs::remove_all(folders.base / "dist"); }, false,
       "[Quintar-Update] dist index file not exit "},
  };
  // Rows build on each other's state: for example "main plug-in installed" runs with the web
  // bundle from the row before it.
  for (auto &row : rows) {
    ObsHost::instance().clear_log();
    row.prepare();
    obs_module_t *m = ObsHost::instance().load_module(UPDATE_PLUGIN_PATH);
    EXPECT_EQ(m != nullptr, row.loads) << row.name;
    if (row.line) {
      EXPECT_TRUE(ObsHost::instance().log_contains(row.line)) << row.name;
    }
  }
  // Only the web bundle in the OBS configuration folder counts.
  EXPECT_TRUE(ObsHost::instance().log_contains((folders.base / "dist" / "index.html").string()));
  fs::remove_all(main.parent_path().parent_path());
}

TEST_F(ModuleTest, Service)
{
  REQUIRE_SCENARIO("service");
  // Set up before loading, so every reply and notification the service sends is captured.
  auto &ws = record_proc("void __zqr_ws_OnProcRecivData()");
  obs_module_t *m = load();
  ASSERT_NE(m, nullptr);
  // The lock was free, so this process starts the service.
  EXPECT_FALSE(log_has("[Quintar-Update] update already exist"));
  ASSERT_TRUE(module_proc_exists());
  ASSERT_TRUE(ObsHost::instance().wait_for_log("[Quintar-Update] start check app update service",
                                               std::chrono::seconds(10)));
  ASSERT_TRUE(ObsHost::instance().wait_for_log("[Quintar-Update] start check dist html version",
                                               std::chrono::seconds(10)));
  // Each service sends exactly one check at start-up.
  ASSERT_TRUE(wait_until(
      [&] { return server.requests("/castkit").size() == 1 && server.requests("/dist").size() == 1; }));

  // The lock is held while the service runs: another process cannot take it.
  {
    // While the service runs, the lock cannot be taken from another process.
    ChildProcess other(CASTKIT_LOCK_HELPER, {kLockName});
    EXPECT_EQ(other.read_line(), "busy");
  }
  ASSERT_TRUE(send_command("update_dist"));
  ASSERT_TRUE(wait_until([&] { return sent(ws, "update_dist_result").size() == 1; }));
  EXPECT_EQ(code_of(sent(ws, "update_dist_result")[0]), 0);

  unload(m);
  // After unload the lock is free again, so the child can take it.
  ChildProcess after(CASTKIT_LOCK_HELPER, {kLockName});
  EXPECT_EQ(after.read_line(), "held");
}

TEST_F(ModuleTest, SecondProcessSkipsAndThirdStartsOnceTheFirstEnds)
{
  REQUIRE_SCENARIO("lock");
  // The child takes the lock first, so this process must skip the service.
  ChildProcess first(CASTKIT_LOCK_HELPER, {kLockName});
  ASSERT_EQ(first.read_line(), "held");
  obs_module_t *m = load();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(log_has("[Quintar-Update] update already exist"));
  // The service did not start, so its proc is not registered and no request reaches the server.
  EXPECT_FALSE(module_proc_exists());
  // Gives a wrongly started service time to log before its absence is asserted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(log_has("start check dist html version"));
  EXPECT_TRUE(server.requests().empty());
  // Ending the holder frees the lock for the third process.
  EXPECT_EQ(first.finish(), 0);

  // A third OBS process (this binary again, in the "service" scenario) starts the service.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // Runs this binary's Service test in a new process; it passes only if the service can start and
  // take the lock.
  ChildProcess third(self.string(), {"--gtest_filter=ModuleTest.Service"}, {"UPDATE_SCENARIO=service"});
  std::string all;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Reads for at most 60 s and stops at the gtest summary line; the collected output is printed on
  // failure.
  while (std::chrono::steady_clock::now() < end) {
    const std::string line = third.read_line(std::chrono::seconds(1));
    all += line + "\n";
    if (line.find("[  PASSED  ]") != std::string::npos || line.find("[  FAILED  ]") != std::string::npos)
      break;
  }
  EXPECT_EQ(third.finish(), 0) << all;
  EXPECT_NE(all.find("[  PASSED  ] 1 test"), std::string::npos) << all;
}

TEST_F(ModuleTest, Obs27RunsOnlyTheWebBundleFlow)
{
  REQUIRE_SCENARIO("obs27");
  ::setenv("QUINTAR_UPDATE_OBS_VERSION", "27.0.0", 1);
  auto &ws = record_proc("void __zqr_ws_OnProcRecivData()");
  obs_module_t *m = load();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(ObsHost::instance().wait_for_log("[Quintar-Update] start check dist html version",
                                               std::chrono::seconds(10)));
  ASSERT_TRUE(send_command("check_castkit_version"));
  ASSERT_TRUE(send_command("update_castkit", R"({"skip_confirm":1})"));
  ASSERT_TRUE(send_command("update_dist"));
  ASSERT_TRUE(wait_until([&] { return sent(ws, "update_dist_result").size() == 1; }));
  ASSERT_EQ(sent(ws, "check_castkit_version").size(), 1u);
  EXPECT_EQ(code_of(sent(ws, "check_castkit_version")[0]), 0);
  ASSERT_EQ(sent(ws, "update_castkit").size(), 1u);
  // The castkit version check still answers 0, but update_castkit answers 14 and no castkit
  // request is ever sent.
  EXPECT_EQ(code_of(sent(ws, "update_castkit")[0]), 14);
  EXPECT_FALSE(log_has("start check app update service"));
  EXPECT_TRUE(server.requests("/castkit").empty());
  unload(m);
  ::unsetenv("QUINTAR_UPDATE_OBS_VERSION");
}

TEST_F(ModuleTest, StopWithAnOpenDialogReturnsAndLaunchesNothing)
{
  REQUIRE_SCENARIO("dialog");
  castkit::testing::qt_app();
  QMainWindow window;
  window.show();
  // Registered before load and cleared at the end, before the local window is destroyed.
  castkit::testing::frontend::set_main_window(&window);
  // An update whose installer lies on a server with an untrusted certificate: the start-up
  // download fails, the update stays known, and a request goes to the external updater.
  castkit::testing::HttpsServer https;
  // 1048577 bytes is the smallest size the installer tests accept.
  https.serve_bytes("/setup.exe", noise(1048577));
  server.serve_bytes("/castkit",
                     R"({"hasUpdate":true,"version":"9.0.0","url":")" + https.url("/setup.exe") + R"("})");
  const fs::path marker = folders.root.path / "updater-ran";
  const fs::path updater = folders.base / "QuintarUpdate" / "ZedUzuvav.exe";
  // A script at the updater path writes its arguments into the marker file, so the marker shows
  // whether the updater was run.
  write_file(updater, "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
  // owner_all includes execute, so the script could run if launched.
  fs::permissions(updater, fs::perms::owner_all);
  auto &ws = record_proc("void __zqr_ws_OnProcRecivData()");

  obs_module_t *m = load();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(ObsHost::instance().wait_for_log("[Quintar-Update] download file failed. code: 2160",
                                               std::chrono::seconds(10)));
  ASSERT_TRUE(send_command("check_castkit_version"));
  ASSERT_EQ(sent(ws, "check_castkit_version").size(), 1u);
  EXPECT_NE(sent(ws, "check_castkit_version")[0].ToString().find("9.0.0"), std::string::npos);
  // skip_confirm 0 asks for the confirmation dialog.
  ASSERT_TRUE(send_command("update_castkit", R"({"skip_confirm":0})"));

  auto box = []() -> QMessageBox * {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
        return b;
    return nullptr;
  };
  // The box is created through queued UI work, so each poll drains the host's UI tasks and Qt
  // events.
  ASSERT_TRUE(wait_until([&] {
    ObsHost::instance().drain_ui_tasks();
    castkit::testing::process_events();
    return box() != nullptr;
  }));
  EXPECT_EQ(box()->windowTitle(), "Quintar OBS Castkit 9.0.0");
  // The No button carries the Install label.
  EXPECT_EQ(box()->button(QMessageBox::No)->text(), "Install");

  auto t0 = std::chrono::steady_clock::now();
  unload(m); // on the UI thread, as OBS does
  // Unload must return promptly even while the dialog is still open.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  // The close may come from the asking thread, queued to the UI thread as OBS would run it.
  ASSERT_TRUE(wait_until([&] {
    ObsHost::instance().drain_ui_tasks();
    castkit::testing::process_events();
    return box() == nullptr;
  }));
  ASSERT_EQ(sent(ws, "update_castkit_result").size(), 1u);
  // The open request ends with result code 115 once the service stops.
  EXPECT_EQ(code_of(sent(ws, "update_castkit_result")[0]), 115);
  // Gives a wrongly launched updater time to write the marker before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(marker));
  castkit::testing::frontend::set_main_window(nullptr);
}
