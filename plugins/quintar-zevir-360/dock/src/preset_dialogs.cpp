/*
 * Builds the two preset dialogs and their forms in code, in the same setupUi/retranslateUi shape
 * as generated forms. The position dialog edits a name plus an optional token and duration, and
 * the colour dialog edits only a name. Each accept checks the input against the stored presets
 * through the ConfigLink, shows a red tip and stays open on a conflict, and closes only when
 * QDialog::accept is reached. On success the position dialog leaves its result in rule, while the
 * colour dialog's name is read back through GetName.
 */
#include "preset_dialogs.hpp"

#include "core_calls.hpp"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

using quintar::wc::ConfigLink;
using quintar::wc::PositionRule;
using quintar::wc::dock::module_text;

namespace {
// Upper bound for both spin boxes; the name lengths cap what the line edits accept.
constexpr int kMaxTokenOrDuration = 999999;
constexpr int kPositionNameLength = 30;
constexpr int kColorNameLength = 200;
constexpr char kTipStyle[] = "color:red;";
} // namespace

// ---- forms ---------------------------------------------------------------------------------

void Ui::NewPositionDialog::setupUi(QDialog *dialog)
{
  // An object name that is already set is kept; only an unnamed dialog gets the default.
  if (dialog->objectName().isEmpty())
    dialog->setObjectName("NewPositionDialog");
  dialog->resize(408, 145);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName("verticalLayout");
  widget = new QWidget(dialog);
  widget->setObjectName("widget");
  verticalLayout_2 = new QVBoxLayout(widget);
  verticalLayout_2->setSpacing(0);
  verticalLayout_2->setObjectName("verticalLayout_2");
  widget_2 = new QWidget(widget);
  widget_2->setObjectName("widget_2");
  horizontalLayout = new QHBoxLayout(widget_2);
  horizontalLayout->setObjectName("horizontalLayout");
  label = new QLabel(widget_2);
  label->setObjectName("label");
  label->setMinimumSize(QSize(160, 0));
  label->setMaximumSize(QSize(150, QWIDGETSIZE_MAX));
  horizontalLayout->addWidget(label);
  label_2 = new QLabel(widget_2);
  label_2->setObjectName("label_2");
  horizontalLayout->addWidget(label_2);
  label_3 = new QLabel(widget_2);
  label_3->setObjectName("label_3");
  horizontalLayout->addWidget(label_3);
  verticalLayout_2->addWidget(widget_2);
  widget_3 = new QWidget(widget);
  widget_3->setObjectName("widget_3");
  horizontalLayout_2 = new QHBoxLayout(widget_3);
  horizontalLayout_2->setObjectName("horizontalLayout_2");
  lineEditName = new QLineEdit(widget_3);
  lineEditName->setObjectName("lineEditName");
  lineEditName->setMaximumSize(QSize(150, QWIDGETSIZE_MAX));
  horizontalLayout_2->addWidget(lineEditName);
  spinBoxTokens = new QSpinBox(widget_3);
  spinBoxTokens->setObjectName("spinBoxTokens");
  horizontalLayout_2->addWidget(spinBoxTokens);
  spinBoxDuration = new QSpinBox(widget_3);
  spinBoxDuration->setObjectName("spinBoxDuration");
  horizontalLayout_2->addWidget(spinBoxDuration);
  verticalLayout_2->addWidget(widget_3);
  labelTip = new QLabel(widget);
  labelTip->setObjectName("labelTip");
  verticalLayout_2->addWidget(labelTip);
  verticalLayout->addWidget(widget);
  buttonBox = new QDialogButtonBox(dialog);
  buttonBox->setObjectName("buttonBox");
  buttonBox->setOrientation(Qt::Horizontal);
  buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
  verticalLayout->addWidget(buttonBox);
  verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  // Texts are set after all widgets exist; connectSlotsByName then binds any on_<object>_<signal>
  // slots of the dialog to these object names.
  retranslateUi(dialog);
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui::NewPositionDialog::retranslateUi(QDialog *dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("NewPositionDialog", "Dialog"));
  // The texts are module keys, passed through QCoreApplication::translate with the dialog's name
  // as context.
  label->setText(QCoreApplication::translate("NewPositionDialog", "Webcam.Name"));
  label_2->setText(QCoreApplication::translate("NewPositionDialog", "Webcam.Tip"));
  label_3->setText(QCoreApplication::translate("NewPositionDialog", "Webcam.Duration"));
  labelTip->setText(QString());
}

