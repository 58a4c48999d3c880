/*
 * Implements the joystick pad: a press near the centre starts a drag and is forwarded to the
 * widget underneath; moves place the knob and send its offset from the centre; release recentres
 * the knob and sends a stop. Every offset goes both to the camera call and to the optional move
 * callback.
 */
#include "pan_control_widget.hpp"

#include "core_calls.hpp"
#include "qt_compat.hpp"
#include "resource.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {
// Half of the fixed 160-pixel size, so the pad's centre is (80, 80).
constexpr int kCentre = 80;
// Squared radii, compared with dx*dx + dy*dy to avoid square roots: a press within 30 px grabs the
// knob, and a drag beyond 60 px is clamped.
constexpr int kGrabRadiusSq = 30 * 30;
constexpr int kFreeRadiusSq = 60 * 60;
constexpr double kKnobTravel = 53.0;

} // namespace

PanControlWidget::PanControlWidget(QWidget *parent) : QWidget(parent)
{
  setFixedSize(160, 160);
  knobPixmap = dock_image("smarll.png");
}

void PanControlWidget::setMoveCallback(MoveCallback callback)
{
  moveCallback = std::move(callback);
}

void PanControlWidget::mousePressEvent(QMouseEvent *event)
{
  QWidget *parent = parentWidget();
  if (!parent)
    return;
  const QPoint pos = event_pos(event);
  const int dx = pos.x() - kCentre;
  const int dy = pos.y() - kCentre;
  if (dx * dx + dy * dy <= kGrabRadiusSq)
    dragging = true;

  // Hand the press to whatever lies beneath the pad.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  const QPoint in_parent = mapToParent(pos);
  if (QWidget *below = parent->childAt(in_parent)) {
    const QPoint local = below->mapFrom(parent, in_parent);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    auto *copy =
        new QMouseEvent(event->type(), QPointF(local), below->mapToGlobal(QPointF(local)), event->button(),
                        event->buttons(), event->modifiers(), QPointingDevice::primaryPointingDevice());
#else
    auto *copy = new QMouseEvent(event->type(), QPointF(local), QPointF(below->mapToGlobal(local)),
                                 event->button(), event->buttons(), event->modifiers());
#endif
    QApplication::postEvent(below, copy);
  }
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void PanControlWidget::mouseMoveEvent(QMouseEvent *event)
{
  if (!dragging)
    return;
  const QPoint pos = event_pos(event);
  const int dx = pos.x() - kCentre;
  const int dy = pos.y() - kCentre;
  int sx = dx;
  int sy = dy;
  // Example: a cursor at (180, 80) gives dx = 100, beyond 60, theta = 0, so the knob sits at (133,
  // 80) and (53, 0) is sent.
  if (dx * dx + dy * dy > kFreeRadiusSq) {
    const double theta = std::atan2(std::abs(dy), std::abs(dx));
    int ox = static_cast<int>(kKnobTravel * std::cos(theta));
    int oy = static_cast<int>(kKnobTravel * std::sin(theta));
    if (pos.x() < kCentre)
      ox = -ox;
    if (pos.y() < kCentre)
      oy = -oy;
    knobPos = QPoint(kCentre + ox, kCentre + oy);
    sx = ox;
    sy = oy;
  } else {
    // Inside the free radius the knob follows the cursor and the raw offset is sent, up to 60 px.
    knobPos = pos;
  }
  sendMove(sx, sy, false);
  update();
}

void PanControlWidget::mouseReleaseEvent(QMouseEvent *)
{
  // Runs on any release, so a stop is sent even when no drag was in progress.
  knobPos = centerPos;
  dragging = false;
  update();
  sendMove(0, 0, true);
}

void PanControlWidget::sendMove(int x, int y, bool stop)
{
  const bool move = !stop;
  quintar::wc::dock::move_pan_tilt(x, y, move);
  if (moveCallback)
    moveCallback(x, y, move);
}

void PanControlWidget::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // The 60x64 image is drawn offset from knobPos so that it sits around the knob's point.
  painter.drawPixmap(QRect(knobPos.x() - 34, knobPos.y() - 32, 60, 64), knobPixmap);
}
