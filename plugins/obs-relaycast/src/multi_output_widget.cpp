/*
 * Keeps the dock's streaming targets as PushWidget children of a grid container, drives them from
 * buttons, a periodic tick, front-end events and remote commands, and stores the list in the
 * profile configuration as base64-encoded JSON. The tick publishes whether any target's output is
 * active in an atomic byte, which a registered procedure reports to callers on any thread. A
 * second procedure hands RTMP settings to whichever dock SetProcDock named, by way of the UI
 * thread. Targets are matched by the id in their config record. Loops that call into targets hold
 * QPointer guards, because a call can open a nested event loop in which targets or the dock are
 * deleted.
 */
#include "multi_output_widget.hpp"

#include "global_service.hpp"

#include "common/obs/obs_api_loader.hpp"
#include "common/ws/error_code.hpp"
#include "common/ws/sibling_calls.hpp"

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/config-file.h>
#include <util/profiler.h>

#include <QCloseEvent>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace quintar::rc {

namespace {

// Period of the refresh tick, so the batch button label and the streaming-active byte can lag a
// target's state by up to this long.
constexpr int kRefreshMs = 500;
// Pause between the forced stop of every target and their removal in HandleReset.
constexpr int kResetDelayMs = 100;
constexpr int kButtonWidth = 250;
// Space kept free above the scroll area: the scroll area is moved down by it, and event() sizes it
// to the dock's height minus this.
constexpr int kTopOffset = 30;
// Declarations registered on the global procedure handler; callers reach the procedures by these
// exact strings.
constexpr char kStreamingActiveDecl[] = "void __quintar_relay_cast_GetStreamingActive()";
constexpr char kAddRtmpServiceDecl[] = "void AddRtmpServiceProc()";
// Error text sent with kHandleFailed when a target cannot be changed or removed while it is
// streaming.
constexpr char kBusy[] = "device is busying";

// 1 or 0. Written by OnRefreshTick on the UI thread and read by GetStreamingActiveProc from any
// thread, hence atomic.
std::atomic<uint8_t> g_streaming_active{0};
// The dock that "AddRtmpServiceProc" reaches; read and written on the UI thread only.
QPointer<MultiOutputWidget> g_proc_dock;

// The id in a target's config record, which is the key every lookup here compares.
std::string Id(const PushWidget *target)
{
  return JsonGetUtf8(target->GetConfig(), key::kId);
}

// Guards for a list of targets: a call on one target can run a nested event loop (a message
// box) in which a remote command deletes others.
QList<QPointer<QWidget>> Guarded(const QList<PushWidget *> &targets)
{
  QList<QPointer<QWidget>> guarded;
  for (PushWidget *target : targets)
    guarded.append(QPointer<QWidget>(target));
  return guarded;
}

// Null both when the widget was deleted and when it no longer carries the listing name, so loops
// skip either case.
PushWidget *Live(const QPointer<QWidget> &guard)
{
  PushWidget *target = dynamic_cast<PushWidget *>(guard.data());
  // Discarded targets have left the listing already.
  return target && target->objectName() == QLatin1String(kPushWidgetName) ? target : nullptr;
}

// Formats up to two integers into a 128-byte buffer, where snprintf cuts off longer text, and logs
// it under the given event number. b defaults to 0 for formats with a single value.
void BiLog(const char *number, const char *format, int a, int b = 0)
{
  char text[128];
  snprintf(text, sizeof(text), format, a, b);
  bi_log("Plugin", number, text);
}

// Empty when the field is absent or cannot be read as a string.
std::string DataString(const ws::RequestMessage &request, const char *name)
{
  std::string value;
  request.data.Get(name, value);
  return value;
}

// data is the dock that AttachFrontendEvents registered; its destructor removes the callback
// before the dock is gone.
void FrontendEventCallback(enum obs_frontend_event event, void *data)
{
  static_cast<MultiOutputWidget *>(data)->OnFrontendEvent(event);
}

// May run on any thread. The text is copied into a QString before the call returns, and the dock
// is looked up only inside the UI-thread task, so a dock destroyed in between is skipped.
void AddRtmpServiceProc(void *, calldata_t *cd)
{
  if (!cd)
    return;
  const char *text = nullptr;
  // A missing or null "rtmpconfig" parameter makes the call do nothing.
  if (!calldata_get_string(cd, "rtmpconfig", &text) || !text)
    return;
  const QString json = QString::fromUtf8(text);
  GlobalService::Instance().RunInUI([json]() {
    if (MultiOutputWidget *dock = g_proc_dock.data())
      dock->AddRtmpService(json);
  });
}

} // namespace

