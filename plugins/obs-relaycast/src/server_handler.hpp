#pragma once
// The module server "obs_relay_cast": six commands handed to the dock on the UI thread, and the
// notifications the targets send when something changes.

#include "target_config.hpp"

#include "common/ws/messages.hpp"
#include "common/ws/module_handler.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace quintar::rc {

inline constexpr char kModuleName[] = "obs_relay_cast";
inline constexpr char kCmdUpdate[] = "update";
inline constexpr char kCmdDelete[] = "delete";
inline constexpr char kCmdStart[] = "start";
inline constexpr char kCmdStop[] = "stop";
inline constexpr char kCmdSync[] = "sync";
inline constexpr char kCmdReset[] = "reset";
inline constexpr char kNotifyStatus[] = "status";

// Wire names of the record's fields.
namespace wire {
inline constexpr char kId[] = "id";
inline constexpr char kService[] = "service";
inline constexpr char kServer[] = "server";
inline constexpr char kKey[] = "key";
inline constexpr char kPlatform[] = "platform";
inline constexpr char kModelName[] = "model_name";
inline constexpr char kStatus[] = "status";
inline constexpr char kDesc[] = "desc";
} // namespace wire

// The dock's side of the commands; every handler runs on the UI thread.
class PuginWidgetWSEventImpl {
public:
  virtual ~PuginWidgetWSEventImpl() = default;
  virtual void HandleUpdate(ws::RequestMessage request) = 0;
  virtual void HandleDelete(ws::RequestMessage request) = 0;
  virtual void HandleStart(ws::RequestMessage request) = 0;
  virtual void HandleStop(ws::RequestMessage request) = 0;
  virtual void HandleSync(ws::RequestMessage request) = 0;
  virtual void HandleReset(ws::RequestMessage request) = 0;
};

class ServerHandler : public ModuleHandler {
public:
  static ServerHandler &Instance();

  ServerHandler();

  // Registers the module and its six commands once; later calls only replace the sink. False
  // for a null sink or when the module cannot be registered (nothing is sent then).
  bool Initialize(PuginWidgetWSEventImpl *sink);
  // Withdraws the sink if it is the one given (the dock going away): later commands are dropped.
  void DetachSink(PuginWidgetWSEventImpl *sink);
  PuginWidgetWSEventImpl *Sink() const { return sink_.load(); }
  bool Ready() const { return ready(); }

  void SendError(ws::RequestMessage request, int code, std::string message);
  void SendSuccess(ws::RequestMessage request);
  void Send(Reply response);

  // Each copies the request, posts it to the UI thread and answers nothing itself.
  static Reply OnUpdate(const ws::RequestMessage &request);
  static Reply OnDelete(const ws::RequestMessage &request);
  static Reply OnStart(const ws::RequestMessage &request);
  static Reply OnStop(const ws::RequestMessage &request);
  static Reply OnSync(const ws::RequestMessage &request);
  static Reply OnReset(const ws::RequestMessage &request);

  void NotifyDelete(const TargetConfig &config);
  void NotifyStarted(const TargetConfig &config);
  void NotifyStartFailed(const TargetConfig &config, const char *text);
  void NotifyStatus(const TargetConfig &config, int state, const char *text);
  void NotifyUpdate(const TargetConfig &old_config, const TargetConfig &new_config);

protected:
  std::vector<Command> commands() override;

private:
  using SinkCall = void (PuginWidgetWSEventImpl::*)(ws::RequestMessage);
  static Reply Post(const ws::RequestMessage &request, SinkCall call);
  void Notify(const char *command, int code, const char *message, const TargetConfig &config,
              bool with_record, int state = 0, const char *desc = nullptr);

  std::atomic<PuginWidgetWSEventImpl *> sink_{nullptr};
};

} // namespace quintar::rc
