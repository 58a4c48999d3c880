/*
 * Builds the test doubles that the service tests share and hands them to the code under test
 * through ServiceHooks. ScriptedDialog answers each confirm box with a preset button, or holds it
 * open until close(), and records every request. RecordingLauncher records each launch and can be
 * told to fail. ServiceTest owns private folders, an HTTP and an HTTPS check server, a clock
 * value, and the main-window and running-process switches. The hook lambdas read these members
 * only when they are called, so a test can change them between steps and the service sees the
 * change.
 */
#pragma once
// The update flows and service under test: private folders, a local check server, a scripted
// dialog, a recording launcher, a test clock.

#include "support.hpp"

#include "castkit/testing/http_server.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "common/json/cjson_object.hpp"
#include "update_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quintar::pu {
// The flows inside a service (its friend).
struct ServiceAccess {
  static InstallerFlow &installer(UpdateService &service) { return service.installer_; }
  static DistFlow &dist(UpdateService &service) { return service.dist_; }
};
} // namespace quintar::pu

namespace update_test {

using quintar::pu::ConfirmDialog;
using quintar::pu::DialogRequest;

// Answers each box by a script: a button (6 cancel label, 7 install label), or kHold to keep it
// open until close().
class ScriptedDialog : public ConfirmDialog {
public:
  static constexpr int kHold = -1;

  // Records the request first, so opened() counts held and answered boxes alike. A held box keeps
  // its callback and wakes wait_held. An answered box calls done only after unlocking, so a
  // callback that reaches back into this dialog cannot deadlock on mutex_.
  void open(const DialogRequest &request, Done done) override
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    int answer = answer_;
    if (answer == kHold) {
      held_ = std::move(done);
      cv_.notify_all();
      return;
    }
    cv_.notify_all();
    lock.unlock();
    done(answer);
  }

  // Counts every close, even when nothing is held. A held box is answered with kButtonYes outside
  // the lock, so the asker sees the close as that button.
  void close() override
  {
    Done done;
    {
      std::lock_guard lock(mutex_);
      ++closes_;
      done = std::move(held_);
      held_ = nullptr;
    }
    if (done)
      done(quintar::pu::kButtonYes);
  }

  // Clears history between table rows; a held callback is dropped without being called, and the
  // scripted answer is kept.
  void reset()
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
    closes_ = 0;
    held_ = nullptr;
  }
  void set_answer(int answer)
  {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  std::vector<DialogRequest> requests() const
  {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t opened() const { return requests().size(); }
  int closes() const
  {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  // Waits up to 10 seconds for a box to be held; false means none was held in time, and callers
  // assert on it.
  bool wait_held()
  {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ != nullptr; });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DialogRequest> requests_;
  // By default each box gets kButtonNo, which the confirm prompt takes as consent to install.
  int answer_ = quintar::pu::kButtonNo;
  Done held_;
  int closes_ = 0;
};

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
};

class RecordingLauncher {
public:
  // Each launch is recorded, even a failing one. The result's first member is !fail_ and its
  // second member is 2 on failure, 0 otherwise.
  quintar::platform::LaunchResult operator()(const std::string &program, const std::vector<std::string> &args)
  {
    std::lock_guard lock(mutex_);
    launches_.push_back({program, args});
    return {!fail_, fail_ ? 2 : 0};
  }
  std::vector<Launch> launches() const
  {
    std::lock_guard lock(mutex_);
    return launches_;
  }
  void reset()
  {
    std::lock_guard lock(mutex_);
    launches_.clear();
    // Reset also clears a failure set by an earlier row.
    fail_ = false;
  }
  void set_fail(bool fail)
  {
    std::lock_guard lock(mutex_);
    fail_ = fail;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  bool fail_ = false;
};

// The JSON of a message sent through a WebSocket server's procedure, and its members.
inline neb::CJsonObject message_of(const castkit::testing::RecordedCall &call)
{
  neb::CJsonObject json;
  json.Parse(call.get_string("msg"));
  return json;
}
inline int json_code(const neb::CJsonObject &json)
{
  int32_t code = -1;
  json.Get("code", code);
  return code;
}
inline std::string json_text(const neb::CJsonObject &json, const char *key)
{
  std::string value;
  json.Get(key, value);
  return value;
}

// These are the check endpoints served by the local server; hooks() points the settings at them.
inline constexpr char kCastkitPath[] = "/app/getUpdate/obs/winx64";
inline constexpr char kDistPath[] = "/app/getUpdate/lumaview/win";

class ServiceTest : public ::testing::Test {
protected:
  ServiceTest()
  {
    // ObsHost is a single shared instance, so its log is cleared here and log_has then sees only
    // this test's lines.
    castkit::testing::ObsHost::instance().clear_log();
    dialog = std::make_shared<ScriptedDialog>();
    launcher = std::make_shared<RecordingLauncher>();
  }

  // Each call makes fresh hooks for OBS 29.0.2, aimed at the local servers and the HTTPS server's
  // CA file. main_window returns the fixture's address as a non-null token only while
  // has_main_window is true.
  quintar::pu::ServiceHooks hooks()
  {
    quintar::pu::ServiceHooks h;
    h.settings.obs_version = MAKE_SEMANTIC_VERSION(29, 0, 2);
    h.settings.castkit_check_url = server.url(kCastkitPath);
    h.settings.dist_check_url = server.url(kDistPath);
    h.settings.ca_file = https.ca_file();
    h.dialog = dialog;
    h.main_window = [this]() -> void * { return has_main_window.load() ? this : nullptr; };
    h.now_seconds = [this] { return now.load(); };
    // The shared_ptr is copied into the launch hook, so the hook holds its own reference to the
    // launcher.
    auto l = launcher;
    h.launch = [l](const std::string &p, const std::vector<std::string> &a) { return (*l)(p, a); };
    h.process_running = [this](const std::string &name) { return name == running_process; };
    return h;
  }

  // The check server's reply to the suite check.
  void castkit_reply(const std::string &json)
  {
    server.serve_bytes(kCastkitPath, json, {}, "application/json");
  }
  void dist_reply(const std::string &json) { server.serve_bytes(kDistPath, json, {}, "application/json"); }
  std::string castkit_update_json(const std::string &version, const std::string &url)
  {
    // The JSON is built by concatenation without escaping, so callers pass versions and URLs that
    // contain no quotes.
    return R"({"hasUpdate":true,"version":")" + version + R"(","url":")" + url + R"("})";
  }

  bool log_has(const std::string &text) { return castkit::testing::ObsHost::instance().log_contains(text); }

  ConfigFolders folders;
  castkit::testing::HttpServer server;
  castkit::testing::HttpsServer https;
  std::shared_ptr<ScriptedDialog> dialog;
  std::shared_ptr<RecordingLauncher> launcher;
  // The starting clock value for now_seconds; tests may move it.
  std::atomic<int64_t> now{1'000'000};
  std::atomic<bool> has_main_window{true};
  // Empty means process_running reports no process as running.
  std::string running_process;
};

} // namespace update_test
