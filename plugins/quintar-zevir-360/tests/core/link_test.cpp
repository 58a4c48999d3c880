/*
 * Tests LinkController's firmware upgrade check and its camera log download, with message boxes,
 * the clock, volume listing and firmware flashing all replaced. The Link fixture records each box
 * the controller asks to show and answers with accept_. It gives each test its own data folder
 * under the temp directory, and camera() makes a simulated model 1 camera current. Firmware tests
 * write a config.json list and a firmware file, run check_firmware and wait for the result box.
 * LogDownload adds a main window with a Log Files menu, a locked volume list, a settable clock and
 * the system 7z in the suite folder layout, then drives log_step by hand.
 */
#include "sim_fixture.hpp"

#include "common/files/root_folder.hpp"
#include "common/platform/text.hpp"
#include "common/platform/volumes.hpp"
#include "global_service.hpp"
#include "link_controller.hpp"
#include "module_services.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fe = castkit::testing::frontend;
namespace fs = std::filesystem;
using namespace quintar::wc;
using castkit::testing::process_events_until;
using castkit::testing::record_proc;

namespace {

// One box the controller asked to show: its kind and its text.
struct Shown {
  LinkController::Box box;
  std::string text;
};

class Link : public ::testing::Test {
protected:
  void SetUp() override
  {
    castkit::testing::qt_app();
    wc_test::reset_all();
    fe::reset();
    // Points GlobalService at the test thread, the thread whose events these tests process.
    GlobalService::Instance().SetTarget(QThread::currentThread());
    // reset_firmware_check is static, so its state outlives each controller; it is reset here for
    // every test.
    LinkController::reset_firmware_check();
    shown_.clear();
    // The presenter replaces the dialog: it records the box and returns accept_, which is 1 unless
    // a test sets 0.
    LinkController::set_box_presenter([this](LinkController::Box box, const char *, const char *text) {
      shown_.push_back({box, text});
      return accept_;
    });
    // The folder name carries the process id and test name so that runs don't share files. The
    // folder is emptied before use and removed in TearDown.
    dir_ = fs::temp_directory_path() / ("webcam-link-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data/fireware");
    set_module_data_folder((dir_ / "data").string());
    // Usage records go through this procedure, and the tests read their log_no.
    bi_ = &record_proc("void __quintar_proc_bi_log()");
  }
  void TearDown() override
  {
    LinkController::set_box_presenter(nullptr);
    LinkController::set_clock(nullptr);
    quintar::platform::set_volume_lister(nullptr);
    uvc::sim::set_firmware_script(nullptr);
    set_module_data_folder("");
    fe::reset();
    wc_test::reset_all();
    fs::remove_all(dir_);
  }

  // A current model 1 camera with this serial and firmware text.
  std::string camera(const std::string &serial = "ABCDE12345", const std::string &firmware = "1_100")
  {
    // Refreshing the registry and matching one source against the plugged path makes this camera
    // the current one.
    std::string path = wc_test::plug("Quintar Webcam", serial);
    uvc::sim::update(path, [&](auto &s) { s.info.firmware_version = firmware; });
    auto &reg = CameraRegistry::instance();
    reg.refresh_devices();
    Camera cam;
    cam.set_name("Quintar Webcam");
    cam.device_id = "Quintar Webcam:" + path;
    std::vector<Camera> matched;
    reg.match_sources({cam}, matched);
    return path;
  }
  void write(const fs::path &p, const std::string &text, bool executable = false)
  {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // permissions change.
    std::ofstream(p) << text;
    if (executable)
      fs::permissions(p, fs::perms::owner_all);
  }
  void firmware_list(const std::string &entries)
  {
    // The entries text is placed as is inside the firmwares array.
    write(dir_ / "data/fireware/config.json", R"({"firmwares":[)" + entries + "]}");
  }
  bool wait_for_box()
  {
    // Twenty seconds gives the upgrade thread time to post its result.
    return process_events_until([&] { return !shown_.empty(); }, std::chrono::seconds(20));
  }

