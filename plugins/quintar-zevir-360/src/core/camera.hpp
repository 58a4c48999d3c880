#pragma once
// One camera as the webcam plug-in sees it, and the helpers that find it among the current
// scene's sources and change the scene around it (resolution, canvas orientation, item fit).
// Everything here runs on the OBS UI thread.

#include <obs.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quintar::wc {

// Model of a device name: 1 "Quintar Camera" and "Quintar Webcam", 2 "Quintar Webcam 2", else 0.
int camera_model_from_name(const std::string &name);

struct Camera {
  int32_t model = 0;
  std::string name;      // "video_device_id" up to its first ':'
  std::string device_id; // the whole "video_device_id"
  std::string resolution;
  std::string device_text; // copied from the device object; always empty
  std::string serial;

  // Sets the name and the model that goes with it.
  void set_name(const std::string &value);
  // The name, with "-" and the serial's last 6 characters when the serial is longer than 6.
  std::string display_name() const;
  // Same camera: equal device ids, or equal names when this record has no device id.
  bool same_camera(const Camera &other) const;
};

// The camera record of a source; empty for null or a "video_device_id" without ':'.
// Logs "[quintar: webcam] source camera dev:%s" when log is set.
Camera camera_from_source(obs_source_t *source, bool log);
// The supported, configurable camera sources of the current scene, one per camera.
bool collect_scene_cameras(std::vector<Camera> &out);
// The current camera's source in the current scene, else the last "dshow_input" source, else
// null. Not referenced.
obs_source_t *find_webcam_source();
// Sets "res_type" 1 and, when it differs, "resolution"; true when the resolution changed.
bool set_camera_resolution(obs_source_t *source, const std::string &resolution);
// The profile's canvas is at least as high as wide (a square canvas counts as portrait).
bool is_portrait_canvas();
// 0 landscape, 1 portrait. Refused (false, nothing written) while any output runs.
bool switch_canvas_orientation(int mode);
void stretch_source_to_canvas(obs_scene_t *scene, obs_source_t *source);
void fit_source_to_canvas(obs_scene_t *scene, obs_source_t *source);

// Reset for tests: the collection logs source devices again.
void reset_scene_camera_logging();

} // namespace quintar::wc
