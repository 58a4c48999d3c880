#pragma once
// The confirmation asked before the suite installer or the external updater starts: one box at
// a time, over the OBS main window, waited for on the asking thread. The program can close the
// open box as a refusal (a skip request, or the stop).

#include "confirm_dialog.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quintar::pu {

class ConfirmPrompt {
public:
  // dialog: the box; main_window: the OBS main window, null when there is none.
  ConfirmPrompt(std::shared_ptr<ConfirmDialog> dialog, std::function<void *()> main_window);
  ConfirmPrompt(const ConfirmPrompt &) = delete;
  ConfirmPrompt &operator=(const ConfirmPrompt &) = delete;

  // Asks the user and waits for the answer; confirmed only when the install button was chosen.
  // Refused at once while another box is open, without a main window or after stop. Always 0.
  int confirm_update(const std::string &version, DialogKind kind, bool &confirmed);
  // Closes an open box as a refusal; never waits for the UI thread.
  void close_confirm_dialog();
  // Closes an open box and refuses every later one.
  void stop();

private:
  struct DialogWait;

  std::shared_ptr<ConfirmDialog> dialog_;
  std::function<void *()> main_window_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> in_progress_{false};
  std::mutex mutex_; // open_ and the stop
  std::shared_ptr<DialogWait> open_;
};

} // namespace quintar::pu
