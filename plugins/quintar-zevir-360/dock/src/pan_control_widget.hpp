#pragma once
// The gimbal tab's 160x160 joystick pad. Dragging the knob from the centre sends its deflection
// to the current camera as a relative pan/tilt speed (and to an optional observer); releasing
// centres the knob and stops the motion. Presses are also passed to the widget beneath, so the
// direction buttons under the pad receive them.

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>

class PanControlWidget : public QWidget {
  Q_OBJECT

public:
  using MoveCallback = std::function<void(int x, int y, bool move)>;

  explicit PanControlWidget(QWidget *parent = nullptr);

  void setMoveCallback(MoveCallback callback);

  QPoint knobPosition() const { return knobPos; }
  bool isDragging() const { return dragging; }

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void sendMove(int x, int y, bool stop);

  QPoint knobPos{80, 80};
  const QPoint centerPos{80, 80};
  bool dragging = false;
  QPixmap knobPixmap;
  MoveCallback moveCallback;
};
