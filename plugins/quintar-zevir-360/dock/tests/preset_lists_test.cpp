/*
 * Tests the preset position panel and the colour preset panel against the settings store of a
 * simulated camera, and also the dialogs that add and edit their entries. The fixture binds a
 * simulated camera first and then takes the current device's settings as the store. It records
 * every call of the dock's data notification proc, so each test can count the notifications that
 * name a given command. The panels get their add buttons in SetUp, so the tests can check when the
 * panels enable and disable those buttons. Modal dialogs are driven through on_next_dialog, which
 * runs its callback inside the dialog's own event loop.
 */
#include "color_preset_panel.hpp"
#include "dock_test_support.hpp"
#include "preset_dialogs.hpp"
#include "preset_position_panel.hpp"

#include "camera_registry.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"
#include "uvc/uvc_sim.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

using namespace quintar::wc;
using castkit::testing::process_events;
using dock_test::on_next_dialog;

namespace {

// Collects each action's data string in menu order. The tests compare these lists exactly, so the
// order of entries matters as much as the keys.
QStringList menu_keys(QMenu *menu)
{
  QStringList keys;
  for (QAction *a : menu->actions())
    keys << a->data().toString();
  return keys;
}

// Returns the first action whose data equals key, or nullptr when no entry carries it. Callers
// that trigger the result need the key to be present.
QAction *menu_action(QMenu *menu, const char *key)
{
  for (QAction *a : menu->actions())
    if (a->data().toString() == key)
      return a;
  return nullptr;
}

// Builds a rule from its first three members in declaration order. A token or duration of 0 is
// what the panels show as "Null".
PositionRule rule(const std::string &name, int token = 0, int duration = 0)
{
  return {name, token, duration};
}

// QtReady is the first base, so the application exists before the widget members are constructed.
class PresetListTest : public dock_test::QtReady, public ::testing::Test {
protected:
  // The camera must be bound before current_device() is read, because the store belongs to that
  // device.
  void SetUp() override
  {
    camera = dock_test::bind_sim_camera();
    link = CameraRegistry::instance().current_device()->settings();
    ASSERT_NE(link, nullptr);
    // record_proc hands back a reference that lives beyond SetUp; only its address is kept.
    notices = &castkit::testing::record_proc("void OnProcRecivZevir360Data()");
    positions.SetAddButton(&addPosition);
    colors.SetAddButton(&addColor);
  }
  void TearDown() override
  {
    // Pending events run first so that rows scheduled for deletion go away while the camera still
    // exists.
    process_events();
    dock_test::reset_cameras();
  }
  // Notifications sent with this command name.
  size_t sent(const std::string &command)
  {
    // Matches the command with its quotes. For example, "AllPresetPosition" matches
    // "\"AllPresetPosition\"" but not a longer command that only starts with that name.
    size_t n = 0;
    for (const auto &c : notices->calls())
      n += c.get_string("msg").find("\"" + command + "\"") != std::string::npos;
    return n;
  }
  QStringList row_names()
  {
    QStringList names;
    for (PositionWidget *row : positions.Rows())
      names << row->Name();
    return names;
  }
  QStringList item_names()
  {
    QStringList names;
    for (ColorPresetItem *item : colors.Items())
      names << item->Name();
    return names;
  }

