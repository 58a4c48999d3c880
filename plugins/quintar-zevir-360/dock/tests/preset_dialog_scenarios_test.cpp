// The preset dialogs of the dock while the world changes under them: the core's poll rebinds the
// dock (scene switches, a camera unplugged) and the command API rebuilds the lists, all inside
// the dialog's own event loop. Two simulated cameras, each in a scene of its own; the dock is
// made and bound by the core's real poll.

#include "dock_test_support.hpp"
#include "main_control_dock_form.hpp"
#include "main_control_dock_widget.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "color_preset_panel.hpp"
#include "config_link_registry.hpp"
#include "main_controller.hpp"
#include "preset_dialogs.hpp"
#include "preset_position_panel.hpp"
#include "sim_fixture.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

namespace fe = castkit::testing::frontend;
using namespace quintar::wc;
using castkit::testing::process_events;
using dock_test::on_next_dialog;

namespace {

constexpr char kSerialA[] = "QW01A00000A";
constexpr char kSerialB[] = "QW01A00000B";
constexpr char kName[] = "Quintar Webcam";

PositionRule position(const std::string &name, int token, int duration, int pan, int zoom)
{
  PositionRule r{name, token, duration};
  r.panvalue = pan;
  r.titlvalue = pan / 2;
  r.zoom = zoom;
  return r;
}

ColorPreset colour(const std::string &name, int16_t brightness)
{
  ColorPreset p{name, {}};
  p.settings.brightness = brightness;
  return p;
}

// Everything a camera's settings hold of both lists, in list order.
struct Lists {
  std::vector<PositionRule> positions;
  std::vector<ColorPreset> colours;

  static Lists of(const ConfigLink *link) { return {link->get_positions(), link->get_color_presets()}; }
  bool operator==(const Lists &o) const
  {
    if (positions.size() != o.positions.size() || colours.size() != o.colours.size())
      return false;
    for (size_t i = 0; i < positions.size(); ++i) {
      const PositionRule &a = positions[i], &b = o.positions[i];
      if (a.name != b.name || a.token != b.token || a.duration != b.duration || a.panvalue != b.panvalue ||
          a.titlvalue != b.titlvalue || a.zoom != b.zoom)
        return false;
    }
    for (size_t i = 0; i < colours.size(); ++i)
      if (colours[i].name != o.colours[i].name ||
          colours[i].settings.brightness != o.colours[i].settings.brightness)
        return false;
    return true;
  }
};

std::vector<std::string> position_names(const ConfigLink *link)
{
  std::vector<std::string> names;
  for (const PositionRule &r : link->get_positions())
    names.push_back(r.name);
  return names;
}

std::vector<std::string> colour_names(const ConfigLink *link)
{
  std::vector<std::string> names;
  for (const ColorPreset &p : link->get_color_presets())
    names.push_back(p.name);
  return names;
}

void double_click(QWidget *w)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
#else
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
#endif
  QApplication::sendEvent(w, &dbl);
}

// How a case opens its dialog on the dock, what it enters there, and where the result must land
// on the camera the dialog was opened for.
struct Opening {
  const char *what;
  std::function<void(MainControlDockWidget *)> open;
  std::function<void(QDialog *)> enter;
  std::function<void(const ConfigLink *)> expect_stored;
  // A change that needs the camera itself (it reads the camera's present values).
  bool reads_camera;
};

class PresetScenarioTest : public dock_test::QtReady, public ::testing::Test {
protected:
  void SetUp() override
  {
    dock_test::start_clean(&window);
    CameraApi::instance().reset();

    pathB = dock_test::bind_sim_camera(kName, kSerialB);
    pathA = dock_test::bind_sim_camera(kName, kSerialA);
    set_camera_values();
    linkA = ConfigLinkRegistry::instance().find(kSerialA);
    linkB = ConfigLinkRegistry::instance().find(kSerialB);
    ASSERT_TRUE(linkA && linkB && linkA != linkB);
    sceneA = scene_with("scene A", pathA);
    sceneB = scene_with("scene B", pathB);

    fe::set_current_scene(obs_scene_get_source(sceneA));
    register_main_control_dock();
    ASSERT_TRUE(MainController::instance().init());
  }
  void TearDown() override
  {
    MainController::instance().reset();
    set_dock_factory(nullptr);
    process_events();
    fe::reset();
    for (obs_source_t *s : sources)
      obs_source_release(s);
    obs_scene_release(sceneA);
    obs_scene_release(sceneB);
    dock_test::reset_cameras();
    CameraApi::instance().reset();
  }

