#pragma once
// The plug-in's life in OBS: what obs_module_load, obs_module_post_load and obs_module_unload do,
// and the front-end events that start and stop the detectors.

#include "core/model_load.hpp"

namespace quintar::so {

// Registers the filter type, the procedures and the module server, connects the detection
// centre (its model files found by locate_model) and adds the front-end callback.
void module_load(ModelLocator locate_model);
// Announces the capability switches to the relay server.
void module_post_load();
void module_unload();

} // namespace quintar::so
