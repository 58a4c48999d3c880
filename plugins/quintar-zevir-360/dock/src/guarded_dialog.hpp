#pragma once
// A modal dialog of the dock that survives what happens inside its event loop. The core's
// one-second poll and the command API's posted requests keep running while a dialog is open:
// the list, the row or even the dock that opened it may be rebuilt or deleted before exec()
// returns, and the dialog itself goes with its parent window. So the dialog lives on the heap
// behind a guard, and nothing of it is read unless it still exists.

#include <QDialog>
#include <QPointer>

#include <utility>

template <class Dialog> class GuardedDialog {
public:
  template <class... Args>
  explicit GuardedDialog(Args &&...args) : dialog(new Dialog(std::forward<Args>(args)...))
  {
  }
  ~GuardedDialog() { delete dialog.data(); }
  GuardedDialog(const GuardedDialog &) = delete;
  GuardedDialog &operator=(const GuardedDialog &) = delete;

  Dialog *operator->() const { return dialog.data(); }
  Dialog *get() const { return dialog.data(); }

  // Runs the dialog modally; its result, or Rejected when it is gone.
  int Exec() { return dialog ? dialog->exec() : QDialog::Rejected; }
  // Runs it; true only when it was accepted and still exists, so that its fields can be read.
  bool Accepted() { return Exec() == QDialog::Accepted && dialog; }

private:
  QPointer<Dialog> dialog;
};