  // Camera A looks elsewhere and brighter than camera B.
  void set_camera_values()
  {
    uvc::sim::update(pathA, [](auto &s) {
      s.zoom = 150;
      s.brightness = 61;
    });
    uvc::sim::update(pathB, [](auto &s) {
      s.zoom = 300;
      s.brightness = 22;
    });
  }

  // Camera A plugged in again, with its values, after a case that unplugged it.
  void replug_camera_a()
  {
    if (uvc::sim::plugged(pathA))
      return;
    wc_test::plug(kName, kSerialA, pathA);
    set_camera_values();
  }

  obs_scene_t *scene_with(const char *name, const std::string &path)
  {
    obs_scene_t *scene = obs_scene_create_private(name);
    obs_data_t *settings = obs_data_create();
    obs_data_set_string(settings, "video_device_id", (std::string(kName) + ":" + path).c_str());
    obs_source_t *s = castkit::testing::create_fake_camera(kName, settings, "dshow_input");
    obs_data_release(settings);
    sources.push_back(s);
    obs_scene_add(scene, s);
    return scene;
  }

  // Both cameras with their own lists (both have a position "Desk" and a colour preset "Warm"),
  // and the dock bound to camera A by the poll.
  void start_on_camera_a()
  {
    for (ConfigLink *link : {linkA, linkB}) {
      for (const std::string &name : position_names(link))
        link->remove_position(name);
      for (const std::string &name : colour_names(link))
        link->remove_color_preset(name);
    }
    ASSERT_TRUE(linkA->add_position(position("Desk", 3, 10, 10, 120)));
    ASSERT_TRUE(linkA->add_position(position("Door", 0, 0, 20, 100)));
    ASSERT_TRUE(linkA->set_color_preset("Warm", colour("Warm", 60)));
    ASSERT_TRUE(linkA->set_color_preset("Cool", colour("Cool", 40)));
    ASSERT_TRUE(linkB->add_position(position("Desk", 4, 20, 90, 300)));
    ASSERT_TRUE(linkB->add_position(position("Window", 0, 0, 50, 200)));
    ASSERT_TRUE(linkB->set_color_preset("Warm", colour("Warm", 20)));
    show_scene(sceneB); // a change of camera rebuilds the lists from the settings just written
    show_scene(sceneA);
    ASSERT_EQ(dock()->boundModel(), 1);
    ASSERT_EQ(ConfigLinkRegistry::instance().current(), linkA);
  }

  // The scene becomes the current one, and the core polls once.
  void show_scene(obs_scene_t *scene)
  {
    fe::set_current_scene(obs_scene_get_source(scene));
    MainController::instance().poll_cameras();
    process_events();
  }

  MainControlDockWidget *dock() const
  {
    return dynamic_cast<MainControlDockWidget *>(MainController::instance().main_widget());
  }
  PositionWidget *row(const QString &name) const
  {
    for (PositionWidget *r : dock()->form()->widget_PresetPosition->Rows())
      if (r->Name() == name)
        return r;
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
  }
  ColorPresetItem *item(const QString &name) const
  {
    for (ColorPresetItem *i : dock()->form()->widget_ColorPresets->Items())
      if (i->Name() == name)
        return i;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return nullptr;
  }
  // What the dock's lists show.
  std::vector<std::string> shown_positions() const
  {
    std::vector<std::string> names;
    for (PositionWidget *r : dock()->form()->widget_PresetPosition->Rows())
      names.push_back(r->Name().toStdString());
    return names;
  }
  std::vector<std::string> shown_colours() const
  {
    std::vector<std::string> names;
    for (ColorPresetItem *i : dock()->form()->widget_ColorPresets->Items())
      names.push_back(i->Name().toStdString());
    return names;
  }

  // Runs one case: opens the dialog on camera A, runs during() inside the dialog's event loop
  // (with the events it causes handled there too), then enters the values and presses OK.
  void run_case(const Opening &opening, const std::function<void()> &during)
  {
    on_next_dialog<QDialog>([&](QDialog *dialog) {
      during();
      process_events(); // rows dropped by a rebuild are deleted here, while the dialog is open
      opening.enter(dialog);
    });
    opening.open(dock());
    process_events();
  }

