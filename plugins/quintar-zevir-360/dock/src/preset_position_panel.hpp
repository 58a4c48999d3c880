#pragma once
// The dock's list of the current camera's preset positions (up to ten named gimbal positions
// with an optional token trigger and duration). Clicking a row's name moves the camera there;
// a row menu modifies, re-reads, deletes or moves the entry up. The panel also carries out the
// command API's position commands.

#include "config_link.hpp"
#include "preset_row.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

class PositionWidget : public PresetRow {
  Q_OBJECT

public:
  using Handler = std::function<void(PositionWidget *)>;

  PositionWidget(QWidget *parent, Handler onClicked, Handler onModify, Handler onUpdate, Handler onDelete,
                 Handler onMoveUp);

  void SetRule(const quintar::wc::PositionRule &rule);
  QString Name() const;

  QPushButton *nameButton = nullptr;
  QLabel *tokenLabel = nullptr;
  QLabel *durationLabel = nullptr;
  QPushButton *menuButton = nullptr;
  QMenu *menu = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  Handler onModify; // also for double-clicks on the value labels
};

class PresetPositionPanel : public QWidget {
  Q_OBJECT

public:
  explicit PresetPositionPanel(QWidget *parent = nullptr);
  ~PresetPositionPanel() override;

  void SetAddButton(QWidget *button);
  void Reload(quintar::wc::ConfigLink *link);
  bool AddPosition(quintar::wc::PositionRule rule);
  bool ModifyPosition(quintar::wc::PositionRule rule, std::string oldName);
  bool MoveUpPosition(std::string name);
  bool RemovePosition(std::string name);
  bool UpdatePosition(std::string name);
  void ShowAddDialog();
  // Closes an open row menu (its camera is no longer bound).
  void CloseMenus();

  // The rows in list order and the header (null when none).
  QList<PositionWidget *> Rows() const;
  QWidget *Header() const { return header; }

private:
  void AddRow(const quintar::wc::PositionRule &rule, int index);
  void EnsureHeader();
  void RefreshAddButton();
  void OnRowClicked(PositionWidget *row);
  void OnRowModify(PositionWidget *row);
  void OnRowUpdate(PositionWidget *row);
  void OnRowDelete(PositionWidget *row);
  void OnRowMoveUp(PositionWidget *row);

  QWidget *addButton = nullptr;
  quintar::wc::ConfigLink *configLink = nullptr;
  QVBoxLayout *listLayout = nullptr;
  QWidget *header = nullptr;
};