bool StreamingActive()
{
  return g_streaming_active.load() != 0;
}

// The caller passes a pointer to a bool as "active"; it is written only when that pointer is
// present and non-null.
void GetStreamingActiveProc(void *, calldata_t *cd)
{
  void *active = nullptr;
  if (!cd || !calldata_get_ptr(cd, "active", &active) || !active)
    return;
  *static_cast<bool *>(active) = StreamingActive();
}

// Returns false and logs an error when libobs has no global procedure handler.
bool RegisterStreamingActiveProc()
{
  proc_handler_t *ph = obs_get_proc_handler();
  if (!ph) {
    blog(LOG_ERROR, "[obs-relaycast] obs_get_proc_handler failed");
    return false;
  }
  proc_handler_add(ph, kStreamingActiveDecl, GetStreamingActiveProc, nullptr);
  return true;
}

// Same as the streaming-active registration, but fails without logging.
bool RegisterAddRtmpServiceProc()
{
  proc_handler_t *ph = obs_get_proc_handler();
  if (!ph)
    return false;
  proc_handler_add(ph, kAddRtmpServiceDecl, AddRtmpServiceProc, nullptr);
  return true;
}

// Null detaches the procedure from every dock.
void SetProcDock(MultiOutputWidget *dock)
{
  g_proc_dock = dock;
}

// ---- construction --------------------------------------------------------------------------

MultiOutputWidget::MultiOutputWidget(QWidget *parent) : QDockWidget(parent)
{
  setWindowTitle(QText("Title"));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
              QDockWidget::DockWidgetFloatable);
  setMinimumSize(270, 300);

  // Built from the profile that is current at construction; every PushWidget this dock creates is
  // given this handler.
  encoderHandler = EncoderHandler::CreateForProfile(obs_frontend_get_profile_config());

  connect(this, &QDockWidget::dockLocationChanged, this,
          [this](Qt::DockWidgetArea area) { OnDockLocationChanged(area); });

  // A child of the dock, so it is deleted with it; the destructor stops it first, so no tick runs
  // during teardown.
  refreshTimer = new QTimer(this);
  refreshTimer->setInterval(kRefreshMs);
  connect(refreshTimer, &QTimer::timeout, this, [this]() { OnRefreshTick(); });

  scrollArea = new QScrollArea(this);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->move(0, kTopOffset);
  // Every target is a child of this widget: GetTargets scans its children, and GridTargets scans
  // its layout.
  container = new QWidget(this);
  gridLayout = new QGridLayout(container);
  gridLayout->setAlignment(Qt::AlignTop);
  gridLayout->setVerticalSpacing(0);

  batchButton = new QPushButton(QText("Btn.BatchStart"), container);
  batchButton->setObjectName(QStringLiteral("batchButton"));
  batchButton->setMinimumWidth(kButtonWidth);
  batchButton->setFixedWidth(kButtonWidth);
  connect(batchButton, &QPushButton::clicked, this, [this]() { OnBatchClicked(); });
  // Rows: 0 holds the batch button, 3 a spacer and 4 the new-target button. AppendTarget uses
  // rowCount(), so the first target goes into row 5, below the button.
  gridLayout->addWidget(batchButton, 0, 0);

  gridLayout->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Minimum), 3, 0, 1, 1);

  newTargetButton = new QPushButton(QText("Btn.NewTarget"), container);
  newTargetButton->setObjectName(QStringLiteral("newTargetButton"));
  newTargetButton->setMinimumWidth(kButtonWidth);
  newTargetButton->setFixedWidth(kButtonWidth);
  connect(newTargetButton, &QPushButton::clicked, this, [this]() { OnNewTargetClicked(); });
  gridLayout->addWidget(newTargetButton, 4, 0);

  // Runs before setWidget, so the container already holds the loaded targets when the scroll area
  // takes it.
  LoadConfig();

  scrollArea->setWidget(container);
  scrollArea->setWidgetResizable(true);
  resize(275, 400);
  // Starts hidden; the FINISHED_LOADING event later applies the stored visibility.
  hide();
  setFloating(false);
  refreshTimer->start();
}

