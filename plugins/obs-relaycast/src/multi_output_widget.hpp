#pragma once
// The dock: the list of streaming targets, the batch and new-target buttons, the refresh tick
// that keeps the streaming-active byte, the profile persistence and the remote commands.

#include "encoder_handler.hpp"
#include "push_widget.hpp"
#include "server_handler.hpp"

#include <util/config-file.h>

#include <QDockWidget>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <memory>
#include <string>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QTimer;

namespace quintar::rc {

inline constexpr char kDockObjectName[] = "obs-relaycast-dock-quintar-qt6";
inline constexpr char kConfigSection[] = "obs-relaycast";
inline constexpr char kConfigKey[] = "json";
// A stored value that could not be read is kept under this key (or the first free one of its
// numbered variants "-2", "-3", ...) once the list is saved over it.
inline constexpr char kKeptConfigKey[] = "json-unreadable";

// 1 while at least one target's output is active (written by the dock's tick, read anywhere).
bool StreamingActive();

class MultiOutputWidget : public QDockWidget, public PuginWidgetWSEventImpl {
public:
  explicit MultiOutputWidget(QWidget *parent);
  ~MultiOutputWidget() override;
  // Registers the front-end event callback with this dock; the destructor removes it.
  void AttachFrontendEvents();

  QList<PushWidget *> GetTargets() const;
  PushWidget *FindTarget(const std::string &id) const;
  bool UpdateTarget(const TargetConfig &config);
  bool RemoveTarget(const std::string &id);
  void StartTarget(const std::string &id, bool remote);
  void StopTarget(const std::string &id, bool force);
  bool AddOrUpdateTarget(const TargetConfig &config);
  void StartAll(bool remote);
  void StopAll();
  void OnFrontendEvent(int event);

  void LoadConfig();
  void SaveConfig();
  void AddRtmpService(const QString &text);
  void OnVisibleToggled(bool visible);

  void HandleUpdate(ws::RequestMessage request) override;
  void HandleDelete(ws::RequestMessage request) override;
  void HandleStart(ws::RequestMessage request) override;
  void HandleStop(ws::RequestMessage request) override;
  void HandleSync(ws::RequestMessage request) override;
  void HandleReset(ws::RequestMessage request) override;

  bool DockVisible() const { return dockVisible; }
  bool NoSavedConfig() const { return noSavedConfig; }
  bool AnyRunning() const { return anyRunning; }
  // The tick's work, also callable at once.
  void OnRefreshTick();

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  // Targets in the grid's order.
  QList<PushWidget *> GridTargets() const;
  void AppendTarget(PushWidget *target);
  // The records of GetTargets, in order.
  QJsonArray CurrentList() const;
  // Moves unreadableText to a key of its own beside the list.
  void KeepUnreadableText(config_t *profile);
  // After a profile switch: the new profile's list replaces the old one's.
  void ReloadForProfile();
  void OnBatchClicked();
  void OnNewTargetClicked();
  void OnDockLocationChanged(Qt::DockWidgetArea area);

  bool dockVisible = true;
  QWidget *container = nullptr;
  QScrollArea *scrollArea = nullptr;
  QGridLayout *gridLayout = nullptr;
  QPushButton *newTargetButton = nullptr;
  QPushButton *batchButton = nullptr;
  QTimer *refreshTimer = nullptr;
  bool anyRunning = false;
  bool noSavedConfig = false;
  std::shared_ptr<EncoderHandler> encoderHandler;
  // The profile's stored text when it (or an element of its list) could not be read; empty when
  // all of it was read.
  std::string unreadableText;
  // The list as loaded: saves leave an unreadable stored text alone until the list differs.
  QJsonArray loadedList;
  // The last unreadable text warned about (each is warned about once).
  std::string warnedText;
  // A profile switch was announced (and the list saved into the old profile).
  bool profileChanging = false;
};

// The procedures of the plug-in on the global procedure handler. The streaming-active one is
// registered once per process; AddRtmpServiceProc reaches whichever dock SetProcDock names (none
// after the dock is gone).
bool RegisterStreamingActiveProc();
bool RegisterAddRtmpServiceProc();
void SetProcDock(MultiOutputWidget *dock);
void GetStreamingActiveProc(void *data, calldata_t *cd);

} // namespace quintar::rc
