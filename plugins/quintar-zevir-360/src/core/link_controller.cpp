/*
 * Runs a one-second timer that, while no firmware upgrade is running, shows or hides a
 * log-download menu entry depending on whether the camera is available, advances a running log
 * download, and schedules a single firmware check 3 seconds after the camera is first available.
 * The firmware check compares the camera's version with a list in the module data folder and hands
 * the upgrade to pool_, whose result comes back to the UI thread through GlobalService. A log
 * download switches the camera to storage mode; each later tick queues at most one pool_ scan for
 * a removable volume holding DCIM and LOG folders, which zips LOG into a temporary folder. The
 * tick that sees the scan's result opens the folder or shows a failure. Message boxes and the
 * clock go through replaceable hooks kept under g_mutex.
 */
#include "link_controller.hpp"

#include "camera_registry.hpp"
#include "common/files/archive.hpp"
#include "common/files/temp_folder.hpp"
#include "common/json/cjson_object.hpp"
#include "common/platform/process.hpp"
#include "common/platform/text.hpp"
#include "common/platform/volumes.hpp"
#include "global_service.hpp"
#include "main_controller.hpp"
#include "module_services.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <obs-frontend-api.h>
#include <obs-module.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace quintar::wc {

namespace {

constexpr const char *kPackFilesystemError = "[quintar: webcam] pack_webcam_log filesystem error: %d--%s";
constexpr const char *kPackException = "[quintar: webcam] pack_webcam_log exception: %s";

// g_mutex guards g_presenter and g_clock; g_firmware_check_scheduled is read and written without
// it.
std::mutex g_mutex;
LinkController::BoxPresenter g_presenter;
std::function<uint32_t()> g_clock;
bool g_firmware_check_scheduled = false;

QString text_of(const char *key)
{
  return module_text(key);
}

QMainWindow *main_window()
{
  return static_cast<QMainWindow *>(obs_frontend_get_main_window());
}

// The hook is copied under the lock and called after it is released, so a clock hook never runs
// while g_mutex is held.
uint32_t now_seconds()
{
  std::function<uint32_t()> clock;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    clock = g_clock;
  }
  return clock ? clock() : static_cast<uint32_t>(std::time(nullptr));
}

// Returns 1 only for OK on the upgrade result or for the download button on the confirmation; the
// done and failed boxes always return 1, and any other box value returns 0.
int default_presenter(LinkController::Box box, const char *title, const char *text)
{
  QMessageBox msg(main_window());
  msg.setWindowTitle(text_of(title));
  msg.setText(text_of(text));
  switch (box) {
  case LinkController::Box::UpgradeResult:
    msg.setIcon(QMessageBox::Information);
    msg.setWindowFlags(msg.windowFlags() | Qt::WindowStaysOnTopHint);
    msg.setStandardButtons(QMessageBox::Ok);
    return msg.exec() == QMessageBox::Ok ? 1 : 0;
  case LinkController::Box::LogConfirm: {
    msg.setIcon(QMessageBox::Question);
    msg.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QPushButton *download = msg.addButton(text_of("Webcam.DownloadLogButton"), QMessageBox::YesRole);
    msg.addButton(text_of("Webcam.DownloadLogCancel"), QMessageBox::RejectRole);
    msg.exec();
    return msg.clickedButton() == download ? 1 : 0;
  }
  case LinkController::Box::LogDone:
  case LinkController::Box::LogFailed:
    msg.setIcon(box == LinkController::Box::LogDone ? QMessageBox::Information : QMessageBox::Warning);
    msg.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    msg.addButton(text_of("Webcam.DownloadLogOk"), QMessageBox::YesRole);
    msg.exec();
    return 1;
  }
  return 0;
}

std::string read_file(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A firmware name from the list names a file inside the firmware folder, nothing else.
bool plain_file_name(const std::string &name)
{
  // Rejects empty names, both separators and the two dot names, so a list entry cannot name a path
  // through another folder.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != "..";
}

} // namespace

void LinkController::set_box_presenter(BoxPresenter presenter)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  g_presenter = std::move(presenter);
}

