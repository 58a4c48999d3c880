/*
 * Builds the plug-in's Settings from libobs and the environment, parsing a faked OBS version
 * string into OBS's packed form.
 */
#include "settings.hpp"

#include <obs.h>

#include <charconv>
#include <cstdlib>
#include <vector>

namespace quintar::pu {

namespace {
std::string env_or(const char *name, const std::string &fallback)
{
  const char *v = std::getenv(name);
  // An unset variable and an empty one both give the fallback.
  return v && v[0] ? std::string(v) : fallback;
}
} // namespace

uint32_t parse_obs_version(const std::string &text)
{
  std::vector<unsigned> parts;
  const char *p = text.data();
  const char *end = p + text.size();
  while (p < end) {
    unsigned value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // "28.1.2" gives 28, 1 and 2; "28..1", "-1" and "28.1." fail, the last through the p == end
    // check.
    if (ec != std::errc() || next == p)
      return 0;
    parts.push_back(value);
    p = next;
    if (p < end) {
      if (*p != '.')
        return 0;
      ++p;
      if (p == end)
        return 0;
    }
  }
  if (parts.size() != 3 || parts[0] > 255 || parts[1] > 255 || parts[2] > 65535)
    return 0;
  return MAKE_SEMANTIC_VERSION(parts[0], parts[1], parts[2]);
}

Settings Settings::from_environment()
{
  Settings s;
  s.obs_version = obs_get_version();
  if (const char *fake = std::getenv(kEnvObsVersion)) {
    // A malformed value parses to 0 and is ignored, so the real libobs version stays.
    if (uint32_t v = parse_obs_version(fake))
      s.obs_version = v;
  }
  s.castkit_check_url = env_or(kEnvCastkitCheckUrl, kDefaultCastkitCheckUrl);
  s.dist_check_url = env_or(kEnvDistCheckUrl, kDefaultDistCheckUrl);
  s.ca_file = env_or(kEnvCaFile, "");
  return s;
}

} // namespace quintar::pu
