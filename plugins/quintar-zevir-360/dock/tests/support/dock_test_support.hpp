#pragma once
// Shared pieces of the dock's tests: the Qt application with the plug-in's images, synthetic
// mouse events, and rendered pictures saved into the build tree for a look.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QString>

#include "castkit/testing/http_server.hpp"
#include "net_resource.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QTranslator;
class QWidget;

namespace dock_test {

// The offscreen QApplication, with the plug-in's data folder set for the dock's images.
void init_qt();

// Plugs a simulated camera in and makes it the registry's current camera; returns its device
// path. reset_cameras() forgets every camera, device and setting.
std::string bind_sim_camera(const std::string &name = "Quintar Webcam",
                            const std::string &serial = "QW01A000001");
void reset_cameras();

// What a dock fixture starts from: the fake camera kinds registered, no camera, a fresh front end
// and configuration with main_window as OBS's main window, and video reset from the profile.
void start_clean(QWidget *main_window);

// The plug-in's English texts while it lives, as in OBS: module_text reads data/locale/en-US.ini
// and Qt's translation of a "Webcam." key (the form's texts) returns its locale text. Without
// one every key reads as itself. Create it before the widgets whose texts it should give.
class PluginTexts {
public:
  PluginTexts();
  ~PluginTexts();
  PluginTexts(const PluginTexts &) = delete;
  PluginTexts &operator=(const PluginTexts &) = delete;

private:
  std::unique_ptr<QTranslator> translator;
};

// OBS's own theme as Debian's OBS installs it, while it lives: the theme's style sheet on the
// application and the palette its "OBSTheme" block gives, as OBS applies them. installed() is
// false (and nothing is changed) when the theme's file is missing.
class ObsTheme {
public:
  explicit ObsTheme(const QString &name = QStringLiteral("Yami"));
  ~ObsTheme();
  ObsTheme(const ObsTheme &) = delete;
  ObsTheme &operator=(const ObsTheme &) = delete;
  bool installed() const { return applied; }

private:
  bool applied = false;
  QString previousSheet;
  QPalette previousPalette;
};

// A first base of fixtures whose members are widgets: the application exists before them.
struct QtReady {
  QtReady() { init_qt(); }
};

// Synthetic mouse events sent straight to w (positions in w's coordinates).
void press(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void move(QWidget *w, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton);
void release(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void enter(QWidget *w);
void leave(QWidget *w);

// Runs act on the widget find() returns, as soon as it returns one (checked every few
// milliseconds from whatever event loop runs, a nested one included); fails the test when none
// appears within a few seconds.
void when_shown(std::function<QWidget *()> find, std::function<void(QWidget *)> act);

// Runs act on the next modal dialog of that class, from inside its event loop.
template <typename Dialog> void on_next_dialog(std::function<void(Dialog *)> act)
{
  when_shown([] { return qobject_cast<Dialog *>(QApplication::activeModalWidget()); },
             [act](QWidget *w) { act(static_cast<Dialog *>(w)); });
}

// Opens a preset row's menu with its menu button and chooses the entry of that locale key with
// the keyboard, as a user does: the entry's handler runs inside the menu's own event loop.
void choose_in_menu(QAbstractButton *menuButton, const QString &key);

// The widget and its children painted into a transparent image, without the window background.
QImage render(QWidget *w);
// Saves the image under <build>/webcam-dock-renders/<name>.png and returns the path.
std::filesystem::path save_render(const QImage &image, const std::string &name);

// A fresh empty scratch folder under the build tree.
std::filesystem::path scratch_dir(const std::string &name);

// A file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);

// A downloader over a local HTTP server, with TMPDIR (its cache) in a scratch folder named after
// the running test.
class NetResourceFixture : public QtReady, public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // The server path of a resource.
  static std::string route(const std::string &name);

  std::filesystem::path temp;
  castkit::testing::HttpServer server;
  std::unique_ptr<NetResource> net;
};

} // namespace dock_test
