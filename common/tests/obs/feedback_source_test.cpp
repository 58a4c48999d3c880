/*
 * Tests the routine that keeps a feedback source item on top of the current scene, fitted to the
 * canvas and locked, using libobs with fake kinds and a fake front end. The cases set up a
 * feedback item that is already on top, one below other items, several feedback items, one only in
 * another scene, or none at all. Each case then calls ensure_feedback_source and checks the count,
 * order, lock state and transform of the feedback items. Each case gets its own current scene.
 * Teardown removes any public source named kFeedbackSourceName, so the next case can create it
 * again.
 */
#include "common/obs/feedback_source.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "obs_fixture.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;
namespace ct = castkit::testing;

namespace {

class FeedbackSource : public ObsCase {
protected:
  static void SetUpTestSuite()
  {
    ct::register_fake_kinds();
    ObsCase::SetUpTestSuite();
    // One feedback source is created and released before any case, outside the per-case checks.
    obs_source_release(ct::create_fake_feedback("feedback warm-up"));
  }

  void SetUp() override
  {
    ObsCase::SetUp();
    // The scene exists from the start of each case but becomes current only through make_current.
    // A case that never calls it runs with no current scene.
    current_ = obs_scene_create("current feedback scene");
  }

  void TearDown() override
  {
    // The front end is reset first, so it holds none of the scenes released below.
    ct::frontend::reset();
    for (obs_scene_t *s : scenes_)
      obs_scene_release(s);
    // Items and sources the code under test made go with the scene; public sources it made
    // are removed so their names are free again.
    obs_source_t *made = obs_get_source_by_name(kFeedbackSourceName);
    obs_scene_release(current_);
    if (made) {
      obs_source_remove(made);
      obs_source_release(made);
    }
    ObsCase::TearDown();
  }

  void make_current() { ct::frontend::set_current_scene(obs_scene_get_source(current_)); }

  // Items are unlocked unless asked otherwise, so the cases can check that the code keeps or sets
  // the lock.
  obs_sceneitem_t *add(obs_scene_t *scene, obs_source_t *src, bool locked = false)
  {
    obs_sceneitem_t *item = obs_scene_add(scene, src);
    obs_sceneitem_set_locked(item, locked);
    return item;
  }

  obs_scene_t *other_scene(const char *name)
  {
    // The scenes made here are owned by scenes_ and released in TearDown.
    scenes_.push_back(obs_scene_create(name));
    return scenes_.back();
  }

  // The items of a scene's feedback kind, bottom first.
  static std::vector<obs_sceneitem_t *> feedback_items(obs_scene_t *scene)
  {
    std::vector<obs_sceneitem_t *> items;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *p) {
          // Matching is on the kind id, not the name, so renamed copies count. Returning true
          // keeps the enumeration going over every item.
          if (strcmp(obs_source_get_id(obs_sceneitem_get_source(item)), kFeedbackSourceId) == 0)
            static_cast<std::vector<obs_sceneitem_t *> *>(p)->push_back(item);
          return true;
        },
        &items);
    return items;
  }

  static size_t item_count(obs_scene_t *scene) { return item_names(scene).size(); }

  // Order positions count from 0 at the bottom, so three items put the top one at 2.
  static int top_position(obs_scene_t *scene) { return static_cast<int>(item_count(scene)) - 1; }

  // A fitted item scales inside a 640 by 360 box with alignment 0 and sits at the origin.
  static void expect_fitted(obs_sceneitem_t *item)
  {
    obs_transform_info info{};
    obs_sceneitem_get_info(item, &info);
    EXPECT_EQ(info.bounds_type, OBS_BOUNDS_SCALE_INNER);
    EXPECT_EQ(info.bounds_alignment, 0u);
    EXPECT_FLOAT_EQ(info.bounds.x, 640.0f);
    EXPECT_FLOAT_EQ(info.bounds.y, 360.0f);
    EXPECT_FLOAT_EQ(info.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(info.pos.y, 0.0f);
  }

  obs_scene_t *current_ = nullptr;
  std::vector<obs_scene_t *> scenes_;
};

} // namespace

// A lone, locked feedback item is already on top. It is only refitted and stays locked, and no
// source named kFeedbackSourceName is made.
TEST_F(FeedbackSource, OnlyItemIsOnTopAndIsOnlyRefitted)
{
  OBSSourceAutoRelease fb = ct::create_fake_feedback("My Feedback");
  obs_sceneitem_t *item = add(current_, fb, true);
  make_current();

  EXPECT_TRUE(is_feedback_source_on_top());
  EXPECT_TRUE(ensure_feedback_source());
  EXPECT_EQ(item_count(current_), 1u);
  expect_fitted(item);
  EXPECT_TRUE(obs_sceneitem_locked(item));
  OBSSourceAutoRelease made = obs_get_source_by_name(kFeedbackSourceName);
  EXPECT_EQ(made.Get(), nullptr);
}

