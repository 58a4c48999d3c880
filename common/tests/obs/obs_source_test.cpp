/*
 * Tests ObsSource, a wrapper that holds its own reference to a source, along with the free helpers
 * unique_source_name and frontend_item_sources. SourceWrapper creates a public scene raw_ in SetUp
 * and releases it in TearDown, before ObsCase checks that no libobs allocation leaked; add() fills
 * it with colour items. The cases cover naming, item walks (early stop, nested), searches by kind
 * substring and predicate, and filter lookup. They also cover item order, bounds fitting,
 * duplication, moves and a wrapper with no source.
 */
#include "common/obs/obs_api_loader.hpp"
#include "common/obs/obs_source.hpp"
#include "common/obs/obs_wrappers.hpp"

#include "obs_fixture.hpp"

#include "castkit/testing/fake_frontend.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;

namespace {

class SourceWrapper : public ObsCase {
protected:
  void SetUp() override
  {
    ObsCase::SetUp();
    raw_ = obs_scene_create("wrapper test scene");
  }
  void TearDown() override
  {
    obs_scene_release(raw_);
    ObsCase::TearDown();
  }

  // Returns a borrowed item pointer, valid only while the item stays in raw_.
  obs_sceneitem_t *add(const char *name, bool locked = false)
  {
    obs_source_t *src = color(name);
    obs_sceneitem_t *item = obs_scene_add(raw_, src);
    // The item holds its own reference, so after this release the scene is the source's only
    // owner.
    obs_source_release(src);
    obs_sceneitem_set_locked(item, locked);
    return item;
  }

  // Borrowed: obs_scene_get_source adds no reference, so nothing here is released.
  obs_source_t *scene_source() const { return obs_scene_get_source(raw_); }

  obs_scene_t *raw_ = nullptr;
};

// Reads an item's whole transform through libobs, independent of the wrapper under test.
obs_transform_info info_of(obs_sceneitem_t *item)
{
  obs_transform_info info{};
  obs_sceneitem_get_info(item, &info);
  return info;
}

} // namespace

TEST_F(SourceWrapper, UniqueNamesCountFromTwo)
{
  EXPECT_EQ(unique_source_name("Camera"), "Camera");
  OBSSourceAutoRelease a = color("Camera");
  // Numbering starts at 2: the first clash yields "Camera 2", and once that name is taken too,
  // "Camera 3".
  EXPECT_EQ(unique_source_name("Camera"), "Camera 2");
  OBSSourceAutoRelease b = color("Camera 2");
  EXPECT_EQ(unique_source_name("Camera"), "Camera 3");
  // A null base gives an empty string rather than a crash.
  EXPECT_EQ(unique_source_name(nullptr), "");
}

TEST_F(SourceWrapper, CreatingConstructorUsesAUniqueName)
{
  OBSSourceAutoRelease taken = color("Colour");
  // The name "Colour" is already taken by the source above, so the wrapper must pick "Colour 2".
  ObsSource made(castkit::testing::kColorSourceId, "Colour", nullptr, nullptr);
  ASSERT_TRUE(made);
  EXPECT_STREQ(obs_source_get_name(made.get()), "Colour 2");
  EXPECT_STREQ(made.id(), castkit::testing::kColorSourceId);

  // A null kind or a null name yields an empty wrapper, which tests false.
  EXPECT_FALSE(ObsSource(nullptr, "x", nullptr, nullptr));
  EXPECT_FALSE(ObsSource(castkit::testing::kColorSourceId, nullptr, nullptr, nullptr));
}

TEST_F(SourceWrapper, ItemConstructorReferencesTheItemSource)
{
  obs_sceneitem_t *item = add("item colour");
  ObsSource src(item);
  ASSERT_TRUE(src);
  EXPECT_EQ(src.get(), obs_sceneitem_get_source(item));
  // The cast picks the item constructor for the null pointer.
  EXPECT_FALSE(ObsSource(static_cast<obs_sceneitem_t *>(nullptr)));
}

TEST_F(SourceWrapper, NonSceneSourceHasNoItems)
{
  OBSSourceAutoRelease plain = color("plain");
  ObsSource src(plain.Get());
  EXPECT_EQ(src.scene(), nullptr);
  int visited = 0;
  src.for_each_item([&](obs_scene_t *, obs_sceneitem_t *) { return ++visited, true; });
  EXPECT_EQ(visited, 0);
  // The empty pattern would match any item, so a false result shows that a plain source is not
  // walked at all.
  EXPECT_FALSE(src.find_item_source(""));
}

