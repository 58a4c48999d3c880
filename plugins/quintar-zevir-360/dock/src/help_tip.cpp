/*
 * Shows one floating tip window at a time and hides it again when its timers fire or the user acts
 * elsewhere. QHelpTip::showText is the entry point: it either refreshes the live
 * QHelpTipLabel::instance or constructs a new label, then calls setTipRect and place in that
 * order. Construction deletes any earlier label and installs an application-wide event filter.
 * reuse sets the text, sizes the label and starts the expiry timer. Hiding goes through hideSoon
 * (a 300 ms timer) or hideNow (close plus deleteLater), and the destructor clears the shared
 * pointer. place reads width() and height(), so sizing must come before it.
 */
#include "help_tip.hpp"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>

// The one shared label pointer. The constructor replaces it, and the destructor clears it only
// while it still points at that label.
QHelpTipLabel *QHelpTipLabel::instance = nullptr;

namespace {

// Built once, on the first call, and the same object is returned on every later call.
const QPalette &tip_palette()
{
  static const QPalette palette;
  return palette;
}

constexpr int kHideDelayMs = 300;

// The screen at pos: the given one's virtual sibling there when it has one.
QScreen *screen_at(QScreen *screen, const QPoint &pos)
{
  // A null screen falls back to the primary screen. With no screen at all, callers get null and
  // use an empty rectangle.
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return nullptr;
  // When no sibling contains pos, the starting screen is kept, so the result is non-null whenever
  // any screen exists.
  if (QScreen *sibling = screen->virtualSiblingAt(pos))
    return sibling;
  return screen;
}

QPoint rounded(const QPointF &p)
{
  // toPoint rounds each coordinate to the nearest integer.
  return p.toPoint();
}

} // namespace

QHelpTipLabel::QHelpTipLabel(const QString &text, const QPoint &pos, QWidget *parent, int msecDisplayTime)
    : QLabel(parent, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
{
  // Deleting the old label runs its destructor, which nulls instance, before this label takes its
  // place, so at most one label stays alive.
  delete instance;
  instance = this;
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setPalette(tip_palette());
  ensurePolished();
  // The margin is the style's tip frame width plus one pixel on each side.
  setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this) + 1);
  setFrameStyle(QFrame::NoFrame);
  setAlignment(Qt::AlignLeft);
  setIndent(1);
  // The filter watches every object in the application, so clicks, focus changes and Leave events
  // anywhere can hide the tip.
  qApp->installEventFilter(this);
  // The style hint is on a 0–255 scale. Dividing maps it to a window opacity from 0.0 to 1.0, so
  // 255 gives 1.0, fully opaque.
  setWindowOpacity(style()->styleHint(QStyle::SH_ToolTipLabel_Opacity, nullptr, this) / 255.0);
  setMouseTracking(true);
  reuse(text, msecDisplayTime, pos);
}

QHelpTipLabel::~QHelpTipLabel()
{
  // The check stops a label that is deleted late from clearing the pointer of a newer label that
  // has already replaced it.
  if (instance == this)
    instance = nullptr;
}

void QHelpTipLabel::reuse(const QString &text, int msecDisplayTime, const QPoint &pos)
{
  // Drops the link to the widget whose palette coloured the previous tip. place sets it up again
  // when it applies.
  if (styleSheetParent) {
    disconnect(styleSheetParent, &QWidget::destroyed, this, &QHelpTipLabel::styleSheetParentDestroyed);
    styleSheetParent = nullptr;
  }
  setText(text);
  fitSize(pos);
  // A positive msecDisplayTime is used as given. Otherwise the time is 10 s plus 40 ms for each
  // character beyond 100. For example, 250 characters give 10000 + 40 × 150 = 16000 ms, and 80
  // characters give 10000 ms.
  expiryInterval =
      msecDisplayTime > 0 ? msecDisplayTime : 10000 + 40 * std::max(0, static_cast<int>(text.length()) - 100);
  // QBasicTimer::start restarts a running timer. Stopping hideTimer cancels a pending hideSoon, so
  // a refreshed tip stays up.
  expireTimer.start(expiryInterval, this);
  hideTimer.stop();
}

void QHelpTipLabel::fitSize(const QPoint &pos)
{
  move(pos);
  // One extra pixel of width. One more pixel of height is added when the font's descent is 2 and
  // its ascent is at least 11.
  QSize extra(1, 0);
  const QFontMetrics fm(font());
  if (fm.descent() == 2 && fm.ascent() >= 11)
    extra.rheight()++;
  // Rich text always wraps. Plain text stays on one line unless that line is wider than the
  // screen.
  setWordWrap(Qt::mightBeRichText(text()));
  QSize hint = sizeHint();
  QScreen *screen = screen_at(this->screen(), pos);
  const QRect screenRect = screen ? screen->geometry() : QRect();
  // For example, a 2200 px wide hint on a 1920 px screen turns wrapping on, and the hint is
  // measured again.
  if (!wordWrap() && screen && hint.width() > screenRect.width()) {
    setWordWrap(true);
    hint = sizeHint();
  }
  resize(hint + extra);
}

