#pragma once
// The webcam plug-in's single invoker of work on the OBS UI thread.

#include <functional>

class QObject;

namespace quintar::wc {

class GlobalService {
public:
  static GlobalService &Instance();

  virtual void SetTarget(QObject *target) = 0;
  // Runs work on the target's thread: inline when called there, queued in posting order from
  // any other thread. Without a target the work is dropped and the result is false.
  virtual bool RunInUI(std::function<void()> work) = 0;

protected:
  virtual ~GlobalService() = default;
};

} // namespace quintar::wc
