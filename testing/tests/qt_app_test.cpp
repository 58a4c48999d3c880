/*
 * Tests the shared offscreen QApplication, the event pump with its timeout, and a fake front end
 * that gives plug-in code a real main window and routes dock registration through a handler the
 * test sets.
 */
#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

using namespace castkit::testing;
namespace fe = castkit::testing::frontend;

TEST(QtApp, OneOffscreenApplicationPerBinary)
{
  QApplication *app = qt_app();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(qt_app(), app);
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");

  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  EXPECT_TRUE(process_events_until([&] { return fired; }));
  // With a predicate that never holds, the pump gives up after 20 ms and returns false.
  EXPECT_FALSE(process_events_until([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(QtApp, MainWindowAndDocksThroughTheFakeFrontEnd)
{
  qt_app();
  QMainWindow window;
  fe::set_main_window(&window);
  fe::set_add_dock_handler([&](void *dock) -> void * {
    auto *d = static_cast<QDockWidget *>(dock);
    window.addDockWidget(Qt::RightDockWidgetArea, d);
    // This action is what obs_frontend_add_dock hands back below.
    return d->toggleViewAction();
  });

  // What a plug-in does with the front end's main window.
  auto *main = static_cast<QMainWindow *>(obs_frontend_get_main_window());
  ASSERT_EQ(main, &window);
  auto *dock = new QDockWidget("Castkit dock", main);
  auto *action = static_cast<QAction *>(obs_frontend_add_dock(dock));
  ASSERT_NE(action, nullptr);
  window.show();
  EXPECT_TRUE(process_events_until([&] { return dock->isVisible(); }));
  action->trigger();
  EXPECT_TRUE(process_events_until([&] { return !dock->isVisible(); }));

  QPointer<QDockWidget> watched = dock;
  dock->deleteLater();
  // deleteLater only runs from the event loop; the QPointer turns null once the dock is gone.
  EXPECT_TRUE(process_events_until([&] { return watched.isNull(); }));
  // Drops the window and handler set above before the stack window is destroyed.
  fe::reset();
}