void QHelpTipLabel::place(const QPoint &pos, QWidget *w)
{
  // Applies only when a stylesheet affects this label and w has a parent. The colours then come
  // from the parent's palette.
  if (testAttribute(Qt::WA_StyleSheet) && w && w->parentWidget()) {
    setProperty("_q_stylesheet_parent", QVariant::fromValue(w));
    const QPalette parentPalette = w->parentWidget()->palette();
    const QColor text = parentPalette.color(QPalette::WindowText);
    QColor base = parentPalette.color(QPalette::Base);
    // A fully zero Base colour is replaced by a fixed fallback colour.
    if (base.rgba() == 0)
      base = QColor(43, 46, 56);
    setStyleSheet(QString::asprintf(
        "color:rgba(%d, %d, %d, %d);border-radius:5px;background-color:rgba(%d, %d, %d, %d);", text.red(),
        text.green(), text.blue(), text.alpha(), base.red(), base.green(), base.blue(), base.alpha()));
    styleSheetParent = w;
    // styleSheetParentDestroyed clears the pointer if w goes away. reuse disconnects this link.
    connect(w, &QWidget::destroyed, this, &QHelpTipLabel::styleSheetParentDestroyed);
    // The new stylesheet can change the label's metrics, so it is sized again before place reads
    // width() and height().
    fitSize(pos);
  }

  QScreen *screen = screen_at(w ? w->screen() : QGuiApplication::primaryScreen(), pos);
  const QRect r = screen ? screen->geometry() : QRect(0, 0, 0, 0);
  // Stays 16×16 when the cursor has neither a bitmap nor a pixmap.
  QSize cursorSize(16, 16);
  const QCursor c = cursor();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const QBitmap bitmap = c.bitmap();
#else
  const QBitmap bitmap = c.bitmap(Qt::ReturnByValue);
#endif
  if (!bitmap.isNull())
    cursorSize = bitmap.size();
  else if (!c.pixmap().isNull())
    cursorSize = c.pixmap().size();

  // By default the tip sits 2 px right of the pointer and one cursor height below it. A cursor
  // more than twice the tip's height instead shifts it half the cursor width to the right, with no
  // vertical shift.
  QPoint shift(2, cursorSize.height());
  if (cursorSize.height() > 2 * height())
    shift = QPoint(cursorSize.width() / 2, 0);
  QPoint p = pos + shift;
  const int w_ = width();
  const int h_ = height();
  // Overflow first flips the tip to the other side: left by its width + 4, or up by its height +
  // 24. The clamps that follow run right before left and bottom after top. So a tip wider than the
  // screen ends at the left edge, and one taller than the screen ends at the bottom. Example:
  // screen 0–1920, tip 300 wide, pointer x 1800 gives p.x 1802; 2102 > 1920, so p.x becomes 1498.
  if (p.x() + w_ > r.x() + r.width())
    p.rx() -= w_ + 4;
  if (p.y() + h_ > r.y() + r.height())
    p.ry() -= h_ + 24;
  if (p.y() < r.y())
    p.setY(r.y());
  if (p.x() + w_ > r.x() + r.width())
    p.setX(r.x() + r.width() - w_);
  if (p.x() < r.x())
    p.setX(r.x());
  if (p.y() + h_ > r.y() + r.height())
    p.setY(r.y() + r.height() - h_);
  move(p);
}

void QHelpTipLabel::setTipRect(QWidget *w, const QRect &r)
{
  // The rectangle is in w's coordinates, so a rectangle without a widget is refused and the
  // previous values are kept.
  if (!r.isNull() && !w) {
    qWarning("QHelpTip::setTipRect: Cannot pass null widget if rect is set");
    return;
  }
  widget = w;
  rect = r;
}

void QHelpTipLabel::hideSoon()
{
  // A running timer is not restarted, so repeated calls do not postpone the hide.
  if (!hideTimer.isActive())
    hideTimer.start(kHideDelayMs, this);
}

void QHelpTipLabel::hideNow()
{
  // instance stays set until the deferred deletion runs. Callers therefore test isVisible as well
  // as the pointer.
  close();
  deleteLater();
}

