#pragma once
// HTTP client over one libcurl easy handle: GET into memory, a header-only request that
// collects the response headers, and a resumable download into a file. GETs and downloads go
// through the system proxy and can be cancelled from another thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include <curl/curl.h>

namespace quintar {

// Response headers: name (trimmed, case as received) to value (trimmed).
using ResponseHeaders = std::map<std::string, std::string>;
// Receives the body in chunks of size * count bytes.
using WriteSink = std::function<void(const char *data, size_t size, size_t count)>;

class CurlWrapper {
public:
  // Results of download beside libcurl's own codes.
  static constexpr unsigned kFolderFailed = 101;
  static constexpr unsigned kOpenFailed = 102;
  static constexpr unsigned kHttpFailed = 103;
  static constexpr unsigned kTooManyRequests = 105;
  // Redirects followed at most per request.
  static constexpr long kMaxRedirects = 10;

  // timeout_seconds > 0 limits connecting and every whole request (0 or less: no limit of
  // its own). Every request carries "User-Agent: cast deck".
  explicit CurlWrapper(int timeout_seconds);
  ~CurlWrapper();
  CurlWrapper(const CurlWrapper &) = delete;
  CurlWrapper &operator=(const CurlWrapper &) = delete;

  // Sets or replaces a request header from the next request on.
  void set_request_header(std::string name, std::string value);

  // From the next request on: certificates are checked against ca_file (PEM) instead of the
  // system's store (empty: the system's store again).
  void set_ca_file(std::string ca_file);
  // From the next request on: only https, also where a redirect points (for downloaded code:
  // programs and web pages). Stays until set again.
  void set_https_only(bool on = true);

  // GET following redirects; body is cleared and receives the response body. The result is
  // libcurl's (0 whatever the HTTP status; 42 once cancelled; 2 without a handle).
  unsigned get(std::string url, std::string &body);
  unsigned get(std::string url, WriteSink sink);

  // Header-only request following redirects; every header line "name: value" of every
  // response in the chain lands in headers. No proxy; ends with 42 once cancelled.
  unsigned prepare_response_headers(const std::string &url, ResponseHeaders *headers, int timeout_seconds);
  // The same request; etag receives the ETag value (quotes kept) when the result is 0.
  int get_etag(const std::string &url, std::string &etag, int timeout_seconds);

  // Downloads url (blanks sent as %20) into path, creating missing folders. With resume and a
  // non-empty file at path the request asks for the rest from the file's size and appends.
  // 0: HTTP 200 or 206 (body written), or 416 for a file that is already complete. A 416 for
  // a file of another length than the server's (or without a length) drops the partial file
  // and asks once for the whole file, so a partial file never blocks later downloads.
  // 101 folder not created; 102 file not opened; 103 any other HTTP status (nothing
  // written); 105 HTTP 429; otherwise libcurl's result (42 cancelled, 28 timed out, 23 the
  // file could not be written). timeout_seconds limits the whole transfer, 3600 s when 0.
  unsigned download(std::string url, std::wstring path, bool resume, int timeout_seconds);

  // The HTTP status of the last transfer; returns libcurl's result of reading it.
  unsigned response_code(long *code);
  unsigned response_code(long &code) { return response_code(&code); }

  // Sets the cancel flag for good (running and later requests of every kind end with 42);
  // returns its previous value. Callable from any thread.
  bool cancel();

private:
  void reset_options();
  curl_slist *apply_request_options();
  void apply_system_proxy();
  static size_t write_callback(char *data, size_t size, size_t count, void *wrapper);
  static int progress_callback(void *wrapper, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                               curl_off_t ulnow);
  static size_t header_collect_callback(char *line, size_t size, size_t count, void *headers);

  CURL *curl_ = nullptr;
  std::map<std::string, std::string> request_headers_;
  WriteSink write_sink_;
  int timeout_ = 0;
  std::string ca_file_;
  bool https_only_ = false;
  std::atomic<bool> cancelled_{false};
};

// Value of the first header, in map order, named "etag" in any letter case; empty if none.
std::string find_etag(const ResponseHeaders &headers);
// The same search for name, in any letter case.
std::string find_header(const ResponseHeaders &headers, std::string name);

// The system proxy (see platform/proxy.hpp); false when connections go direct.
bool get_system_proxy(std::string &proxy, std::string &user, std::string &password);

} // namespace quintar
