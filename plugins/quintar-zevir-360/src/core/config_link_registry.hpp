#pragma once
// The per-camera settings objects, one per serial, which of them is current, and their
// persistence in the profile section "quintar-webcam" (key "json"). UI thread only.

#include "config_link.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quintar::wc {

inline constexpr char kProfileSection[] = "quintar-webcam";
inline constexpr char kProfileKey[] = "json";
// Beside the map, in the same section: settings of the older single-object form that no model 1
// camera took yet, as they were stored.
inline constexpr char kLegacyKey[] = "json_legacy";
// Beside the map: stored text that could not be read, or not wholly, as it was stored; a
// second such text goes under kUnreadableKey "_2", and so on.
inline constexpr char kUnreadableKey[] = "json_unreadable";

class ConfigLinkRegistry {
public:
  static ConfigLinkRegistry &instance();

  // The settings of that serial, made when missing (model 2: ConfigLink2C; else the settings
  // of the older single-object form when stored, else a new ConfigLink). The first one made
  // becomes current.
  ConfigLink *create(int model, const std::string &serial);
  void select(const std::string &serial);
  ConfigLink *current() const { return current_.load(); }
  ConfigLink *find(const std::string &serial) const;

  // From the profile (global configuration as fallback); false when the stored text is
  // neither base64 JSON nor JSON. Text that could not be read, or not wholly, is kept for save.
  bool load();
  // Writes the map; beside it the older settings while no model 1 camera took them, and the
  // stored text that could not be read (never over text kept there before).
  void save();

  // The stored text of the current map (base64 of the compact JSON array).
  std::string stored_text() const;
  // Loads from a stored text (what load reads from the configuration); legacy_only takes only
  // the older single-object form.
  bool load_text(const std::string &text, bool legacy_only = false);
  // Forgets everything (tests).
  void clear();

private:
  ConfigLinkRegistry() = default;
  // Keeps a stored text for save and logs one warning for it.
  void keep_unread(const std::string &text, const char *what);

  std::map<std::string, std::unique_ptr<ConfigLink>> links_;
  std::unique_ptr<ConfigLink> legacy_;
  std::string legacy_text_;   // the stored text legacy_ came from
  bool legacy_taken_ = false; // a model 1 camera took legacy_ in this run
  std::vector<std::string> unread_;
  std::atomic<ConfigLink *> current_{nullptr};
};

} // namespace quintar::wc
