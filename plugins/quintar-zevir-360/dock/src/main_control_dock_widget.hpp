/*
 * Declares the dock that implements both the core's MainWidget operations and the PresetEditor
 * preset calls, plus the function that registers its builder. Public methods take camera updates
 * and preset commands, the public slots switch device features, the on_ private slots answer the
 * form's controls, and the private helpers fill lists and drive the gimbal, zoom and tracking. The
 * bound model, composition style, resolutions, hover state and the chosen host position are fields
 * these paths share.
 */
#pragma once
// The webcam plug-in's dock: the user's control surface for the current camera. The core creates
// it at the first matched camera and drives it from its one-second poll through the MainWidget
// operations; the command API reaches its preset lists through the PresetEditor operations.

#include "camera.hpp"
#include "config_link.hpp"
#include "main_widget.hpp"

#include "common/util/resolution.hpp"
#include "uvc/uvc_camera.hpp"

#include <QPoint>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QResizeEvent;
class QTimer;

namespace Ui {
struct MainControlDockWidget;
}
namespace quintar::wc {
class LinkController;
}

// Registers uvc::CompositionStyle with Qt's meta-type system, so the enum can be held in a
// QVariant and passed as a slot argument like the composition slots below take it.
Q_DECLARE_METATYPE(uvc::CompositionStyle)

class MainControlDockWidget : public quintar::wc::MainWidget, public quintar::wc::PresetEditor {
  Q_OBJECT

public:
  // Built with the camera it starts bound to; parent is the Qt parent widget that owns it.
  MainControlDockWidget(QWidget *parent, const quintar::wc::Camera &camera);
  ~MainControlDockWidget() override;

  // ---- MainWidget
  void OnExit() override {}
  // available, the camera list and the selected index arrive together; ShowCameraList takes the
  // same list-and-index pair.
  void UpdateCameras(bool available, const std::vector<quintar::wc::Camera> &cameras, int index) override;
  void ResetCamera() override;
  bool IsFirmwareUpgrading() override;
  void SetCurrentCamera(const quintar::wc::Camera &camera) override;

  // ---- preset bridge (command API)
  bool AddPresetPosition(quintar::wc::PositionRule rule) override;
  bool ModifyPresetPosition(quintar::wc::PositionRule rule, std::string old_name) override;
  bool MoveUpPresetPosition(std::string name) override;
  bool RemovePresetPosition(std::string name) override;
  bool UpdatePresetPosition(std::string name) override;
  bool AddColorPreset(std::string name) override;
  bool ModifyColorPreset(std::string old_name, std::string name) override;
  bool MoveUpColorPreset(std::string name) override;
  bool RemoveColorPreset(std::string name) override;
  bool UpdateColorPreset(std::string name) override;

  // ---- device sync
  void RefreshResolutions();
  void SyncFromDevice();

  // Read-only accessors over private state, exposing the generated form, the stored composition
  // style and the bound model to callers and tests.
  Ui::MainControlDockWidget *form() const { return ui; }
  int compositionStyle() const { return composition_style; }
  int boundModel() const { return model; }
  // The last pan/tilt activity (seconds since the epoch); settable for tests of the tip's timeout.
  int64_t lastPanTiltTime() const { return last_pan_tilt_time; }
  void setLastPanTiltTime(int64_t seconds) { last_pan_tilt_time = seconds; }
  QString TipTextFor(QWidget *widget) const;

public slots:
  // enable and force default to false, so a call that names only a style passes false for both.
  void CompositionStatusChange(uvc::CompositionStyle style, bool enable = false, bool force = false);
  void SetForbiddenCompositionStatus(uvc::CompositionStyle style, bool enable);
  void UpdateComposition(uvc::CompositionStyle style);
  void InitImageSettings(std::map<uvc::ExtendFuction, bool> &status, bool reset);
  void InitAdvanceSettings(std::map<uvc::ExtendFuction, bool> &status);

