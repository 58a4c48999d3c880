#pragma once
// Source kinds that stand in for the camera capture source and the suite's feedback browser
// source inside a test process.
//
// "dshow_input" and "quintar_dshow_input": asynchronous video sources fed by the test with BGRA
// frames; properties "video_device_id" (string list: item name = device name, value = device
// id), "res_type" (int list) and "resolution" (string list of "%dx%d" items of the selected
// device); settings "active", "video_device_id", "res_type", "resolution"; the procedure
// "void activate(bool active)" on the source's own procedure handler, which records each call and
// writes "active" into the source's settings.
//
// "Quinar_browser_source": a video source sized by its "width"/"height" settings (800x600 by
// default) that draws nothing.
//
// Kinds are registered once per process and cannot be removed; a test binary that needs a kind
// to be absent simply does not register it.

#include <obs.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace castkit::testing {

inline constexpr const char *kCameraKind = "dshow_input";
inline constexpr const char *kQuintarCameraKind = "quintar_dshow_input";
inline constexpr const char *kFeedbackKind = "Quinar_browser_source";

enum FakeKind : unsigned {
  kFakeCamera = 1u << 0,          // "dshow_input"
  kFakeQuintarCamera = 1u << 1,   // "quintar_dshow_input"
  kFakeFeedbackBrowser = 1u << 2, // "Quinar_browser_source"
  kAllFakeKinds = kFakeCamera | kFakeQuintarCamera | kFakeFeedbackBrowser,
};

// Registers the chosen kinds (each at most once per process; needs a started libobs).
void register_fake_kinds(unsigned kinds = kAllFakeKinds);
bool fake_kind_registered(FakeKind kind);

// ---- capture devices ---------------------------------------------------------------------
struct FakeCameraDevice {
  std::string name;                             // list item name
  std::string id;                               // list item value ("video_device_id")
  std::vector<std::pair<int, int>> resolutions; // offered by "resolution", in this order
};

// A device id in the capture source's encoding: name, ":\\?\", then the device path with every
// "#" written as "#22". bus "usb" gives "usb#22vid_<vid>&pid_<pid>&mi_00#22<instance>#22{guid}\global";
// any other bus gives "<bus>#22ven_<vid>&dev_<pid>#22<instance>#22{guid}\global".
std::string make_device_id(const std::string &name, const std::string &bus = "usb",
                           const std::string &vid = "1d6b", const std::string &pid = "0102",
                           const std::string &instance = "6&1a2b3c4d&0&0000");

// The devices every fake camera lists (process-wide; read whenever properties are built).
// Default: one USB camera "Castkit Test Camera" with 1920x1080, 1280x720 and 640x480.
void set_fake_camera_devices(std::vector<FakeCameraDevice> devices);
std::vector<FakeCameraDevice> fake_camera_devices();
void reset_fake_camera_devices();

// ---- camera sources ----------------------------------------------------------------------
// Creates a camera source of the given kind (kCameraKind or kQuintarCameraKind) with optional
// settings. Caller releases.
obs_source_t *create_fake_camera(const char *name, obs_data_t *settings = nullptr,
                                 const char *kind = kCameraKind);

// Feeds one BGRA frame (rows top to bottom, width * 4 bytes each) to a fake camera.
void fake_camera_output(obs_source_t *camera, uint32_t width, uint32_t height, const uint8_t *bgra);
// Feeds one frame of a single colour (0xAARRGGBB).
void fake_camera_output_color(obs_source_t *camera, uint32_t width, uint32_t height, uint32_t argb);

// Values of "active" passed to the camera's "activate" procedure, in call order.
std::vector<bool> fake_camera_activate_calls(obs_source_t *camera);
// How often the source's update callback ran (obs_source_update and the like).
int fake_camera_update_count(obs_source_t *camera);
// Whether a source is one of the fake cameras.
bool is_fake_camera(obs_source_t *source);

// ---- feedback source ---------------------------------------------------------------------
obs_source_t *create_fake_feedback(const char *name, obs_data_t *settings = nullptr);

} // namespace castkit::testing
