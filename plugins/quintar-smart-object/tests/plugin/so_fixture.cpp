/*
 * Loads the smart-object plug-in into the test's libobs once per process and keeps it in a
 * process-wide pointer. Loading registers the fake and test kinds and front-end configs, sets up
 * recorders for the sibling procedures, and copies the data folder (with fixture models when
 * asked) into a scratch directory. It then reads the locale, calls module_load, installs the test
 * clock, and calls module_post_load, in that order. The rest of the file moves the clock all tests
 * share, finds smart-object filters, calls bridge procedures and module-server commands, and polls
 * conditions while draining UI tasks.
 */
#include "so_fixture.hpp"

#include "plugin/module.hpp"

#include "common/obs/module_text.hpp"
#include "common/util/clock.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace so_test {
namespace {

// Zero until Clock::install sets it to the real time; the plug-in reads it through plugin_clock.
std::atomic<int64_t> clock_ms{0};
int64_t plugin_clock()
{
  return clock_ms.load();
}

// Set only after a load has completed, and never freed: the plug-in lives for the whole process.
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
    // Reads the count repeatedly, at most 20 times, and stops after two reads in a row equal the
    // one before. For example, initial 12 followed by reads of 9, 9, 9 stops after the third
    // round.
    for (int round = 0, unchanged = 0; round < 20 && unchanged < 2; ++round) {
      const long now = host.settled_allocs();
      unchanged = now == previous ? unchanged + 1 : 0;
      previous = now;
    }
  }
};

// Registered during static initialisation, so gtest runs this teardown after the last test of the
// binary.
const auto *settle_env = ::testing::AddGlobalTestEnvironment(new SettleEnvironment);

// The module's locale (key="text" lines of the data folder's en-US.ini), read once at load.
std::map<std::string, std::string> locale;
const char *locale_text(const char *key)
{
  const auto it = locale.find(key);
  // A key missing from the locale is shown as itself.
  return it == locale.end() ? key : it->second.c_str();
}

void read_locale(const fs::path &file)
{
  std::ifstream in(file);
  if (!in)
    throw std::runtime_error("the plug-in's locale did not load");
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string text = line.substr(eq + 1);
    // Quotes are stripped only when the value both starts and ends with one, so Key="Hello" gives
    // Hello; a later line with the same key overwrites an earlier one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    locale[line.substr(0, eq)] = text;
  }
}

// The model files of the scratch data folder, as obs_find_module_file finds them.
quintar::so::ModelLocator data_folder_locator(const std::string &folder)
{
  return [folder](const std::string &relative) -> std::string {
    const fs::path path = fs::path(folder) / relative;
    std::error_code ec;
    // The error_code overload keeps a missing path from throwing; an empty string means the file
    // is not found.
    return fs::is_regular_file(path, ec) ? path.string() : std::string();
  };
}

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
  // A later call returns the plug-in already loaded and ignores its setup.
  if (loaded)
    return *loaded;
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

  // mkdtemp replaces the Xs in place, which is why the template is a writable array.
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
    // Only the body-part and key-point models are copied; there is no toy model.
    copy_model(models, "part_none", folder, "part_detection");
    copy_model(models, "kp_probe", folder, "face_keypoints");
  }

  // The locale is read and its lookup set before module_load, so any text the module asks for
  // while loading is found.
  read_locale(fs::path(p->data_dir) / "locale" / "en-US.ini");
  quintar::set_module_text_lookup(locale_text);
  quintar::so::module_load(data_folder_locator(p->data_dir));
  // The test clock is put in place between module_load and module_post_load, so what post-load
  // starts already reads it.
  Clock::install();
  quintar::so::module_post_load();
  loaded = p;
  return *p;
}

Plugin &Plugin::get()
{
  if (!loaded)
    throw std::runtime_error("the plug-in is not loaded");
  return *loaded;
}

void Plugin::clear_subscriptions() const
{
  auto c = centre();
  // An empty prefix matches every subscriber name, for detectors 0 to 2.
  for (int id = 0; id < 3; ++id)
    c->remove_subscribers_with_prefix("", id);
  c->update_running();
  // Draining runs the UI work queued by the removals before the next test begins.
  ct::ObsHost::instance().drain_ui_tasks();
}

// ---- clock ---------------------------------------------------------------------------------

void Clock::install()
{
  // Real wall-clock milliseconds since 1970, so stamps start plausible and tests then move them.
  clock_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  quintar::set_test_clock(plugin_clock);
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

// ---- filters -------------------------------------------------------------------------------

std::vector<obs_source_t *> smart_filters(obs_source_t *source)
{
  std::vector<obs_source_t *> list;
  obs_source_enum_filters(
      source,
      [](obs_source_t *, obs_source_t *filter, void *param) {
        // Filters of any other kind on the source are skipped.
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
  // The source keeps its own reference, so the returned pointer stays valid only while the filter
  // is attached.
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
  // The procedure writes its answer into response through the pointer; identifier defaults to 7.
  call.set_ptr("request", &request).set_ptr("response", &response).set_int("identifier", identifier);
  EXPECT_TRUE(call.call()) << func;
  return response;
}

json11::Json module_command(const std::string &command, const json11::Json &data)
{
  Plugin &p = Plugin::get();
  // Clearing both recorders first makes the last WebSocket message the reply to this command.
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
  // A command that sends nothing returns a null Json.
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
    // UI tasks are drained before each check, so work the plug-in queued for the UI thread runs
    // while the test waits.
    host.drain_ui_tasks();
    if (pred())
      return true;
    // The condition is checked once more after the deadline passes before giving up.
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

bool wait_for_pending_ui_task(std::chrono::milliseconds timeout)
{
  auto &host = ct::ObsHost::instance();
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Queued tasks are left pending for the caller to inspect.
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
