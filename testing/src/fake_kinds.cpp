/*
 * Registers fake libobs input kinds for tests and gives helpers to drive and inspect them. The two
 * camera kinds share one set of callbacks. Each camera instance records calls made through its
 * "activate" procedure and counts updates. It lists devices from a process-wide table that tests
 * may replace or reset, and frames are pushed into it by the output helpers. The feedback kind
 * only reports a size taken from its settings. register_fake_kinds must run before sources of a
 * kind are created, and the inspection helpers return empty results for sources that are not a
 * registered fake camera.
 */
#include "castkit/testing/fake_kinds.hpp"

#include <util/platform.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace castkit::testing {
namespace {

std::mutex kinds_mutex;
// Bit set of the FakeKind values already registered, guarded by kinds_mutex, so each kind is
// passed to obs_register_source at most once per process.
unsigned registered_kinds = 0;

std::mutex devices_mutex;
// Function-local static, so the table exists on first use whatever the static initialisation
// order; callers must hold devices_mutex.
std::vector<FakeCameraDevice> &devices()
{
  static std::vector<FakeCameraDevice> list;
  return list;
}

// The table seen while no test has called set_fake_camera_devices: one device with three
// resolutions, listed in this order in the properties.
std::vector<FakeCameraDevice> default_devices()
{
  return {{"Castkit Test Camera",
           make_device_id("Castkit Test Camera"),
           {{1920, 1080}, {1280, 720}, {640, 480}}}};
}

// Separates an explicitly set empty list from no list at all: once set, even an empty table is
// returned instead of the defaults.
bool devices_set = false;

// Per-instance data of both camera kinds. activations is appended on the thread that calls the
// procedure and read by tests, hence the mutex; updates is a plain counter and needs only the
// atomic.
struct FakeCamera {
  obs_source_t *source = nullptr;
  std::mutex mutex;
  std::vector<bool> activations;
  std::atomic<int> updates{0};
};

const char *camera_name(void *)
{
  return "Castkit fake camera";
}

void camera_activate(void *data, calldata_t *cd)
{
  auto *cam = static_cast<FakeCamera *>(data);
  bool active = calldata_bool(cd, "active");
  {
    std::lock_guard lock(cam->mutex);
    cam->activations.push_back(active);
  }
  // Mirrors the last requested state into the source's own settings so tests can read it there
  // too; the reference from obs_source_get_settings is released right after.
  obs_data_t *settings = obs_source_get_settings(cam->source);
  obs_data_set_bool(settings, "active", active);
  obs_data_release(settings);
}

void *camera_create(obs_data_t *, obs_source_t *source)
{
  auto *cam = new FakeCamera;
  cam->source = source;
  // Registers the "activate" procedure on the source's handler with this instance as its data, so
  // camera_activate receives the FakeCamera created here.
  proc_handler_add(obs_source_get_proc_handler(source), "void activate(bool active)", camera_activate, cam);
  return cam;
}

void camera_destroy(void *data)
{
  delete static_cast<FakeCamera *>(data);
}

void camera_update(void *data, obs_data_t *)
{
  // Only counts calls; the settings themselves are ignored.
  static_cast<FakeCamera *>(data)->updates.fetch_add(1);
}

void camera_defaults(obs_data_t *settings)
{
  obs_data_set_default_bool(settings, "active", true);
  obs_data_set_default_int(settings, "res_type", 0);
  obs_data_set_default_string(settings, "video_device_id", "");
  obs_data_set_default_string(settings, "resolution", "");
}

// Fills "resolution" with the items of the device selected in settings (the first device when
// none is selected or the id is unknown).
void fill_resolutions(obs_properties_t *props, obs_data_t *settings)
{
  obs_property_t *list = obs_properties_get(props, "resolution");
  if (!list)
    return;
  obs_property_list_clear(list);
  const char *selected = settings ? obs_data_get_string(settings, "video_device_id") : "";
  auto all = fake_camera_devices();
  // all is a local copy, so these pointers stay valid for the whole function even if another
  // thread replaces the table; the last device whose id matches wins, otherwise the first one is
  // used.
  const FakeCameraDevice *device = all.empty() ? nullptr : &all.front();
  for (auto &d : all)
    if (d.id == selected)
      device = &d;
  if (!device)
    return;
  // Each size becomes an item whose label and value are both WxH, e.g. {1280, 720} gives
  // "1280x720".
  for (auto [w, h] : device->resolutions) {
    char text[64];
    snprintf(text, sizeof(text), "%dx%d", w, h);
    obs_property_list_add_string(list, text, text);
  }
}

bool device_modified(obs_properties_t *props, obs_property_t *, obs_data_t *settings)
{
  fill_resolutions(props, settings);
  // Returning true asks the properties view to refresh, so the rebuilt resolution list is shown.
  return true;
}

obs_properties_t *camera_properties(void *data)
{
  auto *cam = static_cast<FakeCamera *>(data);
  obs_properties_t *props = obs_properties_create();
  // The device list is filled from fake_camera_devices when the properties are built; a later
  // set_fake_camera_devices shows up only in newly built properties.
  obs_property_t *dev = obs_properties_add_list(props, "video_device_id", "Device", OBS_COMBO_TYPE_LIST,
                                                OBS_COMBO_FORMAT_STRING);
  for (auto &d : fake_camera_devices())
    obs_property_list_add_string(dev, d.name.c_str(), d.id.c_str());
  obs_property_set_modified_callback(dev, device_modified);

  obs_property_t *res_type = obs_properties_add_list(props, "res_type", "Resolution/FPS Type",
                                                     OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  obs_property_list_add_int(res_type, "Device Default", 0);
  obs_property_list_add_int(res_type, "Custom", 1);

  obs_properties_add_list(props, "resolution", "Resolution", OBS_COMBO_TYPE_EDITABLE,
                          OBS_COMBO_FORMAT_STRING);
  // data is null when properties are requested for the kind rather than for an instance;
  // fill_resolutions is then given no settings.
  obs_data_t *settings = cam ? obs_source_get_settings(cam->source) : nullptr;
  fill_resolutions(props, settings);
  obs_data_release(settings);
  return props;
}

// An input kind's record with the life-cycle callbacks every fake kind has.
obs_source_info input_info(const char *id, uint32_t flags, const char *(*get_name)(void *),
                           void *(*create)(obs_data_t *, obs_source_t *), void (*destroy)(void *),
                           void (*update)(void *, obs_data_t *), void (*get_defaults)(obs_data_t *))
{
  obs_source_info info{};
  info.id = id;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = flags;
  info.get_name = get_name;
  info.create = create;
  info.destroy = destroy;
  info.update = update;
  info.get_defaults = get_defaults;
  return info;
}

// Both camera kinds are built here and differ only in id; async video means frames arrive through
// obs_source_output_video rather than a render callback.
obs_source_info camera_info(const char *id)
{
  obs_source_info info = input_info(id, OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE, camera_name,
                                    camera_create, camera_destroy, camera_update, camera_defaults);
  info.get_properties = camera_properties;
  return info;
}

// Settings arrive on the thread that updates the source while the graphics thread asks for the
// size.
struct Feedback {
  std::atomic<uint32_t> width{800};
  std::atomic<uint32_t> height{600};
};

const char *feedback_name(void *)
{
  return "Castkit fake feedback";
}

void feedback_update(void *data, obs_data_t *settings)
{
  auto *f = static_cast<Feedback *>(data);
  // Each update replaces both sizes; thanks to the defaults below an unset setting reads as 800 or
  // 600.
  f->width = (uint32_t)obs_data_get_int(settings, "width");
  f->height = (uint32_t)obs_data_get_int(settings, "height");
}

void *feedback_create(obs_data_t *settings, obs_source_t *)
{
  auto *f = new Feedback;
  // Applies the creation settings at once so the size is right before any update call.
  feedback_update(f, settings);
  return f;
}

void feedback_destroy(void *data)
{
  delete static_cast<Feedback *>(data);
}
void feedback_defaults(obs_data_t *settings)
{
  obs_data_set_default_int(settings, "width", 800);
  obs_data_set_default_int(settings, "height", 600);
}
uint32_t feedback_width(void *data)
{
  return static_cast<Feedback *>(data)->width;
}
uint32_t feedback_height(void *data)
{
  return static_cast<Feedback *>(data)->height;
}
// Draws nothing; with custom draw the source contributes only its width and height.
void feedback_render(void *, gs_effect_t *) {}

FakeCamera *camera_data(obs_source_t *source)
{
  // Checks the kind first, so the data pointer is only reinterpreted for sources made by the
  // camera callbacks above; any other source gives null.
  return is_fake_camera(source) ? static_cast<FakeCamera *>(obs_obj_get_data(source)) : nullptr;
}

} // namespace

void register_fake_kinds(unsigned kinds)
{
  std::lock_guard lock(kinds_mutex);
  // Only kinds asked for and not yet registered are handled, e.g. asking for camera and feedback
  // after camera was registered registers only feedback.
  unsigned todo = kinds & ~registered_kinds;
  if (todo & kFakeCamera) {
    obs_source_info info = camera_info(kCameraKind);
    obs_register_source(&info);
  }
  if (todo & kFakeQuintarCamera) {
    obs_source_info info = camera_info(kQuintarCameraKind);
    obs_register_source(&info);
  }
  if (todo & kFakeFeedbackBrowser) {
    obs_source_info info = input_info(kFeedbackKind, OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW, feedback_name,
                                      feedback_create, feedback_destroy, feedback_update, feedback_defaults);
    info.get_width = feedback_width;
    info.get_height = feedback_height;
    info.video_render = feedback_render;
    obs_register_source(&info);
  }
  // Updated after the registrations and under the same lock, so concurrent callers cannot register
  // a kind twice.
  registered_kinds |= todo;
}

bool fake_kind_registered(FakeKind kind)
{
  std::lock_guard lock(kinds_mutex);
  // True only if every bit of kind is registered, so a combined mask needs all its members.
  return (registered_kinds & kind) == (unsigned)kind;
}

std::string make_device_id(const std::string &name, const std::string &bus, const std::string &vid,
                           const std::string &pid, const std::string &instance)
{
  const std::string guid = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  // A bus of "usb" yields usb#22vid_V&pid_P&mi_00; any other bus B yields B#22ven_V&dev_P, with V
  // and P the vid and pid strings.
  std::string path =
      bus == "usb" ? "usb#22vid_" + vid + "&pid_" + pid + "&mi_00" : bus + "#22ven_" + vid + "&dev_" + pid;
  // The result joins the name, a colon, the prefix \\?\, the bus path, the instance and the fixed
  // suffix, with #22 between the last three.
  return name + ":\\\\?\\" + path + "#22" + instance + "#22" + guid;
}

void set_fake_camera_devices(std::vector<FakeCameraDevice> list)
{
  std::lock_guard lock(devices_mutex);
  devices() = std::move(list);
  devices_set = true;
}

std::vector<FakeCameraDevice> fake_camera_devices()
{
  std::lock_guard lock(devices_mutex);
  // Returns a copy, so callers may keep or iterate it without holding the lock.
  return devices_set ? devices() : default_devices();
}

void reset_fake_camera_devices()
{
  std::lock_guard lock(devices_mutex);
  devices().clear();
  // Clearing the flag makes fake_camera_devices return the defaults again.
  devices_set = false;
}

obs_source_t *create_fake_camera(const char *name, obs_data_t *settings, const char *kind)
{
  return obs_source_create(kind, name, settings, nullptr);
}

bool is_fake_camera(obs_source_t *source)
{
  const char *id = source ? obs_source_get_id(source) : nullptr;
  if (!id)
    return false;
  // A matching id only counts while its kind is registered.
  if (strcmp(id, kCameraKind) == 0)
    return fake_kind_registered(kFakeCamera);
  if (strcmp(id, kQuintarCameraKind) == 0)
    return fake_kind_registered(kFakeQuintarCamera);
  return false;
}

void fake_camera_output(obs_source_t *camera, uint32_t width, uint32_t height, const uint8_t *bgra)
{
  obs_source_frame frame{};
  frame.data[0] = const_cast<uint8_t *>(bgra);
  // Packed BGRA has four bytes per pixel and no row padding, so bgra must hold width*height*4
  // bytes.
  frame.linesize[0] = width * 4;
  frame.width = width;
  frame.height = height;
  frame.format = VIDEO_FORMAT_BGRA;
  frame.full_range = true;
  frame.timestamp = os_gettime_ns();
  obs_source_output_video(camera, &frame);
}

void fake_camera_output_color(obs_source_t *camera, uint32_t width, uint32_t height, uint32_t argb)
{
  // Bytes are written low byte first, which turns an ARGB word into BGRA order: 0xFF336699 gives
  // 0x99, 0x66, 0x33, 0xFF, i.e. blue 0x99, green 0x66, red 0x33, alpha 0xFF.
  std::vector<uint8_t> pixels((size_t)width * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i + 0] = argb & 0xFF;
    pixels[i + 1] = (argb >> 8) & 0xFF;
    pixels[i + 2] = (argb >> 16) & 0xFF;
    pixels[i + 3] = (argb >> 24) & 0xFF;
  }
  fake_camera_output(camera, width, height, pixels.data());
}

std::vector<bool> fake_camera_activate_calls(obs_source_t *camera)
{
  // A source that is not a registered fake camera yields an empty list instead of a cast of
  // foreign data.
  FakeCamera *cam = camera_data(camera);
  if (!cam)
    return {};
  std::lock_guard lock(cam->mutex);
  // Copied under the lock because camera_activate may append concurrently.
  return cam->activations;
}

int fake_camera_update_count(obs_source_t *camera)
{
  FakeCamera *cam = camera_data(camera);
  // Returns 0 for sources that are not fake cameras, which a caller cannot tell apart from a
  // camera never updated.
  return cam ? cam->updates.load() : 0;
}

obs_source_t *create_fake_feedback(const char *name, obs_data_t *settings)
{
  return obs_source_create(kFeedbackKind, name, settings, nullptr);
}

} // namespace castkit::testing
