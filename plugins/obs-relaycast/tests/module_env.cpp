// The module tests' process: a QApplication and Debian's encoder modules.
#include "support.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

namespace {

class ModuleEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    castkit::testing::qt_app();
    ASSERT_TRUE(rc_test::load_system_modules({"obs-x264", "obs-ffmpeg"}));
  }
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

} // namespace
