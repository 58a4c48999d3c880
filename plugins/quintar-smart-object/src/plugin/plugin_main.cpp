// Module entry of the smart-object plug-in: the filter type, the procedures, the module server,
// the capability switches and the front-end events that start and stop the detectors.
#include "plugin/camera_helper.hpp"
#include "plugin/procedures.hpp"
#include "plugin/server_handler.hpp"
#include "plugin/smart_object_filter.hpp"
#include "plugin/video_snapshot.hpp"

#include "common/obs/ui_thread.hpp"
#include "common/ws/sibling_calls.hpp"
#include "core/detection_center.hpp"
#include "core/model_load.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("quintar-smart-object", "en-US")
OBS_MODULE_AUTHOR("quintar")

namespace {

using namespace quintar::so;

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
void install_center_services()
{
  CenterServices services;
  services.is_enabled = helper::is_enabled;
  services.disable = [] { helper::disable(); };
  services.post_to_ui = quintar::ui::post;
  services.locate_model = module_file_locator(obs_current_module());
  services.make_snapshot_detector = [] { return std::make_shared<VideoSnapshot>(); };
  DetectionCenter::instance()->set_services(std::move(services));
}

} // namespace

bool obs_module_load(void)
{
  // Module load runs on the UI thread.
  quintar::ui::mark_ui_thread();
  register_smart_object_filter();
  register_procedures();
  blog(LOG_INFO, "%s", kLogLoaded);
  install_center_services();
  ServerHandler::Instance().initialize();
  obs_frontend_add_event_callback(on_frontend_event, nullptr);
  return true;
}

void obs_module_post_load(void)
{
  for (const auto &s : kSwitches)
    quintar::relay_server_register_module_switch_int(s.key, s.value);
}

void obs_module_unload(void)
{
  blog(LOG_INFO, "%s", kLogUnloaded);
}

const char *obs_module_description(void)
{
  return "quintar smart object recognition";
}
