/*
 * Implements ObsSource, which holds one reference on an OBS source and drops it on destruction or
 * move-assignment, along with front-end helpers over the scene list. Scene walks go through
 * for_each_item, which holds a scene reference for the walk and routes libobs's C callback to a
 * std::function; the finders, reordering and bound-setting build on it. Operations that change
 * items collect them with added references during the walk and act on them after it ends. Created
 * and duplicated sources get their names from unique_source_name.
 */
#include "common/obs/obs_source.hpp"

#include "common/obs/camera_source.hpp"
#include "common/obs/obs_api_loader.hpp"

#include <obs-frontend-api.h>

#include <cstring>
#include <utility>
#include <vector>

namespace quintar {

namespace {

// The C callbacks get the caller's function object itself as their parameter, so walks can
// nest without sharing any state of the wrapper.
bool item_trampoline(obs_scene_t *scene, obs_sceneitem_t *item, void *param)
{
  // param is the address of the caller's std::function, so an empty one makes the walk continue
  // over every item.
  auto &callback = *static_cast<const ObsSource::ItemCallback *>(param);
  return callback ? callback(scene, item) : true;
}

bool contains(const char *text, const char *part)
{
  // An empty part matches any non-null text, since strstr finds an empty string at the start.
  return text && part && std::strstr(text, part) != nullptr;
}

bool equals(const char *a, const char *b)
{
  return a && b && std::strcmp(a, b) == 0;
}

const char *item_kind(obs_sceneitem_t *item)
{
  obs_source_t *src = obs_sceneitem_get_source(item);
  return src ? obs_source_get_id(src) : nullptr;
}

} // namespace

// obs_frontend_get_current_scene already returns a reference, which this wrapper takes over.
ObsSource::ObsSource() : source_(obs_frontend_get_current_scene()) {}

ObsSource::ObsSource(obs_source_t *source)
    : source_(source ? obs_source_get_ref(source) : obs_frontend_get_current_scene())
{
}

ObsSource::ObsSource(obs_sceneitem_t *item)
{
  if (obs_source_t *src = item ? obs_sceneitem_get_source(item) : nullptr)
    source_ = obs_source_get_ref(src);
}

// Both kind and name are needed; otherwise the wrapper stays empty and nothing is created.
ObsSource::ObsSource(const char *kind_id, const char *name, obs_data_t *settings, obs_data_t *hotkey_data)
{
  if (kind_id && name)
    source_ = obs_source_create(kind_id, unique_source_name(name).c_str(), settings, hotkey_data);
}

ObsSource::ObsSource(ObsSource &&other) noexcept
    : noncopyable(), source_(std::exchange(other.source_, nullptr))
{
}

ObsSource &ObsSource::operator=(ObsSource &&other) noexcept
{
  if (this != &other) {
    // The old source is released only after both pointers are swapped over, and self-assignment is
    // skipped so the held reference is not lost.
    obs_source_t *old = std::exchange(source_, std::exchange(other.source_, nullptr));
    if (old)
      obs_source_release(old);
  }
  return *this;
}

ObsSource::~ObsSource()
{
  if (source_)
    obs_source_release(source_);
}

ObsSource::ObsSource(obs_source_t *owned, adopt_t) : source_(owned) {}

ObsSource ObsSource::adopt(obs_source_t *owned)
{
  return ObsSource(owned, adopt_t{});
}

const char *ObsSource::id() const
{
  return source_ ? obs_source_get_id(source_) : nullptr;
}

obs_scene_t *ObsSource::scene() const
{
  return source_ ? obs_scene_from_source(source_) : nullptr;
}

void ObsSource::set_current_scene() const
{
  if (source_)
    obs_frontend_set_current_scene(source_);
}

void ObsSource::for_each_item(const ItemCallback &callback) const
{
  obs_scene_t *s = scene();
  if (!s)
    return;
  // The extra reference keeps the scene alive for the length of the enumeration.
  obs_scene_t *ref = obs_scene_get_ref(s);
  if (!ref)
    return;
  // The C API takes a non-const void pointer; the trampoline only reads through it.
  obs_scene_enum_items(ref, item_trampoline, const_cast<ItemCallback *>(&callback));
  obs_scene_release(ref);
}

void ObsSource::for_each_item(const ItemCallbackWithDatum &callback, void *datum) const
{
  for_each_item(
      [&](obs_scene_t *s, obs_sceneitem_t *item) { return callback ? callback(s, item, datum) : true; });
}

ObsSource ObsSource::find_camera_source() const
{
  // adopt(nullptr) makes an empty wrapper without consulting the front end, unlike the default
  // constructor, which takes the current scene.
  ObsSource found = adopt(nullptr);
  for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    if (!is_camera_input_id(item_kind(item)))
      return true;
    found = ObsSource(item);
    return false;
  });
  return found;
}

ObsSource ObsSource::find_item_source(const char *text, const SourcePredicate &predicate) const
{
  ObsSource found = adopt(nullptr);
  if (!text)
    return found;
  for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    if (!contains(item_kind(item), text))
      return true;
    ObsSource candidate(item);
    if (predicate && !predicate(candidate))
      return true;
    found = std::move(candidate);
    return false;
  });
  return found;
}

