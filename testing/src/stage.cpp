#include "castkit/testing/stage.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"

namespace castkit::testing {

Stage::Stage(const char *name, bool show) : show_(show)
{
  scene_ = obs_scene_create(name);
  publish();
}

Stage::~Stage()
{
  if (show_) {
    obs_set_output_source(0, nullptr);
    // A frame being rendered holds a reference to the scene until it ends, inside the graphics
    // lock; wait for it so that the scene and its items are released here. Released last on the
    // graphics thread, a source would be destroyed there with the graphics lock held, taking
    // libobs's source-list lock in the opposite order to the source tick.
    obs_enter_graphics();
    obs_leave_graphics();
  }
  frontend::set_current_scene(nullptr);
  frontend::set_scenes({});
  for (obs_source_t *s : owned_)
    obs_source_release(s);
  for (obs_scene_t *s : others_)
    obs_scene_release(s);
  obs_scene_release(scene_);
  ObsHost::instance().drain_ui_tasks();
}

void Stage::publish()
{
  std::vector<obs_source_t *> list{obs_scene_get_source(scene_)};
  for (obs_scene_t *s : others_)
    list.push_back(obs_scene_get_source(s));
  frontend::set_scenes(list);
  frontend::set_current_scene(obs_scene_get_source(scene_));
  if (show_)
    obs_set_output_source(0, obs_scene_get_source(scene_));
}

obs_source_t *Stage::add_camera(const char *name, bool visible, const char *kind, obs_data_t *settings)
{
  obs_source_t *camera = keep(create_fake_camera(name, settings, kind));
  add(camera, visible);
  return camera;
}

obs_sceneitem_t *Stage::add(obs_source_t *source, bool visible, obs_scene_t *to)
{
  obs_sceneitem_t *item = obs_scene_add(to ? to : scene_, source);
  obs_sceneitem_set_visible(item, visible);
  return item;
}

obs_source_t *Stage::keep(obs_source_t *owned)
{
  if (owned)
    owned_.push_back(owned);
  return owned;
}

obs_scene_t *Stage::add_other_scene(const char *name)
{
  obs_scene_t *scene = obs_scene_create(name);
  others_.push_back(scene);
  publish();
  return scene;
}

} // namespace castkit::testing
