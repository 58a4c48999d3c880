// Push targets with the real "rtmp_output", "rtmp_custom" and Debian's encoders, against a real
// RTMP listener (ffmpeg) on 127.0.0.1 and closed ports.
#include "encoder_handler.hpp"
#include "output_releaser.hpp"
#include "push_widget.hpp"
#include "server_handler.hpp"
#include "support.hpp"
#include "thread_names.hpp"
#include "withheld_signals.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <obs-frontend-api.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

using namespace quintar::rc;
namespace frontend = castkit::testing::frontend;
using rc_test::BoxAnswer;
using rc_test::wait_until;

namespace {

constexpr auto kLong = std::chrono::seconds(30);

class PushTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    frontend::reset();
    rc_test::use_simple_x264_profile();
    handler = std::make_shared<SimpleEncoderHandler>();
    parent = std::make_unique<QWidget>();
    ws.clear();
  }
  void TearDown() override
  {
    parent.reset();
    handler.reset();
    castkit::testing::process_events();
    rc_test::clear_output_profile();
  }

  PushWidget *Make(TargetConfig config)
  {
    if (!config.contains("id"))
      config.insert("id", QStringLiteral("t%1").arg(++made));
    return CreatePushWidget(handler, config, parent.get());
  }
  // A target of the listener's server and key, with the other members given.
  PushWidget *MakeFor(const rc_test::RtmpListener &listener, TargetConfig config = {})
  {
    config.insert("rtmp-path", QString::fromStdString(listener.server()));
    config.insert("rtmp-key", QString::fromStdString(listener.key()));
    return Make(config);
  }
  // Starts the listener and a target of it, and waits until the target streams; null, with the
  // failure reported, when either does not happen.
  PushWidget *StartStreaming(rc_test::RtmpListener &listener, TargetConfig config = {})
  {
    if (!listener.start()) {
      ADD_FAILURE() << "the RTMP listener did not start";
      return nullptr;
    }
    PushWidget *target = MakeFor(listener, std::move(config));
    target->Start(false);
    if (!WaitState(target, Streaming)) {
      ADD_FAILURE() << "the target did not stream";
      return nullptr;
    }
    return target;
  }
  static std::string IdOf(PushWidget *target) { return JsonGetUtf8(target->GetConfig(), key::kId); }
  std::vector<int> States(PushWidget *target) const { return rc_test::statuses(ws, IdOf(target)); }
  bool WaitState(PushWidget *target, int state, std::chrono::milliseconds timeout = kLong)
  {
    return wait_until([&] { return target->GetState() == state; }, timeout);
  }
  // Waits until the target streams (with its start button enabled). On a loaded machine a
  // connection can meet ffmpeg half-way up and end its one connection (ffmpeg then exits with an
  // input/output error): the listener is started again meanwhile.
  bool WaitStreaming(PushWidget *target, rc_test::RtmpListener &listener,
                     std::chrono::milliseconds timeout = kLong)
  {
    auto *start = target->findChild<QPushButton *>("startButton");
    return wait_until(
        [&] {
          if (!listener.running())
            listener.start();
          return target->GetState() == Streaming && start->isEnabled();
        },
        timeout);
  }
  // Ends the listener under the target once its stream has settled: libobs's RTMP output leaks an
  // allocation when its connection drops within its first second or so.
  static void DropWhenSettled(rc_test::RtmpListener &listener)
  {
    obs_output_t *output = obs_get_output_by_name(kOutputName);
    if (output) {
      EXPECT_TRUE(wait_until([&] { return obs_output_get_total_frames(output) >= 90; }, kLong));
      obs_output_release(output);
    } else {
      ADD_FAILURE() << "no output streams";
    }
    listener.kill();
  }
  // After a start asked for while the old output was still going away: no "start" success was
  // sent for the old one, and the new attempt ends (streaming, or failed where ffmpeg ended with
  // the old stream) and is stopped.
  void ExpectNoStartAnsweredThenStopTheNewAttempt(PushWidget *target, const std::string &label)
  {
    for (const auto &sent : ws.ws()) {
      const QJsonObject message = rc_test::parse(sent.msg);
      EXPECT_FALSE(message["command"].toString() == "start" && message["code"].toInt() == 0) << label;
    }
    ASSERT_TRUE(
        wait_until([&] { return target->GetState() == Streaming || target->GetState() == Failed; }, kLong))
        << label;
    target->Stop();
    ASSERT_TRUE(wait_until([&] { return !target->IsActive() && !target->IsRunning(); }, kLong)) << label;
  }
  // A target that streamed to the listener and waits to reconnect once the listener has gone;
  // null, with the failure reported, when it does not get there.
  PushWidget *ReconnectingAfterADrop(rc_test::RtmpListener &listener)
  {
    PushWidget *target = StartStreaming(listener);
    if (!target)
      return nullptr;
    DropWhenSettled(listener);
    if (!WaitState(target, Reconnecting, std::chrono::seconds(60))) {
      ADD_FAILURE() << "the target did not reconnect";
      return nullptr;
    }
    return target;
  }
  static QString Message(PushWidget *target)
  {
    auto *label = target->findChild<QLabel *>("messageLabel");
    return label ? label->text() : QString();
  }

  std::shared_ptr<EncoderHandler> handler;
  std::unique_ptr<QWidget> parent;
  rc_test::WsRecorders ws;
  int made = 0;
};

} // namespace

