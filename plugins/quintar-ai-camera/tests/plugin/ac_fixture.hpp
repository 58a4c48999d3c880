#pragma once
// The AI camera plug-in's core running inside the test's libobs as the module runs it: the
// procedures, the filter and the front-end callback registered by ModuleLoad, the trackers
// loaded from a scratch plug-in folder (a scripted hand engine, the face-tracking stand-in
// replaying one face on every frame), fake camera and feedback kinds, and the sibling
// procedures recorded.

#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/stage.hpp"

#include "core/detection_center.hpp"

#include "hand_track_engine.h"

#include <gtest/gtest.h>
#include <json11.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace ac_test {

namespace ct = castkit::testing;

struct PluginSetup {
  unsigned kinds = ct::kAllFakeKinds;
  // Create the trackers and start the worker (FINISHED_LOADING does it again, harmlessly).
  bool start_worker = true;
};

class Plugin {
public:
  // Once per process.
  static Plugin &load(const PluginSetup &setup = {});
  static Plugin &get();

  quintar::ac::DetectionCenter &centre() const { return quintar::ac::DetectionCenter::instance(); }
  // Back to no mode, nothing enabled, no subscriber; the recorders cleared.
  void reset() const;
  // Registers a subscriber that wants faces, so that the scene keeps the filter through the
  // SCENE_CHANGED that putting a filter on fires (reset() removes it).
  void hold_tracking() const;

  ScratchDir dir;
  ct::ProcRecorder *camera_data = nullptr; // "OnProcRecivCameraData"
  ct::ProcRecorder *feedback = nullptr;    // "__quintar_feedback_ForwardJSMessage"
  ct::ProcRecorder *switches = nullptr;    // "__quintar_relay_server_RegisterModuleSwitchInt"

  // The scripted hand engine.
  void (*set_hands)(const HandResult *) = nullptr;
  int (*hand_detect_calls)() = nullptr;
  void (*hand_last_pixel)(unsigned char *) = nullptr;
};

// A test on fresh plug-in state with tracking held (filters put on stay on): no mode, nothing
// enabled, the default camera devices and canvas; the same again afterwards.
class HeldTrackingTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// A bridge procedure ("__cef_quintar_ai_camera_<func>") with a json11 request; the response.
json11::Json bridge(const std::string &func, const json11::Json &data, int64_t identifier = 7);

// Waits (draining UI tasks, letting frames pass) until pred holds.
bool wait_for(const std::function<bool()> &pred,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The filters of the kind "quintar-ai-object" on a source.
size_t ai_filter_count(obs_source_t *source);
obs_source_t *add_ai_filter(obs_source_t *source);

} // namespace ac_test
