// The plug-in file itself, loaded by libobs from a folder laid out as the suite installs it
// (links to the build's files), with one part it opens on first use left out per case: the
// other tracking goes on, the missing part is named once in the log, and nothing is opened from
// the build tree in its place. One case per process (each loads the plug-in once).
#include "face_model.hpp"
#include "support.hpp"

#include "core/pose_solver.hpp"

#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/fake_kinds.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"
#include "castkit/testing/stage.hpp"

#include <gtest/gtest.h>
#include <json11.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
namespace ct = castkit::testing;
using namespace std::chrono_literals;

constexpr char kFaceType[] = "109";
constexpr char kHandType[] = "209";
constexpr char kGraphModuleFile[] = "libHandTrackEngineGraph.so.1";
constexpr char kPoseUnavailable[] = "[quintar ai-camera] head pose unavailable";
constexpr char kHandUnavailable[] = "[quintar ai-camera] hand tracking unavailable";

enum class Left { Out, In };

struct Parts {
  Left pose = Left::In;
  Left graph = Left::In;
  // The face-tracking stand-in's replay and the camera's picture size. Square by default: the
  // replayed hand lies too flat on a wide frame to be classified.
  std::string faces = ac_test::face_replay();
  int camera_width = 480, camera_height = 480;
};

// The results the pages got: face envelopes (with and without a posed face) and hand points.
struct Seen {
  int face_envelopes = 0;
  int posed_faces = 0;
  int hand_payloads = 0;
  int gestures = 0;
};

class InstalledFolder {
public:
  explicit InstalledFolder(const Parts &parts)
      : camera_width_(parts.camera_width), camera_height_(parts.camera_height)
  {
    const fs::path plugin = AC_PLUGIN_PATH;
    const fs::path engine = fs::path(AC_HAND_ENGINE).parent_path();
    plugin_ = dir_.link(plugin.filename(), plugin);
    build_pose_ = (plugin.parent_path() / MediaPipe::kPoseModuleFile).string();
    build_graph_ = (engine / kGraphModuleFile).string();
    if (parts.pose == Left::In)
      dir_.link(MediaPipe::kPoseModuleFile, build_pose_);
    if (parts.graph == Left::In)
      dir_.link(kGraphModuleFile, build_graph_);
    for (const char *file : {"libHandTrackEngine.so", "libHandTrackEngineVideo.so.1",
                             "hand_tracking_desktop_live.pbtxt", "hand_landmarks_replay.txt"})
      dir_.link(file, (engine / file).string());
    dir_.link("libFaceTrackEngine.so", AC_FACE_ENGINE);
    dir_.write("face_mesh_desktop_live.pbtxt",
               "node { options { key: \"replay_file\" value: \"faces.txt\" } }\n");
    dir_.write("faces.txt", parts.faces);
  }

  std::string file(const std::string &name) const { return dir_.file(name); }
  const std::string &build_pose() const { return build_pose_; }
  const std::string &build_graph() const { return build_graph_; }

  // Loads the plug-in from the folder as OBS does, with a camera in a scene set to track faces
  // and hands (the envelopes) and the pages subscribed to both (the points).
  void start()
  {
    ct::register_fake_kinds(ct::kAllFakeKinds);
    ct::frontend::profile_config();
    camera_data_ = &ct::record_proc("void OnProcRecivCameraData()");
    feedback_ = &ct::record_proc("void __quintar_feedback_ForwardJSMessage()");
    ct::record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");
    auto &host = ct::ObsHost::instance();
    ASSERT_TRUE(host.load_module(plugin_, AC_PLUGIN_DATA_DIR));
    host.post_load();
    ct::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);

    stage_ = std::make_unique<ct::Stage>("installed");
    obs_source_t *camera = stage_->add_camera("camera");
    ct::fake_camera_output_color(camera, camera_width_, camera_height_, 0xff5a5a5a);
    const json11::Json request =
        json11::Json::object{{"module", "quintar_ai_camera"},
                             {"func", "Enable"},
                             {"data", json11::Json::object{{"face", 1}, {"hand", 1}, {"heart_interval", 0}}}};
    json11::Json response;
    ct::ProcCall enable("__cef_quintar_ai_camera_Enable");
    enable.set_int("identifier", 7).set_ptr("request", &request).set_ptr("response", &response);
    ASSERT_TRUE(enable.call());
    ASSERT_EQ(response["code"].int_value(), 0) << response.dump();