  fs::path dir_;
  std::vector<Shown> shown_;
  int accept_ = 1;
  castkit::testing::ProcRecorder *bi_ = nullptr;
};

TEST_F(Link, FirmwareListMatching)
{
  struct Case {
    const char *what;
    std::string serial;
    std::string entries;
    bool upgrades;
  } cases[] = {
      {"prefix after the fifth character", "ABCDE12345",
       R"({"serial":"123","firmware":"f.bin","hostFirmwareVer":"1_200"})", true},
      {"prefix of the whole serial", "ABCDE12345",
       R"({"serial":"ABC","firmware":"f.bin","hostFirmwareVer":"1_200"})", false},
      {"all", "ABCDE12345", R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})", true},
      {"empty serial", "ABCDE12345", R"({"serial":"","firmware":"f.bin","hostFirmwareVer":"1_200"})", true},
      {"8-character serial", "ABCDE123", R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})",
       false},
      {"other model", "ABCDE12345",
       R"({"model":2,"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})", false},
      {"equal version", "ABCDE12345", R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_100"})",
       false},
      {"unreadable version", "ABCDE12345", R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"x"})",
       false},
      {"missing file", "ABCDE12345", R"({"serial":"all","firmware":"gone.bin","hostFirmwareVer":"1_200"})",
       false},
      {"path in the name", "ABCDE12345",
       R"({"serial":"all","firmware":"../data/fireware/f.bin","hostFirmwareVer":"1_200"})", false},
      {"empty firmware passed over", "ABCDE12345",
       R"({"serial":"all","firmware":"","hostFirmwareVer":"1_300"},{"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})",
       true},
  };
  write(dir_ / "data/fireware/f.bin", "firmware");
  // The camera runs 1_100, and the entries offer 1_200. A serial entry is matched from the sixth
  // character of the serial, so 123 matches ABCDE12345 but ABC does not. all and an empty serial
  // match the ten-character serial, while an 8-character one gets nothing. Entries are passed over
  // for another model, no newer or unreadable version, a missing file, a name with a path, or an
  // empty firmware name.
  for (const Case &c : cases) {
    wc_test::reset_all();
    shown_.clear();
    std::string path = camera(c.serial);
    firmware_list(c.entries);
    {
      // The controller lives only in this scope, and its destruction waits for a running upgrade;
      // the 50 ms of events afterwards let a late box show before counting.
      LinkController link;
      link.check_firmware();
      if (c.upgrades) {
        ASSERT_TRUE(wait_for_box()) << c.what;
      }
    }
    process_events_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(uvc::sim::state(path).firmware_upgrades, c.upgrades ? 1 : 0) << c.what;
    EXPECT_EQ(shown_.size(), c.upgrades ? 1u : 0u) << c.what;
  }
}

