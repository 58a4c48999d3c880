/*
 * Loads the plug-in into the test's libobs once per process and keeps it in a file-level pointer,
 * after building a scratch plug-in folder that holds the two engines, the face graph and the
 * replay file. The scripted hand engine's entry points are then bound from that library. reset and
 * the HeldTrackingTest fixture return the detection centre to no mode and no subscriber around
 * each test. The remaining helpers call bridge procedures, wait while running UI tasks, and count
 * or add the AI filter.
 */
#include "ac_fixture.hpp"

#include "face_model.hpp"

#include "plugin/module.hpp"
#include "plugin/scene_housekeeping.hpp"

#include <dlfcn.h>
#include <util/config-file.h>

#include <cstring>
#include <stdexcept>

namespace ac_test {
namespace {

// Set only after every step of load has succeeded; later load calls return it and ignore their
// setup, so the first caller's kinds and start_worker hold for the whole process.
Plugin *loaded = nullptr;

constexpr char kHolderName[] = "test holder";

// Alive at every heartbeat and wanting faces, so while it is registered tracking stays needed;
// reset finds it again by kHolderName.
class Holder : public quintar::ac::Subscriber {
public:
  Holder() { wants_faces = true; }
  std::string name() override { return kHolderName; }
  bool check_alive(int64_t) override { return true; }
  void on_event(int, const json11::Json &) override {}
  void merge(Subscriber *) override {}
};

// Throws rather than returning null, so a missing symbol fails load with its name instead of
// crashing a later test.
template <typename Fn> Fn bind(void *lib, const char *name)
{
  auto fn = reinterpret_cast<Fn>(dlsym(lib, name));
  if (!fn)
    throw std::runtime_error(std::string("fake hand engine lacks ") + name);
  return fn;
}

} // namespace

Plugin &Plugin::load(const PluginSetup &setup)
{
  if (loaded)
    return *loaded;
  ct::register_fake_kinds(setup.kinds);
  ct::frontend::profile_config();
  auto *p = new Plugin();
  p->camera_data = &ct::record_proc("void OnProcRecivCameraData()");
  p->feedback = &ct::record_proc("void __quintar_feedback_ForwardJSMessage()");
  p->switches = &ct::record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");

  // Everything the trackers read is written before ModuleLoad and InitMediaAPIWithDirectory, which
  // load them from this folder.
  const std::string hand = p->dir.link("libHandTrackEngine.so", AC_FAKE_HAND_ENGINE);
  p->dir.link("libFaceTrackEngine.so", AC_FACE_ENGINE);
  p->dir.write("face_mesh_desktop_live.pbtxt",
               "node { options { key: \"replay_file\" value: \"faces.txt\" } }\n");
  p->dir.write("faces.txt", face_replay());

  if (!quintar::ac::ModuleLoad(nullptr))
    throw std::runtime_error("ModuleLoad failed");
  if (setup.start_worker &&
      quintar::ac::DetectionCenter::instance().InitMediaAPIWithDirectory(p->dir.path().c_str()) != 0)
    throw std::runtime_error("the trackers did not start");
  // RTLD_NOLOAD yields a handle only if the trackers already loaded this library; otherwise the
  // hand pointers stay null. dlclose drops just this extra reference.
  if (void *lib = dlopen(hand.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    p->set_hands = bind<void (*)(const HandResult *)>(lib, "fake_hand_set_result");
    p->hand_detect_calls = bind<int (*)()>(lib, "fake_hand_detect_calls");
    p->hand_last_pixel = bind<void (*)(unsigned char *)>(lib, "fake_hand_last_pixel");
    dlclose(lib);
  }
  loaded = p;
  return *p;
}

Plugin &Plugin::get()
{
  if (!loaded)
    throw std::runtime_error("the plug-in is not loaded");
  return *loaded;
}

void Plugin::reset() const
{
  // UI tasks are drained before the recorders are cleared, so feedback produced by the queued
  // scene work of disabling is cleared too.
  auto &c = centre();
  c.remove_subscriber(quintar::ac::kFeedbackSubscriberName);
  c.remove_subscriber(kHolderName);
  c.SetEnabled(false, 17);
  c.SetDetectMode(0);
  ct::ObsHost::instance().drain_ui_tasks();
  camera_data->clear();
  feedback->clear();
  ct::ObsHost::instance().clear_log();
}

void HeldTrackingTest::SetUp()
{
  // Reset comes before hold_tracking so the holder is the only subscriber when the test body
  // starts.
  Plugin::load().reset();
  ct::reset_fake_camera_devices();
  Plugin::get().hold_tracking();
}

void HeldTrackingTest::TearDown()
{
  Plugin::get().reset();
  ct::reset_fake_camera_devices();
  // Tests may change the canvas; it goes back to the host's defaults.
  config_set_uint(ct::frontend::profile_config(), "Video", "BaseCX", ct::ObsHost::kCanvasWidth);
  config_set_uint(ct::frontend::profile_config(), "Video", "BaseCY", ct::ObsHost::kCanvasHeight);
}

void Plugin::hold_tracking() const
{
  centre().add_subscriber(std::make_shared<Holder>());
}

json11::Json bridge(const std::string &func, const json11::Json &data, int64_t identifier)
{
  const json11::Json request =
      json11::Json::object{{"module", "quintar_ai_camera"}, {"func", func}, {"data", data}};
  json11::Json response;
  // The procedure fills response through the pointer; a failed call is recorded as a test failure,
  // and the response is returned anyway.
  ct::ProcCall call("__cef_quintar_ai_camera_" + func);
  call.set_int("identifier", identifier).set_ptr("request", &request).set_ptr("response", &response);
  EXPECT_TRUE(call.call()) << func;
  return response;
}

bool wait_for(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  auto &host = ct::ObsHost::instance();
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // UI tasks run before each check so work queued by the worker reaches the scene; a final drain
    // and check after the timeout counts a condition reached during the last wait.
    host.drain_ui_tasks();
    if (pred())
      return true;
    host.wait_frames(1, std::chrono::milliseconds(200));
  }
  host.drain_ui_tasks();
  return pred();
}

size_t ai_filter_count(obs_source_t *source)
{
  size_t count = 0;
  obs_source_enum_filters(
      source,
      [](obs_source_t *, obs_source_t *filter, void *param) {
        if (std::strcmp(obs_source_get_id(filter), quintar::ac::kFilterId) == 0)
          ++*static_cast<size_t *>(param);
      },
      &count);
  return count;
}

obs_source_t *add_ai_filter(obs_source_t *source)
{
  // The local reference is released after adding, so the returned pointer stays valid only while
  // the filter is on the source.
  obs_source_t *filter = obs_source_create(quintar::ac::kFilterId, "ai filter", nullptr, nullptr);
  obs_source_filter_add(source, filter);
  obs_source_release(filter);
  return filter;
}

} // namespace ac_test