TEST_F(PushTest, ClosedPortFailsWithServerConnect)
{
  const int port = rc_test::free_port();
  PushWidget *target =
      Make({{"rtmp-path", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port)}, {"rtmp-key", "k"}});
  target->Start(false);
  ASSERT_TRUE(WaitState(target, Failed));
  const std::vector<int> states = States(target);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), Failed);
  EXPECT_NE(std::find(states.begin(), states.end(), int(Connecting)), states.end());
  EXPECT_EQ(Message(target), "Error.ServerConnect");
  EXPECT_EQ(target->findChild<QPushButton *>("startButton")->text(), "Btn.Start");
  EXPECT_TRUE(target->findChild<QPushButton *>("editButton")->isEnabled());

  neb::CJsonObject status;
  target->FillStatus(status);
  EXPECT_EQ(status.ToString(), R"({"status":6,"desc":"Error.ServerConnect"})");
  // The last "status" notification carries the same text.
  const QJsonObject last = rc_test::parse(ws.ws().back().msg);
  EXPECT_EQ(last["data"].toObject()["desc"].toString(), "Error.ServerConnect");
}

TEST_F(PushTest, EmptyServerIsAWrongUrl)
{
  PushWidget *target = Make({{"rtmp-key", "k"}});
  target->Start(false);
  ASSERT_TRUE(WaitState(target, Failed));
  EXPECT_EQ(Message(target), "Error.WrongRTMPUrl");
}

TEST_F(PushTest, StreamsToListenerShowsFpsAndReleasesOwnEncodersAfterStop)
{
  rc_test::RtmpListener listener;
  PushWidget *target = StartStreaming(
      listener,
      {{"v-enc", "obs_x264"}, {"v-bitrate", 600}, {"v-resolution", "320x180"}, {"a-enc", "ffmpeg_aac"}});
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->IsRunning());
  EXPECT_EQ(States(target), (std::vector<int>{Connecting, Streaming}));
  EXPECT_EQ(target->findChild<QPushButton *>("startButton")->text(), "Status.Stop");
  EXPECT_FALSE(target->findChild<QPushButton *>("deleteButton")->isEnabled());

  obs_output_t *output = obs_get_output_by_name(kOutputName);
  ASSERT_NE(output, nullptr);
  obs_encoder_t *video = obs_output_get_video_encoder(output);
  ASSERT_NE(video, nullptr);
  EXPECT_STREQ(obs_encoder_get_name(video), kOwnVideoEncoderName);
  EXPECT_EQ(obs_encoder_get_width(video), 320u);
  obs_weak_encoder_t *weak_video = obs_encoder_get_weak_encoder(video);
  obs_weak_encoder_t *weak_audio = obs_encoder_get_weak_encoder(obs_output_get_audio_encoder(output, 0));
  obs_output_release(output);

  auto *fps = target->findChild<QLabel *>("fpsLabel");
  static const QRegularExpression form(QStringLiteral("^[0-9]+ FPS$"));
  ASSERT_TRUE(wait_until([&] { return form.match(fps->text()).hasMatch(); }, kLong))
      << fps->text().toStdString();

  // A start of a running target only reports it.
  ws.clear();
  target->Start(true);
  ASSERT_EQ(ws.ws().size(), 1u);
  EXPECT_EQ(rc_test::parse(ws.ws()[0].msg)["command"].toString(), "start");
  EXPECT_EQ(rc_test::parse(ws.ws()[0].msg)["code"].toInt(), 0);

  ws.clear();
  target->Stop();
  ASSERT_TRUE(WaitState(target, Stopped));
  EXPECT_EQ(States(target), (std::vector<int>{Stopping, Stopped}));
  EXPECT_EQ(fps->text(), "");
  // The next tick gives the encoders back.
  auto gone = [](obs_weak_encoder_t *weak) {
    obs_encoder_t *encoder = obs_weak_encoder_get_encoder(weak);
    obs_encoder_release(encoder);
    return encoder == nullptr;
  };
  EXPECT_TRUE(wait_until([&] { return gone(weak_video) && gone(weak_audio); }, kLong));
  obs_weak_encoder_release(weak_video);
  obs_weak_encoder_release(weak_audio);
}

