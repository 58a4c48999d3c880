#pragma once
// The public-IP provider, the two small HTTP helpers of the log reporter and the transfer
// trace. Every transfer checks TLS certificates (with the CaFile setting when given).

#include <curl/curl.h>

#include <set>
#include <string>
#include <vector>

namespace quintar::lr {

// JSON GET; the reply body is appended to body. libcurl's result code, 2 without a handle.
int http_get_json(const std::string &url, std::string &body, const std::vector<std::string> &headers,
                  long seconds);
// Form POST of the zero-terminated form text; same conventions.
int http_post_form(const std::string &url, const std::string &form, std::string &reply,
                   const std::vector<std::string> &headers, long seconds);

// libcurl write callback appending to the std::string the user pointer names.
size_t append_to_string(char *data, size_t size, size_t count, void *userp);

// Common transfer options: TLS trust (CaFile setting) on every handle.
void apply_tls_settings(CURL *curl);

// libcurl debug callback writing the transfer to standard error in text form (user pointer:
// a one-byte flag). The value of an "ltoken" request header and of a "signature" form field
// are shown as asterisks.
int curl_trace(CURL *handle, curl_infotype type, char *data, size_t size, void *userp);

class PublicIpProvider {
public:
  explicit PublicIpProvider(std::vector<std::string> urls);

  void reset();
  // The next distinct public IP, or false when every lookup URL was tried.
  bool next(std::string &ip);
  bool lookup(const std::string &url, std::string &ip);

private:
  std::vector<std::string> urls_;
  int index_ = -1;
  std::set<std::string> returned_;
};

} // namespace quintar::lr