TEST_F(Link, UpgradeOutcomesWithTheDriverInstaller)
{
  write(dir_ / "data/fireware/f.bin", "firmware");
  firmware_list(R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})");
  // The installer script appends one line here per run, so counting lines counts runs.
  const fs::path marker = dir_ / "installer-runs";
  struct Case {
    const char *what;
    int installer_exit; // -1: no installer
    bool second_call_ok;
    bool need_driver;
    const char *text;
    const char *record;
    int installer_runs;
  } cases[] = {
      {"plain success", 0, true, false, "Webcam.FirewareUpgradeSuccess", "P0006", 0},
      {"driver then success", 0, true, true, "Webcam.FirewareUpgradeSuccess", "P0006", 1},
      {"driver then failure", 0, false, true, "Webcam.FirewareSetupDriver", "", 1},
      {"installer fails", 3, true, true, "Webcam.FirewareUpgradeFailed", "P0005", 2},
      {"no installer", -1, true, true, "Webcam.FirewareUpgradeFailed", "P0005", 0},
  };
  // A driver request runs the installer, and a second attempt then decides between success and the
  // setup-driver text with no record. An installer exiting 3 ends in failure after two runs, and a
  // missing installer ends in failure with none.
  for (const Case &c : cases) {
    wc_test::reset_all();
    shown_.clear();
    bi_->clear();
    fs::remove(marker);
    fs::remove(dir_ / "data/fireware" / kDriverInstaller);
    if (c.installer_exit >= 0)
      write(dir_ / "data/fireware" / kDriverInstaller,
            "#!/bin/sh\necho run >> '" + marker.string() + "'\nexit " + std::to_string(c.installer_exit) +
                "\n",
            true);
    std::atomic<int> calls{0};
    // The flash script: with need_driver, its first call reports NeedDriver twice and fails, and
    // every later call returns second_call_ok.
    uvc::sim::set_firmware_script([&](const std::string &, const std::string &, const auto &progress) {
      int n = ++calls;
      if (c.need_driver && n == 1) {
        progress(0, uvc::FirmwareUpgradeNeedDriver);
        progress(0, uvc::FirmwareUpgradeNeedDriver); // the installer runs once
        return false;
      }
      return c.second_call_ok;
    });
    camera();
    {
      LinkController link;
      link.check_firmware();
      ASSERT_TRUE(wait_for_box()) << c.what;
      // By the time the box shows, the controller no longer reports an upgrade.
      EXPECT_FALSE(link.is_upgrading());
    }
    EXPECT_EQ(shown_[0].text, c.text) << c.what;
    std::vector<std::string> records;
    for (auto &call : bi_->calls())
      records.push_back(call.get_string("log_no"));
    // An empty record in the table means no usage record at all.
    EXPECT_EQ(records, c.record[0] ? std::vector<std::string>{c.record} : std::vector<std::string>{})
        << c.what;
    int runs = 0;
    std::ifstream in(marker);
    for (std::string line; std::getline(in, line);)
      ++runs;
    EXPECT_EQ(runs, c.installer_runs) << c.what;
  }
}

TEST_F(Link, DriverInstallerResults)
{
  write(dir_ / "ok", "#!/bin/sh\nexit 0\n", true);
  write(dir_ / "bad", "#!/bin/sh\nexit 7\n", true);
  write(dir_ / "killed", "#!/bin/sh\nkill -9 $$\n", true);
  write(dir_ / "not-executable", "#!/bin/sh\nexit 0\n");
  // Exit 0 gives 0 and exit 7 gives 100007; a script that can't be executed gives more than
  // 100000, and a killed one gives a nonzero value.
  EXPECT_EQ(LinkController::run_setup_driver_script((dir_ / "ok").string()), 0);
  EXPECT_EQ(LinkController::run_setup_driver_script((dir_ / "bad").string()), 100007);
  EXPECT_NE(LinkController::run_setup_driver_script((dir_ / "killed").string()), 0);
  EXPECT_GT(LinkController::run_setup_driver_script((dir_ / "not-executable").string()), 100000);
}

TEST_F(Link, AnUpgradeThatThrowsEndsAsFailed)
{
  write(dir_ / "data/fireware/f.bin", "firmware");
  firmware_list(R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})");
  // A flash that throws still ends with the failure box and record P0005.
  uvc::sim::set_firmware_script([](const std::string &, const std::string &, const auto &) -> bool {
    throw std::runtime_error("usb gone");
  });
  camera();
  LinkController link;
  link.check_firmware();
  ASSERT_TRUE(wait_for_box());
  EXPECT_EQ(shown_[0].text, "Webcam.FirewareUpgradeFailed");
  EXPECT_EQ(bi_->last().get_string("log_no"), "P0005");
}

TEST_F(Link, DeletingTheControllerMidUpgradeWaitsAndDropsTheResult)
{
  write(dir_ / "data/fireware/f.bin", "firmware");
  firmware_list(R"({"serial":"all","firmware":"f.bin","hostFirmwareVer":"1_200"})");
  std::atomic<bool> entered{false}, release{false};
  uvc::sim::set_firmware_script([&](const std::string &, const std::string &, const auto &) {
    // The script holds the upgrade thread until it is released, so the delete below happens while
    // the upgrade runs.
    entered = true;
    while (!release)
      std::this_thread::yield();
    return true;
  });
  camera();
  auto *link = new LinkController;
  link->check_firmware();
  // The releaser has its own thread because the delete blocks this one until the upgrade returns.
  std::thread releaser([&] {
    while (!entered)
      std::this_thread::yield();
    release = true;
  });
  delete link; // waits for the running upgrade
  releaser.join();
  // 100 ms of events would deliver any posted result, and none must arrive.
  process_events_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(shown_.empty()) << "the result of a controller that is gone is dropped";
}

