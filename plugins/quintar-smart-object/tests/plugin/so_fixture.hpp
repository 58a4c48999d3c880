#pragma once
// The smart-object plug-in's core running inside the test's libobs as the module runs it (the
// filter, the procedures, the module server and the front-end callback registered by
// module_load, model files found in a scratch copy of the data folder), with the test front end,
// fake camera and feedback kinds, recorders for the sibling procedures, a clock the test moves,
// and helpers for bridge calls and module-server commands.

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/stage.hpp"
#include "castkit/testing/test_kinds.hpp"

#include "core/detection_center.hpp"
#include "plugin/camera_helper.hpp"
#include "plugin/smart_object_filter.hpp"

#include <gtest/gtest.h>
#include <json11.hpp>
#include <obs.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace so_test {

namespace ct = castkit::testing;
using ct::Stage;

// What a test binary loads.
struct PluginSetup {
  // Copy fixture models into the data folder's "openvino_model" (body parts and key points,
  // so that detector 0 runs; no toy model, so detector 1 never overwrites injected results).
  bool models = false;
  unsigned kinds = ct::kAllFakeKinds;
};

class Plugin {
public:
  // Loads the plug-in once per process (later calls return the same one).
  static Plugin &load(const PluginSetup &setup);
  static Plugin &get();

  std::string data_dir;

  std::shared_ptr<quintar::so::DetectionCenter> centre() const
  {
    return quintar::so::DetectionCenter::instance();
  }
  // Removes every subscriber of every detector and recomputes the running state.
  void clear_subscriptions() const;

  ct::ProcRecorder *feedback = nullptr; // "__quintar_feedback_ForwardJSMessage"
  ct::ProcRecorder *ws = nullptr;       // "__zqr_ws_OnProcRecivData"
  ct::ProcRecorder *wss = nullptr;      // "__zqr_wss_OnProcRecivData"
  ct::ProcRecorder *switches = nullptr; // "__quintar_relay_server_RegisterModuleSwitchInt"
  ct::ProcRecorder *bi_log = nullptr;   // "__quintar_proc_bi_log"
};

// The plug-in's clock (milliseconds since 1970), moved by the tests; starts at real time.
class Clock {
public:
  static void install();
  static int64_t millis();
  static void set_millis(int64_t ms);
  static void advance_seconds(int64_t s);
  static void advance_millis(int64_t ms);
};

// ---- filters -------------------------------------------------------------------------------
// Smart-object filters on a source, first to last.
std::vector<obs_source_t *> smart_filters(obs_source_t *source);
size_t smart_filter_count(obs_source_t *source);
// Adds a new smart-object filter to the source (released here; the source holds it).
obs_source_t *add_smart_filter(obs_source_t *source, const char *name = "leftover");
quintar::so::SmartObjectFilter *record_of(obs_source_t *filter);
std::string toy_name_of(obs_source_t *filter);

// ---- calls ---------------------------------------------------------------------------------
// A bridge procedure ("__cef_quintar_smart_object_<func>") with a json11 request
// {"module", "func", "data"} and the identifier; returns the response.
json11::Json bridge(const std::string &func, const json11::Json &data, int64_t identifier = 7);
// A module-server command; returns the reply sent to the WebSocket server (null when none).
json11::Json module_command(const std::string &command, const json11::Json &data);

// Waits (draining UI tasks and letting frames pass) until pred holds.
bool wait_for(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Waits, without draining, until a UI task is queued.
bool wait_for_pending_ui_task(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Parsed "message" of the feedback recorder's calls of one event name.
std::vector<json11::Json> feedback_messages(const std::string &event);
// Parsed "msg" of the WebSocket recorder's calls with the given command.
std::vector<json11::Json> ws_messages(const std::string &command);

} // namespace so_test