  std::string camera;
  ConfigLink *link = nullptr;
  castkit::testing::ProcRecorder *notices = nullptr;
  // The buttons are declared before the panels, so the panels, which hold pointers to them, are
  // destroyed first.
  QToolButton addPosition;
  QToolButton addColor;
  PresetPositionPanel positions;
  ColorPresetPanel colors;
};

// ---- positions -------------------------------------------------------------------------------

TEST_F(PresetListTest, ReloadShowsHeaderRowsMenusAndNotifiesOnce)
{
  // Desk has token 3 and duration 10, Door keeps both at 0, and Window has token 5 with duration
  // 0, so both label forms are covered.
  ASSERT_TRUE(link->add_position(rule("Desk", 3, 10)));
  ASSERT_TRUE(link->add_position(rule("Door")));
  ASSERT_TRUE(link->add_position(rule("Window", 5, 0)));
  // Clearing here leaves only the notifications that Reload sends.
  notices->clear();
  positions.Reload(link);

  auto *layout = qobject_cast<QVBoxLayout *>(positions.layout());
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(positions.Header(), nullptr);
  // The header is the layout's first item, and the rows follow it.
  EXPECT_EQ(layout->itemAt(0)->widget(), positions.Header());
  EXPECT_EQ(row_names(), (QStringList{"Desk", "Door", "Window"}));
  const auto rows = positions.Rows();
  // The first row has no MoveUp entry. Every later row has MoveUp as its fourth entry.
  EXPECT_EQ(menu_keys(rows[0]->menu), (QStringList{"Webcam.Delete", "Webcam.Modify", "Webcam.Update"}));
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ(menu_keys(rows[i]->menu),
              (QStringList{"Webcam.Delete", "Webcam.Modify", "Webcam.Update", "Webcam.MoveUp"}));
  EXPECT_EQ(rows[0]->tokenLabel->text(), "3");
  EXPECT_EQ(rows[0]->durationLabel->text(), "10");
  // A token or duration of 0 is shown as "Null".
  EXPECT_EQ(rows[1]->tokenLabel->text(), "Null");
  EXPECT_EQ(rows[1]->durationLabel->text(), "Null");
  EXPECT_EQ(sent("AllPresetPosition"), 1u);

  // An empty list sends nothing.
  ConfigLink empty;
  notices->clear();
  positions.Reload(&empty);
  EXPECT_TRUE(positions.Rows().isEmpty());
  EXPECT_EQ(sent("AllPresetPosition"), 0u);
}

TEST_F(PresetListTest, TenthAddDisablesTheAddButtonADeleteEnablesIt)
{
  positions.Reload(link);
  // The camera's place is set before the adds, so each stored rule captures pan 12 and zoom 150.
  uvc::sim::update(camera, [](auto &s) {
    s.pan = 12;
    s.zoom = 150;
  });
  // The button stays enabled through the first nine adds. The tenth add disables it, and an
  // eleventh add is refused.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_TRUE(addPosition.isEnabled()) << i;
    ASSERT_TRUE(positions.AddPosition(rule("P" + std::to_string(i))));
  }
  EXPECT_FALSE(addPosition.isEnabled());
  EXPECT_FALSE(positions.AddPosition(rule("P11")));
  EXPECT_EQ(positions.Rows().size(), 10);
  PositionRule stored;
  ASSERT_TRUE(link->get_position("P1", stored));
  EXPECT_EQ(stored.panvalue, 12);
  EXPECT_EQ(stored.zoom, 150);

  notices->clear();
  // Deleting the fourth row updates the button, the store and the notification at once. The row
  // itself leaves Rows() only after events are processed.
  menu_action(positions.Rows()[3]->menu, "Webcam.Delete")->trigger();
  EXPECT_TRUE(addPosition.isEnabled());
  EXPECT_EQ(link->position_count(), 9);
  EXPECT_EQ(sent("AllPresetPosition"), 1u);
  process_events();
  EXPECT_EQ(positions.Rows().size(), 9);
}

TEST_F(PresetListTest, DeletingTheLastRowRemovesTheHeaderAndStillNotifies)
{
  // With one row, a delete drops the header immediately, and it still sends the full-list
  // notification.
  ASSERT_TRUE(link->add_position(rule("Only")));
  positions.Reload(link);
  notices->clear();
  menu_action(positions.Rows()[0]->menu, "Webcam.Delete")->trigger();
  EXPECT_EQ(positions.Header(), nullptr);
  EXPECT_EQ(sent("AllPresetPosition"), 1u);
}

