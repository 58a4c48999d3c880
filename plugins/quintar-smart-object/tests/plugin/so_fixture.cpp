#include "so_fixture.hpp"

#include "common/util/clock.hpp"

#include <util/platform.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace so_test {
namespace {

constexpr const char *kInstanceSymbol = "_ZN7quintar2so15DetectionCenter8instanceEv";
constexpr const char *kSetClockSymbol = "_ZN7quintar14set_test_clockEPFlvE";

std::atomic<int64_t> clock_ms{0};
int64_t plugin_clock()
{
  return clock_ms.load();
}

Plugin *loaded = nullptr;

// A source released at the end of a test is destroyed in steps (scene, then camera, then its
// filters, whose records go on the graphics thread), each queued behind the one before. The
// last test's chain must end before libobs shuts down, or the filter records that were still
// queued for the graphics thread are counted as leaks.
class SettleEnvironment : public ::testing::Environment {
public:
  void TearDown() override
  {
    if (!loaded)
      return;
    auto &host = ct::ObsHost::instance();
    long previous = host.settled_allocs();
    for (int round = 0, unchanged = 0; round < 20 && unchanged < 2; ++round) {
      const long now = host.settled_allocs();
      unchanged = now == previous ? unchanged + 1 : 0;
      previous = now;
    }
  }
};

const auto *settle_env = ::testing::AddGlobalTestEnvironment(new SettleEnvironment);

void copy_model(const fs::path &models, const char *fixture, const fs::path &folder, const char *name)
{
  fs::copy_file(models / (std::string(fixture) + ".onnx"), folder / (std::string(name) + ".onnx"),
                fs::copy_options::overwrite_existing);
  // The detectors look the ".xml" name up; the runtime reads the ".onnx" beside it.
  FILE *f = fopen((folder / (std::string(name) + ".xml")).c_str(), "w");
  if (f)
    fclose(f);
}

} // namespace