  std::vector<Opening> openings()
  {
    const auto new_position = [](QDialog *d) {
      auto *dialog = qobject_cast<NewPositionDialog *>(d);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->form()->lineEditName->text(), "Position 1");
      dialog->form()->spinBoxTokens->setValue(25);
      dialog->form()->spinBoxDuration->setValue(5);
      dialog->accept();
    };
    const auto changed_position = [](QDialog *d) {
      auto *dialog = qobject_cast<NewPositionDialog *>(d);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->form()->lineEditName->text(), "Desk");
      dialog->form()->lineEditName->setText("Desk 2");
      dialog->form()->spinBoxTokens->setValue(7);
      dialog->accept();
    };
    const auto changed_position_stored = [](const ConfigLink *link) {
      PositionRule r;
      EXPECT_FALSE(link->get_position("Desk", r));
      ASSERT_TRUE(link->get_position("Desk 2", r));
      EXPECT_EQ(r.token, 7);
      EXPECT_EQ(r.duration, 10);
      EXPECT_EQ(r.panvalue, 10); // A's own position, kept
      EXPECT_EQ(r.zoom, 120);
    };
    return {
        {"position added with the dock's add button",
         [](MainControlDockWidget *dock) { dock->form()->buttonAddPanPosition->click(); }, new_position,
         [](const ConfigLink *link) {
           PositionRule r;
           ASSERT_TRUE(link->get_position("Position 1", r));
           EXPECT_EQ(r.token, 25);
           EXPECT_EQ(r.duration, 5);
           EXPECT_EQ(r.zoom, 150); // read from camera A
         },
         true},
        {"position changed through the row menu",
         [this](MainControlDockWidget *) {
           dock_test::choose_in_menu(row("Desk")->menuButton, "Webcam.Modify");
         },
         changed_position, changed_position_stored, false},
        {"position changed by double-clicking its token",
         [this](MainControlDockWidget *) { double_click(row("Desk")->tokenLabel); }, changed_position,
         changed_position_stored, false},
        {"colour preset added with the dock's add button",
         [](MainControlDockWidget *dock) { dock->form()->button_AddColorPreset->click(); },
         [](QDialog *d) {
           auto *dialog = qobject_cast<ColorPresetDialog *>(d);
           ASSERT_NE(dialog, nullptr);
           EXPECT_EQ(dialog->GetName(), "Color Preset");
           dialog->accept();
         },
         [](const ConfigLink *link) {
           ColorPreset p;
           ASSERT_TRUE(link->get_color_preset("Color Preset", p));
           EXPECT_EQ(p.settings.brightness, 61); // read from camera A
         },
         true},
        {"colour preset renamed through the entry menu",
         [this](MainControlDockWidget *) {
           dock_test::choose_in_menu(item("Warm")->menuButton, "Webcam.Modify");
         },
         [](QDialog *d) {
           auto *dialog = qobject_cast<ColorPresetDialog *>(d);
           ASSERT_NE(dialog, nullptr);
           dialog->form()->lineEditName->setText("Warmer");
           dialog->accept();
         },
         [](const ConfigLink *link) {
           ColorPreset p;
           EXPECT_FALSE(link->has_color_preset("Warm"));
           ASSERT_TRUE(link->get_color_preset("Warmer", p));
           EXPECT_EQ(p.settings.brightness, 60);
         },
         false},
    };
  }

  QMainWindow window;
  std::string pathA, pathB;
  ConfigLink *linkA = nullptr;
  ConfigLink *linkB = nullptr;
  obs_scene_t *sceneA = nullptr;
  obs_scene_t *sceneB = nullptr;
  std::vector<obs_source_t *> sources;
};

// The list a dialog belongs to is rebuilt while it is open, by a rebind of the same camera or by a
// command of the API; OK then stores the result on that camera and the dock shows it.
TEST_F(PresetScenarioTest, ListsRebuiltUnderAnOpenDialog)
{
  const struct {
    const char *what;
    std::function<void()> during;
  } rebuilds[] = {
      {"the scene switched to the other camera and back",
       [this] {
         show_scene(sceneB);
         show_scene(sceneA);
       }},
      {"both lists reordered by the command API",
       [] {
         CameraApi::instance().post_request(
             R"({"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"SetPresetPosition",)"
             R"("parameter":{"action":"move_up","name":"Door"}}})");
         CameraApi::instance().post_request(
             R"({"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"SetPresetColor",)"
             R"("parameter":{"action":"move_up","name":"Cool"}}})");
       }},
  };
  for (const auto &rebuild : rebuilds) {
    for (const Opening &opening : openings()) {
      SCOPED_TRACE(std::string(opening.what) + ", " + rebuild.what);
      start_on_camera_a();
      const Lists otherCamera = Lists::of(linkB);
      run_case(opening, rebuild.during);
      opening.expect_stored(linkA);
      EXPECT_TRUE(Lists::of(linkB) == otherCamera);
      EXPECT_EQ(shown_positions(), position_names(linkA));
      EXPECT_EQ(shown_colours(), colour_names(linkA));
    }
  }
}

