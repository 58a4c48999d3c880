#pragma once
// The user's camera: video capture device sources ("dshow_input", or the suite's own
// "quintar_dshow_input") and the camera items of a scene.

#include "common/obs/obs_source.hpp"

#include <utility>

namespace quintar {

inline constexpr const char *kDshowInputId = "dshow_input";
inline constexpr const char *kQuintarDshowInputId = "quintar_dshow_input";
// Settings keys of a capture source.
inline constexpr const char *kActiveKey = "active";
inline constexpr const char *kVideoDeviceIdKey = "video_device_id";
inline constexpr const char *kResolutionKey = "resolution";
inline constexpr const char *kResTypeKey = "res_type";
// The capture source's own procedure that switches the device on or off (bool "active").
inline constexpr const char *kActivateProc = "activate";

// Exactly "dshow_input" or "quintar_dshow_input".
bool is_camera_input_id(const char *kind_id);
// The text contains "usb" (lower case, byte-exact).
bool contains_usb(const char *text);
// The first item source, over the front end's scenes in order, of kind exactly "dshow_input"
// whose "video_device_id" contains "usb"; empty when none.
ObsSource find_usb_camera_source();

// Calls the capture source's "activate" procedure with "active" = active.
bool call_activate(obs_source_t *source, bool active);

class CameraSource : public ObsSource {
public:
  using ObsSource::ObsSource;
  CameraSource(ObsSource &&other) noexcept : ObsSource(std::move(other)) {}

  virtual const char *type_id() const;
  // A source is held and its kind id is type_id().
  virtual bool is_valid() const;
  virtual bool is_camera_input() const;
  virtual bool has_type_id() const;
  // The first item source whose kind id contains type_id().
  virtual ObsSource find_item_source_of_type() const;
  // Some item of kind exactly type_id() has "active" on.
  virtual bool has_active_item() const;
  // The "active" setting of source, or of the held source when null.
  virtual bool is_active(obs_source_t *source = nullptr) const;
  // Switches off ("activate" with false) every active "dshow_input" item source of this scene
  // whose device is device_id (after the walk).
  virtual void deactivate_device_users(const char *device_id);
  virtual void set_type_items_bounds(obs_bounds_type bounds_type);
};

class DshowSource : public ObsSource {
public:
  using ObsSource::ObsSource;
  DshowSource(ObsSource &&other) noexcept : ObsSource(std::move(other)) {}

  virtual const char *type_id() const;
  // A source is held and it is a camera input.
  virtual bool is_valid() const;
  virtual bool is_camera_input() const;
  virtual bool is_active() const;
};

} // namespace quintar