Plugin &Plugin::load(const PluginSetup &setup)
{
  if (loaded)
    return *loaded;
  auto &host = ct::ObsHost::instance();
  ct::register_fake_kinds(setup.kinds);
  ct::register_test_kinds();
  ct::frontend::profile_config();
  ct::frontend::global_config();

  auto *p = new Plugin();
  p->feedback = &ct::record_proc("void __quintar_feedback_ForwardJSMessage()");
  p->ws = &ct::record_proc("void __zqr_ws_OnProcRecivData()");
  p->wss = &ct::record_proc("void __zqr_wss_OnProcRecivData()");
  p->switches = &ct::record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");
  p->bi_log = &ct::record_proc("void __quintar_proc_bi_log()");

  char tmpl[] = "/tmp/so-plugin-data-XXXXXX";
  if (!mkdtemp(tmpl))
    throw std::runtime_error("mkdtemp failed");
  p->data_dir = tmpl;
  fs::copy(SO_PLUGIN_DATA_DIR, p->data_dir,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  if (setup.models) {
    const fs::path models = CASTKIT_TEST_MODELS_DIR;
    const fs::path folder = fs::path(p->data_dir) / "openvino_model";
    fs::create_directories(folder);
    copy_model(models, "part_none", folder, "part_detection");
    copy_model(models, "kp_probe", folder, "face_keypoints");
  }

  p->module = host.load_module(SO_PLUGIN_PATH, p->data_dir);
  if (!p->module)
    throw std::runtime_error("the plug-in did not load");
  void *lib = obs_get_module_lib(p->module);
  p->instance_ =
      reinterpret_cast<std::shared_ptr<quintar::so::DetectionCenter> (*)()>(os_dlsym(lib, kInstanceSymbol));
  if (!p->instance_)
    throw std::runtime_error("DetectionCenter::instance not found in the plug-in");
  Clock::install(p->module);
  host.post_load();
  loaded = p;
  return *p;
}

Plugin &Plugin::get()
{
  if (!loaded)
    throw std::runtime_error("the plug-in is not loaded");
  return *loaded;
}

std::shared_ptr<quintar::so::DetectionCenter> Plugin::centre() const
{
  return instance_();
}

void Plugin::clear_subscriptions() const
{
  auto c = centre();
  for (int id = 0; id < 3; ++id)
    c->remove_subscribers_with_prefix("", id);
  c->update_running();
  ct::ObsHost::instance().drain_ui_tasks();
}

// ---- clock ---------------------------------------------------------------------------------

void Clock::install(obs_module_t *module)
{
  clock_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  auto set =
      reinterpret_cast<void (*)(quintar::TestClock)>(os_dlsym(obs_get_module_lib(module), kSetClockSymbol));
  if (!set)
    throw std::runtime_error("set_test_clock not found in the plug-in");
  set(plugin_clock);
}

int64_t Clock::millis()
{
  return clock_ms.load();
}

void Clock::set_millis(int64_t ms)
{
  clock_ms = ms;
}

void Clock::advance_seconds(int64_t s)
{
  clock_ms += s * 1000;
}

void Clock::advance_millis(int64_t ms)
{
  clock_ms += ms;
}

// ---- stage ---------------------------------------------------------------------------------

Stage::Stage(const char *name, bool show) : show_(show)
{
  scene_ = obs_scene_create(name);
  publish();
}

Stage::~Stage()
{
  if (show_)
    obs_set_output_source(0, nullptr);
  ct::frontend::set_current_scene(nullptr);
  ct::frontend::set_scenes({});
  for (obs_source_t *s : owned_)
    obs_source_release(s);
  for (obs_scene_t *s : others_)
    obs_scene_release(s);
  obs_scene_release(scene_);
  ct::ObsHost::instance().drain_ui_tasks();
}

void Stage::publish()
{
  std::vector<obs_source_t *> list{obs_scene_get_source(scene_)};
  for (obs_scene_t *s : others_)
    list.push_back(obs_scene_get_source(s));
  ct::frontend::set_scenes(list);
  ct::frontend::set_current_scene(obs_scene_get_source(scene_));
  if (show_)
    obs_set_output_source(0, obs_scene_get_source(scene_));
}

obs_source_t *Stage::add_camera(const char *name, bool visible, const char *kind)
{
  obs_source_t *camera = ct::create_fake_camera(name, nullptr, kind);
  owned_.push_back(camera);
  add(camera, visible);
  return camera;
}

obs_sceneitem_t *Stage::add(obs_source_t *source, bool visible)
{
  obs_sceneitem_t *item = obs_scene_add(scene_, source);
  obs_sceneitem_set_visible(item, visible);
  return item;
}

obs_scene_t *Stage::add_other_scene(const char *name)
{
  obs_scene_t *scene = obs_scene_create(name);
  others_.push_back(scene);
  publish();
  return scene;
}

std::vector<obs_scene_t *> Stage::scenes() const
{
  std::vector<obs_scene_t *> list{scene_};
  list.insert(list.end(), others_.begin(), others_.end());
  return list;
}

// ---- filters -------------------------------------------------------------------------------

std::vector<obs_source_t *> smart_filters(obs_source_t *source)
{
  std::vector<obs_source_t *> list;
  obs_source_enum_filters(
      source,
      [](obs_source_t *, obs_source_t *filter, void *param) {
        if (std::string(obs_source_get_id(filter)) == quintar::so::kFilterId)
          static_cast<std::vector<obs_source_t *> *>(param)->push_back(filter);
      },
      &list);
  return list;
}

size_t smart_filter_count(obs_source_t *source)
{
  return smart_filters(source).size();
}

obs_source_t *add_smart_filter(obs_source_t *source, const char *name)
{
  obs_source_t *filter = obs_source_create(quintar::so::kFilterId, name, nullptr, nullptr);
  obs_source_filter_add(source, filter);
  obs_source_release(filter);
  return filter;
}

quintar::so::SmartObjectFilter *record_of(obs_source_t *filter)
{
  return static_cast<quintar::so::SmartObjectFilter *>(obs_obj_get_data(filter));
}

std::string toy_name_of(obs_source_t *filter)
{
  obs_data_t *settings = obs_source_get_settings(filter);
  std::string name = obs_data_get_string(settings, quintar::so::kToysSubIdKey);
  obs_data_release(settings);
  return name;
}

// ---- calls ---------------------------------------------------------------------------------

json11::Json bridge(const std::string &func, const json11::Json &data, int64_t identifier)
{
  const json11::Json request = json11::Json::object{
      {"module", "quintar_smart_object"},
      {"func", func},
      {"data", data},
  };
  json11::Json response;
  ct::ProcCall call("__cef_quintar_smart_object_" + func);
  call.set_ptr("request", &request).set_ptr("response", &response).set_int("identifier", identifier);
  EXPECT_TRUE(call.call()) << func;
  return response;
}

json11::Json module_command(const std::string &command, const json11::Json &data)
{
  Plugin &p = Plugin::get();
  p.ws->clear();
  p.wss->clear();
  const std::string text = json11::Json(json11::Json::object{
                                            {"type", "module"},
                                            {"name", "quintar_smart_object"},
                                            {"command", command},
                                            {"data", data},
                                        })
                               .dump();
  ct::ProcCall call("quintar_smart_object_ModuleServerMethod");
  call.set_string("msg", text).set_int("client_t", 2);
  EXPECT_TRUE(call.call()) << command;
  if (p.ws->count() == 0)
    return {};
  std::string err;
  return json11::Json::parse(p.ws->last().get_string("msg"), err);
}

bool wait_for(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  auto &host = ct::ObsHost::instance();
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    host.drain_ui_tasks();
    if (pred())
      return true;
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

bool wait_for_pending_ui_task(std::chrono::milliseconds timeout)
{
  auto &host = ct::ObsHost::instance();
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (host.pending_ui_tasks() == 0) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<json11::Json> feedback_messages(const std::string &event)
{
  std::vector<json11::Json> list;
  for (const auto &call : Plugin::get().feedback->calls()) {
    if (call.get_string("event") != event)
      continue;
    std::string err;
    list.push_back(json11::Json::parse(call.get_string("message"), err));
  }
  return list;
}

std::vector<json11::Json> ws_messages(const std::string &command)
{
  std::vector<json11::Json> list;
  for (const auto &call : Plugin::get().ws->calls()) {
    std::string err;
    json11::Json msg = json11::Json::parse(call.get_string("msg"), err);
    if (msg["command"].string_value() == command)
      list.push_back(msg);
  }
  return list;
}

} // namespace so_test
