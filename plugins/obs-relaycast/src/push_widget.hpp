#pragma once
// One row of the dock: a streaming target with its own RTMP output, its own custom service and
// either its own encoders or the shared ones. Everything runs on the UI thread; the output's
// signals only post work there.

#include "encoder_handler.hpp"
#include "target_config.hpp"

#include "common/json/cjson_object.hpp"

#include <QWidget>

#include <memory>

namespace quintar::rc {

// The state of a target, sent to remote clients as "status".
enum PushState : int {
  Idle = 0,
  Connecting = 1,
  Streaming = 2,
  Reconnecting = 3,
  Stopping = 4,
  Stopped = 5,
  Failed = 6,
};

inline constexpr char kPushWidgetName[] = "push-widget";
inline constexpr char kOutputName[] = "multi-output";
inline constexpr char kServiceName[] = "multi-output-service";
inline constexpr char kOwnVideoEncoderName[] = "relaycast-video-encoder";
inline constexpr char kOwnAudioEncoderName[] = "relaycast-audio-encoder";

class PushWidget : public virtual QWidget {
public:
  ~PushWidget() override = default;
  virtual TargetConfig GetConfig() const = 0;
  // True when the user confirmed the dialog with OK (false also when the target went away
  // while the dialog was open).
  virtual bool OpenEditDialog() = 0;
  virtual void ApplyConfig(const TargetConfig &config) = 0;
  virtual void OnFrontendEvent(int event) = 0;
  virtual void Start(bool remote) = 0;
  virtual void Stop() = 0;
  virtual void ForceStop() = 0;
  virtual bool IsRunning() const = 0;
  virtual void FillStatus(neb::CJsonObject &status) const = 0;
  virtual int GetState() const = 0;
  // An output exists and libobs reports it active (IsRunning also counts a target from
  // "starting" on, while its output is still on its way up).
  virtual bool IsActive() const = 0;

  // Takes the target out of its parent's layout and out of the dock's listing at once, and
  // deletes it once control is back in the event loop (safe inside its own handlers).
  void Discard();
};

PushWidget *CreatePushWidget(std::shared_ptr<EncoderHandler> handler, const TargetConfig &config,
                             QWidget *parent);

// The localized error text of an output's stop code.
const char *StopCodeTextKey(int code);

} // namespace quintar::rc
