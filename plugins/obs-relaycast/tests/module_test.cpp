// The plug-in loaded from its file into libobs, with a main window of the fake front end: load
// refusal, the dock and its Docks menu entry, the procedures, the module server, post-load,
// front-end events and the main window going away.
#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <obs-frontend-api.h>

#include <QAction>
#include <QDockWidget>
#include <QJsonArray>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <memory>

namespace frontend = castkit::testing::frontend;
using castkit::testing::ObsHost;
using castkit::testing::ProcCall;
using castkit::testing::record_proc;

namespace {

// Object name by which Dock() finds the module's dock among the main window's children; the load
// test expects it to be found, so it must match the name the module gives its dock.
constexpr char kDockName[] = "obs-relaycast-dock-quintar-qt6";

// Returns null when the module refuses to load, which is how the first test sees the refusal with
// no main window set.
obs_module_t *Load()
{
  return ObsHost::instance().load_module(RELAYCAST_PLUGIN_PATH, RELAYCAST_DATA_DIR);
}

// One main window for the whole binary: the module's dock lives in it.
struct Window {
  // qt_app() runs first because a QApplication must exist before any widget; the module's menu
  // entry is looked for in this "Docks" menu, and the load test expects exactly one action there.
  Window()
  {
    castkit::testing::qt_app();
    main = std::make_unique<QMainWindow>();
    docks = main->menuBar()->addMenu("Docks");
    docks->setObjectName("menuDocks");
  }
  std::unique_ptr<QMainWindow> main;
  QMenu *docks = nullptr;
};

// Built on first call, after the global environment has set up Qt; every test shares this window,
// so the dock and the menu entry of one test carry over to the next.
Window &TheWindow()
{
  static Window window;
  return window;
}

QDockWidget *Dock()
{
  // The last test resets main, so this yields null instead of searching a destroyed window.
  return TheWindow().main ? TheWindow().main->findChild<QDockWidget *>(kDockName) : nullptr;
}

// Counts rows by their object name; Dock() must be non-null here, so callers check the dock first.
int TargetCount()
{
  int count = 0;
  for (QWidget *child : Dock()->findChildren<QWidget *>())
    if (child->objectName() == "push-widget")
      ++count;
  return count;
}

} // namespace

// The tests share one module life and run in this order.
TEST(RelaycastModule, RefusesToLoadWithoutAMainWindow)
{
  // With no main window the module logs its load line yet returns null, and neither procedure is
  // registered, so calling them fails.
  frontend::set_main_window(nullptr);
  EXPECT_EQ(Load(), nullptr);
  EXPECT_TRUE(ObsHost::instance().log_contains("load obs-relaycast"));
  EXPECT_FALSE(ProcCall("__quintar_relay_cast_GetStreamingActive").call());
  EXPECT_FALSE(ProcCall("AddRtmpServiceProc").call());
}

