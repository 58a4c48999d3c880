#pragma once
// Owning wrappers over one libobs reference each: settings data, a source's settings,
// properties and a scene. Each releases what it holds exactly once.

#include "common/obs/noncopyable.hpp"

#include <obs.h>

#include <cstdint>
#include <string>

namespace quintar {

class ObsDataT : public noncopyable {
public:
  // Takes a reference to data; with null, owns a new empty data object.
  explicit ObsDataT(obs_data_t *data = nullptr);
  virtual ~ObsDataT();

  obs_data_t *data() const { return data_; }

  int64_t get_int(const char *name) const;
  // The data's own string (valid while the data lives), may be null.
  const char *get_c_str(const char *name) const;
  std::string get_string(const char *name) const;
  bool get_bool(const char *name) const;
  void set_int(const char *name, int32_t value);

protected:
  struct adopt_t {};
  // Owns the given reference without taking another.
  ObsDataT(obs_data_t *owned, adopt_t);

  obs_data_t *data_ = nullptr;
};

// A source's settings together with a reference to the source. Usable (valid()) only when both
// are held; over a null source it holds new empty data and no source.
class ObsSourceSettings : public ObsDataT {
public:
  explicit ObsSourceSettings(obs_source_t *source);
  ~ObsSourceSettings() override;

  obs_source_t *source() const { return source_; }
  bool valid() const { return data_ && source_; }

  // Applies the held data to the source (obs_source_update).
  void update();

private:
  obs_source_t *source_ = nullptr;
};

class ObsProperties : public noncopyable {
public:
  explicit ObsProperties(obs_source_t *source);
  virtual ~ObsProperties();

  obs_properties_t *properties() const { return props_; }

  // Runs the property's modified callback with the given settings, so that the source can
  // refresh the lists that depend on it.
  void property_modified(const char *name, obs_data_t *settings);

protected:
  obs_properties_t *props_ = nullptr;
};

class ObsScene : public noncopyable {
public:
  explicit ObsScene(obs_scene_t *scene);
  ~ObsScene();

  obs_scene_t *get() const { return scene_; }

  // Adds the source as a new item, locked when asked. The item is not referenced; null when
  // nothing was added.
  obs_sceneitem_t *add(obs_source_t *source, bool lock);

private:
  obs_scene_t *scene_ = nullptr;
};

} // namespace quintar
