// The OBS module: the load gate, the single-instance lock and the service's life.
#include "update_helpers.hpp"
#include "update_service.hpp"

#include "common/platform/config_folders.hpp"
#include "common/platform/known_folders.hpp"
#include "common/platform/named_lock.hpp"

#include <obs-module.h>
#include <util/platform.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

OBS_DECLARE_MODULE()

namespace {

// The web bundle's index, under the OBS configuration folder; the module refuses to load without
// it.
constexpr char kDistIndex[] = "obs-studio/dist/index.html";
// The main plug-in's library, relative to the OBS program's folder.
constexpr char kMainPlugin[] = "../../obs-plugins/64bit/quinar_plugin_x64.so";
// Name of the system-wide lock that lets only one running OBS host the update service.
constexpr char kLockName[] = "xsr56gfd_QuintarObsCastkitUpdateRunning";

// Held from post-load until unload, so the lock lasts exactly as long as this process runs the
// service.
std::unique_ptr<quintar::platform::NamedLock> g_update_mutex;

} // namespace

MODULE_EXPORT const char *obs_module_author(void)
{
  return "quintar";
}

MODULE_EXPORT const char *obs_module_description(void)
{
  return "quintar obs update";
}

// Returning false makes OBS drop the module. It loads only when the dist index exists and the main
// plug-in's library does not.
bool obs_module_load(void)
{
  char index[512] = {0};
  if (os_get_config_path(index, sizeof(index), kDistIndex) <= 0) {
    blog(LOG_ERROR, "[Quintar-Update] get dist index path failed: %s", index);
    return false;
  }
  if (!os_file_exists(index)) {
    blog(LOG_ERROR, "[Quintar-Update] dist index file not exit %s", index);
    return false;
  }
  const fs::path main_plugin = quintar::platform::self_executable_path().parent_path() / kMainPlugin;
  std::error_code ec;
  const fs::file_status status = fs::status(main_plugin, ec);
  // A missing library sets ec with a not-found code and counts as absent; any other status error
  // refuses the load, so an unreadable path is never taken as absent.
  if (ec && !quintar::pu::is_not_found_error(ec)) {
    blog(LOG_ERROR, "[Quintar-Update] check quinar_plugin exist failed. %d %s", ec.value(),
         ec.message().c_str());
    return false;
  }
  if (fs::exists(status)) {
    blog(LOG_INFO, "[Quintar-Update] quintar feedback has been installed!");
    return false;
  }
  return true;
}

void obs_module_post_load(void)
{
  quintar::platform::NamedLockResult result;
  auto lock = quintar::platform::NamedLock::try_acquire(kLockName, result);
  // Another process holds the lock and runs the service, so this one stays idle.
  if (result == quintar::platform::NamedLockResult::kHeldElsewhere) {
    blog(LOG_INFO, "[Quintar-Update] update already exist");
    return;
  }
  if (!lock) {
    blog(LOG_INFO, "[Quintar-Update] create update lock failed");
    return;
  }
  // The service starts only after the lock is stored.
  g_update_mutex = std::move(lock);
  quintar::pu::UpdateService::instance().start();
}

void obs_module_unload(void)
{
  // The service stops before the lock is released, so another instance cannot start its service
  // while this one is still ending.
  quintar::pu::UpdateService::instance().stop();
  g_update_mutex.reset();
}
