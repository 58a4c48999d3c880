/*
 * Gives the tests one QApplication, created on demand on the offscreen platform, or reuses an
 * application that already exists. A gtest environment destroys the one made here after all tests,
 * and helpers pump its event loop, optionally until a predicate holds.
 */
#include "castkit/testing/qt_app.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace castkit::testing {
namespace {

std::unique_ptr<QApplication> app;

// The application goes when the tests are done, before libobs shuts down and before static
// destructors run (Qt's own globals are gone by then).
class QtEnvironment : public ::testing::Environment {
public:
  void TearDown() override
  {
    if (app) {
      // Events are handled first, so objects scheduled with deleteLater are destroyed while the
      // application still exists.
      process_events();
      app.reset();
    }
  }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QApplication *qt_app()
{
  if (!app) {
    // An existing application is not owned here and is never reset by TearDown.
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
      return existing;
    // Overwrite 0 keeps a platform that the environment already chose.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static: QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "castkit-test";
    static char *argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  return app.get();
}

void process_events()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool process_events_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    process_events();
    if (pred())
      return true;
    // The predicate is checked at least once, even with a zero timeout.
    if (timer.elapsed() >= timeout.count())
      return false;
    QThread::msleep(2);
  }
}

} // namespace castkit::testing
