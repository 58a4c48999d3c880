// The dock: persistence in the profile, the front-end events, the new-target button and the
// streaming-active byte.
#include "dock_fixture.hpp"

#include "castkit/testing/obs_host.hpp"
#include "common/ws/sibling_calls.hpp"

#include <obs-frontend-api.h>

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quintar::rc;
using castkit::testing::record_proc;
namespace frontend = castkit::testing::frontend;
using rc_test::DockTest;

namespace {

// A minimal target with id, name and connection keys. The exact saved JSON in the next test
// depends on these four keys.
TargetConfig Record(const char *id, const char *name)
{
  return TargetConfig({{"id", id}, {"name", name}, {"rtmp-path", "rtmp://h/live"}, {"rtmp-key", "k"}});
}

// A file that cannot be opened gives empty text, so a find on it simply fails.
std::string FileText(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

// With nothing stored, the list is empty, visibility defaults to true and NoSavedConfig reports
// the absence. The dock stays hidden until the FINISHED_LOADING event shows it.
TEST_F(DockTest, NothingStored)
{
  MakeDock();
  EXPECT_TRUE(dock->GetTargets().isEmpty());
  EXPECT_TRUE(dock->DockVisible());
  EXPECT_TRUE(dock->NoSavedConfig());
  EXPECT_EQ(dock->windowTitle(), "Title");
  EXPECT_TRUE(dock->isHidden()); // until FINISHED_LOADING
}

TEST_F(DockTest, SavedTextIsIndentedJsonInBase64AndReachesTheProfileFile)
{
  MakeDock();
  ASSERT_TRUE(dock->AddOrUpdateTarget(Record("a", "A"))); // a new target saves at once
  // Indented JSON with four-space steps, keys in alphabetical order and a final newline. The
  // comparison is byte for byte, so any change of format breaks it.
  const QByteArray expected = "{\n"
                              "    \"targets\": [\n"
                              "        {\n"
                              "            \"id\": \"a\",\n"
                              "            \"name\": \"A\",\n"
                              "            \"rtmp-key\": \"k\",\n"
                              "            \"rtmp-path\": \"rtmp://h/live\"\n"
                              "        }\n"
                              "    ],\n"
                              "    \"visible\": true\n"
                              "}\n";
  EXPECT_EQ(StoredJson(), expected);
  EXPECT_EQ(Stored(), expected.toBase64().toStdString());
  // Saving also writes the profile file to disk, not just the in-memory config.
  EXPECT_NE(FileText(frontend::config_dir() + "/basic.ini").find(Stored()), std::string::npos);

  // An empty list is saved as an empty array.
  ASSERT_TRUE(dock->RemoveTarget("a"));
  EXPECT_EQ(QJsonDocument::fromJson(StoredJson()).object()["targets"], QJsonValue(QJsonArray()));
}

// Records with no id or an empty id get fresh 36-character UUIDs in their place. Stored ids and
// the list order are kept.
TEST_F(DockTest, RoundTripKeepsOrderAndIdsAndIdlessRecordsGetFreshOnes)
{
  Store(R"({"targets":[{"id":"z","name":"Z"},{"name":"no id"},{"id":"","name":"empty id"},{"id":"b"}],
            "visible":false})");
  MakeDock();
  std::vector<std::string> first = Ids();
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], "z");
  EXPECT_EQ(first[1].size(), 36u);
  EXPECT_EQ(first[2].size(), 36u);
  EXPECT_EQ(first[3], "b");
  EXPECT_FALSE(dock->DockVisible());
  EXPECT_FALSE(dock->NoSavedConfig());

  dock->LoadConfig(); // the second load at post-load replaces the list; unsaved ids change
  std::vector<std::string> second = Ids();
  ASSERT_EQ(second.size(), 4u);
  // Those generated ids were never saved, so a reload generates different ones.
  EXPECT_NE(second[1], first[1]);

  // After an explicit save, a new dock reads the same ids and the stored hidden state.
  dock->SaveConfig();
  MakeDock();
  EXPECT_EQ(Ids(), second);
  EXPECT_FALSE(dock->DockVisible());
}

