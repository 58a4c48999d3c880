/*
 * Test support for the relay plugin. It loads OBS plugin modules into a shared test host,
 * registers fake encoders and a fake service, records calls to the two WebSocket server procedures
 * and builds module-server requests. It also supplies temporary config folders, an event-pumping
 * wait and a UI-stall meter. Local TCP helpers round it out: a proxy that connects upstream late,
 * a listener that never accepts, an ffmpeg child acting as an RTMP receiver, and a filter that
 * pulls the status codes sent for one target.
 */
#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/qt_app.hpp"

#include <obs-module.h>

#include <QJsonDocument>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace rc_test {

namespace {

// Module .so files and their data folders are found here by module name.
constexpr char kSystemPlugins[] = "/usr/lib/x86_64-linux-gnu/obs-plugins";
constexpr char kSystemData[] = "/usr/share/obs/obs-plugins";

// Holds nothing used; it only gives create a distinct pointer to return and destroy to free.
struct FakeEncoder {
  int dummy = 0;
};

void *fake_create(obs_data_t *, obs_encoder_t *)
{
  return new FakeEncoder();
}
void fake_destroy(void *data)
{
  delete static_cast<FakeEncoder *>(data);
}
// Reports success but sets received to false, so an output using it runs without ever producing a
// packet.
bool fake_encode(void *, struct encoder_frame *, struct encoder_packet *, bool *received)
{
  *received = false;
  return true;
}
size_t fake_frame_size(void *)
{
  return 1024;
}

// Bitrate is a combo list of 96, 128, 192 and 256 with the second item, 128, disabled.
obs_properties_t *mf_aac_properties(void *)
{
  obs_properties_t *props = obs_properties_create();
  obs_property_t *list =
      obs_properties_add_list(props, "bitrate", "Bitrate", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  for (int rate : {96, 128, 192, 256})
    obs_property_list_add_int(list, std::to_string(rate).c_str(), rate);
  obs_property_list_item_disable(list, 1, true);
  return props;
}
obs_properties_t *int_aac_properties(void *)
{
  obs_properties_t *props = obs_properties_create();
  // Integer bitrate from 32 to 160 in steps of 64, so the valid values are 32, 96 and 160.
  obs_properties_add_int(props, "bitrate", "Bitrate", 32, 160, 64);
  return props;
}
obs_properties_t *zero_step_properties(void *)
{
  obs_properties_t *props = obs_properties_create();
  // A range of 48 to 480 with step 0, an input that any code walking the range by its step has to
  // cope with.
  obs_properties_add_int(props, "bitrate", "Bitrate", 48, 480, 0);
  return props;
}

// An encoder kind that encodes nothing (audio ones take frames of 1024 samples).
void register_fake_encoder(const char *id, obs_encoder_type type, const char *codec,
                           const char *(*name)(void *), obs_properties_t *(*props)(void *) = nullptr)
{
  // Zeroed first so every callback not set below stays null.
  obs_encoder_info info = {};
  info.id = id;
  info.type = type;
  info.codec = codec;
  info.get_name = name;
  info.create = fake_create;
  info.destroy = fake_destroy;
  info.encode = fake_encode;
  // Only audio kinds get a frame size; video ones leave it null.
  if (type == OBS_ENCODER_AUDIO)
    info.get_frame_size = fake_frame_size;
  info.get_properties = props;
  obs_register_encoder(&info);
}

void register_audio(const char *id, obs_properties_t *(*props)(void *))
{
  register_fake_encoder(
      id, OBS_ENCODER_AUDIO, "AAC", [](void *) { return "Fake AAC"; }, props);
}

const char *service_name(void *)
{
  return "Relaycast test service";
}
void *service_create(obs_data_t *, obs_service_t *)
{
  // The heap int exists only so destroy has something to free.
  return new int(0);
}
void service_destroy(void *data)
{
  delete static_cast<int *>(data);
}
// Forces video bitrate 1000 with keyint_sec 10, and audio bitrate 64. Either settings object may
// be null.
void service_apply(void *, obs_data_t *video, obs_data_t *audio)
{
  if (video) {
    obs_data_set_int(video, "bitrate", 1000);
    obs_data_set_int(video, "keyint_sec", 10);
  }
  if (audio)
    obs_data_set_int(audio, "bitrate", 64);
}

} // namespace

// Loads each named module once per process and caches whether it loaded, so a failed module is not
// retried and later calls still report it. The result is true only if every named module loaded:
// {a, b} with b failing gives false, and a later {a} gives true without reloading.
bool load_system_modules(const std::vector<std::string> &names)
{
  static std::mutex mutex;
  static std::map<std::string, bool> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  bool ok = true;
  for (const std::string &name : names) {
    auto it = loaded.find(name);
    if (it == loaded.end()) {
      const std::string path = std::string(kSystemPlugins) + "/" + name + ".so";
      const std::string data = std::string(kSystemData) + "/" + name;
      it = loaded.emplace(name, castkit::testing::ObsHost::instance().load_module(path, data) != nullptr)
               .first;
    }
    // Iteration continues after a failure, so every module is still attempted and cached.
    ok = ok && it->second;
  }
  return ok;
}

void register_fake_types()
{
  static std::once_flag once;
  // call_once makes repeated or concurrent calls register the fake kinds only once.
  std::call_once(once, [] {
    register_audio("mf_aac", mf_aac_properties);
    register_audio("zz_test_aac", int_aac_properties);
    register_audio("zz_zero_step_aac", zero_step_properties);

    register_fake_encoder("jim_nvenc", OBS_ENCODER_VIDEO, "h264", [](void *) { return "Fake NVENC"; });

    obs_service_info service = {};
    service.id = kTestService;
    service.get_name = service_name;
    service.create = service_create;
    service.destroy = service_destroy;
    service.apply_encoder_settings = service_apply;
    obs_register_service(&service);
  });
}

// Starts recording both server procedures by their exact signature strings and keeps pointers to
// the recorders that record_proc returns.
WsRecorders::WsRecorders()
    : ws_(&castkit::testing::record_proc("void __zqr_ws_OnProcRecivData()")),
      wss_(&castkit::testing::record_proc("void __zqr_wss_OnProcRecivData()"))
{
}

void WsRecorders::clear()
{
  ws_->clear();
  wss_->clear();
}

// Turns each recorded call into its message text and client_type integer, in the order calls()
// gives them.
static std::vector<Sent> collect(const castkit::testing::ProcRecorder &recorder)
{
  std::vector<Sent> out;
  for (const auto &call : recorder.calls())
    out.push_back({call.get_string("msg"), call.get_int("client_type")});
  return out;
}

std::vector<Sent> WsRecorders::ws() const
{
  return collect(*ws_);
}

std::vector<Sent> WsRecorders::wss() const
{
  return collect(*wss_);
}

// True once at least n calls have reached the ws procedure within timeout; the wss one is not
// checked.
bool WsRecorders::wait_ws(size_t n, std::chrono::milliseconds timeout) const
{
  return wait_until([&] { return ws_->count() >= n; }, timeout);
}

QJsonObject parse(const std::string &text)
{
  // Gives an empty object when the text is not JSON or not a JSON object.
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::string request(const std::string &command, const std::string &data)
{
  // data is inserted verbatim and must already be JSON, e.g. request("stop", R"({"is_all":1})").
  return R"({"type":"module","name":"obs_relay_cast","command":")" + command + R"(","data":)" + data + "}";
}

bool call_module(const std::string &msg, int client)
{
  // Invokes the module server's procedure the way a client would; the client number travels as
  // "client_t".
  return castkit::testing::ProcCall("obs_relay_cast_ModuleServerMethod")
      .set_string("msg", msg)
      .set_int("client_t", client)
      .call();
}

// The folder name carries two random numbers so parallel runs do not clash. With set_config_home,
// XDG_CONFIG_HOME is pointed at the folder, and any earlier value is remembered for the
// destructor.
TempDir::TempDir(bool set_config_home) : set_home(set_config_home)
{
  std::random_device rd;
  path = fs::temp_directory_path() / ("relaycast-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path);
  if (set_home) {
    if (const char *home = getenv("XDG_CONFIG_HOME")) {
      had_home = true;
      old_home = home;
    }
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
}

// Restores or removes XDG_CONFIG_HOME, then deletes the folder; the error_code overload keeps
// removal failures from throwing.
TempDir::~TempDir()
{
  if (set_home) {
    if (had_home)
      setenv("XDG_CONFIG_HOME", old_home.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ec;
  fs::remove_all(path, ec);
}

void write_file(const fs::path &path, const std::string &bytes)
{
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Drains host UI tasks before each check, so work posted to the UI thread can finish while the
// caller waits.
bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  auto &host = castkit::testing::ObsHost::instance();
  return castkit::testing::process_events_until(
      [&] {
        host.drain_ui_tasks();
        return pred();
      },
      timeout);
}

// Measures the longest gap in the event loop: a 5 ms timer records the time between its ticks, and
// action's own run time counts as one gap. It then waits up to 30 s for done, so later stalls are
// caught too. For example, action taking 3 ms and a later 250 ms tick gap give 250 ms.
std::chrono::milliseconds longest_ui_block(const std::function<void()> &action,
                                           const std::function<bool()> &done)
{
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{};
  Clock::time_point last = Clock::now();
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start();
  const Clock::time_point start = Clock::now();
  action();
  // Restarting the clock here keeps the next tick from counting action's time again.
  last = Clock::now();
  longest = std::max(longest, last - start);
  wait_until(done, std::chrono::seconds(30));
  return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

} // namespace rc_test

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonObject>

namespace rc_test {

// Listens on a kernel-chosen loopback port. If any setup call fails, port_ keeps its initial value
// and no thread starts.
LateServer::LateServer(int upstream_port, std::chrono::milliseconds delay) : upstream_port_(upstream_port)
{
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd_, 4) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this, delay] { run(delay); });
}

LateServer::~LateServer()
{
  // Set before the join so the 20 ms polls in run notice it and return.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  if (fd_ >= 0)
    ::close(fd_);
}

std::string LateServer::server() const
{
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live";
}

// Accepts one client, waits out delay, then connects to upstream_port_ and relays bytes both ways.
// answered_ marks the upstream connection, and client_bytes_ counts bytes read from the client.
void LateServer::run(std::chrono::milliseconds delay)
{
  // Waits for the condition in short steps, false once the server is being destroyed.
  auto wait_for = [this](int fd, short events) {
    pollfd p{fd, events, 0};
    while (!stop_) {
      if (poll(&p, 1, 20) > 0)
        return true;
    }
    return false;
  };
  if (!wait_for(fd_, POLLIN))
    return;
  const int client = accept(fd_, nullptr, nullptr);
  if (client < 0)
    return;
  const auto answer_at = std::chrono::steady_clock::now() + delay;
  // Sleeps in 10 ms steps so destruction during the delay is not held up.
  while (!stop_ && std::chrono::steady_clock::now() < answer_at)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int upstream = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(upstream_port_));
  if (!stop_ && upstream >= 0 && connect(upstream, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
    answered_ = true;
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    char buffer[16384];
    while (!stop_) {
      if (poll(fds, 2, 20) <= 0)
        continue;
      bool closed = false;
      // fds[0] is the client and fds[1] the upstream. Each read goes to the other side, and a zero
      // read, an error or a short send ends the relay.
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        const ssize_t n = recv(fds[i].fd, buffer, sizeof(buffer), 0);
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
        if (n <= 0 || send(fds[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
          closed = true;
          break;
        }
        if (i == 0)
          client_bytes_ += static_cast<size_t>(n);
      }
      if (closed)
        break;
    }
  }
  if (upstream >= 0)
    ::close(upstream);
  ::close(client);
}

// Binding port 0 lets the kernel choose a free port, whose number is read back before closing.
int free_port()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Scans IPv4 entries for state 0A whose local address ends in the port as four uppercase hex
// digits, e.g. 1935 gives ":078F".
bool port_listening(int port)
{
  // Reading the kernel's table does not take the listener's one connection.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[16];
  snprintf(wanted, sizeof(wanted), ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted)
      return true;
  }
  return false;
}

// Listens with a full backlog but never accepts, so connections complete in the kernel and then
// get no answer.
SilentListener::SilentListener()
{
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
      listen(fd_, SOMAXCONN) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close();
    return;
  }
  port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener()
{
  close();
}

void SilentListener::close()
{
  if (fd_ >= 0)
    ::close(fd_);
  // Resetting to -1 makes a second close, as from the destructor, do nothing.
  fd_ = -1;
}

std::string SilentListener::server() const
{
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live";
}

// A port of 0 takes one from free_port.
RtmpListener::RtmpListener(int port, std::string key) : port_(port ? port : free_port()), key_(std::move(key))
{
}

RtmpListener::~RtmpListener()
{
  kill();
}

std::string RtmpListener::server() const
{
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live";
}

// Replaces any running child with ffmpeg listening at server()/key_ and discarding what it
// receives; the child exits with 127 if ffmpeg cannot run. Returns true once the port is
// listening, and false if fork fails, the child exits first or 30 s pass.
bool RtmpListener::start()
{
  kill();
  const std::string url = server() + "/" + key_;
  pid_ = fork();
  if (pid_ == 0) {
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-listen", "1", "-i", url.c_str(), "-f",
           "null", "-", static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid_ < 0)
    return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (port_listening(port_))
      return true;
    if (!running())
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool RtmpListener::running()
{
  if (pid_ <= 0)
    return false;
  int status = 0;
  // WNOHANG keeps this from blocking; once reaped, pid_ becomes -1 so later calls report false.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void RtmpListener::kill()
{
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting reaps the killed child so no zombie is left.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

// Collects the codes of "status" messages for id on the ws server in sending order, skipping other
// commands and ids.
std::vector<int> statuses(const WsRecorders &ws, const std::string &id)
{
  std::vector<int> out;
  for (const Sent &sent : ws.ws()) {
    const QJsonObject message = parse(sent.msg);
    const QJsonObject data = message["data"].toObject();
    if (message["command"].toString() == "status" && data["service"].toString().toStdString() == id)
      out.push_back(data["status"].toInt());
  }
  return out;
}

} // namespace rc_test
