/*
 * Resolves two OBS entry points at run time by opening the libobs and front-end libraries. By the
 * running OBS version it picks between the older and newer names of the transform setter and the
 * configuration getter. A static object's constructor loads the single instance when this library
 * loads, and its destructor closes the libraries. The wrappers warn instead of calling when an
 * entry is missing.
 */
#include "common/obs/obs_api_loader.hpp"

#include "common/log/logger.hpp"
#include "common/platform/dynlib.hpp"

namespace quintar {

namespace {
constexpr const char *kSetInfo = "obs_sceneitem_set_info";
constexpr const char *kSetInfo2 = "obs_sceneitem_set_info2";
constexpr const char *kGlobalConfig = "obs_frontend_get_global_config";
constexpr const char *kAppConfig = "obs_frontend_get_app_config";

// Loads the entry points while this library is being loaded and drops the library
// references when it is unloaded.
struct AutoLoad {
  AutoLoad() { ObsApiLoader::instance().load(); }
  ~AutoLoad() { ObsApiLoader::instance().unload(); }
} g_auto_load;
} // namespace

ObsApiLoader &ObsApiLoader::instance()
{
  static ObsApiLoader loader;
  return loader;
}

ObsApiLoader::~ObsApiLoader() = default;

void ObsApiLoader::load()
{
  load(obs_get_version(), kObsLibrary, kFrontendLibrary);
}

void ObsApiLoader::load(uint32_t version, const char *obs_library, const char *frontend_library)
{
  // Versions from 32.0.0 on take the newer names: set_info2 and the application configuration.
  const bool v32 = version >= kVersion32;
  // A null library name is passed on as an empty string.
  obs_ = platform::DynamicLibrary::open(obs_library ? obs_library : "");
  if (obs_) {
    set_info_ = obs_->function<SetInfoFn>(v32 ? kSetInfo2 : kSetInfo);
    log_printf(LOG_INFO, "load obs.dll success");
  }
  frontend_ = platform::DynamicLibrary::open(frontend_library ? frontend_library : "");
  if (frontend_)
    global_config_ = frontend_->function<GlobalConfigFn>(v32 ? kAppConfig : kGlobalConfig);
}

void ObsApiLoader::unload()
{
  // close() returns nonzero on failure; the library handle is dropped either way, while the
  // resolved pointers are left as they were.
  if (obs_) {
    if (int rc = obs_->close(); rc != 0)
      blog(LOG_WARNING, "FreeLibrary libobs failed. error code: %d", rc);
    obs_.reset();
  }
  if (frontend_) {
    if (int rc = frontend_->close(); rc != 0)
      blog(LOG_WARNING, "FreeLibrary libobs_frontend_api failed. error code: %d", rc);
    frontend_.reset();
  }
}

void ObsApiLoader::obs_sceneitem_set_info(obs_sceneitem_t *item, const ObsTransformInfo *info) const
{
  if (!set_info_) {
    log_printf(LOG_WARNING, "obs_sceneitem_set_info is null");
    return;
  }
  set_info_(item, info);
}

config_t *ObsApiLoader::obs_frontend_get_global_config() const
{
  if (!global_config_) {
    log_printf(LOG_WARNING, "obs_frontend_get_global_config is null");
    return nullptr;
  }
  return global_config_();
}

bool ObsApiLoader::obs_library_open() const
{
  return obs_ != nullptr;
}

bool ObsApiLoader::frontend_library_open() const
{
  return frontend_ != nullptr;
}

} // namespace quintar