TEST_F(SourceWrapper, WalkStopsWhenTheCallbackSaysSo)
{
  add("a");
  add("b");
  add("c");
  ObsSource scene(scene_source());
  int visited = 0;
  // The walk stops on the first false return: the first call returns true (1 < 2), the second
  // returns false, so it stops at 2 of 3 items.
  scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);

  int datum_hits = 0;
  // The three-argument form passes a void* datum through. It returns true because the scene
  // pointer is non-null, so all 3 items are visited.
  scene.for_each_item(
      [](obs_scene_t *s, obs_sceneitem_t *, void *d) {
        ++*static_cast<int *>(d);
        return s != nullptr;
      },
      &datum_hits);
  EXPECT_EQ(datum_hits, 3);

  // A default-constructed callback is skipped rather than called.
  scene.for_each_item(ObsSource::ItemCallback{}); // an empty callback walks everything quietly
}

TEST_F(SourceWrapper, NestedWalksOnOneWrapperKeepTheirOwnCallbacks)
{
  add("a");
  add("b");
  add("c");
  ObsSource scene(scene_source());
  int outer = 0, inner = 0;
  scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *) {
    ++outer;
    // Each of the 3 outer visits runs a full inner walk of 3 items, giving 9. The count shows that
    // the inner walk does not overwrite the outer walk's callback on the same wrapper.
    scene.for_each_item([&](obs_scene_t *, obs_sceneitem_t *) { return ++inner, true; });
    EXPECT_TRUE(scene.find_item_source("castkit"));
    return true;
  });
  EXPECT_EQ(outer, 3);
  EXPECT_EQ(inner, 9);
}

TEST_F(SourceWrapper, FindItemSourceMatchesSubstringsAndPredicate)
{
  add("first");
  add("second");
  ObsSource scene(scene_source());

  // An empty pattern matches the first item, bottom first.
  ObsSource any = scene.find_item_source("");
  ASSERT_TRUE(any);
  EXPECT_STREQ(obs_source_get_name(any.get()), "first");

  // No item name contains "test_col", so the match is against the item source's kind id.
  ObsSource part = scene.find_item_source("test_col");
  ASSERT_TRUE(part);
  EXPECT_STREQ(obs_source_get_name(part.get()), "first");

  // The predicate rejects "first", so the search goes on to the next item whose kind matches.
  ObsSource second = scene.find_item_source(
      "color", [](ObsSource &s) { return std::string(obs_source_get_name(s.get())) == "second"; });
  ASSERT_TRUE(second);
  EXPECT_STREQ(obs_source_get_name(second.get()), "second");

  EXPECT_FALSE(scene.find_item_source("dshow_input"));
  // Both an unrelated kind and a null pattern give an empty wrapper.
  EXPECT_FALSE(scene.find_item_source(nullptr));
}

TEST_F(SourceWrapper, FoundSourceOutlivesItsItem)
{
  obs_sceneitem_t *item = add("short lived");
  ObsSource scene(scene_source());
  ObsSource found = scene.find_item_source("");
  ASSERT_TRUE(found);
  // Removing the item drops the scene's reference; found still holds its own.
  obs_sceneitem_remove(item);
  // The wrapper owns its reference: the source is still alive and usable.
  EXPECT_STREQ(obs_source_get_name(found.get()), "short lived");
  // 32 is the width every colour source gets from color().
  EXPECT_EQ(obs_source_get_width(found.get()), 32u);
}

