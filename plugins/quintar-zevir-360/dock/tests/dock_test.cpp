/*
 * Exercises the camera control dock with gtest against simulated UVC cameras and a faked OBS front
 * end, scenes and procedure handlers. The fixtures plug a simulated camera, put a fake
 * "dshow_input" source for it into a private scene, and either build the dock directly or let
 * MainController build and drive it from its camera poll. Tests then act on the dock's widgets and
 * check three records: the simulator's per-device call log and state, the messages sent through
 * the recorded "void OnProcRecivZevir360Data()" procedure, and the ConfigLink and OBS settings the
 * dock writes. Each fixture's TearDown destroys the dock before the sources, scenes and cameras it
 * was bound to are released, and the camera API singleton is reset on both sides of every test so
 * no state crosses tests.
 */
#include "dock_test_support.hpp"
#include "help_tip.hpp"
#include "main_control_dock_form.hpp"
#include "main_control_dock_widget.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "color_preset_panel.hpp"
#include "config_link_registry.hpp"
#include "control_panel_widget.hpp"
#include "main_controller.hpp"
#include "pan_control_widget.hpp"
#include "preset_position_panel.hpp"
#include "sim_fixture.hpp"
#include "switch_button.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>
#include <util/config-file.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace fe = castkit::testing::frontend;
using namespace quintar::wc;
using castkit::testing::ObsHost;
using castkit::testing::process_events;

namespace {

// Builds the command API's JSON envelope. The command goes between quotes without escaping and the
// parameter is spliced in raw, so the parameter must already be JSON text; command "X" with
// parameter "{}" yields
// {"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":"X","parameter":{}}}.
std::string api_request(const std::string &command, const std::string &parameter)
{
  return R"({"type":"t1","data":{"function":"InvokeOBSQuintarCamera","command":")" + command +
         R"(","parameter":)" + parameter + "}}";
}

// The reply's "data" -> "result" -> "error" text.
std::string api_result(const std::string &command, const std::string &parameter)
{
  // Runs the request through the real CameraApi singleton, so replies depend on whatever camera
  // and ConfigLink are current at the time of the call.
  neb::CJsonObject reply = CameraApi::instance().handle_message(api_request(command, parameter));
  neb::CJsonObject result;
  reply["data"].Get("result", result);
  std::string error;
  result.Get("error", error);
  return error;
}

// Qt's own warnings, captured while a piece of code runs.
class QtMessages {
public:
  // Installs the capturing handler for the object's lifetime and puts back whichever handler was
  // there before, so instances must be destroyed in reverse order of creation to restore the chain
  // correctly.
  QtMessages() { previous = qInstallMessageHandler(&QtMessages::handler); }
  ~QtMessages() { qInstallMessageHandler(previous); }
  static std::vector<std::string> &lines()
  {
    // A function-local static, because the handler is a plain function pointer with no instance to
    // reach; the lines survive every QtMessages object and stay until a caller clears them.
    static std::vector<std::string> all;
    return all;
  }

private:
  // Every message type is recorded, not only warnings, and nothing is passed on to the previous
  // handler while capturing.
  static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
  {
    lines().push_back(text.toStdString());
  }
  QtMessageHandler previous = nullptr;
};

// ---- the form alone ------------------------------------------------------------------------------

TEST(DockForm, EveryNamedControlWithItsClassAndNoUnmatchedSlot)
{
  dock_test::init_qt();
  dock_test::bind_sim_camera();
  QMainWindow window;
  // Cleared first because the store is shared and may still hold lines from earlier tests.
  QtMessages::lines().clear();
  std::unique_ptr<MainControlDockWidget> dock;
  {
    // The capture is scoped to the construction alone, so only messages from building the form and
    // connecting its slots by name are checked, which is where Qt reports an auto-connected slot
    // whose object or signal does not exist.
    QtMessages capture;
    dock = std::make_unique<MainControlDockWidget>(&window, CameraRegistry::instance().current_camera());
  }
  for (const std::string &line : QtMessages::lines())
    EXPECT_EQ(line.find("No matching signal"), std::string::npos) << line;

  // Object name and exact class for every named control; className() is compared as a string, so a
  // promoted widget such as PanControlWidget must report its own class, not its Qt base.
  const struct {
    const char *name;
    const char *cls;
  } widgets[] = {
      {"dockWidgetContents", "QWidget"},
      {"comboBox_Webcams", "QComboBox"},
      {"tabWidget", "QTabWidget"},
      {"tab1", "QWidget"},
      {"scrollArea_2", "QScrollArea"},
      {"PanLayout", "QWidget"},
      {"label", "QLabel"},
      {"buttonPanReset", "QToolButton"},
      {"widget_ControlStick", "QWidget"},
      {"buttonRight", "QPushButton"},
      {"buttonDown", "QPushButton"},
      {"buttonUp", "QPushButton"},
      {"buttonLeft", "QPushButton"},
      {"widget_ControlRocker", "PanControlWidget"},
      {"labelPanBackground", "QLabel"},
      {"widget_ControlPanel", "ControlPanelWidget"},
      {"zoomWidget", "QWidget"},
      {"buttonZoomSubtract", "QToolButton"},
      {"sliderZoom", "QSlider"},
      {"buttonZoomAdd", "QToolButton"},
      {"autoTrackingTips", "QLabel"},
      {"closeAutoTrackingLink", "QLabel"},
      {"buttonRemoteAdjust", "QPushButton"},
      {"line_3", "QFrame"},
      {"combSreenMode", "QComboBox"},
      {"SreenModeTip", "QToolButton"},
      {"combCameraResolution", "QComboBox"},
      {"groupBox", "QGroupBox"},
      {"comboBoxChatroomNoticeFrequency", "QComboBox"},
      {"chatroomNoticeTip", "QToolButton"},
      {"buttonAddPanPosition", "QToolButton"},
      {"widget_PresetPosition", "PresetPositionPanel"},
      {"Advanced", "QWidget"},
      {"btnCompositionEnable", "SwitchButton"},
      {"buttonCompositFull", "QPushButton"},
      {"buttonCompositHalt", "QPushButton"},
      {"buttonCompositHead", "QPushButton"},
      {"buttonGestureSettings", "SwitchButton"},
      {"labelGestureTrackImage", "QLabel"},
      {"button_PlayTrackGestureVideo", "QToolButton"},
      {"buttonGestureTrack", "SwitchButton"},
      {"button_PlayZoomGestureVideo", "QToolButton"},
      {"buttonGestureZoom", "SwitchButton"},
      {"groupBox_AudioMode", "QGroupBox"},
      {"comboBox_AudioMode", "QComboBox"},
      {"tips_AudioMode", "QToolButton"},
      {"buttonAutoTrack", "SwitchButton"},
      {"widgetTrackSpeed", "QWidget"},
      {"comboBoxTrackSpeed", "QComboBox"},
      {"buttonAutoFouce", "SwitchButton"},
      {"sliderFouceRange", "QSlider"},
      {"buttonHDRMode", "SwitchButton"},
      {"buttonMiroMode", "SwitchButton"},
      {"widget_VerticalFlip", "QWidget"},
      {"buttonVerticalFlip", "SwitchButton"},
      {"comboBox_AntiFlicker", "QComboBox"},
      {"ImageSettings", "QWidget"},
      {"scrollAreaImageSetting", "QScrollArea"},
      {"buttonImagesSettingsReset", "QToolButton"},
      {"buttonAutoExposure", "SwitchButton"},
      {"sliderExposure", "QSlider"},
      {"sliderIOS", "QSlider"},
      {"sliderShutterSpeed", "QSlider"},
      {"buttonWhitebalance", "SwitchButton"},
      {"lableColortemperature", "QLabel"},
      {"sliderColortemperature", "QSlider"},
      {"sliderBrightness", "QSlider"},
      {"sliderContrast", "QSlider"},
      {"sliderChroma", "QSlider"},
      {"sliderAcutance", "QSlider"},
      {"tips_ColorPreset", "QToolButton"},
      {"button_AddColorPreset", "QToolButton"},
      {"widget_ColorPresets", "ColorPresetPanel"},
  };
  for (const auto &w : widgets) {
    QWidget *found = dock->findChild<QWidget *>(w.name);
    // ASSERT rather than EXPECT so that a missing child stops the test before found is
    // dereferenced.
    ASSERT_NE(found, nullptr) << w.name;
    EXPECT_STREQ(found->metaObject()->className(), w.cls) << w.name;
  }
  // Tab texts follow the pages; the dock shows tab 0 after its set-up.
  auto *tabs = dock->form()->tabWidget;
  EXPECT_EQ(tabs->widget(0)->objectName(), "tab1");
  // Compared with the next test, where setupUi alone leaves tab 1 current, this shows that the
  // dock's own set-up moves to tab 0.
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(dock->objectName(), "MainControlDockWidget");
  // The dock goes before the cameras are reset so it never outlives the camera it is bound to.
  dock.reset();
  dock_test::reset_cameras();
}