TEST_F(FeedbackSource, EmptySceneHasNothingOnTop)
{
  make_current();
  EXPECT_FALSE(is_feedback_source_on_top());
}

TEST_F(FeedbackSource, FeedbackBelowOtherItemsIsMovedToTheTop)
{
  OBSSourceAutoRelease fb = ct::create_fake_feedback("Low Feedback");
  OBSSourceAutoRelease c1 = color("above one");
  OBSSourceAutoRelease c2 = color("above two");
  obs_sceneitem_t *item = add(current_, fb, true);
  add(current_, c1);
  add(current_, c2);
  make_current();

  EXPECT_FALSE(is_feedback_source_on_top());
  EXPECT_TRUE(ensure_feedback_source());
  EXPECT_TRUE(is_feedback_source_on_top());
  // The item started at position 0 under two colour items and ends at 2 of 3.
  EXPECT_EQ(obs_sceneitem_get_order_position(item), 2);
  EXPECT_EQ(item_count(current_), 3u);
  expect_fitted(item);
  EXPECT_TRUE(obs_sceneitem_locked(item));
}

TEST_F(FeedbackSource, FeedbackInAnotherSceneIsDuplicatedIntoTheCurrentOne)
{
  // The existing feedback source already holds kFeedbackSourceName, so the copy put into the
  // current scene must get another name.
  OBSSourceAutoRelease fb = ct::create_fake_feedback(kFeedbackSourceName);
  OBSSourceAutoRelease camera = color("camera picture");
  obs_scene_t *first = other_scene("scene without feedback");
  obs_scene_t *second = other_scene("scene with feedback");
  add(first, camera);
  add(second, fb);
  add(current_, camera);
  ct::frontend::set_scenes(
      {obs_scene_get_source(first), obs_scene_get_source(second), obs_scene_get_source(current_)});
  make_current();

  EXPECT_TRUE(ensure_feedback_source());
  auto items = feedback_items(current_);
  ASSERT_EQ(items.size(), 1u);
  obs_source_t *dup = obs_sceneitem_get_source(items[0]);
  EXPECT_NE(dup, fb.Get());
  EXPECT_STREQ(obs_source_get_name(dup), "Quintar Video Feedback 2");
  EXPECT_TRUE(obs_sceneitem_locked(items[0]));
  EXPECT_EQ(obs_sceneitem_get_order_position(items[0]), top_position(current_));
  expect_fitted(items[0]);
  EXPECT_TRUE(is_feedback_source_on_top());
  // The original scene is untouched.
  EXPECT_EQ(item_count(second), 1u);
}

// With no feedback source in any listed scene, a new one named kFeedbackSourceName is created. It
// goes above the single camera item, at position 1.
TEST_F(FeedbackSource, NoFeedbackAnywhereCreatesOne)
{
  OBSSourceAutoRelease camera = color("camera picture");
  add(current_, camera);
  ct::frontend::set_scenes({obs_scene_get_source(current_)});
  make_current();

  EXPECT_TRUE(ensure_feedback_source());
  auto items = feedback_items(current_);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_STREQ(obs_source_get_name(obs_sceneitem_get_source(items[0])), kFeedbackSourceName);
  EXPECT_TRUE(obs_sceneitem_locked(items[0]));
  EXPECT_EQ(obs_sceneitem_get_order_position(items[0]), 1);
  expect_fitted(items[0]);

  // A second call finds it in place and adds nothing.
  EXPECT_TRUE(ensure_feedback_source());
  EXPECT_EQ(feedback_items(current_).size(), 1u);
}

TEST_F(FeedbackSource, NoCurrentSceneAddsNothing)
{
  EXPECT_FALSE(is_feedback_source_on_top());
  // With no current scene, the check above reports false, yet ensure still succeeds without making
  // anything.
  EXPECT_TRUE(ensure_feedback_source());
  OBSSourceAutoRelease made = obs_get_source_by_name(kFeedbackSourceName);
  EXPECT_EQ(made.Get(), nullptr);
}

// The highest feedback item decides what counts as on top. Nothing is moved, and every feedback
// item is fitted.
TEST_F(FeedbackSource, SeveralFeedbackItemsCountTheTopMostOne)
{
  OBSSourceAutoRelease fb1 = ct::create_fake_feedback("Feedback low");
  OBSSourceAutoRelease fb2 = ct::create_fake_feedback("Feedback high");
  OBSSourceAutoRelease c = color("middle");
  add(current_, fb1);
  add(current_, c);
  obs_sceneitem_t *high = add(current_, fb2);
  make_current();

  EXPECT_TRUE(is_feedback_source_on_top());
  EXPECT_TRUE(ensure_feedback_source());
  EXPECT_EQ(obs_sceneitem_get_order_position(high), 2);
  for (obs_sceneitem_t *item : feedback_items(current_))
    expect_fitted(item);
}
