#pragma once
// Shared set-up of the OBS wrapper tests: every case must give back every libobs allocation it
// made, and the common library's log lines go to the host's captured log.

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/test_kinds.hpp"
#include "common/log/logger.hpp"

#include <gtest/gtest.h>
#include <obs.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace quintar::test {

class ObsCase : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    castkit::testing::register_test_kinds();
    if (!has_log_sink()) {
      log_handler_t handler = nullptr;
      void *param = nullptr;
      base_get_log_handler(&handler, &param);
      set_log_sink(handler, param);
    }
    // The first items of the process fill lasting libobs tables (hotkeys of public scenes) and
    // the test front end makes its configurations on first use: both happen here, outside the
    // balance checks.
    castkit::testing::frontend::profile_config();
    castkit::testing::frontend::global_config();
    obs_scene_t *warm = obs_scene_create("castkit warm-up scene");
    obs_source_t *src = color("warm-up colour");
    obs_sceneitem_t *item = obs_scene_add(warm, src);
    obs_sceneitem_set_locked(item, true);
    obs_source_release(src);
    obs_scene_release(warm);
  }

  void SetUp() override
  {
    host().clear_log();
    allocs_before_ = host().settled_allocs();
  }

  void TearDown() override
  {
    castkit::testing::frontend::reset();
    EXPECT_EQ(host().settled_allocs(), allocs_before_) << "libobs allocations leaked";
  }

  // A public scene owned by the caller, with the given sources added as items (bottom first).
  static obs_scene_t *make_scene(const char *name, std::initializer_list<obs_source_t *> sources = {})
  {
    obs_scene_t *scene = obs_scene_create(name);
    for (obs_source_t *src : sources)
      obs_scene_add(scene, src);
    return scene;
  }

  static castkit::testing::ObsHost &host() { return castkit::testing::ObsHost::instance(); }

  static obs_source_t *color(const char *name)
  {
    return castkit::testing::create_color_source(name, 0xFF00FF00, 32, 32);
  }

  // Names of the scene's items, bottom first.
  static std::vector<std::string> item_names(obs_scene_t *scene)
  {
    std::vector<std::string> names;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *p) {
          static_cast<std::vector<std::string> *>(p)->push_back(
              obs_source_get_name(obs_sceneitem_get_source(item)));
          return true;
        },
        &names);
    return names;
  }

private:
  long allocs_before_ = 0;
};

} // namespace quintar::test
