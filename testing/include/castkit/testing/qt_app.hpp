#pragma once
// Qt in tests: one QApplication per test binary, on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise (CTest sets it to offscreen). Link castkit-testing-qt.
//
//   auto *app = castkit::testing::qt_app();
//   QMainWindow window;
//   castkit::testing::process_events_until([&] { return window.isVisible(); });

#include <chrono>
#include <functional>

class QApplication;

namespace castkit::testing {

// Creates the QApplication on first use (on the calling thread, which must be the main thread)
// and returns it; later calls return the same one. It is deleted when all tests have run.
QApplication *qt_app();

// Runs pending Qt events (posted events and deferred deletes included).
void process_events();
// Runs Qt events until pred() is true or the time runs out; returns pred()'s last result.
bool process_events_until(const std::function<bool()> &pred,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace castkit::testing
