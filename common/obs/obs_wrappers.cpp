/*
 * Thin owners of libobs handles: each constructor either takes its own reference (addref or
 * get_ref) or adopts one that a libobs getter already handed over, and each destructor drops that
 * one reference. ObsSourceSettings pairs adopted settings data with a source reference so that
 * update() can write the data back. ObsProperties lets a caller fire one property's modified
 * callback against settings it chooses.
 */
#include "common/obs/obs_wrappers.hpp"

namespace quintar {

ObsDataT::ObsDataT(obs_data_t *data)
{
  if (data) {
    obs_data_addref(data);
    data_ = data;
  } else {
    data_ = obs_data_create();
  }
}

// obs_source_get_settings and obs_data_create already return a reference the caller owns, so this
// path stores it without an extra addref.
ObsDataT::ObsDataT(obs_data_t *owned, adopt_t) : data_(owned) {}

ObsDataT::~ObsDataT()
{
  if (data_)
    obs_data_release(data_);
}

int64_t ObsDataT::get_int(const char *name) const
{
  return data_ ? obs_data_get_int(data_, name) : 0;
}

const char *ObsDataT::get_c_str(const char *name) const
{
  return data_ ? obs_data_get_string(data_, name) : nullptr;
}

std::string ObsDataT::get_string(const char *name) const
{
  const char *s = get_c_str(name);
  return s ? std::string(s) : std::string();
}

bool ObsDataT::get_bool(const char *name) const
{
  return data_ ? obs_data_get_bool(data_, name) : false;
}

void ObsDataT::set_int(const char *name, int32_t value)
{
  if (data_)
    obs_data_set_int(data_, name, value);
}

ObsSourceSettings::ObsSourceSettings(obs_source_t *source)
    : ObsDataT(source ? obs_source_get_settings(source) : obs_data_create(), adopt_t{}),
      source_(source ? obs_source_get_ref(source) : nullptr)
{
}

ObsSourceSettings::~ObsSourceSettings()
{
  if (source_)
    obs_source_release(source_);
}

void ObsSourceSettings::update()
{
  if (valid())
    obs_source_update(source_, data_);
}

ObsProperties::ObsProperties(obs_source_t *source) : props_(source ? obs_source_properties(source) : nullptr)
{
}

ObsProperties::~ObsProperties()
{
  if (props_)
    obs_properties_destroy(props_);
}

void ObsProperties::property_modified(const char *name, obs_data_t *settings)
{
  if (!props_ || !name)
    return;
  // An unknown name leaves the callback unrun.
  if (obs_property_t *p = obs_properties_get(props_, name))
    obs_property_modified(p, settings);
}

ObsScene::ObsScene(obs_scene_t *scene) : scene_(scene ? obs_scene_get_ref(scene) : nullptr) {}

ObsScene::~ObsScene()
{
  if (scene_)
    obs_scene_release(scene_);
}

obs_sceneitem_t *ObsScene::add(obs_source_t *source, bool lock)
{
  if (!scene_ || !source)
    return nullptr;
  obs_sceneitem_t *item = obs_scene_add(scene_, source);
  // The lock is applied only when obs_scene_add produced an item.
  if (item && lock)
    obs_sceneitem_set_locked(item, true);
  return item;
}

} // namespace quintar
