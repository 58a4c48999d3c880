/*
 * Tests that the loader picks the scene-item setter and the front-end config getter by the libobs
 * version it is given. Below 32 it binds obs_sceneitem_set_info and
 * obs_frontend_get_global_config; at 32 it tries the newer names. A missing symbol leaves its
 * entry null, and the wrapper then logs "<name> is null" and returns null instead of calling it.
 * Each case runs on a private scene holding one colour item, released before ObsCase checks for
 * leaks.
 */
#include "common/obs/obs_api_loader.hpp"
#include "common/platform/dynlib.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "obs_fixture.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;
namespace frontend = castkit::testing::frontend;

namespace {

// Two versions below the 32 boundary and one on it; kObs29 and kObs31 must resolve to the same old
// names.
constexpr uint32_t kObs29 = MAKE_SEMANTIC_VERSION(29, 0, 2);
constexpr uint32_t kObs31 = MAKE_SEMANTIC_VERSION(31, 1, 4);
constexpr uint32_t kObs32 = MAKE_SEMANTIC_VERSION(32, 0, 0);
// Debian's own front-end library (29): it has no obs_frontend_get_app_config.
constexpr const char *kSystemFrontend29 = "/usr/lib/x86_64-linux-gnu/libobs-frontend-api.so.29";

class ApiLoader : public ObsCase {
protected:
  void SetUp() override
  {
    ObsCase::SetUp();
    // The item takes its own reference to the source, so the auto-release handle dropping the
    // local one at the end of SetUp leaves the item intact.
    scene_ = obs_scene_create_private("loader scene");
    OBSSourceAutoRelease src = color("loader colour");
    item_ = obs_scene_add(scene_, src);
  }
  void TearDown() override
  {
    // The scene goes before ObsCase::TearDown so its allocations are already freed when the base
    // class compares allocation counts.
    obs_scene_release(scene_);
    ObsCase::TearDown();
  }

  // A transform whose effect is visible through obs_sceneitem_get_info.
  static ObsTransformInfo fit_info()
  {
    ObsTransformInfo info{};
    vec2_set(&info.scale, 1.0f, 1.0f);
    info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
    // Scale-inner bounds of 320 by 180 differ from an item's defaults (no bounds), so reading them
    // back shows whether the setter actually ran.
    info.bounds_type = OBS_BOUNDS_SCALE_INNER;
    vec2_set(&info.bounds, 320.0f, 180.0f);
    return info;
  }

  obs_scene_t *scene_ = nullptr;
  obs_sceneitem_t *item_ = nullptr;
};

} // namespace

TEST_F(ApiLoader, VersionsBefore32UseTheOldNames)
{
  for (uint32_t version : {kObs29, kObs31}) {
    ObsApiLoader loader;
    // Arguments are the libobs version to choose names for, then the libobs and front-end library
    // paths.
    loader.load(version, ObsApiLoader::kObsLibrary, ObsApiLoader::kFrontendLibrary);
    ASSERT_TRUE(loader.obs_library_open());
    ASSERT_TRUE(loader.frontend_library_open());
    // Both sides are cast to void* so the resolved entry can be compared with the address of the
    // symbol linked into the test.
    EXPECT_EQ(reinterpret_cast<void *>(loader.set_info_entry()),
              reinterpret_cast<void *>(&::obs_sceneitem_set_info));
    EXPECT_EQ(reinterpret_cast<void *>(loader.global_config_entry()),
              reinterpret_cast<void *>(&::obs_frontend_get_global_config));

    ObsTransformInfo info = fit_info();
    loader.obs_sceneitem_set_info(item_, &info);
    obs_transform_info back{};
    // Read back through libobs directly, not through the loader, so only the setter is under test.
    obs_sceneitem_get_info(item_, &back);
    EXPECT_EQ(back.bounds_type, OBS_BOUNDS_SCALE_INNER);
    EXPECT_FLOAT_EQ(back.bounds.x, 320.0f);
    EXPECT_FLOAT_EQ(back.bounds.y, 180.0f);

    EXPECT_EQ(loader.obs_frontend_get_global_config(), frontend::global_config());
    // After unload the libobs handle reports closed; each loop pass loads afresh.
    loader.unload();
    EXPECT_FALSE(loader.obs_library_open());
  }
  // None of the old-name calls hit a null entry.
  EXPECT_FALSE(host().log_contains("is null"));
}

