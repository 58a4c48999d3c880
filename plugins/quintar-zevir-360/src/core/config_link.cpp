/*
 * Stores one camera's settings and reads and writes them as JSON: position rules, control rules,
 * colour presets, image settings, the chat-room notice frequency and the gesture switch. Position
 * and colour lists sit in fixed arrays with a count, each under its own mutex, and their names are
 * kept unique so that a save and a later load keep every entry. The constructor rebuilds positions
 * through add_position and colour presets by name, while serialize_common writes everything back.
 * ConfigLink2C writes the same data without the image settings. Image settings use the keys "_1"
 * to "_10".
 */
#include "config_link.hpp"

#include <util/base.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace quintar::wc {

namespace {

// The stored lists keep their entries in the first count places of a fixed array.

// The place of the entry of that name; -1 when there is none.
template <class Entry, size_t N>
int find_named(const std::array<Entry, N> &entries, int count, const std::string &name)
{
  // A linear scan over the used places only; the slots past count are never compared.
  for (int i = 0; i < count; ++i)
    if (entries[i].name == name)
      return i;
  return -1;
}

// Removes the entry of that name and closes the gap; false when there is none.
template <class Entry, size_t N>
bool remove_named(std::array<Entry, N> &entries, int &count, const std::string &name)
{
  int at = find_named(entries, count, name);
  if (at < 0)
    return false;
  // Shifts the later entries down one place and resets the freed last slot. With count 3 and at 0,
  // the result is [e1, e2, Entry{}] and count becomes 2.
  for (int i = at; i + 1 < count; ++i)
    entries[i] = entries[i + 1];
  entries[--count] = Entry{};
  return true;
}

// Swaps the entry of that name with the one above it: its new place, or -1 when it is the
// first or there is none.
template <class Entry, size_t N>
int move_up_named(std::array<Entry, N> &entries, int count, const std::string &name)
{
  int at = find_named(entries, count, name);
  // The first entry (at 0) and a missing name both return -1 and change nothing. An entry at place
  // 2 swaps with place 1 and returns 1.
  if (at <= 0)
    return -1;
  std::swap(entries[at], entries[at - 1]);
  return at - 1;
}

// The stored exposure compensation, any number. A value beyond a float's range is brought to
// the nearest float, so that what is written back reads again; the log says so.
bool read_exposure(const CJsonObject &in, const StoredFields &f, float &out)
{
  double value = 0;
  float ev = 0;
  int64_t ev_int = 0;
  // A float read is tried first. Only when that fails is the member read as a 64-bit integer.
  if (in.Get("_1", ev)) {
    value = ev;
  } else if (f.get("_1", ev_int)) {
    // An integral EV comes back as an integer; its text also tells an unsigned one exactly.
    CJsonObject member;
    in.Get("_1", member);
    const std::string text = member.ToString();
    value = static_cast<double>(ev_int);
    // from_chars overwrites value only when the text parses. Otherwise the integer cast stays.
    std::from_chars(text.data(), text.data() + text.size(), value);
  } else {
    return false;
  }
  // Written as a negated comparison, so a NaN also counts as beyond and becomes ±FLT_MAX by its
  // sign.
  const bool beyond = !(std::fabs(value) <= FLT_MAX);
  out = beyond ? std::copysign(FLT_MAX, static_cast<float>(value)) : static_cast<float>(value);
  if (beyond)
    blog(LOG_WARNING, kExposureBeyondRangeLog, static_cast<double>(out));
  return true;
}

} // namespace

bool StoredFields::get_array(const std::string &key, CJsonObject &out) const
{
  if (!json_.Get(key, out))
    return false;
  if (out.IsArray())
    return true;
  not_read();
  return false;
}

bool is_json_object(const CJsonObject &json)
{
  // The empty check comes before front(); an object is recognised only by its text starting with
  // '{', so arrays and scalars give false.
  return !json.IsEmpty() && json.ToString().front() == '{';
}

void write_image_settings(CJsonObject &out, const ImageSettings &s)
{
  // Exposure compensation is written as a double and shutter speed as a 64-bit integer; every
  // other field is written as a 32-bit integer, and the booleans as 0 or 1.
  out.Add("_1", static_cast<double>(s.exposure_compensation));
  out.Add("_2", static_cast<int32_t>(s.auto_exposure ? 1 : 0));
  out.Add("_3", static_cast<int32_t>(s.auto_white_balance ? 1 : 0));
  out.Add("_4", static_cast<int32_t>(s.wb_temperature));
  out.Add("_5", static_cast<int32_t>(s.brightness));
  out.Add("_6", static_cast<int32_t>(s.contrast));
  out.Add("_7", static_cast<int32_t>(s.saturation));
  out.Add("_8", static_cast<int32_t>(s.sharpness));
  out.Add("_9", static_cast<int32_t>(s.iso));
  out.Add("_10", static_cast<int64_t>(s.shutter_speed));
}

