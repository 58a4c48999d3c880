#pragma once
// What the update flows need of the world; tests replace any of it.

#include "confirm_dialog.hpp"
#include "settings.hpp"
#include "sibling_caller.hpp"

#include "common/platform/launch.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quintar::pu {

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

} // namespace quintar::pu