TEST_F(PresetListTest, CommandOperationsOnPositions)
{
  ASSERT_TRUE(link->add_position(rule("A", 1, 5)));
  ASSERT_TRUE(link->add_position(rule("B", 2, 5)));
  positions.Reload(link);

  // Removing an unknown name reports success and leaves the list alone.
  EXPECT_TRUE(positions.RemovePosition("unknown"));
  EXPECT_EQ(row_names(), (QStringList{"A", "B"}));
  // Moving up the first row, or a name not in the list, is refused.
  EXPECT_FALSE(positions.MoveUpPosition("A"));
  EXPECT_FALSE(positions.MoveUpPosition("unknown"));
  EXPECT_TRUE(positions.MoveUpPosition("B"));
  EXPECT_EQ(row_names(), (QStringList{"B", "A"}));

  // An empty old name means the rule's own name.
  EXPECT_TRUE(positions.ModifyPosition(rule("A", 7, 9), ""));
  PositionRule a;
  ASSERT_TRUE(link->get_position("A", a));
  EXPECT_EQ(a.token, 7);
  // Renaming onto another entry, to an empty name, or onto a token in use is refused.
  EXPECT_FALSE(positions.ModifyPosition(rule("B", 0, 0), "A"));
  EXPECT_FALSE(positions.ModifyPosition(rule("", 0, 0), "A"));
  // Token 2 already belongs to B.
  EXPECT_FALSE(positions.ModifyPosition(rule("C", 2, 5), "A"));
  EXPECT_FALSE(positions.ModifyPosition(rule("C"), "missing"));
  EXPECT_EQ(row_names(), (QStringList{"B", "A"}));
  // Its own name stays allowed.
  EXPECT_TRUE(positions.ModifyPosition(rule("A", 8, 9), "A"));
  // Renaming A to C while keeping token 8 is accepted, and the row shows the new name.
  EXPECT_TRUE(positions.ModifyPosition(rule("C", 8, 9), "A"));
  EXPECT_EQ(row_names(), (QStringList{"B", "C"}));

  // Update stores the camera's present place and sends nothing.
  uvc::sim::update(camera, [](auto &s) { s.pan = 33; });
  notices->clear();
  EXPECT_TRUE(positions.UpdatePosition("C"));
  EXPECT_FALSE(positions.UpdatePosition("missing"));
  // No call at all is recorded, not just none for a particular command.
  EXPECT_EQ(notices->count(), 0u);
  PositionRule c;
  ASSERT_TRUE(link->get_position("C", c));
  EXPECT_EQ(c.panvalue, 33);
}

TEST_F(PresetListTest, RowMenuModifyChangesTheRowOnlyThroughTheStore)
{
  ASSERT_TRUE(link->add_position(rule("Desk", 3, 10)));
  ASSERT_TRUE(link->add_position(rule("Door")));
  positions.Reload(link);
  notices->clear();
  // The callback is registered before the trigger. The dialog runs modally from the trigger, and
  // the callback fires in its nested loop.
  on_next_dialog<NewPositionDialog>([](NewPositionDialog *d) {
    EXPECT_EQ(d->windowTitle(), "Webcam.Modify");
    EXPECT_EQ(d->form()->lineEditName->text(), "Desk");
    d->form()->lineEditName->setText("Desk 2");
    d->form()->spinBoxTokens->setValue(4);
    d->accept();
  });
  menu_action(positions.Rows()[0]->menu, "Webcam.Modify")->trigger();
  // The row is rebuilt from the store only once events run.
  process_events();
  EXPECT_EQ(row_names(), (QStringList{"Desk 2", "Door"}));
  EXPECT_EQ(positions.Rows()[0]->tokenLabel->text(), "4");
  PositionRule stored;
  ASSERT_TRUE(link->get_position("Desk 2", stored));
  EXPECT_EQ(stored.token, 4);
  EXPECT_EQ(sent("AllPresetPosition"), 1u);

  // Double-clicking the duration label opens the same dialog; cancelling changes nothing.
  bool opened = false;
  on_next_dialog<NewPositionDialog>([&](NewPositionDialog *d) {
    opened = d->windowTitle() == "Webcam.Modify";
    d->reject();
  });
  QLabel *duration = positions.Rows()[1]->durationLabel;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 needs the global position as well. The Qt 5 constructor derives it.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), duration->mapToGlobal(QPointF(3, 3)),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
#else
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
#endif
  // sendEvent delivers the event synchronously, so the dialog has opened and been rejected before
  // the check.
  QApplication::sendEvent(duration, &dbl);
  EXPECT_TRUE(opened);
  EXPECT_EQ(row_names(), (QStringList{"Desk 2", "Door"}));
}

