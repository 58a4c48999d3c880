#include "push_widget.hpp"

#include "edit_dialog.hpp"
#include "global_service.hpp"
#include "output_releaser.hpp"
#include "server_handler.hpp"

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace quintar::rc {

namespace {

constexpr int kTickMs = 1000;
constexpr uint64_t kForceStopAfterNs = 6000000000ull;
// A start asked for while the stopped output still winds down (libobs reports it active until its
// encoders have stopped, about 0.1 s, longer on a busy machine): looked at again this often,
// given up after this long.
constexpr int kEndingPollMs = 20;
constexpr uint64_t kEndingWaitNs = 30000000000ull;
// Retrying a target whose connection dropped. libobs's own retry is switched off for the targets
// (its reconnect thread races any stop, see output_releaser.hpp); the plug-in retries with the
// profile's settings, or libobs's defaults where the profile has none, growing the delay as
// libobs does.
constexpr int kDefaultRetryDelaySec = 2;
constexpr int kDefaultMaxRetries = 20;
constexpr double kRetryDelayGrowth = 1.5;
constexpr int64_t kMaxRetryDelayMs = 15 * 60 * 1000;

enum class OutputSignal { Starting, Start, Reconnect, ReconnectSuccess, Stopping, Stop };

// The interface the output's signal callbacks receive as their data.
class IOBSOutputEventHanlder {
public:
  virtual ~IOBSOutputEventHanlder() = default;
  virtual void OnStarting() = 0;
  virtual void OnStart() = 0;
  virtual void OnStopping() = 0;
  virtual void OnStop(int code) = 0;
  virtual void OnReconnect() = 0;
  virtual void OnReconnectSuccess() = 0;
  virtual void OnDeactivate() = 0;
};

// The output that raised a signal is told to the handler first (null when the signal's data
// does not name one), so that work from an output the target has let go of is dropped.
IOBSOutputEventHanlder *From(void *data, calldata_t *cd);

void SignalStarting(void *data, calldata_t *cd)
{
  From(data, cd)->OnStarting();
}
void SignalStart(void *data, calldata_t *cd)
{
  From(data, cd)->OnStart();
}
void SignalReconnect(void *data, calldata_t *cd)
{
  From(data, cd)->OnReconnect();
}
void SignalReconnectSuccess(void *data, calldata_t *cd)
{
  From(data, cd)->OnReconnectSuccess();
}
void SignalStopping(void *data, calldata_t *cd)
{
  From(data, cd)->OnStopping();
}
void SignalDeactivate(void *data, calldata_t *cd)
{
  From(data, cd)->OnDeactivate();
}
void SignalStop(void *data, calldata_t *cd)
{
  From(data, cd)->OnStop(static_cast<int>(calldata_int(cd, "code")));
}

struct SignalEntry {
  const char *name;
  signal_callback_t callback;
};
// Connected in this order after the output is made, broken in the same order before release.
constexpr SignalEntry kSignals[] = {
    {"starting", SignalStarting},   {"start", SignalStart},
    {"reconnect", SignalReconnect}, {"reconnect_success", SignalReconnectSuccess},
    {"stopping", SignalStopping},   {"deactivate", SignalDeactivate},
    {"stop", SignalStop},
};

// A modal message box owned by parent. NoButton when the box, or its parent, went away while
// it ran (a remote command can delete the target under it).
QMessageBox::StandardButton AskModal(QWidget *parent, QMessageBox::Icon icon, const char *title,
                                     const char *text, QMessageBox::StandardButtons buttons)
{
  QPointer<QMessageBox> box = new QMessageBox(icon, QText(title), QText(text), buttons, parent);
  const int answer = box->exec();
  if (!box)
    return QMessageBox::NoButton;
  delete box.data();
  return static_cast<QMessageBox::StandardButton>(answer);
}

class PushWidgetImpl final : public PushWidget, public IOBSOutputEventHanlder {
public:
  PushWidgetImpl(std::shared_ptr<EncoderHandler> handler, const TargetConfig &record, QWidget *parent);
  ~PushWidgetImpl() override;

  TargetConfig GetConfig() const override { return config; }
  bool OpenEditDialog() override;
  void ApplyConfig(const TargetConfig &record) override;
  void OnFrontendEvent(int event) override;
  void Start(bool remote) override;
  void Stop() override;
  void ForceStop() override;
  // From "starting" until the output has stopped or failed, and while libobs reports it active
  // before its stop was seen.
  bool IsRunning() const override
  {
    return (state >= Connecting && state <= Stopping) || (IsActive() && !outputEnded);
  }
  void FillStatus(neb::CJsonObject &status) const override;
  int GetState() const override { return state; }
  bool IsActive() const override { return output && obs_output_active(output); }

  // The signal's own output; called on the thread that raised it, right before the operation.
  static void SetSignalOutput(obs_output_t *from) { signalOutput = from; }
  void OnStarting() override { Post(OutputSignal::Starting); }
  void OnStart() override { Post(OutputSignal::Start); }
  void OnStopping() override { Post(OutputSignal::Stopping); }
  void OnStop(int code) override { Post(OutputSignal::Stop, code); }
  void OnReconnect() override { Post(OutputSignal::Reconnect); }
  void OnReconnectSuccess() override { Post(OutputSignal::ReconnectSuccess); }
  void OnDeactivate() override {}

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  // On its way up, or back up after a drop (waiting for the next try or trying), or a thread of
  // libobs's that ended an attempt or reported a stop still running: stopping it in libobs could
  // join such a thread.
  bool Attempting() const
  {
    return state == Connecting || state == Reconnecting || retrying || (watch && !watch->Settled());
  }
  // Its stop was asked for or seen, and libobs has not wound it down yet (or the stop is still
  // on its way to the row); not a dropped connection that is being retried.
  bool Ending() const
  {
    return output && !retrying && (stopAsked || outputEnded) && (!outputEnded || IsActive());
  }
  // obs_output_stop or obs_output_force_stop, once no thread of libobs's can be joined by it;
  // otherwise the attempt is given up.
  void StopOutput(bool force);
  // Reads the profile's retry settings for the next start.
  void ReadRetrySettings();
  // A stop code that calls for another try, and the try itself.
  bool RetryAfter(int code) const;
  void ScheduleRetry();
  void Retry();
  // The output's settings and watch for a start: libobs's own retry off, the signals connected,
  // the delay of the target's start.
  void SetUpOutput();
  // Replaces the output that dropped its connection by a fresh one with the same service and
  // encoders; false (the old one kept) when none can be made.
  bool RenewOutput();
  // A start once the output that ends has stopped.
  void StartWhenEnded();
  void ResumeStart();
  // Gives up the attempt: the output goes to the releaser and the row shows a stop.
  void Cancel();
  void Toggle(bool force);
  bool PrepareService();
  bool PrepareEncoders();
  bool ReleaseEncoders();
  bool ReleaseService();
  bool ReleaseOutput();
  void ConnectSignals();
  void DisconnectSignals();
  void Post(OutputSignal signal, int code = 0);
  void OnSignal(OutputSignal signal, int code);
  static thread_local obs_output_t *signalOutput;
  void SetButtons(bool start, bool edit, bool remove, const char *start_text);
  void SetMessage(const QString &text);
  void SetState(int number, const char *text);
  void ResetFps();
  void OnTick();
  void UpdateNameLabel();
  void OnDeleteClicked();
  // The start-failure notification for this target's record.
  void NotifyStartFailed(const char *text);

  TargetConfig config;
  QPushButton *startButton = nullptr;
  QLabel *nameLabel = nullptr;
  QLabel *fpsLabel = nullptr;
  QLabel *messageLabel = nullptr;
  int64_t fpsBaseTime = 0;
  int64_t fpsBaseFrames = 0;
  QTimer *tickTimer = nullptr;
  QPushButton *editButton = nullptr;
  QPushButton *deleteButton = nullptr;
  QGridLayout *rowLayout = nullptr;
  obs_output_t *output = nullptr;
  std::shared_ptr<ConnectWatch> watch; // of output
  bool outputEnded = false;            // its "stop" was seen (or its attempt given up)
  bool stopAsked = false;              // the target stopped output itself
  bool retrying = false;               // the connection dropped: waiting for a try, or trying
  int retries = 0;                     // tries since the drop
  int64_t retryDelayMs = 0;            // the wait before the last try
  int maxRetries = kDefaultMaxRetries;
  int retryDelaySec = kDefaultRetryDelaySec;
  QTimer *retryTimer = nullptr;
  bool startPending = false; // a start waits for output to end
  int64_t startPendingSince = 0;
  bool delayActive = false;
  uint32_t delaySeconds = 0; // the stream delay set at the start, kept for the retries
  uint32_t delayFlags = 0;
  int state = Idle;
  std::string statusText;
  int64_t stateTime = 0;
  std::shared_ptr<EncoderHandler> encoderHandler;
  // Work posted from libobs's threads checks this before it touches the target.
  QPointer<QWidget> self;
};

thread_local obs_output_t *PushWidgetImpl::signalOutput = nullptr;

IOBSOutputEventHanlder *From(void *data, calldata_t *cd)
{
  PushWidgetImpl::SetSignalOutput(static_cast<obs_output_t *>(calldata_ptr(cd, "output")));
  return static_cast<IOBSOutputEventHanlder *>(data);
}

int64_t NowNs()
{
  return static_cast<int64_t>(os_gettime_ns());
}

PushWidgetImpl::PushWidgetImpl(std::shared_ptr<EncoderHandler> handler, const TargetConfig &record,
                               QWidget *parent)
    : QWidget(parent), config(record), encoderHandler(std::move(handler))
{
  self = this;
  setObjectName(QLatin1String(kPushWidgetName));
  tickTimer = new QTimer(this);
  tickTimer->setInterval(kTickMs);
  connect(tickTimer, &QTimer::timeout, this, [this]() { OnTick(); });
  retryTimer = new QTimer(this);
  retryTimer->setSingleShot(true);
  connect(retryTimer, &QTimer::timeout, this, [this]() { Retry(); });

  rowLayout = new QGridLayout(this);
  nameLabel = new QLabel(QText("NewStreaming"), this);
  fpsLabel = new QLabel(this);
  startButton = new QPushButton(QText("Btn.Start"), this);
  editButton = new QPushButton(QText("Btn.Edit"), this);
  deleteButton = new QPushButton(QText("Btn.Delete"), this);
  nameLabel->setObjectName(QStringLiteral("nameLabel"));
  fpsLabel->setObjectName(QStringLiteral("fpsLabel"));
  startButton->setObjectName(QStringLiteral("startButton"));
  editButton->setObjectName(QStringLiteral("editButton"));
  deleteButton->setObjectName(QStringLiteral("deleteButton"));
  rowLayout->addWidget(nameLabel, 0, 0, 1, 2);
  rowLayout->addWidget(fpsLabel, 0, 2);
  rowLayout->addWidget(startButton, 1, 0);
  rowLayout->addWidget(editButton, 1, 1);
  rowLayout->addWidget(deleteButton, 1, 2);

  connect(startButton, &QPushButton::clicked, this, [this]() { Toggle(false); });
  connect(editButton, &QPushButton::clicked, this, [this]() { OpenEditDialog(); });
  connect(deleteButton, &QPushButton::clicked, this, [this]() { OnDeleteClicked(); });
  UpdateNameLabel();
}

PushWidgetImpl::~PushWidgetImpl()
{
  retryTimer->stop();
  ReleaseOutput();
  tickTimer->stop();
  SetMessage(QString());
}

void PushWidgetImpl::UpdateNameLabel()
{
  nameLabel->setText(JsonGetString(config, key::kName, QText("NewStreaming")));
}

void PushWidgetImpl::ApplyConfig(const TargetConfig &record)
{
  config = record;
  UpdateNameLabel();
}

void PushWidgetImpl::FillStatus(neb::CJsonObject &status) const
{
  status.Add("status", static_cast<int32_t>(state));
  status.Add("desc", statusText);
}

void PushWidgetImpl::SetMessage(const QString &text)
{
  if (text.isEmpty()) {
    if (messageLabel) {
      rowLayout->removeWidget(messageLabel);
      delete messageLabel;
      messageLabel = nullptr;
    }
    return;
  }
  if (!messageLabel) {
    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setWordWrap(true);
    rowLayout->addWidget(messageLabel, 2, 0, 1, 3);
  }
  messageLabel->setText(text);
  messageLabel->setToolTip(text);
}

void PushWidgetImpl::SetButtons(bool start, bool edit, bool remove, const char *start_text)
{
  startButton->setEnabled(start);
  editButton->setEnabled(edit);
  deleteButton->setEnabled(remove);
  startButton->setText(QText(start_text));
}

void PushWidgetImpl::SetState(int number, const char *text)
{
  state = number;
  stateTime = NowNs();
  statusText = text ? text : "";
  ServerHandler::Instance().NotifyStatus(config, number, text);
}

void PushWidgetImpl::ResetFps()
{
  fpsBaseFrames = 0;
  fpsBaseTime = NowNs();
  fpsLabel->clear();
}

void PushWidgetImpl::Post(OutputSignal signal, int code)
{
  QPointer<QWidget> target = self;
  obs_output_t *from = signalOutput;
  GlobalService::Instance().RunInUI([target, signal, code, from]() {
    // The target may have been deleted after the signal was raised, or have let go of the output
    // that raised it (compared by address only, never used).
    auto *widget = dynamic_cast<PushWidgetImpl *>(target.data());
    if (widget && (!from || from == widget->output))
      widget->OnSignal(signal, code);
  });
}

void PushWidgetImpl::OnSignal(OutputSignal signal, int code)
{
  switch (signal) {
  case OutputSignal::Starting:
    // A retry of a dropped connection stays "reconnecting" until it streams again.
    if (retrying)
      break;
    // Start stays enabled: it cancels the attempt.
    SetButtons(true, false, false, "Status.Stop");
    SetMessage(QText("Status.Connecting"));
    SetState(Connecting, Text("Status.Connecting"));
    break;
  case OutputSignal::Start:
    if (retrying) {
      retrying = false;
      OnSignal(OutputSignal::ReconnectSuccess, 0);
      break;
    }
    // Shown already: the output was found streaming before its signal came (OnTick).
    if (state == Streaming)
      break;
    SetButtons(true, false, false, "Status.Stop");
    SetMessage(QText("Status.Streaming"));
    ResetFps();
    if (!tickTimer->isActive())
      tickTimer->start();
    SetState(Streaming, Text("Status.Streaming"));
    break;
  case OutputSignal::ReconnectSuccess:
    SetButtons(true, false, false, "Status.Stop");
    SetMessage(QText("Status.Streaming"));
    SetState(Streaming, Text("Status.Streaming"));
    ResetFps();
    break;
  case OutputSignal::Reconnect:
    SetButtons(true, false, false, "Status.Stop");
    SetMessage(QText("Status.Reconnecting"));
    SetState(Reconnecting, Text("Status.Reconnecting"));
    break;
  case OutputSignal::Stopping:
    SetButtons(false, false, false, "Status.Stop");
    SetMessage(QText("Status.Stopping"));
    SetState(Stopping, Text("Status.Stopping"));
    break;
  case OutputSignal::Stop:
    outputEnded = true;
    if (RetryAfter(code)) {
      ScheduleRetry();
      break;
    }
    if (retrying) {
      // Out of tries: reported as libobs reports a connection it could not get back.
      retrying = false;
      code = OBS_OUTPUT_DISCONNECTED;
    }
    SetButtons(true, true, true, "Btn.Start");
    SetMessage(QString());
    ResetFps();
    if (code == OBS_OUTPUT_SUCCESS) {
      SetState(Stopped, nullptr);
    } else {
      const char *text = Text(StopCodeTextKey(code));
      SetMessage(QString::fromUtf8(text));
      SetState(Failed, text);
    }
    break;
  }
}

void PushWidgetImpl::OnTick()
{
  // An attempt that streams though libobs never said so (the watch finds it sending) is shown as
  // streaming; the watch counts it as ended, so that it stops as any other.
  if (output && watch && (state == Connecting || retrying) && !outputEnded && watch->EndedWithoutSignal()) {
    blog(LOG_INFO, "[obs-relaycast] target '%s' streams without its start having been signalled",
         JsonGetUtf8(config, key::kName).c_str());
    OnSignal(OutputSignal::Start, 0);
  }
  const int64_t now = NowNs();
  if (output && state == Streaming) {
    const int64_t frames = obs_output_get_total_frames(output);
    const uint64_t elapsed_ms = static_cast<uint64_t>(now - fpsBaseTime) / 1000000ull;
    if (elapsed_ms > 0) {
      const uint64_t fps = static_cast<uint64_t>(frames - fpsBaseFrames) * 1000ull / elapsed_ms;
      fpsLabel->setText(QString::number(fps) + QStringLiteral(" FPS"));
    }
    fpsBaseFrames = frames;
    fpsBaseTime = now;
  }
  if (state == Stopping && output && obs_output_active(output) &&
      static_cast<uint64_t>(now - stateTime) >= kForceStopAfterNs)
    StopOutput(true);
  // Not while an attempt of the output is open (the tick runs from the attempt's start on).
  if ((state == Stopped || state == Failed) && (!watch || watch->Settled()) && ReleaseEncoders())
    tickTimer->stop();
}

void PushWidgetImpl::OnFrontendEvent(int event)
{
  switch (event) {
  case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
  case OBS_FRONTEND_EVENT_PROFILE_LIST_CHANGED:
  case OBS_FRONTEND_EVENT_EXIT:
    ForceStop();
    break;
  case OBS_FRONTEND_EVENT_STREAMING_STARTING:
    if (!IsRunning() && JsonGetBool(config, key::kSyncStart, false))
      Toggle(false);
    break;
  case OBS_FRONTEND_EVENT_STREAMING_STOPPING:
    // Whatever its state: one still connecting gives up the attempt.
    if (IsRunning() && JsonGetBool(config, key::kSyncStart, false))
      Toggle(false);
    break;
  case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
    // OBS's stream that failed sends no STOPPING; one that did was followed then already.
    if (IsRunning() && state != Stopping && JsonGetBool(config, key::kSyncStart, false))
      Toggle(false);
    break;
  default:
    break;
  }
}

void PushWidgetImpl::Start(bool remote)
{
  if (Ending())
    StartWhenEnded(); // being stopped: started again once it has stopped
  else if (IsRunning())
    ServerHandler::Instance().NotifyStarted(config);
  else
    Toggle(remote);
}

void PushWidgetImpl::Stop()
{
  startPending = false;
  if (Attempting())
    Cancel();
  else if (IsActive() && !outputEnded)
    StopOutput(false);
}

void PushWidgetImpl::ForceStop()
{
  startPending = false;
  if (Attempting())
    Cancel();
  else if (IsActive() && !outputEnded)
    StopOutput(true);
}

void PushWidgetImpl::StopOutput(bool force)
{
  if (watch && !watch->Settled()) {
    Cancel();
    return;
  }
  stopAsked = true;
  if (force)
    obs_output_force_stop(output);
  else
    obs_output_stop(output);
}

void PushWidgetImpl::Cancel()
{
  startPending = false;
  retrying = false;
  retryTimer->stop();
  ReleaseOutput();
  OnSignal(OutputSignal::Stop, OBS_OUTPUT_SUCCESS);
}

void PushWidgetImpl::ReadRetrySettings()
{
  maxRetries = kDefaultMaxRetries;
  retryDelaySec = kDefaultRetryDelaySec;
  config_t *profile = obs_frontend_get_profile_config();
  if (!profile)
    return;
  auto has = [profile](const char *name) {
    return config_has_user_value(profile, "Output", name) ||
           config_has_default_value(profile, "Output", name);
  };
  if (has("RetryDelay"))
    retryDelaySec =
        static_cast<int>(std::min<uint64_t>(config_get_uint(profile, "Output", "RetryDelay"), 3600));
  if (has("MaxRetries"))
    maxRetries =
        static_cast<int>(std::min<uint64_t>(config_get_uint(profile, "Output", "MaxRetries"), 10000));
  if (has("Reconnect") && !config_get_bool(profile, "Output", "Reconnect"))
    maxRetries = 0;
}

bool PushWidgetImpl::RetryAfter(int code) const
{
  // As libobs would: a dropped connection, and any failure of a try after it, until the tries
  // run out. Never once the target stopped the output itself.
  if (code == OBS_OUTPUT_SUCCESS || stopAsked || maxRetries <= 0 || retries >= maxRetries)
    return false;
  return retrying || code == OBS_OUTPUT_DISCONNECTED;
}

void PushWidgetImpl::ScheduleRetry()
{
  if (!retrying) {
    retrying = true;
    retries = 0;
    retryDelayMs = static_cast<int64_t>(retryDelaySec) * 1000;
  } else if (retries > 0) {
    retryDelayMs =
        std::min<int64_t>(static_cast<int64_t>(retryDelayMs * kRetryDelayGrowth), kMaxRetryDelayMs);
  }
  ++retries;
  blog(LOG_INFO, "[obs-relaycast] target '%s' reconnecting in %.2f seconds (try %d of %d)",
       JsonGetUtf8(config, key::kName).c_str(), static_cast<double>(retryDelayMs) / 1000.0, retries,
       maxRetries);
  retryTimer->start(static_cast<int>(retryDelayMs));
  OnSignal(OutputSignal::Reconnect, 0);
}

void PushWidgetImpl::Retry()
{
  if (!retrying || !output)
    return;
  // The output that dropped still winds down, or the thread that reported the drop has not
  // returned yet: looked at again shortly.
  if (IsActive() || !watch->Settled()) {
    retryTimer->start(kEndingPollMs);
    return;
  }
  // Each try starts a fresh output. libobs keeps in an output what a stop it did not retry itself
  // left behind: with the stream delay on, the output's delayed capture still counts as begun,
  // and its next start streams without ever raising "start" (the row would never leave
  // Reconnecting, and its Stop would wait for an attempt that never ends).
  RenewOutput();
  outputEnded = false;
  watch->BeginAttempt();
  if (!obs_output_start(output)) {
    watch->AttemptRefused();
    const char *error = obs_output_get_last_error(output);
    blog(LOG_WARNING, "[obs-relaycast] output start failed: %s", error ? error : "");
    OnSignal(OutputSignal::Stop, OBS_OUTPUT_ERROR);
  }
}

void PushWidgetImpl::NotifyStartFailed(const char *text)
{
  ServerHandler::Instance().NotifyStartFailed(config, text);
}

void PushWidgetImpl::StartWhenEnded()
{
  if (startPending)
    return;
  startPending = true;
  startPendingSince = NowNs();
  QTimer::singleShot(kEndingPollMs, this, [this]() { ResumeStart(); });
}

void PushWidgetImpl::ResumeStart()
{
  if (!startPending)
    return;
  if (!Ending()) {
    startPending = false;
    if (!IsRunning())
      Toggle(false);
    return;
  }
  if (static_cast<uint64_t>(NowNs() - startPendingSince) < kEndingWaitNs) {
    QTimer::singleShot(kEndingPollMs, this, [this]() { ResumeStart(); });
    return;
  }
  startPending = false;
  const char *text = Text("Error.StartOutput");
  SetMessage(QString::fromUtf8(text));
  NotifyStartFailed(text);
}

void PushWidgetImpl::Toggle(bool force)
{
  SetMessage(QString());
  if (IsRunning()) {
    if (Attempting() || !output) {
      Cancel();
    } else if (force) {
      StopOutput(true);
    } else if (delayActive) {
      QPointer<QWidget> guard = self;
      const auto answer =
          AskModal(this, QMessageBox::Information, "?", "Ques.DropDelay", QMessageBox::Yes | QMessageBox::No);
      // The target, or its output, may have gone while the question was open.
      if (!guard || answer == QMessageBox::NoButton || !IsActive() || outputEnded)
        return;
      StopOutput(answer == QMessageBox::Yes);
    } else {
      StopOutput(false);
    }
    return;
  }
  if (Ending()) {
    // Started again before the stopped output has wound down: encoders it shares with the next
    // one are still being stopped.
    StartWhenEnded();
    return;
  }

  ReleaseOutput();
  output = obs_output_create("rtmp_output", kOutputName, nullptr, nullptr);
  outputEnded = false;
  stopAsked = false;
  retrying = false;
  retryTimer->stop();

  delayActive = false;
  delaySeconds = 0;
  delayFlags = 0;
  if (config_t *profile = obs_frontend_get_profile_config(); profile && output) {
    const bool enable = config_get_bool(profile, "Output", "DelayEnable");
    const bool preserve = config_get_bool(profile, "Output", "DelayPreserve");
    const int64_t seconds = config_get_int(profile, "Output", "DelaySec");
    delaySeconds = enable && seconds > 0 ? static_cast<uint32_t>(seconds) : 0;
    delayFlags = preserve ? OBS_OUTPUT_DELAY_PRESERVE : 0;
    delayActive = enable && seconds > 0;
  }
  if (output) {
    ReadRetrySettings();
    SetUpOutput();
  }

  // A failed start shows its text in the row and reports it.
  auto failed = [this](const char *key) {
    const char *text = Text(key);
    SetMessage(QString::fromUtf8(text));
    NotifyStartFailed(text);
  };
  if (!PrepareService()) {
    failed("Error.CreateRtmpService");
    return;
  }
  QPointer<QWidget> guard = self;
  const bool encoders = PrepareEncoders();
  if (!guard) // deleted while the encoder notice was open
    return;
  if (!encoders) {
    failed("Error.CreateEncoder");
    return;
  }
  watch->BeginAttempt();
  if (!obs_output_start(output)) {
    watch->AttemptRefused();
    const char *error = obs_output_get_last_error(output);
    blog(LOG_WARNING, "[obs-relaycast] output start failed: %s", error ? error : "");
    failed("Error.StartOutput");
    return;
  }
  // Ticks from the attempt on: an output that streams without its signal is found (OnTick).
  if (!tickTimer->isActive())
    tickTimer->start();
}

void PushWidgetImpl::SetUpOutput()
{
  // The target retries a dropped connection itself (ScheduleRetry).
  obs_output_set_reconnect_settings(output, 0, 0);
  watch = ConnectWatch::Attach(output);
  ConnectSignals();
  obs_output_set_delay(output, delaySeconds, delayFlags);
}

bool PushWidgetImpl::RenewOutput()
{
  obs_output_t *fresh = obs_output_create("rtmp_output", kOutputName, nullptr, nullptr);
  if (!fresh)
    return false;
  // The service moves over (the old output lets go of it); the encoders get a reference for the
  // new output, the old one's go with it.
  obs_output_set_service(fresh, obs_output_get_service(output));
  obs_encoder_t *video = obs_encoder_get_ref(obs_output_get_video_encoder(output));
  obs_encoder_t *audio = obs_encoder_get_ref(obs_output_get_audio_encoder(output, 0));
  ReleaseOutput();
  output = fresh;
  SetUpOutput();
  obs_output_set_video_encoder(output, video);
  obs_output_set_audio_encoder(output, audio, 0);
  return true;
}

bool PushWidgetImpl::PrepareService()
{
  if (!output)
    return false;
  ReleaseService();
  obs_data_t *settings = obs_data_create();
  obs_data_set_string(settings, "server", JsonGetUtf8(config, key::kRtmpPath).c_str());
  obs_data_set_string(settings, "key", JsonGetUtf8(config, key::kRtmpKey).c_str());
  const std::string user = JsonGetUtf8(config, key::kRtmpUser);
  if (!user.empty()) {
    obs_data_set_bool(settings, "use_auth", true);
    obs_data_set_string(settings, "username", user.c_str());
    obs_data_set_string(settings, "password", JsonGetUtf8(config, key::kRtmpPass).c_str());
  } else {
    obs_data_set_bool(settings, "use_auth", false);
  }
  obs_service_t *service = obs_service_create("rtmp_custom", kServiceName, settings, nullptr);
  obs_data_release(settings);
  if (!service)
    return false;
  obs_output_set_service(output, service); // the output holds this reference from now on
  return true;
}

bool PushWidgetImpl::PrepareEncoders()
{
  if (!output)
    return false;
  ReleaseEncoders();
  obs_encoder_t *video = nullptr;
  obs_encoder_t *audio = nullptr;

  const std::string video_id = JsonGetUtf8(config, key::kVideoEncoder);
  if (!video_id.empty()) {
    obs_data_t *settings = obs_data_create();
    obs_data_set_int(settings, "bitrate", JsonGetInt(config, key::kVideoBitrate, kDefaultVideoBitrate));
    obs_data_set_int(settings, "keyint_sec", JsonGetInt(config, key::kKeyframeSec, kDefaultKeyframeSec));
    if (config.value(QLatin1String(key::kBFrames)).isDouble())
      obs_data_set_int(settings, "bf", JsonGetInt(config, key::kBFrames, kDefaultBFrames));
    video = obs_video_encoder_create(video_id.c_str(), kOwnVideoEncoderName, settings, nullptr);
    obs_data_release(settings);
    if (video) {
      obs_encoder_set_video(video, obs_get_video());
      int width = 0, height = 0;
      if (ParseResolution(JsonGetString(config, key::kResolution), width, height) && width > 0 && height > 0)
        obs_encoder_set_scaled_size(video, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
  }
  const std::string audio_id = JsonGetUtf8(config, key::kAudioEncoder);
  if (!audio_id.empty()) {
    obs_data_t *settings = obs_data_create();
    obs_data_set_int(settings, "bitrate", JsonGetInt(config, key::kAudioBitrate, kDefaultAudioBitrate));
    const int mixer = AudioMixerOf(config);
    audio = obs_audio_encoder_create(audio_id.c_str(), kOwnAudioEncoderName, settings,
                                     static_cast<size_t>(mixer), nullptr);
    obs_data_release(settings);
    if (audio)
      obs_encoder_set_audio(audio, obs_get_audio());
  }

  obs_service_t *service = obs_output_get_service(output);
  if (!video && encoderHandler)
    video = obs_encoder_get_ref(encoderHandler->GetVideoEncoder(service));
  if (!audio && encoderHandler)
    audio = obs_encoder_get_ref(encoderHandler->GetAudioEncoder(service, 0));

  // The output keeps one reference of its own to each encoder; ReleaseEncoders drops them.
  if (video && audio) {
    obs_output_set_video_encoder(output, video);
    obs_output_set_audio_encoder(output, audio, 0);
    return true;
  }
  obs_encoder_release(video);
  obs_encoder_release(audio);
  AskModal(this, QMessageBox::Critical, "Notice.Title", "Notice.GetEncoder", QMessageBox::Ok);
  return false;
}

bool PushWidgetImpl::ReleaseEncoders()
{
  if (!output)
    return true;
  if (obs_output_active(output))
    return false;
  obs_encoder_t *video = obs_output_get_video_encoder(output);
  obs_encoder_t *audio = obs_output_get_audio_encoder(output, 0);
  obs_output_set_video_encoder(output, nullptr);
  obs_output_set_audio_encoder(output, nullptr, 0);
  obs_encoder_release(video);
  obs_encoder_release(audio);
  return true;
}

bool PushWidgetImpl::ReleaseService()
{
  if (!output)
    return true;
  if (obs_output_active(output))
    return false;
  // The output holds the only reference to its service; destroying the service unsets it.
  obs_service_release(obs_output_get_service(output));
  return true;
}

bool PushWidgetImpl::ReleaseOutput()
{
  if (!output)
    return true;
  DisconnectSignals();
  if (!IsRunning() && !IsActive() && watch->Settled()) {
    const bool released = ReleaseService() && ReleaseEncoders();
    watch->Detach();
    watch.reset();
    obs_output_release(output);
    output = nullptr;
    return released;
  }
  // Connecting, running or stopping: libobs's teardown stops it and waits for the attempt or
  // the stop, so it runs on the releaser (once no connect thread of it runs), with the
  // references to the encoders and the service the output used (released after it).
  obs_encoder_t *video = obs_output_get_video_encoder(output);
  obs_encoder_t *audio = obs_output_get_audio_encoder(output, 0);
  obs_service_t *service = obs_output_get_service(output);
  OutputReleaser::Instance().Release(output, video, audio, service, std::move(watch));
  output = nullptr;
  return true;
}

void PushWidgetImpl::ConnectSignals()
{
  signal_handler_t *handler = obs_output_get_signal_handler(output);
  for (const SignalEntry &entry : kSignals)
    signal_handler_connect(handler, entry.name, entry.callback, static_cast<IOBSOutputEventHanlder *>(this));
}

void PushWidgetImpl::DisconnectSignals()
{
  signal_handler_t *handler = obs_output_get_signal_handler(output);
  for (const SignalEntry &entry : kSignals)
    signal_handler_disconnect(handler, entry.name, entry.callback,
                              static_cast<IOBSOutputEventHanlder *>(this));
}

bool PushWidgetImpl::OpenEditDialog()
{
  SetMessage(QString());
  QPointer<QWidget> guard = self;
  EditOutputWidget *created = CreateEditOutputWidget(config, this);
  QPointer<QDialog> dialog = static_cast<QDialog *>(created);
  const int result = dialog->exec();
  // A remote command may have deleted the target (and the dialog with it) meanwhile.
  if (!guard || !dialog)
    return false;
  bool accepted = false;
  if (result == QDialog::Accepted && IsRunning()) {
    // Started while the dialog was open (a remote start): a live output's record stays as it is.
    delete dialog.data();
    AskModal(this, QMessageBox::Warning, "Notice.Title", "Notice.EditWhileBusy", QMessageBox::Ok);
    return false;
  }
  if (result == QDialog::Accepted) {
    const TargetConfig old_config = config;
    config = created->GetConfig();
    ServerHandler::Instance().NotifyUpdate(old_config, config);
    UpdateNameLabel();
    accepted = true;
  }
  delete dialog.data();
  return accepted;
}

void PushWidgetImpl::OnDeleteClicked()
{
  QPointer<QWidget> guard = self;
  const auto answer = AskModal(this, QMessageBox::Question, "Question.Title", "Question.Delete",
                               QMessageBox::Yes | QMessageBox::No);
  // Gone already, or started while the question was open: nothing to delete now.
  if (!guard || answer != QMessageBox::Yes || IsRunning())
    return;
  GlobalService::Instance().RunInUI([guard]() {
    auto *widget = dynamic_cast<PushWidgetImpl *>(guard.data());
    if (!widget)
      return;
    ServerHandler::Instance().NotifyDelete(widget->config);
    widget->Discard();
  });
}

void PushWidgetImpl::resizeEvent(QResizeEvent *event)
{
  // The three columns share the row's width (less a margin for the scroll bar).
  const int width = event->size().width() - 25;
  for (int column = 0; column < 3; ++column)
    rowLayout->setColumnMinimumWidth(column, width > 0 ? width / 3 : 0);
  QWidget::resizeEvent(event);
}

} // namespace

void PushWidget::Discard()
{
  if (QWidget *parent = parentWidget())
    if (QLayout *layout = parent->layout())
      layout->removeWidget(this);
  setObjectName(QString());
  hide();
  deleteLater();
}

const char *StopCodeTextKey(int code)
{
  switch (code) {
  case OBS_OUTPUT_BAD_PATH:
    return "Error.WrongRTMPUrl";
  case OBS_OUTPUT_CONNECT_FAILED:
    return "Error.ServerConnect";
  case OBS_OUTPUT_INVALID_STREAM:
    return "Error.ServerHandshake";
  case OBS_OUTPUT_ERROR:
    return "Error.ServerRefuse";
  default:
    return "Error.Unknown";
  }
}

PushWidget *CreatePushWidget(std::shared_ptr<EncoderHandler> handler, const TargetConfig &config,
                             QWidget *parent)
{
  return new PushWidgetImpl(std::move(handler), config, parent);
}

} // namespace quintar::rc
