#pragma once
// Tests inside libobs with Qt, the fake camera kinds, a fresh fake front end and no simulated
// camera, over a private scene made the current one. Cameras added to it are released after.

#include "sim_fixture.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>
#include <obs.h>

#include <string>
#include <vector>

namespace wc_test {

// A fake camera with the device id (and the resolution, when one is given) in its settings.
inline obs_source_t *camera_source(const char *name, const std::string &device_id,
                                   const char *kind = "dshow_input", const char *resolution = nullptr)
{
  obs_data_t *settings = obs_data_create();
  obs_data_set_string(settings, "video_device_id", device_id.c_str());
  if (resolution)
    obs_data_set_string(settings, "resolution", resolution);
  obs_source_t *source = castkit::testing::create_fake_camera(name, settings, kind);
  obs_data_release(settings);
  return source;
}

class CameraScene : public ::testing::Test {
protected:
  explicit CameraScene(const char *scene_name) : scene_name_(scene_name) {}

  void SetUp() override
  {
    castkit::testing::qt_app();
    castkit::testing::register_fake_kinds();
    reset_all();
    castkit::testing::frontend::reset();
    castkit::testing::frontend::reset_configs();
    scene_ = obs_scene_create_private(scene_name_);
    castkit::testing::frontend::set_current_scene(obs_scene_get_source(scene_));
  }
  void TearDown() override
  {
    castkit::testing::frontend::reset();
    for (obs_source_t *s : sources_)
      obs_source_release(s);
    sources_.clear();
    obs_scene_release(scene_);
    scene_ = nullptr;
    reset_all();
  }

  obs_source_t *add_camera(const char *name, const std::string &device_id, const char *kind = "dshow_input",
                           const char *resolution = nullptr)
  {
    obs_source_t *s = camera_source(name, device_id, kind, resolution);
    sources_.push_back(s);
    obs_scene_add(scene_, s);
    return s;
  }

  obs_scene_t *scene_ = nullptr;
  std::vector<obs_source_t *> sources_;

private:
  const char *scene_name_;
};

} // namespace wc_test
