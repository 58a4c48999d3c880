// The face-tracking stand-in loaded as the plug-in loads it: by path, exports bound by name.
#include "face_track_engine.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Loads the face-tracking library with dlopen, binds its init, detect and release exports by name,
// and checks the engine's behaviour through those pointers. init takes a graph text file whose
// replay_file option names a replay file of frame lines and face lines. detect then appends that
// frame's faces to the caller's list, scaled to the frame's pixel size, and returns 1, or returns
// 0 on bad input. ScratchDir gives each test a temporary directory for graphs and replay files,
// and Library calls release before unloading the engine.
struct Library {
  // RTLD_NOW resolves every symbol at load time, so a missing dependency shows up here as a null
  // handle rather than on the first call.
  Library() : handle(dlopen(FACE_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL))
  {
    // These casts only work if the signatures declared in face_track_engine.h match the exported
    // functions.
    init = reinterpret_cast<Mediapipe_Face_Tracking_Init_Fn>(dlsym(handle, "Mediapipe_Face_Tracking_Init"));
    detect = reinterpret_cast<Mediapipe_Face_Tracking_Detect_Frame_Direct_Fn>(
        dlsym(handle, "Mediapipe_Face_Tracking_Detect_Frame_Direct"));
    release = reinterpret_cast<Mediapipe_Face_Tracking_Release_Fn>(
        dlsym(handle, "Mediapipe_Face_Tracking_Release"));
  }
  // The order matters: release must run before dlclose unmaps the code that the function pointers
  // point into.
  ~Library()
  {
    if (release)
      release();
    if (handle)
      dlclose(handle);
  }
  void *handle;
  Mediapipe_Face_Tracking_Init_Fn init = nullptr;
  Mediapipe_Face_Tracking_Detect_Frame_Direct_Fn detect = nullptr;
  Mediapipe_Face_Tracking_Release_Fn release = nullptr;
};

