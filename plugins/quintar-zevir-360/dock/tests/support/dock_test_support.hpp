#pragma once
// Shared pieces of the dock's tests: the Qt application with the plug-in's images, synthetic
// mouse events, and rendered pictures saved into the build tree for a look.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include "castkit/testing/http_server.hpp"
#include "net_resource.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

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
