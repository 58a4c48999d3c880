/*
 * Draws the zoom panel as a fixed frame that holds a picture rectangle fitted to the camera's
 * aspect, a marker label and a tip, plus a translucent overlay shown while the panel is disabled.
 * setResolution places the picture. setZoom or setViewPosition sizes and places the marker, and
 * eventFilter turns drags of the marker into 0..65535 positions passed to the callbacks. The
 * marker has two modes: in full view (zoom at or below the minimum) it is a 24-pixel full-screen
 * icon shown with the tip, otherwise a bordered box scaled by minZoom/zoom. setZoomRange must come
 * first, because setZoom and setViewPosition do nothing while the minimum is zero.
 */
#include "control_panel_widget.hpp"

#include "core_calls.hpp"
#include "qt_compat.hpp"
#include "resource.hpp"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

constexpr int kPanelWidth = 280;
constexpr int kPanelHeight = 170;
constexpr int kMinMargin = 20;

constexpr char kFrameStyle[] = "border:1px solid #3c404b;border-radius:10px;";
constexpr char kPictureStyle[] = "border:1px solid #3c404b;border-radius:0px;";
constexpr char kOverlayStyle[] = "QWidget{background-color:rgba(200,200,200,0.2);border-radius:10px;}";
constexpr char kMarkerEnabledStyle[] =
    "border:2px solid #2aeb9e;border-radius:0px;background-color: #3c4048;";
constexpr char kMarkerDisabledStyle[] =
    "border:2px solid #51565D;border-radius:0px;background-color: #3c4048;";
constexpr char kMarkerFullStyle[] =
    "border:0px solid #3c404b;border-radius:0px;background-color: #3c4048;background: rgba(0,0,0,0);";

