// The plug-in with fixture models, loaded once; FINISHED_LOADING creates the detectors and the
// body-part detector runs once its models are loaded (five seconds later).
#include "so_fixture.hpp"

namespace {

class PluginEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    so_test::Plugin &p = so_test::Plugin::load({.models = true});
    castkit::testing::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    ASSERT_TRUE(so_test::wait_for(
        [&] {
          auto d = p.centre()->detector(quintar::so::kDetectorBodyParts);
          return d && d->is_running();
        },
        std::chrono::seconds(30)))
        << "the body-part detector did not start";
  }
};

const auto *env = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

} // namespace