    obs_data_t *settings = obs_data_create();
    obs_data_set_int(settings, "QuintarAIMode", 0x11);
    obs_source_update(stage_->source(), settings);
    obs_data_release(settings);
    ct::frontend::set_current_scene(stage_->source(), true);
    for (const char *type : {kFaceType, kHandType}) {
      ct::ProcCall start("StartAIMode");
      start.set_bool("AIMode", true).set_string("type", type);
      ASSERT_TRUE(start.call()) << type;
    }
  }

  // The envelopes "OnProcRecivCameraData" got, in order.
  std::vector<json11::Json> envelopes() const
  {
    std::vector<json11::Json> out;
    std::string err;
    for (const auto &call : camera_data_->calls())
      out.push_back(json11::Json::parse(call.get_string("FaceDetect"), err));
    return out;
  }

  Seen seen() const
  {
    Seen s;
    std::string err;
    for (const json11::Json &envelope : envelopes()) {
      const json11::Json &data = envelope["data"];
      if (envelope["type"] == kFaceType && data["version"] == "1.0.2") {
        ++s.face_envelopes;
        for (const auto &face : data["result"].array_items())
          s.posed_faces += face["yaw"].is_number() ? 1 : 0;
      }
      if (envelope["type"] == kHandType && !data["result"]["gestures"].array_items().empty())
        ++s.gestures;
    }
    for (const auto &call : feedback_->calls()) {
      const json11::Json message = json11::Json::parse(call.get_string("message"), err);
      if (message["data"]["hands"].is_array())
        ++s.hand_payloads;
    }
    return s;
  }

  // The faces of the face result envelopes the pages got, in order.
  std::vector<json11::Json> faces() const
  {
    std::vector<json11::Json> out;
    for (const json11::Json &envelope : envelopes())
      if (envelope["type"] == kFaceType && envelope["data"]["version"] == "1.0.2")
        for (const auto &face : envelope["data"]["result"].array_items())
          out.push_back(face);
    return out;
  }

  // Lets frames pass until pred holds on what the pages got.
  bool wait_for(const std::function<bool(const Seen &)> &pred, std::chrono::milliseconds timeout = 20s) const
  {
    auto &host = ct::ObsHost::instance();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      host.drain_ui_tasks();
      if (pred(seen()))
        return true;
      host.wait_frames(1, 200ms);
    }
    return pred(seen());
  }

private:
  ac_test::ScratchDir dir_;
  int camera_width_, camera_height_;
  std::string plugin_, build_pose_, build_graph_;
  ct::ProcRecorder *camera_data_ = nullptr;
  ct::ProcRecorder *feedback_ = nullptr;
  std::unique_ptr<ct::Stage> stage_;
};

TEST(InstalledFolder, EveryPart)
{
  InstalledFolder folder({});
  ASSERT_NO_FATAL_FAILURE(folder.start());
  EXPECT_TRUE(folder.wait_for([](const Seen &s) { return s.posed_faces >= 3 && s.gestures >= 1; }))
      << folder.seen().posed_faces << " posed faces, " << folder.seen().gestures << " gestures\n"
      << ct::ObsHost::instance().log_text();
  EXPECT_TRUE(ct::library_loaded(folder.file(MediaPipe::kPoseModuleFile)));
  EXPECT_TRUE(ct::library_loaded(folder.file(kGraphModuleFile)));
  auto &host = ct::ObsHost::instance();
  EXPECT_EQ(host.log_count(kPoseUnavailable), 0u);
  EXPECT_EQ(host.log_count(kHandUnavailable), 0u);
}

