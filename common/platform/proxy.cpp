#include "common/platform/proxy.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace quintar::platform {

namespace {

std::mutex lookup_mutex;
ProxyLookup lookup_override;

std::string url_part(CURLU *url, CURLUPart part)
{
  char *text = nullptr;
  std::string out;
  if (curl_url_get(url, part, &text, CURLU_URLDECODE) == CURLUE_OK && text)
    out = text;
  curl_free(text);
  return out;
}

bool environment_proxy(std::string &proxy, std::string &user, std::string &password)
{
  std::string value;
  for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
    const char *v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (value.empty())
    return false;

  CURLU *url = curl_url();
  if (!url)
    return false;
  if (curl_url_set(url, CURLUPART_URL, value.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    // Not a URL libcurl can take apart: hand it over as it stands.
    curl_url_cleanup(url);
    proxy = value;
    user.clear();
    password.clear();
    return true;
  }
  user = url_part(url, CURLUPART_USER);
  password = url_part(url, CURLUPART_PASSWORD);
  curl_url_set(url, CURLUPART_USER, nullptr, 0);
  curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
  char *plain = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &plain, 0) == CURLUE_OK && plain)
    proxy = plain;
  else
    proxy = value;
  curl_free(plain);
  curl_url_cleanup(url);
  return true;
}

} // namespace

bool system_proxy(std::string &proxy, std::string &user, std::string &password)
{
  ProxyLookup lookup;
  {
    std::lock_guard lock(lookup_mutex);
    lookup = lookup_override;
  }
  if (lookup)
    return lookup(proxy, user, password);
  return environment_proxy(proxy, user, password);
}

void set_proxy_lookup(ProxyLookup lookup)
{
  std::lock_guard lock(lookup_mutex);
  lookup_override = std::move(lookup);
}

} // namespace quintar::platform
