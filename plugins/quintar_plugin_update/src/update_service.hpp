#pragma once
// UpdateService: the update plug-in's one service. It registers the module server, prepares the
// configuration folder and runs the two flows: the suite installer (start-up check, requested
// updates, on-demand version checks) and the web bundle (periodic and requested passes).

#include "dist_flow.hpp"
#include "installer_flow.hpp"
#include "service_hooks.hpp"
#include "settings.hpp"

#include <atomic>
#include <string>

namespace quintar::pu {

// Defined by the tests only: reaches the flows of a running service.
struct ServiceAccess;

class UpdateService {
public:
  explicit UpdateService(ServiceHooks hooks);
  ~UpdateService(); // stops
  UpdateService(const UpdateService &) = delete;
  UpdateService &operator=(const UpdateService &) = delete;

  // The plug-in's one service (created on first use with ServiceHooks::defaults()).
  static UpdateService &instance();

  // Registers the module server and starts the flows' threads; once.
  void start();
  // Stops for good: closes an open dialog as a refusal, wakes and cancels everything, then
  // joins the threads. Idempotent; never waits for the UI thread.
  void stop();

  // Module commands.
  void request_castkit_update(bool skip);
  void request_dist_refresh();
  int check_castkit_version(std::string &version);

  const Settings &settings() const { return settings_; }
  bool stopped() const { return stop_requested_.load(); }

private:
  friend struct ServiceAccess;

  Settings settings_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> started_{false};
  InstallerFlow installer_;
  DistFlow dist_;
};

} // namespace quintar::pu
