#pragma once
// The dock's help bubble: one top-level tip window at a time, sized to its text, placed beside
// the pointer and kept on the screen, coloured from the palette around the widget it explains,
// and hidden by its timers and by the user's next actions. QHelpTip is its static interface.

#include <QBasicTimer>
#include <QLabel>
#include <QPointer>
#include <QRect>

class QHelpTipLabel : public QLabel {
  Q_OBJECT

public:
  QHelpTipLabel(const QString &text, const QPoint &pos, QWidget *parent, int msecDisplayTime);
  ~QHelpTipLabel() override;

  // The bubble on show (or hidden but not yet deleted); null when there is none.
  static QHelpTipLabel *instance;

  void reuse(const QString &text, int msecDisplayTime, const QPoint &pos);
  void fitSize(const QPoint &pos);
  void place(const QPoint &pos, QWidget *w);
  void setTipRect(QWidget *w, const QRect &r);
  void hideSoon();
  void hideNow();

  bool tipChanged(const QPoint &pos, const QString &text, QWidget *w) const;
  bool isHideTimerActive() const { return hideTimer.isActive(); }
  int expiryMs() const { return expiryInterval; }
  QWidget *targetWidget() const { return widget; }

  bool eventFilter(QObject *o, QEvent *e) override;

public slots:
  void styleSheetParentDestroyed();

protected:
  void timerEvent(QTimerEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;

private:
  QBasicTimer hideTimer;
  QBasicTimer expireTimer;
  QWidget *styleSheetParent = nullptr;
  QPointer<QWidget> widget;
  QRect rect;
  int expiryInterval = 0;
};

class QHelpTip {
public:
  static void showText(const QPoint &pos, const QString &text, QWidget *w, const QRect &rect,
                       int msecDisplayTime);
  static bool isVisible();
  static void placeAt(const QPoint &pos);
};