TEST(RelaycastModule, LoadsItsDockMenuEntryProceduresAndModuleServer)
{
  // The stored document is base64 of JSON holding one target "kept" and visible true; x264 as
  // stream encoder gives the module encoders to work with.
  rc_test::clear_output_profile();
  config_set_string(frontend::profile_config(), "SimpleOutput", "StreamEncoder", "x264");
  const QByteArray stored = R"({"targets":[{"id":"kept","name":"Kept"}],"visible":true})";
  config_set_string(frontend::profile_config(), "obs-relaycast", "json", stored.toBase64().constData());
  frontend::set_main_window(TheWindow().main.get());
  ASSERT_NE(Load(), nullptr);

  QDockWidget *dock = Dock();
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->windowTitle(), "Multiple Output"); // from the module's locale
  EXPECT_EQ(TheWindow().main->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
  // Hidden despite the stored "visible": the next test expects FINISHED_LOADING to show it.
  EXPECT_TRUE(dock->isHidden());
  EXPECT_EQ(TargetCount(), 1);
  ASSERT_EQ(TheWindow().docks->actions().size(), 1);
  QAction *entry = TheWindow().docks->actions()[0];
  EXPECT_EQ(entry->text(), "Multiple Output");
  EXPECT_TRUE(entry->isCheckable());

  // The second load at post-load replaces the list rather than adding to it.
  ObsHost::instance().post_load();
  castkit::testing::process_events();
  EXPECT_EQ(TargetCount(), 1);

  // Starts true so a false afterwards proves the procedure wrote the flag.
  bool active = true;
  EXPECT_TRUE(ProcCall("__quintar_relay_cast_GetStreamingActive").set_ptr("active", &active).call());
  EXPECT_FALSE(active);

  // The recorder captures what the module server sends; the "sync" reply lists the stored target's
  // id.
  rc_test::WsRecorders ws;
  ws.clear();
  ASSERT_TRUE(rc_test::call_module(rc_test::request("sync")));
  ASSERT_TRUE(ws.wait_ws(1));
  const QJsonObject reply = rc_test::parse(ws.ws()[0].msg);
  EXPECT_EQ(reply["code"].toInt(), 0);
  EXPECT_EQ(reply["data"].toObject()["services"].toArray()[0].toObject()["id"].toString(), "kept");

  ASSERT_TRUE(ProcCall("AddRtmpServiceProc")
                  .set_string("rtmpconfig", R"({"settings":{"id":"new","server":"rtmp://x/y"}})")
                  .call());
  // The procedure adds its row later, so the test waits for a second row ("kept" plus "new").
  ASSERT_TRUE(rc_test::wait_until([] { return TargetCount() == 2; }));
}

TEST(RelaycastModule, FrontEndEventsShowTheDockAndTheMenuEntryFollowsIt)
{
  // Records every call of the log procedure, so each visibility change can be checked by its
  // number and text.
  auto &bi = record_proc("void __quintar_proc_bi_log()");
  QDockWidget *dock = Dock();
  ASSERT_NE(dock, nullptr);
  TheWindow().main->show();
  frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  EXPECT_FALSE(dock->isHidden());
  ASSERT_GE(bi.count(), 1u);
  EXPECT_EQ(bi.last().get_string("log_no"), "P0101");
  EXPECT_EQ(bi.last().get_string("log_text"), "relay cast visible: 1");

  QAction *entry = TheWindow().docks->actions()[0];
  // Unchecking the menu entry hides the dock and logs the change from 1 to 0; checking it logs
  // P0102.
  entry->setChecked(false);
  EXPECT_TRUE(dock->isHidden());
  EXPECT_EQ(bi.last().get_string("log_text"), "relay cast visibleToggled 1 to 0");
  entry->setChecked(true);
  EXPECT_FALSE(dock->isHidden());
  EXPECT_EQ(bi.last().get_string("log_no"), "P0102");
  EXPECT_EQ(bi.last().get_string("log_text"), "relay cast visibleToggled 0 to 1");

  dock->toggleViewAction()->trigger(); // the dock's own toggle keeps the entry in step
  EXPECT_FALSE(entry->isChecked());

  // EXIT writes the target list back to the profile as base64 JSON; both rows are kept.
  frontend::fire_event(OBS_FRONTEND_EVENT_EXIT);
  const char *saved = config_get_string(frontend::profile_config(), "obs-relaycast", "json");
  ASSERT_NE(saved, nullptr);
  const QJsonObject document = rc_test::parse(QByteArray::fromBase64(saved).toStdString());
  EXPECT_EQ(document["targets"].toArray().size(), 2);
}

TEST(RelaycastModule, NothingReachesTheDockAfterTheMainWindowIsGone)
{
  // Destroying the main window also destroys the dock, and the module drops exactly one front-end
  // event callback.
  const size_t callbacks = frontend::event_callback_count();
  TheWindow().main.reset();
  EXPECT_EQ(frontend::event_callback_count(), callbacks - 1);
  frontend::set_main_window(nullptr);

  // With the dock gone the procedures still answer, but nothing is sent over the module server and
  // streaming reads as inactive.
  rc_test::WsRecorders ws;
  ws.clear();
  EXPECT_TRUE(rc_test::call_module(rc_test::request("sync")));
  EXPECT_TRUE(ProcCall("AddRtmpServiceProc")
                  .set_string("rtmpconfig", R"({"settings":{"server":"rtmp://x/y"}})")
                  .call());
  frontend::fire_event(OBS_FRONTEND_EVENT_PROFILE_CHANGED);
  castkit::testing::process_events();
  EXPECT_TRUE(ws.ws().empty());
  bool active = true;
  EXPECT_TRUE(ProcCall("__quintar_relay_cast_GetStreamingActive").set_ptr("active", &active).call());
  EXPECT_FALSE(active);
}