// Only the generated form on a bare QDockWidget, with no simulated camera and no dock class code
// in between.
TEST(DockForm, SetupAloneShowsTheAdvancedTabAndKeepsAGivenName)
{
  dock_test::init_qt();
  QDockWidget dock;
  dock.setObjectName("given");
  Ui::MainControlDockWidget form;
  form.setupUi(&dock);
  // The generated setupUi only names the widget when it has no name yet, so an existing name is
  // kept.
  EXPECT_EQ(dock.objectName(), "given");
  EXPECT_EQ(form.tabWidget->currentIndex(), 1);
  EXPECT_EQ(form.tabWidget->tabText(1), "Webcam.Advanced");
  // Only the minus button repeats while held; with tracking off the zoom slider emits valueChanged
  // on release rather than while dragging.
  EXPECT_TRUE(form.buttonZoomSubtract->autoRepeat());
  EXPECT_FALSE(form.buttonZoomAdd->autoRepeat());
  EXPECT_FALSE(form.sliderZoom->hasTracking());
  EXPECT_EQ(form.scrollAreaImageSetting->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// ---- the dock with simulated cameras ---------------------------------------------------------------

// Presets with names longer than their rows, so that the lists show rows.
void store_long_named_presets(ConfigLink *link)
{
  // ASSERT inside a void helper only returns from the helper; the calling test goes on running
  // after a failure here.
  ASSERT_TRUE(link->set_color_preset("Warm evening studio light", ColorPreset{}));
  ASSERT_TRUE(link->set_color_preset("Cold evening studio light", ColorPreset{}));
  // One position rule whose name is long enough to be wider than its row at the minimum dock
  // width.
  PositionRule rule;
  rule.name = "By the window on the left side of the desk";
  rule.token = 12;
  rule.duration = 30;
  ASSERT_TRUE(link->add_position(rule));
}

// Docks at the minimum width: both models, tall enough for every page and short enough for a
// vertical scroll bar.
struct NarrowDock {
  // Camera model name and serial to plug, and the dock height in pixels; the width is always 340.
  const char *name;
  const char *serial;
  int height;
};
// Every model at both heights; the fitting test below expects a vertical scroll bar exactly when
// the height is under 600, so 420 must scroll and 900 must not in the plain style.
const NarrowDock kNarrowDocks[] = {{"Quintar Webcam", "SERIAL-M1-TALL", 900},
                                   {"Quintar Webcam", "SERIAL-M1-SHORT", 420},
                                   {"Quintar Webcam 2", "SERIAL-M2-TALL", 900},
                                   {"Quintar Webcam 2", "SERIAL-M2-SHORT", 420}};

class DockTest : public dock_test::QtReady, public ::testing::Test {
protected:
  void SetUp() override
  {
    // Starts from a clean host with the fixture's main window, then creates a private scene and
    // makes its source the front end's current scene so added sources are in view.
    dock_test::start_clean(&window);
    scene = obs_scene_create_private("dock scene");
    fe::set_current_scene(obs_scene_get_source(scene));
    // Every message the dock emits through this procedure is recorded here; sent() searches these
    // records.
    notices = &castkit::testing::record_proc("void OnProcRecivZevir360Data()");
    CameraApi::instance().reset();
  }
  void TearDown() override
  {
    // The dock is destroyed first and pending events are run so that deferred deletions and queued
    // slots finish before the front end, sources, scene and cameras they may touch are released.
    dock.reset();
    process_events();
    fe::reset();
    for (obs_source_t *s : sources)
      obs_source_release(s);
    obs_scene_release(scene);
    dock_test::reset_cameras();
    CameraApi::instance().reset();
  }

  // Plugs a camera, puts its source in the scene, makes it current and builds the dock on it.
  std::string bind(const std::string &name = "Quintar Webcam", const std::string &serial = "QW01A000001")
  {
    // The first call builds the dock on the current camera; later calls rebind the same dock with
    // SetCurrentCamera, which lets tests check what a second binding rewires.
    const std::string path = dock_test::bind_sim_camera(name, serial);
    add_source(name, path);
    if (!dock)
      dock = std::make_unique<MainControlDockWidget>(&window, CameraRegistry::instance().current_camera());
    else
      dock->SetCurrentCamera(CameraRegistry::instance().current_camera());
    // Cleared last so the call log holds only what the test does after binding, not the binding's
    // own traffic.
    uvc::sim::clear_calls();
    return path;
  }
  obs_source_t *add_source(const std::string &name, const std::string &path, obs_scene_t *into = nullptr)
  {
    obs_data_t *settings = obs_data_create();
    // The device id is the camera name, a colon and the simulated device path, e.g. "Quintar
    // Webcam:" followed by the path returned from bind_sim_camera.
    obs_data_set_string(settings, "video_device_id", (name + ":" + path).c_str());
    obs_source_t *s = castkit::testing::create_fake_camera(name.c_str(), settings, "dshow_input");
    // The fake source holds its settings, so the local reference is released at once; the source
    // itself is kept in sources and released in TearDown.
    obs_data_release(settings);
    sources.push_back(s);
    obs_scene_add(into ? into : scene, s);
    return s;
  }
  void poll()
  {
    // One synchronisation as if the core had polled: the current camera alone, at index 0.
    std::vector<Camera> list{CameraRegistry::instance().current_camera()};
    dock->UpdateCameras(true, list, 0);
  }
  size_t sent(const std::string &command)
  {
    size_t n = 0;
    // A message counts once if any quoted JSON string in it equals the command, e.g. "\"Reset\""
    // matches a message carrying "Reset" as any string value.
    for (const auto &c : notices->calls())
      n += c.get_string("msg").find("\"" + command + "\"") != std::string::npos;
    return n;
  }
  std::vector<std::string> calls(const std::string &path) { return wc_test::calls_without_status(path); }
  size_t count_calls(const std::string &path, const std::string &prefix)
  {
    size_t n = 0;
    // rfind at position 0 is a starts-with test: prefix "ext.SetPanTiltRelative" matches
    // "ext.SetPanTiltRelative(0,0,5,255)".
    for (const auto &c : calls(path))
      n += c.rfind(prefix, 0) == 0;
    return n;
  }
  Ui::MainControlDockWidget *ui() { return dock->form(); }
  // A fresh dock on a camera with long-named presets, shown and synchronised.
  void show_narrow(const NarrowDock &d)
  {
    // The old dock is dropped so every narrow case starts from a newly built one.
    dock.reset();
    bind(d.name, d.serial);
    // Presets are stored after binding, so the dock is bound again to reload its lists from the
    // ConfigLink.
    store_long_named_presets(ConfigLinkRegistry::instance().current());
    dock->SetCurrentCamera(CameraRegistry::instance().current_camera());
    // 340 is the width the fitting tests treat as the dock's minimum; the window is kept 100
    // pixels taller than the dock.
    dock->resize(340, d.height);
    window.resize(800, d.height + 100);
    window.show();
    dock->show();
    // A poll after showing so every control reflects the camera before any measurement.
    poll();
  }

  QMainWindow window;
  obs_scene_t *scene = nullptr;
  std::vector<obs_source_t *> sources;
  castkit::testing::ProcRecorder *notices = nullptr;
  std::unique_ptr<MainControlDockWidget> dock;
};

// The third case returns to model 1 after model 2 on the same dock, so every shown or hidden
// widget must be switched back, not just set once.
TEST_F(DockTest, ModelBindingTable)
{
  const struct {
    const char *name;
    const char *serial;
    int model;
    const char *title;
  } cases[] = {{"Quintar Webcam", "SERIAL-M1", 1, "Webcam.Title"},
               {"Quintar Webcam 2", "SERIAL-M2", 2, "Webcam.Title2"},
               {"Quintar Webcam", "SERIAL-M1B", 1, "Webcam.Title"}};
  for (const auto &c : cases) {
    // Cleared per case so exactly one "Reset" is expected from each binding.
    notices->clear();
    bind(c.name, c.serial);
    // Model 1 shows the stick, track speed and screen mode; model 2 shows the control panel,
    // vertical flip and audio mode instead.
    const bool m2 = c.model == 2;
    EXPECT_EQ(dock->boundModel(), c.model) << c.serial;
    EXPECT_EQ(dock->windowTitle().toStdString(), c.title) << c.serial;
    EXPECT_EQ(ui()->widget_ControlStick->isHidden(), m2) << c.serial;
    EXPECT_EQ(ui()->widget_ControlPanel->isHidden(), !m2) << c.serial;
    EXPECT_EQ(ui()->widget_VerticalFlip->isHidden(), !m2) << c.serial;
    EXPECT_EQ(ui()->groupBox_AudioMode->isHidden(), !m2) << c.serial;
    EXPECT_EQ(ui()->widgetTrackSpeed->isHidden(), m2) << c.serial;
    EXPECT_EQ(ui()->widget_SreenMode->isHidden(), m2) << c.serial;
    EXPECT_EQ(ui()->label_14->text().toStdString(),
              m2 ? "Webcam.EnableAutoFraming" : "Webcam.EnableAutoTracking");
    // No composition selected, head and half body disabled, one "Reset".
    EXPECT_EQ(dock->compositionStyle(), 0);
    EXPECT_FALSE(ui()->buttonCompositHead->isEnabled());
    EXPECT_FALSE(ui()->buttonCompositHalt->isEnabled());
    EXPECT_EQ(ui()->widget_8->isHidden(), m2);
    EXPECT_EQ(sent("Reset"), 1u) << c.serial;
  }
}

// Pictures of every tab at the dock's minimum width, with the plug-in's texts, in the plain style
// and in OBS's own theme, for a look.
TEST_F(DockTest, RendersEachTab)
{
  for (const NarrowDock &d : kNarrowDocks) {
    // The plug-in's texts stay installed for this dock only and are dropped at the end of each
    // iteration.
    dock_test::PluginTexts texts;
    show_narrow(d);
    for (bool themed : {false, true}) {
      // The theme object is created only for the themed pass; when it is not installed that pass
      // is skipped without a failure, unlike the fitting tests.
      const std::optional<dock_test::ObsTheme> theme =
          themed ? std::make_optional<dock_test::ObsTheme>() : std::nullopt;
      if (themed && !theme->installed())
        continue;
      for (int tab = 0; tab < 3; ++tab) {
        ui()->tabWidget->setCurrentIndex(tab);
        process_events();
        const QImage image = dock->grab().toImage();
        EXPECT_EQ(image.width(), 340);
        // File names join an optional theme prefix, the model, the height, the tab index and its
        // text, e.g. "dock-model-2-420-tab-1-" followed by tab 1's text.
        dock_test::save_render(image, std::string(themed ? "obs-theme-" : "") + "dock-model-" +
                                          std::to_string(dock->boundModel()) + "-" +
                                          std::to_string(d.height) + "-tab-" + std::to_string(tab) + "-" +
                                          ui()->tabWidget->tabText(tab).toStdString());
      }
    }
  }
}

// Model 2's zoom hint, shown while the zoom view panel is at its full view. In the plain style
// and in OBS's theme, whether the theme is there before the dock is built (as in OBS) or comes
// after, from the dock's minimum width to its widest, the hint's label is tall and wide enough
// for every line of it and stays inside the panel, below the full-screen icon.
TEST_F(DockTest, ZoomHintFitsItsLabelUnderTheTheme)
{
  // When OBS's theme is applied: never, before show_narrow builds the dock, or after it is already
  // shown.
  enum class Theme { None, BeforeTheDock, AfterTheDock };
  const struct {
    Theme when;
    NarrowDock dock;
  } cases[] = {{Theme::None, {"Quintar Webcam 2", "SERIAL-M2-PLAIN", 900}},
               {Theme::BeforeTheDock, {"Quintar Webcam 2", "SERIAL-M2-THEMED", 900}},
               {Theme::AfterTheDock, {"Quintar Webcam 2", "SERIAL-M2-RETHEMED", 900}}};
  // Kept for all three cases, unlike the theme, which is declared inside the loop and so removed
  // at the end of each case.
  dock_test::PluginTexts texts;
  for (const auto &[when, m2] : cases) {
    std::optional<dock_test::ObsTheme> theme;
    if (when == Theme::BeforeTheDock)
      theme.emplace();
    show_narrow(m2);
    if (when == Theme::AfterTheDock)
      theme.emplace();
    if (theme) {
      EXPECT_TRUE(theme->installed()) << "OBS's theme is installed with obs-studio";
      // The EXPECT above already records the failure; the case is skipped so nothing below
      // measures an unthemed dock as themed.
      if (!theme->installed())
        continue;
    }
    const std::string style = when == Theme::None            ? "plain"
                              : when == Theme::BeforeTheDock ? "obs-theme-before-the-dock"
                                                             : "obs-theme-after-the-dock";
    ASSERT_EQ(dock->boundModel(), 2);
    ui()->tabWidget->setCurrentIndex(0);
    ControlPanelWidget *panel = ui()->widget_ControlPanel;
    QLabel *tip = panel->tipLabel();
    for (int width : {340, 370, 400}) { // from its minimum to its maximum
      dock->resize(width, m2.height);
      process_events();
      const std::string where = style + ", " + std::to_string(width) + " wide";
      ASSERT_EQ(dock->width(), width) << where;
      ASSERT_TRUE(panel->isFullView()) << where;
      ASSERT_TRUE(tip->isVisible()) << where;
      ASSERT_FALSE(tip->text().isEmpty()) << where;
      // The space the text needs is laid out at the label's inner width with word wrap and a
      // generous 1000 pixel height limit, so the label must be at least as tall and as wide as the
      // wrapped text.
      const QRect inside = tip->contentsRect();
      const QRect needed = tip->fontMetrics().boundingRect(
          QRect(0, 0, inside.width(), 1000), int(tip->alignment()) | Qt::TextWordWrap, tip->text());
      EXPECT_GE(inside.height(), needed.height()) << where << ": \"" << tip->text().toStdString() << "\"";
      EXPECT_GE(inside.width(), needed.width()) << where;
      // The label's geometry is in its parent's coordinates, compared against the panel's own
      // rect.
      EXPECT_TRUE(panel->rect().contains(tip->geometry())) << where;
      // The hint starts at or below the bottom of the marker label, so the two do not overlap.
      EXPECT_GE(tip->y(), panel->markerLabel()->geometry().bottom()) << where;
      // The grab is cropped to the panel by mapping the panel's origin into dock coordinates.
      const QImage image = dock->grab(QRect(panel->mapTo(dock.get(), QPoint(0, 0)), panel->size())).toImage();
      dock_test::save_render(image, "zoom-hint-" + style + "-" + std::to_string(width) + "-wide");
    }
  }
}

TEST_F(DockTest, DirectionButtonsWiredOnceAcrossBindings)
{
  // Two bindings on the same dock: a second connection of the direction buttons would send every
  // move twice.
  const std::string first = bind("Quintar Webcam", "SERIAL-A");
  const QPoint up_at = ui()->buttonUp->pos();
  const std::string second = bind("Quintar Webcam", "SERIAL-B");
  // Rebinding must not move the buttons either.
  EXPECT_EQ(ui()->buttonUp->pos(), up_at);
  uvc::sim::clear_calls();
  // Emitting the signal directly stands in for a mouse press; the second camera must see a
  // video-mode read followed by exactly one relative move.
  ui()->buttonUp->pressed();
  EXPECT_EQ(count_calls(second, "ext.SetPanTiltRelative"), 1u);
  EXPECT_EQ(calls(second),
            (std::vector<std::string>{"ext.GetVideoMode()", "ext.SetPanTiltRelative(0,0,5,255)"}));
  ui()->buttonUp->released();
  // Checked before back(), which is undefined on an empty vector.
  ASSERT_FALSE(calls(second).empty());
  EXPECT_EQ(calls(second).back(), "ext.SetPanTiltRelative(0,0,0,0)");
  // The first camera, no longer bound, receives nothing.
  EXPECT_TRUE(calls(first).empty());
}

TEST_F(DockTest, CameraListShownOnlyForTwoAndNotRebuiltWhenUnchanged)
{
  bind();
  const Camera a = CameraRegistry::instance().current_camera();
  // A second camera made from the first with another device id and serial.
  Camera b = a;
  b.device_id = "Quintar Webcam:other";
  b.serial = "QW01B000002";
  // A single camera with index -1 hides both the camera list and the dock itself.
  dock->UpdateCameras(false, {a}, -1);
  EXPECT_TRUE(ui()->comboBox_Webcams->isHidden());
  EXPECT_TRUE(dock->isHidden());

  int changes = 0;
  QObject::connect(ui()->comboBox_Webcams, qOverload<int>(&QComboBox::currentIndexChanged),
                   [&] { ++changes; });
  // With two cameras the list appears; item text is the name, a dash and, for this serial
  // "QW01B000002", its last six characters "000002".
  dock->UpdateCameras(false, {a, b}, 0);
  EXPECT_FALSE(ui()->comboBox_Webcams->isHidden());
  EXPECT_EQ(ui()->comboBox_Webcams->count(), 2);
  EXPECT_EQ(ui()->comboBox_Webcams->itemText(1).toStdString(), "Quintar Webcam-000002");
  // The same list again, and then only a different selected index, must emit no
  // currentIndexChanged at all.
  dock->UpdateCameras(false, {a, b}, 0);
  EXPECT_EQ(changes, 0);
  dock->UpdateCameras(false, {a, b}, 1);
  EXPECT_EQ(ui()->comboBox_Webcams->currentIndex(), 1);
  EXPECT_EQ(changes, 0);
}

TEST_F(DockTest, WheelChangesNothing)
{
  bind();
  poll();
  for (QWidget *w : std::vector<QWidget *>{ui()->sliderZoom, ui()->combSreenMode, ui()->sliderBrightness}) {
    // Every widget in the list is a slider or a combo box, so when it is not a slider the combo
    // cast is non-null.
    const int before = qobject_cast<QSlider *>(w) ? qobject_cast<QSlider *>(w)->value()
                                                  : qobject_cast<QComboBox *>(w)->currentIndex();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 takes the global position as QPointF; Qt 5's mapToGlobal takes a QPoint, hence the two
    // spellings. An angle delta of (0,-120) is one wheel notch down.
    QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
#else
    QWheelEvent wheel(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
#endif
    // Sent straight to the widget, bypassing focus handling, so the widget itself must ignore the
    // wheel.
    QApplication::sendEvent(w, &wheel);
    const int after = qobject_cast<QSlider *>(w) ? qobject_cast<QSlider *>(w)->value()
                                                 : qobject_cast<QComboBox *>(w)->currentIndex();
    EXPECT_EQ(after, before) << w->objectName().toStdString();
  }
}

TEST_F(DockTest, TabWidths)
{
  bind();
  const struct {
    int width;
    int tab;
  } cases[] = {{210, 50}, {300, 70}, {390, 100}};
  for (const auto &c : cases) {
    // Only the resize event is delivered, with the dock's old size as the previous size, so the
    // dock's reaction to the event is what is tested.
    QResizeEvent event(QSize(c.width, 600), dock->size());
    QApplication::sendEvent(dock.get(), &event);
    EXPECT_EQ(ui()->tabWidget->styleSheet().toStdString(),
              "QTabBar::tab{ width:" + std::to_string(c.tab) + "; }");
    // U+2026 is the ellipsis; tab 0's text must not be cut by the narrower tabs.
    EXPECT_FALSE(ui()->tabWidget->tabText(0).endsWith(QChar(0x2026)));
  }
}

// At the dock's minimum width, with the plug-in's own texts, in the plain style and in OBS's theme
// (which draws group boxes as filled panels), with or without a vertical scroll bar: no tab
// scrolls sideways or cuts a control at its right edge, no one-line caption is shorter than its
// text, and no control touches the side of the panel it sits in.
TEST_F(DockTest, EveryTabFitsTheMinimumWidthWithThePluginsTexts)
{
  // The smallest gap in pixels any leaf control must keep from both sides of its group box.
  constexpr int kPanelInset = 4;
  for (const NarrowDock &c : kNarrowDocks) {
    dock_test::PluginTexts texts;
    show_narrow(c);
    for (bool themed : {false, true}) {
      const std::optional<dock_test::ObsTheme> theme =
          themed ? std::make_optional<dock_test::ObsTheme>() : std::nullopt;
      if (themed) {
        EXPECT_TRUE(theme->installed()) << "OBS's theme is installed with obs-studio";
        if (!theme->installed())
          continue;
      }
      // show_narrow set 340; if the dock refused that width every check below would measure
      // something else.
      ASSERT_EQ(dock->width(), 340);
      QTabWidget *tabs = ui()->tabWidget;
      for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        process_events();
        const std::string where = std::string(themed ? "OBS theme, " : "plain, ") + c.name + " " +
                                  std::to_string(c.height) + " high, tab " + tabs->tabText(tab).toStdString();
        // The first scroll area below the page holds all of that tab's content.
        auto *area = tabs->widget(tab)->findChild<QScrollArea *>();
        ASSERT_NE(area, nullptr) << where;
        QWidget *viewport = area->viewport();
        // The theme's roomier panels may need a scroll bar in the tall dock too.
        if (c.height < 600 || !themed) {
          EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.height < 600) << where;
        }
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << where;
        EXPECT_LE(area->widget()->width(), viewport->width()) << where;
        // Checks every descendant visible within the scroll content, skipping separate windows
        // such as pop-ups.
        for (QWidget *w : area->widget()->findChildren<QWidget *>()) {
          if (!w->isVisibleTo(area->widget()) || w->isWindow())
            continue;
          const std::string name =
              where + ": " + w->objectName().toStdString() + " (" + w->metaObject()->className() + ")";
          // Positions are mapped into viewport coordinates so a widget nested at any depth is
          // compared against the same right edge.
          const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
          EXPECT_LE(r.right(), viewport->width() - 1) << name;
          auto *label = qobject_cast<QLabel *>(w);
          // Word-wrapped labels may break their text, so only single-line labels with text must be
          // as wide as the text's advance.
          if (label && !label->wordWrap() && !label->text().isEmpty()) {
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
                << name << " \"" << label->text().toStdString() << "\"";
          }
          // A control (a widget with no visible widget inside) in a panel keeps off its sides.
          QGroupBox *panel = nullptr;
          // The nearest group box between the widget and the scroll content, if there is one.
          for (QWidget *p = w->parentWidget(); p && p != area->widget() && !panel; p = p->parentWidget())
            panel = qobject_cast<QGroupBox *>(p);
          // A widget counts as a control when none of its children is a visible, non-window
          // widget.
          const bool control = std::none_of(w->children().begin(), w->children().end(), [&](QObject *o) {
            auto *child = qobject_cast<QWidget *>(o);
            return child && !child->isWindow() && child->isVisibleTo(w);
          });
          if (panel && control) {
            const QRect in_panel(w->mapTo(panel, QPoint(0, 0)), w->size());
            EXPECT_GE(in_panel.left(), kPanelInset) << name << " in " << panel->objectName().toStdString();
            // A panel 300 pixels wide allows a control's right edge at 295 at most.
            EXPECT_LE(in_panel.right(), panel->width() - 1 - kPanelInset)
                << name << " in " << panel->objectName().toStdString();
          }
        }
      }
    }
  }
}

TEST_F(DockTest, ResolutionsListedOnceAndTheSourceFitOnceForTwoPolls)
{
  const std::string path = bind();
  uvc::sim::update(path, [](auto &s) {
    // Two landscape modes with standard ratios, one with no named ratio, and one portrait mode.
    s.formats = {{1920, 1080, 30}, {640, 480, 30}, {1000, 700, 30}, {1080, 1920, 30}};
  });
  notices->clear();
  poll();
  // Two polls with the same modes must send the status message only once.
  poll();
  QStringList texts;
  for (int i = 0; i < ui()->combCameraResolution->count(); ++i)
    texts << ui()->combCameraResolution->itemText(i);
  EXPECT_TRUE(texts.contains("1920x1080\t16:9")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("640x480\t4:3"));
  // Only the listed ratios get a tab and ratio suffix; 1000x700 is shown as bare numbers.
  EXPECT_TRUE(texts.contains("1000x700"));
  EXPECT_EQ(ui()->combCameraResolution->currentText(), "1920x1080\t16:9");
  std::string all;
  for (const auto &c : notices->calls())
    all += c.get_string("msg") + "\n";
  EXPECT_EQ(sent("GetCameraStatus"), 1u) << all;

  // Landscape at 1920x1080: the item is stretched to the canvas.
  obs_sceneitem_t *item = obs_scene_sceneitem_from_source(scene, sources.back());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(obs_sceneitem_get_bounds_type(item), OBS_BOUNDS_STRETCH);

  // Portrait play resolution: fitted inside, and reported once more.
  uvc::sim::update(path, [](auto &s) {
    s.play_width = 1080;
    s.play_height = 1920;
  });
  // A portrait play size switches the item to fit inside the canvas and sends the status message a
  // second time.
  poll();
  EXPECT_EQ(obs_sceneitem_get_bounds_type(item), OBS_BOUNDS_SCALE_INNER);
  EXPECT_EQ(sent("GetCameraStatus"), 2u);
  obs_sceneitem_release(item);
}

TEST_F(DockTest, ChoosingAResolutionWritesTheWholeText)
{
  bind();
  poll();
  // The items hold the whole text, tab and ratio included, and that whole text is what reaches the
  // source settings.
  const int index = ui()->combCameraResolution->findText("1280x720\t16:9");
  ASSERT_GE(index, 0);
  ui()->combCameraResolution->setCurrentIndex(index);
  obs_data_t *settings = obs_source_get_settings(sources.back());
  EXPECT_EQ(obs_data_get_int(settings, "res_type"), 1);
  EXPECT_STREQ(obs_data_get_string(settings, "resolution"), "1280x720\t16:9");
  obs_data_release(settings);
}

TEST_F(DockTest, ExposureShownRoundedWithNothingWrittenBack)
{
  const std::string path = bind();
  // Each value is shown as ev times ten, rounded: -7, 3, -29 and 11.
  const float values[] = {-0.7f, 0.3f, -2.9f, 1.1f};
  for (float ev : values) {
    uvc::sim::update(path, [ev](auto &s) { s.exposure_compensation = ev; });
    poll(); // a first poll may move the slider from elsewhere
    uvc::sim::clear_calls();
    // The second poll with the camera unchanged must leave the camera alone: showing a value must
    // never write it back.
    poll();
    EXPECT_EQ(ui()->sliderExposure->value(), static_cast<int>(std::lround(ev * 10))) << ev;
    EXPECT_EQ(count_calls(path, "ext.SetExposureCompensation"), 0u) << ev;
  }
  // The last value, 1.1, is still shown.
  EXPECT_EQ(ui()->sliderExposure->value(), 11);
  // A user change does write: -7 on the slider sends -0.7 and labels it "-0.7EV".
  ui()->sliderExposure->setValue(-7);
  EXPECT_EQ(calls(path).back(), "ext.SetExposureCompensation(-0.7)");
  EXPECT_EQ(ui()->labelExposure->text(), "-0.7EV");
}

// A camera reporting an exposure compensation the slider cannot show (one stored beyond the
// camera's range is applied as it is): the row shows the nearest end of the slider, and the
// camera keeps its value, whichever value the slider stood on before.
TEST_F(DockTest, ExposureBeyondTheSliderShowsItsEndWithNothingWrittenBack)
{
  const std::string path = bind();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float ev;
    int slider;
    const char *label;
  } cases[] = {{FLT_MAX, 30, "3.0EV"},         {-FLT_MAX, -30, "-3.0EV"}, {214748368.0f, 30, "3.0EV"},
               {-214748368.0f, -30, "-3.0EV"}, {3.06f, 30, "3.0EV"},      {nan, 0, "0.0EV"}};
  // Starting from 1.2 EV and from -1.2 EV, so a passing case cannot simply be the slider keeping
  // its old value.
  for (const int before : {12, -12}) {
    for (const auto &c : cases) {
      uvc::sim::update(path, [before](auto &s) { s.exposure_compensation = before / 10.0f; });
      poll();
      ASSERT_EQ(ui()->sliderExposure->value(), before);
      uvc::sim::update(path, [&c](auto &s) { s.exposure_compensation = c.ev; });
      uvc::sim::clear_calls();
      poll();
      EXPECT_EQ(ui()->sliderExposure->value(), c.slider) << c.ev << " from " << before;
      EXPECT_EQ(ui()->labelExposure->text().toStdString(), c.label) << c.ev << " from " << before;
      EXPECT_EQ(count_calls(path, "ext.SetExposureCompensation"), 0u) << c.ev << " from " << before;
      const float held = uvc::sim::state(path).exposure_compensation;
      // NaN never equals itself, so it needs its own comparison.
      EXPECT_TRUE(held == c.ev || (std::isnan(held) && std::isnan(c.ev))) << c.ev << " from " << before;
    }
  }
}