// The global value is read only as a fallback while the profile holds none. Loading alone writes
// nothing; saving writes to the profile and leaves the global value and global.ini untouched.
TEST_F(DockTest, GlobalConfigurationIsReadButNeverWritten)
{
  const QByteArray json = R"({"targets":[{"id":"g","name":"from global"}],"visible":true})";
  config_t *global = frontend::global_config();
  config_set_string(global, "obs-relaycast", "json", json.toBase64().constData());
  MakeDock();
  EXPECT_EQ(Ids(), std::vector<std::string>{"g"});
  EXPECT_EQ(Stored(), "");
  dock->SaveConfig();
  EXPECT_EQ(QJsonDocument::fromJson(StoredJson()).object()["targets"].toArray()[0].toObject()["id"], "g");
  EXPECT_STREQ(config_get_string(global, "obs-relaycast", "json"), json.toBase64().constData());
  EXPECT_EQ(FileText(frontend::config_dir() + "/global.ini").find("obs-relaycast"), std::string::npos);
  // Removes the global value so later tests do not load these targets from it.
  config_remove_value(global, "obs-relaycast", "json");
}

// Text that does not decode to a JSON object leaves the current list and visibility exactly as
// they were.
TEST_F(DockTest, TextThatIsNoObjectKeepsTheTargets)
{
  MakeDock();
  ASSERT_TRUE(dock->AddOrUpdateTarget(Record("keep", "K")));
  const char *bad[] = {"%%%not base64%%%", "WzEsMl0=" /* [1,2] */, "bm90IGpzb24=" /* not json */};
  for (const char *text : bad) {
    config_set_string(frontend::profile_config(), "obs-relaycast", "json", text);
    dock->LoadConfig();
    EXPECT_EQ(Ids(), std::vector<std::string>{"keep"}) << text;
    EXPECT_TRUE(dock->DockVisible()) << text;
  }
  // "visible" as a number counts as missing.
  Store(R"({"targets":[],"visible":0})");
  dock->LoadConfig();
  EXPECT_TRUE(dock->DockVisible());
  // A readable object with an empty array does replace the list.
  EXPECT_TRUE(Ids().empty());
}

// record_proc captures every call of the named procedure, so each visibility change can be checked
// as a log record.
TEST_F(DockTest, FinishedLoadingShowsTheDockAndExitSavesItsVisibility)
{
  auto &bi = record_proc("void __quintar_proc_bi_log()");
  MakeDock();
  main->show();
  dock->OnFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  EXPECT_FALSE(dock->isHidden());
  EXPECT_FALSE(dock->isFloating());
  ASSERT_EQ(bi.count(), 1u);
  EXPECT_EQ(bi.last().get_string("log_type"), "Plugin");
  EXPECT_EQ(bi.last().get_string("log_no"), "P0101");
  EXPECT_EQ(bi.last().get_string("log_text"), "relay cast visible: 1");

  // Closing the dock clears its visibility, and the EXIT event saves that state.
  dock->close();
  EXPECT_FALSE(dock->DockVisible());
  dock->OnFrontendEvent(OBS_FRONTEND_EVENT_EXIT);
  EXPECT_EQ(QJsonDocument::fromJson(StoredJson()).object()["visible"], QJsonValue(false));

  // A dock loaded from the saved false stays hidden at FINISHED_LOADING and logs 0.
  MakeDock();
  main->show();
  dock->OnFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  EXPECT_TRUE(dock->isHidden());
  EXPECT_EQ(bi.last().get_string("log_text"), "relay cast visible: 0");

  // A toggle logs P0102 with both the old and the new state.
  dock->OnVisibleToggled(true);
  EXPECT_TRUE(dock->DockVisible());
  EXPECT_EQ(bi.last().get_string("log_no"), "P0102");
  EXPECT_EQ(bi.last().get_string("log_text"), "relay cast visibleToggled 0 to 1");
}

