// A minimal plug-in for the tests of the fake front end: it registers an event callback at load
// and logs what it sees through the front end, the way the suite's plug-ins use it.
#include <obs-frontend-api.h>
#include <obs-module.h>

OBS_DECLARE_MODULE()

namespace {

void on_event(enum obs_frontend_event event, void *)
{
  obs_source_t *scene = obs_frontend_get_current_scene();
  blog(LOG_INFO, "frontend probe: event %d scene '%s'", (int)event, scene ? obs_source_get_name(scene) : "");
  obs_source_release(scene);
  if (event == OBS_FRONTEND_EVENT_EXIT)
    obs_frontend_remove_event_callback(on_event, nullptr);
}

} // namespace

bool obs_module_load(void)
{
  obs_frontend_add_event_callback(on_event, nullptr);
  blog(LOG_INFO, "frontend probe: loaded");
  return true;
}

void obs_module_unload(void)
{
  blog(LOG_INFO, "frontend probe: unloaded");
}
