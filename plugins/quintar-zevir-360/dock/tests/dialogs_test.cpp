/*
 * Tests the remote-control dialog with a local TCP server as the target of the address probe, and
 * the gesture dialog with a test HTTP server behind NetResource. The remote-control tests cover
 * the code drawn at once without the relay server, link building and encoding, the one-module
 * white border, the refresh cycle, the fallback timer and a token too long to encode. Their order
 * matters, because the relay procedure cannot be removed once a test has recorded it. The gesture
 * tests cover a cached animation, a dialog destroyed before its delivery, and a failed download.
 */
#include "dock_host.hpp"
#include "dock_test_support.hpp"
#include "net_resource.hpp"
#include "remote_control_dialog.hpp"
#include "video_demo_dialog.hpp"

#include "castkit/testing/http_server.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using castkit::testing::ObsHost;
using castkit::testing::process_events;
using castkit::testing::process_events_until;

namespace {

std::string loading_gif()
{
  // Falls back to the working directory when CASTKIT_SOURCE_DIR is unset.
  const char *src = std::getenv("CASTKIT_SOURCE_DIR");
  return dock_test::read_file(fs::path(src ? src : ".") /
                              "plugins/quintar-zevir-360/data/images/remoteControlLoading.gif");
}

// ---- remote-control dialog ---------------------------------------------------------------
// The first test runs before any test registers the relay server's procedure (libobs cannot
// remove one again): keep it first.

class RemoteControlTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dock_test::init_qt();
    // With the probe listening on localhost, LocalIPv4 connects to it and reports 127.0.0.1.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    auto s = quintar::wc::dock::settings();
    s.remote_page_host = "https://remote.test";
    s.ip_probe_host = "127.0.0.1";
    s.ip_probe_port = probe.serverPort();
    quintar::wc::dock::set_settings(s);
  }
  QTcpServer probe; // stands in for the Internet route the address probe connects to
};

TEST_F(RemoteControlTest, WithoutTheRelayServerTheCodeIsDrawnAtOnce)
{
  // No relay procedure is registered yet, so the relay call fails and the constructor draws the
  // code at once without creating the timer.
  RemoteControlDialog dialog;
  EXPECT_TRUE(dialog.IsQRCodeReady());
  EXPECT_EQ(dialog.fallbackTimer(), nullptr);
  EXPECT_TRUE(dialog.form()->buttion_RefreshQRCode->isEnabled());
  // 11002 is the port get_port returns in this test host.
  EXPECT_EQ(dialog.lastUrlWithoutToken(), "https://remote.test/UploadFiles/camera-remote-control/"
                                          "index.html?quintarflag=1&ip=127.0.0.1&port=11002&v=4");
  EXPECT_EQ(dialog.form()->lableIpAdress->text(), "127.0.0.1");
  EXPECT_TRUE(dialog.form()->lableIpAdress->isHidden());
  EXPECT_TRUE(dialog.form()->label_2->isHidden());
  EXPECT_EQ(dialog.size(), QSize(615, 542));
  dialog.show();
  process_events();
  dock_test::save_render(dialog.grab().toImage(), "remote-control-dialog");
}

TEST_F(RemoteControlTest, LinkText)
{
  const struct {
    const char *token;
    const char *tail;
  } cases[] = {
      {"", "&port=11002&v=4"},
      {"abc-._~XYZ09", "&port=11002&token=abc-._~XYZ09&v=4"},
      {"a b/+=&?", "&port=11002&token=a%20b%2F%2B%3D%26%3F&v=4"},
      {"\xC3\xA9", "&port=11002&token=%C3%A9&v=4"},
  };
  for (const auto &c : cases) {
    const std::string url = RemoteControlDialog::BuildUrl("https://h", "10.0.0.2", 11002, c.token);
    EXPECT_EQ(
        url, std::string("https://h/UploadFiles/camera-remote-control/index.html?quintarflag=1&ip=10.0.0.2") +
                 c.tail);
  }
}