MultiOutputWidget::~MultiOutputWidget()
{
  refreshTimer->stop();
  // Nothing reaches this dock any more: commands, the procedure and front-end events.
  ServerHandler::Instance().DetachSink(this);
  if (g_proc_dock.data() == this)
    g_proc_dock = nullptr;
  obs_frontend_remove_event_callback(FrontendEventCallback, this);
  // Released here explicitly, before the base destructor deletes the child widgets.
  encoderHandler.reset();
}

void MultiOutputWidget::AttachFrontendEvents()
{
  obs_frontend_add_event_callback(FrontendEventCallback, this);
}

// ---- targets -------------------------------------------------------------------------------

QList<PushWidget *> MultiOutputWidget::GetTargets() const
{
  // Children of the container that carry the listing name, in child order, whether or not they sit
  // in the grid.
  QList<PushWidget *> targets;
  for (QObject *child : container->children()) {
    if (child->objectName() != QLatin1String(kPushWidgetName))
      continue;
    if (auto *target = dynamic_cast<PushWidget *>(child))
      targets.append(target);
  }
  return targets;
}

QList<PushWidget *> MultiOutputWidget::GridTargets() const
{
  QList<PushWidget *> targets;
  // Items in layout index order; spacer items have no widget and are skipped.
  for (int i = 0; i < gridLayout->count(); ++i) {
    QWidget *widget = gridLayout->itemAt(i)->widget();
    if (!widget || widget->objectName() != QLatin1String(kPushWidgetName))
      continue;
    if (auto *target = dynamic_cast<PushWidget *>(widget))
      targets.append(target);
  }
  return targets;
}

// The first grid target with this id, or null when none has it.
PushWidget *MultiOutputWidget::FindTarget(const std::string &id) const
{
  for (PushWidget *target : GridTargets())
    if (Id(target) == id)
      return target;
  return nullptr;
}

void MultiOutputWidget::AppendTarget(PushWidget *target)
{
  // rowCount() is one past the last row in use, so each target lands on a new row at the end.
  gridLayout->addWidget(target, gridLayout->rowCount(), 0);
}

// Applies the record to the first target with the same id and returns false when there is none. It
// does not save.
bool MultiOutputWidget::UpdateTarget(const TargetConfig &config)
{
  const std::string id = JsonGetUtf8(config, key::kId);
  for (PushWidget *target : GetTargets()) {
    if (Id(target) == id) {
      target->ApplyConfig(config);
      return true;
    }
  }
  return false;
}

// Returns false when a matching target is running, and true otherwise, including when no target
// has the id. The configuration is saved only when something was discarded.
bool MultiOutputWidget::RemoveTarget(const std::string &id)
{
  bool removed = false;
  for (PushWidget *target : GetTargets()) {
    if (Id(target) != id)
      continue;
    if (target->IsRunning())
      return false;
    target->Discard();
    removed = true;
  }
  if (removed)
    SaveConfig();
  return true;
}

void MultiOutputWidget::StartTarget(const std::string &id, bool remote)
{
  if (PushWidget *target = FindTarget(id))
    target->Start(remote);
}

// force selects ForceStop; otherwise the ordinary Stop is used. An unknown id is ignored.
void MultiOutputWidget::StopTarget(const std::string &id, bool force)
{
  if (PushWidget *target = FindTarget(id)) {
    if (force)
      target->ForceStop();
    else
      target->Stop();
  }
}