TEST_F(DockTest, HdrDisablesTheExposureControls)
{
  const std::string path = bind();
  // With HDR on, exposure is locked: the switch and slider are disabled and their row's tooltip
  // explains why.
  uvc::sim::update(path, [](auto &s) { s.extend[uvc::ExtendFuncHDR] = true; });
  poll();
  EXPECT_FALSE(ui()->buttonAutoExposure->isEnabled());
  EXPECT_FALSE(ui()->sliderExposure->isEnabled());
  EXPECT_EQ(ui()->widget_ImageExposure->toolTip(), "Webcam.DisabledExposureTips");
  EXPECT_TRUE(ui()->buttonHDRMode->isChecked());
}

TEST_F(DockTest, ShutterIndexTable)
{
  const std::string path = bind();
  uvc::sim::update(path, [](auto &s) {
    // Manual exposure so the shutter slider is driven by the reported shutter against this
    // six-entry list.
    s.shutter_speeds = {1000, 500, 250, 120, 60, 30};
    s.auto_exposure = false;
  });
  const struct {
    int shutter;
    int index;
  } cases[] = {{30, 5}, {100, 3}, {5000, 5}, {1000, 0}};
  for (const auto &c : cases) {
    uvc::sim::update(path, [&](auto &s) { s.shutter = c.shutter; });
    uvc::sim::clear_calls();
    poll();
    EXPECT_EQ(ui()->sliderShutterSpeed->value(), c.index) << c.shutter;
    // The label always shows the camera's own value, even when it is not in the list.
    EXPECT_EQ(ui()->labelShutterSpeed->text().toStdString(), "1/" + std::to_string(c.shutter));
    EXPECT_EQ(count_calls(path, "uvc.SetShutterSpeed"), 0u);
  }
}