TEST(InstalledFolder, NoHeadPoseModule)
{
  InstalledFolder folder({.pose = Left::Out});
  ASSERT_NO_FATAL_FAILURE(folder.start());
  // The faces go on without pose (as a face whose pose cannot be solved); hands are unaffected.
  EXPECT_TRUE(folder.wait_for([](const Seen &s) { return s.face_envelopes >= 5 && s.gestures >= 1; }))
      << folder.seen().face_envelopes << " face envelopes, " << folder.seen().gestures << " gestures";
  EXPECT_EQ(folder.seen().posed_faces, 0);
  // Looked for once, beside the plug-in only: the build tree's copy stays unopened.
  auto &host = ct::ObsHost::instance();
  EXPECT_EQ(host.log_count(kPoseUnavailable), 1u);
  EXPECT_EQ(host.log_count(folder.file(MediaPipe::kPoseModuleFile)), 1u);
  EXPECT_FALSE(ct::library_loaded(folder.build_pose()));
  EXPECT_EQ(host.log_count(kHandUnavailable), 0u);
}

TEST(InstalledFolder, NoHandGraphModule)
{
  InstalledFolder folder({.graph = Left::Out});
  ASSERT_NO_FATAL_FAILURE(folder.start());
  // The hand step goes on over the frames (its points payloads are empty); faces are unaffected.
  EXPECT_TRUE(folder.wait_for([](const Seen &s) { return s.posed_faces >= 3 && s.hand_payloads >= 3; }))
      << folder.seen().posed_faces << " posed faces, " << folder.seen().hand_payloads << " hand payloads";
  EXPECT_EQ(folder.seen().gestures, 0);
  auto &host = ct::ObsHost::instance();
  EXPECT_EQ(host.log_count(kHandUnavailable), 1u);
  EXPECT_EQ(host.log_count(folder.file(kGraphModuleFile)), 1u);
  EXPECT_TRUE(host.log_contains("[quintar ai-camera]init hand detector error: -1"));
  EXPECT_FALSE(ct::library_loaded(folder.build_graph()));
  EXPECT_EQ(host.log_count(kPoseUnavailable), 0u);
}

// Faces whose pose lies at yaw +-90 degrees, where the angle formulas give a NaN pitch, roll or
// both, replayed one after the other on a wide camera: each reaches the pages with 1000 for such
// an angle and every other angle within -90..90.
TEST(InstalledFolder, FacesWhosePoseAngleIsNotANumber)
{
  Parts parts;
  parts.camera_width = 640, parts.camera_height = 360;
  // Three library calls for each face, the last one from then on.
  const char *frames[] = {"frame 0-2\n", "frame 3-5\n", "frame 6-\n"};
  parts.faces.clear();
  std::vector<cv::Point2f> noses; // landmark 4 of each face: the canvas is the picture's size
  for (size_t i = 0; i < std::size(ac_test::kNanPoseFaces); ++i) {
    const std::string line = ac_test::nan_pose_face_line(ac_test::kNanPoseFaces[i]);
    parts.faces += frames[i] + line;
    noses.push_back(ac_test::replay_line_points(line, 640, 360).at(4));
  }
  InstalledFolder folder(parts);
  ASSERT_NO_FATAL_FAILURE(folder.start());
  const auto face_index = [&](const json11::Json &face) {
    const json11::Json &points = face["headSpecialEffectPoints"];
    for (size_t i = 0; i < noses.size(); ++i)
      if (points["lm4_se_x"].int_value() == static_cast<int>(noses[i].x) &&
          points["lm4_se_y"].int_value() == static_cast<int>(noses[i].y))
        return static_cast<int>(i);
    return -1;
  };
  const auto all_seen = [&] {
    std::set<int> seen;
    for (const json11::Json &face : folder.faces())
      seen.insert(face_index(face));
    return seen.count(0) && seen.count(1) && seen.count(2);
  };
  EXPECT_TRUE(folder.wait_for([&](const Seen &) { return all_seen(); }))
      << folder.faces().size() << " faces\n"
      << ct::ObsHost::instance().log_text();
  for (const json11::Json &face : folder.faces()) {
    const int index = face_index(face);
    ASSERT_GE(index, 0) << face.dump();
    const ac_test::NanPoseFace &expected = ac_test::kNanPoseFaces[index];
    EXPECT_EQ(face["yaw"].int_value(), 1000) << expected.file << ": " << face.dump();
    for (const auto &[angle, nan] :
         {std::pair{"pitch", expected.pitch_nan}, std::pair{"roll", expected.roll_nan}}) {
      const int value = face[angle].int_value();
      EXPECT_TRUE(nan ? value == 1000 : value >= -90 && value <= 90) << expected.file << ": " << face.dump();
    }
  }
}

} // namespace
