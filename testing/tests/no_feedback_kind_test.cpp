#include "castkit/testing/fake_kinds.hpp"

#include <gtest/gtest.h>
#include <obs.hpp>

using namespace castkit::testing;

TEST(FakeKinds, AKindThatIsNotRegisteredStaysUnknown)
{
  register_fake_kinds(kFakeCamera | kFakeQuintarCamera);
  EXPECT_TRUE(fake_kind_registered(kFakeCamera));
  EXPECT_FALSE(fake_kind_registered(kFakeFeedbackBrowser));
  EXPECT_NE(obs_source_get_display_name(kCameraKind), nullptr);
  EXPECT_EQ(obs_source_get_display_name(kFeedbackKind), nullptr);

  // libobs still makes a source of an unknown kind (to keep the settings of a missing plug-in),
  // but it has no video.
  OBSSourceAutoRelease feedback = create_fake_feedback("Quintar Video Feedback");
  ASSERT_NE(feedback.Get(), nullptr);
  EXPECT_EQ(obs_source_get_output_flags(feedback) & OBS_SOURCE_VIDEO, 0u);
}