TEST_F(DockTest, AutoExposureOffSendsIso1200AndShutter160)
{
  const std::string path = bind();
  // 160 sits at index 3 of this list, which is where the slider must land.
  uvc::sim::update(path, [](auto &s) { s.shutter_speeds = {1000, 500, 250, 160, 60, 30}; });
  poll();
  uvc::sim::clear_calls();
  ui()->buttonAutoExposure->setChecked(true);
  dock_test::press(ui()->buttonAutoExposure, QPoint(2, 2));
  EXPECT_EQ(ui()->sliderIOS->value(), 1200);
  EXPECT_EQ(ui()->labelIOS->text(), "1200");
  EXPECT_EQ(ui()->labelShutterSpeed->text(), "1/160");
  EXPECT_EQ(ui()->sliderShutterSpeed->value(), 3);
  const auto sent_calls = calls(path);
  // Both values must also have reached the camera, in any order among the calls.
  EXPECT_NE(std::find(sent_calls.begin(), sent_calls.end(), "ext.SetISOValue(1200)"), sent_calls.end());
  EXPECT_NE(std::find(sent_calls.begin(), sent_calls.end(), "uvc.SetShutterSpeed(160)"), sent_calls.end());
}

TEST_F(DockTest, ZoomPlusFrom100EndsAt107)
{
  const std::string path = bind();
  poll();
  ASSERT_EQ(ui()->sliderZoom->value(), 100);
  // The slider's single step is 1, yet one "+" moves 100 to 107, so the button uses its own step.
  ASSERT_EQ(ui()->sliderZoom->singleStep(), 1);
  ui()->buttonZoomAdd->click();
  EXPECT_EQ(ui()->sliderZoom->value(), 107);
  EXPECT_EQ(uvc::sim::state(path).zoom, 107);
  // At the maximum "+" keeps it there.
  ui()->sliderZoom->setValue(400);
  // Already at 400, "+" leaves the value there but the absolute zoom is still sent.
  ui()->buttonZoomAdd->click();
  EXPECT_EQ(ui()->sliderZoom->value(), 400);
  EXPECT_EQ(calls(path).back(), "uvc.SetZoomAbsolute(400)");
}

