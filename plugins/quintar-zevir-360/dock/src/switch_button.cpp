/*
 * Paints and drives the on/off toggle. A press flips checked, emits statusChanged and, with
 * animation on, starts a 30 ms timer whose updateValue steps startX toward endX. paintEvent draws
 * the bar, then the knob; drawSlider places the knob at the end position of the current state and
 * writes that position into startX. All setters share one helper that repaints only on a real
 * change.
 */
#include "switch_button.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

SwitchButton::SwitchButton(QWidget *parent) : QWidget(parent)
{
  timer = new QTimer(this);
  timer->setInterval(30);
  connect(timer, &QTimer::timeout, this, &SwitchButton::updateValue);
}

bool SwitchButton::isTimerActive() const
{
  return timer->isActive();
}

void SwitchButton::mousePressEvent(QMouseEvent *)
{
  checked = !checked;
  emit statusChanged(checked);

  // Example: a 60 x 24 switch moves 6 pixels per tick toward endX 36 when turning on, or toward 0
  // when turning off.
  step = width() / 10;
  endX = checked ? width() - height() : 0;
  if (animation) {
    timer->start();
  } else {
    startX = endX;
    update();
  }
}

void SwitchButton::updateValue()
{
  // Once startX reaches or passes endX, the next tick snaps it to endX and stops the timer.
  if (checked && startX < endX) {
    startX += step;
  } else if (!checked && startX > endX) {
    startX -= step;
  } else {
    startX = endX;
    timer->stop();
  }
  update();
}

void SwitchButton::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  drawBackground(&painter);
  drawSlider(&painter);
}

void SwitchButton::drawBackground(QPainter *painter)
{
  painter->save();
  painter->setPen(Qt::NoPen);

  QColor color = checked ? bgColorOn : bgColorOff;
  if (!isEnabled())
    color = bgColorDisabled;
  painter->setBrush(color);

  const int w = width();
  const int h = height();
  // On a bar wider than it is tall, side is the height, and each end circle has that diameter.
  const int side = std::min(w, h);
  // The union of two end circles and the bar between them (one opaque brush, so drawn apart).
  painter->drawEllipse(QRectF(0, 0, side, side));
  painter->drawEllipse(QRectF(w - side, 0, side, side));
  painter->drawRect(QRectF(side / 2, 0, w - side, h));

  // g is the knob diameter less 5 pixels; the label is centred in the part of the bar the knob
  // leaves free, left of the knob when on and right of it when off. Example: height 24 and space 2
  // give g = 15.
  const int g = side - 2 * space - 5;
  painter->setPen(textColor);
  if (checked)
    painter->drawText(QRect(0, 0, w - g, h), Qt::AlignCenter, textOn);
  else
    painter->drawText(QRect(g, 0, w - g, h), Qt::AlignCenter, textOff);
  painter->restore();
}

void SwitchButton::drawSlider(QPainter *painter)
{
  painter->save();
  painter->setPen(Qt::NoPen);
  QColor color = checked ? sliderColorOn : sliderColorOff;
  if (!isEnabled())
    color = sliderColorDisabled;
  painter->setBrush(color);

  const int x0 = checked ? width() - height() : 0;
  // Each paint resets startX to the end position of the current state.
  startX = x0;
  // The knob sits space pixels inside the bar on every side.
  const int d = std::min(width(), height()) - 2 * space;
  painter->drawEllipse(QRect(x0 + space, space, d, d));
  painter->restore();
}

// Setters store a changed value and repaint; an unchanged value does nothing.
namespace {
// Returns whether the field changed, so each setter repaints only then.
template <typename T> bool assign(T &field, const T &value)
{
  if (field == value)
    return false;
  field = value;
  return true;
}
} // namespace

void SwitchButton::setSpace(int value)
{
  if (assign(space, value))
    update();
}

void SwitchButton::setRadius(int value)
{
  if (assign(radius, value))
    update();
}

void SwitchButton::setChecked(bool value)
{
  // Unlike a press, setChecked emits nothing and starts no timer; the next paint puts the knob at
  // the new end.
  if (assign(checked, value))
    update();
}

void SwitchButton::setShowText(bool value)
{
  if (assign(showText, value))
    update();
}

void SwitchButton::setShowCircle(bool value)
{
  if (assign(showCircle, value))
    update();
}

void SwitchButton::setAnimation(bool value)
{
  if (assign(animation, value))
    update();
}

void SwitchButton::setBgColorOn(const QColor &color)
{
  if (assign(bgColorOn, color))
    update();
}

void SwitchButton::setBgColorOff(const QColor &color)
{
  if (assign(bgColorOff, color))
    update();
}

void SwitchButton::setSliderColorOn(const QColor &color)
{
  if (assign(sliderColorOn, color))
    update();
}

void SwitchButton::setSliderColorOff(const QColor &color)
{
  if (assign(sliderColorOff, color))
    update();
}

void SwitchButton::setTextColor(const QColor &color)
{
  if (assign(textColor, color))
    update();
}

void SwitchButton::setTextOn(const QString &text)
{
  if (assign(textOn, text))
    update();
}

void SwitchButton::setTextOff(const QString &text)
{
  if (assign(textOff, text))
    update();
}
