/*
 * Holds the dock's service addresses behind one mutex. The first settings() call fills them from
 * the environment over the struct's defaults. set_settings replaces them and marks them loaded, so
 * the environment is not read after that.
 */
#include "dock_host.hpp"

#include <cstdlib>
#include <mutex>

namespace quintar::wc::dock {
namespace {

std::mutex mutex;
bool loaded = false;
DockSettings current;

void load_from_environment(DockSettings &s)
{
  // Unset or empty variables keep the default.
  if (const char *v = std::getenv("QUINTAR_WEBCAM_RESOURCE_HOST"); v && *v)
    s.resource_host = v;
  if (const char *v = std::getenv("QUINTAR_WEBCAM_REMOTE_HOST"); v && *v)
    s.remote_page_host = v;
  // The probe splits at its last colon: "host:8080" gives host and port 8080. A port outside
  // 1..65535, or one that is not a number, leaves both defaults, while a value with no colon sets
  // only the host.
  if (const char *v = std::getenv("QUINTAR_WEBCAM_IP_PROBE"); v && *v) {
    std::string probe = v;
    const auto colon = probe.rfind(':');
    if (colon != std::string::npos) {
      const int port = std::atoi(probe.c_str() + colon + 1);
      if (port > 0 && port < 65536) {
        s.ip_probe_host = probe.substr(0, colon);
        s.ip_probe_port = port;
      }
    } else {
      s.ip_probe_host = probe;
    }
  }
}

} // namespace

DockSettings settings()
{
  std::lock_guard<std::mutex> lock(mutex);
  if (!loaded) {
    load_from_environment(current);
    loaded = true;
  }
  // A copy is returned under the lock, so callers never see a half-written set_settings.
  return current;
}

void set_settings(const DockSettings &settings)
{
  std::lock_guard<std::mutex> lock(mutex);
  current = settings;
  loaded = true;
}

} // namespace quintar::wc::dock