void LinkController::set_clock(std::function<uint32_t()> clock)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  g_clock = std::move(clock);
}

void LinkController::reset_firmware_check()
{
  g_firmware_check_scheduled = false;
}

// The presenter is copied out under the lock and runs without it; once set, it replaces every box
// this controller shows.
void LinkController::show_box(Box box, const char *title, const char *text)
{
  BoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    presenter = g_presenter;
  }
  if (presenter)
    presenter(box, title, text);
  else
    default_presenter(box, title, text);
}

LinkController::LinkController()
{
  // The timer id is kept so timerEvent can ignore other timers; a zero id means startTimer failed,
  // and the destructor then has nothing to kill.
  timer_id_ = startTimer(1000, Qt::CoarseTimer);
}

LinkController::~LinkController()
{
  if (timer_id_)
    killTimer(timer_id_);
  // The timer is killed first, so no later tick queues new work on pool_ while it stops.
  pool_.stop();
  remove_log_entry();
  delete progress_box_;
}

void LinkController::timerEvent(QTimerEvent *event)
{
  // While an upgrade runs, ticks skip both the log step and the firmware scheduling.
  if (event->timerId() != timer_id_ || upgrading_.load())
    return;
  const bool available = CameraRegistry::instance().current_device()->IsAvailable();
  log_step(available);
  // The flag stays set for the whole run, so only one check is scheduled unless
  // reset_firmware_check clears it.
  if (available && !g_firmware_check_scheduled) {
    g_firmware_check_scheduled = true;
    QTimer::singleShot(3000, this, [this] { check_firmware(); });
  }
}

// ---- firmware ----------------------------------------------------------------------------

void LinkController::check_firmware()
{
  std::shared_ptr<CZiro360Impl> device = CameraRegistry::instance().current_device();
  std::string serial;
  // A serial shorter than 9 characters ends the check, which also keeps substr(5) below in range.
  if (!device->ext().GetSerialNumber(serial) || serial.size() < 9)
    return;
  uvc::DeviceInfo info;
  if (!device->ext().GetDeviceInfo(info))
    return;
  blog(LOG_INFO, "[quintar: webcam] serial_no: %s firmware version: %s", serial.c_str(),
       info.firmware_version.c_str());

  const std::string data = module_data_folder();
  if (data.empty())
    return;
  const fs::path folder = fs::path(data) / "fireware";
  neb::CJsonObject list;
  if (!list.Parse(read_file(folder / "config.json")))
    return;
  neb::CJsonObject firmwares;
  if (!list.Get("firmwares", firmwares) || !firmwares.IsArray() || firmwares.GetArraySize() == 0)
    return;

  // The first five characters are skipped and each entry's prefix is compared with the rest. For
  // example, for the serial "ABCDE1234X" the tail is "1234X": a prefix "12" matches, "13" does
  // not, and "all" matches any serial.
  const std::string serial_tail = serial.substr(5);
  std::string firmware, host_version;
  // The first entry with this camera's model, a matching prefix and both a file and a version is
  // used; later entries are ignored.
  for (int i = 0; i < firmwares.GetArraySize(); ++i) {
    neb::CJsonObject entry;
    if (!firmwares.Get(i, entry))
      continue;
    int32_t model = 1;
    entry.Get("model", model);
    std::string prefix, file, version;
    entry.Get("serial", prefix);
    entry.Get("firmware", file);
    entry.Get("hostFirmwareVer", version);
    if (model != device->model() || file.empty() || version.empty())
      continue;
    if (prefix != "all" && serial_tail.compare(0, prefix.size(), prefix) != 0)
      continue;
    firmware = file;
    host_version = version;
    break;
  }
  if (firmware.empty())
    return;
  const int current = CZiro360Impl::ParseFirmwareVersion(device->model(), info.firmware_version);
  const int target = CZiro360Impl::ParseFirmwareVersion(device->model(), host_version);
  // A negative parse result for either version, or a camera already at or above the target, means
  // no upgrade.
  if (current < 0 || target < 0 || current >= target)
    return;
  std::error_code ec;
  // The listed file must be a plain name and an existing regular file in the firmware folder.
  if (!plain_file_name(firmware) || !fs::is_regular_file(folder / firmware, ec))
    return;
  blog(LOG_INFO, "[quintar: webcam] fireware update to: %s", host_version.c_str());

  const std::string file = (folder / firmware).string();
  const std::string installer = (folder / kDriverInstaller).string();
  // The device shared_ptr is captured by value, so the camera object stays alive for the whole
  // upgrade; upgrading_ is set only while the pool task runs.
  pool_.enqueue([this, device, file, installer] {
    upgrading_.store(true);
    fireware_upgrade(device, file, installer);
    upgrading_.store(false);
  });

  // An earlier progress box is deleted before the new one is made; this box has no buttons and is
  // closed by the result handler.
  delete progress_box_;
  progress_box_ = new QMessageBox(main_window());
  progress_box_->setWindowFlags(progress_box_->windowFlags() | Qt::WindowStaysOnTopHint);
  progress_box_->setIcon(QMessageBox::Warning);
  progress_box_->setWindowTitle(text_of("Webcam.FirewareUpgradeTitle"));
  progress_box_->setText(text_of("Webcam.FirewareUpgrading"));
  progress_box_->setStandardButtons(QMessageBox::NoButton);
  progress_box_->show();
}