TEST_F(ApiLoader, Version32PicksTheNewNames)
{
  ObsApiLoader loader;
  loader.load(kObs32, ObsApiLoader::kObsLibrary, ObsApiLoader::kFrontendLibrary);
  // libobs 29 has no obs_sceneitem_set_info2: the entry stays null and the wrapper only warns.
  EXPECT_EQ(loader.set_info_entry(), nullptr);
  ObsTransformInfo info = fit_info();
  loader.obs_sceneitem_set_info(item_, &info);
  obs_transform_info back{};
  obs_sceneitem_get_info(item_, &back);
  // The bounds stay at their default because the null entry was never called.
  EXPECT_EQ(back.bounds_type, OBS_BOUNDS_NONE);
  EXPECT_TRUE(host().log_contains("[quintar] obs_sceneitem_set_info is null"));

  // The test front end exports the OBS 32 getter, which is the one taken.
  EXPECT_EQ(reinterpret_cast<void *>(loader.global_config_entry()),
            reinterpret_cast<void *>(&::obs_frontend_get_app_config));
  // The getter keeps its old name in the wrapper while calling the 32 symbol underneath.
  EXPECT_EQ(loader.obs_frontend_get_global_config(), frontend::global_config());
}

TEST_F(ApiLoader, Version32WithFrontEnd29HasNoConfigGetter)
{
  ObsApiLoader loader;
  loader.load(MAKE_SEMANTIC_VERSION(32, 1, 0), ObsApiLoader::kObsLibrary, kSystemFrontend29);
  // On failure the message carries the dynamic loader's last error.
  ASSERT_TRUE(loader.frontend_library_open()) << quintar::platform::DynamicLibrary::last_error();
  EXPECT_EQ(loader.global_config_entry(), nullptr);
  EXPECT_EQ(loader.obs_frontend_get_global_config(), nullptr);
  // Called twice to show that the warning is logged on every call, not once per loader: the count
  // must be 2.
  EXPECT_EQ(loader.obs_frontend_get_global_config(), nullptr);
  EXPECT_EQ(host().log_count("[quintar] obs_frontend_get_global_config is null"), 2u);
}

TEST_F(ApiLoader, MissingFrontEndLeavesTheSetterWorking)
{
  ObsApiLoader loader;
  // A front-end path that does not exist; the libobs half must still load.
  loader.load(kObs29, ObsApiLoader::kObsLibrary, "libobs-frontend-api-missing.so.0");
  EXPECT_FALSE(loader.frontend_library_open());
  EXPECT_EQ(loader.obs_frontend_get_global_config(), nullptr);
  EXPECT_TRUE(host().log_contains("[quintar] obs_frontend_get_global_config is null"));

  ObsTransformInfo info = fit_info();
  loader.obs_sceneitem_set_info(item_, &info);
  obs_transform_info back{};
  obs_sceneitem_get_info(item_, &back);
  // The setter still comes from libobs even though the front end failed to open.
  EXPECT_EQ(back.bounds_type, OBS_BOUNDS_SCALE_INNER);
}

TEST_F(ApiLoader, LibraryInstanceWasLoadedForTheRunningLibobs)
{
  // The shared instance resolves the old setter, so it was loaded with the version of the running
  // libobs, which is below 32.
  ObsApiLoader &loader = ObsApiLoader::instance();
  EXPECT_TRUE(loader.obs_library_open());
  EXPECT_TRUE(loader.frontend_library_open());
  EXPECT_EQ(reinterpret_cast<void *>(loader.set_info_entry()),
            reinterpret_cast<void *>(&::obs_sceneitem_set_info));
  EXPECT_NE(loader.global_config_entry(), nullptr);
}