bool QHelpTipLabel::tipChanged(const QPoint &pos, const QString &newText, QWidget *w) const
{
  // pos is in w's coordinates, as showText maps it. A null rect means pointer moves alone never
  // count as a change.
  if (text() != newText || w != widget)
    return true;
  return !rect.isNull() && !rect.contains(pos);
}

void QHelpTipLabel::timerEvent(QTimerEvent *e)
{
  // Stopping both timers keeps the other one from calling hideNow a second time.
  if (e->timerId() == hideTimer.timerId() || e->timerId() == expireTimer.timerId()) {
    hideTimer.stop();
    expireTimer.stop();
    hideNow();
  }
}

void QHelpTipLabel::resizeEvent(QResizeEvent *e)
{
  QStyleHintReturnMask mask;
  QStyleOption option;
  option.initFrom(this);
  // The style may return a mask region that gives the tip window a non-rectangular shape.
  if (style()->styleHint(QStyle::SH_ToolTip_Mask, &option, this, &mask))
    setMask(mask.region);
  QLabel::resizeEvent(e);
}

void QHelpTipLabel::mouseMoveEvent(QMouseEvent *e)
{
  // The global position is mapped into the target widget's coordinates when a widget is set, and
  // left global when it is not.
  if (!rect.isNull()) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QPoint pos = rounded(e->globalPosition());
#else
    QPoint pos = rounded(e->screenPos());
#endif
    if (widget)
      pos = widget->mapFromGlobal(pos);
    if (!rect.contains(pos))
      hideSoon();
  }
  QLabel::mouseMoveEvent(e);
}

bool QHelpTipLabel::eventFilter(QObject *o, QEvent *e)
{
  switch (e->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::Wheel:
    // Any click or wheel event hides the tip at once, unless the pointer is over the target
    // widget.
    if (!(widget && widget->underMouse()))
      hideNow();
    break;
  case QEvent::MouseMove:
    // Only moves on the target widget are tested, and their position is already local to it.
    if (o == widget && !rect.isNull()) {
      const auto *me = static_cast<QMouseEvent *>(e);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
      const QPoint pos = rounded(me->position());
#else
      const QPoint pos = rounded(me->localPos());
#endif
      if (!rect.contains(pos))
        hideSoon();
    }
    break;
  case QEvent::FocusIn:
  case QEvent::FocusOut:
  case QEvent::Close:
  case QEvent::WindowActivate:
  case QEvent::WindowDeactivate:
    // Focus, close and activation events on the label itself or its window are ignored. The same
    // events on any other object close the tip.
    if (o != this && o != windowHandle())
      hideNow();
    break;
  case QEvent::Leave:
    hideSoon();
    break;
  default:
    break;
  }
  // The event is never consumed, so every object still receives its own events.
  return false;
}

void QHelpTipLabel::styleSheetParentDestroyed()
{
  setProperty("_q_stylesheet_parent", QVariant());
  styleSheetParent = nullptr;
}

void QHelpTip::showText(const QPoint &pos, const QString &text, QWidget *w, const QRect &rect,
                        int msecDisplayTime)
{
  QHelpTipLabel *label = QHelpTipLabel::instance;
  // When a tip is visible, empty text fades it out after the delay. An unchanged tip is left
  // alone, and its expiry timer keeps running from the first show.
  if (label && label->isVisible()) {
    if (text.isEmpty()) {
      label->hideSoon();
      return;
    }
    const QPoint local = w ? w->mapFromGlobal(pos) : pos;
    if (!label->tipChanged(local, text, w))
      return;
    // reuse must come before place, because place positions the label by the size that reuse
    // computes.
    label->reuse(text, msecDisplayTime, pos);
    label->setTipRect(w, rect);
    label->place(pos, w);
    return;
  }
  if (text.isEmpty())
    return;

  // With no parent the label is a top-level tool-tip window.
  label = new QHelpTipLabel(text, pos, nullptr, msecDisplayTime);
  QScreen *screen = screen_at(w ? w->screen() : QGuiApplication::primaryScreen(), pos);
  if (screen) {
    // createWinId makes windowHandle non-null before show, so the label can be put on the screen
    // under the pointer.
    label->createWinId();
    if (QWindow *window = label->windowHandle())
      window->setScreen(screen);
  }
  label->setTipRect(w, rect);
  label->place(pos, w);
  label->setObjectName(QStringLiteral("qhelptip_label"));
  label->show();
}

bool QHelpTip::isVisible()
{
  return QHelpTipLabel::instance && QHelpTipLabel::instance->isVisible();
}

void QHelpTip::placeAt(const QPoint &pos)
{
  // Places the tip again beside a new point, using the target widget that setTipRect stored.
  if (QHelpTipLabel::instance)
    QHelpTipLabel::instance->place(pos, QHelpTipLabel::instance->targetWidget());
}
