#pragma once
// The dock's list of the current camera's colour presets (up to four named snapshots of the
// image settings). Clicking an entry applies it to the camera; an entry menu renames, re-reads,
// deletes or moves it up. The panel also carries out the command API's colour-preset commands.

#include "config_link.hpp"
#include "preset_row.hpp"

#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QMenu;
class QPushButton;

class ColorPresetItem : public PresetRow {
  Q_OBJECT

public:
  using Handler = std::function<void(ColorPresetItem *)>;

  ColorPresetItem(const QString &name, Handler onClicked, Handler onModify, Handler onUpdate,
                  Handler onDelete, Handler onMoveUp);

  QString Name() const;

  QPushButton *nameButton = nullptr;
  QPushButton *menuButton = nullptr;
  QMenu *menu = nullptr;
};

class ColorPresetPanel : public QWidget {
  Q_OBJECT

public:
  explicit ColorPresetPanel(QWidget *parent = nullptr);
  ~ColorPresetPanel() override;

  void SetAddButton(QWidget *button);
  void Reload(quintar::wc::ConfigLink *link);
  bool AddPreset(const QString &name);
  bool ModifyPreset(const QString &oldName, const QString &newName);
  bool MoveUpPreset(const QString &name);
  bool RemovePreset(const QString &name);
  bool UpdatePreset(const QString &name);
  void ShowAddDialog();
  // Closes an open entry menu (its camera is no longer bound).
  void CloseMenus();

  QList<ColorPresetItem *> Items() const;

private:
  void AddItem(const QString &name, int index);
  void RefreshAddButton();
  void OnItemClicked(ColorPresetItem *item);
  void OnItemModify(ColorPresetItem *item);
  void OnItemUpdate(ColorPresetItem *item);
  void OnItemDelete(ColorPresetItem *item);
  void OnItemMoveUp(ColorPresetItem *item);

  QWidget *addButton = nullptr;
  quintar::wc::ConfigLink *configLink = nullptr;
  QGridLayout *listLayout = nullptr;
};
