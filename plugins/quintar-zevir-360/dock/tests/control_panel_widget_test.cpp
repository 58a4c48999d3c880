/*
 * Tests the zoom panel: how the picture rectangle follows the camera resolution, how zoom and view
 * position size and place the marker, and how dragging the marker reports its centre in 0 to 65535
 * units. Each test starts with a new 280 x 170 panel whose move and move-end callbacks record
 * every report into moves and ends.
 */
#include "control_panel_widget.hpp"
#include "dock_test_support.hpp"

#include <gtest/gtest.h>

#include <QLabel>

#include <tuple>
#include <vector>

namespace {

using Report = std::tuple<int, int, int>;

class ControlPanelTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dock_test::init_qt();
    panel = std::make_unique<ControlPanelWidget>();
    panel->setMoveCallback([this](uint16_t x, uint16_t y, int zoom) { moves.emplace_back(x, y, zoom); });
    panel->setMoveEndCallback([this](uint16_t x, uint16_t y, int zoom) { ends.emplace_back(x, y, zoom); });
  }

  QLabel *marker() { return panel->markerLabel(); }

  std::unique_ptr<ControlPanelWidget> panel;
  std::vector<Report> moves;
  std::vector<Report> ends;
};

TEST_F(ControlPanelTest, PictureRectangleFollowsTheResolution)
{
  EXPECT_EQ(panel->size(), QSize(280, 170));
  EXPECT_TRUE(panel->isFullView());
  // A 16:9 picture 280 wide is 157 high, which leaves vertical margins of 6; the minimum of 20
  // applies instead, leaving 130 rows.
  EXPECT_EQ(panel->pictureRect(), QRect(0, 20, 280, 130)); // margin 6 raised to 20
  panel->setResolution(quintar::Resolution(1080, 1920));
  // A portrait picture takes the full height of 170, which gives it a width of 96, centred at (280
  // - 96) / 2 = 92.
  EXPECT_EQ(panel->pictureRect(), QRect(92, 0, 96, 170));
  panel->setResolution(quintar::Resolution(640, 480));
  EXPECT_EQ(panel->pictureRect(), QRect(0, 20, 280, 130)); // (170 - 210) / 2 raised to 20
}

TEST_F(ControlPanelTest, NothingMovesBeforeTheZoomRangeIsKnown)
{
  // Without a zoom range, both the zoom and the view position are ignored and the view stays full.
  panel->setZoom(200);
  panel->setViewPosition(30000, 30000, 200);
  EXPECT_TRUE(panel->isFullView());
  EXPECT_EQ(panel->zoomValue(), 0);
}

TEST_F(ControlPanelTest, ZoomSwitchesViewsAndSizesTheMarker)
{
  panel->setZoomRange(100, 400);
  panel->setZoom(200);
  EXPECT_FALSE(panel->isFullView());
  // Zoom 200 over a minimum of 100 halves each side of the 280 x 130 picture rectangle.
  EXPECT_EQ(marker()->size(), QSize(140, 65)); // half of 280 x 130
  EXPECT_TRUE(panel->tipLabel()->isHidden());

  panel->setZoom(500); // outside the range: ignored
  EXPECT_EQ(panel->zoomValue(), 200);
  panel->setZoom(99);
  EXPECT_EQ(panel->zoomValue(), 200);

  panel->setZoom(100); // the minimum: full view
  EXPECT_TRUE(panel->isFullView());
  // At the minimum zoom the marker shrinks to a 24 x 24 icon and the tip label shows.
  EXPECT_EQ(marker()->size(), QSize(24, 24));
  EXPECT_FALSE(panel->tipLabel()->isHidden());
}

