// What the plug-in's load installs of the dock: the dock builder, the resource downloader and the
// remote-control dialog.

#include "main_control_dock_widget.hpp"
#include "main_widget.hpp"
#include "net_resource.hpp"
#include "remote_control_dialog.hpp"

namespace quintar::wc {

void install_dock_hooks()
{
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
