#include "config_link_registry.hpp"

#include "common/obs/obs_api_loader.hpp"

#include <QByteArray>
#include <obs-frontend-api.h>
#include <util/config-file.h>

namespace quintar::wc {

ConfigLinkRegistry &ConfigLinkRegistry::instance()
{
  static ConfigLinkRegistry registry;
  return registry;
}

ConfigLink *ConfigLinkRegistry::create(int model, const std::string &serial)
{
  auto it = links_.find(serial);
  ConfigLink *link = nullptr;
  if (it != links_.end()) {
    link = it->second.get();
  } else {
    std::unique_ptr<ConfigLink> made;
    if (model == 2)
      made = std::make_unique<ConfigLink2C>();
    else if (legacy_)
      made = std::move(legacy_);
    else
      made = std::make_unique<ConfigLink>();
    link = made.get();
    links_[serial] = std::move(made);
  }
  ConfigLink *expected = nullptr;
  current_.compare_exchange_strong(expected, link);
  return link;
}

void ConfigLinkRegistry::select(const std::string &serial)
{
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
  std::string text;
  if (config_t *profile = obs_frontend_get_profile_config()) {
    const char *v = config_get_string(profile, kProfileSection, kProfileKey);
    if (v)
      text = v;
  }
  if (text.empty()) {
    if (config_t *global = ObsApiLoader::instance().obs_frontend_get_global_config()) {
      const char *v = config_get_string(global, kProfileSection, kProfileKey);
      if (v)
        text = v;
    }
  }
  if (text.empty())
    return true;
  return load_text(text);
}

bool ConfigLinkRegistry::load_text(const std::string &text)
{
  QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(text));
  CJsonObject json;
  if (!json.Parse(decoded.toStdString()) && !json.Parse(text))
    return false;

  if (json.IsArray()) {
    for (int i = 0; i < json.GetArraySize(); ++i) {
      CJsonObject item;
      std::string serial;
      if (!json.Get(i, item) || !item.Get("serial", serial) || serial.empty())
        continue;
      int32_t model = 1;
      item.Get("model", model);
      std::unique_ptr<ConfigLink> link;
      if (model == 2) {
        link = std::make_unique<ConfigLink2C>(item);
        link->clear_control_rules();
      } else {
        link = std::make_unique<ConfigLink>(item);
      }
      ConfigLink *replaced = find(serial);
      if (replaced && current_.load() == replaced)
        current_.store(link.get());
      links_[serial] = std::move(link);
    }
  } else {
    legacy_ = std::make_unique<ConfigLink>(json);
  }
  return true;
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
  // Settings of the older single-object form that no camera took yet stay stored as they are,
  // to be taken by a camera in a later run.
  if (legacy_)
    return;
  config_t *profile = obs_frontend_get_profile_config();
  if (!profile)
    return;
  config_set_string(profile, kProfileSection, kProfileKey, stored_text().c_str());
  config_save_safe(profile, "tmp", "bak");
}

void ConfigLinkRegistry::clear()
{
  current_.store(nullptr);
  links_.clear();
  legacy_.reset();
}

} // namespace quintar::wc
