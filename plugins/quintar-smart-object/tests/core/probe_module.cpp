// An empty plug-in module: the tests open it with a data folder to find model files through
// obs_find_module_file.
#include <obs-module.h>

OBS_DECLARE_MODULE()

bool obs_module_load(void)
{
  return true;
}
