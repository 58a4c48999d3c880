#pragma once
// Simulated cameras for the core tests.

#include "camera_registry.hpp"
#include "config_link_registry.hpp"
#include "uvc/uvc_sim.hpp"
#include "ziro360_impl.hpp"

#include <memory>
#include <string>
#include <vector>

namespace wc_test {

using uvc::sim::info_of;

inline std::string plug(const std::string &name, const std::string &serial = "QW01A000001",
                        const std::string &path = {})
{
  uvc::sim::CameraState s;
  s.friendly_name = name;
  s.serial = serial;
  s.device_path = path;
  return uvc::sim::plug(s);
}

// Calls to one camera, without the status queries that precede moves.
inline std::vector<std::string> calls_without_status(const std::string &path)
{
  std::vector<std::string> out;
  for (auto &t : uvc::sim::call_texts(path))
    if (t != "ext.GetDeviceStatus()")
      out.push_back(t);
  return out;
}

inline void reset_all()
{
  quintar::wc::CameraRegistry::instance().clear();
  quintar::wc::ConfigLinkRegistry::instance().clear();
  uvc::sim::reset();
}

} // namespace wc_test