// Stretches the pixmap to a side x side square; a null pixmap is returned as it is rather than
// scaled.
QPixmap scaled(const QPixmap &pixmap, int side)
{
  if (pixmap.isNull())
    return pixmap;
  return pixmap.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

ControlPanelWidget::ControlPanelWidget(QWidget *parent) : QWidget(parent)
{
  frame = new QWidget(this);
  frame->setStyleSheet(kFrameStyle);
  // size() is not yet the panel's size here; the block below fixes frame, overlay and widget at
  // 280x170.
  frame->setFixedSize(size());

  picture = new QWidget(this);
  picture->setStyleSheet(kPictureStyle);

  marker = new QLabel(this);
  marker->setPixmap(scaled(Resource::instance().location_icon(), 20));
  marker->setAlignment(Qt::AlignCenter);
  marker->installEventFilter(this);
  marker->setStyleSheet(kMarkerEnabledStyle);

  tip = new QLabel(this);
  tip->setAlignment(Qt::AlignCenter);
  tip->setWordWrap(true); // a theme's wider font breaks it rather than cutting it
  tip->setText(quintar::wc::dock::module_text("Webcam.FullScreenTips"));
  tip->hide();
  tip->installEventFilter(this); // its height follows the font and style it gets

  overlay = new QWidget(this);
  overlay->setStyleSheet(kOverlayStyle);
  overlay->hide();
  overlay->raise();

  // panelWidth and panelHeight start at 0, so this block runs on construction and records the size
  // that the margin maths reads.
  if (panelWidth != kPanelWidth || panelHeight != kPanelHeight) {
    frame->setFixedSize(kPanelWidth, kPanelHeight);
    overlay->setFixedSize(kPanelWidth, kPanelHeight);
    setFixedSize(kPanelWidth, kPanelHeight);
    panelWidth = kPanelWidth;
    panelHeight = kPanelHeight;
  }

  // resolution starts at 0x0, so this call is not skipped. For 1920x1080 the vertical margin is
  // (170 - 280*1080/1920)/2 = 6.25, raised to 20, giving a 280x130 picture at (0,20). zoom is
  // still 0, so the panel starts in full view.
  setResolution(quintar::Resolution(1920, 1080));
}

void ControlPanelWidget::setResolution(const quintar::Resolution &res)
{
  // An unchanged resolution returns before anything else, so the view mode is not redone for it.
  if (res.width == resolution.width && res.height == resolution.height)
    return;
  if (res.width == 0 || res.height == 0)
    return; // no aspect to draw
  // Landscape fills the width and centres the picture vertically; the product is widened to 64
  // bits so that a large height cannot overflow int.
  if (res.is_landscape()) {
    horizontalMargin = 0;
    verticalMargin =
        static_cast<int>((panelHeight - static_cast<double>(panelWidth * static_cast<int64_t>(res.height)) /
                                            static_cast<double>(res.width)) *
                         0.5);
    verticalMargin = std::max(verticalMargin, kMinMargin);
  } else {
    // Portrait fills the height instead: 1080x1920 gives (280 - 170*1080/1920)/2 ≈ 92, so the
    // picture is 96x170 at (92,0).
    verticalMargin = 0;
    horizontalMargin =
        static_cast<int>((panelWidth - static_cast<double>(panelHeight * static_cast<int64_t>(res.width)) /
                                           static_cast<double>(res.height)) *
                         0.5);
    horizontalMargin = std::max(horizontalMargin, kMinMargin);
  }
  resolution = res;
  pictureRect_ = QRect(horizontalMargin, verticalMargin, panelWidth - 2 * horizontalMargin,
                       panelHeight - 2 * verticalMargin);
  picture->setFixedSize(pictureRect_.size());
  picture->setGeometry(pictureRect_);

  // When zoomed in, the marker is resized and pinned to the picture's top-left corner; otherwise
  // the full view is shown.
  if (minZoom < zoom) {
    showZoomView();
    marker->move(pictureRect_.topLeft());
  } else {
    showFullView();
  }
}

void ControlPanelWidget::showZoomView()
{
  // Leaving full view shows the picture again, hides the tip and swaps the full-screen icon back
  // to the location icon before the style is redone.
  if (fullView) {
    picture->show();
    tip->hide();
    marker->setPixmap(scaled(Resource::instance().location_icon(), 20));
    fullView = false;
    updateMarkerStyle();
  }
  // The marker covers the share minZoom/zoom of the picture: minZoom 100 and zoom 200 on a 280x130
  // picture give a 140x65 marker. Without a range it covers the whole picture.
  if (minZoom > 0 && zoom > 0) {
    const double factor = static_cast<double>(minZoom) / zoom;
    marker->setFixedSize(static_cast<int>(pictureRect_.width() * factor),
                         static_cast<int>(pictureRect_.height() * factor));
  } else {
    marker->setFixedSize(pictureRect_.size());
  }
}

void ControlPanelWidget::showFullView()
{
  if (fullView)
    return;
  fullView = true;
  updateMarkerStyle();
  const int w = frame->width();
  const int h = frame->height();
  // On a 280x170 frame the icon sits at (128,49), centred across and above the middle, with the
  // tip below it at (5,85).
  marker->setFixedSize(24, 24);
  marker->move(w / 2 - 12, h / 2 - 36);
  fitTip();
  tip->move(5, h / 2);
  tip->show();
  picture->hide();
}

void ControlPanelWidget::fitTip()
{
  const int width = frame->width() - 10;
  // QWidget's heightForWidth can report -1; the 20-pixel floor keeps a usable height in that case.
  tip->setFixedSize(width, std::max(20, tip->heightForWidth(width)));
}

void ControlPanelWidget::updateMarkerStyle()
{
  // The marker's own state: while the panel is being re-enabled the marker still reads
  // disabled through its parent.
  const bool enabled = marker->isEnabledTo(this);
  if (fullView) {
    marker->setStyleSheet(kMarkerFullStyle);
    const Resource &res = Resource::instance();
    marker->setPixmap(scaled(enabled ? res.full_screen_icon() : res.full_screen_disabled_icon(), 24));
  } else {
    marker->setStyleSheet(enabled ? kMarkerEnabledStyle : kMarkerDisabledStyle);
  }
}

void ControlPanelWidget::setEnabled(bool enabled)
{
  // The marker is switched first so that updateMarkerStyle reads its new state.
  marker->setEnabled(enabled);
  overlay->setVisible(!enabled);
  updateMarkerStyle();
  QWidget::setEnabled(enabled);
}

// Only stores the range; the marker is redrawn by the next setZoom or setViewPosition.
void ControlPanelWidget::setZoomRange(int minimum, int maximum)
{
  if (minimum != minZoom || maximum != maxZoom) {
    minZoom = minimum;
    maxZoom = maximum;
  }
}

void ControlPanelWidget::setZoom(int value)
{
  // Out-of-range values are dropped, so below this point value <= minZoom can only mean value ==
  // minZoom.
  if (minZoom == 0 || value < minZoom || value > maxZoom)
    return;
  zoom = value;
  if (value <= minZoom) {
    showFullView();
    return;
  }
  // The centre is taken before resizing so the zoomed box stays on the same point; coming from
  // full view, it is the icon's centre.
  const int cx = marker->x() + marker->width() / 2;
  const int cy = marker->y() + marker->height() / 2;
  showZoomView();
  const int w = marker->width();
  const int h = marker->height();
  int left = std::max(cx - w / 2, pictureRect_.left());
  int top = std::max(cy - h / 2, pictureRect_.top());
  // The stored view position is cleared here; a later drag or setViewPosition sets it again.
  x = 0;
  y = 0;
  // right and bottom are the picture's last pixel column and row. With a picture at
  // (0,20,280,130), right is 279, so a 140-wide marker centred at 250 is pulled back from left 180
  // to 139.
  const int right = pictureRect_.left() + pictureRect_.width() - 1;
  const int bottom = pictureRect_.top() + pictureRect_.height() - 1;
  if (left + w >= right)
    left = right - w;
  if (top + h >= bottom)
    top = bottom - h;
  marker->move(left, top);
}

void ControlPanelWidget::setViewPosition(uint16_t vx, uint16_t vy, int16_t vzoom)
{
  // Positions are ignored until both range ends are positive, and a repeat of the last values is
  // skipped.
  if (minZoom <= 0 || maxZoom <= 0)
    return;
  if (vx == x && vy == y && vzoom == zoom)
    return;
  x = vx;
  y = vy;
  zoom = vzoom;
  if (minZoom >= zoom) {
    showFullView();
    return;
  }
  showZoomView();
  // The 0..65535 values place the marker's centre across the picture: vx 32768 on a 280-wide
  // picture at left 0, with a 140-wide marker, puts its left edge at about 70. No clamping is
  // applied here.
  const double left = vx / 65535.0 * pictureRect_.width() - marker->width() / 2.0 + pictureRect_.left();
  const double top = vy / 65535.0 * pictureRect_.height() - marker->height() / 2.0 + pictureRect_.top();
  marker->move(static_cast<int>(left), static_cast<int>(top));
}

void ControlPanelWidget::setMoveCallback(MoveCallback callback)
{
  moveCallback = std::move(callback);
}

void ControlPanelWidget::setMoveEndCallback(MoveCallback callback)
{
  moveEndCallback = std::move(callback);
}

bool ControlPanelWidget::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == tip) {
    // A style sheet's font and box apply when the label is polished, often after it was
    // sized (OBS's theme makes the text wrap to two lines): size it again for them.
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
      fitTip();
      break;
    default:
      break;
    }
    return QWidget::eventFilter(watched, event);
  }
  // Marker events are handled only while the panel is enabled and zoomed in; in full view they
  // pass on.
  if (watched != marker || !isEnabled() || zoom <= minZoom)
    return QWidget::eventFilter(watched, event);

  switch (event->type()) {
  case QEvent::Enter:
    marker->setCursor(Qt::SizeAllCursor);
    // Returning false lets the marker still receive the event.
    return false;
  case QEvent::MouseButtonPress: {
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
      break;
    // Only the left button starts a drag, and the press is consumed so the label does not handle
    // it.
    dragging = true;
    pressPos = event_pos(me);
    return true;
  }
  case QEvent::MouseMove: {
    if (!dragging)
      break;
    auto *me = static_cast<QMouseEvent *>(event);
    const QPoint pos = event_pos(me);
    // The marker moves by the pointer's offset from the press point and is then clamped into the
    // picture, as in setZoom.
    int left = marker->x() + (pos.x() - pressPos.x());
    int top = marker->y() + (pos.y() - pressPos.y());
    left = std::max(left, pictureRect_.left());
    top = std::max(top, pictureRect_.top());
    const int right = pictureRect_.left() + pictureRect_.width() - 1;
    const int bottom = pictureRect_.top() + pictureRect_.height() - 1;
    if (left + marker->width() >= right)
      left = right - marker->width();
    if (top + marker->height() >= bottom)
      top = bottom - marker->height();
    marker->move(left, top);
    // The marker's centre is scaled to 0..65535: left 70 and width 140 in a 280-wide picture at
    // left 0 give 140/280*65535 = 32767.
    x = static_cast<uint16_t>(static_cast<double>(left + marker->width() / 2 - pictureRect_.left()) /
                              pictureRect_.width() * 65535);
    y = static_cast<uint16_t>(static_cast<double>(top + marker->height() / 2 - pictureRect_.top()) /
                              pictureRect_.height() * 65535);
    if (moveCallback)
      moveCallback(x, y, zoom);
    return true;
  }
  case QEvent::Leave:
    // A drag ends only here, when the pointer leaves the marker, and moveEndCallback receives the
    // last reported position.
    if (dragging && moveEndCallback)
      moveEndCallback(x, y, zoom);
    dragging = false;
    return false;
  default:
    break;
  }
  return QWidget::eventFilter(watched, event);
}
