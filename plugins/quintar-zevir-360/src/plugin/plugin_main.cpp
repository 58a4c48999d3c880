// Module entry of the webcam plug-in: the version gate, the request procedure, the UI
// translation, the main controller and the capability switch.

#include "camera_api.hpp"
#include "common/log/logger.hpp"
#include "common/obs/module_text.hpp"
#include "common/ws/sibling_calls.hpp"
#include "main_controller.hpp"
#include "main_widget.hpp"
#include "module_services.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <string>

// Registers the webcam plug-in with OBS. On load it refuses an unsupported libobs, runs the shared
// module setup, adds the proc through which WebSocket text reaches the command API, pushes the UI
// translation and initializes the main controller; frontend events are wired to the controller
// only after that succeeds. After all modules have loaded it registers the "webcam_v" switch with
// the relay server, and unload pops the translation it pushed.
OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("quintar-webcam", "en-US")
OBS_MODULE_AUTHOR("quintar")

namespace {

// A call without a "msg" string, or with a null one, is dropped; otherwise the text is copied into
// a std::string and handed to CameraApi::post_request.
void on_websocket_message(void *, calldata_t *cd)
{
  const char *msg = nullptr;
  if (!calldata_get_string(cd, "msg", &msg) || !msg)
    return;
  quintar::wc::CameraApi::post_request(std::string(msg));
}

bool translate(const char *text, const char **out)
{
  return obs_module_get_string(text, out);
}

void on_frontend_event(enum obs_frontend_event event, void *)
{
  quintar::wc::MainController::instance().on_frontend_event(event);
}

} // namespace

bool obs_module_load(void)
{
  if (!quintar::wc::supports_libobs(obs_get_version()))
    return false;
  quintar::common_module_load("webcam");
  quintar::set_module_text_lookup(obs_module_text);
  if (const char *data = obs_get_module_data_path(obs_current_module()))
    quintar::wc::set_module_data_folder(data);
  if (proc_handler_t *ph = obs_get_proc_handler())
    proc_handler_add(ph, "void OnRecivWebsocketMessage(string json)", on_websocket_message, nullptr);
  obs_frontend_push_ui_translation(translate);
#ifdef WEBCAM_WITH_DOCK
  quintar::wc::install_dock_hooks();
#endif
  // A failed init refuses the load before the event callback is added, so events never reach a
  // controller that did not initialize.
  if (!quintar::wc::MainController::instance().init()) {
    blog(LOG_ERROR, "[quintar: webcam] plugin initialize failed");
    return false;
  }
  obs_frontend_add_event_callback(on_frontend_event, nullptr);
  return true;
}

void obs_module_post_load(void)
{
  quintar::relay_server_register_module_switch_int("webcam_v", 4);
}

void obs_module_unload(void)
{
  obs_frontend_pop_ui_translation();
}

const char *obs_module_description(void)
{
  return "quintar diviz 360 control";
}