TEST_F(SourceWrapper, FindFilterTakesTheLastMatch)
{
  OBSSourceAutoRelease target = color("filtered");
  OBSSourceAutoRelease f1 = obs_source_create_private(castkit::testing::kProbeFilterId, "probe one", nullptr);
  OBSSourceAutoRelease f2 = obs_source_create_private(castkit::testing::kProbeFilterId, "probe two", nullptr);
  obs_source_filter_add(target, f1);
  obs_source_filter_add(target, f2);

  ObsSource src(target.Get());
  std::vector<std::string> order;
  // libobs's filter order is read here rather than assumed, so "last match" can be checked against
  // it.
  obs_source_enum_filters(
      target,
      [](obs_source_t *, obs_source_t *f, void *p) {
        static_cast<std::vector<std::string> *>(p)->push_back(obs_source_get_name(f));
      },
      &order);
  ASSERT_EQ(order.size(), 2u);

  // Without a predicate the result is the last filter of the kind in that order.
  ObsSource found = src.find_filter(castkit::testing::kProbeFilterId);
  ASSERT_TRUE(found);
  EXPECT_EQ(obs_source_get_name(found.get()), order.back());

  // A predicate can select an earlier filter than the last.
  ObsSource picked = src.find_filter(castkit::testing::kProbeFilterId, [](ObsSource &f) {
    return std::string(obs_source_get_name(f.get())) == "probe one";
  });
  ASSERT_TRUE(picked);
  EXPECT_STREQ(obs_source_get_name(picked.get()), "probe one");

  EXPECT_FALSE(src.find_filter("castkit_test"));
  EXPECT_FALSE(src.find_filter(nullptr));

  // Both filters are detached before the auto-release handles go out of scope.
  obs_source_filter_remove(target, f1);
  obs_source_filter_remove(target, f2);
}

TEST_F(SourceWrapper, SetItemOrderMovesTheFirstItemOfTheKind)
{
  add("bottom");
  add("middle");
  add("top");
  // The handle owns the new scene's only reference through its source.
  OBSSourceAutoRelease other = obs_scene_get_source(obs_scene_create("nested scene for order"));
  obs_scene_add(raw_, other);
  ObsSource scene(scene_source());

  // Only the first colour item, "bottom", moves. The nested scene is another kind and keeps its
  // place.
  scene.set_item_order(castkit::testing::kColorSourceId, OBS_ORDER_MOVE_TOP);
  EXPECT_EQ(item_names(raw_),
            (std::vector<std::string>{"middle", "top", "nested scene for order", "bottom"}));

  scene.set_item_order(nullptr, OBS_ORDER_MOVE_BOTTOM);
  // A null kind or one that is no exact kind id moves nothing, so the order from above is
  // unchanged.
  scene.set_item_order("castkit_test", OBS_ORDER_MOVE_BOTTOM); // kinds match exactly here
  EXPECT_EQ(item_names(raw_),
            (std::vector<std::string>{"middle", "top", "nested scene for order", "bottom"}));
  obs_source_remove(other);
}

TEST_F(SourceWrapper, BoundsCoverTheCanvasForLockedAndUnlockedItems)
{
  obs_sceneitem_t *locked = add("locked", true);
  obs_sceneitem_t *free_item = add("free");
  vec2 moved;
  vec2_set(&moved, 7.0f, 9.0f);
  // Moving the free item off the origin makes the position reset below visible.
  obs_sceneitem_set_pos(free_item, &moved);
  OBSSourceAutoRelease nested = obs_scene_get_source(obs_scene_create("nested scene for bounds"));
  obs_sceneitem_t *other = obs_scene_add(raw_, nested);

  ObsSource scene(scene_source());
  scene.set_items_bounds(OBS_BOUNDS_STRETCH, castkit::testing::kColorSourceId, OBS_ALIGN_CENTER);

  for (obs_sceneitem_t *item : {locked, free_item}) {
    obs_transform_info info = info_of(item);
    EXPECT_EQ(info.bounds_type, OBS_BOUNDS_STRETCH);
    EXPECT_EQ(info.bounds_alignment, (uint32_t)OBS_ALIGN_CENTER);
    // The bounds equal the canvas of 640 by 360, and the rest of the transform is reset to
    // defaults. This holds for the locked item too.
    EXPECT_FLOAT_EQ(info.bounds.x, 640.0f);
    EXPECT_FLOAT_EQ(info.bounds.y, 360.0f);
    EXPECT_FLOAT_EQ(info.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(info.pos.y, 0.0f);
    EXPECT_FLOAT_EQ(info.scale.x, 1.0f);
    EXPECT_FLOAT_EQ(info.rot, 0.0f);
    EXPECT_EQ(info.alignment, (uint32_t)(OBS_ALIGN_LEFT | OBS_ALIGN_TOP));
  }
  // The wrapper changes the transform without changing the lock state.
  EXPECT_TRUE(obs_sceneitem_locked(locked));
  EXPECT_FALSE(obs_sceneitem_locked(free_item));
  EXPECT_EQ(info_of(other).bounds_type, OBS_BOUNDS_NONE); // another kind is left alone

  // A null kind with alignment 0 fits every item, including the nested scene, to the canvas with
  // scale-inner bounds.
  scene.fit_items_to_canvas(nullptr, 0); // every item
  for (obs_sceneitem_t *item : {locked, free_item, other}) {
    obs_transform_info info = info_of(item);
    EXPECT_EQ(info.bounds_type, OBS_BOUNDS_SCALE_INNER);
    EXPECT_EQ(info.bounds_alignment, 0u);
    EXPECT_FLOAT_EQ(info.bounds.x, 640.0f);
  }
  EXPECT_TRUE(obs_sceneitem_locked(locked));
  obs_source_remove(nested);
}

TEST_F(SourceWrapper, DuplicateGetsAUniqueNameAndBelongsToTheCaller)
{
  OBSSourceAutoRelease orig = color("Feedback");
  ObsSource src(orig.Get());
  // The second argument asks for a private copy. The public copy gets a unique name because the
  // original holds "Feedback".
  obs_source_t *dup = src.duplicate("Feedback", false);
  ASSERT_NE(dup, nullptr);
  EXPECT_NE(dup, orig.Get());
  EXPECT_STREQ(obs_source_get_name(dup), "Feedback 2");
  obs_source_release(dup);

  // The private copy keeps exactly the name it was given.
  obs_source_t *priv = src.duplicate("Private copy", true);
  ASSERT_NE(priv, nullptr);
  EXPECT_STREQ(obs_source_get_name(priv), "Private copy");
  obs_source_release(priv);
}

TEST_F(SourceWrapper, MovedWrapperKeepsOneReference)
{
  OBSSourceAutoRelease orig = color("moved");
  ObsSource a(orig.Get());
  // The move leaves a empty, so only one wrapper holds the reference.
  ObsSource b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), orig.Get());
  // adopt(nullptr) makes an empty wrapper without taking any reference.
  ObsSource c = ObsSource::adopt(nullptr);
  // Move-assigning into an empty wrapper hands over the same reference.
  c = std::move(b);
  EXPECT_EQ(c.get(), orig.Get());
}

