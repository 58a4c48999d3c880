// Linked into every test binary that runs inside libobs: before libobs shuts down, callbacks
// that never saw EXIT get it (as OBS sends it before unloading modules) and the fake front end
// releases its references and configurations so the allocation check balances.
#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"

#include <gtest/gtest.h>

namespace {

class FrontendEnvironment : public ::testing::Environment {
public:
  void TearDown() override
  {
    namespace fe = castkit::testing::frontend;
    auto &host = castkit::testing::ObsHost::instance();
    if (!host.started())
      return;
    if (fe::event_callback_count() > 0 && !fe::exit_fired()) {
      fe::set_loading(false);
      fe::fire_event(OBS_FRONTEND_EVENT_EXIT);
    }
    host.drain_ui_tasks();
    fe::release_all();
  }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new FrontendEnvironment);

} // namespace
