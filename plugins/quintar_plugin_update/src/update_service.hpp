#pragma once
// UpdateService: the update plug-in's worker threads (start-up suite check, requested suite
// update, periodic web-bundle update), their HTTP clients, the shared update record and the
// confirmation dialog they ask through.

#include "confirm_dialog.hpp"
#include "settings.hpp"
#include "sibling_caller.hpp"

#include "common/json/cjson_object.hpp"
#include "common/net/curl_wrapper.hpp"
#include "common/platform/launch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quintar::pu {

// The suite update found by the last check.
struct UpdateInfo {
  std::string version;        // online suite version; empty until a check finds an update
  std::string url;            // installer download URL
  std::filesystem::path path; // the local installer once it is on disk
};

// Result codes of the update flows.
inline constexpr int kDone = 0;
inline constexpr int kException = 11;
inline constexpr int kFileSystemError = 12;
inline constexpr int kObs27NotSupported = 14;
inline constexpr int kDownloadDirFailed = 100;
inline constexpr int kUpdaterPathFailed = 102;
inline constexpr int kLaunchFailed = 110;
inline constexpr int kNotConfirmed = 115;
inline constexpr int kNothingToInstall = 116;
inline constexpr int kNotJson = 900;
inline constexpr int kBadReply = 902;
inline constexpr int kHttpBase = 2100; // + the HTTP client's result

// What the service needs of the world; tests replace any of it.
struct ServiceHooks {
  Settings settings;
  std::shared_ptr<ConfirmDialog> dialog;
  // The OBS main window; null when there is none (no dialog is then shown).
  std::function<void *()> main_window;
  // Wall clock in seconds since 1970.
  std::function<int64_t()> now_seconds;
  std::function<platform::LaunchResult(const std::string &program, const std::vector<std::string> &arguments)>
      launch;
  std::function<bool(const std::string &image_name)> process_running;
  // Pause between automatic web-bundle passes.
  std::chrono::milliseconds dist_interval = std::chrono::seconds(1800);
  // How long calls into other plug-ins are still waited for once the service stops.
  std::chrono::milliseconds sibling_grace = SiblingCaller::kDefaultGrace;

  // The plug-in's own: settings from the environment, the Qt box, the front end's main
  // window, the system clock, the platform launcher and process list.
  static ServiceHooks defaults();
};

// GETs an update check and reads the service's reply: kDone with has_update from its JSON
// "hasUpdate"; otherwise logs and returns 2100 + the client's result, 900 (no JSON) or 902
// (no boolean "hasUpdate"). body receives the reply's text.
int request_update_reply(CurlWrapper &client, const std::string &url, neb::CJsonObject &reply,
                         std::string &body, bool &has_update);

// Version strings that may become part of a file or folder name ("2.5.0", "2.5.0-rc1"): not
// empty, no path separator, no "..", no quote, no whitespace or other control character.
bool is_safe_version(const std::string &version);
// Installer URLs: https, and no quote, blank or control character (the URL is handed on as
// a program argument).
bool is_safe_installer_url(const std::string &url);
// A status query's error that means "no such file" (missing, a file where a folder was
// expected, a name too long).
bool is_not_found_error(const std::error_code &ec);
// The leading decimal digits of a header value; 0 when there are none or they overflow.
long long leading_number(const std::string &text);
// A stand-in ETag for a download whose server gives none: unique per call.
std::string unique_etag(const std::string &length);
// "Quintar OBS Castkit " + version + ".exe"
std::string installer_file_name(const std::string &version);
// The installed suite version from PluginVersion.ini ("2.3.0" when missing or empty).
std::string get_castkit_version();

class UpdateService {
public:
  explicit UpdateService(ServiceHooks hooks);
  ~UpdateService(); // stops
  UpdateService(const UpdateService &) = delete;
  UpdateService &operator=(const UpdateService &) = delete;

  // The plug-in's one service (created on first use with ServiceHooks::defaults()).
  static UpdateService &instance();

  // Registers the module server and starts the threads; once.
  void start();
  // Stops for good: closes an open dialog as a refusal, wakes and cancels everything and
  // joins the threads. Idempotent; never waits for the UI thread.
  void stop();

  // Module commands.
  void request_castkit_update(bool skip);
  void request_dist_refresh();
  int check_castkit_version(std::string &version);

  const Settings &settings() const { return hooks_.settings; }
  UpdateInfo update_info() const;
  bool stopped() const { return stop_requested_.load(); }

  // ---- one step each (the threads run them; tests call them directly) -------------------
  std::string build_castkit_check_url() const;
  int check_update(CurlWrapper &client, bool &has_update, std::string &version, std::string &url);
  void work_impl();
  int download_installer(std::filesystem::path &path, std::string &error);
  int handle_update_app();
  int run_installer(const std::string &version, const std::filesystem::path &path, bool skip);
  int call_own_obs_updater(const UpdateInfo &info, bool skip);
  void cleanup_installers();
  int doRequest(bool &has_update);
  int update_dist(bool &has_update);
  // The follow-up of a web-bundle pass: refresh calls and the requested pass's notification.
  void dist_follow_up(int code, bool has_update);
  // Asks the user; confirmed only when the install button was chosen. Always 0.
  int confirm_update(const std::string &version, DialogKind kind, bool &confirmed);
  // Closes an open confirmation dialog as a refusal.
  void close_confirm_dialog();

  // Web-bundle state (dist_thread's own; readable by tests between passes).
  const std::string &dist_version() const { return dist_version_; }
  const std::string &installed_dist_version() const { return installed_dist_version_; }
  bool first_run() const { return first_run_.load(); }
  // The start-up pass (check, download, install) has ended, whatever its result.
  bool startup_pass_done() const { return startup_pass_done_.load(); }

private:
  struct DialogWait;

  void update_service_work();
  void dist_work();
  void notify_castkit_result(int code);
  void notify_dist_result(int code);

  ServiceHooks hooks_;
  std::atomic<bool> stop_requested_{false};
  SiblingCaller siblings_;
  std::atomic<bool> started_{false};

  std::thread work_thread_;
  std::atomic<bool> startup_pass_done_{false};
  CurlWrapper check_client_{10};
  std::mutex check_mutex_; // one on-demand check at a time on check_client_
  CurlWrapper installer_client_{30};
  mutable std::mutex info_mutex_;
  UpdateInfo update_info_;

  std::mutex service_mutex_;
  std::condition_variable service_cv_;
  bool service_pending_ = false; // a requested attempt waits to run (service_mutex_)
  bool service_running_ = false; // an attempt runs (service_mutex_)
  std::thread service_thread_;
  std::atomic<int64_t> last_check_time_{0};
  std::atomic<bool> skip_confirm_{false};

  std::string dist_version_;
  std::string dist_url_;
  CurlWrapper dist_client_{30};
  std::thread dist_thread_;
  std::mutex dist_mutex_;
  std::atomic<bool> first_run_{true}; // dist_thread's; atomic so it can be observed
  std::condition_variable dist_cv_;
  std::string installed_dist_version_;
  std::atomic<bool> refresh_requested_{false};
  std::atomic<uint64_t> refresh_requests_{0}; // counts requests, so a failed pass waits for a new one

  // The confirmation dialog: one at a time.
  std::atomic<bool> dialog_in_progress_{false};
  std::mutex dialog_mutex_;
  std::shared_ptr<DialogWait> open_dialog_;
};

} // namespace quintar::pu