TEST_F(DockTest, ZoomMovedElsewhereFollowsWithoutACommand)
{
  const std::string path = bind();
  poll();
  // A zoom changed outside the dock is shown on the slider without any zoom command being sent
  // back.
  uvc::sim::update(path, [](auto &s) { s.zoom = 250; });
  uvc::sim::clear_calls();
  poll();
  EXPECT_EQ(ui()->sliderZoom->value(), 250);
  EXPECT_EQ(count_calls(path, "uvc.SetZoomAbsolute"), 0u);
}

TEST_F(DockTest, TrackingTipAndItsLink)
{
  const std::string path = bind();
  uvc::sim::update(path, [](auto &s) { s.video_mode = uvc::VideoModeTrack; });
  // Window and dock are shown because isVisible() is false for any widget whose ancestors are
  // hidden.
  window.show();
  dock->show();
  poll();
  EXPECT_TRUE(ui()->buttonAutoTrack->isChecked());
  EXPECT_FALSE(ui()->autoTrackingTips->isVisible());

  // A remote pan/tilt command while tracking shows the tip.
  CameraApi::instance().handle_message(api_request("SetPanTitlValue", R"({"x":10,"y":0,"move":true})"));
  // With no move callback on the rocker, pressing and releasing "up" cannot reach the camera
  // through it.
  ui()->widget_ControlRocker->setMoveCallback(nullptr);
  ui()->buttonUp->pressed();
  ui()->buttonUp->released();
  EXPECT_TRUE(ui()->autoTrackingTips->isVisible());
  EXPECT_TRUE(ui()->closeAutoTrackingLink->isVisible());
  EXPECT_NE(ui()->closeAutoTrackingLink->text().indexOf("<u>Webcam.DisableAutoTrackingLink</u>"), -1);

  // Still active: stays. Quiet for more than 2 s: the next poll hides it.
  poll();
  EXPECT_TRUE(ui()->autoTrackingTips->isVisible());
  // The stored time is pushed three seconds into the past, more than the two-second quiet period,
  // so the next poll hides the tip.
  dock->setLastPanTiltTime(dock->lastPanTiltTime() - 3);
  poll();
  EXPECT_FALSE(ui()->autoTrackingTips->isVisible());

  // The link switches tracking and AI zoom off and reports the status.
  ui()->buttonUp->pressed();
  ui()->buttonUp->released();
  ASSERT_TRUE(ui()->closeAutoTrackingLink->isVisible());
  notices->clear();
  uvc::sim::clear_calls();
  // Clicking the link turns tracking off on the device, sends the work call with both arguments
  // zero, and sends one status message.
  dock_test::press(ui()->closeAutoTrackingLink, QPoint(3, 3));
  EXPECT_FALSE(ui()->autoTrackingTips->isVisible());
  EXPECT_EQ(uvc::sim::state(path).video_mode, uvc::VideoModeOff);
  const auto sent_calls = calls(path);
  EXPECT_NE(std::find(sent_calls.begin(), sent_calls.end(), "ext.EnableExtendFuncWork(0,0)"),
            sent_calls.end());
  EXPECT_EQ(sent("GetCameraStatus"), 1u);
  poll();
  // The switch follows the device only at the next poll.
  EXPECT_FALSE(ui()->buttonAutoTrack->isChecked());
}