// A row menu is open when the list is rebuilt: the menu closes with nothing chosen and the row
// goes once the menu's event loop has returned.
TEST_F(PresetScenarioTest, RowMenuOpenWhileTheListIsRebuilt)
{
  start_on_camera_a();
  const Lists before[] = {Lists::of(linkA), Lists::of(linkB)};
  bool closed = false;
  dock_test::when_shown([] { return QApplication::activePopupWidget(); },
                        [&](QWidget *) {
                          show_scene(sceneB);
                          closed = QApplication::activePopupWidget() == nullptr;
                        });
  row("Desk")->menuButton->click();
  process_events();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Lists::of(linkA) == before[0]);
  EXPECT_TRUE(Lists::of(linkB) == before[1]);
  EXPECT_EQ(shown_positions(), position_names(linkB));
}

// A row menu is open when its camera is unplugged: the menu closes with nothing chosen, so that
// none of its entries acts on the list of a camera that has left.
TEST_F(PresetScenarioTest, RowMenuOpenWhileItsCameraIsUnplugged)
{
  const struct {
    const char *what;
    std::function<QAbstractButton *()> menuButton;
  } menus[] = {
      {"position row", [this] { return row("Desk")->menuButton; }},
      {"colour preset entry", [this] { return item("Warm")->menuButton; }},
  };
  for (const auto &menu : menus) {
    SCOPED_TRACE(menu.what);
    replug_camera_a();
    start_on_camera_a();
    const Lists before = Lists::of(linkA);
    bool closed = false;
    dock_test::when_shown([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                          [&](QWidget *w) {
                            uvc::sim::unplug(pathA);
                            show_scene(sceneA);
                            closed = QApplication::activePopupWidget() == nullptr;
                            if (closed)
                              return;
                            // Still up: the user's choice of "Delete" reaches it.
                            auto *open = static_cast<QMenu *>(w);
                            for (QAction *a : open->actions())
                              if (a->data().toString() == "Webcam.Delete")
                                open->setActiveAction(a);
                            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                            QCoreApplication::sendEvent(open, &enter);
                          });
    menu.menuButton()->click();
    process_events();
    EXPECT_FALSE(dock()->isVisible());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Lists::of(linkA) == before);
  }
}

// The entry under an open Modify or rename dialog is renamed or removed through the command API:
// OK cannot store the change, and the user is told so.
TEST_F(PresetScenarioTest, EntryRenamedOrRemovedUnderAnOpenDialog)
{
  const auto edit = [](const char *command, const std::string &parameter) {
    CameraApi::instance().post_request(
        R"({"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":")" + std::string(command) +
        R"(","parameter":)" + parameter + "}}");
  };
  const auto rename = [&] {
    edit("SetPresetPosition", R"({"action":"modify","old_name":"Desk","name":"Desk 9","token":3})");
    edit("SetPresetColor", R"({"action":"modify","old_name":"Warm","name":"Warm 9"})");
  };
  const struct {
    const char *what;
    std::function<void()> during;
    std::vector<std::string> positions, colours;
    bool rebound; // the other camera is bound at OK
  } edits[] = {
      {"renamed", rename, {"Desk 9", "Door"}, {"Warm 9", "Cool"}, false},
      {"removed",
       [&] {
         edit("SetPresetPosition", R"({"action":"remove","name":"Desk"})");
         edit("SetPresetColor", R"({"action":"remove","name":"Warm"})");
       },
       {"Door"},
       {"Cool"},
       false},
      {"renamed, then the other camera bound",
       [&] {
         rename();
         process_events();
         show_scene(sceneB);
       },
       {"Desk 9", "Door"},
       {"Warm 9", "Cool"},
       true},
  };
  for (const auto &e : edits) {
    for (const Opening &opening : openings()) {
      if (opening.reads_camera)
        continue; // an added entry has nothing to lose
      SCOPED_TRACE(std::string(opening.what) + ", " + e.what);
      start_on_camera_a();
      const Lists otherCamera = Lists::of(linkB);
      QString message;
      run_case(opening, [&] {
        e.during();
        on_next_dialog<QMessageBox>([&](QMessageBox *box) {
          message = box->text();
          box->accept();
        });
      });
      process_events();
      EXPECT_EQ(message, "Webcam.PresetEntryGone");
      EXPECT_EQ(position_names(linkA), e.positions);
      EXPECT_EQ(colour_names(linkA), e.colours);
      EXPECT_EQ(shown_positions(), e.rebound ? position_names(linkB) : e.positions);
      EXPECT_EQ(shown_colours(), e.rebound ? colour_names(linkB) : e.colours);
      EXPECT_TRUE(Lists::of(linkB) == otherCamera);
    }
  }
}

