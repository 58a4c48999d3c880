/*
 * Builds the whole widget tree of the webcam control dock in code. The tree has three tabs, camera
 * movement, advanced options and image settings, and each tab holds a scroll area of group boxes
 * and rows. Small helpers create each widget, give it an objectName and fill the matching
 * Ui::MainControlDockWidget member, so the final connectSlotsByName can find the widgets by name.
 * setupUi calls retranslateUi itself, and retranslateUi sets every visible string through
 * translation keys, so it needs every member to exist first. Ownership passes to Qt parents and
 * layouts, and dock->setWidget takes the finished tree.
 */
#include "main_control_dock_form.hpp"

#include "color_preset_panel.hpp"
#include "control_panel_widget.hpp"
#include "pan_control_widget.hpp"
#include "preset_position_panel.hpp"
#include "switch_button.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The 15 px top padding and the −15 px top margin cancel each other in the box's outer height,
// while the border is removed.
constexpr char kGroupStyle[] = "QGroupBox{ border:0px; padding-top:15px; margin-top:-15px}";
// The side margin of rows inside a group box: OBS's theme draws group boxes as filled panels.
constexpr int kPanelSideMargin = 9;
constexpr char kBoldStyle[] = "font-weight: bold;";
constexpr char kDirectionStyle[] = "background-color: rgba(255, 255, 255, 0);";
// Sub-page, add-page and handle all get the same grey when a slider is disabled, so a disabled
// slider draws as one flat bar.
constexpr char kDockStyle[] = "QSlider { border-radius: 5px; }\n"
                              "QSlider::sub-page:horizontal:disabled { background: #58595A; }\n"
                              "QSlider::add-page:horizontal:disabled { background: #58595A; }\n"
                              "QSlider::handle:horizontal:disabled { background: #58595A; }";

