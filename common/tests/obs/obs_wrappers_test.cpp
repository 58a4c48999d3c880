/*
 * Tests the thin wrappers ObsDataT, ObsSourceSettings, ObsProperties and ObsScene: how each
 * behaves over a null pointer and whose references it holds. Each case runs on ObsCase directly,
 * so every libobs allocation must be balanced.
 */
#include "common/obs/obs_wrappers.hpp"

#include "obs_fixture.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;

using ObsWrappers = ObsCase;

TEST_F(ObsWrappers, DataOverNullOwnsFreshEmptyData)
{
  // A default-built wrapper creates fresh empty data. Missing keys read as 0, "" and false.
  ObsDataT data;
  ASSERT_NE(data.data(), nullptr);
  EXPECT_EQ(data.get_int("missing"), 0);
  EXPECT_EQ(data.get_string("missing"), "");
  EXPECT_FALSE(data.get_bool("missing"));
  data.set_int("n", -7);
  EXPECT_EQ(data.get_int("n"), -7);
}

TEST_F(ObsWrappers, DataTakesItsOwnReference)
{
  obs_data_t *raw = obs_data_create();
  obs_data_set_string(raw, "s", "text");
  obs_data_set_bool(raw, "b", true);
  {
    // Wrapping adds a reference instead of taking over the caller's.
    ObsDataT data(raw);
    EXPECT_EQ(data.data(), raw);
    EXPECT_STREQ(data.get_c_str("s"), "text");
    EXPECT_EQ(data.get_string("s"), "text");
    EXPECT_TRUE(data.get_bool("b"));
  }
  // The wrapper released only its own reference.
  EXPECT_STREQ(obs_data_get_string(raw, "s"), "text");
  // Releases the creator's reference, the last one left.
  obs_data_release(raw);
}

TEST_F(ObsWrappers, SourceSettingsOverNullSourceHoldNoSource)
{
  // Over a null source the wrapper is invalid but still owns a data object that accepts writes.
  // update() then has no source to apply them to.
  ObsSourceSettings settings(nullptr);
  EXPECT_FALSE(settings.valid());
  EXPECT_EQ(settings.source(), nullptr);
  ASSERT_NE(settings.data(), nullptr);
  settings.set_int("width", 5);
  settings.update(); // nothing to update
}

TEST_F(ObsWrappers, SourceSettingsReadAndUpdateTheSource)
{
  OBSSourceAutoRelease src = color("settings colour");
  {
    ObsSourceSettings settings(src);
    ASSERT_TRUE(settings.valid());
    // Settings are read from the source, so width starts at the 32 that color() gave it.
    EXPECT_EQ(settings.get_int("width"), 32);
    settings.set_int("width", 48);
    settings.update();
  }
  // Video sources apply updates on the next video tick.
  ASSERT_TRUE(host().wait_frames(2));
  EXPECT_EQ(obs_source_get_width(src), 48u);
}

TEST_F(ObsWrappers, PropertiesOfNullSourceAreNone)
{
  // A null source gives no properties, and notifying a change on them does nothing.
  ObsProperties props(nullptr);
  EXPECT_EQ(props.properties(), nullptr);
  props.property_modified("anything", nullptr);
}

TEST_F(ObsWrappers, SceneAddIntoNullSceneGivesNull)
{
  OBSSourceAutoRelease src = color("orphan colour");
  ObsScene none(nullptr);
  // Adding into a null scene returns null and adds no item.
  EXPECT_EQ(none.add(src, true), nullptr);
}

TEST_F(ObsWrappers, SceneAddLocksWhenAsked)
{
  OBSSceneAutoRelease raw = obs_scene_create_private("wrapper scene");
  OBSSourceAutoRelease a = color("locked colour");
  OBSSourceAutoRelease b = color("free colour");
  ObsScene scene(raw);
  // The second argument asks for the item to be locked. The items keep the order they were added
  // in, bottom first.
  obs_sceneitem_t *locked = scene.add(a, true);
  obs_sceneitem_t *free_item = scene.add(b, false);
  ASSERT_NE(locked, nullptr);
  ASSERT_NE(free_item, nullptr);
  EXPECT_TRUE(obs_sceneitem_locked(locked));
  EXPECT_FALSE(obs_sceneitem_locked(free_item));
  EXPECT_EQ(item_names(raw), (std::vector<std::string>{"locked colour", "free colour"}));
}
