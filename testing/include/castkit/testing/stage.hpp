#pragma once
// A scene made the front end's current scene (and its scene list), optionally shown on output
// channel 0 so that the graphics thread renders it; more scenes can join the list. Everything
// is released, and the front end's scenes cleared, when the stage goes.

#include <obs.h>

#include <vector>

namespace castkit::testing {

class Stage {
public:
  explicit Stage(const char *name = "test scene", bool show = true);
  ~Stage();
  Stage(const Stage &) = delete;
  Stage &operator=(const Stage &) = delete;

  obs_scene_t *scene() const { return scene_; }
  obs_source_t *source() const { return obs_scene_get_source(scene_); }

  // A fake camera of the kind (see fake_kinds.hpp) added as an item; the stage keeps a reference.
  obs_source_t *add_camera(const char *name, bool visible = true, const char *kind = "dshow_input",
                           obs_data_t *settings = nullptr);
  // Adds a source as an item of the stage's scene (or of another scene of the stage).
  obs_sceneitem_t *add(obs_source_t *source, bool visible = true, obs_scene_t *to = nullptr);
  // Keeps a reference the caller hands over until the stage goes.
  obs_source_t *keep(obs_source_t *owned);
  // A further scene in the front end's scene list (not current, not shown).
  obs_scene_t *add_other_scene(const char *name);

private:
  void publish();

  obs_scene_t *scene_ = nullptr;
  std::vector<obs_scene_t *> others_;
  std::vector<obs_source_t *> owned_;
  bool show_;
};

} // namespace castkit::testing
