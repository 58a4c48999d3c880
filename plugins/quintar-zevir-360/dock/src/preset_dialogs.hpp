#pragma once
// The two small modal dialogs of the preset lists: a preset position's name, token and duration,
// and a colour preset's name. Both propose a free name, check the input against the stored list
// before they close and show their complaint in a red line. Neither stores anything.

#include "config_link.hpp"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace Ui {
struct NewPositionDialog {
  QVBoxLayout *verticalLayout = nullptr;
  QWidget *widget = nullptr;
  QVBoxLayout *verticalLayout_2 = nullptr;
  QWidget *widget_2 = nullptr;
  QHBoxLayout *horizontalLayout = nullptr;
  QLabel *label = nullptr;
  QLabel *label_2 = nullptr;
  QLabel *label_3 = nullptr;
  QWidget *widget_3 = nullptr;
  QHBoxLayout *horizontalLayout_2 = nullptr;
  QLineEdit *lineEditName = nullptr;
  QSpinBox *spinBoxTokens = nullptr;
  QSpinBox *spinBoxDuration = nullptr;
  QLabel *labelTip = nullptr;
  QDialogButtonBox *buttonBox = nullptr;

  void setupUi(QDialog *dialog);
  void retranslateUi(QDialog *dialog);
};

struct ColorPresetDialog {
  QVBoxLayout *verticalLayout = nullptr;
  QWidget *widget = nullptr;
  QVBoxLayout *verticalLayout_2 = nullptr;
  QWidget *widget_2 = nullptr;
  QHBoxLayout *horizontalLayout = nullptr;
  QLabel *label = nullptr;
  QWidget *widget_3 = nullptr;
  QHBoxLayout *horizontalLayout_2 = nullptr;
  QLineEdit *lineEditName = nullptr;
  QWidget *widget_labelTip = nullptr;
  QHBoxLayout *horizontalLayout_labelTip = nullptr;
  QLabel *labelTip = nullptr;
  QWidget *widget_buttonBox = nullptr;
  QVBoxLayout *verticalLayout_buttonBox = nullptr;
  QDialogButtonBox *buttonBox = nullptr;

  void setupUi(QDialog *dialog);
  void retranslateUi(QDialog *dialog);
};
} // namespace Ui

class NewPositionDialog : public QDialog {
  Q_OBJECT

public:
  // rule: the stored rule being changed, or null for a new position.
  NewPositionDialog(QWidget *parent, quintar::wc::ConfigLink *configLink,
                    const quintar::wc::PositionRule *rule);
  ~NewPositionDialog() override;

  int exec() override;
  void accept() override;

  quintar::wc::PositionRule rule;
  Ui::NewPositionDialog *form() const { return ui; }

private:
  Ui::NewPositionDialog *ui = nullptr;
  QString oldName;
  quintar::wc::ConfigLink *configLink = nullptr;
};

class ColorPresetDialog : public QDialog {
  Q_OBJECT

public:
  ColorPresetDialog(QWidget *parent, quintar::wc::ConfigLink *configLink, const QString &name);
  ~ColorPresetDialog() override;

  void accept() override;
  QString GetName() const;
  Ui::ColorPresetDialog *form() const { return ui; }

private:
  Ui::ColorPresetDialog *ui = nullptr;
  quintar::wc::ConfigLink *configLink = nullptr;
};
