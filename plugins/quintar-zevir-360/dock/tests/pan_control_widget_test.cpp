/*
 * Tests a pan pad drawn as a child of a 160 by 160 host widget with its centre at (80, 80). A drag
 * starts only with a press near that centre. Each move reports an (x, y, moving) offset through
 * the move callback and moves the knob. Release reports a (0, 0, false) stop and puts the knob
 * back at the centre. Presses that start no drag go to the widget beneath the pad.
 */
#include "dock_test_support.hpp"
#include "pan_control_widget.hpp"
#include "sim_fixture.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Move = std::tuple<int, int, bool>;

// Gives each test a fresh host widget, a pad parented to it, and the list of moves the pad has
// reported.
class PanControlTest : public dock_test::QtReady, public ::testing::Test {
protected:
  void SetUp() override
  {
    dock_test::init_qt();
    stick.setFixedSize(160, 160);
    pad = new PanControlWidget(&stick);
    // The callback stores each report, so a test can count and compare them.
    pad->setMoveCallback([this](int x, int y, bool move) { moves.emplace_back(x, y, move); });
  }

  QWidget stick;
  PanControlWidget *pad = nullptr;
  std::vector<Move> moves;
};

TEST_F(PanControlTest, DragTable)
{
  struct Case {
    QPoint to;
    Move sent;
    QPoint knob;
  };
  // Offsets are measured from (80, 80). A point 59 px out is passed through unchanged, while 61 px
  // out is pulled onto the 53 px circle. The point (20, 20) is about 84.9 px out, so it lands on
  // that circle at 45 degrees, which gives -37 on each axis and a knob at 80 - 37 = 43.
  const Case cases[] = {
      {{139, 80}, {59, 0, true}, {139, 80}},    // 59 px out: free
      {{141, 80}, {53, 0, true}, {133, 80}},    // 61 px out: on the 53 px circle
      {{20, 20}, {-37, -37, true}, {43, 43}},   // 53 cos 45 = 37.48, truncated
      {{80, 10}, {0, -53, true}, {80, 27}},     // straight up
      {{100, 100}, {20, 20, true}, {100, 100}}, // back inside
  };
  dock_test::press(pad, QPoint(80, 80));
  ASSERT_TRUE(pad->isDragging());
  for (const Case &c : cases) {
    // Clearing before each move lets the size check prove that one motion gives exactly one
    // report.
    moves.clear();
    dock_test::move(pad, c.to);
    ASSERT_EQ(moves.size(), 1u) << c.to.x() << "," << c.to.y();
    EXPECT_EQ(moves[0], c.sent) << c.to.x() << "," << c.to.y();
    EXPECT_EQ(pad->knobPosition(), c.knob) << c.to.x() << "," << c.to.y();
  }
  moves.clear();
  dock_test::release(pad, QPoint(100, 100));
  EXPECT_EQ(moves, std::vector<Move>{Move(0, 0, false)});
  EXPECT_EQ(pad->knobPosition(), QPoint(80, 80));
  EXPECT_FALSE(pad->isDragging());
}

TEST_F(PanControlTest, TheCurrentCameraGetsTheSameValuesFirst)
{
  const std::string camera = dock_test::bind_sim_camera();
  std::vector<std::string> sent_before_callback;
  pad->setMoveCallback([&](int x, int y, bool move) {
    moves.emplace_back(x, y, move);
    sent_before_callback = wc_test::calls_without_status(camera);
  });
  dock_test::press(pad, QPoint(80, 80));
  dock_test::move(pad, QPoint(139, 80));
  // The callback saves the camera's calls at the moment it runs, so this shows the camera got the
  // command before the callback did.
  EXPECT_EQ(sent_before_callback, std::vector<std::string>{"ext.SetPanTiltRelative(7,1,0,255)"});
  dock_test::release(pad, QPoint(139, 80));
  EXPECT_EQ(
      wc_test::calls_without_status(camera),
      (std::vector<std::string>{"ext.SetPanTiltRelative(7,1,0,255)", "ext.SetPanTiltRelative(0,0,0,0)"}));
  EXPECT_EQ(moves, (std::vector<Move>{Move(59, 0, true), Move(0, 0, false)}));
  dock_test::reset_cameras();
}

TEST_F(PanControlTest, PressOutsideTheCentreDiscMovesNothingButReleaseStops)
{
  // This press misses the centre disc, so nothing after it may move the knob, but the release
  // still sends a stop.
  dock_test::press(pad, QPoint(111, 80)); // 31 px from the centre
  EXPECT_FALSE(pad->isDragging());
  dock_test::move(pad, QPoint(130, 80));
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(pad->knobPosition(), QPoint(80, 80));
  dock_test::release(pad, QPoint(130, 80));
  EXPECT_EQ(moves, std::vector<Move>{Move(0, 0, false)});
}

// Records presses that reach it.
class PressTarget : public QPushButton {
public:
  using QPushButton::QPushButton;
  std::vector<QPoint> presses;

protected:
  void mousePressEvent(QMouseEvent *e) override
  {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    presses.push_back(e->position().toPoint());
#else
    presses.push_back(e->pos());
#endif
    QPushButton::mousePressEvent(e);
  }
};

TEST_F(PanControlTest, PressesReachTheButtonBeneath)
{
  auto *right = new PressTarget(&stick);
  // The press at (140, 75) falls inside this button, at local point (140 - 131, 75 - 67) = (9, 8).
  right->setGeometry(131, 67, 20, 20);
  pad->raise();

  dock_test::press(pad, QPoint(140, 75));
  EXPECT_FALSE(pad->isDragging());
  EXPECT_TRUE(castkit::testing::process_events_until([&] { return !right->presses.empty(); }));
  ASSERT_EQ(right->presses.size(), 1u);
  EXPECT_EQ(right->presses[0], QPoint(9, 8));
  // The press reached the button although the pad never became transparent to mouse events.
  EXPECT_FALSE(pad->testAttribute(Qt::WA_TransparentForMouseEvents));
  dock_test::release(pad, QPoint(140, 75));
}

TEST_F(PanControlTest, WithoutParentAPressDoesNothing)
{
  // With no parent, the pad has no host, and a press at its centre starts no drag.
  PanControlWidget lone;
  std::vector<Move> lone_moves;
  lone.setMoveCallback([&](int x, int y, bool m) { lone_moves.emplace_back(x, y, m); });
  dock_test::press(&lone, QPoint(80, 80));
  EXPECT_FALSE(lone.isDragging());
  dock_test::move(&lone, QPoint(100, 80));
  EXPECT_TRUE(lone_moves.empty());
}

TEST_F(PanControlTest, RendersTheKnobWhereItIs)
{
  dock_test::press(pad, QPoint(80, 80));
  dock_test::move(pad, QPoint(130, 60));
  const QImage image = dock_test::render(pad);
  dock_test::save_render(image, "pan-pad-dragged");
  // The knob image is drawn around the knob position, nothing else.
  EXPECT_GT(image.pixelColor(pad->knobPosition()).alpha(), 0);
  // This corner lies far from the knob, so no pixel may be drawn there.
  EXPECT_EQ(image.pixelColor(10, 150).alpha(), 0);
  dock_test::release(pad, QPoint(130, 60));
}

} // namespace