TEST_F(RemoteControlTest, WhiteBorderOfOneModuleAtEverySize)
{
  const struct {
    size_t length;
    int version;
  } cases[] = {{5, 1}, {200, 10}, {2300, 40}};
  for (const auto &c : cases) {
    int modules = 0;
    const QImage image = RemoteControlDialog::DrawQRCode(std::string(c.length, 'q'), 180, &modules).toImage();
    ASSERT_EQ(modules, 17 + 4 * c.version) << c.length;
    // s is the module size. Version 1: 21 modules, s of about 7.83, corner 11 and outer 173.
    // Version 40: 177 modules, s of about 1.006, so a one-pixel strip at the top and left, and
    // outer 179.
    const double s = 180.0 / (modules + 2);
    const int corner = static_cast<int>(1.5 * s);              // the middle of the first module
    const int outer = static_cast<int>((modules + 1) * s) + 1; // first pixel past it
    for (int i = 0; i < 180; ++i) {
      // The first int(s) rows and columns, the top and left border, must be white.
      for (int edge = 0; edge < static_cast<int>(s); ++edge) {
        ASSERT_EQ(image.pixelColor(i, edge), QColor(Qt::white)) << c.version;
        ASSERT_EQ(image.pixelColor(edge, i), QColor(Qt::white)) << c.version;
      }
      // Everything from outer onward, the bottom and right border, must be white.
      for (int edge = outer; edge < 180; ++edge) {
        ASSERT_EQ(image.pixelColor(i, edge), QColor(Qt::white)) << c.version;
        ASSERT_EQ(image.pixelColor(edge, i), QColor(Qt::white)) << c.version;
      }
    }
    // The finder pattern's corner module is dark.
    EXPECT_EQ(image.pixelColor(corner, corner), QColor(Qt::black)) << c.version;
    dock_test::save_render(image, "qr-version-" + std::to_string(c.version));
  }
}

TEST_F(RemoteControlTest, RefreshShowsLoadingAndAsksAgain)
{
  // Recording the procedure makes the relay call succeed and counts each call.
  auto &relay = castkit::testing::record_proc("void __quintar_relay_server_RefreshProxyWebcamToken()");
  RemoteControlDialog dialog;
  EXPECT_EQ(relay.count(), 1u);
  EXPECT_FALSE(dialog.IsQRCodeReady());
  ASSERT_NE(dialog.fallbackTimer(), nullptr);
  EXPECT_TRUE(dialog.fallbackTimer()->isActive());
  EXPECT_EQ(dialog.fallbackTimer()->interval(), 15000);
  EXPECT_FALSE(dialog.form()->buttion_RefreshQRCode->isEnabled());
  EXPECT_NE(dialog.form()->labelQRCodePic->movie(), nullptr);

  // A token given directly draws the code, removes the movie and stops the timer.
  dialog.UpdateQRCode("tok en");
  EXPECT_TRUE(dialog.IsQRCodeReady());
  EXPECT_FALSE(dialog.fallbackTimer()->isActive());
  EXPECT_EQ(dialog.form()->labelQRCodePic->movie(), nullptr);
  EXPECT_TRUE(dialog.form()->buttion_RefreshQRCode->isEnabled());

  // click reaches the slot connected by name, which shows loading and calls the relay again.
  dialog.form()->buttion_RefreshQRCode->click();
  EXPECT_EQ(relay.count(), 2u);
  EXPECT_FALSE(dialog.IsQRCodeReady());
  EXPECT_TRUE(dialog.fallbackTimer()->isActive());
  EXPECT_FALSE(dialog.form()->buttion_RefreshQRCode->isEnabled());
  // One loading animation at a time, however often loading is shown.
  dialog.ShowLoading();
  dialog.ShowLoading();
  process_events();
  // Repeated ShowLoading calls leave exactly one QMovie child on the label.
  EXPECT_EQ(dialog.form()->labelQRCodePic->findChildren<QMovie *>().size(), 1);
}

TEST_F(RemoteControlTest, FallbackTimerActsOnlyWhileShownAndWaiting)
{
  castkit::testing::record_proc("void __quintar_relay_server_RefreshProxyWebcamToken()");
  RemoteControlDialog dialog;
  // A 1 ms interval makes the timeout fire within the 100 ms event loop that follows.
  dialog.fallbackTimer()->setInterval(1);
  dialog.fallbackTimer()->start();
  // Runs events for the full 100 ms, since the stop condition is never true.
  process_events_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(dialog.IsQRCodeReady()); // hidden: nothing

  dialog.show();
  EXPECT_TRUE(process_events_until([&] { return dialog.IsQRCodeReady(); }));
  // done must leave the fallback timer stopped.
  dialog.done(0);
  EXPECT_FALSE(dialog.fallbackTimer()->isActive());
}

