#pragma once
// Per-camera settings: preset positions, colour presets, stored image settings, the gesture
// switch, the chat-room notice frequency and the run-time screen mode; each object turns
// itself into a JSON object and is built back from one.

#include "common/json/cjson_object.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quintar::wc {

using neb::CJsonObject;

struct ImageSettings {
  float exposure_compensation = 0.0f; // EV
  bool auto_exposure = true;
  bool auto_white_balance = true;
  uint16_t wb_temperature = 5000;
  int16_t brightness = 50;
  uint16_t contrast = 50;
  uint16_t saturation = 50;
  uint16_t sharpness = 50;
  uint16_t iso = 800;
  int32_t shutter_speed = 30;

  bool operator==(const ImageSettings &) const = default;
};

struct PositionRule {
  std::string name;
  int32_t token = 0;
  int32_t duration = 0;
  int32_t panvalue = 0;
  int32_t titlvalue = 0;
  int32_t zoom = 0;
  int32_t index = -1;

  bool operator==(const PositionRule &) const = default;
};

struct ColorPreset {
  std::string name;
  ImageSettings settings;
};

struct ControlRule {
  int32_t func = 0; // 2: free control
  std::string name;
  int32_t token = 0;
  int32_t duration = 0;
  int32_t index = -1;
  int32_t roll_max = 0, roll_min = 0, tilt_max = 0, tilt_min = 0, pan_max = 0, pan_min = 0;
  int32_t pan = 0, titl = 0, zoom = 0;
};

inline constexpr int kFreeControlFunc = 2;
inline constexpr int kMaxPositions = 10;
inline constexpr int kMaxColorPresets = 4;

// Logged when a stored exposure compensation no float holds is read as the nearest one.
inline constexpr char kExposureBeyondRangeLog[] =
    "[quintar: webcam] stored exposure compensation beyond a float's range is read as %g";

// Reads the members of one stored object. A member present with a kind the reader does not
// take reads as missing and clears *complete (when given), so that the caller can keep the
// stored text it came from.
class StoredFields {
public:
  StoredFields(const CJsonObject &json, bool *complete) : json_(json), complete_(complete) {}
  template <class T> bool get(const std::string &key, T &out) const
  {
    if (json_.Get(key, out))
      return true;
    CJsonObject any;
    if (json_.Get(key, any))
      not_read();
    return false;
  }
  int32_t get_int(const std::string &key) const
  {
    int32_t v = 0;
    return get(key, v) ? v : 0;
  }
  // An array member: false when absent; a member of another kind is not read.
  bool get_array(const std::string &key, CJsonObject &out) const;
  void not_read() const
  {
    if (complete_)
      *complete_ = false;
  }

private:
  const CJsonObject &json_;
  bool *complete_;
};

// True for a JSON object (not an array, a scalar or nothing).
bool is_json_object(const CJsonObject &json);

// Image settings as stored ("_1" .. "_10") and read back over the defaults; a key of another
// kind keeps its default and clears *complete.
void write_image_settings(CJsonObject &out, const ImageSettings &settings);
ImageSettings read_image_settings(const CJsonObject &in, bool *complete = nullptr);

class ConfigLink {
public:
  ConfigLink() = default;
  // From a stored object; what cannot be read keeps its default and clears *complete.
  explicit ConfigLink(const CJsonObject &json, bool *complete = nullptr);
  ConfigLink(const ConfigLink &) = delete;
  ConfigLink &operator=(const ConfigLink &) = delete;
  virtual ~ConfigLink() = default;

  virtual bool serialize(CJsonObject &out);
  virtual int model() const { return 1; }

  // Positions (at most 10; names unique; a positive token unique).
  bool add_position(const PositionRule &rule);
  bool update_position(const std::string &name, const PositionRule &rule);
  void remove_position(const std::string &name);
  int move_up_position(const std::string &name);
  bool get_position(const std::string &name, PositionRule &out) const;
  void get_positions(std::vector<PositionRule> &out) const;
  std::vector<PositionRule> get_positions() const;
  int position_count() const;
  bool positions_full() const;
  std::string make_position_name() const;

  // Colour presets (at most 4; names unique).
  bool set_color_preset(const std::string &name, ColorPreset preset);
  // Renames old_name to new_name keeping its settings; refused when new_name is another
  // preset's name, empty, or old_name is unknown.
  bool rename_color_preset(const std::string &old_name, const std::string &new_name);
  bool remove_color_preset(const std::string &name);
  int move_up_color_preset(const std::string &name);
  bool get_color_preset(const std::string &name, ColorPreset &out) const;
  bool has_color_preset(const std::string &name) const;
  void get_color_presets(std::vector<ColorPreset> &out) const;
  std::vector<ColorPreset> get_color_presets() const;
  int color_preset_count() const;
  bool color_presets_full() const;
  std::string make_color_preset_name(const std::string &base) const;

  bool get_control_rule(int func, ControlRule &out) const;
  void clear_control_rules();

  ImageSettings &image_settings() { return image_settings_; }
  void set_image_settings(const ImageSettings &settings) { image_settings_ = settings; }
  void set_exposure_compensation(float v) { image_settings_.exposure_compensation = v; }
  void set_auto_exposure(bool v) { image_settings_.auto_exposure = v; }
  void set_auto_white_balance(bool v) { image_settings_.auto_white_balance = v; }
  void set_wb_temperature(uint16_t v) { image_settings_.wb_temperature = v; }
  void set_brightness(int16_t v) { image_settings_.brightness = v; }
  void set_contrast(uint16_t v) { image_settings_.contrast = v; }
  void set_saturation(uint16_t v) { image_settings_.saturation = v; }
  void set_sharpness(uint16_t v) { image_settings_.sharpness = v; }
  void set_iso(uint16_t v) { image_settings_.iso = v; }
  void set_shutter_speed(int32_t v) { image_settings_.shutter_speed = v; }

  bool all_gesture() const { return all_gesture_.load(); }
  void set_all_gesture(bool v) { all_gesture_.store(v); }
  int chatroom_notice_frequency() const;
  void set_chatroom_notice_frequency(int v) { chatroom_notice_frequency_.store(v); }
  int screen_mode() const { return screen_mode_.load(); }
  void set_screen_mode(int v) { screen_mode_.store(v); }

protected:
  // The members every model writes; ConfigLink adds "image_settings" before "all_gesture".
  void serialize_common(CJsonObject &out, bool with_image_settings);

private:
  int find_position_locked(const std::string &name) const;
  int find_color_locked(const std::string &name) const;

  std::map<int, ControlRule> control_rules_;
  mutable std::mutex control_mutex_;
  mutable std::mutex position_mutex_;
  std::array<PositionRule, kMaxPositions> positions_{};
  int position_count_ = 0;
  std::atomic<int> screen_mode_{0};
  std::atomic<int> chatroom_notice_frequency_{0};
  ImageSettings image_settings_;
  std::atomic<bool> all_gesture_{true};
  mutable std::mutex color_mutex_;
  std::array<ColorPreset, kMaxColorPresets> color_presets_{};
  int color_count_ = 0;
};

// Model 2: never writes "image_settings".
class ConfigLink2C : public ConfigLink {
public:
  using ConfigLink::ConfigLink;
  bool serialize(CJsonObject &out) override;
  int model() const override { return 2; }
};

} // namespace quintar::wc