// Refuses with false while the target is busy. Otherwise it either updates the target in place or
// creates a new one at the end; only the creation path saves here.
bool MultiOutputWidget::AddOrUpdateTarget(const TargetConfig &config)
{
  const std::string id = JsonGetUtf8(config, key::kId);
  if (PushWidget *target = FindTarget(id)) {
    const int state = target->GetState();
    // Every state value from Connecting through Stopping, inclusive, counts as busy.
    if (state >= Connecting && state <= Stopping)
      return false;
  }
  if (UpdateTarget(config))
    return true;
  AppendTarget(CreatePushWidget(encoderHandler, config, container));
  SaveConfig();
  return true;
}

void MultiOutputWidget::StartAll(bool remote)
{
  // The guard list is taken once before the loop; a target deleted during an earlier Start is then
  // skipped by Live.
  for (const QPointer<QWidget> &guard : Guarded(GridTargets()))
    if (PushWidget *target = Live(guard))
      target->Start(remote);
}

void MultiOutputWidget::StopAll()
{
  for (const QPointer<QWidget> &guard : Guarded(GridTargets()))
    if (PushWidget *target = Live(guard))
      target->ForceStop();
}

// ---- dock behaviour ------------------------------------------------------------------------

void MultiOutputWidget::OnRefreshTick()
{
  // The batch button counts a target from "starting" on; the streaming-active byte only an
  // active output.
  anyRunning = false;
  bool active = false;
  for (PushWidget *target : GridTargets()) {
    anyRunning = anyRunning || target->IsRunning();
    active = active || target->IsActive();
    // Once both flags are set, no later target can change them. Example: target one is starting
    // (running, not yet active) and target two is active, so the loop breaks after target two and
    // the byte becomes 1.
    if (anyRunning && active)
      break;
  }
  const uint8_t value = active ? 1 : 0;
  // The byte is stored only when its value changes.
  if (g_streaming_active.load() != value)
    g_streaming_active.exchange(value);
  // OnBatchClicked chooses its action from the same flag, so the label and the click always agree.
  batchButton->setText(QText(anyRunning ? "Btn.BatchStop" : "Btn.BatchStart"));
}

void MultiOutputWidget::OnBatchClicked()
{
  // Uses the last tick's view, which can be up to one tick old.
  if (anyRunning)
    StopAll();
  else
    StartAll(false);
}

void MultiOutputWidget::OnNewTargetClicked()
{
  // Outside the list (a child of the dock, not of the container) until the dialog is accepted:
  // remote commands and saves do not see a half-made record.
  PushWidget *created = CreatePushWidget(encoderHandler, TargetConfig(), this);
  QPointer<QWidget> target(created);
  QPointer<QWidget> self(this);
  // The dialog runs a nested event loop, so both the dock and the new widget may be deleted before
  // it returns.
  const bool accepted = created->OpenEditDialog();
  if (!self || !target) // the dock went away while the dialog was open
    return;
  if (!accepted) {
    // A rejected record was never in the container, so deleting it here leaves the list untouched.
    delete created;
    return;
  }
  // Moved into the container before AppendTarget, so GetTargets and GridTargets both see it, and
  // the save includes it.
  created->setParent(container);
  AppendTarget(created);
  SaveConfig();
}

void MultiOutputWidget::OnFrontendEvent(int event)
{
  QPointer<QWidget> self(this);
  for (const QPointer<QWidget> &guard : Guarded(GetTargets())) {
    if (PushWidget *target = Live(guard))
      target->OnFrontendEvent(event);
    // Handling by a target may destroy the dock; from then on no member may be touched.
    if (!self)
      return;
  }
  if (event == OBS_FRONTEND_EVENT_EXIT) {
    SaveConfig();
  } else if (event == OBS_FRONTEND_EVENT_PROFILE_CHANGING) {
    // Saved into the profile it came from; the next one's list is loaded once it is current.
    SaveConfig();
    // Later, PROFILE_CHANGED reloads only after a CHANGING that this dock has seen, and has saved
    // for.
    profileChanging = true;
  } else if (event == OBS_FRONTEND_EVENT_PROFILE_CHANGED && profileChanging) {
    profileChanging = false;
    ReloadForProfile();
  } else if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING) {
    profile_start("quintar::relaycast:on_loading");
    // Without a stored configuration, the dock starts docked.
    if (noSavedConfig)
      setFloating(false);
    if (dockVisible) {
      // The dock's own signals are suppressed while it is shown, then put back to their earlier
      // blocked state.
      const bool blocked = blockSignals(true);
      setVisible(true);
      blockSignals(blocked);
    } else {
      setVisible(false);
    }
    BiLog("P0101", "relay cast visible: %d", dockVisible ? 1 : 0);
    profile_end("quintar::relaycast:on_loading");
  }
}

