// The test process of the output tests: Debian's encoder, output and service modules (inside a
// network namespace of its own, as rtmp-services reaches out on load), the fake types, a
// QApplication, the UI-thread service on the main thread and a module server that is ready.
#include "global_service.hpp"
#include "multi_output_widget.hpp"
#include "output_releaser.hpp"
#include "server_handler.hpp"
#include "support.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QThread>

namespace {

class NullSink : public quintar::rc::PuginWidgetWSEventImpl {
public:
  void HandleUpdate(quintar::ws::RequestMessage) override {}
  void HandleDelete(quintar::ws::RequestMessage) override {}
  void HandleStart(quintar::ws::RequestMessage) override {}
  void HandleStop(quintar::ws::RequestMessage) override {}
  void HandleSync(quintar::ws::RequestMessage) override {}
  void HandleReset(quintar::ws::RequestMessage) override {}
};

class OutputEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    castkit::testing::qt_app();
    rc_test::register_fake_types();
    ASSERT_TRUE(rc_test::load_system_modules({"obs-x264", "obs-ffmpeg", "obs-outputs", "rtmp-services"}));
    quintar::rc::GlobalService::Instance().SetTarget(QThread::currentThread());
    ASSERT_TRUE(quintar::rc::RegisterStreamingActiveProc());
    ASSERT_TRUE(quintar::rc::RegisterAddRtmpServiceProc());
    static NullSink sink;
    ASSERT_TRUE(quintar::rc::ServerHandler::Instance().Initialize(&sink));
  }
  // Outputs handed over for release are gone before libobs shuts down.
  void TearDown() override
  {
    EXPECT_TRUE(quintar::rc::OutputReleaser::Instance().WaitIdle(std::chrono::seconds(60)));
  }
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new OutputEnvironment);

} // namespace
