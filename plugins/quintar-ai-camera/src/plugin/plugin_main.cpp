// Module entry of the AI camera plug-in.
#include "plugin/module.hpp"
#include "plugin/scene_housekeeping.hpp"

#include "common/obs/module_text.hpp"

#include <obs-module.h>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("quintar-Ai-camera", "en-US")
OBS_MODULE_AUTHOR("quintar")

bool obs_module_load(void)
{
  // Installed before ModuleLoad, so ModuleText returns translated names, not bare keys, from the
  // first registration on.
  quintar::set_module_text_lookup(obs_module_text);
  return quintar::ac::ModuleLoad(obs_current_module());
}

void obs_module_post_load(void)
{
  quintar::ac::ModulePostLoad();
}

void obs_module_unload(void)
{
  quintar::ac::ModuleUnload();
}

const char *obs_module_description(void)
{
  return "Quintar AI Camera";
}