TEST_F(PushTest, ListenerRestartGivesReconnectingThenStreamingAndStopEndsTheStream)
{
  // The server goes away and comes back: the retry shows Streaming again, with OBS's stream delay
  // off or on, and a Stop after that ends the stream (after the delay's drain) and lets go of the
  // output. The rows run side by side (one target and listener each, the delay read at each
  // start), each with a small video encoder of its own whose key frames come every second (a
  // shared one already running would hold a new connection's frames until its next key frame).
  struct Row {
    const char *name;
    bool delay;
    bool preserve;
    rc_test::RtmpListener listener{};
    PushWidget *target = nullptr;
  };
  Row rows[] = {
      {"no delay", false, false},
      {"delay, preserve on", true, true},
      {"delay, preserve off", true, false},
  };
  config_t *profile = frontend::profile_config();
  config_set_uint(profile, "Output", "RetryDelay", 1);
  config_set_int(profile, "Output", "DelaySec", 1);
  for (Row &row : rows) {
    config_set_bool(profile, "Output", "DelayEnable", row.delay);
    config_set_bool(profile, "Output", "DelayPreserve", row.preserve);
    ASSERT_TRUE(row.listener.start()) << row.name;
    row.target = MakeFor(row.listener,
                         {{"v-enc", "obs_x264"}, {"v-resolution", "320x180"}, {"v-keyframe-sec", 1}});
    row.target->Start(false);
  }
  for (Row &row : rows)
    ASSERT_TRUE(WaitStreaming(row.target, row.listener)) << row.name;
  // Each connection drops once its stream has settled.
  ASSERT_TRUE(wait_until(
      [] {
        int settled = 0;
        obs_enum_outputs(
            [](void *data, obs_output_t *output) {
              *static_cast<int *>(data) += obs_output_get_total_frames(output) >= 90;
              return true;
            },
            &settled);
        return settled == 3;
      },
      kLong));
  for (Row &row : rows)
    row.listener.kill();
  for (Row &row : rows)
    ASSERT_TRUE(WaitState(row.target, Reconnecting)) << row.name;

  for (Row &row : rows) {
    ASSERT_TRUE(WaitStreaming(row.target, row.listener)) << row.name;
    const std::vector<int> states = States(row.target);
    ASSERT_GE(states.size(), 4u) << row.name;
    EXPECT_EQ(states[states.size() - 2], Reconnecting) << row.name;
    EXPECT_EQ(states.back(), Streaming) << row.name;
    neb::CJsonObject status;
    row.target->FillStatus(status);
    EXPECT_EQ(status.ToString(), R"({"status":2,"desc":"Status.Streaming"})") << row.name;
  }

  for (Row &row : rows)
    row.target->Stop();
  for (Row &row : rows) {
    ASSERT_TRUE(WaitState(row.target, Stopped)) << row.name;
    // ffmpeg ends with the stream.
    EXPECT_TRUE(wait_until([&] { return !row.listener.running(); }, std::chrono::seconds(10))) << row.name;
    EXPECT_TRUE(wait_until([&] { return !row.target->IsActive(); }, kLong)) << row.name;
  }
  for (Row &row : rows)
    delete row.target;
  // Nothing of the outputs is left in libobs.
  EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong));
  obs_output_t *left = obs_get_output_by_name(kOutputName);
  EXPECT_EQ(left, nullptr);
  obs_output_release(left);
}

TEST_F(PushTest, AStreamingOutputWhoseStartIsNeverSignalledCanStillBeStopped)
{
  // Whatever the plug-in believes about an attempt, an output that streams can be stopped: here
  // libobs's "start" never comes, while the output connects and streams.
  struct Case {
    const char *name;
    bool wait_for_row; // stop once the row shows Streaming, else as soon as frames flow
  };
  const Case cases[] = {{"stopped as frames flow", false}, {"stopped once the row streams", true}};
  for (const Case &c : cases) {
    rc_test::WithheldSignal withheld("start");
    const int withheld_before = rc_test::withheld_count();
    rc_test::RtmpListener listener;
    ASSERT_TRUE(listener.start()) << c.name;
    PushWidget *target = MakeFor(listener);
    target->Start(false);
    obs_output_t *output = obs_get_output_by_name(kOutputName);
    ASSERT_NE(output, nullptr) << c.name;
    ASSERT_TRUE(wait_until([&] { return obs_output_get_total_frames(output) >= 15; }, kLong)) << c.name;
    obs_output_release(output);
    EXPECT_GT(rc_test::withheld_count(), withheld_before) << c.name;
    if (c.wait_for_row) {
      // The row learns that the output streams without the signal.
      ASSERT_TRUE(WaitState(target, Streaming, std::chrono::seconds(5))) << c.name;
      EXPECT_EQ(States(target), (std::vector<int>{Connecting, Streaming})) << c.name;
    }
    target->Stop();
    EXPECT_EQ(target->GetState(), Stopped) << c.name;
    EXPECT_TRUE(wait_until([&] { return !listener.running(); }, std::chrono::seconds(10))) << c.name;
    // The output is let go of: nothing of it is left in libobs.
    delete target;
    EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong)) << c.name;
    obs_output_t *left = obs_get_output_by_name(kOutputName);
    EXPECT_EQ(left, nullptr) << c.name;
    obs_output_release(left);
  }
}

