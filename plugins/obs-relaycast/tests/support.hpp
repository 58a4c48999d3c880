#pragma once
// Shared helpers of the multi-output plug-in's tests: Debian's OBS modules opened by path, fake
// encoder and service types for what only exists on other systems, the module server's
// outgoing messages and a private configuration folder.

#include "castkit/testing/procs.hpp"

#include <obs.h>

#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rc_test {

namespace fs = std::filesystem;

// Opens the named modules of Debian's OBS (e.g. "obs-x264") once per process, with their data
// folders; false when one is missing or fails.
bool load_system_modules(const std::vector<std::string> &names);

// Fake types registered once per process:
// - "mf_aac": AAC, list "bitrate" 96, 128 (disabled), 192, 256;
// - "zz_test_aac": AAC, integer "bitrate" 32 to 160 in steps of 64;
// - "zz_zero_step_aac": AAC, integer "bitrate" 48 to 480 with step 0;
// - "jim_nvenc": h264;
// - service "relaycast_test_service": its encoder settings become bitrate 1000, keyint_sec 10.
void register_fake_types();
inline constexpr char kTestService[] = "relaycast_test_service";

// The messages sent through "__zqr_ws_OnProcRecivData" (and the wss twin).
struct Sent {
  std::string msg;
  int64_t client = 0;
};
class WsRecorders {
public:
  WsRecorders();
  void clear();
  std::vector<Sent> ws() const;
  std::vector<Sent> wss() const;
  bool wait_ws(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
  castkit::testing::ProcRecorder *ws_;
  castkit::testing::ProcRecorder *wss_;
};
// A message's JSON as a Qt object.
QJsonObject parse(const std::string &text);

// A module request's text and a call of the module's procedure (client 0: the default).
std::string request(const std::string &command, const std::string &data = "{}");
bool call_module(const std::string &msg, int client = 0);

// A temporary folder removed with everything in it; with set_config_home, $XDG_CONFIG_HOME
// points at it until it goes.
struct TempDir {
  explicit TempDir(bool set_config_home = false);
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  fs::path path;
  std::string old_home;
  bool had_home = false;
  bool set_home;
};

void write_file(const fs::path &path, const std::string &bytes);

// The longest time the UI thread (the caller) spent away from its event loop while action ran
// and then until done() held (or 30 s passed).
std::chrono::milliseconds longest_ui_block(
    const std::function<void()> &action, const std::function<bool()> &done = [] { return true; });
// What the UI thread may spend on one action around a target that connects: the bound of half a
// second with room for a loaded machine.
inline constexpr std::chrono::milliseconds kUiBlockLimit{1500};

// Runs Qt events and drained libobs UI tasks until pred() or the time runs out.
bool wait_until(const std::function<bool()> &pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Clears the profile sections the encoder handlers read.
void clear_output_profile();
// A cleared profile whose simple output mode streams with x264 (ultrafast, 800 + 128 kbit/s).
void use_simple_x264_profile();

} // namespace rc_test

namespace rc_test {

// A real RTMP listener: "ffmpeg -listen 1 -i rtmp://127.0.0.1:PORT/live/KEY -f null -" as a child
// process. One stream each; it ends when the stream ends.
class RtmpListener {
public:
  explicit RtmpListener(int port = 0, std::string key = "key");
  ~RtmpListener();
  RtmpListener(const RtmpListener &) = delete;
  RtmpListener &operator=(const RtmpListener &) = delete;

  // Starts ffmpeg and waits until its socket listens; false when it does not.
  bool start();
  // Kills ffmpeg (SIGKILL) and reaps it.
  void kill();
  bool running();
  int port() const { return port_; }
  std::string server() const; // "rtmp://127.0.0.1:PORT/live"
  const std::string &key() const { return key_; }

private:
  int port_;
  std::string key_;
  int pid_ = -1;
};

// A TCP listener on 127.0.0.1 that never accepts and never answers: the kernel completes each
// connection, so an RTMP client stays in its handshake until it gives up or this closes.
class SilentListener {
public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener &) = delete;
  SilentListener &operator=(const SilentListener &) = delete;
  bool listening() const { return fd_ >= 0; }
  // Closes the socket: waiting connections are reset.
  void close();
  std::string server() const; // "rtmp://127.0.0.1:PORT/live"

private:
  int fd_ = -1;
  int port_ = 0;
};

// An RTMP server that answers late: it takes one connection at once, and only after the delay
// connects it to the given listener's port and passes the bytes both ways.
class LateServer {
public:
  LateServer(int upstream_port, std::chrono::milliseconds delay);
  ~LateServer();
  LateServer(const LateServer &) = delete;
  LateServer &operator=(const LateServer &) = delete;
  std::string server() const; // "rtmp://127.0.0.1:PORT/live"
  // Whether the connection reached the listener, and what the client has sent through it.
  bool answered() const { return answered_; }
  size_t client_bytes() const { return client_bytes_; }

private:
  void run(std::chrono::milliseconds delay);
  int fd_ = -1;
  int port_ = 0;
  int upstream_port_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};
  std::atomic<size_t> client_bytes_{0};
  std::thread thread_;
};

// A local TCP port that nothing listens on (bound once, then closed).
int free_port();
// Whether a socket listens on 127.0.0.1:port.
bool port_listening(int port);

// Answers the next modal message box with a button; records its text.
struct BoxAnswer {
  explicit BoxAnswer(QMessageBox::StandardButton button)
  {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, button]() {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        timer.stop();
        text = box->text();
        box->button(button)->click();
      }
    });
    timer.start();
  }
  QTimer timer;
  QString text;
};

// The "status" notifications sent for a target id, in order.
std::vector<int> statuses(const WsRecorders &ws, const std::string &id);

} // namespace rc_test