void LinkController::fireware_upgrade(const std::shared_ptr<CZiro360Impl> &device,
                                      const std::string &firmware, const std::string &installer)
{
  enum class Outcome { Failed, Success, DriverSetUp };
  Outcome outcome = Outcome::Failed;
  bool driver_installed = false;
  try {
    // When the camera reports that it needs a driver, the installer runs, and only a successful
    // run marks the driver installed, so it is not run again after that.
    auto progress = [&](int32_t, uvc::FirmwareUpgradeStatus status) {
      blog(LOG_INFO, "[quintar: webcam] notify_fireware_upgrade_progress: %d", static_cast<int>(status));
      std::error_code ec;
      if (status == uvc::FirmwareUpgradeNeedDriver && !driver_installed && fs::exists(installer, ec)) {
        int code = run_setup_driver_script(installer);
        blog(LOG_INFO, "[quintar: webcam] run_setup_driver_script code:%d", code);
        if (code == 0) {
          driver_installed = true;
          outcome = Outcome::DriverSetUp;
        }
      }
    };
    // A failed upgrade is retried only after the driver was installed, and the loop stops at the
    // second failure. If both calls fail after the install, the outcome stays DriverSetUp.
    for (int attempts = 0;;) {
      if (device->ext().FirmwareUpgrade(firmware, progress)) {
        outcome = Outcome::Success;
        break;
      }
      if (!driver_installed || ++attempts >= 2)
        break;
    }
  } catch (...) {
    // An upgrade that threw still ends with the result box and its usage record.
    outcome = Outcome::Failed;
  }

  const char *text = "Webcam.FirewareUpgradeFailed";
  switch (outcome) {
  case Outcome::Success:
    report_bi_log("Plugin", "P0006", "%s", "fireware_upgrade success");
    blog(LOG_INFO, "[quintar: webcam] fireware_upgrade success");
    text = "Webcam.FirewareUpgradeSuccess";
    break;
  case Outcome::DriverSetUp:
    blog(LOG_INFO, "[quintar: webcam] fireware_upgrade setup driver");
    text = "Webcam.FirewareSetupDriver";
    break;
  case Outcome::Failed:
    report_bi_log("Plugin", "P0005", "%s", "fireware_upgrade failed");
    blog(LOG_INFO, "[quintar: webcam] fireware_upgrade failed");
    break;
  }
  // The QPointer lets the queued work see whether the controller was destroyed before it ran on
  // the UI thread.
  QPointer<LinkController> self(this);
  GlobalService::Instance().RunInUI([self, text] {
    if (!self)
      return; // the controller went while the result was on its way
    if (self->progress_box_)
      self->progress_box_->done(0);
    self->show_box(Box::UpgradeResult, "Webcam.FirewareUpgradeTitle", text);
  });
}