// Records the visibility that SaveConfig stores, and showing the dock docks it. The log gets the
// old and new states as 0 or 1; for example, becoming visible logs "0 to 1".
void MultiOutputWidget::OnVisibleToggled(bool visible)
{
  dockVisible = visible;
  if (visible)
    setFloating(false);
  BiLog("P0102", "relay cast visibleToggled %d to %d", visible ? 0 : 1, visible ? 1 : 0);
}

void MultiOutputWidget::OnDockLocationChanged(Qt::DockWidgetArea area)
{
  // Acts only when the dock has just been made floating.
  if (area != Qt::NoDockWidgetArea)
    return;
  const QRect geometry = this->geometry();
  QWidget *main = parentWidget();
  // Only a floating dock left at the screen origin is moved; its top-left corner goes 50 pixels
  // right of and below the main window's position.
  if (!main || geometry.x() != 0 || geometry.y() != 0)
    return;
  QRect moved = geometry;
  moved.setLeft(main->x() + 50);
  moved.setTop(main->y() + 50);
  setGeometry(moved);
}

bool MultiOutputWidget::event(QEvent *event)
{
  // Handled in event(), so the scroll area follows every resize, filling the dock below
  // kTopOffset.
  if (event->type() == QEvent::Resize)
    scrollArea->resize(width(), height() - kTopOffset);
  return QDockWidget::event(event);
}

void MultiOutputWidget::resizeEvent(QResizeEvent *event)
{
  // Both buttons stay 20 pixels narrower than the dock, replacing the fixed 250 set at
  // construction.
  batchButton->setFixedWidth(event->size().width() - 20);
  newTargetButton->setFixedWidth(event->size().width() - 20);
  QDockWidget::resizeEvent(event);
}

void MultiOutputWidget::closeEvent(QCloseEvent *event)
{
  // Closing from the title bar records the dock as hidden, so the next save stores "visible" as
  // false.
  dockVisible = false;
  QDockWidget::closeEvent(event);
}

// ---- persistence ---------------------------------------------------------------------------

QJsonArray MultiOutputWidget::CurrentList() const
{
  // In GetTargets order; SaveConfig compares this with loadedList to tell whether the list
  // changed.
  QJsonArray list;
  for (PushWidget *target : GetTargets())
    list.append(target->GetConfig());
  return list;
}

