#pragma once
// The 280x170 zoom view panel of the second camera model: the camera's full picture as a
// rectangle with a draggable marker showing the part a zoomed image shows. Dragging reports the
// marker's centre as 0..65535 across the picture together with the zoom. At the minimum zoom the
// panel shows a full-screen icon and a tip instead.

#include "common/util/resolution.hpp"

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

class ControlPanelWidget : public QWidget {
  Q_OBJECT

public:
  using MoveCallback = std::function<void(uint16_t x, uint16_t y, int zoom)>;

  explicit ControlPanelWidget(QWidget *parent = nullptr);

  void setZoomRange(int minimum, int maximum);
  void setResolution(const quintar::Resolution &res);
  void setZoom(int zoom);
  void setViewPosition(uint16_t x, uint16_t y, int16_t zoom);
  void setMoveCallback(MoveCallback callback);
  void setMoveEndCallback(MoveCallback callback);

  // State, for the dock and tests.
  bool isFullView() const { return fullView; }
  QRect pictureRect() const { return pictureRect_; }
  QLabel *markerLabel() const { return marker; }
  QWidget *overlayWidget() const { return overlay; }
  QLabel *tipLabel() const { return tip; }
  uint16_t viewX() const { return x; }
  uint16_t viewY() const { return y; }
  int zoomValue() const { return zoom; }

public slots:
  void setEnabled(bool enabled);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showZoomView();
  void showFullView();
  // The tip's width within the frame and the height its text needs there, under the font and
  // style it has now.
  void fitTip();
  void updateMarkerStyle();

  QWidget *frame = nullptr;
  QWidget *picture = nullptr;
  QLabel *marker = nullptr;
  QWidget *overlay = nullptr;
  QLabel *tip = nullptr;
  int panelWidth = 0;
  int panelHeight = 0;
  QRect pictureRect_;
  QPoint pressPos;
  bool dragging = false;
  MoveCallback moveCallback;
  MoveCallback moveEndCallback;
  int minZoom = 0;
  int maxZoom = 0;
  int zoom = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int verticalMargin = 0;
  int horizontalMargin = 0;
  bool fullView = false;
  quintar::Resolution resolution{0, 0};
};