// Returns the same pointer with its own type, so the call can wrap a new expression directly.
// objectName is what connectSlotsByName matches when it links slots named
// on_<objectName>_<signal>.
template <typename T> T *named(T *object, const char *name)
{
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// Every lookup uses the fixed context "MainControlDockWidget". The texts passed in are keys such
// as "Webcam.Title". When no translation is loaded, QCoreApplication::translate returns the key
// itself.
QString tr(const char *text)
{
  return QCoreApplication::translate("MainControlDockWidget", text);
}

QSpacerItem *h_spacer()
{
  // The spacer expands horizontally, pushing whatever follows it in a row to the right edge.
  return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

SwitchButton *make_switch(QWidget *parent, const char *name)
{
  auto *s = named(new SwitchButton(parent), name);
  // Minimum width 50, height capped at 20 and a pointing-hand cursor. Some callers later lift
  // these limits on their own switch.
  s->setMinimumSize(QSize(50, 0));
  s->setMaximumSize(QSize(QWIDGETSIZE_MAX, 20));
  s->setCursor(QCursor(Qt::PointingHandCursor));
  return s;
}

QToolButton *small_button(QWidget *parent, const char *name)
{
  auto *b = named(new QToolButton(parent), name);
  // A fixed 30×30 button, used for the tip and play buttons at the end of rows.
  b->setFixedSize(30, 30);
  return b;
}

QFrame *make_line(QWidget *parent, const char *name)
{
  auto *line = named(new QFrame(parent), name);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QSlider *make_slider(QWidget *parent, const char *name)
{
  // No range is set here, so each slider keeps QSlider's default range until other code changes
  // it.
  return named(new QSlider(Qt::Horizontal, parent), name);
}

QLabel *bold_label(QWidget *parent, const char *name)
{
  auto *label = named(new QLabel(parent), name);
  label->setStyleSheet(kBoldStyle);
  return label;
}

QGroupBox *group_box(QWidget *parent, const char *name, bool group_style)
{
  auto *box = named(new QGroupBox(parent), name);
  // When group_style is false the box keeps the theme's look. Some callers then give it their own
  // sheet.
  if (group_style)
    box->setStyleSheet(kGroupStyle);
  return box;
}

// A caption at the left, an expanding spacer, a switch at the right.
QHBoxLayout *switch_row(QWidget *parent, const char *layout_name, QLabel *&label, const char *label_name,
                        QSpacerItem *&spacer, SwitchButton *&sw, const char *switch_name)
{
  // The out-parameters receive the new widgets, so the caller's Ui members are filled in. The row
  // layout has no parent, so the caller must add it to a layout or set it on a widget, which then
  // owns it.
  auto *row = named(new QHBoxLayout(), layout_name);
  label = named(new QLabel(parent), label_name);
  row->addWidget(label);
  spacer = h_spacer();
  row->addItem(spacer);
  sw = make_switch(parent, switch_name);
  row->addWidget(sw);
  return row;
}

QScrollArea *scroll_area(QWidget *parent, const char *name)
{
  auto *area = named(new QScrollArea(parent), name);
  // widgetResizable makes the contents follow the viewport size, so any setGeometry on the
  // contents only sets the starting size.
  area->setWidgetResizable(true);
  area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return area;
}

} // namespace

void Ui::MainControlDockWidget::setupUi(QDockWidget *dock)
{
  // An objectName the caller already set is kept. connectSlotsByName later looks up slots on the
  // dock by its children's names.
  if (dock->objectName().isEmpty())
    dock->setObjectName("MainControlDockWidget");
  // The dock starts at 340×648. Its width may only vary between 340 and 400 px, and its height
  // between 100 and 3000 px.
  dock->resize(340, 648);
  dock->setMinimumSize(QSize(340, 100));
  dock->setMaximumSize(QSize(400, 3000));
  dock->setStyleSheet(kDockStyle);

  // The contents widget has no parent until dock->setWidget at the end of this method takes it.
  dockWidgetContents = named(new QWidget(), "dockWidgetContents");
  verticalLayout = named(new QVBoxLayout(dockWidgetContents), "verticalLayout");
  // A value of −1 keeps the style's default margin, so only the side margins become 0.
  verticalLayout->setContentsMargins(0, -1, 0, -1);
  comboBox_Webcams = named(new QComboBox(dockWidgetContents), "comboBox_Webcams");
  verticalLayout->addWidget(comboBox_Webcams);
  verticalLayout_tabs = named(new QVBoxLayout(), "verticalLayout_tabs");
  tabWidget = named(new QTabWidget(dockWidgetContents), "tabWidget");
  tabWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  // ---- tab 0 --------------------------------------------------------------------------------
  tab1 = named(new QWidget(), "tab1");
  // Side margins only where a frame needs them: every tab fits the dock's minimum width of 340,
  // also with a vertical scroll bar.
  verticalLayout_tab1 = named(new QVBoxLayout(tab1), "verticalLayout_tab1");
  verticalLayout_tab1->setContentsMargins(0, -1, 0, -1);
  scrollArea_2 = scroll_area(tab1, "scrollArea_2");
  scrollAreaWidgetContents_2 = named(new QWidget(), "scrollAreaWidgetContents_2");
  // Starting size only. widgetResizable lets the scroll area resize this widget to its viewport.
  scrollAreaWidgetContents_2->setGeometry(QRect(0, 0, 343, 555));
  verticalLayout_gimbal = named(new QVBoxLayout(scrollAreaWidgetContents_2), "verticalLayout_gimbal");

  // A plain QWidget that holds the movement title row, the control stick with its panel, and the
  // zoom row. Its height is capped at 500.
  PanLayout = named(new QWidget(scrollAreaWidgetContents_2), "PanLayout");
  PanLayout->setMaximumSize(QSize(QWIDGETSIZE_MAX, 500));
  verticalLayout_pan = named(new QVBoxLayout(PanLayout), "verticalLayout_pan");
  verticalLayout_pan->setContentsMargins(0, -1, 0, -1);
  horizontalLayout_panTitle = named(new QHBoxLayout(), "horizontalLayout_panTitle");
  label = named(new QLabel(PanLayout), "label");
  horizontalLayout_panTitle->addWidget(label);
  buttonPanReset = named(new QToolButton(PanLayout), "buttonPanReset");
  buttonPanReset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The reset button keeps its fixed size and is aligned to the right of the title row.
  horizontalLayout_panTitle->addWidget(buttonPanReset, 0, Qt::AlignRight);
  verticalLayout_pan->addLayout(horizontalLayout_panTitle);

  horizontalLayout_stick = named(new QHBoxLayout(), "horizontalLayout_stick");
  horizontalLayout_stick->setSpacing(0);
  widget_ControlStick = named(new QWidget(PanLayout), "widget_ControlStick");
  // The stick's children are placed by absolute geometry, not by a layout, so the size is fixed at
  // 160×160. The 20×20 up and down buttons at x 70 are centred: 70 + 20/2 = 80, half of 160. Left
  // sits at x 6 and right at x 131, whose right edge is at 151.
  widget_ControlStick->setFixedSize(160, 160);
  // Each direction button is a transparent 20×20 child of the stick, placed at the given
  // rectangle.
  auto direction_button = [this](const char *name, QRect geometry) {
    auto *b = named(new QPushButton(widget_ControlStick), name);
    b->setGeometry(geometry);
    b->setMaximumSize(QSize(20, 20));
    b->setStyleSheet(kDirectionStyle);
    b->setCursor(QCursor(Qt::PointingHandCursor));
    return b;
  };
  buttonRight = direction_button("buttonRight", QRect(131, 67, 20, 20));
  buttonDown = direction_button("buttonDown", QRect(70, 125, 20, 20));
  buttonUp = direction_button("buttonUp", QRect(70, 4, 20, 20));
  // The up button's size limits are widened after the helper's 20×20 cap. Its geometry stays
  // 20×20.
  buttonUp->setMinimumSize(QSize(18, 20));
  buttonUp->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  buttonLeft = direction_button("buttonLeft", QRect(6, 67, 20, 20));
  // The control pad covers the whole 160×160 stick area and shows the arrow cursor instead of the
  // buttons' pointing hand.
  widget_ControlRocker = named(new PanControlWidget(widget_ControlStick), "widget_ControlRocker");
  widget_ControlRocker->setGeometry(QRect(0, 0, 160, 160));
  widget_ControlRocker->setCursor(QCursor(Qt::ArrowCursor));
  // Created last, so by creation order this picture would stack above every sibling.
  labelPanBackground = named(new QLabel(widget_ControlStick), "labelPanBackground");
  labelPanBackground->setGeometry(QRect(0, 0, 160, 160));
  horizontalLayout_stick->addWidget(widget_ControlStick);
  widget_ControlPanel = named(new ControlPanelWidget(PanLayout), "widget_ControlPanel");
  // The control panel has a fixed 280×170 size and sits beside the stick in the same row.
  widget_ControlPanel->setFixedSize(280, 170);
  widget_ControlPanel->setCursor(QCursor(Qt::ArrowCursor));
  horizontalLayout_stick->addWidget(widget_ControlPanel);
  // Stretch factor 1 gives this row the spare height of the movement section.
  verticalLayout_pan->addLayout(horizontalLayout_stick, 1);
  // Bottom to top: the picture, the four buttons, the pad over all of them.
  labelPanBackground->raise();
  buttonRight->raise();
  buttonDown->raise();
  buttonUp->raise();
  buttonLeft->raise();
  widget_ControlRocker->raise();

  zoomWidget = named(new QWidget(PanLayout), "zoomWidget");
  horizontalLayout_zoom = named(new QHBoxLayout(zoomWidget), "horizontalLayout_zoom");
  QFont zoom_font;
  // A 60-point bold font on buttons fixed at 30×30. Their "−" and "+" texts are set in
  // retranslateUi.
  zoom_font.setPointSize(60);
  zoom_font.setBold(true);
  buttonZoomSubtract = named(new QToolButton(zoomWidget), "buttonZoomSubtract");
  buttonZoomSubtract->setFixedSize(30, 30);
  buttonZoomSubtract->setFont(zoom_font);
  // With NoFocus a click on the zoom buttons does not move keyboard focus. Holding minus repeats
  // its clicks, while plus is set not to repeat.
  buttonZoomSubtract->setFocusPolicy(Qt::NoFocus);
  buttonZoomSubtract->setAutoRepeat(true);
  horizontalLayout_zoom->addWidget(buttonZoomSubtract, 0, Qt::AlignVCenter);
  widget_13 = named(new QWidget(zoomWidget), "widget_13");
  horizontalLayout_13 = named(new QHBoxLayout(widget_13), "horizontalLayout_13");
  sliderZoom = make_slider(widget_13, "sliderZoom");
  // With tracking off, the slider emits valueChanged only when the user releases it, not at every
  // step of a drag.
  sliderZoom->setTracking(false);
  sliderZoom->setMaximumSize(QSize(QWIDGETSIZE_MAX, 20));
  sliderZoom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  horizontalLayout_13->addWidget(sliderZoom);
  horizontalLayout_zoom->addWidget(widget_13);
  buttonZoomAdd = named(new QToolButton(zoomWidget), "buttonZoomAdd");
  buttonZoomAdd->setFixedSize(30, 30);
  buttonZoomAdd->setFont(zoom_font);
  buttonZoomAdd->setFocusPolicy(Qt::NoFocus);
  buttonZoomAdd->setAutoRepeat(false);
  horizontalLayout_zoom->addWidget(buttonZoomAdd, 0, Qt::AlignVCenter);
  verticalLayout_pan->addWidget(zoomWidget);
  verticalLayout_gimbal->addWidget(PanLayout);

  verticalLayout_autoTrackingTips = named(new QVBoxLayout(), "verticalLayout_autoTrackingTips");
  // The left margin of 20 indents the tip text. The −1 values keep the style's default margins
  // elsewhere.
  verticalLayout_autoTrackingTips->setContentsMargins(20, -1, -1, -1);
  autoTrackingTips = named(new QLabel(scrollAreaWidgetContents_2), "autoTrackingTips");
  autoTrackingTips->setWordWrap(true);
  verticalLayout_autoTrackingTips->addWidget(autoTrackingTips);
  closeAutoTrackingLink = named(new QLabel(scrollAreaWidgetContents_2), "closeAutoTrackingLink");
  closeAutoTrackingLink->setWordWrap(true);
  // The link label is centred under the word-wrapped tip text.
  verticalLayout_autoTrackingTips->addWidget(closeAutoTrackingLink, 0, Qt::AlignHCenter);
  verticalLayout_gimbal->addLayout(verticalLayout_autoTrackingTips);

  widget_11 = named(new QWidget(scrollAreaWidgetContents_2), "widget_11");
  horizontalLayout_11 = named(new QHBoxLayout(widget_11), "horizontalLayout_11");
  buttonRemoteAdjust = named(new QPushButton(widget_11), "buttonRemoteAdjust");
  QFont remote_font;
  remote_font.setFamily(QString::fromUtf8("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91"));
  buttonRemoteAdjust->setFont(remote_font);
  horizontalLayout_11->addWidget(buttonRemoteAdjust, 0, Qt::AlignHCenter);
  verticalLayout_gimbal->addWidget(widget_11);

  line_3 = make_line(scrollAreaWidgetContents_2, "line_3");
  QFont line_font;
  // A line width of 0 with a mid-line width of 1 draws only the mid line of the sunken frame.
  line_font.setPointSize(3);
  line_3->setFont(line_font);
  line_3->setLineWidth(0);
  line_3->setMidLineWidth(1);
  verticalLayout_gimbal->addWidget(line_3);

  PositionLayout = named(new QWidget(scrollAreaWidgetContents_2), "PositionLayout");
  verticalLayout_position = named(new QVBoxLayout(PositionLayout), "verticalLayout_position");
  // No spacing and no margins, so the rows of the position section sit flush against each other.
  verticalLayout_position->setSpacing(0);
  verticalLayout_position->setContentsMargins(0, 0, 0, 0);
  widget_SreenMode = named(new QWidget(PositionLayout), "widget_SreenMode");
  horizontalLayout_sreenMode = named(new QHBoxLayout(widget_SreenMode), "horizontalLayout_sreenMode");
  combSreenMode = named(new QComboBox(widget_SreenMode), "combSreenMode");
  // StrongFocus lets the combo take focus by tab or click, but not by the mouse wheel.
  combSreenMode->setFocusPolicy(Qt::StrongFocus);
  horizontalLayout_sreenMode->addWidget(combSreenMode);
  SreenModeTip = small_button(widget_SreenMode, "SreenModeTip");
  horizontalLayout_sreenMode->addWidget(SreenModeTip);
  verticalLayout_position->addWidget(widget_SreenMode);
  widget_4 = named(new QWidget(PositionLayout), "widget_4");
  horizontalLayout_4 = named(new QHBoxLayout(widget_4), "horizontalLayout_4");
  label_2 = named(new QLabel(widget_4), "label_2");
  horizontalLayout_4->addWidget(label_2);
  combCameraResolution = named(new QComboBox(widget_4), "combCameraResolution");
  // At least 130 px wide, so the resolution combo cannot shrink below that beside its caption.
  combCameraResolution->setMinimumSize(QSize(130, 0));
  combCameraResolution->setFocusPolicy(Qt::StrongFocus);
  horizontalLayout_4->addWidget(combCameraResolution);
  verticalLayout_position->addWidget(widget_4);
  line_4 = make_line(PositionLayout, "line_4");
  verticalLayout_position->addWidget(line_4);

  groupBox = group_box(PositionLayout, "groupBox", false);
  // The sheet set here replaces the helper's choice and removes this box's border.
  groupBox->setStyleSheet("QGroupBox {  border: 0px ; } ");
  verticalLayout_presetPosition = named(new QVBoxLayout(groupBox), "verticalLayout_presetPosition");
  verticalLayout_presetPosition->setSpacing(2);
  // The notice text on the left takes the free width and wraps. A nested row holds the "every N
  // minutes" combo and its tip button.
  horizontalLayout_chatroom = named(new QHBoxLayout(), "horizontalLayout_chatroom");
  ChatroomNoticeLabel = named(new QLabel(groupBox), "ChatroomNoticeLabel");
  ChatroomNoticeLabel->setWordWrap(true);
  horizontalLayout_chatroom->addWidget(ChatroomNoticeLabel);
  horizontalLayout_chatroomEvery = named(new QHBoxLayout(), "horizontalLayout_chatroomEvery");
  ChatroomNoticeEveryLabel = named(new QLabel(groupBox), "ChatroomNoticeEveryLabel");
  // The right and left alignments pull "Every" and "Minutes" against the combo that sits between
  // them.
  ChatroomNoticeEveryLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  horizontalLayout_chatroomEvery->addWidget(ChatroomNoticeEveryLabel);
  comboBoxChatroomNoticeFrequency = named(new QComboBox(groupBox), "comboBoxChatroomNoticeFrequency");
  horizontalLayout_chatroomEvery->addWidget(comboBoxChatroomNoticeFrequency);
  ChatroomNoticeMinuteLabel = named(new QLabel(groupBox), "ChatroomNoticeMinuteLabel");
  ChatroomNoticeMinuteLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalLayout_chatroomEvery->addWidget(ChatroomNoticeMinuteLabel);
  chatroomNoticeTip = small_button(groupBox, "chatroomNoticeTip");
  horizontalLayout_chatroomEvery->addWidget(chatroomNoticeTip);
  horizontalLayout_chatroom->addLayout(horizontalLayout_chatroomEvery);
  verticalLayout_presetPosition->addLayout(horizontalLayout_chatroom);
  widget_6 = named(new QWidget(groupBox), "widget_6");
  horizontalLayout_6 = named(new QHBoxLayout(widget_6), "horizontalLayout_6");
  label_11 = named(new QLabel(widget_6), "label_11");
  horizontalLayout_6->addWidget(label_11);
  buttonAddPanPosition = named(new QToolButton(widget_6), "buttonAddPanPosition");
  buttonAddPanPosition->setMaximumSize(QSize(30, 30));
  horizontalLayout_6->addWidget(buttonAddPanPosition);
  verticalLayout_presetPosition->addWidget(widget_6);
  // A custom panel for saved positions, placed below the row with the add button.
  widget_PresetPosition = named(new PresetPositionPanel(groupBox), "widget_PresetPosition");
  verticalLayout_presetPosition->addWidget(widget_PresetPosition);
  line_functions = make_line(groupBox, "line_functions");
  line_functions->setLineWidth(1);
  verticalLayout_presetPosition->addWidget(line_functions);
  verticalLayout_position->addWidget(groupBox);
  // The spacer expands vertically, so the position content stays at the top and any spare height
  // gathers below it.
  verticalSpacer_position = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout_position->addItem(verticalSpacer_position);
  verticalLayout_gimbal->addWidget(PositionLayout);
  // The contents become the scroll area's widget, and the scroll area reparents them to its
  // viewport.
  scrollArea_2->setWidget(scrollAreaWidgetContents_2);
  verticalLayout_tab1->addWidget(scrollArea_2);
  // Added with an empty title. retranslateUi sets it, finding the tab through indexOf.
  tabWidget->addTab(tab1, QString());

  // ---- tab 1 --------------------------------------------------------------------------------
  Advanced = named(new QWidget(), "Advanced");
  Advanced->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  verticalLayout_advancedTab = named(new QVBoxLayout(Advanced), "verticalLayout_advancedTab");
  verticalLayout_advancedTab->setContentsMargins(0, -1, 0, -1);
  scrollArea = scroll_area(Advanced, "scrollArea");
  // A line width of 0 removes the scroll area's frame.
  scrollArea->setLineWidth(0);
  scrollAreaWidgetContents = named(new QWidget(), "scrollAreaWidgetContents");
  scrollAreaWidgetContents->setGeometry(QRect(0, 0, 338, 712));
  verticalLayout_advanced = named(new QVBoxLayout(scrollAreaWidgetContents), "verticalLayout_advanced");

  groupBox_2 = group_box(scrollAreaWidgetContents, "groupBox_2", true);
  // The AI zoom box is kept at least 180 px tall.
  groupBox_2->setMinimumSize(QSize(0, 180));
  verticalLayout_aiZoom = named(new QVBoxLayout(groupBox_2), "verticalLayout_aiZoom");
  verticalLayout_aiZoom->setContentsMargins(kPanelSideMargin, -1, kPanelSideMargin, -1);
  verticalLayout_aiZoom->addLayout(switch_row(groupBox_2, "horizontalLayout_aiZoom", label_12, "label_12",
                                              horizontalSpacer_aiZoom, btnCompositionEnable,
                                              "btnCompositionEnable"));
  // switch_row's layout was the first item added to verticalLayout_aiZoom, so itemAt(0) recovers
  // it for the member. Adding anything to this layout before it would make the cast read the wrong
  // item.
  horizontalLayout_aiZoom = static_cast<QHBoxLayout *>(verticalLayout_aiZoom->itemAt(0)->layout());
  // Raises the switch's minimum height from 0 to 20.
  btnCompositionEnable->setMinimumSize(QSize(50, 20));
  widget_9 = named(new QWidget(groupBox_2), "widget_9");
  horizontalLayout_26 = named(new QHBoxLayout(widget_9), "horizontalLayout_26");
  // Each column stacks a 65×65 button, top-centred, over a centred caption. The columns land left
  // to right in call order: whole body, half body, head.
  auto composition_column = [this](QWidget *&column, const char *column_name, QVBoxLayout *&layout,
                                   const char *layout_name, QPushButton *&button, const char *button_name,
                                   QLabel *&caption, const char *caption_name) {
    column = named(new QWidget(widget_9), column_name);
    layout = named(new QVBoxLayout(column), layout_name);
    layout->setContentsMargins(0, -1, 0, -1);
    button = named(new QPushButton(column), button_name);
    button->setFixedSize(65, 65);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(QCursor(Qt::PointingHandCursor));
    layout->addWidget(button, 0, Qt::AlignTop | Qt::AlignHCenter);
    caption = named(new QLabel(column), caption_name);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    horizontalLayout_26->addWidget(column);
  };
  composition_column(widget_8, "widget_8", verticalLayout_8, "verticalLayout_8", buttonCompositFull,
                     "buttonCompositFull", label_18, "label_18");
  composition_column(widget_10, "widget_10", verticalLayout_10, "verticalLayout_10", buttonCompositHalt,
                     "buttonCompositHalt", label_20, "label_20");
  composition_column(widget_7, "widget_7", verticalLayout_7, "verticalLayout_7", buttonCompositHead,
                     "buttonCompositHead", label_16, "label_16");
  verticalLayout_aiZoom->addWidget(widget_9);
  // The layout is left empty here, below the three buttons.
  fullBodyTipLayout = named(new QVBoxLayout(), "fullBodyTipLayout");
  verticalLayout_aiZoom->addLayout(fullBodyTipLayout);
  verticalLayout_advanced->addWidget(groupBox_2);

  groupBox_3 = group_box(scrollAreaWidgetContents, "groupBox_3", true);
  verticalLayout_gestures = named(new QVBoxLayout(groupBox_3), "verticalLayout_gestures");
  verticalLayout_gestures->setContentsMargins(0, -1, 0, -1);
  widget_GestureSettings = named(new QWidget(groupBox_3), "widget_GestureSettings");
  horizontalLayout_gestureSettings =
      named(new QHBoxLayout(widget_GestureSettings), "horizontalLayout_gestureSettings");
  label_GestureSettings = bold_label(widget_GestureSettings, "label_GestureSettings");
  horizontalLayout_gestureSettings->addWidget(label_GestureSettings);
  horizontalSpacer_gestureSettings = h_spacer();
  horizontalLayout_gestureSettings->addItem(horizontalSpacer_gestureSettings);
  buttonGestureSettings = make_switch(widget_GestureSettings, "buttonGestureSettings");
  horizontalLayout_gestureSettings->addWidget(buttonGestureSettings);
  verticalLayout_gestures->addWidget(widget_GestureSettings);
  // A container for the gesture rows, below the gesture title row.
  widget = named(new QWidget(groupBox_3), "widget");
  verticalLayout_gestureRows = named(new QVBoxLayout(widget), "verticalLayout_gestureRows");
  // Each gesture row holds an image, a caption, a spacer, a play button and a switch. Fixed
  // horizontal policies on the image and caption let the spacer take the slack, which pushes the
  // play button and switch to the right.
  auto gesture_row = [this](QWidget *&row, const char *row_name, QHBoxLayout *&layout,
                            const char *layout_name, QLabel *&image, const char *image_name, QLabel *&caption,
                            const char *caption_name, QSpacerItem *&spacer, QToolButton *&play,
                            const char *play_name, SwitchButton *&sw, const char *switch_name) {
    row = named(new QWidget(widget), row_name);
    layout = named(new QHBoxLayout(row), layout_name);
    image = named(new QLabel(row), image_name);
    image->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    image->setMinimumSize(QSize(0, 30));
    layout->addWidget(image);
    caption = named(new QLabel(row), caption_name);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    caption->setMinimumSize(QSize(0, 35));
    layout->addWidget(caption);
    spacer = h_spacer();
    layout->addItem(spacer);
    play = small_button(row, play_name);
    layout->addWidget(play);
    sw = make_switch(row, switch_name);
    layout->addWidget(sw);
    verticalLayout_gestureRows->addWidget(row);
  };
  gesture_row(widget_2, "widget_2", horizontalLayout_2, "horizontalLayout_2", labelGestureTrackImage,
              "labelGestureTrackImage", label_10, "label_10", horizontalSpacer_2,
              button_PlayTrackGestureVideo, "button_PlayTrackGestureVideo", buttonGestureTrack,
              "buttonGestureTrack");
  // Same structure as the tracking row, for the zoom gesture.
  gesture_row(widget_5, "widget_5", horizontalLayout_5, "horizontalLayout_5", labelGestureZoomImage,
              "labelGestureZoomImage", label_17, "label_17", horizontalSpacer_5, button_PlayZoomGestureVideo,
              "button_PlayZoomGestureVideo", buttonGestureZoom, "buttonGestureZoom");
  verticalLayout_gestures->addWidget(widget);
  verticalLayout_advanced->addWidget(groupBox_3);

  groupBox_AudioMode = group_box(scrollAreaWidgetContents, "groupBox_AudioMode", false);
  horizontalLayout_audioMode = named(new QHBoxLayout(groupBox_AudioMode), "horizontalLayout_audioMode");
  comboBox_AudioMode = named(new QComboBox(groupBox_AudioMode), "comboBox_AudioMode");
  comboBox_AudioMode->setFocusPolicy(Qt::StrongFocus);
  horizontalLayout_audioMode->addWidget(comboBox_AudioMode);
  tips_AudioMode = small_button(groupBox_AudioMode, "tips_AudioMode");
  horizontalLayout_audioMode->addWidget(tips_AudioMode);
  verticalLayout_advanced->addWidget(groupBox_AudioMode);

  groupBox_4 = group_box(scrollAreaWidgetContents, "groupBox_4", false);
  verticalLayout_other = named(new QVBoxLayout(groupBox_4), "verticalLayout_other");
  // 12 px between rows, and an 18 px right margin that pulls the switches in from the edge.
  verticalLayout_other->setSpacing(12);
  verticalLayout_other->setContentsMargins(-1, -1, 18, -1);
  // The row's widgets are children of the group box, and the row layout is nested directly into
  // verticalLayout_other.
  horizontalLayout_autoTrack = switch_row(groupBox_4, "horizontalLayout_autoTrack", label_14, "label_14",
                                          horizontalSpacer_autoTrack, buttonAutoTrack, "buttonAutoTrack");
  verticalLayout_other->addLayout(horizontalLayout_autoTrack);
  widgetTrackSpeed = named(new QWidget(groupBox_4), "widgetTrackSpeed");
  horizontalLayout_trackSpeed = named(new QHBoxLayout(widgetTrackSpeed), "horizontalLayout_trackSpeed");
  label_26 = named(new QLabel(widgetTrackSpeed), "label_26");
  label_26->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  horizontalLayout_trackSpeed->addWidget(label_26);
  comboBoxTrackSpeed = named(new QComboBox(widgetTrackSpeed), "comboBoxTrackSpeed");
  // The speed combo may be between 30 and 100 px wide.
  comboBoxTrackSpeed->setMinimumSize(QSize(30, 25));
  comboBoxTrackSpeed->setMaximumSize(QSize(100, QWIDGETSIZE_MAX));
  horizontalLayout_trackSpeed->addWidget(comboBoxTrackSpeed);
  verticalLayout_other->addWidget(widgetTrackSpeed);
  horizontalLayout_autoFocus = switch_row(groupBox_4, "horizontalLayout_autoFocus", label_15, "label_15",
                                          horizontalSpacer_autoFocus, buttonAutoFouce, "buttonAutoFouce");
  verticalLayout_other->addLayout(horizontalLayout_autoFocus);
  widgetAutoFouce = named(new QWidget(groupBox_4), "widgetAutoFouce");
  widgetAutoFouce->setMinimumSize(QSize(30, 0));
  horizontalLayout_focusRange = named(new QHBoxLayout(widgetAutoFouce), "horizontalLayout_focusRange");
  // The focus range slider fills its own widget, under the focus switch row.
  sliderFouceRange = make_slider(widgetAutoFouce, "sliderFouceRange");
  horizontalLayout_focusRange->addWidget(sliderFouceRange);
  verticalLayout_other->addWidget(widgetAutoFouce);
  horizontalLayout_hdr = switch_row(groupBox_4, "horizontalLayout_hdr", label_23, "label_23",
                                    horizontalSpacer_hdr, buttonHDRMode, "buttonHDRMode");
  verticalLayout_other->addLayout(horizontalLayout_hdr);
  horizontalLayout_mirror = switch_row(groupBox_4, "horizontalLayout_mirror", label_24, "label_24",
                                       horizontalSpacer_mirror, buttonMiroMode, "buttonMiroMode");
  verticalLayout_other->addLayout(horizontalLayout_mirror);
  widget_VerticalFlip = named(new QWidget(groupBox_4), "widget_VerticalFlip");
  // The vertical flip row gets its own container widget instead of being nested as a bare layout.
  // The whole row can then be shown, hidden or disabled through that one widget.
  horizontalLayout_verticalFlip = switch_row(
      widget_VerticalFlip, "horizontalLayout_verticalFlip", label_VerticalFlip, "label_VerticalFlip",
      horizontalSpacer_verticalFlip, buttonVerticalFlip, "buttonVerticalFlip");
  // switch_row created the layout without a parent, so setLayout installs it on the container.
  widget_VerticalFlip->setLayout(horizontalLayout_verticalFlip);
  verticalLayout_other->addWidget(widget_VerticalFlip);
  // Built like a switch row, but with a combo box at the right end.
  widget_AntiFlicker = named(new QWidget(groupBox_4), "widget_AntiFlicker");
  horizontalLayout_antiFlicker = named(new QHBoxLayout(widget_AntiFlicker), "horizontalLayout_antiFlicker");
  label_AntiFlicker = named(new QLabel(widget_AntiFlicker), "label_AntiFlicker");
  horizontalLayout_antiFlicker->addWidget(label_AntiFlicker);
  horizontalSpacer_antiFlicker = h_spacer();
  horizontalLayout_antiFlicker->addItem(horizontalSpacer_antiFlicker);
  comboBox_AntiFlicker = named(new QComboBox(widget_AntiFlicker), "comboBox_AntiFlicker");
  comboBox_AntiFlicker->setFocusPolicy(Qt::StrongFocus);
  horizontalLayout_antiFlicker->addWidget(comboBox_AntiFlicker);
  verticalLayout_other->addWidget(widget_AntiFlicker);
  verticalLayout_advanced->addWidget(groupBox_4);
  // A 10 px expanding spacer keeps the groups at the top of the advanced tab.
  verticalSpacer_advanced = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout_advanced->addItem(verticalSpacer_advanced);
  scrollArea->setWidget(scrollAreaWidgetContents);
  verticalLayout_advancedTab->addWidget(scrollArea);
  tabWidget->addTab(Advanced, QString());

  // ---- tab 2 --------------------------------------------------------------------------------
  ImageSettings = named(new QWidget(), "ImageSettings");
  // A fixed horizontal size policy makes the image tab keep its width hint.
  ImageSettings->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  verticalLayout_imageTab = named(new QVBoxLayout(ImageSettings), "verticalLayout_imageTab");
  verticalLayout_imageTab->setContentsMargins(0, -1, 0, -1);
  scrollAreaImageSetting = scroll_area(ImageSettings, "scrollAreaImageSetting");
  // Horizontal scrolling is turned off, so the image tab can only scroll vertically.
  scrollAreaImageSetting->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollAreaImageSetting->setLineWidth(0);
  scrollAreaWidgetContentsImageSetting = named(new QWidget(), "scrollAreaWidgetContentsImageSetting");
  scrollAreaWidgetContentsImageSetting->setGeometry(QRect(0, 0, 381, 1000));
  verticalLayout_image = named(new QVBoxLayout(scrollAreaWidgetContentsImageSetting), "verticalLayout_image");

  groupBox_ImageEffectSettings =
      group_box(scrollAreaWidgetContentsImageSetting, "groupBox_ImageEffectSettings", true);
  verticalLayout_imageEffect =
      named(new QVBoxLayout(groupBox_ImageEffectSettings), "verticalLayout_imageEffect");
  // Rows inside the colour panel sit 2 px apart.
  verticalLayout_imageEffect->setSpacing(2);
  verticalLayout_imageEffect->setContentsMargins(kPanelSideMargin, -1, kPanelSideMargin, -1);
  widget_ImageEffectSettingTitle =
      named(new QWidget(groupBox_ImageEffectSettings), "widget_ImageEffectSettingTitle");
  horizontalLayout_imageTitle =
      named(new QHBoxLayout(widget_ImageEffectSettingTitle), "horizontalLayout_imageTitle");
  horizontalLayout_imageTitle->setContentsMargins(0, -1, 0, -1);
  label_ImageEffectSettingTitle = bold_label(widget_ImageEffectSettingTitle, "label_ImageEffectSettingTitle");
  horizontalLayout_imageTitle->addWidget(label_ImageEffectSettingTitle);
  horizontalSpacer_imageTitle = h_spacer();
  horizontalLayout_imageTitle->addItem(horizontalSpacer_imageTitle);
  buttonImagesSettingsReset =
      named(new QToolButton(widget_ImageEffectSettingTitle), "buttonImagesSettingsReset");
  // The reset button is at most 30 px wide, at the right of the title row after the spacer.
  buttonImagesSettingsReset->setMaximumSize(QSize(30, QWIDGETSIZE_MAX));
  horizontalLayout_imageTitle->addWidget(buttonImagesSettingsReset);
  verticalLayout_imageEffect->addWidget(widget_ImageEffectSettingTitle);

  widget_ImageExposure = named(new QWidget(groupBox_ImageEffectSettings), "widget_ImageExposure");
  verticalLayout_exposure = named(new QVBoxLayout(widget_ImageExposure), "verticalLayout_exposure");
  verticalLayout_exposure->setContentsMargins(0, -1, 0, -1); // in line with the panel's other rows
  horizontalLayout_autoExposure = named(new QHBoxLayout(), "horizontalLayout_autoExposure");
  label_3 = named(new QLabel(widget_ImageExposure), "label_3");
  // A fixed horizontal policy keeps the caption at its hint width, so the spacer decides where the
  // switch sits.
  label_3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  label_3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalLayout_autoExposure->addWidget(label_3);
  horizontalSpacer_autoExposure = h_spacer();
  horizontalLayout_autoExposure->addItem(horizontalSpacer_autoExposure);
  buttonAutoExposure = make_switch(widget_ImageExposure, "buttonAutoExposure");
  buttonAutoExposure->setMinimumSize(QSize(50, 20));
  // The minimum becomes 50×20 and the helper's height cap of 20 is lifted.
  buttonAutoExposure->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  horizontalLayout_autoExposure->addWidget(buttonAutoExposure);
  verticalLayout_exposure->addLayout(horizontalLayout_autoExposure);
  // slider_row does not add the row to any layout, so each caller adds it to the exposure layout
  // itself. The fixed caption leaves the rest of the width to the slider.
  auto slider_row = [](QWidget *parent, QHBoxLayout *&row, const char *row_name, QLabel *&caption,
                       const char *caption_name, QSlider *&slider, const char *slider_name) {
    row = named(new QHBoxLayout(), row_name);
    caption = named(new QLabel(parent), caption_name);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(caption);
    slider = make_slider(parent, slider_name);
    row->addWidget(slider);
  };
  slider_row(widget_ImageExposure, horizontalLayout_exposure, "horizontalLayout_exposure", labelExposure,
             "labelExposure", sliderExposure, "sliderExposure");
  // Only the exposure caption is right-aligned. The ISO and shutter captions keep the default
  // alignment.
  labelExposure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  verticalLayout_exposure->addLayout(horizontalLayout_exposure);
  slider_row(widget_ImageExposure, horizontalLayout_iso, "horizontalLayout_iso", labelIOS, "labelIOS",
             sliderIOS, "sliderIOS");
  verticalLayout_exposure->addLayout(horizontalLayout_iso);
  slider_row(widget_ImageExposure, horizontalLayout_shutter, "horizontalLayout_shutter", labelShutterSpeed,
             "labelShutterSpeed", sliderShutterSpeed, "sliderShutterSpeed");
  verticalLayout_exposure->addLayout(horizontalLayout_shutter);
  verticalLayout_imageEffect->addWidget(widget_ImageExposure);
  line = make_line(groupBox_ImageEffectSettings, "line");
  verticalLayout_imageEffect->addWidget(line);

  horizontalLayout_whiteBalance =
      switch_row(groupBox_ImageEffectSettings, "horizontalLayout_whiteBalance", label_9, "label_9",
                 horizontalSpacer_whiteBalance, buttonWhitebalance, "buttonWhitebalance");
  // Same size overrides as the auto-exposure switch.
  buttonWhitebalance->setMinimumSize(QSize(50, 20));
  buttonWhitebalance->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  verticalLayout_imageEffect->addLayout(horizontalLayout_whiteBalance);
  label_4 = named(new QLabel(groupBox_ImageEffectSettings), "label_4");
  verticalLayout_imageEffect->addWidget(label_4);
  horizontalLayout_temperature = named(new QHBoxLayout(), "horizontalLayout_temperature");
  lableColortemperature = named(new QLabel(groupBox_ImageEffectSettings), "lableColortemperature");
  lableColortemperature->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  horizontalLayout_temperature->addWidget(lableColortemperature);
  sliderColortemperature = make_slider(groupBox_ImageEffectSettings, "sliderColortemperature");
  // With an alignment set, the layout gives the slider its size hint and pins it to the right,
  // instead of stretching it across the row.
  horizontalLayout_temperature->addWidget(sliderColortemperature, 0, Qt::AlignRight);
  verticalLayout_imageEffect->addLayout(horizontalLayout_temperature);
  line_2 = make_line(groupBox_ImageEffectSettings, "line_2");
  verticalLayout_imageEffect->addWidget(line_2);
  // Each component row gets a caption with a caller-chosen minimum width and a slider fixed at 200
  // px, since setFixedWidth sets its minimum and maximum width. The row is added straight to the
  // image effect layout.
  auto component_row = [this](QHBoxLayout *&row, const char *row_name, QLabel *&caption,
                              const char *caption_name, int caption_width, QSlider *&slider,
                              const char *slider_name) {
    row = named(new QHBoxLayout(), row_name);
    caption = named(new QLabel(groupBox_ImageEffectSettings), caption_name);
    caption->setMinimumSize(QSize(caption_width, 0));
    row->addWidget(caption);
    slider = make_slider(groupBox_ImageEffectSettings, slider_name);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setFixedWidth(200);
    row->addWidget(slider);
    verticalLayout_imageEffect->addLayout(row);
  };
  // The rows appear in call order: brightness, contrast (with a 73 px caption instead of 60),
  // saturation on sliderChroma, and sharpness on sliderAcutance.
  component_row(horizontalLayout_brightness, "horizontalLayout_brightness", label_5, "label_5", 60,
                sliderBrightness, "sliderBrightness");
  component_row(horizontalLayout_contrast, "horizontalLayout_contrast", label_6, "label_6", 73,
                sliderContrast, "sliderContrast");
  component_row(horizontalLayout_saturation, "horizontalLayout_saturation", label_7, "label_7", 60,
                sliderChroma, "sliderChroma");
  component_row(horizontalLayout_sharpness, "horizontalLayout_sharpness", label_8, "label_8", 60,
                sliderAcutance, "sliderAcutance");
  verticalLayout_image->addWidget(groupBox_ImageEffectSettings);

  groupBox_EffectsColorSettings =
      group_box(scrollAreaWidgetContentsImageSetting, "groupBox_EffectsColorSettings", true);
  verticalLayout_colorPresets =
      named(new QVBoxLayout(groupBox_EffectsColorSettings), "verticalLayout_colorPresets");
  verticalLayout_colorPresets->setSpacing(2);
  verticalLayout_colorPresets->setContentsMargins(kPanelSideMargin, -1, kPanelSideMargin, -1);
  widget_ColorPreset = named(new QWidget(groupBox_EffectsColorSettings), "widget_ColorPreset");
  horizontalLayout_colorPreset = named(new QHBoxLayout(widget_ColorPreset), "horizontalLayout_colorPreset");
  horizontalLayout_colorPreset->setContentsMargins(0, -1, 0, -1);
  label_ColorPreset = bold_label(widget_ColorPreset, "label_ColorPreset");
  horizontalLayout_colorPreset->addWidget(label_ColorPreset);
  tips_ColorPreset = small_button(widget_ColorPreset, "tips_ColorPreset");
  // The tip button sits left-aligned beside the caption. The spacer after it pushes the add button
  // to the right end.
  horizontalLayout_colorPreset->addWidget(tips_ColorPreset, 0, Qt::AlignLeft);
  horizontalSpacer_colorPreset = h_spacer();
  horizontalLayout_colorPreset->addItem(horizontalSpacer_colorPreset);
  button_AddColorPreset = named(new QToolButton(widget_ColorPreset), "button_AddColorPreset");
  button_AddColorPreset->setMaximumSize(QSize(30, QWIDGETSIZE_MAX));
  horizontalLayout_colorPreset->addWidget(button_AddColorPreset);
  verticalLayout_colorPresets->addWidget(widget_ColorPreset);
  // A custom panel for the colour presets, below the title row.
  widget_ColorPresets = named(new ColorPresetPanel(groupBox_EffectsColorSettings), "widget_ColorPresets");
  verticalLayout_colorPresets->addWidget(widget_ColorPresets);
  verticalLayout_image->addWidget(groupBox_EffectsColorSettings);
  // A 1 px expanding spacer takes the spare height below the colour presets.
  verticalSpacer_image = new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout_image->addItem(verticalSpacer_image);
  scrollAreaImageSetting->setWidget(scrollAreaWidgetContentsImageSetting);
  verticalLayout_imageTab->addWidget(scrollAreaImageSetting);
  tabWidget->addTab(ImageSettings, QString());

  // The tabs are added last, under the webcam combo, before the dock takes the contents.
  verticalLayout_tabs->addWidget(tabWidget);
  verticalLayout->addLayout(verticalLayout_tabs);
  dock->setWidget(dockWidgetContents);

  // Runs after every member is set, because retranslateUi dereferences all of them.
  retranslateUi(dock);
  // The dock opens on index 1, the advanced tab, not on the first tab.
  tabWidget->setCurrentIndex(1);
  // Must run after every child is named. It connects each child's signals to slots on the dock
  // named on_<objectName>_<signal>.
  QMetaObject::connectSlotsByName(dock);
}

void Ui::MainControlDockWidget::retranslateUi(QDockWidget *dock)
{
  // Each tr call looks the key up in the "MainControlDockWidget" context. With no translation for
  // a key, the key itself is shown.
  dock->setWindowTitle(tr("Webcam.Title"));
  label->setText(tr("Webcam.AdjustCameraView"));
  // These buttons and the background picture get empty text, so none of them shows a caption.
  buttonPanReset->setText(QString());
  buttonRight->setText(QString());
  buttonDown->setText(QString());
  // The up button also gets an empty tool tip.
  buttonUp->setToolTip(QString());
  buttonUp->setText(QString());
  buttonLeft->setText(QString());
  labelPanBackground->setText(QString());
  // The zoom buttons' minus and plus texts also go through translation, under those literal keys.
  buttonZoomSubtract->setText(tr("-"));
  buttonZoomAdd->setText(tr("+"));
  autoTrackingTips->setText(tr("Webcam.AutoTrackingTips"));
  closeAutoTrackingLink->setText(QString());
  buttonRemoteAdjust->setText(tr("Webcam.RemoteAdjust"));
  SreenModeTip->setText(QString());
  label_2->setText(tr("Webcam.Resolution"));
  groupBox->setTitle(tr("Webcam.PresetPosition"));
  ChatroomNoticeLabel->setText(tr("Webcam.ChatroomNotice"));
  ChatroomNoticeEveryLabel->setText(tr("Webcam.Every"));
  ChatroomNoticeMinuteLabel->setText(tr("Webcam.Minutes"));
  chatroomNoticeTip->setText(QString());
  label_11->setText(tr("Webcam.AddPosition"));
  buttonAddPanPosition->setText(QString());
  // Tab titles are found through indexOf, so they stay right whatever order the tabs were added
  // in.
  tabWidget->setTabText(tabWidget->indexOf(tab1), tr("Webcam.GimbalControl"));
  groupBox_2->setTitle(tr("Webcam.AIZoom"));
  label_12->setText(tr("Webcam.EnableAIZoom"));
  buttonCompositFull->setText(QString());
  label_18->setText(tr("Webcam.WholeBody"));
  buttonCompositHalt->setText(QString());
  label_20->setText(tr("Webcam.HalfBody"));
  buttonCompositHead->setText(QString());
  label_16->setText(tr("Webcam.Head"));
  groupBox_3->setTitle(QString());
  label_GestureSettings->setText(tr("Webcam.GestureSettings"));
  // The literal "TextLabel" is passed as the key for both gesture image labels.
  labelGestureTrackImage->setText(tr("TextLabel"));
  label_10->setText(tr("Webcam.AutoTracking"));
  button_PlayTrackGestureVideo->setText(QString());
  labelGestureZoomImage->setText(tr("TextLabel"));
  label_17->setText(tr("Webcam.Zoom"));
  button_PlayZoomGestureVideo->setText(QString());
  groupBox_AudioMode->setTitle(tr("Webcam.AudioMode"));
  tips_AudioMode->setText(QString());
  groupBox_4->setTitle(tr("Webcam.OtherSettings"));
  // The auto-track switch row's caption is left empty, unlike the other switch captions in this
  // box.
  label_14->setText(QString());
  label_26->setText(tr("Webcam.TrackingSpeed"));
  label_15->setText(tr("Webcam.EnableCameraFocus"));
  label_23->setText(tr("Webcam.HDR"));
  label_24->setText(tr("Webcam.MirrorImage"));
  label_VerticalFlip->setText(tr("Webcam.VerticalFlip"));
  label_AntiFlicker->setText(tr("Webcam.AntiFlicker"));
  tabWidget->setTabText(tabWidget->indexOf(Advanced), tr("Webcam.Advanced"));
  groupBox_ImageEffectSettings->setTitle(QString());
  label_ImageEffectSettingTitle->setText(tr("Webcam.Color"));
  buttonImagesSettingsReset->setText(QString());
  label_3->setText(tr("Webcam.AutoExposure"));
  labelExposure->setText(tr("Webcam.ExposureCompensation"));
  // The ISO and shutter captions are left empty.
  labelIOS->setText(QString());
  labelShutterSpeed->setText(QString());
  label_9->setText(tr("Webcam.AutoWhiteBalance"));
  label_4->setText(tr("Webcam.ColorTemperature"));
  // A fixed "2000K" key is used as the colour temperature caption.
  lableColortemperature->setText(tr("2000K"));
  label_5->setText(tr("Webcam.Brightness"));
  label_6->setText(tr("Webcam.Contrast"));
  label_7->setText(tr("Webcam.Saturation"));
  label_8->setText(tr("Webcam.Sharpness"));
  groupBox_EffectsColorSettings->setTitle(QString());
  label_ColorPreset->setText(tr("Webcam.ColorPreset"));
  tips_ColorPreset->setText(QString());
  button_AddColorPreset->setText(QString());
  // The image tab's title is set last, again through indexOf.
  tabWidget->setTabText(tabWidget->indexOf(ImageSettings), tr("Webcam.ImagesSettings"));
}
