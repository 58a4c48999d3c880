/*
 * Tests for the help-tip bubble, driven through the static QHelpTip calls and checked through the
 * single QHelpTipLabel::instance they create. Each test shows a tip over the target widget inside
 * a 300x200 window, then inspects how long it stays up, where it sits, its style sheet and what
 * closes it. Because the instance is shared across tests, TearDown hides it and waits until it is
 * gone, so every test starts with no label.
 */
#include "dock_test_support.hpp"
#include "help_tip.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

class HelpTipTest : public dock_test::QtReady, public ::testing::Test {
protected:
  void SetUp() override
  {
    // Qt is initialised before any widget in this fixture is resized, shown or parented.
    dock_test::init_qt();
    window.resize(300, 200);
    target = new QWidget(&window);
    target->setGeometry(10, 10, 50, 50);
    other = new QWidget(&window);
    other->setGeometry(100, 10, 50, 50);
    window.show();
  }
  // Hiding alone is not enough: the next test must start with no instance at all, so this waits
  // until the label clears QHelpTipLabel::instance.
  void TearDown() override
  {
    if (QHelpTipLabel::instance)
      QHelpTipLabel::instance->hideNow();
    castkit::testing::process_events_until([] { return QHelpTipLabel::instance == nullptr; });
  }
  QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }

  QWidget window;
  QWidget *target = nullptr;
  QWidget *other = nullptr;
};

TEST_F(HelpTipTest, AutomaticDisplayTimeGrowsWithLongTexts)
{
  // Timeout used when -1 is passed: 10 and 100 characters both give 10000 ms, while 150 characters
  // give 12000 ms.
  const struct {
    int length;
    int ms;
  } cases[] = {{10, 10000}, {100, 10000}, {150, 12000}};
  for (const auto &c : cases) {
    QHelpTip::showText(QPoint(50, 50), QString(c.length, 'a'), target, QRect(), -1);
    ASSERT_TRUE(QHelpTip::isVisible());
    EXPECT_EQ(QHelpTipLabel::instance->expiryMs(), c.ms) << c.length;
  }
  // An explicit duration overrides the length-based one: 700 stays 700.
  QHelpTip::showText(QPoint(50, 50), "short", target, QRect(), 700);
  EXPECT_EQ(QHelpTipLabel::instance->expiryMs(), 700);
}

TEST_F(HelpTipTest, SameTextAgainChangesNothingEmptyTextHidesSoon)
{
  QHelpTip::showText(QPoint(50, 50), "Explains the switch", target, QRect(), -1);
  QHelpTipLabel *label = QHelpTipLabel::instance;
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->objectName(), "qhelptip_label");
  // Showing the same text again, even at another point, keeps both the label and its position.
  const QPoint where = label->pos();
  QHelpTip::showText(QPoint(120, 90), "Explains the switch", target, QRect(), -1);
  EXPECT_EQ(QHelpTipLabel::instance, label);
  EXPECT_EQ(label->pos(), where);

  // An empty text starts the hide timer instead of hiding at once; the label is destroyed later.
  QHelpTip::showText(QPoint(120, 90), QString(), target, QRect(), -1);
  EXPECT_TRUE(label->isHideTimerActive());
  EXPECT_TRUE(castkit::testing::process_events_until([] { return QHelpTipLabel::instance == nullptr; }));
}

TEST_F(HelpTipTest, KeptOnTheScreenAtTheRightAndBottomEdges)
{
  const QPoint centre = screen().center();
  QHelpTip::showText(centre, "A tip that has some width", target, QRect(), -1);
  QHelpTipLabel *label = QHelpTipLabel::instance;
  ASSERT_NE(label, nullptr);
  // The offset of the label from the cursor, measured at the screen centre where no edge
  // interferes, is the baseline for both edge cases.
  const QPoint shift = label->pos() - centre;
  const int w = label->width();
  const int h = label->height();

  // Five pixels from the right edge the label no longer fits, so it is expected to move left by
  // its width plus 4.
  const QPoint right(screen().right() - 5, centre.y());
  QHelpTip::placeAt(right);
  EXPECT_EQ(label->x(), right.x() + shift.x() - (w + 4));
  EXPECT_EQ(label->y(), right.y() + shift.y());

  // Near the bottom edge it is expected to move up by its height plus 24.
  const QPoint bottom(centre.x(), screen().bottom() - 5);
  QHelpTip::placeAt(bottom);
  EXPECT_EQ(label->x(), bottom.x() + shift.x());
  EXPECT_EQ(label->y(), bottom.y() + shift.y() - (h + 24));
}

TEST_F(HelpTipTest, PressOnTheExplainedWidgetKeepsTheBubbleElsewhereClosesIt)
{
  QHelpTip::showText(QPoint(50, 50), "tip", target, QRect(), -1);
  QHelpTipLabel *label = QHelpTipLabel::instance;
  ASSERT_NE(label, nullptr);
  // WA_UnderMouse makes the target count as under the cursor, so a press on it keeps the bubble
  // open.
  target->setAttribute(Qt::WA_UnderMouse, true);
  dock_test::press(target, QPoint(5, 5));
  EXPECT_TRUE(label->isVisible());
  // With the attribute cleared, a press on another widget hides the bubble and then destroys it.
  target->setAttribute(Qt::WA_UnderMouse, false);
  dock_test::press(other, QPoint(5, 5));
  EXPECT_FALSE(label->isVisible());
  EXPECT_TRUE(castkit::testing::process_events_until([] { return QHelpTipLabel::instance == nullptr; }));
}

TEST_F(HelpTipTest, TransparentBaseGivesTheDarkBubble)
{
  // The application style sheet is cleared right after the label's sheet is read, so later tests
  // see none even if an expectation below fails.
  qApp->setStyleSheet("QLabel { }");
  QPalette palette = window.palette();
  palette.setColor(QPalette::Base, QColor(0, 0, 0, 0));
  palette.setColor(QPalette::WindowText, QColor(200, 201, 202));
  window.setPalette(palette);
  QHelpTip::showText(QPoint(50, 50), "tip", target, QRect(), -1);
  ASSERT_NE(QHelpTipLabel::instance, nullptr);
  const QString sheet = QHelpTipLabel::instance->styleSheet();
  qApp->setStyleSheet(QString());
  // With a fully transparent Base, the label is expected to use this fixed dark background and the
  // palette's WindowText colour.
  EXPECT_NE(sheet.indexOf("background-color:rgba(43, 46, 56, 255)"), -1) << sheet.toStdString();
  EXPECT_NE(sheet.indexOf("color:rgba(200, 201, 202, 255)"), -1) << sheet.toStdString();
}

TEST_F(HelpTipTest, RectWithoutWidgetIsRefused)
{
  // A rectangle given without a widget is ignored: the tip still appears, but no target widget is
  // recorded.
  QHelpTip::showText(QPoint(50, 50), "tip", nullptr, QRect(0, 0, 10, 10), -1);
  ASSERT_NE(QHelpTipLabel::instance, nullptr);
  EXPECT_EQ(QHelpTipLabel::instance->targetWidget(), nullptr);
}

} // namespace
