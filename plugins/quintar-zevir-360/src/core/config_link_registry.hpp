#pragma once
// The per-camera settings objects, one per serial, which of them is current, and their
// persistence in the profile section "quintar-webcam" (key "json"). UI thread only.

#include "config_link.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace quintar::wc {

inline constexpr char kProfileSection[] = "quintar-webcam";
inline constexpr char kProfileKey[] = "json";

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
  // neither base64 JSON nor JSON.
  bool load();
  void save();

  // The stored text of the current map (base64 of the compact JSON array).
  std::string stored_text() const;
  // Loads from a stored text (what load reads from the configuration).
  bool load_text(const std::string &text);
  // Forgets everything (tests).
  void clear();

private:
  ConfigLinkRegistry() = default;

  std::map<std::string, std::unique_ptr<ConfigLink>> links_;
  std::unique_ptr<ConfigLink> legacy_;
  std::atomic<ConfigLink *> current_{nullptr};
};

} // namespace quintar::wc
