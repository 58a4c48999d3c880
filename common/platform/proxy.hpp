#pragma once
// The system's proxy setting for outgoing HTTP requests.

#include <functional>
#include <string>

namespace quintar::platform {

// The system proxy: false when connections go direct. proxy is the proxy address without
// credentials; user and password are empty when the setting has none.
// The setting is the one libcurl itself reads from the environment (https_proxy,
// HTTPS_PROXY, http_proxy, all_proxy, ALL_PROXY, first non-empty one wins); credentials in
// the address ("http://user:secret@host:port") are split off into user and password.
bool system_proxy(std::string &proxy, std::string &user, std::string &password);

// Replaces the lookup (tests); an empty function restores the environment lookup.
using ProxyLookup = std::function<bool(std::string &proxy, std::string &user, std::string &password)>;
void set_proxy_lookup(ProxyLookup lookup);

} // namespace quintar::platform