ImageSettings read_image_settings(const CJsonObject &in, bool *complete)
{
  // Missing fields keep the ImageSettings defaults.
  const StoredFields f(in, complete);
  ImageSettings s;
  read_exposure(in, f, s.exposure_compensation);
  int32_t v = 0;
  if (f.get("_2", v))
    s.auto_exposure = v != 0;
  if (f.get("_3", v))
    s.auto_white_balance = v != 0;
  // These casts keep only the low bits of the field's width: a stored 70000 read as uint16_t
  // becomes 4464.
  if (f.get("_4", v))
    s.wb_temperature = static_cast<uint16_t>(v);
  if (f.get("_5", v))
    s.brightness = static_cast<int16_t>(v);
  if (f.get("_6", v))
    s.contrast = static_cast<uint16_t>(v);
  if (f.get("_7", v))
    s.saturation = static_cast<uint16_t>(v);
  if (f.get("_8", v))
    s.sharpness = static_cast<uint16_t>(v);
  if (f.get("_9", v))
    s.iso = static_cast<uint16_t>(v);
  if (f.get("_10", v))
    s.shutter_speed = v;
  return s;
}

ConfigLink::ConfigLink(const CJsonObject &json, bool *complete)
{
  const StoredFields f(json, complete);
  chatroom_notice_frequency_.store(f.get_int("chatroom_notice_frequency"));

  CJsonObject positions;
  if (f.get_array("position_rules", positions)) {
    for (int i = 0; i < positions.GetArraySize(); ++i) {
      CJsonObject item;
      positions.Get(i, item);
      // A non-object item is reported through not_read and skipped, while an object without a name
      // is skipped without that report.
      if (!is_json_object(item)) {
        f.not_read();
        continue;
      }
      const StoredFields p(item, complete);
      PositionRule rule;
      if (!p.get("name", rule.name) || rule.name.empty())
        continue;
      rule.token = p.get_int("token");
      rule.duration = p.get_int("duration");
      rule.panvalue = p.get_int("panvalue");
      rule.titlvalue = p.get_int("titlvalue");
      rule.zoom = p.get_int("zoom");
      // The stored index is not read back; every loaded rule starts with -1.
      rule.index = -1;
      // add_position drops rules with a repeated name or positive token and any beyond
      // kMaxPositions, so a bad file cannot break those rules.
      add_position(rule);
    }
  }

  CJsonObject image;
  if (f.get("image_settings", image)) {
    if (is_json_object(image))
      image_settings_ = read_image_settings(image, complete);
    else
      f.not_read();
  }

  int32_t gesture = 0;
  // A missing "all_gesture" means on; a stored value counts as on only when it is exactly 1.
  all_gesture_.store(f.get("all_gesture", gesture) ? gesture == 1 : true);

  CJsonObject presets;
  if (f.get_array("color_presets", presets)) {
    for (int i = 0; i < presets.GetArraySize(); ++i) {
      CJsonObject item;
      presets.Get(i, item);
      if (!is_json_object(item)) {
        f.not_read();
        continue;
      }
      ColorPreset preset;
      if (!StoredFields(item, complete).get("name", preset.name) || preset.name.empty())
        continue;
      preset.settings = read_image_settings(item, complete);
      // A later preset with an earlier one's name replaces it in place; new names beyond
      // kMaxColorPresets are dropped.
      int at = find_color_locked(preset.name);
      if (at >= 0)
        color_presets_[at] = preset;
      else if (color_count_ < kMaxColorPresets)
        color_presets_[color_count_++] = preset;
    }
  }
}

