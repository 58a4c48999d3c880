// What the plug-in's load installs of the dock: the dock builder, the resource downloader, the
// remote-control dialog, the images folder and the locale lookup. Kept apart from the rest of
// the library: it refers to the module's own OBS handle, which only the plug-in defines.

#include "dock_host.hpp"
#include "main_control_dock_widget.hpp"
#include "main_widget.hpp"
#include "net_resource.hpp"
#include "remote_control_dialog.hpp"

#include <obs-module.h>

#include <filesystem>

namespace quintar::wc {

void install_dock_hooks()
{
  if (const char *data = obs_get_module_data_path(obs_current_module()))
    dock::set_module_data_folder(std::filesystem::path(data));
  dock::set_text_lookup(&obs_module_get_string);

  DockHooks hooks = dock_hooks();
  hooks.preload_resources = [] { NetResource::instance().preload(); };
  hooks.shutdown_resources = [] { NetResource::instance().shutdown(); };
  hooks.create_remote_control = [](QWidget *parent) -> RemoteControl * {
    return new RemoteControlDialog(parent);
  };
  set_dock_hooks(hooks);
  register_main_control_dock();
}

} // namespace quintar::wc