  // Switches.
  void handle_button_Enable_Composition(bool enable);
  void handle_button_Enable_GestureSettings(bool enable);
  void handle_button_Enable_GestureTrack(bool enable);
  void handle_button_Enable_GestureZoom(bool enable);
  void handle_button_Enable_AutoTrack(bool enable);
  void handle_button_Enable_AutoFouce(bool enable);
  void handle_button_Enable_HDRMode(bool enable);
  void handle_button_Enable_MirorMode(bool enable);
  void handle_button_Enable_MirrorVertically(bool enable);
  void handle_button_Enable_AutoExposure(bool enable);
  void handle_button_Enable_AutoWhitebalance(bool enable);

private slots:
  // Slot names follow the on_<object>_<signal> pattern that QMetaObject::connectSlotsByName
  // matches against object names in the form.
  void on_comboBox_Webcams_currentIndexChanged(int index);
  void on_buttonPanReset_clicked();
  void on_buttonZoomSubtract_clicked();
  void on_buttonZoomSubtract_pressed();
  void on_buttonZoomAdd_clicked();
  void on_buttonZoomAdd_pressed();
  void on_sliderZoom_sliderMoved(int position);
  void on_sliderZoom_valueChanged(int val);
  void on_buttonRemoteAdjust_clicked();
  void on_combSreenMode_currentIndexChanged(int index);
  void on_combCameraResolution_currentIndexChanged(int index);
  void on_comboBoxChatroomNoticeFrequency_currentIndexChanged(int index);
  void on_buttonAddPanPosition_clicked(bool checked);
  void on_buttonCompositFull_clicked(bool checked);
  void on_buttonCompositHalt_clicked(bool checked);
  void on_buttonCompositHead_clicked(bool checked);
  void on_button_PlayTrackGestureVideo_clicked();
  void on_button_PlayZoomGestureVideo_clicked();
  void on_comboBox_AudioMode_currentIndexChanged(int index);
  void on_comboBoxTrackSpeed_currentIndexChanged(int index);
  void on_sliderFouceRange_valueChanged(int value);
  void on_comboBox_AntiFlicker_currentIndexChanged(int index);
  void on_buttonImagesSettingsReset_clicked(bool checked);
  void on_sliderExposure_valueChanged(int value);
  void on_sliderIOS_valueChanged(int value);
  void on_sliderShutterSpeed_valueChanged(int value);
  void on_sliderColortemperature_sliderMoved(int position);
  void on_sliderBrightness_sliderMoved(int position);
  void on_sliderContrast_sliderMoved(int position);
  void on_sliderChroma_sliderMoved(int position);
  void on_sliderAcutance_sliderMoved(int position);
  void on_button_AddColorPreset_clicked();

protected:
  // Qt event hooks; eventFilter sees events of the objects the dock installs it on, and
  // resizeEvent follows the dock's own size changes.
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Shell.
  void SetupTipButton(QWidget *button);
  void ShowCameraList(const std::vector<quintar::wc::Camera> &list, int index);
  void ApplyModelLayout(bool enable);
  void SetButtonImage(QPushButton *button, const char *name);
  void OnHoverTimeout();

  // Display helpers.
  void ShowExposureMode(bool auto_exposure, bool hdr);
  void ShowExposureCompensation(float ev);
  void ShowIsoAndShutter(unsigned iso, int shutter);
  void ShowTrackSpeed(bool visible);
  int ScreenModeIndex() const;
  int AudioModeIndex(int mode) const;

  // Gimbal, zoom and tracking.
  void SetupDirectionButtons();
  void OnDirectionButton(int direction, bool released);
  void OnPanTiltActivity(int pan, int tilt, bool move);
  void ShowAutoTrackingTip();
  void SetupAutoTrackingTip();
  void DisableAutoTracking(bool device);
  void SetupTrackingMode(int model);
  void SetHostPosition(uint16_t x, uint16_t y, int zoom);
  void NotifyHostPosition(uint16_t x, uint16_t y, int zoom);
  void ShowHostFrame(const uvc::VideoModeAuxiliaryData &aux);
  void ZoomAction(int value);
  void ZoomStep(int delta, bool send_direct);
  void OnCompositionButton(int style);
  void ReadFocusRange();

  // Lists filled once.
  void SetupScreenModeList();
  void SetupChatroomNoticeList();
  void SetupAudioModeList();
  // Per binding, from the bound camera.
  void ShowChatroomNoticeFrequency();
  void FillAudioModeList();
  void SetupAntiFlickerList();
  void SetupGestureImages();

  // The generated form; null until it is created.
  Ui::MainControlDockWidget *ui = nullptr;
  // Starts true, so auto-tracking counts as active before any device state is read.
  bool auto_track_active = true;
  // Zero until the first pan/tilt activity is recorded; setLastPanTiltTime lets tests place it in
  // the past.
  int64_t last_pan_tilt_time = 0;
  QLabel *full_body_tip = nullptr;
  // -1 until a style is stored; compositionStyle() hands it out unchanged, -1 included.
  int composition_style = -1;
  std::vector<int32_t> shutter_speeds;
  int model = 0;
  quintar::wc::ConfigLink *config = nullptr;
  std::vector<quintar::Resolution> resolutions;
  // Both zero until a resolution is recorded as applied.
  uint32_t applied_width = 0;
  uint32_t applied_height = 0;
  std::vector<quintar::wc::Camera> cameras;
  // Starts true, so the zoom range is treated as still to be read.
  bool zoom_range_pending = true;
  QTimer *hover_timer = nullptr;
  // Starts at (-1, -1); with hover_timer and hover_widget it forms the hover state that
  // OnHoverTimeout and the event filter share.
  QPoint hover_cursor{-1, -1};
  QObject *hover_widget = nullptr;
  // Zero until a firmware version is stored.
  int firmware_version = 0;
  quintar::wc::LinkController *link_controller = nullptr;
  bool direction_buttons_wired = false;
  // The host frame's centre the user last dragged the zoom view to (0..65535 across the picture).
  uint16_t chosen_host_x = 0x8000;
  uint16_t chosen_host_y = 0x8000;
};

// Installs the dock builder among the plug-in's dock hooks.
void register_main_control_dock();
