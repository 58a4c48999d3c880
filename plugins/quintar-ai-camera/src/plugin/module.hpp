#pragma once
// The plug-in's life in OBS: what obs_module_load, obs_module_post_load and obs_module_unload
// do, the front-end events, and the scene's own AI mode settings.

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <string>

namespace quintar::ac {

// Scene settings: the mode bits, and the kind of scene made for AI use.
inline constexpr char kSceneModeKey[] = "QuintarAIMode";
inline constexpr char kCustomTypeKey[] = "CustomType";

// module: the plug-in's own module (its folder holds the tracking libraries). false when the
// procedures cannot be registered: the plug-in does not load.
bool ModuleLoad(obs_module_t *module);
void ModulePostLoad();
void ModuleUnload();
void OnFrontendEvent(enum obs_frontend_event event, void *private_data);

// The folder of the plug-in's library file (the path up to its last "/").
std::string PluginDirectory();
// "Quintar" 1, "QuintarHand" 2, anything else or null 0.
int CustomTypeToModeType(const char *text);
// Stores the bits as the current scene's "QuintarAIMode" and applies the settings.
void StoreSceneMode(int bits);

} // namespace quintar::ac