TEST_F(SourceWrapper, WrapperWithoutSourceDoesNothing)
{
  // Every query on an empty wrapper gives null or false, and every action does nothing.
  ObsSource none = ObsSource::adopt(nullptr);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(none.id(), nullptr);
  EXPECT_EQ(none.scene(), nullptr);
  EXPECT_FALSE(none.find_camera_source());
  EXPECT_FALSE(none.find_item_source(""));
  EXPECT_FALSE(none.find_filter(castkit::testing::kProbeFilterId));
  EXPECT_EQ(none.duplicate("x", true), nullptr);
  none.set_item_order(castkit::testing::kColorSourceId, OBS_ORDER_MOVE_TOP);
  none.fit_items_to_canvas(nullptr, 0);
  none.set_current_scene();
}

TEST_F(SourceWrapper, FrontendItemSourcesCoverEveryListedSceneOncePerItem)
{
  add("first");
  obs_scene_t *other = obs_scene_create("other wrapper scene");
  obs_source_t *shared = color("shared");
  obs_scene_add(raw_, shared);
  obs_scene_add(other, shared);
  obs_scene_t *unlisted = obs_scene_create("unlisted wrapper scene");
  obs_scene_add(unlisted, shared);
  // Only raw_ and other are listed by the front end; unlisted is not.
  castkit::testing::frontend::set_scenes({scene_source(), obs_scene_get_source(other)});

  std::vector<std::string> names;
  {
    // The result has one entry per matching item in each listed scene. "shared" appears twice
    // because it sits in both listed scenes, and its item in unlisted adds nothing.
    const auto sources = frontend_item_sources(
        [](const char *kind) { return std::string(kind) == castkit::testing::kColorSourceId; });
    for (const ObsSource &s : sources)
      names.push_back(obs_source_get_name(s.get()));
    // The references are the caller's: the scenes may go while the list lives.
    castkit::testing::frontend::set_scenes({});
    obs_scene_release(other);
    ASSERT_FALSE(sources.empty());
    EXPECT_STREQ(obs_source_get_name(sources.back().get()), "shared");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first", "shared", "shared"}));
  // With the front-end list now empty, even a predicate that accepts every kind finds nothing.
  EXPECT_TRUE(frontend_item_sources([](const char *) { return true; }).empty());
  obs_source_release(shared);
  obs_scene_release(unlisted);
}
