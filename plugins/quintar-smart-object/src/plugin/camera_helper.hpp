#pragma once
// Scene operations of the smart-object plug-in: find the current scene's camera and the
// plug-in's filter on it, put the filter on that camera when recognition starts, take it off
// every camera of every scene when recognition ends.
//
// Every operation runs its scene work on OBS's UI thread (ui::run_and_wait): a caller on another
// thread waits for it. Where waiting could deadlock (the graphics thread, a worker of ours, a
// subscriber's call) disable() is only queued and the others answer 10004 having done nothing;
// subscriptions go through subscribe_with, which queues the scene work there instead. The
// sources handed out are borrowed: the scene holds the camera and the camera its filter.

#include "core/codes.hpp"

#include "common/obs/obs_source.hpp"

#include <obs.h>

#include <cstdint>
#include <functional>

namespace quintar::so {

// Kind id of the smart-object video filter.
inline constexpr const char *kFilterId = "quintar-smart-object-filter";
// Locale key of the filter's display name.
inline constexpr const char *kFilterNameKey = "SmartObject.FilterName";

namespace helper {

// True when the current scene has a visible camera item. The camera carrying the filter wins
// over an earlier one without it; the filter is removed from every further filtered camera.
bool check_camera_sources(obs_source_t **camera, obs_source_t **filter);
// The current scene's camera carries the filter.
bool is_enabled();
// Removes every smart-object filter from every camera source of every scene; always 0.
int32_t disable();
// Puts the filter on the current scene's camera (created when missing) and, with fit, fits the
// scene's cameras to the canvas: 0, 2501, 2702 or 10004 (not done: see above).
int32_t enable_on(obs_source_t **camera, obs_source_t **filter, bool fit);
int32_t enable(bool fit);
// Makes sure the feedback browser source is on top of the current scene first: 0, 2501, 2630,
// 2702 or 10004.
int32_t enable_with_feedback();

// The camera check_camera_sources would choose and its filter (empty when it has none), both
// referenced; camera is empty without a visible camera item. Only looks: no filter is removed
// and nothing waits for the UI thread, so any thread may call it.
struct CameraLook {
  // Empty wrappers (a default ObsSource would be the current scene).
  ObsSource camera = ObsSource::adopt(nullptr);
  ObsSource filter = ObsSource::adopt(nullptr);
};
CameraLook look_at_camera();

// A subscription that needs the filter on the current scene's camera. Where the caller may
// wait for the UI thread, scene_work (one of the operations above) runs first and subscribe
// follows its success. Where it must not (a subscriber's callback, a worker of ours), the scene
// is only looked at: without a visible camera the answer is 10004 and nothing is stored;
// otherwise subscribe runs at once and, when it succeeded, scene_work is queued for the UI
// thread (where it runs only while recognition is still running). Returns the code of
// scene_work or of subscribe.
int32_t subscribe_with(std::function<int32_t()> scene_work, const std::function<int32_t()> &subscribe);

} // namespace helper
} // namespace quintar::so