void MultiOutputWidget::LoadConfig()
{
  // The profile's key is read first. The global configuration is read only when the profile holds
  // nothing, and in_profile stays false for text that came from there.
  config_t *profile = obs_frontend_get_profile_config();
  const char *stored = profile ? config_get_string(profile, kConfigSection, kConfigKey) : nullptr;
  std::string text = stored ? stored : "";
  const bool in_profile = !text.empty();
  if (text.empty()) {
    if (config_t *global = ObsApiLoader::instance().obs_frontend_get_global_config()) {
      const char *migrated = config_get_string(global, kConfigSection, kConfigKey);
      text = migrated ? migrated : "";
    }
  }

  QJsonObject document;
  bool unreadable = false;
  if (text.empty()) {
    noSavedConfig = true;
  } else {
    // Stored text is base64 of a JSON object, the form that SaveConfig writes.
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromStdString(text));
    const QJsonDocument parsed = QJsonDocument::fromJson(json);
    // Existing targets are discarded only when the text parses to an object. Empty or unparsable
    // text leaves the current list as it is.
    if (parsed.isObject()) {
      document = parsed.object();
      for (PushWidget *target : GetTargets())
        target->Discard();
    } else {
      unreadable = true;
    }
  }

  const QJsonValue targets = document.value(QStringLiteral("targets"));
  // An absent "targets" is fine; any other non-array value marks the text unreadable.
  if (!targets.isUndefined() && !targets.isArray())
    unreadable = true;
  if (targets.isArray()) {
    for (const QJsonValue &element : targets.toArray()) {
      // A non-object element is skipped and marks the text unreadable, while the remaining
      // elements still load.
      if (!element.isObject()) {
        unreadable = true;
        continue;
      }
      TargetConfig record = element.toObject();
      // A record without an id gets a fresh UUID, so the id lookups and remote commands can reach
      // it.
      if (record.value(QLatin1String(key::kId)).toString().isEmpty())
        record.insert(QLatin1String(key::kId), NewUuid());
      AppendTarget(CreatePushWidget(encoderHandler, record, container));
    }
  }
  const QJsonValue visible = document.value(QStringLiteral("visible"));
  // Defaults to visible unless a boolean is stored.
  dockVisible = visible.isBool() ? visible.toBool() : true;

  // What could not be read stays stored as it is until the list changes (SaveConfig).
  unreadableText = unreadable && in_profile ? text : std::string();
  // Snapshot taken after loading, so that saving an unchanged list leaves unreadable text in
  // place.
  loadedList = CurrentList();
  // Warns once for each distinct unreadable text, even across repeated loads.
  if (unreadable && text != warnedText) {
    blog(LOG_WARNING,
         "[obs-relaycast] the stored targets in section \"%s\" of the %s configuration could not be "
         "read; what could not be read is kept as it is",
         kConfigSection, in_profile ? "profile" : "global");
    warnedText = text;
  }
}

void MultiOutputWidget::SaveConfig()
{
  config_t *profile = obs_frontend_get_profile_config();
  // Without a profile configuration, nothing is saved.
  if (!profile)
    return;
  const QJsonArray targets = CurrentList();
  if (!unreadableText.empty()) {
    // Not written over while the list is the one loaded beside it; after a change it moves to
    // a key of its own.
    if (targets == loadedList)
      return;
    KeepUnreadableText(profile);
  }
  QJsonObject document;
  document.insert(QStringLiteral("targets"), targets);
  document.insert(QStringLiteral("visible"), dockVisible);
  // Indented JSON, then base64, the form that LoadConfig decodes.
  const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented).toBase64();
  config_set_string(profile, kConfigSection, kConfigKey, text.constData());
  // Written through a temporary file with a backup, by way of the "tmp" and "bak" suffixes.
  config_save_safe(profile, "tmp", "bak");
}

void MultiOutputWidget::KeepUnreadableText(config_t *profile)
{
  // The first of the kept keys that is free or holds this text already.
  for (int n = 1;; ++n) {
    // n = 1 gives the plain kept key; n = 2 gives that key with "-2" appended, and so on.
    const std::string name =
        n == 1 ? std::string(kKeptConfigKey) : kKeptConfigKey + ("-" + std::to_string(n));
    const char *held = config_get_string(profile, kConfigSection, name.c_str());
    // Reusing a key that already holds the same text keeps repeated saves from filling new keys.
    if (!held || !*held || unreadableText == held) {
      config_set_string(profile, kConfigSection, name.c_str(), unreadableText.c_str());
      break;
    }
  }
  // Cleared, so later saves write over the main key normally.
  unreadableText.clear();
}

void MultiOutputWidget::ReloadForProfile()
{
  // The targets (force-stopped by the switch) belong to the profile left behind; the dock's
  // visibility is the window's and stays.
  for (PushWidget *target : GetTargets())
    target->Discard();
  // LoadConfig overwrites dockVisible from the new profile, so the window's current value is
  // restored after it. Targets are discarded first, so a new profile with no stored list ends up
  // empty.
  const bool visible = dockVisible;
  LoadConfig();
  dockVisible = visible;
}