void Ui::ColorPresetDialog::setupUi(QDialog *dialog)
{
  if (dialog->objectName().isEmpty())
    dialog->setObjectName("ColorPresetDialog");
  dialog->resize(320, 165);
  // Minimum and maximum both equal the start size, so the colour dialog can't be resized.
  dialog->setMinimumSize(QSize(320, 165));
  dialog->setMaximumSize(QSize(320, 165));
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setContentsMargins(10, 5, 10, 5);
  widget = new QWidget(dialog);
  widget->setObjectName("widget");
  verticalLayout_2 = new QVBoxLayout(widget);
  verticalLayout_2->setSpacing(0);
  verticalLayout_2->setObjectName("verticalLayout_2");
  verticalLayout_2->setContentsMargins(0, 3, 0, 3);
  widget_2 = new QWidget(widget);
  widget_2->setObjectName("widget_2");
  horizontalLayout = new QHBoxLayout(widget_2);
  horizontalLayout->setSpacing(0);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setContentsMargins(8, 9, -1, 3);
  label = new QLabel(widget_2);
  label->setObjectName("label");
  label->setMinimumSize(QSize(290, 0));
  label->setMaximumSize(QSize(290, QWIDGETSIZE_MAX));
  horizontalLayout->addWidget(label);
  verticalLayout_2->addWidget(widget_2);
  widget_3 = new QWidget(widget);
  widget_3->setObjectName("widget_3");
  horizontalLayout_2 = new QHBoxLayout(widget_3);
  horizontalLayout_2->setObjectName("horizontalLayout_2");
  horizontalLayout_2->setContentsMargins(0, -1, 0, -1);
  lineEditName = new QLineEdit(widget_3);
  lineEditName->setObjectName("lineEditName");
  lineEditName->setMinimumSize(QSize(290, 40));
  lineEditName->setMaximumSize(QSize(290, 40));
  horizontalLayout_2->addWidget(lineEditName);
  verticalLayout_2->addWidget(widget_3);
  widget_labelTip = new QWidget(widget);
  widget_labelTip->setObjectName("widget_labelTip");
  horizontalLayout_labelTip = new QHBoxLayout(widget_labelTip);
  horizontalLayout_labelTip->setObjectName("horizontalLayout_labelTip");
  horizontalLayout_labelTip->setContentsMargins(6, 0, 0, 0);
  labelTip = new QLabel(widget_labelTip);
  labelTip->setObjectName("labelTip");
  horizontalLayout_labelTip->addWidget(labelTip);
  verticalLayout_2->addWidget(widget_labelTip);
  verticalLayout->addWidget(widget);
  widget_buttonBox = new QWidget(dialog);
  widget_buttonBox->setObjectName("widget_buttonBox");
  verticalLayout_buttonBox = new QVBoxLayout(widget_buttonBox);
  verticalLayout_buttonBox->setSpacing(0);
  verticalLayout_buttonBox->setObjectName("verticalLayout_buttonBox");
  verticalLayout_buttonBox->setContentsMargins(5, 0, 5, 0);
  buttonBox = new QDialogButtonBox(widget_buttonBox);
  buttonBox->setObjectName("buttonBox");
  buttonBox->setOrientation(Qt::Horizontal);
  buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
  verticalLayout_buttonBox->addWidget(buttonBox);
  verticalLayout->addWidget(widget_buttonBox);
  verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

  retranslateUi(dialog);
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui::ColorPresetDialog::retranslateUi(QDialog *dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("ColorPresetDialog", "Dialog"));
  label->setText(QCoreApplication::translate("ColorPresetDialog", "Webcam.Name"));
  labelTip->setText(QString());
}

// ---- NewPositionDialog -----------------------------------------------------------------------

NewPositionDialog::NewPositionDialog(QWidget *parent, ConfigLink *link, const PositionRule *stored)
    : QDialog(parent), ui(new Ui::NewPositionDialog), configLink(link)
{
  ui->setupUi(this);
  // Adding: the ConfigLink proposes a fresh name. Editing: stored replaces it, and oldName is set
  // only in this case, so an empty oldName means a new position.
  QString name = link ? QString::fromStdString(link->make_position_name()) : QString();
  int token = 0;
  int duration = 0;
  if (stored) {
    name = QString::fromStdString(stored->name);
    token = stored->token;
    duration = stored->duration;
    oldName = name;
  }
  for (QSpinBox *box : {ui->spinBoxTokens, ui->spinBoxDuration}) {
    box->setRange(0, kMaxTokenOrDuration);
    // At value 0, the range minimum, the boxes show "Null" instead of 0.
    box->setSpecialValueText("Null");
    box->setValue(0);
  }
  ui->lineEditName->setText(name);
  ui->lineEditName->setMaxLength(kPositionNameLength);
  ui->spinBoxTokens->setValue(token);
  ui->spinBoxDuration->setValue(duration);
  ui->labelTip->setStyleSheet(kTipStyle);
}

