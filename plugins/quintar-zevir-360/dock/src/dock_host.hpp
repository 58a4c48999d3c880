#pragma once
// What the dock takes from the plug-in around it: the module's data folder and the addresses
// of the maker's web services. Every address is a setting: an environment variable read on
// first use, replaceable by tests.
//
//   QUINTAR_WEBCAM_RESOURCE_HOST   resource service, e.g. "https://host" (files under
//                                  "/UploadFiles/cam/obs/")
//   QUINTAR_WEBCAM_REMOTE_HOST     host of the phone remote-control page
//   QUINTAR_WEBCAM_IP_PROBE        "host:port" connected to for the local IPv4 address

#include <atomic>
#include <filesystem>
#include <string>

namespace quintar::wc::dock {

struct DockSettings {
  std::string resource_host = "https://static.castkit.com";
  std::string remote_page_host = "https://m.castkit.com";
  std::string ip_probe_host = "8.8.8.8";
  int ip_probe_port = 53;
};

// The settings, read from the environment on first use.
DockSettings settings();
void set_settings(const DockSettings &settings);

// The plug-in's data folder (the plug-in's load sets it from OBS; empty until then).
std::filesystem::path module_data_folder();
void set_module_data_folder(const std::filesystem::path &folder);

// The plug-in's locale lookup (the plug-in's load installs obs_module_get_string); without one
// a key shows itself.
using TextLookup = bool (*)(const char *key, const char **text);
void set_text_lookup(TextLookup lookup);
TextLookup text_lookup();

} // namespace quintar::wc::dock