// ---- remote commands -----------------------------------------------------------------------

void MultiOutputWidget::HandleUpdate(ws::RequestMessage request)
{
  std::string id = DataString(request, wire::kId);
  const std::string service = DataString(request, wire::kService);
  const std::string server = DataString(request, wire::kServer);
  const std::string stream_key = DataString(request, wire::kKey);
  ServerHandler &server_handler = ServerHandler::Instance();
  // service, server and key are required; the id, platform and model name may be empty.
  if (service.empty() || server.empty() || stream_key.empty()) {
    server_handler.SendError(request, ws::kParamError, std::string());
    return;
  }
  if (id.empty())
    id = NewUuid().toStdString();
  TargetConfig record;
  record.insert(QLatin1String(key::kId), QString::fromStdString(id));
  record.insert(QLatin1String(key::kName), QString::fromStdString(service));
  record.insert(QLatin1String(key::kRtmpPath), QString::fromStdString(server));
  record.insert(QLatin1String(key::kRtmpKey), QString::fromStdString(stream_key));
  record.insert(QLatin1String(key::kPlatform), QString::fromStdString(DataString(request, wire::kPlatform)));
  record.insert(QLatin1String(key::kModelName),
                QString::fromStdString(DataString(request, wire::kModelName)));
  // A busy target is reported with kHandleFailed and the kBusy text.
  if (!AddOrUpdateTarget(record)) {
    server_handler.SendError(request, ws::kHandleFailed, kBusy);
    return;
  }
  auto reply = std::make_shared<ws::ResponseMessage>(request, ws::kSuccess, std::string());
  neb::CJsonObject &data = reply->json["data"];
  // Replace first, then Add, so the reply's data carries exactly one id field.
  if (!data.Replace(wire::kId, id))
    data.Add(wire::kId, id);
  server_handler.Send(reply);
}

void MultiOutputWidget::HandleDelete(ws::RequestMessage request)
{
  // The target id is read from the field named by wire::kService.
  const std::string id = DataString(request, wire::kService);
  ServerHandler &server = ServerHandler::Instance();
  if (id.empty())
    server.SendError(request, ws::kParamError, std::string());
  else if (RemoveTarget(id))
    server.SendSuccess(request);
  else
    server.SendError(request, ws::kHandleFailed, kBusy);
}

namespace {

// The string elements of data "services" when it is a non-empty array; false otherwise.
bool ServiceIds(const ws::RequestMessage &request, std::vector<std::string> &ids)
{
  neb::CJsonObject services;
  // A missing, non-array or empty "services" field gives false, which the callers answer with a
  // parameter error.
  if (!request.data.Get("services", services) || !services.IsArray() || services.GetArraySize() <= 0)
    return false;
  for (int i = 0; i < services.GetArraySize(); ++i) {
    std::string id;
    // Non-string elements are skipped. An array of only non-strings still returns true, with no
    // ids.
    if (services.Get(i, id))
      ids.push_back(id);
  }
  return true;
}

// "is_all" as the whole number it is: positive means all.
bool IsAll(const ws::RequestMessage &request)
{
  int64_t all = 0;
  // Falls back to reading the value as a float when it cannot be read as an integer. Example: a
  // value of 2^64 or more counts as all, and a negative one does not.
  if (!request.data.Get("is_all", all)) {
    // From 2^64 on a whole number is kept as a double (an exponent makes one too, as does a
    // fraction); beyond the integers' range only its sign counts.
    float beyond = 0;
    return request.data.Get("is_all", beyond) && beyond >= 0x1p64f;
  }
  // Within the integer range, only a positive value means all, so 0 and negatives mean a list.
  if (all >= 0)
    return all > 0;
  // Beyond the signed 64-bit range a positive number reads as negative; its text tells.
  neb::CJsonObject value;
  // A value whose text has no leading minus but still reads as negative counts as all.
  return request.data.Get("is_all", value) && value.ToString().rfind('-', 0) != 0;
}

} // namespace

