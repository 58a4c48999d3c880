#pragma once
// A plug-in's invoker of work on the UI thread through Qt: the target is an object living on
// the UI thread (module load sets the UI thread's QThread object). Called on the target's
// thread the work runs at once, inside the call; from any other thread it is queued to the
// target's event loop, and work posted from one thread runs in posting order. Without a target
// the work is dropped and the result is false.

#include <QObject>

#include <atomic>
#include <functional>
#include <utility>

namespace quintar::qt {

class UiInvoker {
public:
  UiInvoker() = default;
  UiInvoker(const UiInvoker &) = delete;
  UiInvoker &operator=(const UiInvoker &) = delete;

  // Not owned; set once at module load, before work can arrive (null clears it).
  void set_target(QObject *target) { target_.store(target); }
  QObject *target() const { return target_.load(); }

  bool run_in_ui(std::function<void()> work) const;

private:
  std::atomic<QObject *> target_{nullptr};
};

// The implementation of a plug-in's UI-thread service over one invoker: Interface declares the
// virtual SetTarget (QObject *) and RunInUI (std::function<void()>) -> bool.
template <class Interface> class UiServiceOver : public Interface {
public:
  void SetTarget(QObject *target) override { invoker_.set_target(target); }
  bool RunInUI(std::function<void()> work) override { return invoker_.run_in_ui(std::move(work)); }

private:
  UiInvoker invoker_;
};

} // namespace quintar::qt
