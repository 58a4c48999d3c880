#pragma once
// Settings of the update plug-in, read from the environment when the service is made.

#include <cstdint>
#include <string>

namespace quintar::pu {

// The update service's endpoints (PluginVersion.ini can override each per user).
inline constexpr char kDefaultCastkitCheckUrl[] = "https://update.quintar.com/app/getUpdate/obs/winx64";
inline constexpr char kDefaultDistCheckUrl[] = "https://update.quintar.com/app/getUpdate/lumaview/win";

// Environment variables of the settings.
inline constexpr char kEnvObsVersion[] = "QUINTAR_UPDATE_OBS_VERSION";      // "27.0.0": act as on that libobs
inline constexpr char kEnvCastkitCheckUrl[] = "QUINTAR_UPDATE_CASTKIT_URL"; // suite check endpoint
inline constexpr char kEnvDistCheckUrl[] = "QUINTAR_UPDATE_DIST_URL";       // web-bundle check endpoint
inline constexpr char kEnvCaFile[] = "QUINTAR_UPDATE_CA_FILE";              // PEM trust store for installers

// libobs 28.0.0 in OBS's packed form: the suite installer flow needs at least this.
inline constexpr uint32_t kObs28 = 0x1c000000;

struct Settings {
  uint32_t obs_version = 0; // packed major << 24 | minor << 16 | patch
  std::string castkit_check_url = kDefaultCastkitCheckUrl;
  std::string dist_check_url = kDefaultDistCheckUrl;
  std::string ca_file; // empty: the system's certificate store

  bool installer_flow_enabled() const { return obs_version >= kObs28; }

  // obs_get_version() unless the environment fakes another version; endpoints and the trust
  // store from the environment where given.
  static Settings from_environment();
};

// "major.minor.patch" (each 0..255, patch up to 65535) in OBS's packed form; 0 when malformed.
uint32_t parse_obs_version(const std::string &text);

} // namespace quintar::pu
