#pragma once
// The calls the dock's painted widgets and downloads make into the webcam core.

#include <QString>

class QWidget;

#include <functional>

namespace quintar::wc::dock {

// CZiro360Impl::MovePanTilt on the current camera.
bool move_pan_tilt(int x, int y, bool move);
// GlobalService::RunInUI: queue fn to the UI thread; false (fn dropped) without a target.
bool run_in_ui(std::function<void()> fn);
// The OBS main window (parent of the dock's dialogs); null outside OBS.
QWidget *main_window();
// The plug-in's locale text of key (the key when it has none).
QString module_text(const char *key);

} // namespace quintar::wc::dock