void MultiOutputWidget::HandleStart(ws::RequestMessage request)
{
  std::vector<std::string> ids;
  if (IsAll(request)) {
    StartAll(true);
  } else if (ServiceIds(request, ids)) {
    QPointer<QWidget> self(this);
    for (const std::string &id : ids) {
      StartTarget(id, true);
      // Starting one target can delete the dock in a nested event loop, so the loop stops at once.
      if (!self)
        return;
    }
  } else {
    ServerHandler::Instance().SendError(request, ws::kParamError, std::string());
  }
}

// Stops with "is_all", or force-stops each listed id. Unknown ids are ignored, and success is
// still sent.
void MultiOutputWidget::HandleStop(ws::RequestMessage request)
{
  std::vector<std::string> ids;
  if (IsAll(request)) {
    StopAll();
  } else if (ServiceIds(request, ids)) {
    for (const std::string &id : ids)
      StopTarget(id, true);
  } else {
    ServerHandler::Instance().SendError(request, ws::kParamError, std::string());
    return;
  }
  ServerHandler::Instance().SendSuccess(request);
}

// Reports the grid's targets in grid order. The "services" field is left out when there are none.
void MultiOutputWidget::HandleSync(ws::RequestMessage request)
{
  auto reply = std::make_shared<ws::ResponseMessage>(request, ws::kSuccess, std::string());
  neb::CJsonObject services;
  for (PushWidget *target : GridTargets()) {
    const TargetConfig config = target->GetConfig();
    neb::CJsonObject entry;
    entry.Add(wire::kId, JsonGetUtf8(config, key::kId));
    entry.Add(wire::kService, JsonGetUtf8(config, key::kName));
    entry.Add(wire::kServer, JsonGetUtf8(config, key::kRtmpPath));
    entry.Add(wire::kKey, JsonGetUtf8(config, key::kRtmpKey));
    entry.Add(wire::kPlatform, JsonGetUtf8(config, key::kPlatform));
    entry.Add(wire::kModelName, JsonGetUtf8(config, key::kModelName));
    // Adds the target's current status fields to its entry.
    target->FillStatus(entry);
    services.Add(entry);
  }
  if (!services.IsEmpty())
    reply->json["data"].Add("services", services);
  ServerHandler::Instance().Send(reply);
}

void MultiOutputWidget::HandleReset(ws::RequestMessage request)
{
  StopAll();
  // The timer's context is the dock, so the task does not run once the dock is destroyed.
  QTimer::singleShot(kResetDelayMs, this, [this, request]() {
    // The grid is read again after each Discard and the configuration saved each time, so the loop
    // ends once Discard has taken every target out of the grid.
    for (QList<PushWidget *> targets = GridTargets(); !targets.isEmpty(); targets = GridTargets()) {
      targets.first()->Discard();
      SaveConfig();
    }
    ServerHandler::Instance().SendSuccess(request);
  });
}

// Expects a JSON object whose "settings" object carries the same wire fields as an update.
// Anything else is ignored.
void MultiOutputWidget::AddRtmpService(const QString &text)
{
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject())
    return;
  const QJsonObject settings = document.object().value(QStringLiteral("settings")).toObject();
  if (settings.isEmpty())
    return;
  QString id = settings.value(QLatin1String(wire::kId)).toString();
  // Settings without an id get a fresh UUID.
  if (id.isEmpty())
    id = NewUuid();
  TargetConfig record;
  record.insert(QLatin1String(key::kId), id);
  record.insert(QLatin1String(key::kName), settings.value(QLatin1String(wire::kService)).toString());
  record.insert(QLatin1String(key::kRtmpPath), settings.value(QLatin1String(wire::kServer)).toString());
  record.insert(QLatin1String(key::kRtmpKey), settings.value(QLatin1String(wire::kKey)).toString());
  record.insert(QLatin1String(key::kPlatform), settings.value(QLatin1String(wire::kPlatform)).toString());
  record.insert(QLatin1String(key::kModelName), settings.value(QLatin1String(wire::kModelName)).toString());
  // The result is not checked, so settings for a busy target are dropped without notice.
  AddOrUpdateTarget(record);
}

} // namespace quintar::rc