TEST_F(PushTest, RetriesFollowTheProfilesSettings)
{
  // A connection that drops is tried again as often as the profile says, then fails as libobs
  // reports a connection it could not get back.
  struct Case {
    const char *name;
    bool reconnect;
    int max_retries;
    std::vector<int> after_streaming;
  };
  const Case cases[] = {
      {"reconnect off", false, 20, {Failed}},
      {"two tries", true, 2, {Reconnecting, Reconnecting, Failed}},
  };
  config_t *profile = frontend::profile_config();
  for (const Case &c : cases) {
    config_set_bool(profile, "Output", "Reconnect", c.reconnect);
    config_set_uint(profile, "Output", "RetryDelay", 1);
    config_set_uint(profile, "Output", "MaxRetries", c.max_retries);
    rc_test::RtmpListener listener;
    PushWidget *target = StartStreaming(listener);
    ASSERT_NE(target, nullptr) << c.name;
    DropWhenSettled(listener);
    ASSERT_TRUE(WaitState(target, Failed, std::chrono::seconds(60))) << c.name;
    const std::vector<int> states = States(target);
    const auto streaming = std::find(states.begin(), states.end(), int(Streaming));
    ASSERT_NE(streaming, states.end()) << c.name;
    EXPECT_EQ(std::vector<int>(streaming + 1, states.end()), c.after_streaming) << c.name;
    EXPECT_EQ(Message(target), "Error.Unknown") << c.name;
    EXPECT_FALSE(target->IsRunning()) << c.name;
    delete target;
  }
}

TEST_F(PushTest, StopWhileReconnectingStopsAtOnceAndNothingConnectsLater)
{
  rc_test::RtmpListener listener;
  PushWidget *target = ReconnectingAfterADrop(listener);
  ASSERT_NE(target, nullptr);
  // A remote start meanwhile is answered as for a running target.
  ws.clear();
  target->Start(true);
  ASSERT_EQ(ws.ws().size(), 1u);
  EXPECT_EQ(rc_test::parse(ws.ws()[0].msg)["command"].toString(), "start");
  EXPECT_EQ(target->GetState(), Reconnecting);
  // The server is back before the next try would have come.
  ASSERT_TRUE(listener.start());
  ws.clear();
  const auto took = rc_test::longest_ui_block([&] { target->Stop(); });
  EXPECT_LT(took, rc_test::kUiBlockLimit);
  EXPECT_EQ(target->GetState(), Stopped);
  EXPECT_FALSE(target->IsRunning());
  EXPECT_EQ(States(target), (std::vector<int>{Stopped}));
  // Past the first try's delay (2 s) and then some: the stopped target never connected (ffmpeg
  // would have ended with the stream).
  wait_until([] { return false; }, std::chrono::seconds(4));
  EXPECT_TRUE(listener.running());
  EXPECT_EQ(States(target), (std::vector<int>{Stopped}));
  EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong));
}

TEST_F(PushTest, RemoteStartJustAfterAStopStartsOnceTheOutputHasStopped)
{
  // While the row still shows Streaming or already Stopping, a remote start is not answered
  // "started" for the output that is going away: a new attempt follows its stop.
  for (const int after_ms : {0, 50, 100, 200}) {
    rc_test::RtmpListener listener;
    PushWidget *target = StartStreaming(listener);
    ASSERT_NE(target, nullptr) << after_ms;
    ws.clear();
    target->Stop();
    wait_until([] { return false; }, std::chrono::milliseconds(after_ms));
    target->Start(true);
    // The stop is seen, then a new attempt begins.
    ASSERT_TRUE(wait_until(
        [&] {
          const std::vector<int> states = States(target);
          return std::find(states.begin(), states.end(), int(Connecting)) != states.end();
        },
        kLong))
        << after_ms;
    const std::vector<int> states = States(target);
    const auto connecting = std::find(states.begin(), states.end(), int(Connecting));
    EXPECT_NE(std::find(states.begin(), connecting, int(Stopped)), connecting) << after_ms;
    ExpectNoStartAnsweredThenStopTheNewAttempt(target, std::to_string(after_ms) + " ms");
    delete target;
  }
}

