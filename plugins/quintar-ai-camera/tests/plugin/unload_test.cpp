// Module unload without EXIT while the worker is inside a slow engine call: the worker ends
// before the tracking libraries go (one plug-in life per process).
#include "ac_fixture.hpp"

#include "plugin/module.hpp"

#include <dlfcn.h>

using namespace quintar::ac;
using namespace ac_test;

namespace {

TEST(UnloadTest, UnloadWithoutExitEndsTheWorkerBeforeTheLibrariesGo)
{
  Plugin &plugin = Plugin::load();
  void *lib = dlopen(plugin.dir.file("libHandTrackEngine.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(lib);
  auto set_delay = reinterpret_cast<void (*)(int)>(dlsym(lib, "fake_hand_set_delay_ms"));
  auto inside = reinterpret_cast<int (*)()>(dlsym(lib, "fake_hand_inside"));
  dlclose(lib);
  ASSERT_TRUE(set_delay && inside);
  set_delay(500);

  ct::Stage stage("unload");
  obs_source_t *camera = stage.add_camera("camera");
  ct::fake_camera_output_color(camera, 320, 180, 0xff102030);
  ASSERT_EQ(bridge("Enable", json11::Json::object{{"hand", 1}, {"heart_interval", 0}})["code"].int_value(),
            0);
  ASSERT_TRUE(wait_for([&] { return inside() > 0; }));

  // OBS sends EXIT first; unload does not count on it.
  ModuleUnload();
  EXPECT_FALSE(plugin.centre().worker_started());
  // Frames still come to a filter whose worker is gone.
  EXPECT_TRUE(ct::ObsHost::instance().wait_frames(5));
}

} // namespace