TEST_F(DockTest, CancelledNewTargetLeavesNothingAndAcceptedOneIsSaved)
{
  MakeDock();
  auto *button = dock->findChild<QPushButton *>("newTargetButton");
  ASSERT_NE(button, nullptr);
  // click opens the dialog modally and blocks. The zero-delay timer runs inside the dialog's loop,
  // finds it as the active modal widget and cancels it.
  QTimer::singleShot(0, [] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
      dialog->reject();
  });
  button->click();
  // Runs events left pending after the dialog closed, before checking that nothing was added or
  // saved.
  castkit::testing::process_events();
  EXPECT_TRUE(dock->GetTargets().isEmpty());
  EXPECT_EQ(Stored(), "");

  QTimer::singleShot(0, [] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
      dialog->findChild<QPushButton *>("okButton")->click();
  });
  // Accepting with the defaults adds one target and saves it at once, under the id the dialog
  // generated.
  button->click();
  ASSERT_EQ(dock->GetTargets().size(), 1);
  const QJsonArray saved = QJsonDocument::fromJson(StoredJson()).object()["targets"].toArray();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0].toObject()["id"].toString().toStdString(), Ids()[0]);
  EXPECT_EQ(saved[0].toObject()["name"].toString(), "NewStreaming");
}

TEST_F(DockTest, StreamingActiveFollowsTheTargets)
{
  // A local RTMP listener lets the "live" target really connect. "idle" points at a host that is
  // never started.
  rc_test::RtmpListener listener;
  ASSERT_TRUE(listener.start());
  MakeDock();
  TargetConfig record = Record("live", "Live");
  record.insert("rtmp-path", QString::fromStdString(listener.server()));
  record.insert("rtmp-key", QString::fromStdString(listener.key()));
  ASSERT_TRUE(dock->AddOrUpdateTarget(record));
  ASSERT_TRUE(dock->AddOrUpdateTarget(Record("idle", "Idle")));

  auto *batch = dock->findChild<QPushButton *>("batchButton");
  // The refresh tick updates the batch button and the streaming-active flag from the targets'
  // state.
  dock->OnRefreshTick();
  EXPECT_FALSE(quintar::relay_cast_get_streaming_active());
  EXPECT_EQ(batch->text(), "Btn.BatchStart");

  dock->StartTarget("live", false);
  // The output starts asynchronously, so the flag is polled until it turns true.
  ASSERT_TRUE(rc_test::wait_until([&] { return quintar::relay_cast_get_streaming_active(); }));
  EXPECT_EQ(batch->text(), "Btn.BatchStop");
  EXPECT_TRUE(dock->AnyRunning());

  // Without "active" the procedure writes nothing (and does not fail).
  EXPECT_TRUE(castkit::testing::ProcCall("__quintar_relay_cast_GetStreamingActive").call());

  batch->click(); // stops everything
  ASSERT_TRUE(rc_test::wait_until([&] { return !quintar::relay_cast_get_streaming_active(); }));
  EXPECT_EQ(batch->text(), "Btn.BatchStart");
}

// With no targets, the batch button starts nothing and the WebSocket recorders see no message.
TEST_F(DockTest, BatchButtonWithoutTargetsStartsNothing)
{
  MakeDock();
  auto *batch = dock->findChild<QPushButton *>("batchButton");
  batch->click();
  dock->OnRefreshTick();
  EXPECT_EQ(batch->text(), "Btn.BatchStart");
  EXPECT_TRUE(dock->GetTargets().isEmpty());
  EXPECT_TRUE(ws.ws().empty());
}

TEST_F(DockTest, FloatingDockAtTheOriginMovesBesideTheMainWindow)
{
  MakeDock();
  main->setGeometry(120, 90, 800, 600);
  main->show();
  dock->setFloating(true);
  dock->setGeometry(0, 0, 275, 400);
  // A floating dock left at (0, 0) is moved to the main window's position plus 50 on each axis
  // when the location-changed signal fires.
  emit dock->dockLocationChanged(Qt::NoDockWidgetArea);
  EXPECT_EQ(dock->geometry().topLeft(), QPoint(main->x() + 50, main->y() + 50));

  dock->setGeometry(10, 0, 275, 400); // anywhere else: left alone
  emit dock->dockLocationChanged(Qt::NoDockWidgetArea);
  EXPECT_EQ(dock->geometry().topLeft(), QPoint(10, 0));
}

