/*
 * Test helpers for the engine library. RunInChild forks, runs a test body in the child with stdout
 * sent to a temporary file, and returns the child's exit code and output. Engine opens the library
 * with dlopen and binds its nine exports. RunWithEngine combines the two, registering the
 * recording callbacks before Init. The callbacks append to one process-wide Calls record, which
 * lives only in the child, so a body must check what was recorded before it returns. TempDir
 * writes graph configurations that point at a replay file of the test's own.
 */
#include "engine_harness.h"

#include "castkit/testing/child_exit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <opencv2/highgui.hpp>

namespace hand_test {

namespace fs = std::filesystem;

ChildResult RunInChild(const std::function<void()> &body)
{
  char path[] = "/tmp/hand-engine-out-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp";
    return {};
  }
  // Flushing before fork keeps the parent's buffered output from being written a second time by
  // the child.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only stdout goes to the file; stderr stays shared with the parent.
    dup2(fd, STDOUT_FILENO);
    close(fd);
    body();
    std::cout.flush();
    std::fflush(nullptr);
    // Any gtest failure in the child becomes exit code 1.
    castkit::testing::exit_child(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(fd);
  ChildResult result;
  int status = 0;
  // The parent polls every 5 ms and kills the child after 60 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "child timed out";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.out = text.str();
  unlink(path);
  return result;
}

Engine::Engine(const char *path)
{
  // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols out of
  // the global namespace.
  handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << dlerror();
    return;
  }
  // Each member is cast to its own pointer type. A missing symbol is recorded as a failure, but
  // binding continues.
  auto bind = [this](auto &fn, const char *name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
    EXPECT_NE(fn, nullptr) << name;
  };
  bind(Init, "Mediapipe_Hand_Tracking_Init");
  bind(DetectFrame, "Mediapipe_Hand_Tracking_Detect_Frame");
  bind(DetectFrameDirect, "Mediapipe_Hand_Tracking_Detect_Frame_Direct");
  bind(DetectFrameDirectWithCallback, "Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback");
  bind(DetectVideo, "Mediapipe_Hand_Tracking_Detect_Video");
  bind(RegisterGesture, "Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback");
  bind(RegisterLandmarks, "Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback");
  bind(Release, "Mediapipe_Hand_Tracking_Release");
  bind(LoadError, "Mediapipe_Hand_Tracking_Load_Error");
}

void Engine::Unload()
{
  if (handle != nullptr) {
    EXPECT_EQ(dlclose(handle), 0);
  }
  // The handle is cleared in every case, so a second Unload does nothing.
  handle = nullptr;
}

Calls &RecordedCalls()
{
  static Calls calls;
  return calls;
}

namespace {

bool WindowExists()
{
  try {
    return cv::getWindowProperty("MediaPipe", cv::WND_PROP_AUTOSIZE) >= 0;
  } catch (const cv::Exception &) {
    return false;
  }
}

} // namespace

void RecordLandmarks(int image_index, float *xy_pairs, int point_count)
{
  Calls &c = RecordedCalls();
  c.order.push_back("landmarks");
  c.indices.push_back(image_index);
  // The pairs are copied, since the engine's buffer lives only during the callback.
  c.xy.emplace_back(xy_pairs, xy_pairs + 2 * point_count);
}

void RecordGestures(int image_index, int *gesture_ids, int hand_count)
{
  Calls &c = RecordedCalls();
  c.order.push_back("gestures");
  c.indices.push_back(image_index);
  c.gestures.emplace_back(gesture_ids, gesture_ids + hand_count);
  // Window probing runs only when HAND_TEST_PROBE_WINDOW is set.
  if (std::getenv("HAND_TEST_PROBE_WINDOW") != nullptr)
    c.window_seen.push_back(WindowExists());
}

void RecordResult(HandResult *result)
{
  Calls &c = RecordedCalls();
  c.order.push_back("result");
  c.results.push_back(*result);
}

TempDir::TempDir()
{
  char tmpl[] = "/tmp/hand-engine-test-XXXXXX";
  const char *made = mkdtemp(tmpl);
  dir_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir()
{
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TempDir::Path(const std::string &name) const
{
  return (fs::path(dir_) / name).string();
}

std::string TempDir::Write(const std::string &name, const std::string &text) const
{
  std::ofstream(Path(name), std::ios::binary) << text;
  return Path(name);
}

std::string TempDir::Graph(const std::string &replay_text, const std::string &name) const
{
  // Example: name "g.pbtxt" writes "g.pbtxt.replay.txt". Only the first quoted replay name in the
  // shipped graph is replaced with the quoted path.
  const std::string replay = Write(name + ".replay.txt", replay_text);
  std::ifstream in(std::string(HAND_ENGINE_DATA_DIR) + "/hand_tracking_desktop_live.pbtxt");
  std::string graph{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string shipped = "\"hand_landmarks_replay.txt\"";
  const size_t at = graph.find(shipped);
  if (at == std::string::npos)
    throw std::runtime_error("the shipped graph names no replay file");
  graph.replace(at, shipped.size(), "\"" + replay + "\"");
  return Write(name, graph);
}

ChildResult RunWithEngine(const std::string &graph, unsigned callbacks,
                          const std::function<void(Engine &)> &body)
{
  return RunInChild([&] {
    Engine e;
    // callbacks is a bit mask. Registration comes before Init, and a failing Init ends the body
    // through ASSERT, so the child exits 1.
    if (callbacks & kLandmarksCallback)
      e.RegisterLandmarks(RecordLandmarks);
    if (callbacks & kGestureCallback)
      e.RegisterGesture(RecordGestures);
    ASSERT_EQ(e.Init(graph.c_str()), 1);
    body(e);
  });
}

std::string OpenHandLine(float x, float y)
{
  // Offsets of an open hand from its wrist, in fractions of the frame.
  static const float kOffsets[21][2] = {
      {0, 0},           {-0.06f, -0.04f}, {-0.11f, -0.09f}, {-0.15f, -0.14f}, {-0.18f, -0.18f},
      {-0.06f, -0.18f}, {-0.07f, -0.26f}, {-0.08f, -0.31f}, {-0.08f, -0.36f}, {0, -0.19f},
      {0, -0.27f},      {0, -0.33f},      {0, -0.40f},      {0.05f, -0.18f},  {0.06f, -0.25f},
      {0.07f, -0.30f},  {0.07f, -0.35f},  {0.10f, -0.16f},  {0.12f, -0.22f},  {0.13f, -0.26f},
      {0.14f, -0.30f},
  };
  std::ostringstream line;
  // The line is "hand" followed by 21 x y pairs, each an offset added to (x, y). For x = 0.5 and y
  // = 0.8 the first pair is "0.5 0.8".
  line << "hand";
  for (const auto &o : kOffsets)
    line << ' ' << x + o[0] << ' ' << y + o[1];
  return line.str();
}

std::vector<unsigned char> TestFrame(int width, int height)
{
  // The frame holds width * height * 3 bytes, so 4x2 gives 24 bytes, and each byte's value follows
  // from its index.
  std::vector<unsigned char> bgr(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < bgr.size(); ++i)
    bgr[i] = static_cast<unsigned char>(i % 251);
  return bgr;
}

} // namespace hand_test