TEST_F(PushTest, StreamDelayAsksBeforeStopping)
{
  config_t *profile = frontend::profile_config();
  config_set_bool(profile, "Output", "DelayEnable", true);
  config_set_int(profile, "Output", "DelaySec", 10);
  rc_test::RtmpListener listener;
  ASSERT_TRUE(listener.start());
  PushWidget *target = MakeFor(listener);
  auto *start = target->findChild<QPushButton *>("startButton");
  start->click();
  ASSERT_TRUE(WaitStreaming(target, listener));

  BoxAnswer answer(QMessageBox::Yes); // Yes drops the delayed data: a forced stop
  start->click();
  EXPECT_EQ(answer.text, "Ques.DropDelay");
  // Stopped and wound down (a start before that waits for it: tested on its own).
  ASSERT_TRUE(wait_until([&] { return !target->IsRunning() && !target->IsActive(); }, kLong));

  // Without a delay the button stops at once.
  config_set_int(profile, "Output", "DelaySec", 0);
  ASSERT_TRUE(listener.start());
  start->click();
  ASSERT_TRUE(WaitStreaming(target, listener));
  start->click(); // no box: a modal box would block here
  ASSERT_TRUE(WaitState(target, Stopped));
}

TEST_F(PushTest, FollowsTheMainStreamOnlyWithSyncStart)
{
  const QString closed = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(rc_test::free_port());
  PushWidget *follower = Make({{"rtmp-path", closed}, {"rtmp-key", "k"}, {"syncstart", true}});
  PushWidget *loner = Make({{"rtmp-path", closed}, {"rtmp-key", "k"}, {"syncstart", "true"}});
  for (PushWidget *target : {follower, loner})
    target->OnFrontendEvent(OBS_FRONTEND_EVENT_STREAMING_STARTING);
  ASSERT_TRUE(WaitState(follower, Failed));
  EXPECT_EQ(loner->GetState(), Idle);
  EXPECT_TRUE(States(loner).empty());
}

TEST_F(PushTest, SyncedTargetStopsWhenTheMainStreamStopsOrFails)
{
  // OBS's stream that fails sends STOPPED alone; one that is stopped sends STOPPING first.
  for (const obs_frontend_event event :
       {OBS_FRONTEND_EVENT_STREAMING_STOPPED, OBS_FRONTEND_EVENT_STREAMING_STOPPING}) {
    rc_test::RtmpListener listener;
    PushWidget *target = StartStreaming(listener, {{"syncstart", true}});
    ASSERT_NE(target, nullptr) << event;
    target->OnFrontendEvent(event);
    EXPECT_TRUE(WaitState(target, Stopped)) << event;
    delete target;
    // The next target's start updates the shared encoder: not while this output still uses it
    // (libobs hands an encoder's settings to its thread unguarded).
    EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong)) << event;
  }
}

TEST_F(PushTest, ConnectingTargetRunsAndEachWayOfStoppingCancelsTheAttemptAtOnce)
{
  rc_test::SilentListener silent;
  ASSERT_TRUE(silent.listening());
  const TargetConfig record{{"rtmp-path", QString::fromStdString(silent.server())}, {"rtmp-key", "k"}};
  const std::pair<const char *, std::function<void(PushWidget *)>> ways[] = {
      {"button", [](PushWidget *t) { t->findChild<QPushButton *>("startButton")->click(); }},
      {"stop", [](PushWidget *t) { t->Stop(); }},
      {"force", [](PushWidget *t) { t->ForceStop(); }},
      {"main stream stopping",
       [](PushWidget *t) { t->OnFrontendEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPING); }},
      {"main stream failed", [](PushWidget *t) { t->OnFrontendEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPED); }},
      {"delete", [](PushWidget *t) { delete t; }},
  };
  for (const auto &[way, stop] : ways) {
    TargetConfig synced = record;
    synced.insert("syncstart", true);
    PushWidget *target = Make(synced);
    QPointer<QWidget> guard(target);
    auto *start = target->findChild<QPushButton *>("startButton");
    target->Start(false);
    ASSERT_TRUE(WaitState(target, Connecting, std::chrono::seconds(5))) << way;
    EXPECT_TRUE(target->IsRunning()) << way;
    EXPECT_TRUE(start->isEnabled()) << way; // the row offers to cancel
    EXPECT_EQ(start->text(), "Status.Stop") << way;

    // Another start only reports the running target.
    ws.clear();
    target->Start(true);
    ASSERT_EQ(ws.ws().size(), 1u) << way;
    EXPECT_EQ(rc_test::parse(ws.ws()[0].msg)["command"].toString(), "start") << way;
    EXPECT_EQ(rc_test::parse(ws.ws()[0].msg)["code"].toInt(), 0) << way;
    EXPECT_EQ(target->GetState(), Connecting) << way;

    const auto began = std::chrono::steady_clock::now();
    stop(target);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, rc_test::kUiBlockLimit) << way;
    if (!guard)
      continue;
    EXPECT_EQ(target->GetState(), Stopped) << way;
    EXPECT_FALSE(target->IsRunning()) << way;
    EXPECT_EQ(States(target), (std::vector<int>{Stopped})) << way;
    EXPECT_EQ(start->text(), "Btn.Start") << way;
    EXPECT_TRUE(target->findChild<QPushButton *>("editButton")->isEnabled()) << way;
    delete target;
  }
  // The attempts end once the server goes; their outputs are released after that.
  silent.close();
  EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(std::chrono::seconds(60)));
}