class ScratchDir {
public:
  ScratchDir()
  {
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable local array and
    // not a string literal.
    char tmpl[] = "/tmp/face-engine-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  // Writing again under the same name overwrites the earlier file, which lets a test swap the
  // replay file between init calls; the full path is returned.
  std::string write(const std::string &name, const std::string &text) const
  {
    std::ofstream(path_ / name) << text;
    return (path_ / name).string();
  }

private:
  fs::path path_;
};

// A face line whose landmark i lies at (i / 1000, 0.5).
std::string face_line()
{
  // Landmark i gets x = i / 1000, so in a frame 100 pixels wide, landmark 467 lands at x = 46.7.
  std::string line = "face";
  for (int i = 0; i < kFaceMeshLandmarks; ++i)
    line += " " + std::to_string(i / 1000.0) + " 0.5";
  return line + "\n";
}

// The replay file is named without a directory; the tests write faces.txt into the same scratch
// directory as the graph.
const char *kGraph = "node { options { key: \"replay_file\" value: \"faces.txt\" } }\n";

TEST(FaceEngineTest, ShippedGraphReplaysTheSampleFaceWithoutTouchingThePixels)
{
  Library lib;
  ASSERT_TRUE(lib.handle) << dlerror();
  ASSERT_TRUE(lib.init && lib.detect && lib.release);
  // The shipped graph sits in the same directory as the built library.
  const std::string graph = fs::path(FACE_ENGINE_LIBRARY).parent_path() / "face_mesh_desktop_live.pbtxt";
  ASSERT_EQ(lib.init(graph.c_str()), 1);

  // The buffer is filled with a wrapping pattern (i * 7 modulo 256), so any write to the pixels
  // changes it and fails the comparison at the end.
  std::vector<uint8_t> bgr(640 * 360 * 3);
  for (size_t i = 0; i < bgr.size(); ++i)
    bgr[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> before = bgr;
  FaceLandmarkLists faces;
  ASSERT_EQ(lib.detect(640, 360, bgr.data(), &faces), 1);
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(faces[0].size(), static_cast<size_t>(kFaceMeshLandmarks));
  // The nose tip (landmark 1) of the sample sits in the middle of the frame.
  EXPECT_NEAR(faces[0][1].x, 320.0f, 0.01f);
  EXPECT_NEAR(faces[0][1].y, 180.0f, 0.01f);
  EXPECT_EQ(bgr, before);
}

TEST(FaceEngineTest, FramesCountFromInitAndAppendToTheCallersList)
{
  ScratchDir dir;
  const std::string graph = dir.write("graph.pbtxt", kGraph);
  // Frame 1 holds two faces, and the range "3-" starts at frame 3 with no end, so frames 0 to 4
  // should give 0, 2, 0, 1 and 1 faces.
  dir.write("faces.txt", "# two faces on frame 1, one from frame 3 on\nframe 1\n" + face_line() +
                             face_line() + "frame 3-\n" + face_line());
  Library lib;
  ASSERT_EQ(lib.init(graph.c_str()), 1);
  std::vector<uint8_t> bgr(100 * 50 * 3);
  std::vector<size_t> counts;
  for (int frame = 0; frame < 5; ++frame) {
    // The pre-existing entry checks that detect appends rather than clears; subtracting it gives
    // the number of faces added on this frame.
    FaceLandmarkLists faces(1); // an entry of the caller's stays
    ASSERT_EQ(lib.detect(100, 50, bgr.data(), &faces), 1);
    counts.push_back(faces.size() - 1);
    if (frame == 1) {
      // Index 1 is the first face appended on frame 1; 0.467 times the width of 100 gives 46.7.
      EXPECT_FLOAT_EQ(faces[1][467].x, 46.7f);
    }
  }
  EXPECT_EQ(counts, (std::vector<size_t>{0, 2, 0, 1, 1}));

  // Init again starts counting again.
  ASSERT_EQ(lib.init(graph.c_str()), 1);
  // After the second init the frame count restarts at 0, and frame 0 has no faces.
  FaceLandmarkLists faces;
  lib.detect(100, 50, bgr.data(), &faces);
  EXPECT_TRUE(faces.empty());
}

TEST(FaceEngineTest, RefusesBadInput)
{
  ScratchDir dir;
  Library lib;
  EXPECT_EQ(lib.init(nullptr), 0);
  EXPECT_EQ(lib.init("/no/such/graph.pbtxt"), 0);
  // A graph that has no replay_file option is refused.
  EXPECT_EQ(lib.init(dir.write("none.pbtxt", "node {}\n").c_str()), 0);
  const std::string graph = dir.write("graph.pbtxt", kGraph);
  // init rejects each of these replay texts: a two-number face line before any frame line, a
  // descending range, a non-numeric frame, a three-number face line, and an unknown keyword.
  for (const char *replay :
       {"face 0.1 0.2\n", "frame 2-1\n", "frame x\n", "frame 0\nface 1 2 3\n", "blink\n"}) {
    dir.write("faces.txt", replay);
    EXPECT_EQ(lib.init(graph.c_str()), 0) << replay;
  }
  // Not initialised: detect fails and leaves the list alone.
  std::vector<uint8_t> bgr(12);
  FaceLandmarkLists faces;
  // Every init above failed, so the engine has nothing loaded at this point.
  EXPECT_EQ(lib.detect(2, 2, bgr.data(), &faces), 0);
  dir.write("faces.txt", "frame 0-\n" + face_line());
  ASSERT_EQ(lib.init(graph.c_str()), 1);
  // While the engine is initialised, a null pixel buffer, a null output list and a zero width are
  // each refused.
  EXPECT_EQ(lib.detect(2, 2, nullptr, &faces), 0);
  EXPECT_EQ(lib.detect(2, 2, bgr.data(), nullptr), 0);
  EXPECT_EQ(lib.detect(0, 2, bgr.data(), &faces), 0);
  EXPECT_TRUE(faces.empty());
  // release returns 1, and afterwards detect fails until the next init; the Library destructor
  // calls release a second time.
  EXPECT_EQ(lib.release(), 1);
  EXPECT_EQ(lib.detect(2, 2, bgr.data(), &faces), 0);
}

} // namespace
