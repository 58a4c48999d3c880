/*
 * Builds and drives the camera control dock. It mirrors a camera's live state into Qt widgets and
 * sends the user's changes back to the device. On a camera change, `SetCurrentCamera` re-lays out
 * the dock for model 1 (stick and direction buttons) or model 2 (drag panel and audio modes) and
 * resets the cached state. `UpdateCameras` then runs `RefreshResolutions` and `SyncFromDevice`,
 * which read the device and refill the widgets with signals blocked, so the refill writes nothing
 * back. Slots and switch handlers write to the device returned by `device()` and report to
 * `CameraApi`, whose cache and notifications other code reads. Preset calls are passed through to
 * the two preset panels.
 */
#include "main_control_dock_widget.hpp"

#include "camera_api.hpp"
#include "camera_registry.hpp"
#include "color_preset_panel.hpp"
#include "config_link_registry.hpp"
#include "control_panel_widget.hpp"
#include "core_calls.hpp"
#include "guarded_dialog.hpp"
#include "help_tip.hpp"
#include "link_controller.hpp"
#include "main_control_dock_form.hpp"
#include "pan_control_widget.hpp"
#include "preset_position_panel.hpp"
#include "resource.hpp"
#include "switch_button.hpp"
#include "video_demo_dialog.hpp"

#include "common/util/saturating_cast.hpp"
#include "common/ws/sibling_calls.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVersionNumber>

#include <algorithm>
#include <cmath>
#include <utility>

// Lets a `Camera` be stored in a `QVariant`, which the webcam combo box uses as item data and
// reads back in `on_comboBox_Webcams_currentIndexChanged`.
Q_DECLARE_METATYPE(quintar::wc::Camera)

using quintar::wc::CameraApi;
using quintar::wc::ConfigLinkRegistry;
using quintar::wc::dock::module_text;

namespace {

// `FillAudioModeList` offers audio item 3 only when the firmware version is greater than this.
// `TipTextFor` adds the matching extra tip text under the same test.
constexpr int kFirmwareWithVoiceNative = 6000408;
// Marks a host-frame field the camera did not fill. `ShowHostFrame` then falls back to the dock's
// own slider or the last dragged position.
constexpr uint16_t kHostFrameNotReported = 0xFFFF;
// The starting drag position for the host frame, set on every camera change until the user drags
// the panel.
constexpr uint16_t kHostFrameCentre = 0x8000;
constexpr char kTipButtonStyle[] = "QToolButton{ border-style: flat; background: transparent; }";
constexpr char kPlayButtonStyle[] =
    "QToolButton{ border-style: flat; background: transparent; border: none; padding: 3px; }";
constexpr char kCompositionButtonStyle[] = "QPushButton {   background-color: transparent;   border: none;}";

// The device of the camera the registry has selected. Every handler re-fetches it, so it acts on
// whichever camera is bound at that moment.
std::shared_ptr<quintar::wc::CZiro360Impl> device()
{
  return CameraRegistry::instance().current_device();
}

CameraApi &api()
{
  return CameraApi::instance();
}

int64_t now_seconds()
{
  return QDateTime::currentSecsSinceEpoch();
}

// "%1EV" with one decimal, at least 3 characters, padded with "0".
QString ev_text(double ev)
{
  return QString("%1EV").arg(ev, 3, 'f', 1, QChar('0'));
}

// The aspect text, when there is any, is joined after a tab. It is the item text
// `on_combCameraResolution_currentIndexChanged` passes on as the resolution.
QString resolution_text(const quintar::Resolution &r)
{
  QString text = QString::fromStdString(r.to_string());
  const std::string aspect = r.aspect_text();
  if (!aspect.empty())
    text += "\t" + QString::fromStdString(aspect);
  return text;
}

// Compares position by position, so the same cameras in a different order count as different and
// make `ShowCameraList` rebuild the combo box.
bool same_cameras(const std::vector<quintar::wc::Camera> &a, const std::vector<quintar::wc::Camera> &b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].same_camera(b[i]))
      return false;
  }
  return true;
}

// A function missing from the map counts as off, the same as one reported false.
bool status_of(const std::map<uvc::ExtendFuction, bool> &status, uvc::ExtendFuction func)
{
  auto it = status.find(func);
  return it != status.end() && it->second;
}

} // namespace

// ---- construction and destruction --------------------------------------------------------------

MainControlDockWidget::MainControlDockWidget(QWidget *parent, const quintar::wc::Camera &camera)
    : quintar::wc::MainWidget(parent), ui(new Ui::MainControlDockWidget)
{
  // Registered under these names so the types can travel in queued signals and variants.
  qRegisterMetaType<quintar::wc::Camera>("quintar::wc::Camera");
  qRegisterMetaType<uvc::CompositionStyle>("CompositionStyle");
  setFeatures(QDockWidget::NoDockWidgetFeatures);
  // Owned by the dock and deleted in the destructor. `IsFirmwareUpgrading` asks it whether an
  // upgrade is running.
  link_controller = new quintar::wc::LinkController();

  Resource::instance();
  config = ConfigLinkRegistry::instance().current();

  // Must precede every `ui->` access below; until then the form's widgets do not exist.
  ui->setupUi(this);
  ui->comboBox_Webcams->hide();

  for (QWidget *w :
       {static_cast<QWidget *>(ui->labelExposure), static_cast<QWidget *>(ui->labelIOS),
        static_cast<QWidget *>(ui->labelShutterSpeed), static_cast<QWidget *>(ui->lableColortemperature)})
    w->setMinimumWidth(40);
  for (QSlider *s : {ui->sliderIOS, ui->sliderShutterSpeed, ui->sliderExposure, ui->sliderColortemperature})
    s->setFixedWidth(200);

  // Starts in the auto-exposure layout, with the ISO and shutter rows hidden, until a sync reads
  // the camera's real mode.
  ShowExposureMode(true, false);
  ui->label_12->setText(QString());
  ui->labelExposure->setText(QString());

  using Switch = void (MainControlDockWidget::*)(bool);
  // Each switch's `statusChanged` goes to one handler, which writes that setting to the device.
  // Sync code uses `setChecked` to show device state; whether that also emits `statusChanged` is
  // up to `SwitchButton`.
  const std::pair<SwitchButton *, Switch> switches[] = {
      {ui->btnCompositionEnable, &MainControlDockWidget::handle_button_Enable_Composition},
      {ui->buttonAutoTrack, &MainControlDockWidget::handle_button_Enable_AutoTrack},
      {ui->buttonAutoFouce, &MainControlDockWidget::handle_button_Enable_AutoFouce},
      {ui->buttonHDRMode, &MainControlDockWidget::handle_button_Enable_HDRMode},
      {ui->buttonMiroMode, &MainControlDockWidget::handle_button_Enable_MirorMode},
      {ui->buttonVerticalFlip, &MainControlDockWidget::handle_button_Enable_MirrorVertically},
      {ui->buttonGestureSettings, &MainControlDockWidget::handle_button_Enable_GestureSettings},
      {ui->buttonGestureTrack, &MainControlDockWidget::handle_button_Enable_GestureTrack},
      {ui->buttonGestureZoom, &MainControlDockWidget::handle_button_Enable_GestureZoom},
      {ui->buttonAutoExposure, &MainControlDockWidget::handle_button_Enable_AutoExposure},
      {ui->buttonWhitebalance, &MainControlDockWidget::handle_button_Enable_AutoWhitebalance},
  };
  for (const auto &[button, handler] : switches)
    connect(button, &SwitchButton::statusChanged, this, handler);

  ui->tabWidget->setCurrentIndex(0);

  const Resource &res = Resource::instance();
  for (QToolButton *b : {ui->buttonAddPanPosition, ui->buttonZoomAdd, ui->button_AddColorPreset})
    b->setIcon(QIcon(res.plus_icon()));
  ui->buttonZoomSubtract->setIcon(QIcon(res.minus_icon()));
  for (QToolButton *b : {ui->buttonPanReset, ui->buttonImagesSettingsReset}) {
    b->setIcon(QIcon(res.reset_icon()));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoFillBackground(true);
  }

  // Pan or tilt activity reported through the API reaches the same handler as the on-screen stick.
  // While auto tracking runs, it brings up the tip that offers to turn tracking off.
  api().set_pan_tilt_observer([this](int pan, int tilt, bool move) { OnPanTiltActivity(pan, tilt, move); });

  // Every spin box, combo box and slider gets this dock as event filter, so `eventFilter` can
  // swallow their wheel events.
  for (QWidget *w : findChildren<QWidget *>()) {
    if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QSlider *>(w))
      w->installEventFilter(this);
  }

  // The lists are filled before `SetCurrentCamera` runs, because it selects items in them. For
  // example, `ShowChatroomNoticeFrequency` looks up the stored interval among the items
  // `SetupChatroomNoticeList` added.
  SetupScreenModeList();
  SetupChatroomNoticeList();
  SetupAudioModeList();
  SetupTipButton(ui->tips_ColorPreset);
  ui->widget_ColorPresets->SetAddButton(ui->button_AddColorPreset);
  SetupAntiFlickerList();
  SetupGestureImages();
  ui->widget_PresetPosition->SetAddButton(ui->buttonAddPanPosition);

  // Runs last, once the widgets, icons and lists exist, to apply the model-specific layout for the
  // starting camera.
  SetCurrentCamera(camera);
}

