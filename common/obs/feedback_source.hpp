#pragma once
// The detection-feedback browser source laid over the camera picture in the current scene.

namespace quintar {

inline constexpr const char *kFeedbackSourceId = "Quinar_browser_source";
inline constexpr const char *kFeedbackSourceName = "Quintar Video Feedback";

// Makes sure the current scene holds the feedback source, locked, on top of every other item
// and fitted to the canvas: an existing one from another scene is duplicated, otherwise a new
// one is created. False when one had to be made and could not be (also when the feedback
// kind is not registered).
bool ensure_feedback_source();

// The current scene holds a feedback item at the highest order position.
bool is_feedback_source_on_top();

} // namespace quintar
