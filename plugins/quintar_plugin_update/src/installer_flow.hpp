#pragma once
// The suite installer flow: the start-up check (download and install prompt) on work_thread,
// requested updates on service_thread, on-demand version checks on the caller's thread, and the
// shared update record between them.

#include "codes.hpp"
#include "confirm_prompt.hpp"
#include "service_hooks.hpp"
#include "sibling_caller.hpp"

#include "common/net/curl_wrapper.hpp"
#include "common/util/worker.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace quintar::pu {

// The suite update found by the last check.
struct UpdateInfo {
  std::string version;        // online suite version; empty until a check finds an update
  std::string url;            // installer download URL
  std::filesystem::path path; // the local installer once it is on disk
};

// Installer URLs: https, and no quote, blank or control character (the URL is handed on as
// a program argument).
bool is_safe_installer_url(const std::string &url);
// "Quintar OBS Castkit " + version + ".exe"
std::string installer_file_name(const std::string &version);
// The installed suite version from PluginVersion.ini ("2.3.0" when missing or empty).
std::string get_castkit_version();

class InstallerFlow {
public:
  explicit InstallerFlow(ServiceHooks hooks);
  ~InstallerFlow(); // stops
  InstallerFlow(const InstallerFlow &) = delete;
  InstallerFlow &operator=(const InstallerFlow &) = delete;

  // Starts the start-up pass and the loop of requested updates; nothing after a stop.
  void start();
  // Ends every wait (an open box as a refusal) and cancels every request; returns at once.
  void request_stop();
  // Waits for both threads to end (nothing from either of them).
  void join();
  void stop()
  {
    request_stop();
    join();
  }

  // Wakes service_thread for one attempt (none while one runs; skip is taken either way).
  void request_castkit_update(bool skip);
  // The online version: known, or asked for at most once a minute.
  int check_castkit_version(std::string &version);
  UpdateInfo update_info() const;
  // The start-up pass (check, download, install) has ended, whatever its result.
  bool startup_pass_done() const { return startup_pass_done_.load(); }

  // One step each (the threads run them; tests call them directly).
  std::string build_castkit_check_url() const;
  int check_update(CurlWrapper &client, bool &has_update, std::string &version, std::string &url);
  void work_impl();
  int download_installer(std::filesystem::path &path, std::string &error);
  int handle_update_app();
  int run_installer(const std::string &version, const std::filesystem::path &path, bool skip);
  int call_own_obs_updater(const UpdateInfo &info, bool skip);
  void cleanup_installers();
  ConfirmPrompt &prompt() { return prompt_; }

private:
  void update_service_work();
  // Takes a pending request, marking an attempt as running; false when none is pending.
  bool take_request();

  ServiceHooks hooks_;
  SiblingCaller siblings_;
  ConfirmPrompt prompt_;

  std::atomic<bool> startup_pass_done_{false};
  CurlWrapper check_client_{10};
  std::mutex check_mutex_; // one on-demand check at a time on check_client_
  CurlWrapper installer_client_{30};
  mutable std::mutex info_mutex_;
  UpdateInfo update_info_;

  std::mutex request_mutex_;
  bool service_pending_ = false; // a requested attempt waits to run (request_mutex_)
  bool service_running_ = false; // an attempt runs (request_mutex_)
  std::atomic<int64_t> last_check_time_{0};
  std::atomic<bool> skip_confirm_{false};

  // Last, so they end before anything they use goes.
  Worker work_thread_;    // the start-up pass, once
  Worker service_thread_; // requested updates
};

} // namespace quintar::pu