int LinkController::run_setup_driver_script(const std::string &installer)
{
  blog(LOG_INFO, "[quintar: webcam] setup usb driver");
  platform::RunResult r = platform::run_and_wait(installer, {});
  // Only exit code 0 returns 0. Otherwise the code is offset: exit code 3 gives 100003, a start
  // error of 5 gives 100005, and a negative exit code gives 100000 + 0xffff.
  if (!r.started)
    return r.error + 100000;
  if (r.exit_code == 0)
    return 0;
  // An exit status that could not be read is a failure too, never success.
  return (r.exit_code > 0 ? r.exit_code : 0xffff) + 100000;
}

// ---- camera log download -----------------------------------------------------------------

QMenu *LinkController::log_menu() const
{
  // Uses the second direct menu of the menu bar, or its "menuLogFiles" submenu when it has one;
  // with fewer than two menus there is no place for the entry.
  QMainWindow *window = main_window();
  if (!window || !window->menuBar())
    return nullptr;
  QList<QMenu *> menus = window->menuBar()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
  if (menus.size() < 2)
    return nullptr;
  QMenu *used = menus[1];
  QMenu *logs = used->findChild<QMenu *>("menuLogFiles", Qt::FindDirectChildrenOnly);
  return logs ? logs : used;
}

void LinkController::add_log_entry()
{
  // At most one entry exists at a time.
  if (log_entry_)
    return;
  QMenu *menu = log_menu();
  if (!menu)
    return;
  log_entry_ = new QAction("quintar-webcam-log-report-menu", main_window());
  log_entry_->setMenuRole(QAction::NoRole);
  log_entry_->setText(text_of("Webcam.DownloadLog"));
  connect(log_entry_, &QAction::triggered, this, &LinkController::on_report_log_event);
  menu->addAction(log_entry_);
  // The menu is remembered so the entry is removed from the menu it was added to.
  log_entry_menu_ = menu;
}

void LinkController::remove_log_entry()
{
  if (!log_entry_ || !main_window())
    return;
  if (log_entry_menu_)
    log_entry_menu_->removeAction(log_entry_);
  delete log_entry_;
  log_entry_ = nullptr;
  log_entry_menu_ = nullptr;
}

void LinkController::on_report_log_event()
{
  if (!main_window())
    return;
  BoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    presenter = g_presenter;
  }
  // Same presenter choice as show_box, but the answer is kept to decide whether to go on.
  int accepted =
      presenter ? presenter(Box::LogConfirm, "Webcam.DownloadLogTitle", "Webcam.DownloadLogConfirm")
                : default_presenter(Box::LogConfirm, "Webcam.DownloadLogTitle", "Webcam.DownloadLogConfirm");
  if (accepted != 1)
    return;
  if (!CameraRegistry::instance().current_device()->SwitchStorageMode()) {
    // The camera stays as it was: keep the entry usable and say so.
    show_box(Box::LogFailed, "Webcam.DownloadLogErrorTitle", "Webcam.DownloadLogFailed");
    return;
  }
  // While log_active_ is set, each tick removes the menu entry. log_start_ marks the start of the
  // 30-second wait for the camera's drive.
  log_active_ = true;
  if (log_entry_)
    log_entry_->setEnabled(false);
  log_start_ = now_seconds();
}

void LinkController::log_step(bool available)
{
  // The entry is shown only while the camera is available and no download runs; in every other
  // case it is removed.
  if (available && !log_active_)
    add_log_entry();
  else
    remove_log_entry();
  if (!log_active_)
    return;
  // Only one scan is queued at a time: the flag set here is cleared by scan_for_camera_drive after
  // it stores its result.
  if (log_start_ != 0 && log_result_.load() == kLogNoResult) {
    bool expected = false;
    if (log_scan_queued_.compare_exchange_strong(expected, true))
      pool_.enqueue([this] { scan_for_camera_drive(); });
  }
  const int r = log_result_.load();
  if (r == kLogNoResult)
    return;
  // Any result other than kLogNoDrive ends the download: 0 opens the archive's folder, and any
  // other value shows the failure box.
  if (r != kLogNoDrive) {
    end_log_download(r);
    return;
  }
  // With no drive found yet, the result is reset so the next tick queues another scan. This
  // repeats until more than 30 seconds have passed: a download started at 100 ends with the
  // failure box at 131.
  if (now_seconds() - log_start_ > 30)
    end_log_download(kLogNoDrive);
  else
    log_result_.store(kLogNoResult);
}