ObsSource ObsSource::find_filter(const char *filter_id, const SourcePredicate &predicate) const
{
  struct Walk {
    const char *id;
    const SourcePredicate *predicate;
    ObsSource found;
  } walk{filter_id, &predicate, ObsSource::adopt(nullptr)};
  if (!source_ || !filter_id)
    return std::move(walk.found);
  auto cb = [](obs_source_t *, obs_source_t *filter, void *param) {
    auto &w = *static_cast<Walk *>(param);
    if (!equals(obs_source_get_id(filter), w.id))
      return;
    ObsSource candidate(filter);
    if (*w.predicate && !(*w.predicate)(candidate))
      return;
    // This enumeration cannot be stopped, so each later match replaces the earlier one and the
    // last one wins.
    w.found = std::move(candidate);
  };
  obs_source_enum_filters(source_, cb, &walk);
  return std::move(walk.found);
}

void ObsSource::set_item_order(const char *kind_id, obs_order_movement movement) const
{
  if (!kind_id)
    return;
  obs_sceneitem_t *target = nullptr;
  for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    if (!equals(item_kind(item), kind_id))
      return true;
    // The reference keeps the item valid after the walk releases the scene.
    obs_sceneitem_addref(item);
    target = item;
    return false;
  });
  // Reordering changes the item list, so it happens after the walk.
  if (target) {
    obs_sceneitem_set_order(target, movement);
    obs_sceneitem_release(target);
  }
}

obs_source_t *ObsSource::duplicate(const char *name, bool create_private) const
{
  if (!source_)
    return nullptr;
  return obs_source_duplicate(source_, unique_source_name(name).c_str(), create_private);
}

void ObsSource::set_items_bounds(obs_bounds_type bounds_type, const char *kind_id, uint32_t bounds_alignment)
{
  if (!scene())
    return;
  obs_video_info ovi{};
  if (!obs_get_video_info(&ovi))
    return; // no canvas to fit to

  std::vector<obs_sceneitem_t *> items;
  for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
    if (!kind_id || equals(item_kind(item), kind_id)) {
      obs_sceneitem_addref(item);
      items.push_back(item);
    }
    return true;
  });

  // Every item gets the same record: at the canvas origin, unrotated, unscaled and top-left
  // aligned, with bounds equal to the base canvas size, e.g. 1920x1080.
  ObsTransformInfo info{};
  vec2_set(&info.pos, 0.0f, 0.0f);
  info.rot = 0.0f;
  vec2_set(&info.scale, 1.0f, 1.0f);
  info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
  info.bounds_type = bounds_type;
  info.bounds_alignment = bounds_alignment;
  vec2_set(&info.bounds, static_cast<float>(ovi.base_width), static_cast<float>(ovi.base_height));
  info.crop_to_bounds = false;

  for (obs_sceneitem_t *item : items) {
    const bool locked = obs_sceneitem_locked(item);
    // A locked item is unlocked only around the setter and locked again right after.
    if (locked)
      obs_sceneitem_set_locked(item, false);
    ObsApiLoader::instance().obs_sceneitem_set_info(item, &info);
    if (locked)
      obs_sceneitem_set_locked(item, true);
    obs_sceneitem_release(item);
  }
}

void ObsSource::fit_items_to_canvas(const char *kind_id, uint32_t bounds_alignment)
{
  set_items_bounds(OBS_BOUNDS_SCALE_INNER, kind_id, bounds_alignment);
}

ObsSource find_in_frontend_scenes(const std::function<ObsSource(const ObsSource &scene)> &finder)
{
  ObsSource found = ObsSource::adopt(nullptr);
  obs_frontend_source_list scenes = {};
  obs_frontend_get_scenes(&scenes);
  // The loop stops at the first non-empty result; each scene is wrapped with its own reference
  // while finder runs.
  for (size_t i = 0; i < scenes.sources.num && !found; ++i)
    found = finder(ObsSource(scenes.sources.array[i]));
  obs_frontend_source_list_free(&scenes);
  return found;
}

void visit_frontend_items(
    const std::function<bool(const char *kind_id)> &keep,
    const std::function<void(const ObsSource &scene, obs_sceneitem_t *item, ObsSource source)> &visit)
{
  obs_frontend_source_list scenes = {};
  obs_frontend_get_scenes(&scenes);
  for (size_t i = 0; i < scenes.sources.num; ++i) {
    ObsSource scene(scenes.sources.array[i]);
    scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *item) {
      ObsSource source(item);
      // Items whose source cannot be got are skipped before keep sees an id.
      if (source && keep(source.id()))
        visit(scene, item, std::move(source));
      return true;
    });
  }
  obs_frontend_source_list_free(&scenes);
}

std::vector<ObsSource> frontend_item_sources(const std::function<bool(const char *kind_id)> &keep)
{
  std::vector<ObsSource> sources;
  visit_frontend_items(keep, [&](const ObsSource &, obs_sceneitem_t *, ObsSource source) {
    sources.push_back(std::move(source));
  });
  return sources;
}

std::string unique_source_name(const char *name)
{
  if (!name)
    return {};
  std::string candidate = name;
  // Counting starts at 2, so the sequence is name, name 2, name 3, and each lookup's reference is
  // released before the next try.
  for (int n = 2;; ++n) {
    obs_source_t *existing = obs_get_source_by_name(candidate.c_str());
    if (!existing)
      return candidate;
    obs_source_release(existing);
    // Suffixes are always added to the original name, never to the previous candidate.
    candidate = std::string(name) + " " + std::to_string(n);
  }
}

} // namespace quintar