TEST_F(PresetListTest, AddDialogFlowStoresAndShowsTheRow)
{
  // On an empty store, the add dialog proposes "Position 1". A nonzero duration keeps token 25 as
  // entered.
  positions.Reload(link);
  on_next_dialog<NewPositionDialog>([](NewPositionDialog *d) {
    EXPECT_EQ(d->windowTitle(), "Webcam.AddPosition");
    d->form()->spinBoxTokens->setValue(25);
    d->form()->spinBoxDuration->setValue(5);
    d->accept();
  });
  positions.ShowAddDialog();
  EXPECT_EQ(row_names(), (QStringList{"Position 1"}));
  PositionRule stored;
  ASSERT_TRUE(link->get_position("Position 1", stored));
  EXPECT_EQ(stored.token, 25);
  EXPECT_EQ(stored.duration, 5);
}

TEST_F(PresetListTest, RowClickMovesTheCamera)
{
  // Pan, tilt and zoom are all stored, but only the zoom reaching the simulated camera is checked.
  PositionRule r = rule("Desk");
  r.panvalue = 40;
  r.titlvalue = -10;
  r.zoom = 200;
  ASSERT_TRUE(link->add_position(r));
  positions.Reload(link);
  positions.Rows()[0]->nameButton->click();
  EXPECT_EQ(uvc::sim::state(camera).zoom, 200);
}

// ---- colour presets --------------------------------------------------------------------------

TEST_F(PresetListTest, ColourReloadListsEntriesAndNotifiesEvenWhenEmpty)
{
  // Unlike positions, the colour list notifies on reload even when the store is empty.
  notices->clear();
  colors.Reload(link);
  EXPECT_TRUE(colors.Items().isEmpty());
  EXPECT_EQ(sent("AllPresetColor"), 1u);

  ASSERT_TRUE(link->set_color_preset("Warm", ColorPreset{"Warm", {}}));
  ASSERT_TRUE(link->set_color_preset("Cold", ColorPreset{"Cold", {}}));
  notices->clear();
  colors.Reload(link);
  // Entries keep their insertion order.
  EXPECT_EQ(item_names(), (QStringList{"Warm", "Cold"}));
  // As with positions, the first item has no MoveUp entry and the second one has it.
  EXPECT_EQ(menu_keys(colors.Items()[0]->menu),
            (QStringList{"Webcam.Delete", "Webcam.Modify", "Webcam.Update"}));
  EXPECT_EQ(menu_action(colors.Items()[1]->menu, "Webcam.MoveUp") != nullptr, true);
  EXPECT_EQ(sent("AllPresetColor"), 1u);
}

TEST_F(PresetListTest, FourthPresetDisablesTheAddButtonARemoveEnablesIt)
{
  colors.Reload(link);
  // Four presets fill the list. The fifth is refused, and the button stays disabled until a
  // removal.
  for (const char *name : {"a", "b", "c", "d"}) {
    EXPECT_TRUE(addColor.isEnabled()) << name;
    ASSERT_TRUE(colors.AddPreset(name));
  }
  EXPECT_FALSE(addColor.isEnabled());
  EXPECT_FALSE(colors.AddPreset("e"));
  // Unlike RemovePosition, removing an unknown preset reports failure.
  EXPECT_FALSE(colors.RemovePreset("missing"));
  EXPECT_TRUE(colors.RemovePreset("b"));
  EXPECT_TRUE(addColor.isEnabled());
  // The removal shows in Items() without processing events.
  EXPECT_EQ(item_names(), (QStringList{"a", "c", "d"}));
}

TEST_F(PresetListTest, AddingAnExistingColourNameOverwritesWithoutASecondRow)
{
  colors.Reload(link);
  ASSERT_TRUE(colors.AddPreset("Warm"));
  uvc::sim::update(camera, [](auto &s) { s.brightness = 71; });
  // The second add with the same name reports success, stores the new brightness and leaves a
  // single item.
  ASSERT_TRUE(colors.AddPreset("Warm"));
  process_events();
  EXPECT_EQ(item_names(), (QStringList{"Warm"}));
  ColorPreset stored;
  ASSERT_TRUE(link->get_color_preset("Warm", stored));
  EXPECT_EQ(stored.settings.brightness, 71);
}