// ---- camera log download -----------------------------------------------------------------

class LogDownload : public Link {
protected:
  void SetUp() override
  {
    Link::SetUp();
    window_ = new QMainWindow;
    // The menu bar has File and Help, and under Help a Log Files submenu named menuLogFiles, where
    // the entry is expected.
    window_->menuBar()->addMenu("File");
    QMenu *help = window_->menuBar()->addMenu("Help");
    logs_ = help->addMenu("Log Files");
    logs_->setObjectName("menuLogFiles");
    fe::set_main_window(window_);
    // The controller lists the volumes on its pool thread while the test changes them.
    quintar::platform::set_volume_lister([this](std::vector<std::string> &roots) {
      std::lock_guard lock(volumes_mutex_);
      if (!volumes_ok_)
        return false;
      roots = volumes_;
      return true;
    });
    // The controller reads time from now_, which starts at 1000 and is advanced by the tests, so
    // the 30 s limit needs no real waiting.
    LinkController::set_clock([this] { return now_.load(); });
    // The suite's 7-Zip.
    fs::create_directories(dir_ / "suite/quintar-obs-castkit");
    fs::create_directories(dir_ / "suite/quintar-relay-server/bin/64bit/7z");
    // The suite root laid out here holds the archiver the controller runs; the link points at the
    // system 7z.
    fs::create_symlink(seven_zip_, dir_ / "suite/quintar-relay-server/bin/64bit/7z/7z.exe");
    ASSERT_TRUE(
        quintar::InitCastDeckRootDirectory(quintar::platform::narrow_to_wide((dir_ / "suite").string())));
  }
  void TearDown() override
  {
    // The controller goes before the window that holds its menu entry.
    link_.reset();
    fe::set_main_window(nullptr);
    delete window_;
    Link::TearDown();
  }
  // Builds a fake volume root with DCIM unless dcim is false. LOG is a folder with a log, a plain
  // file, a link to a folder outside the root, or absent for any other value such as none.
  fs::path drive(const std::string &name, bool dcim = true, const char *log = "dir")
  {
    fs::path root = dir_ / name;
    fs::create_directories(root);
    if (dcim)
      fs::create_directories(root / "DCIM");
    if (std::string(log) == "dir")
      write(root / "LOG/camera.log", "camera log\n");
    else if (std::string(log) == "file")
      write(root / "LOG", "not a folder\n");
    else if (std::string(log) == "link") {
      write(dir_ / "elsewhere/secret.log", "x\n");
      fs::create_directory_symlink(dir_ / "elsewhere", root / "LOG");
    }
    return root;
  }
  // Confirms the download; the camera switches to storage mode.
  void start()
  {
    // log_step(true) shows the entry; triggering it asks LogConfirm, which accept_ answers, and
    // starts the download.
    link_ = std::make_unique<LinkController>();
    link_->log_step(true);
    ASSERT_NE(link_->log_menu_entry(), nullptr);
    link_->log_menu_entry()->trigger();
  }
  // Runs timer steps (with the clock moved on) until a result box shows.
  bool run_until_result(uint32_t seconds_per_step = 1)
  {
    return process_events_until(
        [&] {
          // Each pass moves the clock on before the controller's step, so the loop ends with a
          // result from either the scan or the time limit.
          now_ += seconds_per_step;
          link_->log_step(true);
          return !shown_.empty();
        },
        std::chrono::seconds(30));
  }

