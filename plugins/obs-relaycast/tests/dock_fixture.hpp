/*
 * Gives each dock test a reset front end with the simple x264 output profile and no global stored
 * targets, and builds the dock only when a test asks. TearDown destroys the main window, and with
 * it the dock as its Qt child, then runs pending events before clearing the output profile. Stored
 * and Store read and write the profile value as base64 of JSON, the form the dock saves.
 */
#pragma once
// A dock in a main window of its own, registered as the module server's sink and as the dock of
// "AddRtmpServiceProc", over a clean profile section.
#include "multi_output_widget.hpp"
#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMainWindow>

#include <memory>

namespace rc_test {

class DockTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    castkit::testing::frontend::reset();
    use_simple_x264_profile();
    config_remove_value(castkit::testing::frontend::global_config(), "obs-relaycast", "json");
    ws.clear();
  }
  void TearDown() override
  {
    main.reset();
    castkit::testing::process_events();
    clear_output_profile();
  }

  // Drops any earlier window first, so a second call yields a fresh dock that loads from the
  // profile exactly as it stands.
  quintar::rc::MultiOutputWidget *MakeDock()
  {
    main.reset();
    main = std::make_unique<QMainWindow>();
    dock = new quintar::rc::MultiOutputWidget(main.get());
    EXPECT_TRUE(quintar::rc::ServerHandler::Instance().Initialize(dock));
    quintar::rc::SetProcDock(dock);
    return dock;
  }

  static std::string Stored()
  {
    const char *text =
        config_get_string(castkit::testing::frontend::profile_config(), "obs-relaycast", "json");
    return text ? text : "";
  }
  static QByteArray StoredJson() { return QByteArray::fromBase64(QByteArray::fromStdString(Stored())); }
  static void Store(const QByteArray &json)
  {
    config_set_string(castkit::testing::frontend::profile_config(), "obs-relaycast", "json",
                      json.toBase64().constData());
  }
  std::vector<std::string> Ids() const
  {
    std::vector<std::string> ids;
    for (auto *target : dock->GetTargets())
      ids.push_back(quintar::rc::JsonGetUtf8(target->GetConfig(), "id"));
    return ids;
  }

  std::unique_ptr<QMainWindow> main;
  quintar::rc::MultiOutputWidget *dock = nullptr;
  WsRecorders ws;
};

} // namespace rc_test
