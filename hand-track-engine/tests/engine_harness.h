// Test support: runs a piece of a test in a forked child with its standard output captured,
// and loads the engine library there with dlopen (one fresh engine per child).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hand_track_engine.h"

namespace hand_test {

struct ChildResult {
  int exit_code = -1; // 0 when the child's checks all passed
  std::string out;    // everything the child wrote to fd 1
};

// Runs body in a child process (killed after 60 s) whose fd 1 goes to a file. GoogleTest
// failures inside body make the exit code non-zero; their text is in out.
ChildResult RunInChild(const std::function<void()> &body);

// The engine library loaded with dlopen (the build's, or the file at path), its exports bound
// by name.
struct Engine {
  explicit Engine(const char *path = HAND_ENGINE_LIBRARY);
  bool loaded() const { return handle != nullptr; }
  void Unload();

  void *handle = nullptr;
  Mediapipe_Hand_Tracking_Init_Fn Init = nullptr;
  Mediapipe_Hand_Tracking_Detect_Frame_Fn DetectFrame = nullptr;
  Mediapipe_Hand_Tracking_Detect_Frame_Direct_Fn DetectFrameDirect = nullptr;
  Mediapipe_Hand_Tracking_Detect_Frame_Direct_WithCallback_Fn DetectFrameDirectWithCallback = nullptr;
  Mediapipe_Hand_Tracking_Detect_Video_Fn DetectVideo = nullptr;
  Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback_Fn RegisterGesture = nullptr;
  Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback_Fn RegisterLandmarks = nullptr;
  Mediapipe_Hand_Tracking_Release_Fn Release = nullptr;
  Mediapipe_Hand_Tracking_Load_Error_Fn LoadError = nullptr;
};

// The recording callbacks RunWithEngine registers before Init (landmarks first).
enum RecordedCallbacks : unsigned { kNoCallbacks = 0, kLandmarksCallback = 1, kGestureCallback = 2 };

// Runs body in a child (as RunInChild) over a fresh engine that Init has started from the graph
// file, with the recording callbacks asked for registered first.
ChildResult RunWithEngine(const std::string &graph, unsigned callbacks,
                          const std::function<void(Engine &)> &body);

// What the callbacks received, in call order.
struct Calls {
  std::vector<std::string> order; // "landmarks", "gestures", "result"
  std::vector<int> indices;
  std::vector<std::vector<float>> xy;
  std::vector<std::vector<int>> gestures;
  std::vector<HandResult> results;
  std::vector<bool> window_seen; // whether the "MediaPipe" window existed during a callback
};
Calls &RecordedCalls();
void RecordLandmarks(int image_index, float *xy_pairs, int point_count);
void RecordGestures(int image_index, int *gesture_ids, int hand_count);
void RecordResult(HandResult *result);

// A scratch folder removed at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  std::string Write(const std::string &name, const std::string &text) const;
  std::string Path(const std::string &name) const;
  // The shipped graph file with its hand step replaying the given replay text.
  std::string Graph(const std::string &replay_text, const std::string &name = "graph.pbtxt") const;

private:
  std::string dir_;
};

// A replay "hand" line of 21 points: an open hand whose wrist is at (x, y) (fractions).
std::string OpenHandLine(float x, float y);

// B, G, R bytes of width x height pixels with distinct values.
std::vector<unsigned char> TestFrame(int width, int height);

} // namespace hand_test