TEST_F(PresetListTest, ColourRenameRules)
{
  colors.Reload(link);
  ASSERT_TRUE(colors.AddPreset("Warm"));
  uvc::sim::update(camera, [](auto &s) { s.contrast = 12; });
  ASSERT_TRUE(colors.AddPreset("Cold"));
  notices->clear();
  // Keeping the name, or passing an empty new name, succeeds and sends nothing.
  EXPECT_TRUE(colors.ModifyPreset("Warm", "Warm"));
  EXPECT_TRUE(colors.ModifyPreset("Warm", ""));
  EXPECT_EQ(notices->count(), 0u);
  EXPECT_FALSE(colors.ModifyPreset("Warm", "Cold")); // would give two presets of one name
  EXPECT_FALSE(colors.ModifyPreset("missing", "New"));
  EXPECT_EQ(item_names(), (QStringList{"Warm", "Cold"}));

  // Contrast 12 was captured when Cold was added, and the rename carries it over to Blue.
  EXPECT_TRUE(colors.ModifyPreset("Cold", "Blue"));
  process_events();
  EXPECT_EQ(item_names(), (QStringList{"Warm", "Blue"}));
  ColorPreset blue;
  ASSERT_TRUE(link->get_color_preset("Blue", blue));
  EXPECT_EQ(blue.settings.contrast, 12);

  // The first preset cannot move up. Moving the second one swaps the pair.
  EXPECT_FALSE(colors.MoveUpPreset("Warm"));
  EXPECT_TRUE(colors.MoveUpPreset("Blue"));
  EXPECT_EQ(item_names(), (QStringList{"Blue", "Warm"}));
}

TEST_F(PresetListTest, ColourUpdateRereadsWithoutNotifying)
{
  colors.Reload(link);
  ASSERT_TRUE(colors.AddPreset("Warm"));
  uvc::sim::update(camera, [](auto &s) { s.saturation = 90; });
  notices->clear();
  // UpdatePreset reads the camera's current settings into an existing preset and keeps its name.
  // An unknown name is refused.
  EXPECT_TRUE(colors.UpdatePreset("Warm"));
  EXPECT_FALSE(colors.UpdatePreset("missing"));
  EXPECT_EQ(notices->count(), 0u);
  ColorPreset warm;
  ASSERT_TRUE(link->get_color_preset("Warm", warm));
  EXPECT_EQ(warm.settings.saturation, 90);
  EXPECT_EQ(warm.name, "Warm");
}

// ---- dialogs ---------------------------------------------------------------------------------

class PresetDialogTest : public dock_test::QtReady, public ::testing::Test {
protected:
  // The dialogs' accept validates the form first, so the signal fires only for input that passes.
  // The signal is emitted synchronously, so the flag is already set when accept returns.
  bool accepted_after_ok(QDialog &dialog)
  {
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    dialog.accept();
    return accepted;
  }
  // A bare store with no camera, which is enough for the dialogs' name and token checks.
  ConfigLink link;
};

TEST_F(PresetDialogTest, NewPositionProposesTheFirstFreeName)
{
  // Names 1 and 3 are taken, so the first free number is 2.
  ASSERT_TRUE(link.add_position(rule("Position 1")));
  ASSERT_TRUE(link.add_position(rule("Position 3")));
  NewPositionDialog dialog(nullptr, &link, nullptr);
  EXPECT_EQ(dialog.form()->lineEditName->text(), "Position 2");
  EXPECT_EQ(dialog.form()->lineEditName->maxLength(), 30);
  // The spin box shows "Null" at its minimum value.
  EXPECT_EQ(dialog.form()->spinBoxTokens->specialValueText(), "Null");
  EXPECT_EQ(dialog.form()->spinBoxDuration->maximum(), 999999);
}

