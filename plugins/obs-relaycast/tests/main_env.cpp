// The test process: Debian's encoder modules, the fake types, a QApplication and the UI-thread
// service pointed at the main thread.
#include "global_service.hpp"
#include "support.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QThread>

namespace {

class RelaycastEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    castkit::testing::qt_app();
    rc_test::register_fake_types();
    ASSERT_TRUE(rc_test::load_system_modules({"obs-x264", "obs-ffmpeg"}));
    quintar::rc::GlobalService::Instance().SetTarget(QThread::currentThread());
  }
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new RelaycastEnvironment);

} // namespace
