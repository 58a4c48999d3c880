// The confirmation dialog as a Qt message box on the UI thread.
#include "confirm_dialog.hpp"

#include "common/obs/ui_thread.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace quintar::pu {

namespace {

// One box: its done callback (called once) and, on the UI thread, the box itself.
struct PendingBox {
  // Called at most once, whichever comes first: the user's answer, close(), or a box cancelled
  // before it was shown.
  ConfirmDialog::Done done;
  std::atomic<bool> finished{false};
  std::atomic<bool> cancelled{false};
  QPointer<QMessageBox> box; // UI thread only

  // The first exchange sets finished, so a second finish call, for example from close() after the
  // box's finished signal, does not call done again.
  void finish(int button)
  {
    if (!finished.exchange(true) && done)
      done(button);
  }
};

void show_box(const std::shared_ptr<PendingBox> &pending, const DialogRequest &request)
{
  // Cancelled before the UI thread got to it, or no Qt application exists: done gets 0 and no box
  // is shown.
  if (pending->cancelled.load() || !qApp) {
    pending->finish(0);
    return;
  }
  auto *parent = static_cast<QWidget *>(request.parent);
  auto *box =
      new QMessageBox(QMessageBox::Question, QString::fromStdString(request.caption),
                      QString::fromStdString(request.texts.text), QMessageBox::Yes | QMessageBox::No, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // Kept above other windows while it asks, like the main window it belongs to.
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Yes carries the cancel label and No the install label, so Yes means refusal; No (install) is
  // the default and Escape maps to Yes.
  box->button(QMessageBox::Yes)->setText(QString::fromStdString(request.texts.cancel_label));
  box->button(QMessageBox::No)->setText(QString::fromStdString(request.texts.install_label));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::Yes);
  QObject::connect(box, &QMessageBox::finished, box, [pending](int result) {
    // Any result other than Yes or No reports 0.
    pending->finish(result == QMessageBox::Yes ? kButtonYes : result == QMessageBox::No ? kButtonNo : 0);
  });
  pending->box = box;
  box->show();
}

class QtConfirmDialog : public ConfirmDialog {
public:
  void open(const DialogRequest &request, Done done) override
  {
    auto pending = std::make_shared<PendingBox>();
    pending->done = std::move(done);
    {
      std::lock_guard lock(mutex_);
      // A new open replaces the current box, so close() reaches only the latest one.
      current_ = pending;
    }
    ui::post([pending, request] { show_box(pending, request); });
  }

  void close() override
  {
    std::shared_ptr<PendingBox> pending;
    {
      std::lock_guard lock(mutex_);
      // Moving the box out means a second close finds nothing and returns.
      pending = std::move(current_);
    }
    if (!pending)
      return;
    pending->cancelled = true;
    ui::post([pending] {
      // The QPointer is null once the box has been deleted on close, and also before show_box has
      // stored it.
      if (pending->box)
        pending->box->done(QMessageBox::Yes);
      // Reports a refusal even when no box exists; if the box's finished signal already called
      // finish, this call does nothing.
      pending->finish(kButtonYes);
    });
  }

private:
  std::mutex mutex_;
  std::shared_ptr<PendingBox> current_;
};

} // namespace

std::shared_ptr<ConfirmDialog> make_qt_confirm_dialog()
{
  return std::make_shared<QtConfirmDialog>();
}

} // namespace quintar::pu