  // Uses 7z when installed, and 7za otherwise.
  const std::string seven_zip_ = fs::exists("/usr/bin/7z") ? "/usr/bin/7z" : "/usr/bin/7za";
  QMainWindow *window_ = nullptr;
  QMenu *logs_ = nullptr;
  std::unique_ptr<LinkController> link_;
  // Taken under the lock because the controller reads the list on its pool thread.
  void set_volumes(std::vector<std::string> roots, bool ok = true)
  {
    std::lock_guard lock(volumes_mutex_);
    volumes_ = std::move(roots);
    volumes_ok_ = ok;
  }

  std::mutex volumes_mutex_;
  std::vector<std::string> volumes_;
  bool volumes_ok_ = true;
  std::atomic<uint32_t> now_{1000};
};

TEST_F(LogDownload, TheEntryFollowsTheCameraAndTheDownload)
{
  camera();
  link_ = std::make_unique<LinkController>();
  // With a current camera, log_step(true) adds the entry to Log Files and log_step(false) takes it
  // away.
  link_->log_step(true);
  ASSERT_NE(link_->log_menu_entry(), nullptr);
  EXPECT_TRUE(logs_->actions().contains(link_->log_menu_entry()));
  link_->log_step(false);
  EXPECT_EQ(link_->log_menu_entry(), nullptr);
  EXPECT_TRUE(logs_->actions().isEmpty());

  // Declining the confirmation shows only LogConfirm and starts nothing.
  accept_ = 0;
  link_->log_step(true);
  link_->log_menu_entry()->trigger();
  EXPECT_FALSE(link_->log_download_active()) << "cancelled";
  EXPECT_TRUE(shown_.size() == 1 && shown_[0].box == LinkController::Box::LogConfirm);
}

