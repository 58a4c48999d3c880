#include "dock_test_support.hpp"
#include "switch_button.hpp"

#include <gtest/gtest.h>

#include <QTimer>

#include <vector>

#include "castkit/testing/qt_app.hpp"

namespace {

class SwitchButtonTest : public dock_test::QtReady, public ::testing::Test {
protected:
  void SetUp() override
  {
    dock_test::init_qt();
    button.resize(50, 20);
  }
  QColor at(int x, int y) { return dock_test::render(&button).pixelColor(x, y); }

  SwitchButton button;
};

const QColor kWhite(255, 255, 255);
const QColor kOn(0, 130, 255);
const QColor kOff(158, 158, 158);

TEST_F(SwitchButtonTest, KnobSitsAtTheEndOfTheState)
{
  // Off: a 16-pixel knob at x 2..17; the bar's grey shows right of it.
  EXPECT_EQ(at(10, 10), kWhite);
  EXPECT_EQ(at(40, 10), kOff);
  EXPECT_EQ(at(19, 10), kOff);

  button.setChecked(true);
  // On: the knob at x 32..47 over the blue bar.
  EXPECT_EQ(at(40, 10), kWhite);
  EXPECT_EQ(at(10, 10), kOn);
  EXPECT_EQ(at(30, 10), kOn);
  dock_test::save_render(dock_test::render(&button), "switch-on");
}

TEST_F(SwitchButtonTest, DisabledColours)
{
  button.setEnabled(false);
  EXPECT_EQ(at(10, 10), QColor(170, 171, 172));
  EXPECT_EQ(at(40, 10), QColor(88, 89, 90));
  button.setChecked(true);
  EXPECT_EQ(at(40, 10), QColor(170, 171, 172));
  EXPECT_EQ(at(10, 10), QColor(88, 89, 90));
}

TEST_F(SwitchButtonTest, SetCheckedEmitsNothingAPressEmitsAtOnce)
{
  std::vector<bool> spy;
  QObject::connect(&button, &SwitchButton::statusChanged, [&](bool on) { spy.push_back(on); });
  button.setChecked(true);
  button.setChecked(true);
  button.setChecked(false);
  EXPECT_TRUE(spy.empty());

  dock_test::press(&button, QPoint(5, 5));
  ASSERT_EQ(spy.size(), 1u);
  EXPECT_TRUE(spy.at(0));
  EXPECT_TRUE(button.isChecked());
  EXPECT_EQ(button.knobStep(), 5);
  EXPECT_TRUE(button.isTimerActive());

  // A second press before any tick flips back and emits again.
  dock_test::press(&button, QPoint(5, 5));
  ASSERT_EQ(spy.size(), 2u);
  EXPECT_FALSE(spy.at(1));
  EXPECT_FALSE(button.isChecked());

  // The animation ends by itself.
  EXPECT_TRUE(castkit::testing::process_events_until([&] { return !button.isTimerActive(); }));
}

TEST_F(SwitchButtonTest, WithoutAnimationThePressMovesTheKnobAtOnce)
{
  button.setAnimation(false);
  dock_test::press(&button, QPoint(5, 5));
  EXPECT_FALSE(button.isTimerActive());
  EXPECT_EQ(button.knobStartX(), 30);
  EXPECT_EQ(at(40, 10), kWhite);
}

TEST_F(SwitchButtonTest, TallSwitchIsOneCircle)
{
  button.resize(20, 30);
  button.setChecked(true);
  const QImage image = dock_test::render(&button);
  // Bar: one 20-pixel circle; the knob (16 pixels) at x0 = width - height = -10 plus the inset.
  EXPECT_EQ(image.pixelColor(10, 5), kOn);
  EXPECT_EQ(button.knobStartX(), -10);
  EXPECT_EQ(image.pixelColor(0, 25).alpha(), 0);
}

} // namespace