MainControlDockWidget::~MainControlDockWidget()
{
  // Callbacks holding `this` are cleared first, so nothing can call into the dock while its
  // widgets are being torn down.
  ui->widget_ControlRocker->setMoveCallback(nullptr);
  ui->widget_ControlPanel->setMoveCallback(nullptr);
  ui->widget_ControlPanel->setMoveEndCallback(nullptr);
  // The command API lives for the whole process: it must not call back into a dock that is gone.
  api().set_pan_tilt_observer(nullptr);
  // The full-body tip label is taken out of its layout before it is deleted. It exists only while
  // the full-body composition is shown.
  if (full_body_tip) {
    ui->fullBodyTipLayout->removeWidget(full_body_tip);
    delete full_body_tip;
    full_body_tip = nullptr;
  }
  delete link_controller; // stops its jobs
  link_controller = nullptr;
  if (hover_timer) {
    hover_timer->stop();
    delete hover_timer;
  }
  // Deleted last, because the steps above still reach widgets through `ui`.
  delete ui;
}

// Styles a help button and wires it into the hover-tip path in `eventFilter`. Widgets that are not
// tool buttons are ignored.
void MainControlDockWidget::SetupTipButton(QWidget *widget)
{
  auto *button = qobject_cast<QToolButton *>(widget);
  if (!button)
    return;
  button->setStyleSheet(kTipButtonStyle);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoFillBackground(true);
  button->setIcon(QIcon(Resource::instance().help_icon()));
  // Without tracking a button sees no moves unless a mouse button is held: the tip would never
  // come up.
  button->setMouseTracking(true);
  button->installEventFilter(this);
}

// ---- MainWidget ----------------------------------------------------------------------------------

void MainControlDockWidget::SetCurrentCamera(const quintar::wc::Camera &camera)
{
  // Re-read because each camera has its own config link. Everything below that reads `config` uses
  // the new camera's settings.
  config = ConfigLinkRegistry::instance().current();
  SetupTrackingMode(camera.model);
  ShowChatroomNoticeFrequency();
  FillAudioModeList();

  // Model 1 uses the joystick, direction buttons, track speed and screen mode. Model 2 uses the
  // drag panel, vertical flip and audio modes. Any other model only updates `model` and keeps the
  // current layout.
  if (camera.model == 1) {
    ui->widget_ControlPanel->hide();
    SetupDirectionButtons();
    ui->widget_ControlStick->show();
    model = 1;
    setWindowTitle(module_text("Webcam.Title"));
    ui->widget_VerticalFlip->hide();
    ui->groupBox_AudioMode->hide();
    ui->label_10->setText(module_text("Webcam.AutoTracking"));
    ui->widgetTrackSpeed->show();
    ui->label_14->setText(module_text("Webcam.EnableAutoTracking"));
    ui->widget_SreenMode->show();
    ui->horizontalLayout_26->setContentsMargins(9, 9, 42, 9);
    ui->buttonPanReset->setEnabled(true);
  } else if (camera.model == 2) {
    ui->widget_ControlStick->hide();
    // Drags on the panel move the host frame as they happen. Only the end of a drag notifies the
    // API.
    ui->widget_ControlPanel->setMoveCallback(
        [this](uint16_t x, uint16_t y, int zoom) { SetHostPosition(x, y, zoom); });
    ui->widget_ControlPanel->setMoveEndCallback(
        [this](uint16_t x, uint16_t y, int zoom) { NotifyHostPosition(x, y, zoom); });
    ui->widget_ControlPanel->show();
    model = 2;
    setWindowTitle(module_text("Webcam.Title2"));
    ui->widget_VerticalFlip->show();
    ui->groupBox_AudioMode->show();
    ui->label_10->setText(module_text("Webcam.AutoFraming"));
    ui->widgetTrackSpeed->hide();
    ui->label_14->setText(module_text("Webcam.EnableAutoFraming"));
    ui->widget_SreenMode->hide();
    ui->horizontalLayout_26->setContentsMargins(9, 9, 0, 9);
  } else {
    model = camera.model;
  }

  // Zeroing the applied size makes the next `RefreshResolutions` treat the resolution as changed
  // and re-apply it. The flag makes the next sync load the zoom range. The cleared shutter list is
  // read again on first use.
  applied_width = applied_height = 0;
  zoom_range_pending = true;
  shutter_speeds.clear();
  chosen_host_x = chosen_host_y = kHostFrameCentre;

  if (config) {
    ui->widget_ColorPresets->Reload(config);
    ui->widget_PresetPosition->Reload(config);
  }
  // Only model 1 keeps a portrait canvas from its config. Every other model is switched back to
  // orientation 0.
  const int orientation = (model == 1 && config) ? config->screen_mode() : 0;
  quintar::wc::switch_canvas_orientation(orientation);
  // Forced, so the composition buttons are redrawn for the new model's image sizes even when the
  // style value is unchanged.
  CompositionStatusChange(uvc::CompositionStyleNone, false, true);
  api().notify_reset();
}

void MainControlDockWidget::UpdateCameras(bool available, const std::vector<quintar::wc::Camera> &list,
                                          int index)
{
  // The camera list is shown either way; only an available camera is read. An unavailable one
  // hides the dock.
  ShowCameraList(list, index);
  if (available) {
    RefreshResolutions();
    SyncFromDevice();
  } else {
    hide();
  }
}

void MainControlDockWidget::ShowCameraList(const std::vector<quintar::wc::Camera> &list, int index)
{
  QComboBox *combo = ui->comboBox_Webcams;
  // With one camera or none there is nothing to choose, so the combo box is hidden.
  if (list.size() < 2) {
    if (combo->isVisible())
      combo->hide();
    return;
  }
  // Signals are blocked while the items are refilled. Otherwise `clear` and `setCurrentIndex`
  // would fire `currentIndexChanged` and select a camera the user never picked.
  const bool blocked = combo->blockSignals(true);
  if (same_cameras(list, cameras)) {
    if (combo->currentIndex() != index)
      combo->setCurrentIndex(index);
  } else {
    combo->clear();
    for (const auto &camera : list)
      combo->addItem(QString::fromStdString(camera.display_name()), QVariant::fromValue(camera));
    if (!list.empty())
      combo->setCurrentIndex(index);
    // Kept so the next update can tell with `same_cameras` whether only the selected index has
    // changed.
    cameras = list;
  }
  combo->blockSignals(blocked);
  if (combo->isHidden())
    combo->show();
}

void MainControlDockWidget::on_comboBox_Webcams_currentIndexChanged(int index)
{
  const QVariant data = ui->comboBox_Webcams->itemData(index);
  // An index with no camera data, such as -1 after `clear`, selects nothing.
  if (data.canConvert<quintar::wc::Camera>())
    CameraRegistry::instance().select_camera(data.value<quintar::wc::Camera>());
}

void MainControlDockWidget::ResetCamera()
{
  // The core calls this whenever its camera is unbound (and before it shows the dock again): a
  // row menu left open would act on the list of a camera that has left.
  ui->widget_PresetPosition->CloseMenus();
  ui->widget_ColorPresets->CloseMenus();
  // Called without a null check, so a device must be bound when the core calls this.
  device()->SetDefaultPTZBoundary();
  api().notify_preset_positions(isVisible());
  api().notify_reset();
}

bool MainControlDockWidget::IsFirmwareUpgrading()
{
  return link_controller && link_controller->is_upgrading();
}

void MainControlDockWidget::on_buttonRemoteAdjust_clicked()
{
  OpenRemoteControl();
}

// ---- composition display -------------------------------------------------------------------------

void MainControlDockWidget::CompositionStatusChange(uvc::CompositionStyle style, bool enable, bool force)
{
  // Styles above 3 only enable or disable the head and half buttons and apply the layout. The
  // remembered style and the images stay as they are.
  if (style > 3) {
    ui->buttonCompositHead->setEnabled(enable);
    ui->buttonCompositHalt->setEnabled(enable);
    ApplyModelLayout(enable);
    return;
  }
  // An unforced call repeating the current style does nothing. For example, `composition_style` 2
  // with style 2 and `force` false returns here, while `SetCurrentCamera` passes `force` to
  // redraw.
  if (style < 0 || (style == composition_style && !force))
    return;
  SetButtonImage(ui->buttonCompositHead, style == 1 ? "OnlyHeadSelect.png" : "OnlyHead.png");
  SetButtonImage(ui->buttonCompositHalt, style == 2 ? "HalfSelect.png" : "Half.png");
  SetButtonImage(ui->buttonCompositFull, style == 3 ? "FullBodySelect.png" : "FullBody.png");
  // Style 0 (no composition) greys out the head and half buttons. `ApplyModelLayout` does the same
  // to the full-body button on model 1.
  const bool selected = style != 0;
  ui->buttonCompositHead->setEnabled(selected);
  ui->buttonCompositHalt->setEnabled(selected);
  ApplyModelLayout(selected);
  if (style == 3) {
    if (!full_body_tip) {
      full_body_tip = new QLabel();
      full_body_tip->setWordWrap(true);
      full_body_tip->setAlignment(Qt::AlignLeft);
      full_body_tip->setText(module_text("Webcam.FullBodyTip"));
      ui->fullBodyTipLayout->addWidget(full_body_tip);
    }
  } else if (full_body_tip) {
    ui->fullBodyTipLayout->removeWidget(full_body_tip);
    delete full_body_tip;
    full_body_tip = nullptr;
  }
  composition_style = style;
}