TEST_F(RemoteControlTest, TokenTooLongForAnyCodeDrawsTheLinkWithoutIt)
{
  castkit::testing::record_proc("void __quintar_relay_server_RefreshProxyWebcamToken()");
  RemoteControlDialog dialog;
  // About 4000 characters exceed even the largest code, so the encoder throws and the link without
  // the token is drawn.
  const std::string token = "SECRET" + std::string(4000, 'k');
  ObsHost::instance().clear_log();
  dialog.UpdateQRCode(token);
  EXPECT_TRUE(dialog.IsQRCodeReady());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const QPixmap pixmap = dialog.form()->labelQRCodePic->pixmap();
#else
  const QPixmap pixmap = dialog.form()->labelQRCodePic->pixmap(Qt::ReturnByValue);
#endif
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_EQ(pixmap.size(), QSize(180, 180));
  EXPECT_TRUE(ObsHost::instance().log_contains("drawn without the token"));
  // The token's prefix must not appear anywhere in the log.
  EXPECT_FALSE(ObsHost::instance().log_contains("SECRET"));
}

// ---- gesture demonstration dialog ---------------------------------------------------------

using VideoDemoTest = dock_test::NetResourceFixture;

TEST_F(VideoDemoTest, CachedAnimationPlaysAtOnce)
{
  // The first dialog downloads and caches the file; the second, built after the first is gone,
  // must receive its movie during construction.
  server.serve_bytes(route("webcam2_Palm.gif"), loading_gif(), "\"a\"");
  {
    VideoDemoDialog first("Track", "webcam2_Palm.gif", "Raise your palm", nullptr, net.get());
    ASSERT_TRUE(process_events_until([&] { return first.movieLabel()->movie() != nullptr; }));
  }
  VideoDemoDialog dialog("Track", "webcam2_Palm.gif", "Raise your palm", nullptr, net.get());
  // Checked without running any events, so the cached delivery has to be synchronous.
  ASSERT_NE(dialog.movieLabel()->movie(), nullptr);
  EXPECT_EQ(dialog.movieLabel()->movie()->scaledSize(), QSize(563, 324));
  EXPECT_EQ(dialog.movieLabel()->size(), QSize(563, 324));
}

TEST_F(VideoDemoTest, ADialogGoneBeforeItsDeliveryIsNotReached)
{
  // Serving 4096 bytes every 50 ms keeps the download running while the dialogs are destroyed.
  server.serve_slow(route("webcam2_L.gif"), loading_gif(), 4096, std::chrono::milliseconds(50));
  // Escape rejects without a close event; the dialog is then destroyed while downloading.
  auto *dialog = new VideoDemoDialog("Zoom", "webcam2_L.gif", "Make an L", nullptr, net.get());
  // reject ends the dialog without a close event, so only the destructor detaches.
  dialog->reject();
  delete dialog;

  // A dialog whose success is already queued when it goes.
  auto *second = new VideoDemoDialog("Zoom", "webcam2_L.gif", "Make an L", nullptr, net.get());
  std::wstring file;
  // cache_file gives the path the download writes to, so the loop below can wait for it.
  ASSERT_TRUE(NetResource::cache_file("webcam2_L.gif", "", file));
  // Wait without running Qt events, so the delivery stays queued.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(file));
  // Deleting after the file exists, but before events run, leaves any success delivery queued for
  // a dialog that is gone.
  delete second;
  process_events(); // a queued delivery, if any, must find no dialog
  SUCCEED();
}

TEST_F(VideoDemoTest, FailureOnlyLogs)
{
  server.serve_status(route("webcam2_L.gif"), 404);
  ObsHost::instance().clear_log();
  VideoDemoDialog dialog("Zoom", "webcam2_L.gif", "Make an L", nullptr, net.get());
  // Waits up to 20 s for the log line the 404 produces, with code 103.
  EXPECT_TRUE(ObsHost::instance().wait_for_log("Get net resource: webcam2_L.gif error. code: 103",
                                               std::chrono::seconds(20)));
  // A failed download sets no movie.
  EXPECT_EQ(dialog.movieLabel()->movie(), nullptr);
}

} // namespace
