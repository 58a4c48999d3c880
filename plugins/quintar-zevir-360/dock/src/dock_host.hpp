#pragma once
// The addresses of the maker's web services the dock reaches. Every address is a setting: an environment
// variable read on first use, replaceable by tests.
//
//   QUINTAR_WEBCAM_RESOURCE_HOST   resource service, e.g. "https://host" (files under
//                                  "/UploadFiles/cam/obs/")
//   QUINTAR_WEBCAM_REMOTE_HOST     host of the phone remote-control page
//   QUINTAR_WEBCAM_IP_PROBE        "host:port" connected to for the local IPv4 address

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

} // namespace quintar::wc::dock