// Model 2 has no full-body choice: that row is hidden and the two remaining buttons are made twice
// as wide. Model 1 shows three square buttons.
void MainControlDockWidget::ApplyModelLayout(bool enable)
{
  if (model == 2) {
    ui->widget_8->hide();
    ui->buttonCompositHalt->setFixedSize(130, 65);
    ui->buttonCompositHead->setFixedSize(130, 65);
  } else {
    ui->widget_8->show();
    for (QPushButton *b : {ui->buttonCompositFull, ui->buttonCompositHalt, ui->buttonCompositHead})
      b->setFixedSize(65, 65);
    ui->buttonCompositFull->setEnabled(enable);
  }
}

void MainControlDockWidget::SetButtonImage(QPushButton *button, const char *name)
{
  // The pixmap is scaled to the button's size for the model. The icon size is set to twice that.
  const QSize size = model == 2 ? QSize(102, 75) : QSize(85, 63);
  QPixmap picture = dock_image(name);
  if (!picture.isNull())
    picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  button->setStyleSheet(kCompositionButtonStyle);
  button->setFlat(true);
  button->setAutoFillBackground(true);
  button->setIconSize(model == 2 ? QSize(204, 150) : QSize(170, 126));
  button->setIcon(QIcon(picture));
}

void MainControlDockWidget::SetForbiddenCompositionStatus(uvc::CompositionStyle style, bool enable)
{
  // Only the full-body style changes the layout. `enable` shows the full-body row with three
  // square buttons; otherwise the row is hidden and the other two buttons widen.
  if (style != uvc::CompositionStyleFullBody)
    return;
  ui->widget_8->setVisible(enable);
  if (enable) {
    for (QPushButton *b : {ui->buttonCompositFull, ui->buttonCompositHalt, ui->buttonCompositHead})
      b->setFixedSize(65, 65);
  } else {
    ui->buttonCompositHalt->setFixedSize(130, 65);
    ui->buttonCompositHead->setFixedSize(130, 65);
  }
}

// ---- events --------------------------------------------------------------------------------------

