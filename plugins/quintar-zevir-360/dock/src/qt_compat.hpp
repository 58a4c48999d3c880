#pragma once
// Small helpers that read the same under Qt 6 and Qt 5.

#include <QMouseEvent>
#include <QPoint>

// The event's position in the receiving widget, in whole pixels.
inline QPoint event_pos(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return event->position().toPoint();
#else
  return event->pos();
#endif
}
