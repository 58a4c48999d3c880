// A dock on a real main window (offscreen): added to its area, removed and deleted at exit,
// and a dock the window deleted first is left alone.
#include "common/qt/dock.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QDockWidget>
#include <QMainWindow>
#include <gtest/gtest.h>

using quintar::qt::DockHandle;

TEST(Dock, AddsToTheMainWindowAndRemovesAtExit)
{
  castkit::testing::qt_app();
  QMainWindow window;
  castkit::testing::frontend::set_main_window(&window);
  EXPECT_EQ(quintar::qt::obs_main_window(), &window);

  DockHandle handle;
  auto *dock = new QDockWidget("dock");
  QPointer<QDockWidget> watch(dock);
  ASSERT_TRUE(handle.add(dock, Qt::LeftDockWidgetArea));
  EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
  EXPECT_EQ(dock->parent(), &window);
  QDockWidget second("second");
  EXPECT_FALSE(handle.add(&second, Qt::RightDockWidgetArea)) << "one dock per handle";

  handle.remove();
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(handle.get(), nullptr);
  handle.remove(); // twice: nothing
  castkit::testing::frontend::reset();
}

TEST(Dock, NothingWithoutAMainWindowAndNothingAfterTheWindowWentFirst)
{
  castkit::testing::qt_app();
  castkit::testing::frontend::reset();
  DockHandle none;
  QDockWidget loose("loose");
  EXPECT_FALSE(none.add(&loose, Qt::RightDockWidgetArea));
  EXPECT_EQ(none.get(), nullptr);

  DockHandle handle;
  {
    auto *window = new QMainWindow;
    ASSERT_TRUE(handle.add(new QDockWidget("child"), Qt::RightDockWidgetArea, window));
    EXPECT_NE(handle.get(), nullptr);
    delete window; // deletes the dock with it
  }
  EXPECT_EQ(handle.get(), nullptr);
  handle.remove();
}
