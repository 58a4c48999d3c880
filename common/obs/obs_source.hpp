#pragma once
// Owning wrapper over one OBS source (usually a scene) with the scene operations the plug-ins
// share: item and filter walks, finders, item order, canvas fitting, unique names.

#include "common/obs/noncopyable.hpp"

#include <obs.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quintar {

class ObsSource : public noncopyable {
public:
  using ItemCallback = std::function<bool(obs_scene_t *, obs_sceneitem_t *)>;
  using ItemCallbackWithDatum = std::function<bool(obs_scene_t *, obs_sceneitem_t *, void *)>;
  using SourcePredicate = std::function<bool(ObsSource &)>;

  // The front end's current scene (empty when there is none).
  ObsSource();
  ObsSource(std::nullptr_t) : ObsSource() {}
  // A reference to source; with null, the front end's current scene.
  explicit ObsSource(obs_source_t *source);
  // A reference to the item's source; a null item gives an empty wrapper.
  explicit ObsSource(obs_sceneitem_t *item);
  // Creates a source of the kind under unique_source_name(name); empty unless both are given.
  ObsSource(const char *kind_id, const char *name, obs_data_t *settings, obs_data_t *hotkey_data);

  ObsSource(ObsSource &&other) noexcept;
  ObsSource &operator=(ObsSource &&other) noexcept;
  virtual ~ObsSource();

  // Wraps a reference the caller already owns (no further reference is taken); null gives an
  // empty wrapper.
  static ObsSource adopt(obs_source_t *owned);

  explicit operator bool() const { return source_ != nullptr; }
  // The source (not referenced; valid while this wrapper holds it).
  obs_source_t *get() const { return source_; }
  const char *id() const;
  obs_scene_t *scene() const;
  void set_current_scene() const;

  // Walks this scene's items in libobs's order; a callback returning false stops the walk.
  // A source that is not a scene has no items. Walks may nest, also on the same wrapper.
  void for_each_item(const ItemCallback &callback) const;
  void for_each_item(const ItemCallbackWithDatum &callback, void *datum) const;

  // The source of the first item whose kind is a camera input; empty when none.
  ObsSource find_camera_source() const;
  // The source of the first item whose kind id contains text (empty text matches every id)
  // and which passes the predicate when one is given; empty when none or text is null.
  ObsSource find_item_source(const char *text, const SourcePredicate &predicate = {}) const;
  // The last filter enumerated whose kind id equals filter_id and which passes the predicate.
  ObsSource find_filter(const char *filter_id, const SourcePredicate &predicate = {}) const;
  // Moves the first item of the kind (exact id) as obs_sceneitem_set_order does.
  void set_item_order(const char *kind_id, obs_order_movement movement) const;
  // A duplicate under unique_source_name(name); the caller owns the returned reference.
  obs_source_t *duplicate(const char *name, bool create_private) const;

  // Gives every item of the kind (every item for a null id) the whole canvas as its bounds,
  // locked items included (they stay locked).
  virtual void set_items_bounds(obs_bounds_type bounds_type, const char *kind_id, uint32_t bounds_alignment);
  // set_items_bounds with "scale inner".
  virtual void fit_items_to_canvas(const char *kind_id, uint32_t bounds_alignment);

protected:
  struct adopt_t {};
  ObsSource(obs_source_t *owned, adopt_t);

  obs_source_t *source_ = nullptr;
};

// Runs finder on each scene of the front end's scene list in order and returns its first
// non-empty result (empty when none); the scene list is released before returning.
ObsSource find_in_frontend_scenes(const std::function<ObsSource(const ObsSource &scene)> &finder);

// Calls visit with the scene, the item and the item's source (a reference of its own) for the
// items, over every scene of the front end's list, whose source's kind id passes keep. visit
// runs inside the scene's walk: it collects (taking its own references), the caller changes
// afterwards.
void visit_frontend_items(
    const std::function<bool(const char *kind_id)> &keep,
    const std::function<void(const ObsSource &scene, obs_sceneitem_t *item, ObsSource source)> &visit);

// The sources of the items, over every scene of the front end's list, whose kind id passes
// keep, each with a reference of its own (once per item). The walks end before this returns, so
// the caller changes the sources (filters, settings) outside the scenes' locks.
std::vector<ObsSource> frontend_item_sources(const std::function<bool(const char *kind_id)> &keep);

// name, or "name 2", "name 3", ... : the first that no source has; empty for null.
std::string unique_source_name(const char *name);

} // namespace quintar