TEST_F(PresetDialogTest, NewPositionChecks)
{
  ASSERT_TRUE(link.add_position(rule("Desk", 25, 5)));
  ASSERT_TRUE(link.add_position(rule("Door", 0, 0)));
  const struct {
    const PositionRule *edited;
    const char *name;
    int token;
    int duration;
    // An empty tip means the dialog accepts the input.
    const char *tip; // empty: accepted
  } cases[] = {
      {nullptr, "", 0, 0, "Webcam.PositionNameEmptyTips"},
      {nullptr, "Other", 25, 3, "Webcam.PositionTipErrorTips"},
      {nullptr, "Desk", 0, 0, "Webcam.PositionNameExistTips"},
      {nullptr, "desk", 0, 0, ""},  // letter case makes another name
      {nullptr, "Other", 0, 9, ""}, // token 0 never conflicts
      {nullptr, "Other", 26, 0, ""},
  };
  for (const auto &c : cases) {
    // With no edited rule, the dialog checks the input as a new position.
    NewPositionDialog dialog(nullptr, &link, c.edited);
    dialog.form()->lineEditName->setText(c.name);
    dialog.form()->spinBoxTokens->setValue(c.token);
    dialog.form()->spinBoxDuration->setValue(c.duration);
    const bool accepted = accepted_after_ok(dialog);
    EXPECT_EQ(accepted, std::string(c.tip).empty()) << c.name << " " << c.token;
    EXPECT_EQ(dialog.form()->labelTip->text().toStdString(), c.tip) << c.name << " " << c.token;
  }

  // Token 26 with duration 0: both stored as 0.
  NewPositionDialog zeroed(nullptr, &link, nullptr);
  zeroed.form()->spinBoxTokens->setValue(26);
  ASSERT_TRUE(accepted_after_ok(zeroed));
  EXPECT_EQ(zeroed.rule.token, 0);
  EXPECT_EQ(zeroed.rule.duration, 0);
  // With two rules stored, the new rule gets index 2.
  EXPECT_EQ(zeroed.rule.index, 2);

  // Changing Desk and keeping its name and token is accepted; taking Door's name is not.
  PositionRule desk;
  ASSERT_TRUE(link.get_position("Desk", desk));
  NewPositionDialog keep(nullptr, &link, &desk);
  // An edited rule pre-fills the form, so Desk's own token 25 is shown.
  EXPECT_EQ(keep.form()->spinBoxTokens->value(), 25);
  EXPECT_TRUE(accepted_after_ok(keep));
  EXPECT_EQ(keep.rule.token, 25);
  EXPECT_EQ(keep.rule.duration, 5);
  NewPositionDialog clash(nullptr, &link, &desk);
  clash.form()->lineEditName->setText("Door");
  EXPECT_FALSE(accepted_after_ok(clash));
  EXPECT_EQ(clash.form()->labelTip->text(), "Webcam.PositionNameExistTips");
}

TEST_F(PresetDialogTest, ColourPresetDialog)
{
  // "Color Preset" is taken, so a fresh dialog proposes "Color Preset 1". The tip starts hidden.
  ASSERT_TRUE(link.set_color_preset("Color Preset", ColorPreset{"Color Preset", {}}));
  ColorPresetDialog fresh(nullptr, &link, QString());
  EXPECT_EQ(fresh.GetName(), "Color Preset 1");
  EXPECT_EQ(fresh.form()->lineEditName->maxLength(), 200);
  EXPECT_EQ(fresh.size(), QSize(320, 165));
  EXPECT_TRUE(fresh.form()->labelTip->isHidden());

  // Renaming without changing the proposed (current) name is refused; an edit hides the tip.
  ColorPresetDialog rename(nullptr, &link, "Color Preset");
  EXPECT_FALSE(accepted_after_ok(rename));
  EXPECT_EQ(rename.form()->labelTip->text(), "Webcam.PositionNameExistTips");
  EXPECT_FALSE(rename.form()->labelTip->isHidden());
  // A difference only in letter case counts as another name, and any edit hides the tip.
  rename.form()->lineEditName->setText("color preset");
  EXPECT_TRUE(rename.form()->labelTip->isHidden());
  EXPECT_TRUE(accepted_after_ok(rename));

  // Clearing the field makes the empty-name tip appear instead of the name-exists tip.
  ColorPresetDialog empty(nullptr, &link, "x");
  empty.form()->lineEditName->clear();
  EXPECT_FALSE(accepted_after_ok(empty));
  EXPECT_EQ(empty.form()->labelTip->text(), "Webcam.PositionNameEmptyTips");
}

} // namespace