namespace {

// The lines libobs logged at the warning level that contain text.
size_t Warnings(const std::string &text)
{
  // Counts only warning-level lines, so the same text logged at other levels is not counted.
  size_t count = 0;
  for (const auto &line : castkit::testing::ObsHost::instance().log())
    if (line.level == LOG_WARNING && line.text.find(text) != std::string::npos)
      ++count;
  return count;
}

bool LogMentions(const std::string &text)
{
  return castkit::testing::ObsHost::instance().log_contains(text);
}

} // namespace

// Each case stores a form the dock never writes. Loading yields an empty list and exactly one
// warning that names the section but never echoes the stored text.
TEST_F(DockTest, UnreadableStoredTextIsKeptUntilTheListChangesAndThenSavedBeside)
{
  const QByteArray good = R"({"targets":[{"id":"a","name":"A"}],"visible":true})";
  const std::string full = good.toBase64().toStdString();
  // Every form the dock does not write: broken JSON, base64 or none, no object, "targets" no
  // array, elements no objects.
  auto base64 = [](const char *json) { return QByteArray(json).toBase64().toStdString(); };
  const std::string cases[] = {
      base64(R"({"targets":[{"id":"a","name":"A"},],"visible":true})"),
      full.substr(0, full.size() - 6), // cut base64
      good.toStdString(),              // plain JSON
      base64(R"([{"id":"a","name":"A"}])"),
      base64(R"({"targets":{"id":"a"},"visible":true})"),
      base64(R"({"targets":"a","visible":true})"),
      base64(R"({"targets":null,"visible":true})"),
      base64(R"({"targets":[7,"a"],"visible":true})"),
  };
  config_t *profile = frontend::profile_config();
  const std::string ini = frontend::config_dir() + "/basic.ini";
  for (const std::string &text : cases) {
    config_set_string(profile, kConfigSection, kConfigKey, text.c_str());
    // Writing the file first and then deleting the backup means a backup found later could only
    // come from a save by the dock.
    ASSERT_EQ(config_save(profile), CONFIG_SUCCESS);
    std::filesystem::remove(ini + ".bak");
    // Clearing the log makes the warning count per case; the count stays at 1 across both loads.
    castkit::testing::ObsHost::instance().clear_log();

    MakeDock();
    dock->LoadConfig(); // the second load at post-load
    EXPECT_TRUE(dock->GetTargets().isEmpty()) << text;
    EXPECT_EQ(Warnings("could not be read"), 1u) << text; // one warning, naming the section
    EXPECT_TRUE(LogMentions("\"obs-relaycast\"")) << text;
    EXPECT_FALSE(LogMentions(text)) << text; // never the content

    // Saves before a change write nothing: neither the value nor the file and its backup.
    dock->OnFrontendEvent(OBS_FRONTEND_EVENT_EXIT);
    dock->SaveConfig();
    EXPECT_EQ(Stored(), text);
    EXPECT_FALSE(std::filesystem::exists(ini + ".bak")) << text;
    EXPECT_NE(FileText(ini).find(text), std::string::npos) << text;

    // A change saves the list and keeps the unreadable text beside it.
    ASSERT_TRUE(dock->AddOrUpdateTarget(Record("n", "N")));
    const QJsonArray saved = QJsonDocument::fromJson(StoredJson()).object()["targets"].toArray();
    ASSERT_EQ(saved.size(), 1) << text;
    EXPECT_EQ(saved[0].toObject()["id"].toString(), "n");
    const char *kept = config_get_string(profile, kConfigSection, kKeptConfigKey);
    EXPECT_EQ(kept ? std::string(kept) : std::string(), text);
    EXPECT_NE(FileText(ini).find(text), std::string::npos) << text;
    dock->SaveConfig(); // and from then on saves as usual
    // Removes the kept key so the next case's text also lands there. When that key is occupied, a
    // new text goes to "-2", as the next test shows.
    config_remove_value(profile, kConfigSection, kKeptConfigKey);
  }
}