void ConfigLink::serialize_common(CJsonObject &out, bool with_image_settings)
{
  // get_positions takes position_mutex_ itself, and each list is read under its own lock in turn,
  // so no two mutexes are held at once.
  std::vector<PositionRule> positions = get_positions();
  // Positions and control rules are written only when non-empty, while colour presets are always
  // written.
  if (!positions.empty()) {
    CJsonObject array;
    for (const PositionRule &p : positions) {
      CJsonObject item;
      item.Add("name", p.name);
      item.Add("token", p.token);
      item.Add("duration", p.duration);
      item.Add("panvalue", p.panvalue);
      item.Add("titlvalue", p.titlvalue);
      item.Add("zoom", p.zoom);
      item.Add("index", p.index);
      array.Add(item);
    }
    out.Add("position_rules", array);
  }
  {
    std::lock_guard<std::mutex> lock(control_mutex_);
    if (!control_rules_.empty()) {
      CJsonObject array;
      // Rules come out in ascending func order, the map's order; the keys "titl", "r_min" and the
      // others are written as they stand.
      for (const auto &[func, r] : control_rules_) {
        CJsonObject item, camera;
        item.Add("func", r.func);
        item.Add("name", r.name);
        item.Add("token", r.token);
        item.Add("duration", r.duration);
        item.Add("index", r.index);
        camera.Add("pan", r.pan);
        camera.Add("titl", r.titl);
        camera.Add("zoom", r.zoom);
        camera.Add("r_min", r.roll_min);
        camera.Add("r_max", r.roll_max);
        camera.Add("t_min", r.tilt_min);
        camera.Add("t_max", r.tilt_max);
        camera.Add("p_min", r.pan_min);
        camera.Add("p_max", r.pan_max);
        item.Add("camera", camera);
        array.Add(item);
      }
      out.Add("control_rules", array);
    }
  }
  // Written through the accessor, so a stored 0 is saved as 30.
  out.Add("chatroom_notice_frequency", static_cast<int32_t>(chatroom_notice_frequency()));
  {
    CJsonObject array;
    // Parsing "[]" makes the member an array even when no preset is added.
    array.Parse("[]");
    std::lock_guard<std::mutex> lock(color_mutex_);
    for (int i = 0; i < color_count_; ++i) {
      CJsonObject item;
      write_image_settings(item, color_presets_[i].settings);
      item.Add("name", color_presets_[i].name);
      array.Add(item);
    }
    out.Add("color_presets", array);
  }
  if (with_image_settings) {
    CJsonObject image;
    write_image_settings(image, image_settings_);
    out.Add("image_settings", image);
  }
  out.Add("all_gesture", static_cast<int32_t>(all_gesture() ? 1 : 0));
}

bool ConfigLink::serialize(CJsonObject &out)
{
  serialize_common(out, true);
  return true;
}

bool ConfigLink2C::serialize(CJsonObject &out)
{
  serialize_common(out, false);
  return true;
}

// ---- positions ---------------------------------------------------------------------------

int ConfigLink::find_position_locked(const std::string &name) const
{
  return find_named(positions_, position_count_, name);
}

bool ConfigLink::add_position(const PositionRule &rule)
{
  // An empty name is rejected before the lock is taken.
  if (rule.name.empty())
    return false;
  std::lock_guard<std::mutex> lock(position_mutex_);
  if (position_count_ >= kMaxPositions)
    return false;
  for (int i = 0; i < position_count_; ++i)
    if (positions_[i].name == rule.name || (rule.token > 0 && positions_[i].token == rule.token))
      return false;
  positions_[position_count_++] = rule;
  return true;
}

bool ConfigLink::update_position(const std::string &name, const PositionRule &rule)
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  int at = find_position_locked(name);
  if (at < 0)
    return false;
  // The rule's own place is skipped, so keeping the same name or token is allowed.
  for (int i = 0; i < position_count_; ++i) {
    if (i == at)
      continue;
    // A positive token stays unique, and a rename may not take another position's name
    // (the next load would drop one of the two).
    if ((rule.token > 0 && positions_[i].token == rule.token) || positions_[i].name == rule.name)
      return false;
  }
  // Checked only after the duplicate scan; either failure leaves the list unchanged.
  if (rule.name.empty())
    return false;
  positions_[at] = rule;
  return true;
}

void ConfigLink::remove_position(const std::string &name)
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  // A missing name changes nothing.
  remove_named(positions_, position_count_, name);
}

int ConfigLink::move_up_position(const std::string &name)
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  return move_up_named(positions_, position_count_, name);
}

bool ConfigLink::get_position(const std::string &name, PositionRule &out) const
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  int at = find_position_locked(name);
  if (at < 0)
    return false;
  out = positions_[at];
  return true;
}

void ConfigLink::get_positions(std::vector<PositionRule> &out) const
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  out.assign(positions_.begin(), positions_.begin() + position_count_);
}

std::vector<PositionRule> ConfigLink::get_positions() const
{
  std::vector<PositionRule> out;
  get_positions(out);
  return out;
}

