/*
 * Builds the update service from hooks and drives its life: defaults() supplies the production
 * hooks, the constructor hands the same hooks to both flows, start() registers with the module
 * server, prepares the config folder and starts the flows, and stop() cancels both before joining
 * either. Module commands are forwarded unchanged to the flow that owns them.
 */
#include "update_service.hpp"

#include "plugin_version.hpp"
#include "server_handler.hpp"

#include "common/platform/process_list.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar::pu {

ServiceHooks ServiceHooks::defaults()
{
  ServiceHooks hooks;
  hooks.settings = Settings::from_environment();
  hooks.dialog = make_qt_confirm_dialog();
  // Looked up on each call, so the window is read when a dialog needs it, not when the hooks are
  // built.
  hooks.main_window = [] { return obs_frontend_get_main_window(); };
  hooks.now_seconds = [] {
    // Wall-clock seconds since the epoch, unlike the steady clock used for durations.
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  hooks.launch = platform::launch;
  hooks.process_running = platform::process_running;
  return hooks;
}

// Members initialise in declaration order, so settings_ is copied before installer_ and dist_ are
// built.
UpdateService::UpdateService(ServiceHooks hooks) : settings_(hooks.settings), installer_(hooks), dist_(hooks)
{
  // The destructor detaches from the module handler: make sure that static exists before this
  // service does, so that at exit it is destroyed after it, never before.
  ServerHandler::Instance();
}

UpdateService::~UpdateService()
{
  // The flows' threads are joined before the service leaves the module handler.
  stop();
  ServerHandler::Instance().Detach(this);
}

UpdateService &UpdateService::instance()
{
  // A function-local static: built once on first call, even across threads, and destroyed at exit,
  // where its destructor stops the flows.
  static UpdateService service(ServiceHooks::defaults());
  return service;
}

void UpdateService::start()
{
  // exchange makes every later start a no-op, and a stop that came first keeps the flows from ever
  // starting.
  if (started_.exchange(true) || stop_requested_.load())
    return;
  // Attach failure is only logged; the flows still start without the module server.
  if (!ServerHandler::Instance().Attach(this))
    blog(LOG_WARNING, "[Quintar-Update] ServerHandler initialize failed");

  fs::path base;
  // Without a config path the flows never start.
  if (!get_plugin_config_path(base)) {
    blog(LOG_ERROR, "[Quinar] os_get_config_path locale user path is fail ");
    return;
  }
  std::error_code ec;
  fs::create_directories(base / "dist", ec);
  // A failed folder creation is only logged and start-up goes on.
  if (ec)
    blog(LOG_ERROR, "[Quinar] check dist path fail:%s", ec.message().c_str());

  sync_plugin_version();

  // Only the installer flow depends on settings; the web bundle flow always runs.
  if (settings_.installer_flow_enabled())
    installer_.start();
  dist_.start();
}

void UpdateService::stop()
{
  stop_requested_ = true;
  // Both flows let go of everything first, so neither join waits for the other's request.
  installer_.request_stop();
  dist_.request_stop();
  // Joins come after both stop requests, so a wait on one flow's thread never overlaps the other
  // still running freely.
  installer_.join();
  dist_.join();
}

void UpdateService::request_castkit_update(bool skip)
{
  installer_.request_castkit_update(skip);
}

void UpdateService::request_dist_refresh()
{
  dist_.request_dist_refresh();
}

int UpdateService::check_castkit_version(std::string &version)
{
  return installer_.check_castkit_version(version);
}

} // namespace quintar::pu
