#pragma once
// OBS entry points whose names changed between OBS versions, resolved at run time from the
// running libobs and front-end libraries instead of being linked.

#include <obs.h>
#include <util/config-file.h>

#include <cstdint>
#include <memory>

namespace quintar {

namespace platform {
class DynamicLibrary;
}

// The scene-item transform record as newer OBS versions define it: libobs 29's
// obs_transform_info followed by the crop-to-bounds flag. Older libobs read only the leading
// fields, so one record serves both setters.
struct ObsTransformInfo {
  struct vec2 pos;
  float rot;
  struct vec2 scale;
  uint32_t alignment;
  enum obs_bounds_type bounds_type;
  uint32_t bounds_alignment;
  struct vec2 bounds;
  bool crop_to_bounds;
};

class ObsApiLoader {
public:
  using SetInfoFn = void (*)(obs_sceneitem_t *, const ObsTransformInfo *);
  using GlobalConfigFn = config_t *(*)();

  static constexpr uint32_t kVersion32 = 0x20000000; // 32.0.0 in OBS's packed form
  static constexpr const char *kObsLibrary = "libobs.so.0";
  static constexpr const char *kFrontendLibrary = "libobs-frontend-api.so.0";

  // The loader of this library: loaded when the library is loaded, unloaded with it.
  static ObsApiLoader &instance();

  ObsApiLoader() = default;
  ~ObsApiLoader();
  ObsApiLoader(const ObsApiLoader &) = delete;
  ObsApiLoader &operator=(const ObsApiLoader &) = delete;

  // Opens both libraries and picks the entry points for the running libobs (obs_get_version).
  void load();
  // The same with a given OBS version and library names (tests inject these).
  void load(uint32_t version, const char *obs_library, const char *frontend_library);
  // Drops the references on both libraries (the entries are kept).
  void unload();

  // Calls the resolved transform setter; warns and does nothing when there is none.
  void obs_sceneitem_set_info(obs_sceneitem_t *item, const ObsTransformInfo *info) const;
  // The front end's global (from OBS 32 its application) configuration; warns and returns
  // null when there is no getter.
  config_t *obs_frontend_get_global_config() const;

  SetInfoFn set_info_entry() const { return set_info_; }
  GlobalConfigFn global_config_entry() const { return global_config_; }
  bool obs_library_open() const;
  bool frontend_library_open() const;

private:
  std::unique_ptr<platform::DynamicLibrary> obs_;
  std::unique_ptr<platform::DynamicLibrary> frontend_;
  SetInfoFn set_info_ = nullptr;
  GlobalConfigFn global_config_ = nullptr;
};

} // namespace quintar