NewPositionDialog::~NewPositionDialog()
{
  // Only the form struct is freed; the widgets it points to are children of the dialog and go with
  // it.
  delete ui;
}

// A plain forward to QDialog::exec; the result is rule after an accepted run.
int NewPositionDialog::exec()
{
  return QDialog::exec();
}

void NewPositionDialog::accept()
{
  const QString name = ui->lineEditName->text();
  // Every rejection returns before QDialog::accept, so the dialog stays open with the tip shown.
  if (name.isEmpty()) {
    ui->labelTip->setText(module_text("Webcam.PositionNameEmptyTips"));
    return;
  }
  const std::string utf8 = name.toUtf8().toStdString();
  const int token = ui->spinBoxTokens->value();
  std::vector<PositionRule> positions;
  PositionRule edited;
  bool found = false;
  if (configLink) {
    positions = configLink->get_positions();
    // An edit only finds its old entry when oldName names a stored position; otherwise found stays
    // false.
    found = !oldName.isEmpty() && configLink->get_position(oldName.toUtf8().toStdString(), edited);
  }
  for (const PositionRule &p : positions) {
    // When adding, every stored position is checked; when editing, every position except the
    // edited one, and none at all if the old entry wasn't found.
    const bool tested = oldName.isEmpty() || (found && p.name != edited.name);
    if (!tested)
      continue;
    // A token of 0 means none, so only positive tokens can clash; names clash on exact UTF-8
    // equality.
    if (token > 0 && token == p.token) {
      ui->labelTip->setText(module_text("Webcam.PositionTipErrorTips"));
      return;
    }
    if (utf8 == p.name) {
      ui->labelTip->setText(module_text("Webcam.PositionNameExistTips"));
      return;
    }
  }
  // The index is the current count, placing the rule after the last stored one; without a link it
  // is 0.
  rule.index = configLink ? configLink->position_count() : 0;
  rule.name = utf8;
  rule.token = token;
  rule.duration = ui->spinBoxDuration->value();
  // A token without a duration, or the reverse, is dropped: token 5 with duration 0 is stored as 0
  // and 0.
  if (rule.token == 0 || rule.duration == 0) {
    rule.token = 0;
    rule.duration = 0;
  }
  QDialog::accept();
}

// ---- ColorPresetDialog -----------------------------------------------------------------------

ColorPresetDialog::ColorPresetDialog(QWidget *parent, ConfigLink *link, const QString &given)
    : QDialog(parent), ui(new Ui::ColorPresetDialog), configLink(link)
{
  ui->setupUi(this);
  QString name = given;
  // An explicit name wins; a blank one is replaced by a name the ConfigLink derives from "Color
  // Preset".
  if (name.isEmpty() && link)
    name = QString::fromStdString(link->make_color_preset_name("Color Preset"));
  ui->lineEditName->setText(name);
  ui->lineEditName->setMaxLength(kColorNameLength);
  // Any edit hides the tip, so an old error disappears as soon as the user types.
  connect(ui->lineEditName, &QLineEdit::textChanged, this, [this] { ui->labelTip->hide(); });
  ui->labelTip->hide();
  ui->labelTip->setStyleSheet(kTipStyle);
}

ColorPresetDialog::~ColorPresetDialog()
{
  delete ui;
}

QString ColorPresetDialog::GetName() const
{
  // The live text of the edit, so after an accepted exec it is the name that passed the checks.
  return ui->lineEditName->text();
}

void ColorPresetDialog::accept()
{
  const QString name = ui->lineEditName->text();
  if (name.isEmpty()) {
    ui->labelTip->setText(module_text("Webcam.PositionNameEmptyTips"));
    ui->labelTip->setVisible(true);
    return;
  }
  // Any stored preset with the same UTF-8 name rejects the entry; without a ConfigLink only the
  // empty check applies.
  if (configLink && configLink->has_color_preset(name.toUtf8().toStdString())) {
    ui->labelTip->setText(module_text("Webcam.PositionNameExistTips"));
    ui->labelTip->setVisible(true);
    return;
  }
  QDialog::accept();
}
