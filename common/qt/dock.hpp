#pragma once
// A plug-in's dock on OBS's main window: added to a dock area, and at exit taken out of the
// window and deleted, unless the window has deleted it already.

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>

namespace quintar::qt {

// OBS's main window (from the front end); null outside OBS's program or before it exists.
QMainWindow *obs_main_window();

class DockHandle {
public:
  DockHandle() = default;
  // Does not remove the dock: call remove() at exit (the main window may be gone at static
  // destruction).
  ~DockHandle() = default;
  DockHandle(const DockHandle &) = delete;
  DockHandle &operator=(const DockHandle &) = delete;

  // Adds dock to area of main (OBS's main window when null). false, and the dock untouched,
  // without a main window or dock, or while another dock is held.
  bool add(QDockWidget *dock, Qt::DockWidgetArea area, QMainWindow *main = nullptr);
  // The dock, or null once removed or deleted by someone else.
  QDockWidget *get() const { return dock_.data(); }
  // Takes the dock out of its main window and deletes it; nothing when it is gone already.
  void remove();

private:
  QPointer<QDockWidget> dock_;
  QPointer<QMainWindow> main_;
};

} // namespace quintar::qt
