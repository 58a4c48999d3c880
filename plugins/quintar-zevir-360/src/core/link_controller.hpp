#pragma once
// Camera maintenance: once per run, shortly after a supported camera becomes available, the
// firmware check against the plug-in's firmware list and the upgrade (with the USB driver
// set-up the camera may ask for); and the camera log download through OBS's log-files menu.
// The dock creates one and deletes it. UI thread, except the jobs on its single worker.

#include "common/util/thread_pool.hpp"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QMessageBox;

namespace quintar::wc {

class CZiro360Impl;

inline constexpr int kLogNoResult = 32767;
inline constexpr int kLogNoDrive = 32766;
inline constexpr char kDriverInstaller[] = "LibusbKDriverInstaller";

class LinkController : public QObject {
public:
  enum class Box {
    UpgradeResult, // information, the outcome's text
    LogConfirm,    // question; returns 1 when the download button was clicked
    LogDone,       // information
    LogFailed,     // warning
  };
  // Shows a modal box (title and text are locale keys) and returns 1 for the accepting button.
  using BoxPresenter = std::function<int(Box box, const char *title_key, const char *text_key)>;

  LinkController();
  ~LinkController() override;

  bool is_upgrading() const { return upgrading_.load(); }
  void check_firmware();
  void fireware_upgrade(const std::shared_ptr<CZiro360Impl> &device, const std::string &firmware,
                        const std::string &installer);
  static int run_setup_driver_script(const std::string &installer);

  void on_report_log_event();
  // The log step of the timer, with the camera's availability.
  void log_step(bool available);
  int pack_webcam_log(const std::wstring &log_folder);
  QAction *log_menu_entry() const { return log_entry_; }
  const std::wstring &archive_path() const { return archive_path_; }
  bool log_download_active() const { return log_active_; }

  // Seams for tests: the modal boxes, the clock (seconds).
  static void set_box_presenter(BoxPresenter presenter);
  static void set_clock(std::function<uint32_t()> clock);
  // Lets the firmware check run again in this process (tests).
  static void reset_firmware_check();

protected:
  void timerEvent(QTimerEvent *event) override;

private:
  void add_log_entry();
  void remove_log_entry();
  QMenu *log_menu() const;
  void scan_for_camera_drive();
  // The first qualifying camera drive packed, or kLogNoDrive, or -1 without a mount list.
  int find_and_pack_camera_log();
  void end_log_download(int result);
  void show_box(Box box, const char *title, const char *text);

  int timer_id_ = 0;
  QAction *log_entry_ = nullptr;
  QMenu *log_entry_menu_ = nullptr;
  uint32_t log_start_ = 0;
  std::atomic<int> log_result_{kLogNoResult};
  std::atomic<bool> log_scan_queued_{false};
  std::wstring archive_path_;
  bool log_active_ = false;
  QMessageBox *progress_box_ = nullptr;
  std::atomic<bool> upgrading_{false};
  ThreadPool pool_{1};
};

} // namespace quintar::wc