int ConfigLink::position_count() const
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  return position_count_;
}

bool ConfigLink::positions_full() const
{
  return position_count() >= kMaxPositions;
}

std::string ConfigLink::make_position_name() const
{
  std::lock_guard<std::mutex> lock(position_mutex_);
  std::string name;
  for (int n = 1;; ++n) {
    // Returns the first free "Position n": with "Position 1" and "Position 2" taken, it gives
    // "Position 3". At n 998 it returns "Position 998" even when that name is taken.
    name = "Position " + std::to_string(n);
    if (n >= 998 || find_position_locked(name) < 0)
      return name;
  }
}

// ---- colour presets ----------------------------------------------------------------------

int ConfigLink::find_color_locked(const std::string &name) const
{
  return find_named(color_presets_, color_count_, name);
}

bool ConfigLink::set_color_preset(const std::string &name, ColorPreset preset)
{
  if (name.empty())
    return false;
  // An empty preset name means the preset keeps the name it is stored under.
  if (preset.name.empty())
    preset.name = name;
  std::lock_guard<std::mutex> lock(color_mutex_);
  int at = find_color_locked(name);
  // name picks the slot to overwrite, and preset.name is the name it will carry.
  if (at >= 0) {
    // Renaming onto another preset's name would lose one of them at the next load.
    int other = find_color_locked(preset.name);
    if (other >= 0 && other != at)
      return false;
    color_presets_[at] = std::move(preset);
    return true;
  }
  // For a new preset, name is only looked up: the entry is stored under preset.name. A full list
  // or a preset.name already in use is rejected.
  if (color_count_ >= kMaxColorPresets || find_color_locked(preset.name) >= 0)
    return false;
  color_presets_[color_count_++] = std::move(preset);
  return true;
}

bool ConfigLink::rename_color_preset(const std::string &old_name, const std::string &new_name)
{
  if (new_name.empty())
    return false;
  ColorPreset preset;
  if (!get_color_preset(old_name, preset))
    return false;
  preset.name = new_name;
  // Goes through set_color_preset with the old name as key, so a new_name that another preset
  // already has is refused there.
  return set_color_preset(old_name, preset);
}

bool ConfigLink::remove_color_preset(const std::string &name)
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  return remove_named(color_presets_, color_count_, name);
}

int ConfigLink::move_up_color_preset(const std::string &name)
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  return move_up_named(color_presets_, color_count_, name);
}

bool ConfigLink::get_color_preset(const std::string &name, ColorPreset &out) const
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  int at = find_color_locked(name);
  if (at < 0)
    return false;
  out = color_presets_[at];
  return true;
}

bool ConfigLink::has_color_preset(const std::string &name) const
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  return find_color_locked(name) >= 0;
}

void ConfigLink::get_color_presets(std::vector<ColorPreset> &out) const
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  out.assign(color_presets_.begin(), color_presets_.begin() + color_count_);
}

std::vector<ColorPreset> ConfigLink::get_color_presets() const
{
  std::vector<ColorPreset> out;
  get_color_presets(out);
  return out;
}

int ConfigLink::color_preset_count() const
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  return color_count_;
}

bool ConfigLink::color_presets_full() const
{
  return color_preset_count() >= kMaxColorPresets;
}

std::string ConfigLink::make_color_preset_name(const std::string &base) const
{
  std::lock_guard<std::mutex> lock(color_mutex_);
  // The base itself when free, else the first free "base 1", "base 2" and so on, with no upper
  // bound.
  if (find_color_locked(base) < 0)
    return base;
  for (int n = 1;; ++n) {
    std::string name = base + " " + std::to_string(n);
    if (find_color_locked(name) < 0)
      return name;
  }
}

// ---- control rules and atomics -----------------------------------------------------------

bool ConfigLink::get_control_rule(int func, ControlRule &out) const
{
  std::lock_guard<std::mutex> lock(control_mutex_);
  auto it = control_rules_.find(func);
  // out is left untouched when func has no rule.
  if (it == control_rules_.end())
    return false;
  out = it->second;
  return true;
}

void ConfigLink::clear_control_rules()
{
  std::lock_guard<std::mutex> lock(control_mutex_);
  control_rules_.clear();
}

int ConfigLink::chatroom_notice_frequency() const
{
  int v = chatroom_notice_frequency_.load();
  // 0 stands for the default of 30.
  return v == 0 ? 30 : v;
}

} // namespace quintar::wc