TEST_F(DockTest, CompositionButtonsAndSwitch)
{
  const std::string path = bind();
  poll();
  // A style chosen: the device takes it with AI zoom, the picture shows it selected.
  ui()->buttonCompositHalt->setEnabled(true);
  ui()->buttonCompositHalt->click();
  EXPECT_EQ(uvc::sim::state(path).composition_style, uvc::CompositionStyleHalfBody);
  // Styles as the dock reports them: 0 none, 2 half body, 3 full body.
  EXPECT_EQ(dock->compositionStyle(), 2);
  ui()->buttonCompositFull->click();
  EXPECT_EQ(dock->compositionStyle(), 3);
  EXPECT_NE(ui()->fullBodyTipLayout->count(), 0); // the full-body hint is under the buttons

  // The switch off: tracking and AI zoom leave the device, nothing is selected any more.
  ui()->btnCompositionEnable->setChecked(true);
  // Turning composition off also clears the selection, disables the head and half-body buttons and
  // empties the full-body hint.
  dock_test::press(ui()->btnCompositionEnable, QPoint(2, 2));
  EXPECT_EQ(uvc::sim::state(path).video_mode, uvc::VideoModeOff);
  EXPECT_EQ(dock->compositionStyle(), 0);
  EXPECT_FALSE(ui()->buttonCompositHead->isEnabled());
  EXPECT_FALSE(ui()->buttonCompositHalt->isEnabled());
  EXPECT_EQ(ui()->fullBodyTipLayout->count(), 0);
}

TEST_F(DockTest, FullBodyOnModel2SendsNothing)
{
  const std::string path = bind("Quintar Webcam 2", "SERIAL-M2");
  poll();
  uvc::sim::clear_calls();
  // Enabled by hand; on model 2 the click must neither reach the camera nor select a style.
  ui()->buttonCompositFull->setEnabled(true);
  ui()->buttonCompositFull->click();
  EXPECT_TRUE(calls(path).empty());
  EXPECT_EQ(dock->compositionStyle(), 0);
}

TEST_F(DockTest, AutoTrackingOnRecentresAndReports)
{
  const std::string path = bind();
  poll();
  // The camera is moved off centre and zoomed in before tracking starts.
  uvc::sim::update(path, [](auto &s) {
    s.pan = 30;
    s.zoom = 200;
  });
  notices->clear();
  // Turning tracking on recentres pan to 0, sets zoom back to 100 on the device and the slider,
  // and sends one "Reset" then one status message.
  dock_test::press(ui()->buttonAutoTrack, QPoint(2, 2));
  const auto state = uvc::sim::state(path);
  EXPECT_EQ(state.video_mode, uvc::VideoModeTrack);
  EXPECT_EQ(state.pan, 0);
  EXPECT_EQ(state.zoom, 100);
  EXPECT_EQ(ui()->sliderZoom->value(), 100);
  EXPECT_EQ(sent("Reset"), 1u);
  EXPECT_EQ(sent("GetCameraStatus"), 1u);
  // The last message is the status, after the reset.
  EXPECT_NE(notices->last().get_string("msg").find("\"GetCameraStatus\""), std::string::npos);

  // A second press turns tracking and AI zoom both off.
  dock_test::press(ui()->buttonAutoTrack, QPoint(2, 2));
  EXPECT_EQ(uvc::sim::state(path).video_mode, uvc::VideoModeOff);
  EXPECT_FALSE(uvc::sim::state(path).extend[uvc::ExtendFuncAIZoom]);
}

TEST_F(DockTest, WithoutTrackingManualMovesShowNoTip)
{
  bind();
  window.show();
  dock->show();
  poll();
  // Manual moves without tracking must not show the tracking tip.
  ui()->buttonUp->pressed();
  ui()->buttonUp->released();
  EXPECT_FALSE(ui()->autoTrackingTips->isVisible());
}