void LinkController::end_log_download(int result)
{
  if (log_entry_)
    log_entry_->setEnabled(true);
  log_start_ = 0;
  log_active_ = false;
  log_result_.store(kLogNoResult);
  if (result == 0) {
    // archive_path_ was set by pack_webcam_log on the pool thread; the folder opened is the zip's
    // parent folder.
    const fs::path folder = fs::path(platform::wide_to_narrow(archive_path_)).parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    show_box(Box::LogDone, "Webcam.DownloadLogOkTitle", "Webcam.DownloadLogFinish");
  } else {
    show_box(Box::LogFailed, "Webcam.DownloadLogErrorTitle", "Webcam.DownloadLogFailed");
  }
}

void LinkController::scan_for_camera_drive()
{
  // Whatever goes wrong in here still ends the download with a result, so the UI thread
  // shows it and brings the entry back.
  int result = kLogNoDrive;
  try {
    result = find_and_pack_camera_log();
  } catch (const fs::filesystem_error &e) {
    blog(LOG_ERROR, kPackFilesystemError, e.code().value(), e.what());
    result = 12;
  } catch (const std::exception &e) {
    blog(LOG_ERROR, kPackException, e.what());
    result = 11;
  } catch (...) {
    blog(LOG_ERROR, kPackException, "unknown");
    result = 11;
  }
  // The result is stored before the flag is cleared, so log_step does not queue another scan
  // before it has seen this result.
  log_result_.store(result);
  log_scan_queued_.store(false);
}

int LinkController::find_and_pack_camera_log()
{
  std::vector<std::string> roots;
  if (!platform::removable_volumes(roots)) {
    blog(LOG_ERROR, "[quintar: webcam] GetLogicalDrives failed");
    return -1;
  }
  for (const std::string &root : roots) {
    std::error_code ec;
    const fs::path log = fs::path(root) / "LOG";
    // A volume counts only when it has a DCIM entry and a real LOG directory; a symlinked LOG is
    // skipped.
    if (!fs::is_directory(root, ec) || !fs::exists(fs::path(root) / "DCIM", ec))
      continue;
    if (fs::is_symlink(log, ec) || !fs::is_directory(fs::symlink_status(log, ec)))
      continue;
    // Only the first matching volume is packed.
    return pack_webcam_log(platform::narrow_to_wide(log.string()));
  }
  return kLogNoDrive;
}

int LinkController::pack_webcam_log(const std::wstring &log_folder)
{
  try {
    std::wstring work;
    // If no temporary folder can be made, the result is 100.
    if (!create_temp_downdload_directory("webcam", work))
      return 100;
    // Paths go between wide and narrow text only through the lossless conversion: a mount
    // folder or a temporary folder may hold any letter, or bytes that are no UTF-8.
    const fs::path archive = fs::path(platform::wide_to_narrow(work)) / "webcam_log.zip";
    blog(LOG_INFO, "[quintar: webcam] copy log: %s --> %s", platform::wide_to_narrow(log_folder).c_str(),
         archive.string().c_str());
    archive_path_ = platform::narrow_to_wide(archive.string());
    // A nonzero result from zip_files is returned as the download result.
    int rc = zip_files(log_folder, archive_path_);
    if (rc != 0)
      return rc;
    // If the zip reports success but no archive exists, the result is 2000.
    return fs::exists(archive) ? 0 : 2000;
  } catch (const fs::filesystem_error &e) {
    blog(LOG_ERROR, kPackFilesystemError, e.code().value(), e.what());
    return 12;
  } catch (const std::exception &e) {
    blog(LOG_ERROR, kPackException, e.what());
    return 11;
  }
}

} // namespace quintar::wc