bool MainControlDockWidget::eventFilter(QObject *watched, QEvent *event)
{
  // Returning true consumes the wheel event, so scrolling over the dock cannot change a spin box,
  // combo box or slider by accident.
  if ((qobject_cast<QAbstractSpinBox *>(watched) || qobject_cast<QComboBox *>(watched) ||
       qobject_cast<QSlider *>(watched)) &&
      event->type() == QEvent::Wheel)
    return true;
  // A left press on the disable-tracking link turns tracking off on the device. Any other event on
  // the link is passed on unfiltered.
  if (watched == ui->closeAutoTrackingLink) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
      DisableAutoTracking(true);
      return true;
    }
    return false;
  }
  // A mouse move over a widget that has tip text restarts a 300 ms timer and saves the cursor
  // position. The move is consumed.
  if (auto *widget = qobject_cast<QWidget *>(watched);
      widget && event->type() == QEvent::MouseMove && !TipTextFor(widget).isEmpty()) {
    hover_widget = watched;
    if (!hover_timer) {
      hover_timer = new QTimer();
      hover_timer->setInterval(300);
      connect(hover_timer, &QTimer::timeout, this, &MainControlDockWidget::OnHoverTimeout);
    } else if (hover_timer->isActive()) {
      hover_timer->stop();
    }
    hover_cursor = QCursor::pos();
    hover_timer->start();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// Returns an empty string for widgets without a tip, which is what keeps other widgets out of the
// hover path. The screen-mode tip follows the stored mode.
QString MainControlDockWidget::TipTextFor(QWidget *widget) const
{
  if (widget == ui->chatroomNoticeTip)
    return module_text("Webcam.SupportWebSites");
  if (widget == ui->SreenModeTip)
    return module_text(config && config->screen_mode() != 0 ? "Webcam.PortraitModeTip"
                                                            : "Webcam.LandscapeModeTip");
  if (widget == ui->tips_AudioMode) {
    QString text = module_text("Webcam.AudioModeTips");
    if (firmware_version > kFirmwareWithVoiceNative)
      text += module_text("Webcam.AudioVoiceNativeModeTips");
    return text;
  }
  if (widget == ui->tips_ColorPreset)
    return module_text("Webcam.ColorPresetTips");
  return QString();
}

// The tip appears only if the cursor has not moved since the last move event. If it has, the timer
// keeps running and the check repeats every 300 ms.
void MainControlDockWidget::OnHoverTimeout()
{
  const QPoint pos = QCursor::pos();
  if (pos != hover_cursor)
    return;
  hover_timer->stop();
  // Set to an off-screen point so the next timeout cannot match before a new move event records a
  // position.
  hover_cursor = QPoint(-1, -1);
  auto *widget = qobject_cast<QWidget *>(hover_widget);
  // A tip already on screen is moved to the cursor rather than shown a second time.
  if (!QHelpTip::isVisible() && widget)
    QHelpTip::showText(pos, TipTextFor(widget), widget, QRect(), -1);
  else
    QHelpTip::placeAt(pos);
}

void MainControlDockWidget::resizeEvent(QResizeEvent *event)
{
  const int w = event->size().width();
  // A third of the dock's width sizes the three option labels and the tabs. For example, a
  // 450-pixel dock gives t = 150 and tabs 120 wide; below a width of 240, tabs stay at 50.
  const int t = w / 3;
  ui->label->setMaximumWidth(160);
  for (QLabel *label : {ui->label_16, ui->label_18, ui->label_20}) {
    label->setMaximumWidth(t);
    label->setWordWrap(true);
  }
  ui->label_10->setMaximumWidth(135);
  const int tab_width = std::max(t - 30, 50);
  ui->tabWidget->setStyleSheet(QString::asprintf("QTabBar::tab{ width:%d; }", tab_width));
  const char *titles[] = {"Webcam.GimbalControl", "Webcam.Advanced", "Webcam.ImagesSettings"};
  const QFontMetrics metrics(ui->tabWidget->font());
  for (int i = 0; i < std::min(3, ui->tabWidget->count()); ++i) {
    const QString title = module_text(titles[i]);
    const QString elided = metrics.elidedText(title, Qt::ElideRight, tab_width);
    // Only the number of characters in the elided text is kept, without the ellipsis. If the
    // elided text is five characters long, the title is cut to its first five characters.
    ui->tabWidget->setTabText(i, title.left(elided.length()));
  }
  quintar::wc::MainWidget::resizeEvent(event);
}

// ---- device sync ---------------------------------------------------------------------------------

void MainControlDockWidget::RefreshResolutions()
{
  auto dev = device();
  uint32_t w = 0;
  uint32_t h = 0;
  std::vector<quintar::Resolution> list;
  const int mode = config ? config->screen_mode() : 0;
  // The return value is the index of the current resolution, and a negative value means the read
  // failed. `w` and `h` receive the current size.
  const int r = dev->GetResolutionList(mode, w, h, list);
  if (r < 0)
    return;
  // Lists are compared by width and height only, so the combo box is refilled and cached only when
  // the sizes differ.
  bool changed = list.size() != resolutions.size();
  for (size_t i = 0; !changed && i < list.size(); ++i)
    changed = list[i].width != resolutions[i].width || list[i].height != resolutions[i].height;
  if (changed) {
    const bool blocked = ui->combCameraResolution->blockSignals(true);
    ui->combCameraResolution->clear();
    for (const auto &res : list)
      ui->combCameraResolution->addItem(resolution_text(res));
    ui->combCameraResolution->blockSignals(blocked);
    resolutions = list;
    api().cache().set_resolutions(list, r);
  }
  // Runs only when the camera's current size differs from the one last applied. A landscape frame
  // (height less than width) is stretched to the canvas; any other frame is fitted.
  if (w != applied_width || h != applied_height) {
    const bool blocked = ui->combCameraResolution->blockSignals(true);
    ui->combCameraResolution->setCurrentIndex(r);
    ui->combCameraResolution->blockSignals(blocked);
    if (obs_source_t *source = quintar::wc::find_webcam_source()) {
      if (obs_source_t *scene_source = obs_frontend_get_current_scene()) {
        obs_scene_t *scene = obs_scene_from_source(scene_source);
        if (h < w)
          quintar::wc::stretch_source_to_canvas(scene, source);
        else
          quintar::wc::fit_source_to_canvas(scene, source);
        // Releases the reference `obs_frontend_get_current_scene` returned.
        obs_source_release(scene_source);
      }
    }
    applied_width = w;
    applied_height = h;
    ui->widget_ControlPanel->setResolution(quintar::Resolution(w, h));
    api().notify_camera_status();
  }
}

void MainControlDockWidget::SyncFromDevice()
{
  auto dev = device();
  uvc::CameraControlInfo zoom;
  if (dev->uvc().GetZoomAbsoluteRange(zoom)) {
    const bool blocked = ui->sliderZoom->blockSignals(true);
    // The range is set once per camera, then only the current value follows the device. Blocked
    // signals keep this refresh from sending a zoom command back.
    if (zoom_range_pending) {
      ui->sliderZoom->setRange(zoom.min, zoom.max);
      ui->sliderZoom->setSingleStep(zoom.step);
      ui->widget_ControlPanel->setZoomRange(zoom.min, zoom.max);
      zoom_range_pending = false;
    }
    if (ui->sliderZoom->value() != zoom.cur)
      ui->sliderZoom->setValue(zoom.cur);
    ui->sliderZoom->blockSignals(blocked);
  }
  std::map<uvc::ExtendFuction, bool> status;
  // Without the extended-function status, image and advanced settings are not refreshed on this
  // pass.
  if (!dev->ext().GetExtendFuncStatus(status))
    return;
  api().cache().set_extend_func_status(status);
  InitImageSettings(status, false);
  InitAdvanceSettings(status);
  // The tracking tip hides itself once more than 2 seconds have passed since the last manual pan
  // or tilt.
  if (ui->autoTrackingTips->isVisible() && now_seconds() - last_pan_tilt_time > 2) {
    ui->autoTrackingTips->hide();
    ui->closeAutoTrackingLink->hide();
  }
}

// With `reset`, the device settings are reset first and then read back. The readings are stored in
// the API cache as one `ImageSettings` record.
void MainControlDockWidget::InitImageSettings(std::map<uvc::ExtendFuction, bool> &status, bool reset)
{
  auto dev = device();
  if (reset)
    dev->ResetImageSettings();
  quintar::wc::ImageSettings record;
  record.auto_white_balance = false;

  bool auto_exposure = false;
  if (dev->ext().GetAutoExposureStatus(auto_exposure)) {
    // HDR, when its status is on, overrides the exposure layout. `ShowExposureMode` then disables
    // every exposure control.
    ShowExposureMode(auto_exposure, status_of(status, uvc::ExtendFuncHDR));
    record.auto_exposure = auto_exposure;
    if (auto_exposure) {
      float ev = 0.0f;
      if (dev->ext().GetExposureCompensation(ev)) {
        ShowExposureCompensation(ev);
        record.exposure_compensation = ev;
      }
    } else {
      uint16_t iso = 0;
      int32_t shutter = 0;
      // ISO and shutter are shown only when both reads succeed.
      if (dev->ext().GetISOValue(iso) && dev->uvc().GetShutterSpeed(shutter)) {
        ShowIsoAndShutter(iso, shutter);
        record.iso = iso;
        record.shutter_speed = shutter;
      }
    }
  }

  uint8_t wb_mode = 0;
  // A failed read counts as manual white balance, which leaves the temperature slider enabled.
  if (!dev->uvc().GetWhitebalanceTemperatureMode(wb_mode))
    wb_mode = 0;
  record.auto_white_balance = wb_mode != 0;
  uvc::CameraControlInfo wb;
  if (dev->uvc().GetWhitebalanceTemperatureRange(wb)) {
    ui->sliderColortemperature->setRange(wb.min, wb.max);
    ui->sliderColortemperature->setValue(wb.cur);
    ui->sliderColortemperature->setSingleStep(wb.step);
    ui->lableColortemperature->setText(QString("%1k").arg(wb.cur));
    api().cache().set_whitebalance_range(wb);
    record.wb_temperature = static_cast<uint16_t>(wb.cur);
  }
  ui->buttonWhitebalance->setChecked(wb_mode != 0);
  ui->sliderColortemperature->setEnabled(wb_mode == 0);

  // Each entry pairs a range getter with its slider and its cache setter, so the four image
  // controls go through one loop.
  struct Component {
    bool (uvc::UVCCameraController::*range)(uvc::CameraControlInfo &);
    QSlider *slider;
    void (quintar::wc::CameraStateCache::*cache)(const uvc::CameraControlInfo &);
  };
  const Component components[] = {
      {&uvc::UVCCameraController::GetBrightnessRange, ui->sliderBrightness,
       &quintar::wc::CameraStateCache::set_brightness_range},
      {&uvc::UVCCameraController::GetContrastRange, ui->sliderContrast,
       &quintar::wc::CameraStateCache::set_contrast_range},
      {&uvc::UVCCameraController::GetSaturationRange, ui->sliderChroma,
       &quintar::wc::CameraStateCache::set_saturation_range},
      {&uvc::UVCCameraController::GetSharpnessRange, ui->sliderAcutance,
       &quintar::wc::CameraStateCache::set_sharpness_range},
  };
  // Starts from the record's own values, so a control whose range read fails keeps that value in
  // the cached record.
  int current[4] = {record.brightness, record.contrast, record.saturation, record.sharpness};
  for (size_t i = 0; i < 4; ++i) {
    uvc::CameraControlInfo range;
    if (!(dev->uvc().*components[i].range)(range))
      continue;
    components[i].slider->setRange(range.min, range.max);
    components[i].slider->setValue(range.cur);
    components[i].slider->setSingleStep(range.step);
    (api().cache().*components[i].cache)(range);
    current[i] = range.cur;
  }
  record.brightness = static_cast<int16_t>(current[0]);
  record.contrast = static_cast<uint16_t>(current[1]);
  record.saturation = static_cast<uint16_t>(current[2]);
  record.sharpness = static_cast<uint16_t>(current[3]);
  api().cache().set_image_settings(record);
}

void MainControlDockWidget::InitAdvanceSettings(std::map<uvc::ExtendFuction, bool> &status)
{
  auto dev = device();
  // Starts invalid. The `mode >= 0` test below therefore only passes when the camera reported a
  // mode.
  uvc::VideoMode mode = static_cast<uvc::VideoMode>(-1);
  uvc::VideoModeAuxiliaryData aux;
  bool tracking = false;
  const bool mode_known = dev->ext().GetVideoMode(mode, aux);
  if (mode_known) {
    tracking = quintar::wc::CZiro360Impl::IsAutoTrackMode(mode);
    ui->buttonAutoTrack->setChecked(tracking);
    api().cache().set_auto_track(tracking);
    api().cache().set_host_position(aux.host_x, aux.host_y);
    if (dev->IsModel1())
      ShowTrackSpeed(tracking);
    // Manual panel control is disabled while the camera tracks on its own. On model 2 the reset
    // button is disabled too.
    ui->widget_ControlPanel->setEnabled(!tracking);
    if (model == 2)
      ui->buttonPanReset->setEnabled(!tracking);
    auto_track_active = tracking;
    ShowHostFrame(aux);
  }

  if (!status.empty()) {
    if (mode_known && mode >= 0) {
      int style = 0;
      bool ai_zoom_shown = false;
      // The composition switch shows AI zoom only while tracking. Outside tracking, a composition
      // still on screen is cleared and the cache records AI zoom as off.
      if (tracking) {
        const bool ai_zoom = status_of(status, uvc::ExtendFuncAIZoom);
        ui->btnCompositionEnable->setChecked(ai_zoom);
        dev->GetCompositionStyle(style);
        if (ai_zoom) {
          CompositionStatusChange(static_cast<uvc::CompositionStyle>(style));
          api().cache().set_ai_zoom(true, style);
          ai_zoom_shown = true;
        }
      } else {
        ui->btnCompositionEnable->setChecked(false);
      }
      if (!ai_zoom_shown) {
        if (composition_style != 0)
          CompositionStatusChange(uvc::CompositionStyleNone);
        api().cache().set_ai_zoom(false, style);
      }
    }
    if (!status_of(status, uvc::ExtendFuncPortraitMode))
      dev->ext().EnableVerticalScreen(true);
    ui->buttonHDRMode->setChecked(status_of(status, uvc::ExtendFuncHDR));
    ui->buttonMiroMode->setChecked(status_of(status, uvc::ExtendFuncMirror));
    ui->buttonVerticalFlip->setChecked(status_of(status, uvc::ExtendFuncVerticalFlip));
  }

  bool auto_focus = false;
  if (!dev->uvc().GetAutoFocusStatus(auto_focus))
    auto_focus = false;
  ui->buttonAutoFouce->setChecked(auto_focus);
  ui->widgetAutoFouce->setVisible(!auto_focus);
  // The focus slider is loaded only when manual focus is shown.
  if (!auto_focus)
    ReadFocusRange();

  bool gestures = false;
  if (dev->GetAllGesture(gestures)) {
    ui->buttonGestureSettings->setChecked(gestures);
    ui->buttonGestureTrack->setEnabled(gestures);
    ui->buttonGestureZoom->setEnabled(gestures);
    std::map<uvc::Gesture, bool> gesture_status;
    if (dev->ext().GetGestureStatus(gesture_status)) {
      // `operator[]` yields false for a gesture the camera did not report.
      ui->buttonGestureTrack->setChecked(gesture_status[uvc::GesturePalm]);
      ui->buttonGestureZoom->setChecked(gesture_status[uvc::GestureL]);
      api().cache().set_gesture_status(gesture_status);
    }
  }

  // The screen-mode box follows the stored mode. Changing its index here runs
  // `on_combSreenMode_currentIndexChanged`, which returns because the mode already matches.
  if (ui->combSreenMode->count() > 0 && ScreenModeIndex() != ui->combSreenMode->currentIndex())
    ui->combSreenMode->setCurrentIndex(ScreenModeIndex());

  const int audio_index = AudioModeIndex(dev->ext().GetAudioCaptureMode());
  // A mode no item carries is left alone: selecting "nothing" would send a mode nobody chose.
  if (audio_index >= 0 && audio_index != ui->comboBox_AudioMode->currentIndex())
    ui->comboBox_AudioMode->setCurrentIndex(audio_index);

  uvc::PowerLineFrequency frequency;
  if (dev->uvc().GetPowerLineFrequency(frequency)) {
    // The anti-flicker items carry the frequency values 3, 1 and 2, so the frequency is looked up
    // as item data, not used as an index.
    const int index = ui->comboBox_AntiFlicker->findData(static_cast<int>(frequency));
    if (index >= 0 && index != ui->comboBox_AntiFlicker->currentIndex()) {
      const bool blocked = ui->comboBox_AntiFlicker->blockSignals(true);
      ui->comboBox_AntiFlicker->setCurrentIndex(index);
      ui->comboBox_AntiFlicker->blockSignals(blocked);
    }
  }
}

void MainControlDockWidget::ReadFocusRange()
{
  uvc::CameraControlInfo focus;
  // Only a range the camera reported may reach the slider, whose handler sends its value.
  if (!device()->uvc().GetFocusAbsoluteRange(focus))
    return;
  ui->sliderFouceRange->setRange(focus.min, focus.max);
  ui->sliderFouceRange->setValue(focus.cur);
  ui->sliderFouceRange->setSingleStep(focus.step);
}

// A mode with no matching item falls back to the first item, landscape.
int MainControlDockWidget::ScreenModeIndex() const
{
  const int mode = config ? config->screen_mode() : 0;
  const int index = ui->combSreenMode->findData(mode);
  return index < 0 ? 0 : index;
}

// Returns -1 when no item carries `mode`. `InitAdvanceSettings` checks for that.
int MainControlDockWidget::AudioModeIndex(int mode) const
{
  return ui->comboBox_AudioMode->findData(mode);
}

// ---- display helpers -----------------------------------------------------------------------------

void MainControlDockWidget::ShowExposureMode(bool auto_exposure, bool hdr)
{
  // Under HDR the whole exposure group is disabled and explains why in a tooltip. Visibility is
  // left as it was.
  if (hdr) {
    ui->widget_ImageExposure->setToolTip(module_text("Webcam.DisabledExposureTips"));
    for (QWidget *w :
         {static_cast<QWidget *>(ui->buttonAutoExposure), static_cast<QWidget *>(ui->sliderExposure),
          static_cast<QWidget *>(ui->sliderIOS), static_cast<QWidget *>(ui->sliderShutterSpeed)})
      w->setEnabled(false);
    return;
  }
  ui->widget_ImageExposure->setToolTip(QString());
  ui->buttonAutoExposure->setEnabled(true);
  ui->buttonAutoExposure->setChecked(auto_exposure);
  // Auto exposure shows only the compensation row; manual exposure shows only the ISO and shutter
  // rows.
  ui->sliderExposure->setVisible(auto_exposure);
  ui->labelExposure->setVisible(auto_exposure);
  ui->sliderExposure->setEnabled(auto_exposure);
  for (QWidget *w :
       {static_cast<QWidget *>(ui->sliderIOS), static_cast<QWidget *>(ui->labelIOS),
        static_cast<QWidget *>(ui->labelShutterSpeed), static_cast<QWidget *>(ui->sliderShutterSpeed)})
    w->setVisible(!auto_exposure);
  ui->sliderIOS->setEnabled(!auto_exposure);
  ui->sliderShutterSpeed->setEnabled(!auto_exposure);
}

void MainControlDockWidget::ShowExposureCompensation(float ev)
{
  uvc::CameraControlInfo range;
  device()->GetExposureCompensationRange(range);
  // A missing or empty device range falls back to the module's default bounds in tenths of an EV,
  // stepping by one tenth.
  if (range.max <= range.min) {
    range.min = quintar::wc::kExposureTenthsMin;
    range.max = quintar::wc::kExposureTenthsMax;
    range.step = 1;
  }
  ui->sliderExposure->setRange(range.min, range.max);
  ui->sliderExposure->setSingleStep(range.step);
  // Rounded, not truncated: -0.7 EV is -7.000000476837158 tenths in single precision, which
  // truncation would turn into -6 and the slider's handler would then write back to the camera.
  const int tenths = quintar::saturating_round<int>(static_cast<double>(ev) * 10.0);
  if (std::isnan(ev) || tenths < range.min || tenths > range.max) {
    // A value the slider cannot show stands at its nearest end, and the row says that end.
    // Showing it writes nothing back: the camera keeps what it holds.
    const QSignalBlocker block(ui->sliderExposure);
    ui->sliderExposure->setValue(std::clamp(tenths, range.min, range.max));
    ui->labelExposure->setText(ev_text(ui->sliderExposure->value() / 10.0));
    return;
  }
  ui->sliderExposure->setValue(tenths);
  ui->labelExposure->setText(ev_text(ev));
}

void MainControlDockWidget::ShowIsoAndShutter(unsigned iso, int shutter)
{
  uvc::CameraControlInfo range;
  device()->GetISORange(range);
  // Without a usable ISO range from the device, the slider spans 100 to 3200 in steps of 100.
  if (range.max <= range.min) {
    range.min = 100;
    range.max = 3200;
    range.step = 100;
  }
  bool blocked = ui->sliderIOS->blockSignals(true);
  ui->sliderIOS->setRange(range.min, range.max);
  ui->sliderIOS->setSingleStep(range.step);
  ui->sliderIOS->setValue(static_cast<int>(iso));
  ui->sliderIOS->setMouseTracking(false);
  ui->sliderIOS->blockSignals(blocked);
  ui->labelIOS->setText(QString("%1").arg(iso));

  // The shutter list is read once per camera, on first use, then kept. The slider moves through
  // positions in this list, not through speeds.
  if (shutter_speeds.empty())
    device()->uvc().GetShutterSpeedList(shutter_speeds);
  if (shutter_speeds.empty())
    return;
  int index = -1;
  for (size_t i = 0; i < shutter_speeds.size(); ++i) {
    if (shutter_speeds[i] == shutter) {
      index = static_cast<int>(i);
      break;
    }
  }
  // With no exact match, the last position holding a larger speed is chosen. With {250, 120, 60}
  // and 100, positions 0 and 1 are larger, so index 1.
  if (index < 0) {
    for (size_t i = 0; i < shutter_speeds.size(); ++i) {
      if (shutter_speeds[i] > shutter)
        index = static_cast<int>(i);
    }
  }
  // If no speed is larger, the last position is used.
  if (index < 0)
    index = static_cast<int>(shutter_speeds.size()) - 1;
  blocked = ui->sliderShutterSpeed->blockSignals(true);
  ui->sliderShutterSpeed->setRange(0, static_cast<int>(shutter_speeds.size()) - 1);
  ui->sliderShutterSpeed->setSingleStep(1);
  ui->sliderShutterSpeed->setValue(index);
  ui->sliderShutterSpeed->blockSignals(blocked);
  ui->labelShutterSpeed->setText(QString("1/%1").arg(shutter));
}

void MainControlDockWidget::ShowTrackSpeed(bool visible)
{
  ui->widgetTrackSpeed->setVisible(visible);
  if (!visible)
    return;
  uvc::TrackSpeed speed = uvc::TrackSpeedFast;
  // A failed read shows Fast. The index is the enum value, matching the item order Fast, Normal,
  // Slow.
  if (!device()->ext().GetTrackSpeed(speed))
    speed = uvc::TrackSpeedFast;
  const bool blocked = ui->comboBoxTrackSpeed->blockSignals(true);
  ui->comboBoxTrackSpeed->setCurrentIndex(static_cast<int>(speed));
  ui->comboBoxTrackSpeed->blockSignals(blocked);
}

// ---- gimbal, zoom, tracking and framing -------------------------------------------------------

void MainControlDockWidget::SetupDirectionButtons()
{
  // Wired only once per dock. Without this guard, every switch back to model 1 would connect the
  // buttons again and each press would send several moves.
  if (direction_buttons_wired)
    return;
  direction_buttons_wired = true;
  // From Qt 6.6.3 onward, the image buttons get a borderless transparent style, and the up and
  // down buttons are moved 5 pixels lower.
  const bool newer_qt =
      QVersionNumber::fromString(QString::fromLatin1(qVersion())) >= QVersionNumber(6, 6, 3);
  const struct {
    QPushButton *button;
    const char *image;
    int direction;
  } buttons[] = {{ui->buttonUp, "up.png", 2},
                 {ui->buttonDown, "down.png", 3},
                 {ui->buttonLeft, "left.png", 0},
                 {ui->buttonRight, "right.png", 1}};
  for (const auto &b : buttons) {
    const QPixmap image = dock_image(b.image);
    if (!image.isNull()) {
      b.button->setFlat(true);
      b.button->setAutoFillBackground(true);
      b.button->setIcon(QIcon(image));
      if (newer_qt)
        b.button->setStyleSheet("QPushButton {border: none;background: transparent;}");
    }
  }
  if (newer_qt) {
    ui->buttonUp->move(ui->buttonUp->pos() + QPoint(0, 5));
    ui->buttonDown->move(ui->buttonDown->pos() + QPoint(0, 5));
  }
  ui->labelPanBackground->setPixmap(dock_image("large.png"));
  for (const auto &b : buttons) {
    const int direction = b.direction;
    // Press starts a move and release stops it. Direction codes: 0 left, 1 right, 2 up, 3 down.
    connect(b.button, &QPushButton::pressed, this,
            [this, direction] { OnDirectionButton(direction, false); });
    connect(b.button, &QPushButton::released, this,
            [this, direction] { OnDirectionButton(direction, true); });
  }
  ui->widget_ControlRocker->setMoveCallback(
      [this](int pan, int tilt, bool move) { OnPanTiltActivity(pan, tilt, move); });
}

void MainControlDockWidget::OnDirectionButton(int direction, bool released)
{
  // A manual move during auto tracking brings up the offer to turn tracking off. The move command
  // is still sent.
  if (auto_track_active)
    ShowAutoTrackingTip();
  device()->MoveDirection(direction, !released);
}

void MainControlDockWidget::OnPanTiltActivity(int, int, bool)
{
  if (auto_track_active)
    ShowAutoTrackingTip();
}

void MainControlDockWidget::ShowAutoTrackingTip()
{
  // The time is recorded even when the tip is already up. This keeps `SyncFromDevice` from hiding
  // it while the user is still moving the camera.
  last_pan_tilt_time = now_seconds();
  if (ui->autoTrackingTips->isVisible())
    return;
  bool tracking = false;
  // The tip appears only if the device confirms tracking is still on.
  if (device()->GetAutoTrackStatus(tracking) && tracking) {
    ui->autoTrackingTips->show();
    ui->closeAutoTrackingLink->show();
  }
}

void MainControlDockWidget::SetupAutoTrackingTip()
{
  ui->autoTrackingTips->hide();
  ui->closeAutoTrackingLink->setText(
      QString::asprintf("<u>%s</u>", module_text("Webcam.DisableAutoTrackingLink").toUtf8().constData()));
  ui->closeAutoTrackingLink->hide();
  ui->closeAutoTrackingLink->installEventFilter(this);
  ui->closeAutoTrackingLink->setMinimumWidth(250);
  ui->closeAutoTrackingLink->setAlignment(Qt::AlignHCenter);
}

// Without `with_device`, only the tip is hidden. Otherwise AI zoom is also turned off after
// tracking, and only if turning tracking off succeeded.
void MainControlDockWidget::DisableAutoTracking(bool with_device)
{
  ui->autoTrackingTips->hide();
  ui->closeAutoTrackingLink->hide();
  if (!with_device)
    return;
  auto dev = device();
  if (!dev->EnableAutoTrack(false))
    return;
  dev->ext().EnableExtendFuncWork(uvc::ExtendFuncAIZoom, false);
  if (dev->IsModel1())
    ui->widgetTrackSpeed->hide();
  ui->widget_ControlPanel->setEnabled(true);
  api().notify_camera_status();
}

void MainControlDockWidget::SetupTrackingMode(int camera_model)
{
  if (camera_model == 1) {
    // Each item carries its track-speed value as data, which
    // `on_comboBoxTrackSpeed_currentIndexChanged` sends to the device.
    const bool blocked = ui->comboBoxTrackSpeed->blockSignals(true);
    ui->comboBoxTrackSpeed->clear();
    ui->comboBoxTrackSpeed->addItem("Fast", 0);
    ui->comboBoxTrackSpeed->addItem("Normal", 1);
    ui->comboBoxTrackSpeed->addItem("Slow", 2);
    ui->comboBoxTrackSpeed->blockSignals(blocked);
    ui->label_14->setText(module_text("Webcam.EnableAutoTracking"));
  } else if (camera_model == 2) {
    ui->widgetTrackSpeed->hide();
    ui->label_14->setText(module_text("Webcam.EnableAutoFraming"));
  }
  SetupAutoTrackingTip();
}

// The position is remembered for `ShowHostFrame`, which uses it when the camera does not report
// its own.
void MainControlDockWidget::SetHostPosition(uint16_t x, uint16_t y, int zoom)
{
  chosen_host_x = x;
  chosen_host_y = y;
  device()->SetHostPTZ(x, y, zoom);
}

void MainControlDockWidget::ShowHostFrame(const uvc::VideoModeAuxiliaryData &aux)
{
  // Cameras that do not report the host frame send 0xFFFF: the zoom is then the slider's (what
  // the camera accepted or reported last) and the place the one the user last dragged to.
  const int zoom =
      aux.zoom == kHostFrameNotReported ? ui->sliderZoom->value() : static_cast<int16_t>(aux.zoom);
  uint16_t x = aux.host_x;
  uint16_t y = aux.host_y;
  if (x == kHostFrameNotReported || y == kHostFrameNotReported) {
    x = chosen_host_x;
    y = chosen_host_y;
  }
  ui->widget_ControlPanel->setViewPosition(x, y, static_cast<int16_t>(zoom));
}

void MainControlDockWidget::NotifyHostPosition(uint16_t, uint16_t, int)
{
  api().notify_camera_status();
}

void MainControlDockWidget::on_buttonPanReset_clicked()
{
  // The zoom slider is set back to 100 only when the device accepted the reset. That `setValue`
  // reaches `ZoomAction` through the slider's value slot.
  if (!device()->ResetPosition())
    return;
  ui->sliderZoom->setValue(100);
  api().notify_reset();
}

void MainControlDockWidget::ZoomAction(int value)
{
  // The panel shows the new zoom only after the camera accepts it.
  if (device()->uvc().SetZoomAbsolute(value))
    ui->widget_ControlPanel->setZoom(value);
}

void MainControlDockWidget::on_sliderZoom_sliderMoved(int position)
{
  ZoomAction(position);
}

void MainControlDockWidget::on_sliderZoom_valueChanged(int val)
{
  ZoomAction(val);
}

void MainControlDockWidget::ZoomStep(int delta, bool send_direct)
{
  // The slider clamps the new value to its range. The clamped value is the one sent.
  ui->sliderZoom->setValue(ui->sliderZoom->value() + delta);
  if (send_direct)
    device()->uvc().SetZoomAbsolute(ui->sliderZoom->value());
  else
    ZoomAction(ui->sliderZoom->value());
}

void MainControlDockWidget::on_buttonZoomAdd_pressed()
{
  // Pressing sends one step plus 5 straight to the camera. The click that follows on release adds
  // a single step through `ZoomAction`.
  ZoomStep(ui->sliderZoom->singleStep() + 5, true);
}

void MainControlDockWidget::on_buttonZoomAdd_clicked()
{
  ZoomStep(ui->sliderZoom->singleStep(), false);
}

void MainControlDockWidget::on_buttonZoomSubtract_pressed()
{
  ZoomStep(-ui->sliderZoom->singleStep() - 5, true);
}

void MainControlDockWidget::on_buttonZoomSubtract_clicked()
{
  ZoomStep(-ui->sliderZoom->singleStep(), false);
}

void MainControlDockWidget::handle_button_Enable_AutoTrack(bool enable)
{
  auto dev = device();
  // Nothing else changes unless the device accepted the new tracking state.
  if (!dev->EnableAutoTrack(enable))
    return;
  if (!enable)
    dev->ext().EnableExtendFuncWork(uvc::ExtendFuncAIZoom, false);
  if (dev->IsModel1())
    ShowTrackSpeed(enable);
  ui->widget_ControlPanel->setEnabled(!enable);
  // Turning tracking on also recentres the camera and sets the zoom slider to 100 when the reset
  // succeeds.
  if (enable && dev->ResetPosition()) {
    ui->sliderZoom->setValue(100);
    api().notify_reset();
  }
  api().notify_camera_status();
}

void MainControlDockWidget::on_comboBoxTrackSpeed_currentIndexChanged(int index)
{
  const QVariant data = ui->comboBoxTrackSpeed->itemData(index);
  if (data.isValid())
    device()->ext().SetTrackSpeed(static_cast<uvc::TrackSpeed>(data.toInt()));
}

void MainControlDockWidget::handle_button_Enable_Composition(bool enable)
{
  int style = 0;
  // `EnableAIZoom` reports the style now in use, and the buttons are redrawn for it.
  if (device()->EnableAIZoom(enable, style))
    CompositionStatusChange(static_cast<uvc::CompositionStyle>(style));
}

void MainControlDockWidget::OnCompositionButton(int style)
{
  auto dev = device();
  // Model 2 has no full-body framing. The style is set and AI zoom enabled in that order, and each
  // failure stops the update.
  if (style == 3 && dev->model() == 2)
    return;
  if (!dev->ext().SetCompositionStyle(static_cast<uvc::CompositionStyle>(style)))
    return;
  if (!dev->ext().EnableExtendFuncWork(uvc::ExtendFuncAIZoom, true))
    return;
  if (style != composition_style)
    CompositionStatusChange(static_cast<uvc::CompositionStyle>(style));
}

void MainControlDockWidget::on_buttonCompositHead_clicked(bool)
{
  OnCompositionButton(1);
}

void MainControlDockWidget::on_buttonCompositHalt_clicked(bool)
{
  OnCompositionButton(2);
}

void MainControlDockWidget::on_buttonCompositFull_clicked(bool)
{
  OnCompositionButton(3);
}

void MainControlDockWidget::UpdateComposition(uvc::CompositionStyle style)
{
  auto dev = device();
  // Styles from 3 up are refused on model 2. Style 0 also turns AI zoom off, and the display
  // follows only when that call succeeds.
  if (dev->model() == 2 && style >= 3)
    return;
  if (!dev->ext().SetCompositionStyle(style))
    return;
  if (dev->ext().EnableExtendFuncWork(uvc::ExtendFuncAIZoom, style != 0))
    CompositionStatusChange(style);
}

// ---- image and audio -----------------------------------------------------------------------------

void MainControlDockWidget::handle_button_Enable_AutoExposure(bool enable)
{
  auto dev = device();
  if (!dev->EnableAutoExposure(enable))
    return;
  ShowExposureMode(enable, false);
  // Turning auto exposure on shows 0 EV. Turning it off writes ISO 1200 and shutter 160 to the
  // device and then shows them.
  if (enable) {
    ShowExposureCompensation(0.0f);
  } else {
    dev->ext().SetISOValue(1200);
    dev->uvc().SetShutterSpeed(160);
    ShowIsoAndShutter(1200, 160);
  }
}

void MainControlDockWidget::on_sliderExposure_valueChanged(int value)
{
  // The slider holds tenths of an EV: a value of -7 sends -0.7 and shows "-0.7EV".
  device()->SetExposureCompensation(static_cast<float>(value / 10.0));
  ui->labelExposure->setText(ev_text(value / 10.0));
}

void MainControlDockWidget::on_sliderIOS_valueChanged(int value)
{
  device()->SetISO(static_cast<uint16_t>(value));
  ui->labelIOS->setText(QString("%1").arg(value));
}

void MainControlDockWidget::on_sliderShutterSpeed_valueChanged(int value)
{
  if (shutter_speeds.empty())
    return;
  // An index outside the cached list sends a shutter speed of 30.
  const int s = (value >= 0 && value < static_cast<int>(shutter_speeds.size()))
                    ? shutter_speeds[static_cast<size_t>(value)]
                    : 30;
  device()->SetShutterSpeed(s);
  ui->labelShutterSpeed->setText(QString("1/%1").arg(s));
}

void MainControlDockWidget::handle_button_Enable_AutoWhitebalance(bool enable)
{
  auto dev = device();
  // Mode 1 is auto and 0 is manual. The slider is usable only in manual mode, and leaving auto
  // reloads its range and value from the device.
  dev->uvc().SetWhitebalanceTemperatureMode(enable ? 1 : 0);
  ui->sliderColortemperature->setEnabled(!enable);
  if (enable)
    return;
  uvc::CameraControlInfo wb;
  if (dev->uvc().GetWhitebalanceTemperatureRange(wb)) {
    ui->sliderColortemperature->setRange(wb.min, wb.max);
    ui->sliderColortemperature->setValue(wb.cur);
    ui->lableColortemperature->setText(QString("%1k").arg(wb.cur));
    ui->sliderColortemperature->setSingleStep(wb.step);
  }
}

void MainControlDockWidget::on_sliderColortemperature_sliderMoved(int position)
{
  // The label shows the new temperature only when the device accepted it.
  if (device()->SetWhitebalanceTemperature(static_cast<uint16_t>(position)))
    ui->lableColortemperature->setText(QString("%1k").arg(position));
}

void MainControlDockWidget::on_sliderBrightness_sliderMoved(int position)
{
  device()->SetBrightness(static_cast<int16_t>(position));
}

void MainControlDockWidget::on_sliderContrast_sliderMoved(int position)
{
  device()->SetContrast(static_cast<uint16_t>(position));
}

void MainControlDockWidget::on_sliderChroma_sliderMoved(int position)
{
  device()->SetSaturation(static_cast<uint16_t>(position));
}

void MainControlDockWidget::on_sliderAcutance_sliderMoved(int position)
{
  device()->SetSharpness(static_cast<uint16_t>(position));
}

void MainControlDockWidget::on_buttonImagesSettingsReset_clicked(bool)
{
  std::map<uvc::ExtendFuction, bool> status;
  // Resets the device's image settings and then reads them back, which happens only when the
  // extended status can be read.
  if (device()->ext().GetExtendFuncStatus(status))
    InitImageSettings(status, true);
}

void MainControlDockWidget::SetupAudioModeList()
{
  SetupTipButton(ui->tips_AudioMode);
}

// The modes the bound camera's firmware offers; its present mode is selected by the next sync.
void MainControlDockWidget::FillAudioModeList()
{
  QComboBox *combo = ui->comboBox_AudioMode;
  const bool blocked = combo->blockSignals(true);
  combo->clear();
  // Each item carries its audio capture mode as data. Only firmware newer than the threshold gets
  // the fourth mode.
  combo->addItem(module_text("Webcam.VoiceFocus"), 1);
  combo->addItem(module_text("Webcam.VoiceSuppression"), 0);
  combo->addItem(module_text("Webcam.MusicBalance"), 2);
  int version = 0;
  // A failed version read counts as 0, which hides the newer mode and its tip text.
  firmware_version = device()->GetFirmwareVersion(version) ? version : 0;
  if (firmware_version > kFirmwareWithVoiceNative)
    combo->addItem(module_text("Webcam.VoiceNative"), 3);
  combo->blockSignals(blocked);
}

void MainControlDockWidget::on_comboBox_AudioMode_currentIndexChanged(int)
{
  const QVariant data = ui->comboBox_AudioMode->currentData();
  if (data.isValid())
    device()->SetAudioCaptureMode(static_cast<uvc::AudioCaptureMode>(data.toInt()));
}

// ---- gestures, picture modes, focus, lists -------------------------------------------------------

void MainControlDockWidget::handle_button_Enable_GestureSettings(bool enable)
{
  // The two gesture switches are enabled only when all gestures are on, and only once the device
  // has accepted the change.
  if (device()->EnableAllGesture(enable)) {
    ui->buttonGestureTrack->setEnabled(enable);
    ui->buttonGestureZoom->setEnabled(enable);
  }
}

void MainControlDockWidget::handle_button_Enable_GestureTrack(bool enable)
{
  device()->ext().EnableGestureWork(uvc::GesturePalm, enable);
}

void MainControlDockWidget::handle_button_Enable_GestureZoom(bool enable)
{
  device()->ext().EnableGestureWork(uvc::GestureL, enable);
}

void MainControlDockWidget::SetupGestureImages()
{
  // A missing image stays null and is not scaled.
  const auto scaled = [](const char *name, int side) {
    QPixmap pixmap = dock_image(name);
    return pixmap.isNull() ? pixmap
                           : pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  };
  ui->labelGestureTrackImage->setPixmap(scaled("gestureTrack.png", 35));
  ui->labelGestureZoomImage->setPixmap(scaled("gestureZoom.png", 35));
  ui->labelGestureTrackImage->setFixedSize(42, 42);
  ui->labelGestureZoomImage->setFixedSize(42, 42);
  const QIcon play(scaled("play.png", 30));
  for (QToolButton *b : {ui->button_PlayTrackGestureVideo, ui->button_PlayZoomGestureVideo}) {
    b->setIcon(play);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setStyleSheet(kPlayButtonStyle);
  }
}

void MainControlDockWidget::on_button_PlayTrackGestureVideo_clicked()
{
  // The dialog title is the current auto-tracking or auto-framing label text, so it follows the
  // camera model.
  GuardedDialog<VideoDemoDialog> dialog(ui->label_14->text(), "webcam2_Palm.gif",
                                        module_text("Webcam.GestureTrackingVideoTips"), this);
  dialog.Exec();
}

void MainControlDockWidget::on_button_PlayZoomGestureVideo_clicked()
{
  GuardedDialog<VideoDemoDialog> dialog(module_text("Webcam.AIZoom"), "webcam2_L.gif",
                                        module_text("Webcam.GestureZoomVideoTips"), this);
  dialog.Exec();
}

void MainControlDockWidget::handle_button_Enable_HDRMode(bool enable)
{
  device()->EnableExtendFunc(uvc::ExtendFuncHDR, enable);
}

void MainControlDockWidget::handle_button_Enable_MirorMode(bool enable)
{
  device()->EnableExtendFunc(uvc::ExtendFuncMirror, enable);
}

void MainControlDockWidget::handle_button_Enable_MirrorVertically(bool enable)
{
  device()->EnableExtendFunc(uvc::ExtendFuncVerticalFlip, enable);
}

void MainControlDockWidget::handle_button_Enable_AutoFouce(bool enable)
{
  // Turning auto focus off shows the manual focus row and loads its range. Turning it on hides the
  // row.
  device()->uvc().EnableAutoFocus(enable);
  ui->widgetAutoFouce->setVisible(!enable);
  if (!enable)
    ReadFocusRange();
}

void MainControlDockWidget::on_sliderFouceRange_valueChanged(int value)
{
  device()->uvc().SetFocusAbsolute(value);
}

void MainControlDockWidget::SetupAntiFlickerList()
{
  QComboBox *combo = ui->comboBox_AntiFlicker;
  const bool blocked = combo->blockSignals(true);
  // The items carry the power-line frequency values 3, 1 and 2. `InitAdvanceSettings` looks them
  // up with `findData`.
  combo->addItem(module_text("Webcam.ResistAuto"), 3);
  combo->addItem(module_text("Webcam.Resist50HZ"), 1);
  combo->addItem(module_text("Webcam.Resist60HZ"), 2);
  combo->blockSignals(blocked);
}

void MainControlDockWidget::on_comboBox_AntiFlicker_currentIndexChanged(int)
{
  const QVariant data = ui->comboBox_AntiFlicker->currentData();
  if (data.isValid())
    device()->uvc().SetPowerLineFrequency(static_cast<uvc::PowerLineFrequency>(data.toInt()));
}

void MainControlDockWidget::SetupScreenModeList()
{
  QComboBox *combo = ui->combSreenMode;
  const bool blocked = combo->blockSignals(true);
  combo->addItem(module_text("Webcam.LandscapeMode"), 0);
  combo->addItem(module_text("Webcam.PortraitMode"), 1);
  combo->blockSignals(blocked);
  SetupTipButton(ui->SreenModeTip);
  // The stored mode is taken from the canvas when the dock is created, portrait giving 1. The box
  // then selects that mode.
  if (config)
    config->set_screen_mode(quintar::wc::is_portrait_canvas() ? 1 : 0);
  if (combo->count() > 0 && ScreenModeIndex() != combo->currentIndex())
    combo->setCurrentIndex(ScreenModeIndex());
}

void MainControlDockWidget::on_combSreenMode_currentIndexChanged(int)
{
  if (!config)
    return;
  // Re-entry is harmless: when the box is set back below, the handler runs again and returns here,
  // because the mode then equals the stored one.
  const int m = ui->combSreenMode->currentData().toInt();
  if (m == config->screen_mode())
    return;
  const char *message = nullptr;
  // An orientation change is refused while streaming, recording, the virtual camera or other video
  // output is active. The box goes back to the stored mode and a message is shown.
  if (obs_frontend_streaming_active())
    message = "Webcam.CloseStreamingMessage";
  else if (obs_frontend_recording_active())
    message = "Webcam.CloseRecordingMessage";
  else if (obs_frontend_virtualcam_active())
    message = "Webcam.CloseVirtualCamMessage";
  else if (obs_video_active() || quintar::relay_cast_get_streaming_active())
    message = "Webcam.CloseStreamingMessage";
  if (message) {
    ui->combSreenMode->setCurrentIndex(ScreenModeIndex());
    // Shown once the combo box's signal has returned, from the application: the dock and its
    // combo box may be deleted while the box is open (OBS closing), and nothing may return into
    // them then.
    QTimer::singleShot(0, qApp, [dock = QPointer<MainControlDockWidget>(this), text = module_text(message)] {
      if (!dock)
        return;
      GuardedDialog<QMessageBox> box(QMessageBox::Information, "information", text, QMessageBox::Ok,
                                     dock.data());
      box.Exec();
    });
    return;
  }
  // The new mode is stored only if switching the canvas succeeded.
  if (quintar::wc::switch_canvas_orientation(m))
    config->set_screen_mode(m);
}

void MainControlDockWidget::on_combCameraResolution_currentIndexChanged(int)
{
  const std::string text = ui->combCameraResolution->currentText().toUtf8().toStdString();
  // Sends the selected item's text, tab and aspect part included, to the webcam source, if one is
  // found.
  if (obs_source_t *source = quintar::wc::find_webcam_source())
    quintar::wc::set_camera_resolution(source, text);
}

void MainControlDockWidget::SetupChatroomNoticeList()
{
  QComboBox *combo = ui->comboBoxChatroomNoticeFrequency;
  combo->setFixedWidth(60);
  const bool blocked = combo->blockSignals(true);
  for (int minutes : {1, 3, 5, 10, 15, 30, 60})
    combo->addItem(QString::number(minutes), minutes);
  combo->blockSignals(blocked);
  SetupTipButton(ui->chatroomNoticeTip);
}

// The bound camera's stored interval, or the first item when it is not listed.
void MainControlDockWidget::ShowChatroomNoticeFrequency()
{
  QComboBox *combo = ui->comboBoxChatroomNoticeFrequency;
  const bool blocked = combo->blockSignals(true);
  // Without a config the default is 30 minutes. Each item's data is its interval in minutes.
  const int stored = config ? config->chatroom_notice_frequency() : 30;
  const int index = combo->findData(stored);
  combo->setCurrentIndex(index < 0 ? 0 : index);
  combo->blockSignals(blocked);
}

void MainControlDockWidget::on_comboBoxChatroomNoticeFrequency_currentIndexChanged(int index)
{
  if (!config)
    return;
  const int v = ui->comboBoxChatroomNoticeFrequency->itemData(index).toInt();
  // Nothing is stored or notified when the interval is unchanged.
  if (v == config->chatroom_notice_frequency())
    return;
  config->set_chatroom_notice_frequency(v);
  api().notify_preset_positions(false);
}

// ---- preset bridge -------------------------------------------------------------------------------

bool MainControlDockWidget::AddPresetPosition(quintar::wc::PositionRule rule)
{
  // The preset-position calls pass through to the preset panel and return its result.
  return ui->widget_PresetPosition->AddPosition(rule);
}

bool MainControlDockWidget::ModifyPresetPosition(quintar::wc::PositionRule rule, std::string old_name)
{
  return ui->widget_PresetPosition->ModifyPosition(rule, old_name);
}

bool MainControlDockWidget::MoveUpPresetPosition(std::string name)
{
  return ui->widget_PresetPosition->MoveUpPosition(name);
}

bool MainControlDockWidget::RemovePresetPosition(std::string name)
{
  return ui->widget_PresetPosition->RemovePosition(name);
}

bool MainControlDockWidget::UpdatePresetPosition(std::string name)
{
  return ui->widget_PresetPosition->UpdatePosition(name);
}

bool MainControlDockWidget::AddColorPreset(std::string name)
{
  // The colour-preset calls convert the names from UTF-8 and pass through to the colour panel.
  return ui->widget_ColorPresets->AddPreset(QString::fromUtf8(name.c_str()));
}

bool MainControlDockWidget::ModifyColorPreset(std::string old_name, std::string name)
{
  return ui->widget_ColorPresets->ModifyPreset(QString::fromUtf8(old_name.c_str()),
                                               QString::fromUtf8(name.c_str()));
}

bool MainControlDockWidget::MoveUpColorPreset(std::string name)
{
  return ui->widget_ColorPresets->MoveUpPreset(QString::fromUtf8(name.c_str()));
}

bool MainControlDockWidget::RemoveColorPreset(std::string name)
{
  return ui->widget_ColorPresets->RemovePreset(QString::fromUtf8(name.c_str()));
}

bool MainControlDockWidget::UpdateColorPreset(std::string name)
{
  return ui->widget_ColorPresets->UpdatePreset(QString::fromUtf8(name.c_str()));
}

void MainControlDockWidget::on_buttonAddPanPosition_clicked(bool)
{
  ui->widget_PresetPosition->ShowAddDialog();
}

void MainControlDockWidget::on_button_AddColorPreset_clicked()
{
  ui->widget_ColorPresets->ShowAddDialog();
}

// Registers the factory that builds this dock for a parent widget and a starting camera.
void register_main_control_dock()
{
  quintar::wc::set_dock_factory(
      [](QWidget *parent, const quintar::wc::Camera &camera) -> quintar::wc::MainWidget * {
        return new MainControlDockWidget(parent, camera);
      });
}