TEST_F(DockTest, ScreenModeRefusalTable)
{
  bind();
  poll();
  const struct {
    const char *active;
    // Each case sets one output active through the fake front end and names the refusal text
    // expected for it.
    std::function<void(bool)> set;
    const char *message;
  } cases[] = {
      {"streaming", fe::set_streaming_active, "Webcam.CloseStreamingMessage"},
      {"recording", fe::set_recording_active, "Webcam.CloseRecordingMessage"},
      {"virtual camera", fe::set_virtualcam_active, "Webcam.CloseVirtualCamMessage"},
  };
  ConfigLink *link = ConfigLinkRegistry::instance().current();
  ASSERT_NE(link, nullptr);
  for (const auto &c : cases) {
    c.set(true);
    std::string shown;
    // The dialog handler is armed before the change, since the box opens while the change is
    // handled or later from the event loop.
    dock_test::on_next_dialog<QMessageBox>([&](QMessageBox *box) {
      shown = box->text().toStdString();
      EXPECT_EQ(box->windowTitle(), "information");
      box->accept();
    });
    ui()->combSreenMode->setCurrentIndex(1);
    // Waits for the box rather than assuming it was shown synchronously.
    EXPECT_TRUE(castkit::testing::process_events_until([&] { return !shown.empty(); })) << c.active;
    // The output is switched off again before the checks so the next case sees only its own output
    // running.
    c.set(false);
    EXPECT_EQ(shown, c.message) << c.active;
    // A refused change is undone: the combo is back on landscape and the stored mode stays 0.
    EXPECT_EQ(ui()->combSreenMode->currentIndex(), 0) << c.active;
    EXPECT_EQ(link->screen_mode(), 0) << c.active;
  }
  // The multi-output plug-in streaming.
  auto &relay =
      castkit::testing::record_proc("void __quintar_relay_cast_GetStreamingActive()", [](calldata_t *cd) {
        castkit::testing::write_through<bool>(cd, "active", true);
      });
  std::string shown;
  dock_test::on_next_dialog<QMessageBox>([&](QMessageBox *box) {
    shown = box->text().toStdString();
    box->accept();
  });
  ui()->combSreenMode->setCurrentIndex(1);
  EXPECT_TRUE(castkit::testing::process_events_until([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, "Webcam.CloseStreamingMessage");
  EXPECT_EQ(link->screen_mode(), 0);
  // The relay now reports inactive, so nothing blocks the change.
  relay.set_reply([](calldata_t *cd) { castkit::testing::write_through<bool>(cd, "active", false); });

  // Nothing runs: the canvas really becomes portrait.
  ui()->combSreenMode->setCurrentIndex(1);
  EXPECT_EQ(link->screen_mode(), 1);
  obs_video_info ovi{};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  // Portrait swaps the canvas: base 1080x1920 and output 720x1280.
  EXPECT_EQ(ovi.base_width, 1080u);
  EXPECT_EQ(ovi.base_height, 1920u);
  EXPECT_EQ(ovi.output_width, 720u);
  EXPECT_EQ(ovi.output_height, 1280u);
  // Back to landscape for the other tests.
  ui()->combSreenMode->setCurrentIndex(0);
  EXPECT_EQ(link->screen_mode(), 0);
  ASSERT_TRUE(obs_get_video_info(&ovi));
  EXPECT_EQ(ovi.base_width, 1920u);
}

TEST_F(DockTest, UnknownAudioModeLeavesComboAndCameraAlone)
{
  const std::string path = bind("Quintar Webcam 2", "SERIAL-M2");
  poll();
  const int before = ui()->comboBox_AudioMode->currentIndex();
  // Mode 7 is a value the combo has no entry for.
  uvc::sim::update(path, [](auto &s) { s.audio_mode = static_cast<uvc::AudioCaptureMode>(7); });
  uvc::sim::clear_calls();
  poll();
  // The combo keeps its selection and nothing is sent to correct the camera.
  EXPECT_EQ(ui()->comboBox_AudioMode->currentIndex(), before);
  EXPECT_EQ(count_calls(path, "ext.SetAudioCaptureMode"), 0u);
}

TEST_F(DockTest, UnreadFocusRangeIsNeverSent)
{
  const std::string path = bind();
  uvc::sim::update(path, [](auto &s) {
    // Manual focus with a known stored focus of 612.
    s.auto_focus = false;
    s.focus_range = {0, 1023, 1, 0, 612, 0};
    s.focus = 612;
  });
  // The range read fails, so the slider has no range to map into and no absolute focus may be
  // sent.
  uvc::sim::fail(path, "GetFocusAbsoluteRange");
  uvc::sim::clear_calls();
  poll();
  EXPECT_FALSE(ui()->widgetAutoFouce->isHidden());
  EXPECT_EQ(count_calls(path, "uvc.SetFocusAbsolute"), 0u);
  uvc::sim::fail(path, "GetFocusAbsoluteRange", 0);
  // After the second fail call the next poll sets the slider to the stored 612.
  poll();
  EXPECT_EQ(ui()->sliderFouceRange->value(), 612);
}

TEST_F(DockTest, ChatroomFrequencyNotifiesOnlyOnChange)
{
  bind();
  ConfigLink *link = ConfigLinkRegistry::instance().current();
  ASSERT_EQ(ui()->comboBoxChatroomNoticeFrequency->currentText(), "30");
  notices->clear();
  // The items carry their minutes as data, so the entry is found by value rather than by text.
  ui()->comboBoxChatroomNoticeFrequency->setCurrentIndex(ui()->comboBoxChatroomNoticeFrequency->findData(15));
  EXPECT_EQ(link->chatroom_notice_frequency(), 15);
  // One change sends each of these two messages exactly once.
  EXPECT_EQ(sent("AllPresetPosition"), 1u);
  EXPECT_EQ(sent("TokenStatusUpdate"), 1u);
}

TEST_F(DockTest, DestroyedDockIsNoLongerThePanTiltObserver)
{
  const std::string path = bind();
  uvc::sim::update(path, [](auto &s) { s.video_mode = uvc::VideoModeTrack; });
  poll();
  dock.reset();
  // A remote pan/tilt command after the dock is gone must not reach it.
  CameraApi::instance().handle_message(api_request("SetPanTitlValue", R"({"x":10,"y":0,"move":true})"));
  SUCCEED();
}

TEST_F(DockTest, HoverOnATipButtonShowsItsTipAfterItRests)
{
  bind();
  dock->show();
  // The tip button needs mouse tracking to receive moves with no button held.
  EXPECT_TRUE(ui()->tips_ColorPreset->hasMouseTracking());
  EXPECT_EQ(dock->TipTextFor(ui()->tips_ColorPreset), "Webcam.ColorPresetTips");
  // The cursor is parked away first so the move below is a real entry onto the button.
  QCursor::setPos(QPoint(30, 30));
  dock_test::move(ui()->tips_ColorPreset, QPoint(3, 3), Qt::NoButton);
  // The tip appears after the pointer rests, hence the wait.
  EXPECT_TRUE(castkit::testing::process_events_until([] { return QHelpTip::isVisible(); }));
}

// The shown text of a button when it is a beginning of its text followed by an ellipsis: a plain
// button with that text in the same place paints the same pixels. Empty when none does.
QString shown_as_elided(QPushButton *button)
{
  // Renders the real button, then a plain QPushButton with the same parent and geometry is painted
  // with ever shorter prefixes plus an ellipsis.
  const QImage shown = dock_test::render(button);
  QPushButton reference(button->parentWidget());
  reference.setGeometry(button->geometry());
  reference.show();
  const QString text = button->text();
  // The longest match wins: for "Warm" it tries "War…", "Wa…", "W…" and finally "…" alone.
  for (int n = static_cast<int>(text.size()) - 1; n >= 0; --n) {
    reference.setText(text.left(n) + QChar(0x2026));
    if (dock_test::render(&reference) == shown)
      return reference.text();
  }
  // The stack reference is destroyed on return and removes itself from the parent.
  return QString();
}

TEST_F(DockTest, LongPresetNamesAreElidedAtTheEndWithTheWholeNameAsTip)
{
  dock_test::PluginTexts texts;
  show_narrow(kNarrowDocks[0]);

  // Color preset name buttons live on tab 2 and position rows on tab 0, so each button is checked
  // with its own tab shown.
  std::vector<std::pair<int, QPushButton *>> buttons; // tab, name button
  for (ColorPresetItem *item : ui()->widget_ColorPresets->Items())
    buttons.emplace_back(2, item->findChild<QPushButton *>());
  for (PositionWidget *row : ui()->widget_PresetPosition->Rows())
    buttons.emplace_back(0, row->findChild<QPushButton *>());
  // Two color presets and one position rule were stored by show_narrow.
  ASSERT_EQ(buttons.size(), 3u);
  for (const auto &[tab, button] : buttons) {
    ui()->tabWidget->setCurrentIndex(tab);
    process_events();
    const QString name = button->text(); // the whole name: rows are told apart by it
    const std::string what = name.toStdString();
    // Asserts the name really overflows its button, otherwise the eliding check would be
    // meaningless.
    ASSERT_LT(button->width(), button->fontMetrics().horizontalAdvance(name)) << what;
    const QString shown = shown_as_elided(button);
    EXPECT_FALSE(shown.isEmpty()) << what;
    // At least six characters, ellipsis included, remain visible.
    EXPECT_GE(shown.size(), 6) << what;

    // A ToolTip help event sent straight to the button must show the whole name.
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &tip);
    EXPECT_TRUE(QToolTip::isVisible()) << what;
    EXPECT_EQ(QToolTip::text(), name);
    QToolTip::hideText();
  }
}

// ---- presets through the real command API ----------------------------------------------------------

class DockApiTest : public DockTest {
protected:
  void SetUp() override
  {
    DockTest::SetUp();
    // Binds a camera and its source before the controller exists, so init and update_camera see
    // them.
    path = dock_test::bind_sim_camera();
    add_source("Quintar Webcam", path);
    register_main_control_dock();
    ASSERT_TRUE(MainController::instance().init());
    MainController::instance().update_camera(CameraRegistry::instance().current_camera());
    // The dock is owned by MainController; the fixture's own dock member is never set in these
    // tests.
    controlled = dynamic_cast<MainControlDockWidget *>(MainController::instance().main_widget());
    ASSERT_NE(controlled, nullptr);
    link = ConfigLinkRegistry::instance().current();
    ASSERT_NE(link, nullptr);
  }
  void TearDown() override
  {
    // The controller is reset and the factory cleared before the base TearDown releases sources
    // and cameras.
    MainController::instance().reset();
    set_dock_factory(nullptr);
    DockTest::TearDown();
  }

  std::string path;
  MainControlDockWidget *controlled = nullptr;
  ConfigLink *link = nullptr;
};

TEST_F(DockApiTest, PresetCommandsReachTheDocksLists)
{
  const struct {
    const char *command;
    const char *parameter;
    const char *error;
  } cases[] = {
      {"SetPresetPosition", R"({"action":"add","name":"first","token":3,"duration":9})", "ok"},
      {"SetPresetPosition", R"({"action":"add","name":"second"})", "ok"},
      {"SetPresetPosition", R"({"action":"remove","name":"unknown"})", "ok"},
      {"SetPresetPosition", R"({"action":"move_up","name":"first"})", "param error"},
      {"SetPresetPosition", R"({"action":"modify","old_name":"second","name":"first"})",
       "SDK call return false"},
      {"SetPresetColor", R"({"action":"add","name":"warm"})", "ok"},
      {"SetPresetColor", R"({"action":"modify","old_name":"warm","name":"warm"})", "ok"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(api_result(c.command, c.parameter), c.error) << c.command << " " << c.parameter;
  // The commands must reach the lists of the dock the controller shows, not just the stored
  // config.
  const auto rows = controlled->form()->widget_PresetPosition->Rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->Name(), "first");
  EXPECT_EQ(controlled->form()->widget_ColorPresets->Items().size(), 1);
}

TEST_F(DockApiTest, NonAsciiColourPresetNameRoundTrips)
{
  const std::string name = "\u6696\u8272 \u00e9t\u00e9";                  // JSON escapes
  const std::string bytes = "\xE6\x9A\x96\xE8\x89\xB2 \xC3\xA9t\xC3\xA9"; // the same in UTF-8
  // The parameter text is built from name; the stored preset, the list item's UTF-8 and the
  // AllPresetColor reply must all hold bytes.
  EXPECT_EQ(api_result("SetPresetColor", R"({"action":"add","name":")" + name + "\"}"), "ok");
  EXPECT_TRUE(link->has_color_preset(bytes));
  const auto items = controlled->form()->widget_ColorPresets->Items();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->Name().toUtf8().toStdString(), bytes);
  neb::CJsonObject reply = CameraApi::instance().handle_message(api_request("AllPresetColor", "{}"));
  EXPECT_NE(reply.ToString().find(bytes), std::string::npos) << reply.ToString();
}

