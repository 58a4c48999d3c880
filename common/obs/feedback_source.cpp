/*
 * Keeps the feedback source in the front end's current scene. walk_positions reads every item's
 * order position and where the feedback item sits, and is_feedback_source_on_top compares the two.
 * ensure_feedback_source adds the source when it is missing, then moves it to the top and fits it
 * to the canvas. A missing source is duplicated from the first scene that already holds one, or
 * else created new, and only when its kind is registered with libobs.
 */
#include "common/obs/feedback_source.hpp"

#include "common/obs/obs_source.hpp"
#include "common/obs/obs_wrappers.hpp"

#include <cstring>

namespace quintar {

namespace {

bool is_feedback_item(obs_sceneitem_t *item)
{
  obs_source_t *src = obs_sceneitem_get_source(item);
  const char *id = src ? obs_source_get_id(src) : nullptr;
  return id && std::strcmp(id, kFeedbackSourceId) == 0;
}

struct Positions {
  // Starts below the feedback default of -1, so a scene with no items, and so no feedback item,
  // never counts as on top.
  int highest = -2;
  int feedback = -1;
  bool has_feedback() const { return feedback != -1; }
  bool on_top() const { return feedback == highest; }
};

Positions walk_positions(const ObsSource &scene)
{
  Positions pos;
  scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    int order = obs_sceneitem_get_order_position(item);
    if (order > pos.highest)
      pos.highest = order;
    // When several feedback items exist, the last one walked sets the position.
    if (is_feedback_item(item))
      pos.feedback = order;
    return true;
  });
  return pos;
}

// libobs creates an inert placeholder for a kind nobody registered, so the kind is checked
// before a feedback source is made.
bool feedback_kind_registered()
{
  const char *id = nullptr;
  for (size_t i = 0; obs_enum_input_types(i, &id); ++i) {
    if (id && std::strcmp(id, kFeedbackSourceId) == 0)
      return true;
  }
  return false;
}

ObsSource find_feedback_in_scenes()
{
  return find_in_frontend_scenes([](const ObsSource &scene) {
    return scene.find_item_source(kFeedbackSourceId,
                                  [](ObsSource &s) { return std::strcmp(s.id(), kFeedbackSourceId) == 0; });
  });
}

} // namespace

bool is_feedback_source_on_top()
{
  ObsSource current;
  return walk_positions(current).on_top();
}

bool ensure_feedback_source()
{
  ObsSource current;
  const Positions pos = walk_positions(current);

  if (!pos.has_feedback() && current) {
    if (!feedback_kind_registered())
      return false;
    ObsScene scene(current.scene());
    ObsSource existing = find_feedback_in_scenes();
    ObsSource added = existing ? ObsSource::adopt(existing.duplicate(kFeedbackSourceName, true))
                               : ObsSource(kFeedbackSourceId, kFeedbackSourceName, nullptr, nullptr);
    if (!added)
      return false;
    scene.add(added.get(), true);
  }

  // A freshly added item also lands here, since pos was taken before it was added and its feedback
  // is still -1.
  if (!pos.on_top())
    current.set_item_order(kFeedbackSourceId, OBS_ORDER_MOVE_TOP);
  current.fit_items_to_canvas(kFeedbackSourceId, 0);
  return true;
}

} // namespace quintar
