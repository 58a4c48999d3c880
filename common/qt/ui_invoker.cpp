#include "common/qt/ui_invoker.hpp"

#include "common/util/tsan_handover.hpp"

#include <QMetaObject>
#include <QThread>

namespace quintar::qt {

namespace {
// Qt's posted events pass through one queue lock per thread; one token stands for them all.
const char posted_events = 0;
} // namespace

bool UiInvoker::run_in_ui(std::function<void()> work) const
{
  QObject *target = target_.load();
  if (!target)
    return false;
  if (target->thread() == QThread::currentThread()) {
    work();
    return true;
  }
  // Qt queues the call through its event queue, whose lock ThreadSanitizer cannot see (Qt is not
  // instrumented): the work is handed over as the queue would order it, and the call object
  // Qt's inline code builds around it here is Qt's own.
  tsan::handed_over(&posted_events);
  const tsan::QuietScope quiet;
  QMetaObject::invokeMethod(
      target,
      [work = std::move(work)] {
        tsan::taken_over(&posted_events);
        work();
      },
      Qt::QueuedConnection);
  return true;
}

} // namespace quintar::qt
