/*
 * Turns the stored settings text into one ConfigLink per camera serial and writes that map back.
 * load reads the text from the profile, or from the global configuration when the profile has
 * none, and parses it as base64 JSON or plain JSON. An array becomes the serial map; a single
 * object is the older form, held in legacy_ until create hands it to the first new serial that is
 * not model 2. save writes the map as base64 of a JSON array, keeps or removes the legacy key, and
 * copies every text that could not be wholly read under free unreadable keys. current_ points into
 * the map and is moved to a replacement when a reload replaces that serial's link.
 */
#include "config_link_registry.hpp"

#include "common/obs/obs_api_loader.hpp"

#include <QByteArray>
#include <algorithm>
#include <obs-frontend-api.h>
#include <util/base.h>
#include <util/config-file.h>

namespace quintar::wc {

namespace {

// A null config and a missing key both read as empty, so callers test only one case.
std::string stored_value(config_t *config, const char *key)
{
  const char *v = config ? config_get_string(config, kProfileSection, key) : nullptr;
  return v ? v : "";
}

// A stored text is the base64 of JSON text, or JSON text itself; only an array (the map) or an
// object (the older single-object form) is settings.
bool parse_stored(const std::string &text, CJsonObject &json)
{
  // The base64-decoded form is tried before the text itself, so the plain text is used only when
  // the decoded form does not parse to an array or an object.
  const std::string decoded = QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
  for (const std::string *candidate : {&decoded, &text})
    if (json.Parse(*candidate) && (json.IsArray() || is_json_object(json)))
      return true;
  return false;
}

// Writes text under the first kUnreadableKey name that is free, unless one already holds it:
// text kept there in an earlier run is never written over.
void keep_beside(config_t *profile, const std::string &text)
{
  // The loop ends only at a slot holding this same text or at an empty slot. For example, when
  // "json_unreadable" and "json_unreadable_2" hold other texts, the text is written under
  // "json_unreadable_3".
  for (int n = 1;; ++n) {
    const std::string key = n == 1 ? kUnreadableKey : std::string(kUnreadableKey) + "_" + std::to_string(n);
    const std::string held = stored_value(profile, key.c_str());
    // The same text is already kept, so each save writes an unread text at most once.
    if (held == text)
      return;
    if (held.empty()) {
      config_set_string(profile, kProfileSection, key.c_str(), text.c_str());
      return;
    }
  }
}

} // namespace

ConfigLinkRegistry &ConfigLinkRegistry::instance()
{
  static ConfigLinkRegistry registry;
  return registry;
}

ConfigLink *ConfigLinkRegistry::create(int model, const std::string &serial)
{
  // An existing link is returned as it is, whatever model is passed.
  auto it = links_.find(serial);
  ConfigLink *link = nullptr;
  if (it != links_.end()) {
    link = it->second.get();
  } else {
    std::unique_ptr<ConfigLink> made;
    // A model 2 camera never takes the older settings; only other models do.
    if (model == 2) {
      made = std::make_unique<ConfigLink2C>();
    } else if (legacy_) {
      // Moving legacy_ out means only the first such serial gets the older settings; legacy_taken_
      // later makes save remove the legacy key.
      made = std::move(legacy_);
      legacy_taken_ = true;
    } else {
      made = std::make_unique<ConfigLink>();
    }
    link = made.get();
    links_[serial] = std::move(made);
  }
  ConfigLink *expected = nullptr;
  // current_ is set only while it is still null, so later calls to create leave the current link
  // alone.
  current_.compare_exchange_strong(expected, link);
  return link;
}

void ConfigLinkRegistry::select(const std::string &serial)
{
  // An unknown serial leaves the current link unchanged.
  auto it = links_.find(serial);
  if (it != links_.end())
    current_.store(it->second.get());
}

ConfigLink *ConfigLinkRegistry::find(const std::string &serial) const
{
  auto it = links_.find(serial);
  return it == links_.end() ? nullptr : it->second.get();
}

bool ConfigLinkRegistry::load()
{
  config_t *profile = obs_frontend_get_profile_config();
  config_t *source = profile;
  // The global configuration is read only when the profile holds no text, and source records where
  // the text came from so the legacy key is read from that same configuration.
  std::string text = stored_value(profile, kProfileKey);
  if (text.empty()) {
    config_t *global = ObsApiLoader::instance().obs_frontend_get_global_config();
    text = stored_value(global, kProfileKey);
    if (!text.empty())
      source = global;
  }
  // No stored text at all counts as a successful load.
  const bool read = text.empty() || load_text(text);
  // Older settings that no model 1 camera took yet wait beside the map.
  if (!legacy_) {
    const std::string legacy = stored_value(source, kLegacyKey);
    if (!legacy.empty())
      load_text(legacy, true);
  }
  return read;
}

bool ConfigLinkRegistry::load_text(const std::string &text, bool legacy_only)
{
  CJsonObject json;
  // Text that does not parse, or an array under the legacy key, is kept for save and the load
  // reports false.
  if (!parse_stored(text, json) || (legacy_only && json.IsArray())) {
    keep_unread(text, "could not be read");
    return false;
  }
  bool complete = true;
  if (json.IsArray()) {
    // Each array item describes one camera; an item that is not an object is skipped and marks the
    // text incomplete.
    for (int i = 0; i < json.GetArraySize(); ++i) {
      CJsonObject item;
      json.Get(i, item);
      if (!is_json_object(item)) {
        complete = false;
        continue;
      }
      const StoredFields f(item, &complete);
      std::string serial;
      // A missing or empty serial skips the item; a serial of another kind also clears complete
      // through StoredFields.
      if (!f.get("serial", serial) || serial.empty())
        continue;
      int32_t model = 1;
      f.get("model", model);
      std::unique_ptr<ConfigLink> link;
      if (model == 2) {
        link = std::make_unique<ConfigLink2C>(item, &complete);
        // Control rules read from a model 2 item are dropped.
        link->clear_control_rules();
      } else {
        link = std::make_unique<ConfigLink>(item, &complete);
      }
      // The old link is looked up before the assignment below destroys it, so current_ can move to
      // its replacement instead of pointing at freed memory.
      ConfigLink *replaced = find(serial);
      if (replaced && current_.load() == replaced)
        current_.store(link.get());
      // A later item with the same serial replaces an earlier one.
      links_[serial] = std::move(link);
    }
  } else {
    legacy_ = std::make_unique<ConfigLink>(json, &complete);
    legacy_text_ = text;
  }
  // The load still succeeds, but the whole text is kept for save so the values that could not be
  // read are not lost.
  if (!complete)
    keep_unread(text, "hold values that could not be read");
  return true;
}

void ConfigLinkRegistry::keep_unread(const std::string &text, const char *what)
{
  // A text already kept is skipped, so each distinct text gets one warning.
  if (std::find(unread_.begin(), unread_.end(), text) != unread_.end())
    return;
  unread_.push_back(text);
  blog(LOG_WARNING, "[quintar: webcam] stored camera settings %s; they are kept as stored under \"%s\"", what,
       kUnreadableKey);
}

std::string ConfigLinkRegistry::stored_text() const
{
  CJsonObject array;
  array.Parse("[]");
  for (const auto &[serial, link] : links_) {
    CJsonObject item;
    link->serialize(item);
    item.Add("model", static_cast<int32_t>(link->model()));
    item.Add("serial", serial);
    array.Add(item);
  }
  return QByteArray::fromStdString(array.ToString()).toBase64().toStdString();
}

void ConfigLinkRegistry::save()
{
  config_t *profile = obs_frontend_get_profile_config();
  if (!profile)
    return;
  config_set_string(profile, kProfileSection, kProfileKey, stored_text().c_str());
  // The older text is written back unchanged while no camera took it; once a camera took it in
  // this run, the key is removed so the next load does not hand it out again.
  if (legacy_)
    config_set_string(profile, kProfileSection, kLegacyKey, legacy_text_.c_str());
  else if (legacy_taken_)
    config_remove_value(profile, kProfileSection, kLegacyKey);
  for (const std::string &text : unread_)
    keep_beside(profile, text);
  // Writes through a temporary file and keeps a backup with the given extensions.
  config_save_safe(profile, "tmp", "bak");
}

void ConfigLinkRegistry::clear()
{
  // current_ is cleared before the links are destroyed so it never points at a freed link.
  current_.store(nullptr);
  links_.clear();
  legacy_.reset();
  legacy_text_.clear();
  legacy_taken_ = false;
  unread_.clear();
}

} // namespace quintar::wc
