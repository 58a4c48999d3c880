/*
 * Builds the process settings: default_settings supplies the built-in values, load_settings
 * overlays each key the INI section sets, and settings loads them once on first use.
 */
#include "settings.hpp"

#include "common/platform/ini.hpp"
#include "common/platform/known_folders.hpp"

namespace quintar::lr {

Settings default_settings()
{
  Settings s;
  s.token_url = "https://log.quintar.com/coll-log/genLogToken";
  s.upload_url = "https://log.quintar.com/coll-log/security/obs/log";
  s.public_ip_urls[0] = "https://webapps.quintar.com/gfw/myip";
  s.public_ip_urls[1] = "https://api.quintar.com/gfw/myip";
  s.signature_prefix = "quintar#log#sign:"; // 17 characters
  s.signature_infix = "#obs#myip#:";        // 11 characters
  s.signature_separator = "#|#";            // 3 characters
  s.log_key_cipher_key = "9f1c7e0a5b2d8c63";
  s.log_key_cipher_iv = "e7c05f93a1d86b2e";
  return s;
}

Settings load_settings(const std::filesystem::path &file)
{
  Settings s = default_settings();
  auto read = [&](const char *key, std::string &value) {
    // The current value is passed as the fallback, so a key missing from the file keeps its
    // default.
    value = platform::read_profile_string(file, kSettingsSection, key, value);
  };
  read("TokenUrl", s.token_url);
  read("UploadUrl", s.upload_url);
  read("PublicIpUrl1", s.public_ip_urls[0]);
  read("PublicIpUrl2", s.public_ip_urls[1]);
  read("SignaturePrefix", s.signature_prefix);
  read("SignatureInfix", s.signature_infix);
  read("SignatureSeparator", s.signature_separator);
  read("LogKeyCipherKey", s.log_key_cipher_key);
  read("LogKeyCipherIv", s.log_key_cipher_iv);
  read("CaFile", s.ca_file);
  return s;
}

const Settings &settings()
{
  // Evaluated on the first call only, so later changes to the file are not seen; with no program
  // folder the built-in defaults are used.
  static const Settings loaded = [] {
    const std::filesystem::path folder = platform::program_folder();
    return folder.empty() ? default_settings() : load_settings(folder / kSettingsFileName);
  }();
  return loaded;
}

} // namespace quintar::lr
