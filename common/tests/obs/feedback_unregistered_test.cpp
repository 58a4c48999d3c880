// A process where the feedback plug-in is missing: its source kind is not registered.
#include "common/obs/feedback_source.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "obs_fixture.hpp"

#include <obs.hpp>

using namespace quintar;
using quintar::test::ObsCase;
namespace ct = castkit::testing;

namespace {
class FeedbackKindMissing : public ObsCase {
protected:
  static void SetUpTestSuite()
  {
    // Only the fake camera kind is registered, so the feedback kind stays unknown in this process.
    ct::register_fake_kinds(ct::kFakeCamera);
    ObsCase::SetUpTestSuite();
  }
};
} // namespace

TEST_F(FeedbackKindMissing, NoPlaceholderLandsInTheScene)
{
  ASSERT_FALSE(ct::fake_kind_registered(ct::kFakeFeedbackBrowser));
  obs_scene_t *current = obs_scene_create("scene without feedback plug-in");
  OBSSourceAutoRelease camera = color("camera picture");
  obs_scene_add(current, camera);
  ct::frontend::set_scenes({obs_scene_get_source(current)});
  ct::frontend::set_current_scene(obs_scene_get_source(current));

  // The call fails, and the scene keeps only its camera item. No source named kFeedbackSourceName
  // is left behind.
  EXPECT_FALSE(ensure_feedback_source());
  EXPECT_EQ(item_names(current), std::vector<std::string>{"camera picture"});
  OBSSourceAutoRelease made = obs_get_source_by_name(kFeedbackSourceName);
  EXPECT_EQ(made.Get(), nullptr);

  // A placeholder left in another scene (a scene collection saved with the plug-in) is not
  // copied either.
  obs_scene_t *saved = obs_scene_create("saved scene");
  // This source is created with the feedback kind id while that kind is unregistered, the way a
  // saved item of a missing plug-in would be.
  OBSSourceAutoRelease placeholder = obs_source_create(kFeedbackSourceId, "Old Feedback", nullptr, nullptr);
  obs_scene_add(saved, placeholder);
  ct::frontend::set_scenes({obs_scene_get_source(saved), obs_scene_get_source(current)});
  EXPECT_FALSE(ensure_feedback_source());
  EXPECT_EQ(item_names(current), std::vector<std::string>{"camera picture"});

  // The front end is reset before the scenes it lists are released. The placeholder is removed so
  // its name is free.
  ct::frontend::reset();
  obs_source_remove(placeholder);
  obs_scene_release(saved);
  obs_scene_release(current);
}