TEST_F(PushTest, StartStopCyclesWhileConnectingEndCleanlyWhenTheAttemptsEnd)
{
  // Each Stop cancels an attempt that keeps waiting on a server that never answers; the
  // attempts end together later, when the server goes or their own timeout runs out.
  struct Case {
    const char *name;
    int cycles;
    std::chrono::milliseconds apart;
    bool close_server;
    bool renamed; // libobs's threads named otherwise
  };
  const Case cases[] = {
      {"paced, server closes", 10, std::chrono::milliseconds(300), true, false},
      {"quick, attempts time out", 50, std::chrono::milliseconds(0), false, false},
      {"threads named otherwise, server closes", 10, std::chrono::milliseconds(100), true, true},
  };
  for (const Case &c : cases) {
    rc_test::RenamedThreads renamed(c.renamed);
    rc_test::SilentListener silent;
    ASSERT_TRUE(silent.listening()) << c.name;
    PushWidget *target = Make({{"rtmp-path", QString::fromStdString(silent.server())}, {"rtmp-key", "k"}});
    for (int i = 0; i < c.cycles; ++i) {
      target->Start(false);
      ASSERT_TRUE(WaitState(target, Connecting, std::chrono::seconds(5))) << c.name << " " << i;
      wait_until([] { return false; }, c.apart);
      target->Stop();
      ASSERT_EQ(target->GetState(), Stopped) << c.name << " " << i;
    }
    // The releases are under way before the attempts end.
    wait_until([] { return false; }, std::chrono::milliseconds(500));
    if (c.close_server)
      silent.close();
    EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(std::chrono::seconds(90))) << c.name;
    delete target;
  }
}

TEST_F(PushTest, ModuleExitWaitsForNoAttemptAndSurvivesTheirEnd)
{
  // The process goes on after the exit here: the attempts end before it does.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool renamed : {false, true}) {
    EXPECT_EXIT(
        {
          rc_test::rename_threads(renamed);
          rc_test::SilentListener silent;
          PushWidget *target =
              Make({{"rtmp-path", QString::fromStdString(silent.server())}, {"rtmp-key", "k"}});
          for (int i = 0; i < 10; ++i) {
            target->Start(false);
            if (!WaitState(target, Connecting, std::chrono::seconds(5)))
              std::_Exit(2);
            wait_until([] { return false; }, std::chrono::milliseconds(300));
            target->Stop();
          }
          const auto began = std::chrono::steady_clock::now();
          FinishOutputReleases();
          if (std::chrono::steady_clock::now() - began > rc_test::kUiBlockLimit)
            std::_Exit(3);
          silent.close();
          wait_until([] { return false; }, std::chrono::seconds(2));
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << (renamed ? "threads named otherwise" : "threads named as libobs names them");
  }
}

TEST_F(PushTest, ModuleExitDuringAReconnectWaitSurvivesWhatFollows)
{
  // OBS quits while a target whose server went away waits for its next try (2 s); the process
  // lives on past that try.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int into_wait_ms;
    bool renamed;
  };
  const Case cases[] = {{0, false}, {1000, false}, {1500, false}, {1800, false}, {2000, false}, {1000, true}};
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          rc_test::rename_threads(c.renamed);
          rc_test::RtmpListener listener;
          PushWidget *target = StartStreaming(listener);
          if (!target)
            std::_Exit(2);
          listener.kill();
          if (!WaitState(target, Reconnecting, std::chrono::seconds(60)))
            std::_Exit(3);
          wait_until([] { return false; }, std::chrono::milliseconds(c.into_wait_ms));
          // As OBS quits: the exit event, the dock's rows deleted with the main window, the
          // module unloaded.
          const auto began = std::chrono::steady_clock::now();
          target->OnFrontendEvent(OBS_FRONTEND_EVENT_EXIT);
          delete target;
          FinishOutputReleases();
          if (std::chrono::steady_clock::now() - began > rc_test::kUiBlockLimit)
            std::_Exit(4);
          // Past the moment the try was due (2 s after the drop) by a second at least.
          wait_until([] { return false; }, std::chrono::seconds(3));
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.into_wait_ms << " ms into the wait" << (c.renamed ? ", threads named otherwise" : "");
  }
}