// The scene switches to the other camera under an open dialog: OK stores the result on the
// camera the dialog was opened for, never on the camera bound by then.
TEST_F(PresetScenarioTest, ResultBelongsToTheCameraTheDialogWasOpenedFor)
{
  for (const Opening &opening : openings()) {
    SCOPED_TRACE(opening.what);
    start_on_camera_a();
    const Lists otherCamera = Lists::of(linkB);
    run_case(opening, [this] { show_scene(sceneB); });
    EXPECT_EQ(ConfigLinkRegistry::instance().current(), linkB);
    EXPECT_TRUE(Lists::of(linkB) == otherCamera);
    opening.expect_stored(linkA);
    EXPECT_EQ(shown_positions(), position_names(linkB));
    EXPECT_EQ(shown_colours(), colour_names(linkB));
  }
}

// OBS exits while a dialog of the dock is open, and the core deletes the dock inside the dialog's
// event loop: the dialogs come back without touching the dock or its lists, and the dock's own
// message box goes with the dock.
TEST_F(PresetScenarioTest, DockDeletedUnderAnOpenDialog)
{
  std::vector<Opening> cases = openings();
  cases.push_back({"screen-mode refusal while streaming",
                   [](MainControlDockWidget *dock) {
                     fe::set_streaming_active(true);
                     dock->form()->combSreenMode->setCurrentIndex(1);
                   },
                   [](QDialog *d) { EXPECT_NE(qobject_cast<QMessageBox *>(d), nullptr); }, nullptr, false});
  for (const Opening &opening : cases) {
    SCOPED_TRACE(opening.what);
    fe::set_streaming_active(false);
    start_on_camera_a();
    const Lists otherCamera = Lists::of(linkB);
    QPointer<QDialog> dialog;
    on_next_dialog<QDialog>([&](QDialog *d) {
      dialog = d;
      MainController::instance().on_frontend_event(OBS_FRONTEND_EVENT_EXIT);
      process_events();
      EXPECT_EQ(dock(), nullptr);
      if (dialog)
        opening.enter(dialog);
    });
    opening.open(dock());
    process_events();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(Lists::of(linkB) == otherCamera);
  }
  fe::set_streaming_active(false);
}

// The camera is unplugged under an open dialog: a change of names is still stored on its
// settings; what needs the camera's present values is dropped with a message.
TEST_F(PresetScenarioTest, CameraUnpluggedUnderAnOpenDialog)
{
  for (const Opening &opening : openings()) {
    SCOPED_TRACE(opening.what);
    replug_camera_a();
    start_on_camera_a();
    const Lists before = Lists::of(linkA);
    const Lists otherCamera = Lists::of(linkB);
    QString message;
    run_case(opening, [&] {
      uvc::sim::unplug(pathA);
      show_scene(sceneB);
      if (opening.reads_camera)
        on_next_dialog<QMessageBox>([&](QMessageBox *box) {
          message = box->text();
          box->accept();
        });
    });
    process_events();
    EXPECT_TRUE(Lists::of(linkB) == otherCamera);
    if (opening.reads_camera) {
      EXPECT_EQ(message, "Webcam.PresetCameraGone");
      EXPECT_TRUE(Lists::of(linkA) == before);
    } else {
      EXPECT_TRUE(message.isEmpty());
      opening.expect_stored(linkA);
    }
  }
}

} // namespace
