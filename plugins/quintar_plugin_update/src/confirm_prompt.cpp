/*
 * Shows one confirmation box at a time and blocks the asking thread until it is answered or closed
 * by the program. confirm_update registers a DialogWait in open_ under mutex_ and waits on that
 * wait's condition variable. Two things can end the wait: the dialog's callback, or
 * close_confirm_dialog marking the wait closed. stop sets stopped_ under the same mutex, so any
 * box is either registered before stop looks (and is then closed) or refused.
 */
#include "confirm_prompt.hpp"

#include <obs.h>

#include <condition_variable>

namespace quintar::pu {

// The wait of one open box.
struct ConfirmPrompt::DialogWait {
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
  int button = 0;
  bool closed_by_program = false; // dialog_closed: the program closed the box
};

ConfirmPrompt::ConfirmPrompt(std::shared_ptr<ConfirmDialog> dialog, std::function<void *()> main_window)
    : dialog_(std::move(dialog)), main_window_(std::move(main_window))
{
}

int ConfirmPrompt::confirm_update(const std::string &version, DialogKind kind, bool &confirmed)
{
  confirmed = false;
  // The first caller sets the flag and goes on; Release clears it on every return, so a refused
  // caller never clears another caller's flag.
  if (in_progress_.exchange(true))
    return 0; // another box is open
  struct Release {
    std::atomic<bool> &flag;
    ~Release() { flag = false; }
  } release{in_progress_};

  void *main_window = main_window_ ? main_window_() : nullptr;
  if (!main_window || !dialog_)
    return 0;

  DialogRequest request;
  request.parent = main_window;
  request.caption = g_update_caption + " " + version;
  request.texts = dialog_texts(get_ui_language(), kind);

  // Registered before the stop looks (then it closes this box) or refused (it looked already).
  auto wait = std::make_shared<DialogWait>();
  {
    std::lock_guard lock(mutex_);
    if (stopped_.load())
      return 0;
    open_ = wait;
  }
  dialog_->open(request, [wait](int button) {
    std::lock_guard lock(wait->mutex);
    // Only the first answer counts; a later call leaves the recorded button alone.
    if (!wait->answered) {
      wait->answered = true;
      wait->button = button;
    }
    wait->cv.notify_all();
  });

  int button;
  bool closed_by_program;
  {
    std::unique_lock lock(wait->mutex);
    wait->cv.wait(lock, [&] { return wait->answered || wait->closed_by_program; });
    // A program close wins even when an answer arrived in the meantime.
    closed_by_program = wait->closed_by_program || !wait->answered;
    // The program's close presses the Yes button (the cancel label).
    button = wait->answered ? wait->button : kButtonYes;
  }
  {
    std::lock_guard lock(mutex_);
    open_.reset();
  }
  // The close runs again here, after open_ is cleared, so the box is shut even when the earlier
  // close ran before the box was shown on the UI thread.
  if (closed_by_program)
    dialog_->close();

  blog(LOG_INFO, "[Quintar-Update] user click button: %d", button);
  // A stop during the wait refuses even an install click.
  if (closed_by_program || stopped_.load())
    return 0;
  // The install label sits on the No button, so only kButtonNo confirms.
  confirmed = button == kButtonNo;
  return 0;
}

void ConfirmPrompt::close_confirm_dialog()
{
  std::shared_ptr<DialogWait> wait;
  {
    std::lock_guard lock(mutex_);
    wait = open_;
  }
  if (!wait)
    return;
  {
    std::lock_guard lock(wait->mutex);
    wait->closed_by_program = true;
  }
  wait->cv.notify_all();
  if (dialog_)
    dialog_->close();
}

void ConfirmPrompt::stop()
{
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  close_confirm_dialog();
}

} // namespace quintar::pu