TEST_F(PushTest, ExitWaitsForAReleaseHeldByAThreadItCannotRecogniseUntilTheOutputIsGone)
{
  // A thread the plug-in cannot tell for libobs's raises an ending signal of a streaming target's
  // output and lives on: the release waits for it a bounded time, and the module's exit returns
  // only once the output has left libobs's list (libobs's shutdown would destroy it again).
  rc_test::RtmpListener listener;
  PushWidget *target = StartStreaming(listener);
  ASSERT_NE(target, nullptr);
  obs_output_t *output = obs_get_output_by_name(kOutputName);
  ASSERT_NE(output, nullptr);
  std::promise<void> raised;
  std::promise<void> finish;
  std::thread holder([output, &raised, done = finish.get_future()]() mutable {
    calldata_t cd{};
    calldata_set_ptr(&cd, "output", output);
    signal_handler_signal(obs_output_get_signal_handler(output), "reconnect_success", &cd);
    calldata_free(&cd);
    raised.set_value();
    done.wait();
  });
  raised.get_future().wait();
  obs_output_release(output);
  delete target;
  const auto began = std::chrono::steady_clock::now();
  FinishOutputReleases();
  const auto took = std::chrono::steady_clock::now() - began;
  output = obs_get_output_by_name(kOutputName);
  EXPECT_EQ(output, nullptr);
  obs_output_release(output);
  EXPECT_GE(took, ConnectWatch::UnrecognisedThreadWait() - std::chrono::milliseconds(500));
  EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong));
  finish.set_value();
  holder.join();
}

TEST_F(PushTest, StopOnALiveTargetEndsTheStreamWhateverLibobsNamesItsThreads)
{
  for (const bool renamed : {false, true}) {
    rc_test::RenamedThreads naming(renamed);
    rc_test::RtmpListener listener;
    PushWidget *target = StartStreaming(listener);
    ASSERT_NE(target, nullptr) << renamed;
    target->Stop();
    ASSERT_TRUE(WaitState(target, Stopped)) << renamed;
    // ffmpeg ends with the stream.
    EXPECT_TRUE(wait_until([&] { return !listener.running(); }, std::chrono::seconds(10))) << renamed;
    EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong)) << renamed;
    delete target;
  }
}

namespace {

// libobs reports an output active until its "deactivate" handlers have run.
void SlowDeactivate(void *, calldata_t *)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

} // namespace

TEST_F(PushTest, StartWhileTheStoppedOutputWindsDownStartsOnceItHasStopped)
{
  rc_test::RtmpListener listener;
  PushWidget *target = MakeFor(listener);
  auto *start = target->findChild<QPushButton *>("startButton");
  const std::pair<const char *, std::function<void()>> ways[] = {
      {"remote start", [&] { target->Start(true); }},
      {"row click", [&] { start->click(); }},
  };
  for (const auto &[way, again] : ways) {
    ASSERT_TRUE(listener.start()) << way;
    target->Start(false);
    ASSERT_TRUE(WaitStreaming(target, listener)) << way;
    // The output winds down (its encoders stop) for a while after its "stop".
    obs_output_t *output = obs_get_output_by_name(kOutputName);
    ASSERT_NE(output, nullptr) << way;
    signal_handler_connect(obs_output_get_signal_handler(output), "deactivate", SlowDeactivate, nullptr);
    obs_output_release(output);
    target->Stop();
    // The row shows the stop while libobs still winds the output down.
    ASSERT_TRUE(WaitState(target, Stopped)) << way;
    ASSERT_TRUE(target->IsActive()) << way << ": the output had already wound down";
    EXPECT_FALSE(target->IsRunning()) << way;

    ws.clear();
    again();
    // Not "started" for nothing: a new attempt begins once the old output has stopped.
    ASSERT_TRUE(wait_until([&] { return !States(target).empty(); }, kLong)) << way;
    EXPECT_EQ(States(target).front(), Connecting) << way;
    ExpectNoStartAnsweredThenStopTheNewAttempt(target, way);
  }
}

TEST_F(PushTest, AttemptCancelledBeforeALateAnswerSendsNoFrame)
{
  rc_test::RtmpListener listener;
  ASSERT_TRUE(listener.start());
  rc_test::LateServer late(listener.port(), std::chrono::milliseconds(1500));
  PushWidget *target = Make({{"rtmp-path", QString::fromStdString(late.server())}, {"rtmp-key", "key"}});
  target->Start(false);
  ASSERT_TRUE(WaitState(target, Connecting, std::chrono::seconds(5)));
  target->Stop();
  EXPECT_EQ(target->GetState(), Stopped);
  // The server answers after the stop: the handshake and the publish go through, and the output
  // is stopped as its attempt ends.
  ASSERT_TRUE(wait_until([&] { return late.answered(); }, kLong));
  EXPECT_TRUE(OutputReleaser::Instance().WaitIdle(kLong));
  std::cout << "bytes sent after a late answer: " << late.client_bytes() << std::endl;
  // The handshake, the commands up to the publish and the stream's metadata come to 3981 bytes
  // here; the first frame would bring the codec headers and the frame on top.
  EXPECT_LE(late.client_bytes(), 4000u);
  EXPECT_EQ(States(target), (std::vector<int>{Connecting, Stopped}));
}

TEST_F(PushTest, ProfileChangeForceStops)
{
  rc_test::RtmpListener listener;
  PushWidget *target = StartStreaming(listener);
  ASSERT_NE(target, nullptr);
  target->OnFrontendEvent(OBS_FRONTEND_EVENT_PROFILE_CHANGED);
  ASSERT_TRUE(wait_until([&] { return !target->IsRunning(); }, kLong));
  target->Stop(); // nothing runs: nothing happens
  target->ForceStop();
}