// ---- the dock driven by the core's poll ------------------------------------------------------------

// The dock as OBS runs it: the core creates, binds and synchronises it from its camera poll, with
// the cameras of the current scene.
class DockPollTest : public DockTest {
protected:
  void SetUp() override
  {
    DockTest::SetUp();
    // Only the factory and the controller are set up; no camera is plugged, so the first core_poll
    // creates the dock.
    register_main_control_dock();
    ASSERT_TRUE(MainController::instance().init());
  }
  void TearDown() override
  {
    MainController::instance().reset();
    set_dock_factory(nullptr);
    DockTest::TearDown();
    // Scenes are released last, after the base has removed the dock and sources that sat in them.
    for (obs_scene_t *s : scenes)
      obs_scene_release(s);
  }
  // Plugs a camera in and puts its source into a scene (the current one by default).
  std::string plug(const std::string &name, const std::string &serial, obs_scene_t *into = nullptr)
  {
    const std::string path = dock_test::bind_sim_camera(name, serial);
    add_source(name, path, into);
    return path;
  }
  obs_scene_t *new_scene(const char *name)
  {
    scenes.push_back(obs_scene_create_private(name));
    return scenes.back();
  }
  void show_scene(obs_scene_t *s) { fe::set_current_scene(obs_scene_get_source(s)); }
  // One round of the core's poll; the dock it drives.
  MainControlDockWidget *core_poll()
  {
    // One poll round; the result is null when the controller has no widget or it is not the dock.
    MainController::instance().poll_cameras();
    return dynamic_cast<MainControlDockWidget *>(MainController::instance().main_widget());
  }
  Ui::MainControlDockWidget *form()
  {
    auto *d = dynamic_cast<MainControlDockWidget *>(MainController::instance().main_widget());
    // Null when there is no dock, so tests check core_poll's result before using it.
    return d ? d->form() : nullptr;
  }
  std::vector<obs_scene_t *> scenes;
};

TEST_F(DockPollTest, ZoomedInModel2KeepsItsZoomViewAcrossPolls)
{
  const std::string path = plug("Quintar Webcam 2", "SERIAL-M2");
  ASSERT_NE(core_poll(), nullptr);
  ControlPanelWidget *panel = form()->widget_ControlPanel;
  ASSERT_TRUE(panel->isFullView());                  // zoom 100, the minimum
  ASSERT_EQ(uvc::sim::state(path).aux.zoom, 0xFFFF); // the host frame is not reported

  // The slider writes the camera at once; the zoom view changes only on the next poll.
  form()->sliderZoom->setValue(170);
  ASSERT_EQ(uvc::sim::state(path).zoom, 170);
  core_poll();
  EXPECT_FALSE(panel->isFullView());
  EXPECT_EQ(panel->zoomValue(), 170);
  QLabel *marker = panel->markerLabel();
  // Zoomed in, the marker covers only part of the picture.
  EXPECT_LT(marker->width(), panel->pictureRect().width());

  // The marker drags and the camera is sent the new host frame with the slider's zoom.
  uvc::sim::clear_calls();
  const QPoint start = marker->pos();
  dock_test::enter(marker);
  dock_test::press(marker, QPoint(10, 10));
  // Pressed at (10,10) and moved to (-10,10): the marker moves 20 pixels left and one host frame
  // is sent with the slider's zoom 170 as its first argument.
  dock_test::move(marker, QPoint(-10, 10));
  dock_test::leave(marker);
  EXPECT_EQ(marker->pos(), start - QPoint(20, 0));
  EXPECT_EQ(count_calls(path, "ext.SetHostPTZ(170,"), 1u);

  // A camera that never reports its host frame: polls keep the zoom and the place the user chose.
  uvc::sim::update(path, [](auto &s) { s.aux = uvc::VideoModeAuxiliaryData{}; });
  const QPoint chosen = marker->pos();
  core_poll();
  core_poll();
  EXPECT_FALSE(panel->isFullView());
  EXPECT_EQ(marker->pos(), chosen);

  // Zoomed further by another client: the next poll shows the new zoom around the same place.
  const QPoint centre = chosen + QPoint(marker->width() / 2, marker->height() / 2);
  uvc::sim::update(path, [](auto &s) { s.zoom = 340; });
  core_poll();
  EXPECT_EQ(panel->zoomValue(), 340);
  EXPECT_FALSE(panel->isFullView());
  const QPoint centre_now = marker->pos() + QPoint(marker->width() / 2, marker->height() / 2);
  // The marker's centre may drift by at most 2 pixels, summed over both axes, when the zoom
  // changes from 170 to 340.
  EXPECT_LE((centre_now - centre).manhattanLength(), 2);
}

// After a drag the camera reports its host frame; its zoom is the camera's present one, so zooming
// out afterwards shows the whole picture again.
TEST_F(DockPollTest, Model2ZoomViewFollowsTheZoomAfterAMarkerDrag)
{
  const std::string path = plug("Quintar Webcam 2", "SERIAL-M2");
  ASSERT_NE(core_poll(), nullptr);
  ControlPanelWidget *panel = form()->widget_ControlPanel;
  // Each "+" adds 7, so ten clicks move 100 to 170.
  for (int i = 0; i < 10; ++i)
    form()->buttonZoomAdd->click();
  ASSERT_EQ(form()->sliderZoom->value(), 170);
  core_poll();
  ASSERT_EQ(panel->zoomValue(), 170);

  QLabel *marker = panel->markerLabel();
  dock_test::enter(marker);
  dock_test::press(marker, QPoint(10, 10));
  dock_test::move(marker, QPoint(-10, 10));
  dock_test::leave(marker);
  core_poll();
  EXPECT_EQ(panel->zoomValue(), 170);

  // At most 20 "-" clicks, stopping once the slider reaches its minimum.
  for (int i = 0; i < 20 && form()->sliderZoom->value() > form()->sliderZoom->minimum(); ++i)
    form()->buttonZoomSubtract->click();
  EXPECT_EQ(uvc::sim::state(path).zoom, 100);
  core_poll();
  EXPECT_EQ(panel->zoomValue(), 100);
  EXPECT_TRUE(panel->isFullView());
}

TEST_F(DockPollTest, EachBoundCameraShowsItsOwnChatNoticeAndAudioModes)
{
  // Camera A: firmware without the native mode, chat notice every 5 minutes. Camera B, in another
  // scene: firmware with it, in native mode, chat notice unset (30).
  const std::string a = plug("Quintar Webcam 2", "SERIAL-A");
  uvc::sim::update(a, [](auto &s) {
    s.info.firmware_version = "v6.0.4.8_a";
    s.audio_mode = uvc::AudioCaptureStandard; // "Webcam.VoiceSuppression"
  });
  // Set while A's link is current, before B is plugged.
  ConfigLinkRegistry::instance().current()->set_chatroom_notice_frequency(5);
  obs_scene_t *other = new_scene("other scene");
  const std::string b = plug("Quintar Webcam 2", "SERIAL-B", other);
  uvc::sim::update(b, [](auto &s) {
    s.info.firmware_version = "v6.0.4.9_b";
    s.audio_mode = uvc::AudioCaptureDirectional; // "Webcam.VoiceNative"
  });

  const struct {
    obs_scene_t *scene;
    const char *camera;
    const char *notice;
    int audio_modes;
    const char *audio;
  } cases[] = {{scene, "A", "5", 3, "Webcam.VoiceSuppression"},
               {other, "B", "30", 4, "Webcam.VoiceNative"},
               {scene, "A again", "5", 3, "Webcam.VoiceSuppression"}};
  for (const auto &c : cases) {
    show_scene(c.scene);
    MainControlDockWidget *bound = core_poll();
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(form()->comboBoxChatroomNoticeFrequency->currentText().toStdString(), c.notice) << c.camera;
    EXPECT_EQ(form()->comboBox_AudioMode->count(), c.audio_modes) << c.camera;
    EXPECT_EQ(form()->comboBox_AudioMode->currentText().toStdString(), c.audio) << c.camera;
    // Only the firmware with four audio modes adds the native-mode note to the tip.
    EXPECT_EQ(bound->TipTextFor(form()->tips_AudioMode).endsWith("Webcam.AudioVoiceNativeModeTips"),
              c.audio_modes == 4)
        << c.camera;
  }
  // Each camera keeps its own stored notice interval.
  form()->comboBoxChatroomNoticeFrequency->setCurrentIndex(
      form()->comboBoxChatroomNoticeFrequency->findData(15));
  EXPECT_EQ(ConfigLinkRegistry::instance().current()->chatroom_notice_frequency(), 15);
  show_scene(other);
  core_poll();
  // B, bound after the scene switch, still has its own 30.
  EXPECT_EQ(ConfigLinkRegistry::instance().current()->chatroom_notice_frequency(), 30);
}

} // namespace
