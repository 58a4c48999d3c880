#pragma once
// On/off toggle of the dock's feature rows: a rounded bar in the colour of the state with a
// round knob at the left (off) or right (on) end. A press flips the state and emits
// statusChanged; setChecked sets it from the device and emits nothing.

#include <QColor>
#include <QString>
#include <QWidget>

class QTimer;

class SwitchButton : public QWidget {
  Q_OBJECT

public:
  explicit SwitchButton(QWidget *parent = nullptr);

  bool isChecked() const { return checked; }
  bool isTimerActive() const;
  int knobStartX() const { return startX; }
  int knobStep() const { return step; }

signals:
  void statusChanged(bool checked);

private slots:
  void updateValue();

public slots:
  void setSpace(int space);
  void setRadius(int radius);
  void setChecked(bool checked);
  void setShowText(bool show);
  void setShowCircle(bool show);
  void setAnimation(bool ok);
  void setBgColorOn(const QColor &color);
  void setBgColorOff(const QColor &color);
  void setSliderColorOn(const QColor &color);
  void setSliderColorOff(const QColor &color);
  void setTextColor(const QColor &color);
  void setTextOn(const QString &text);
  void setTextOff(const QString &text);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void drawBackground(QPainter *painter);
  void drawSlider(QPainter *painter);

  int space = 2;
  int radius = 5;
  bool checked = false;
  bool showText = false;
  bool showCircle = false;
  bool animation = true;

  QColor bgColorOn{0, 130, 255};
  QColor bgColorOff{158, 158, 158};
  QColor bgColorDisabled{88, 89, 90};
  QColor sliderColorOn{255, 255, 255};
  QColor sliderColorOff{255, 255, 255};
  QColor sliderColorDisabled{170, 171, 172};
  QColor textColor{255, 255, 255};

  QString textOn;
  QString textOff;

  QTimer *timer = nullptr;
  int step = 0;
  int startX = 0;
  int endX = 0;
};