TEST_F(ControlPanelTest, ViewPositionPlacesTheMarker)
{
  panel->setZoomRange(100, 400);
  panel->setViewPosition(32768, 32768, 200);
  EXPECT_FALSE(panel->isFullView());
  // 0.5 x 280 - 70 + 0 and 0.5 x 130 - 32.5 + 20, truncated.
  EXPECT_EQ(marker()->pos(), QPoint(70, 52));

  // The same view again is ignored ...
  marker()->move(0, 0);
  panel->setViewPosition(32768, 32768, 200);
  EXPECT_EQ(marker()->pos(), QPoint(0, 0));
  // ... except right after a zoom change from the slider.
  panel->setZoom(200);
  panel->setViewPosition(32768, 32768, 200);
  EXPECT_EQ(marker()->pos(), QPoint(70, 52));

  panel->setViewPosition(0, 0, 100);
  EXPECT_TRUE(panel->isFullView());
}

TEST_F(ControlPanelTest, DragReportsTheCentreAndStopsShortOfTheEdges)
{
  panel->setZoomRange(100, 400);
  panel->setZoom(200);
  const QPoint grab(10, 10);
  dock_test::enter(marker());
  dock_test::press(marker(), grab);

  // The marker stops at the picture's top-left corner (0, 20); its centre (70, 32) within the
  // picture gives 70 / 280 x 65535 = 16383 and 32 / 130 x 65535 = 16131 after truncation.
  dock_test::move(marker(), grab + QPoint(-500, -500)); // against the top-left corner
  EXPECT_EQ(marker()->pos(), QPoint(0, 20));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves.back(), Report(16383, 16131, 200)); // trunc(70/280 x 65535), trunc(32/130 x 65535)

  dock_test::move(marker(), grab + QPoint(500, 500)); // never reaches the last column or row
  // The bottom-right stop (139, 84) puts the centre at (209, 96) within the picture: 209 / 280 x
  // 65535 = 48917 and 96 / 130 x 65535 = 48395.
  EXPECT_EQ(marker()->pos(), QPoint(279 - 140, 149 - 65));
  EXPECT_EQ(moves.back(), Report(48917, 48395, 200));
  for (const Report &r : moves) {
    EXPECT_GE(std::get<0>(r), 0);
    EXPECT_LE(std::get<0>(r), 65535);
  }

  EXPECT_TRUE(ends.empty());
  dock_test::release(marker(), grab);
  dock_test::leave(marker());
  // The single end report repeats the last move report and arrives only after release and leave.
  EXPECT_EQ(ends, std::vector<Report>{moves.back()});
  dock_test::save_render(dock_test::render(panel.get()), "zoom-panel-1920x1080");
}

TEST_F(ControlPanelTest, DisabledOrFullViewIgnoresDrags)
{
  panel->setZoomRange(100, 400);
  // Full view (zoom at the minimum).
  dock_test::press(marker(), QPoint(5, 5));
  dock_test::move(marker(), QPoint(50, 50));
  dock_test::leave(marker());
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(ends.empty());
  dock_test::save_render(dock_test::render(panel.get()), "zoom-panel-full-view");

  panel->setZoom(200);
  panel->setEnabled(false);
  // Disabling shows the overlay, freezes the marker and switches it to the grey style.
  EXPECT_TRUE(panel->overlayWidget()->isVisibleTo(panel.get()));
  const QPoint before = marker()->pos();
  dock_test::press(marker(), QPoint(5, 5));
  dock_test::move(marker(), QPoint(50, 50));
  dock_test::leave(marker());
  EXPECT_EQ(marker()->pos(), before);
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(ends.empty());
  EXPECT_NE(marker()->styleSheet().indexOf("#51565D"), -1);

  panel->setEnabled(true);
  EXPECT_FALSE(panel->overlayWidget()->isVisibleTo(panel.get()));
  EXPECT_NE(marker()->styleSheet().indexOf("#2aeb9e"), -1);
}

TEST_F(ControlPanelTest, PortraitPicture)
{
  panel->setResolution(quintar::Resolution(1080, 1920));
  panel->setZoomRange(100, 400);
  panel->setZoom(400);
  // Zoom 400 over 100 gives a quarter of each side: 96 / 4 = 24 and 170 / 4 = 42.5, truncated to
  // 42.
  EXPECT_EQ(marker()->size(), QSize(24, 42)); // a quarter of 96 x 170, truncated
  dock_test::save_render(dock_test::render(panel.get()), "zoom-panel-1080x1920");
}

} // namespace