TEST_F(PushTest, QueuedSignalWorkSkipsADeletedTarget)
{
  rc_test::RtmpListener listener;
  PushWidget *target = StartStreaming(listener);
  ASSERT_NE(target, nullptr);
  obs_output_t *output = obs_get_output_by_name(kOutputName);
  ASSERT_NE(output, nullptr);
  // Signals raised on another thread post their work to this one.
  std::thread raiser([&] {
    calldata_t cd = {};
    calldata_set_int(&cd, "code", -2);
    signal_handler_signal(obs_output_get_signal_handler(output), "reconnect", &cd);
    signal_handler_signal(obs_output_get_signal_handler(output), "stop", &cd);
    calldata_free(&cd);
  });
  raiser.join();
  obs_output_release(output);
  ws.clear();
  delete target;
  castkit::testing::process_events();
  EXPECT_TRUE(rc_test::statuses(ws, "t1").empty());
}

TEST_F(PushTest, DeleteButtonAsksAndAnnouncesBeforeTheRowGoes)
{
  PushWidget *target = Make({{"name", "Row"}});
  QPointer<QWidget> guard(target);
  auto *remove = target->findChild<QPushButton *>("deleteButton");
  {
    BoxAnswer no(QMessageBox::No);
    remove->click();
    EXPECT_EQ(no.text, "Question.Delete");
  }
  EXPECT_EQ(target->objectName(), kPushWidgetName);
  EXPECT_TRUE(ws.ws().empty());
  {
    BoxAnswer yes(QMessageBox::Yes);
    remove->click();
  }
  ASSERT_EQ(ws.ws().size(), 1u);
  EXPECT_EQ(rc_test::parse(ws.ws()[0].msg)["command"].toString(), "delete");
  EXPECT_TRUE(target->objectName().isEmpty()); // out of the listing at once
  ASSERT_TRUE(wait_until([&] { return guard.isNull(); }));
}

TEST_F(PushTest, MissingEncodersShowTheNoticeAndReportTheFailure)
{
  // No stream encoder in the profile: no shared video encoder.
  config_remove_value(frontend::profile_config(), "SimpleOutput", "StreamEncoder");
  PushWidget *target = Make({{"rtmp-path", "rtmp://127.0.0.1/live"}, {"rtmp-key", "k"}});
  BoxAnswer ok(QMessageBox::Ok);
  target->Start(false);
  EXPECT_EQ(ok.text, "Notice.GetEncoder");
  EXPECT_EQ(Message(target), "Error.CreateEncoder");
  EXPECT_EQ(target->GetState(), Idle);
  ASSERT_FALSE(ws.ws().empty());
  const QJsonObject failed = rc_test::parse(ws.ws().back().msg);
  EXPECT_EQ(failed["command"].toString(), "start");
  EXPECT_EQ(failed["code"].toInt(), 10004);
  EXPECT_EQ(failed["message"].toString(), "Error.CreateEncoder");
}

TEST(StopCodes, TextKeys)
{
  const std::pair<int, const char *> cases[] = {{-1, "Error.WrongRTMPUrl"},    {-2, "Error.ServerConnect"},
                                                {-3, "Error.ServerHandshake"}, {-4, "Error.ServerRefuse"},
                                                {-5, "Error.Unknown"},         {7, "Error.Unknown"}};
  for (const auto &[code, key] : cases)
    EXPECT_STREQ(StopCodeTextKey(code), key) << code;
}

TEST_F(PushTest, HangingStopIsForcedAfterSixSecondsAndOwnVideoPairsWithSharedAudio)
{
  rc_test::RtmpListener listener;
  PushWidget *target = StartStreaming(listener, {{"v-enc", "obs_x264"}});
  ASSERT_NE(target, nullptr);
  obs_output_t *output = obs_get_output_by_name(kOutputName);
  ASSERT_NE(output, nullptr);
  EXPECT_STREQ(obs_encoder_get_name(obs_output_get_video_encoder(output)), kOwnVideoEncoderName);
  EXPECT_STREQ(obs_encoder_get_name(obs_output_get_audio_encoder(output, 0)), kSimpleAudioEncoderName);

  // A "stopping" that never ends: the output keeps running until the tick forces it.
  calldata_t cd = {};
  signal_handler_signal(obs_output_get_signal_handler(output), "stopping", &cd);
  calldata_free(&cd);
  obs_output_release(output);
  ASSERT_TRUE(WaitState(target, Stopping));
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_TRUE(target->IsRunning());
  ASSERT_TRUE(wait_until([&] { return !target->IsRunning(); }, kLong));
  EXPECT_GE(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
  EXPECT_TRUE(wait_until([&] { return target->GetState() >= Stopped; }, kLong));
}