// Elements that are not objects are dropped on load. The text still counts as unreadable, so it
// warns once and is left untouched until a change.
TEST_F(DockTest, ElementsThatAreNoObjectsAreKeptAndAnEarlierKeptTextStays)
{
  config_t *profile = frontend::profile_config();
  const std::string text =
      QByteArray(R"({"targets":[{"id":"a","name":"A"},7,"x"],"visible":false})").toBase64().toStdString();
  config_set_string(profile, kConfigSection, kConfigKey, text.c_str());
  config_set_string(profile, kConfigSection, kKeptConfigKey, "older");
  castkit::testing::ObsHost::instance().clear_log();
  MakeDock();
  EXPECT_EQ(Ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(Warnings("could not be read"), 1u);
  dock->SaveConfig();
  EXPECT_EQ(Stored(), text);

  // Removing "a" is a change: an empty array is saved, the earlier kept "older" stays, and this
  // text goes under the key with "-2" added.
  ASSERT_TRUE(dock->RemoveTarget("a"));
  EXPECT_EQ(QJsonDocument::fromJson(StoredJson()).object()["targets"], QJsonValue(QJsonArray()));
  EXPECT_STREQ(config_get_string(profile, kConfigSection, kKeptConfigKey), "older");
  const std::string second = std::string(kKeptConfigKey) + "-2";
  EXPECT_STREQ(config_get_string(profile, kConfigSection, second.c_str()), text.c_str());
  config_remove_value(profile, kConfigSection, kKeptConfigKey);
  config_remove_value(profile, kConfigSection, second.c_str());
}

TEST_F(DockTest, EachProfileKeepsItsOwnTargetsAcrossASwitchAndExit)
{
  // Decodes a profile's stored list into its ids, or none when the value is missing.
  auto targets_of = [](config_t *config) {
    std::vector<std::string> ids;
    const char *text = config_get_string(config, kConfigSection, kConfigKey);
    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromBase64(text ? text : "")).object();
    for (const QJsonValue &record : document["targets"].toArray())
      ids.push_back(record.toObject()["id"].toString().toStdString());
    return ids;
  };
  config_t *first = frontend::profile_config();
  Store(R"({"targets":[{"id":"a","name":"A"},{"id":"b","name":"B"}],"visible":true})");
  obs_frontend_set_current_profile("Other");
  config_t *other = frontend::profile_config();
  ASSERT_NE(other, first);
  Store(R"({"targets":[{"id":"c","name":"C"},{"id":"d","name":"D"}],"visible":true})");
  obs_frontend_set_current_profile("Untitled");

  MakeDock();
  // With front-end events attached, a profile switch makes the dock load the list of the new
  // profile.
  dock->AttachFrontendEvents();
  ASSERT_EQ(Ids(), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(dock->UpdateTarget(Record("a", "A renamed"))); // in memory only
  obs_frontend_set_current_profile("Other");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"c", "d"}));
  ASSERT_TRUE(dock->AddOrUpdateTarget(Record("e", "E")));
  // EXIT saves only into the current profile; the first profile's stored ids stay a and b.
  dock->OnFrontendEvent(OBS_FRONTEND_EVENT_EXIT);

  EXPECT_EQ(targets_of(other), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(targets_of(first), (std::vector<std::string>{"a", "b"}));
  obs_frontend_set_current_profile("Untitled");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b"}));
  // The rename made before the switch survives the round trip through the other profile.
  EXPECT_EQ(dock->FindTarget("a")->GetConfig()["name"].toString(), "A renamed");
  config_remove_value(other, kConfigSection, kConfigKey);
}
