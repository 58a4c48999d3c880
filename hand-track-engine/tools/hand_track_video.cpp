// Runs the hand-tracking engine's video-file mode on a file and prints what it finds.
//
//   hand-track-video VIDEO [--show] [--graph FILE]
//
// The graph file defaults to hand_tracking_desktop_live.pbtxt beside this program.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "hand_track_engine.h"

namespace {

// Prints the point count and, when there is at least one point, the first x,y pair, taken from the
// first two floats of xy_pairs.
void OnLandmarks(int image_index, float *xy_pairs, int point_count)
{
  std::printf("frame %d: %d points", image_index, point_count);
  if (point_count > 0)
    std::printf(", first at (%.1f, %.1f)", xy_pairs[0], xy_pairs[1]);
  std::printf("\n");
}

void OnGestures(int image_index, int *gesture_ids, int hand_count)
{
  std::printf("frame %d: %d hand(s), gestures:", image_index, hand_count);
  for (int i = 0; i < hand_count; ++i)
    std::printf(" %d", gesture_ids[i]);
  std::printf("\n");
  // Flushing here makes each gesture line appear as soon as it is printed, even when stdout is a
  // pipe.
  std::fflush(stdout);
}

std::string DefaultGraph()
{
  std::error_code ec;
  // On failure read_symlink leaves exe empty, so the result is the bare file name, resolved
  // against the current directory.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / "hand_tracking_desktop_live.pbtxt").string();
}

} // namespace

int main(int argc, char **argv)
{
  const char *video = nullptr;
  std::string graph = DefaultGraph();
  int show = 0;
  // Flags and the video may come in any order. An unknown flag, a --graph with no value after it,
  // or a second file name clears video, so the usage line prints: "a.mp4 --show" runs, "a.mp4
  // b.mp4" does not.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--show") == 0) {
      show = 1;
    } else if (std::strcmp(argv[i], "--graph") == 0 && i + 1 < argc) {
      graph = argv[++i];
    } else if (argv[i][0] != '-' && video == nullptr) {
      video = argv[i];
    } else {
      video = nullptr;
      break;
    }
  }
  if (video == nullptr) {
    std::fprintf(stderr, "usage: %s VIDEO [--show] [--graph FILE]\n", argv[0]);
    // Exit code 2 means bad arguments; 1 means the graph did not start or the video failed.
    return 2;
  }

  Mediapipe_Hand_Tracking_Register_Gesture_Result_Callback(OnGestures);
  Mediapipe_Hand_Tracking_Reigeter_Landmarks_Callback(OnLandmarks);
  if (!Mediapipe_Hand_Tracking_Init(graph.c_str())) {
    std::fprintf(stderr, "cannot start the hand graph from %s\n", graph.c_str());
    return 1;
  }
  const int ok = Mediapipe_Hand_Tracking_Detect_Video(video, show);
  // Results already on stdout are flushed before any error goes to stderr.
  std::fflush(stdout);
  if (!ok)
    std::fprintf(stderr, "cannot process %s\n", video);
  Mediapipe_Hand_Tracking_Release();
  return ok ? 0 : 1;
}
