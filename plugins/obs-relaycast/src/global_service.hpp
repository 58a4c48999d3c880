#pragma once
// Runs work on the UI thread: inline when called there, queued in order from any other thread,
// dropped (false) while no target object is set.

#include <functional>

class QObject;

namespace quintar::rc {

class GlobalService {
public:
  virtual ~GlobalService() = default;
  // The object whose thread runs the work (the UI thread's QThread object); null stops it.
  virtual void SetTarget(QObject *target) = 0;
  virtual bool RunInUI(std::function<void()> work) = 0;

  static GlobalService &Instance();
};

} // namespace quintar::rc
