#include "plugin/module.hpp"

#include "plugin/camera_helper.hpp"
#include "plugin/procedures.hpp"
#include "plugin/server_handler.hpp"
#include "plugin/smart_object_filter.hpp"
#include "plugin/video_snapshot.hpp"

#include "common/obs/ui_thread.hpp"
#include "common/ws/sibling_calls.hpp"
#include "core/detection_center.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

namespace quintar::so {
namespace {

constexpr const char *kLogLoaded = "[quintar: smart-object] plugin loaded successfully";
constexpr const char *kLogUnloaded = "plugin unloaded";

// Capability switches announced to the relay server after every module has loaded.
struct Switch {
  const char *key;
  int value;
};
constexpr Switch kSwitches[] = {
    {"pulseKitTipMotionSupport", 3},
    {"smart_object_toy_version", 1},
    {"video_snapshot_version", 1},
};

void on_frontend_event(enum obs_frontend_event event, void *)
{
  switch (event) {
  case OBS_FRONTEND_EVENT_FINISHED_LOADING:
    // Filters left on cameras (a saved scene collection) go before the detectors start.
    helper::disable();
    DetectionCenter::instance()->initialize();
    break;
  case OBS_FRONTEND_EVENT_EXIT:
    DetectionCenter::instance()->stop();
    break;
  default:
    break;
  }
}

// Connects the detection centre to the scene operations, the UI thread, the detectors and the
// plug-in's model files.
void install_center_services(ModelLocator locate_model)
{
  CenterServices services;
  services.is_enabled = helper::is_enabled;
  services.disable = [] { helper::disable(); };
  services.post_to_ui = ui::post;
  services.locate_model = std::move(locate_model);
  services.make_snapshot_detector = [] { return std::make_shared<VideoSnapshot>(); };
  DetectionCenter::instance()->set_services(std::move(services));
}

} // namespace

void module_load(ModelLocator locate_model)
{
  // Module load runs on the UI thread.
  ui::mark_ui_thread();
  register_smart_object_filter();
  register_procedures();
  blog(LOG_INFO, "%s", kLogLoaded);
  install_center_services(std::move(locate_model));
  ServerHandler::Instance().initialize();
  obs_frontend_add_event_callback(on_frontend_event, nullptr);
}

void module_post_load()
{
  for (const auto &s : kSwitches)
    relay_server_register_module_switch_int(s.key, s.value);
}

void module_unload()
{
  blog(LOG_INFO, "%s", kLogUnloaded);
}

} // namespace quintar::so