TEST_F(LogDownload, ADriveThatAppearsLaterIsPacked)
{
  std::string path = camera();
  fs::path root = drive("CAMERA");
  start();
  EXPECT_TRUE(uvc::sim::state(path).storage_mode);
  EXPECT_TRUE(link_->log_download_active());
  shown_.clear();
  // No drive for ten seconds, then the camera's drive beside another one.
  ASSERT_TRUE(process_events_until(
      [&] {
        now_ += 1;
        // The list stays empty for ten seconds; after that the camera's drive appears after a
        // drive without DCIM, and the download still finishes with LogDone.
        if (now_ > 1010)
          set_volumes({drive("OTHER", false).string(), root.string()});
        link_->log_step(true);
        return !shown_.empty();
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(shown_[0].box, LinkController::Box::LogDone);
  fs::path archive = link_->archive_path();
  EXPECT_EQ(archive.filename(), "webcam_log.zip");
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(link_->log_download_active());
  link_->log_step(true);
  EXPECT_NE(link_->log_menu_entry(), nullptr) << "the entry comes back";
  // The archive's folder is removed here.
  fs::remove_all(archive.parent_path());
}

TEST_F(LogDownload, DrivesThatDoNotQualifyEndInTheTimeout)
{
  struct Case {
    const char *what;
    bool dcim;
    const char *log;
  } cases[] = {{"no LOG", true, "none"},
               {"LOG is a file", true, "file"},
               {"LOG is a link", true, "link"},
               {"no DCIM", false, "dir"}};
  // Each drive lacks a LOG folder or DCIM, so the download runs until time is up. With 2 s per
  // step, now passes 1030, and the clock goes back to 1000 for the next case.
  for (const Case &c : cases) {
    wc_test::reset_all();
    shown_.clear();
    camera();
    set_volumes({drive(std::string("D-") + c.log + (c.dcim ? "" : "-nodcim"), c.dcim, c.log).string()});
    start();
    shown_.clear();
    ASSERT_TRUE(run_until_result(2)) << c.what;
    EXPECT_EQ(shown_[0].box, LinkController::Box::LogFailed) << c.what;
    EXPECT_GT(now_.load(), 1030u) << c.what << ": ended by the 30 s limit";
    link_.reset();
    now_ = 1000;
  }
}

TEST_F(LogDownload, FailuresShowTheFailureBox)
{
  // No mount table at all.
  camera();
  // A lister that reports failure leads to LogFailed.
  set_volumes({}, false);
  start();
  shown_.clear();
  ASSERT_TRUE(run_until_result());
  EXPECT_EQ(shown_[0].box, LinkController::Box::LogFailed);

  // 7-Zip failing.
  set_volumes({drive("CAM").string()});
  // The archiver is replaced by a script that exits 2, so packing fails.
  fs::remove(dir_ / "suite/quintar-relay-server/bin/64bit/7z/7z.exe");
  write(dir_ / "suite/quintar-relay-server/bin/64bit/7z/7z.exe", "#!/bin/sh\nexit 2\n", true);
  link_.reset();
  start();
  shown_.clear();
  ASSERT_TRUE(run_until_result());
  EXPECT_EQ(shown_[0].box, LinkController::Box::LogFailed);

  // A camera that refuses storage mode: nothing starts, the entry stays usable.
  link_.reset();
  shown_.clear();
  // When storage mode can't be switched, LogConfirm is followed at once by LogFailed, no download
  // starts, and the entry stays enabled.
  uvc::sim::fail("", "SwitchStorageMode");
  start();
  EXPECT_FALSE(link_->log_download_active());
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1].box, LinkController::Box::LogFailed);
  ASSERT_NE(link_->log_menu_entry(), nullptr);
  EXPECT_TRUE(link_->log_menu_entry()->isEnabled());
}

// Desktops mount a drive at /media/<user>/<label>: a login name with a letter beyond ASCII
// puts one in the camera's path, and the download still ends with its result.
TEST_F(LogDownload, ADriveUnderANonAsciiFolderIsPacked)
{
  camera();
  fs::path root = drive("media/jos\xC3\xA9/CAM\xC3\x89RA");
  volumes_ = {root.string()};
  // The user's temporary folder has the same letter in its path.
  const char *old_tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
  fs::create_directories(dir_ / "home/jos\xC3\xA9/tmp");
  setenv("TMPDIR", (dir_ / "home/jos\xC3\xA9/tmp").c_str(), 1);
  struct Restore {
    bool had;
    std::string value;
    ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
  } restore{old_tmpdir != nullptr, saved_tmpdir};
  start();
  shown_.clear();
  ASSERT_TRUE(run_until_result());
  EXPECT_EQ(shown_[0].box, LinkController::Box::LogDone);
  // archive_path is wide, so it is narrowed before the check that the archive lies under the new
  // TMPDIR.
  const fs::path archive(quintar::platform::wide_to_narrow(link_->archive_path()));
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_EQ(archive.string().rfind((dir_ / "home/jos\xC3\xA9/tmp/").string(), 0), 0u) << archive;
  EXPECT_FALSE(link_->log_download_active());
  link_->log_step(true);
  EXPECT_NE(link_->log_menu_entry(), nullptr) << "the entry comes back";
}

// Whatever the scan throws ends the download with the failure box, at once, and the next
// download works.
TEST_F(LogDownload, AnExceptionInTheScanEndsTheDownload)
{
  camera();
  // A lister that throws must end the download with LogFailed before the 30 s limit, and the entry
  // must come back enabled.
  quintar::platform::set_volume_lister(
      [](std::vector<std::string> &) -> bool { throw std::runtime_error("listing failed"); });
  start();
  shown_.clear();
  ASSERT_TRUE(run_until_result());
  EXPECT_EQ(shown_[0].box, LinkController::Box::LogFailed);
  EXPECT_LT(now_.load(), 1030u) << "ended by the failure, not by the 30 s limit";
  link_->log_step(true);
  ASSERT_NE(link_->log_menu_entry(), nullptr) << "the entry comes back";
  EXPECT_TRUE(link_->log_menu_entry()->isEnabled());

  // A plain lister with a usable drive then shows that the next download ends with LogDone.
  quintar::platform::set_volume_lister([this](std::vector<std::string> &roots) {
    roots = volumes_;
    return true;
  });
  volumes_ = {drive("CAM").string()};
  shown_.clear();
  link_->log_menu_entry()->trigger();
  // This second clear drops the LogConfirm box that the trigger showed.
  shown_.clear();
  ASSERT_TRUE(run_until_result());
  EXPECT_EQ(shown_[0].box, LinkController::Box::LogDone);
}

} // namespace
