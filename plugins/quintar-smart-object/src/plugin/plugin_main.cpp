// Module entry of the smart-object plug-in.
#include "common/obs/module_text.hpp"
#include "plugin/module.hpp"

#include <obs-module.h>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("quintar-smart-object", "en-US")
OBS_MODULE_AUTHOR("quintar")

bool obs_module_load(void)
{
  // Installed before module_load runs, so any module text asked for during loading already goes
  // through obs_module_text.
  quintar::set_module_text_lookup(obs_module_text);
  quintar::so::module_load(quintar::so::module_file_locator(obs_current_module()));
  // Load never reports failure to libobs, whatever module_load does.
  return true;
}

void obs_module_post_load(void)
{
  quintar::so::module_post_load();
}

void obs_module_unload(void)
{
  quintar::so::module_unload();
}

const char *obs_module_description(void)
{
  return "quintar smart object recognition";
}
