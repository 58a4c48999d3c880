#include "common/net/curl_wrapper.hpp"

#include "common/log/log_sink.hpp"
#include "common/platform/proxy.hpp"
#include "common/util/string_utils.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quintar {

namespace {

constexpr char kDownloadWarning[] = "CurlWrapper::download http code: %d is_breakpoint_resume: %d";
constexpr long kDefaultDownloadTimeout = 3600;

void global_init()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// "name: value" into headers; lines that do not split into exactly two parts at ":" (status
// lines, the empty end line, a time of day, a URL) are skipped.
void collect_header_line(const char *line, size_t length, ResponseHeaders &headers)
{
  auto parts = split(std::string(line, length), ":");
  if (parts.size() != 2)
    return;
  trim(parts[0]);
  trim(parts[1]);
  headers[parts[0]] = parts[1];
}

// State of one download: the file, the headers of the final response and what happened to
// the body.
struct DownloadState {
  CURL *curl = nullptr;
  FILE *file = nullptr;
  bool ranged = false; // a range was asked for (the file is appended to)
  bool decided = false;
  bool keep_body = false;
  bool restarted = false;
  bool write_failed = false;
  ResponseHeaders headers;

  // The body is kept for 200 and 206 only; a 200 to a ranged request is the whole file,
  // which then starts again from byte 0.
  void decide()
  {
    decided = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    keep_body = status == 200 || status == 206;
    if (status == 200 && ranged)
      restart();
  }

  void restart()
  {
    restarted = true;
    if (std::fflush(file) != 0 || ftruncate(fileno(file), 0) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
      write_failed = true;
  }

  void write(const char *data, size_t size, size_t count)
  {
    if (!decided)
      decide();
    if (!keep_body || write_failed)
      return;
    if (std::fwrite(data, size, count, file) != count)
      write_failed = true;
  }
};

size_t download_header_callback(char *line, size_t size, size_t count, void *param)
{
  auto *state = static_cast<DownloadState *>(param);
  size_t length = size * count;
  // A new status line starts the headers of the next response of a redirect chain.
  if (length >= 5 && std::string_view(line, 5) == "HTTP/")
    state->headers.clear();
  else
    collect_header_line(line, length, state->headers);
  return length;
}

size_t discard_callback(char *, size_t size, size_t count, void *)
{
  return size * count;
}

// A 416 answer means "already complete" only when the server's length ("bytes */N") is the
// size of the file we hold.
bool complete_per_416(const ResponseHeaders &headers, curl_off_t local_size)
{
  std::string range = find_header(headers, "Content-Range");
  constexpr char prefix[] = "bytes */";
  if (range.size() <= sizeof(prefix) - 1 || !iequals(range.substr(0, sizeof(prefix) - 1), prefix))
    return false;
  std::string digits = range.substr(sizeof(prefix) - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18)
    return false;
  return std::stoll(digits) == local_size;
}

} // namespace

CurlWrapper::CurlWrapper(int timeout_seconds) : timeout_(timeout_seconds)
{
  global_init();
  curl_ = curl_easy_init();
  request_headers_["User-Agent"] = "cast deck";
  reset_options();
}

CurlWrapper::~CurlWrapper()
{
  if (curl_)
    curl_easy_cleanup(curl_);
}

void CurlWrapper::set_request_header(std::string name, std::string value)
{
  request_headers_[std::move(name)] = std::move(value);
}

void CurlWrapper::reset_options()
{
  if (!curl_)
    return;
  curl_easy_reset(curl_);
  if (timeout_ > 0) {
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
  }
  curl_easy_setopt(curl_, CURLOPT_DEFAULT_PROTOCOL, "https");
  // Only web addresses, also where a redirect points; certificates and host names checked;
  // redirects bounded.
  const char *protocols = https_only_ ? "https" : "http,https";
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty())
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file_.c_str());
  // Requests run on worker threads: no signals for time-outs.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
}

void CurlWrapper::set_ca_file(std::string ca_file)
{
  ca_file_ = std::move(ca_file);
}

void CurlWrapper::set_https_only(bool on)
{
  https_only_ = on;
}

curl_slist *CurlWrapper::apply_request_options()
{
  reset_options();
  curl_slist *list = nullptr;
  for (const auto &[name, value] : request_headers_) {
    std::string line = name + ":" + value;
    curl_slist *next = curl_slist_append(list, line.c_str());
    if (next)
      list = next;
  }
  if (list)
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  return list;
}

void CurlWrapper::apply_system_proxy()
{
  std::string proxy, user, password;
  if (!get_system_proxy(proxy, user, password))
    return;
  curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
  if (!user.empty() && !password.empty()) {
    curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, password.c_str());
  }
}

size_t CurlWrapper::write_callback(char *data, size_t size, size_t count, void *wrapper)
{
  auto *self = static_cast<CurlWrapper *>(wrapper);
  if (self && self->write_sink_)
    self->write_sink_(data, size, count);
  return size * count;
}

int CurlWrapper::progress_callback(void *wrapper, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  auto *self = static_cast<CurlWrapper *>(wrapper);
  if (!self)
    return 0;
  return self->cancelled_.load() ? CURLE_ABORTED_BY_CALLBACK : 0;
}

size_t CurlWrapper::header_collect_callback(char *line, size_t size, size_t count, void *headers)
{
  collect_header_line(line, size * count, *static_cast<ResponseHeaders *>(headers));
  return size * count;
}

unsigned CurlWrapper::get(std::string url, std::string &body)
{
  body.clear();
  return get(std::move(url),
             [&body](const char *data, size_t size, size_t count) { body.append(data, size * count); });
}

unsigned CurlWrapper::get(std::string url, WriteSink sink)
{
  if (!curl_)
    return CURLE_FAILED_INIT;
  write_sink_ = std::move(sink);
  curl_slist *headers = apply_request_options();
  curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "GET");
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlWrapper::write_callback);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlWrapper::progress_callback);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  apply_system_proxy();
  CURLcode result = curl_easy_perform(curl_);
  write_sink_ = nullptr;
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result;
}

unsigned CurlWrapper::prepare_response_headers(const std::string &url, ResponseHeaders *headers,
                                               int timeout_seconds)
{
  if (!curl_)
    return CURLE_FAILED_INIT;
  curl_slist *request_headers = apply_request_options();
  if (timeout_seconds > 0) {
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_seconds));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
  }
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  // Cancellable like every other request, so an owner that stops never waits out its time-out.
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlWrapper::progress_callback);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  // The system proxy is not used here; "" also keeps libcurl from taking it from the
  // environment by itself.
  curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  // Headers go to the header function only; nothing is written anywhere else.
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &discard_callback);
  if (headers) {
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlWrapper::header_collect_callback);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, headers);
  } else {
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &discard_callback);
  }
  CURLcode result = curl_easy_perform(curl_);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(request_headers);
  return result;
}

int CurlWrapper::get_etag(const std::string &url, std::string &etag, int timeout_seconds)
{
  ResponseHeaders headers;
  unsigned result = prepare_response_headers(url, &headers, timeout_seconds);
  if (result == 0)
    etag = find_etag(headers);
  return static_cast<int>(result);
}

unsigned CurlWrapper::download(std::string url, std::wstring path, bool resume, int timeout_seconds)
{
  url = regex_replace_all(url, " ", "%20");
  const fs::path file_path(wide_to_ansi(path));

  std::error_code ec;
  curl_off_t offset = 0;
  if (resume && fs::exists(fs::symlink_status(file_path, ec))) {
    auto size = fs::file_size(file_path, ec);
    offset = ec ? -1 : static_cast<curl_off_t>(size);
  }
  const bool append = offset > 0;

  fs::path parent = file_path.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec || !fs::is_directory(parent, ec))
      return kFolderFailed;
  }

  FILE *file = std::fopen(file_path.c_str(), append ? "ab" : "wb");
  if (!file)
    return kOpenFailed;

  DownloadState state;
  state.curl = curl_;
  state.file = file;
  write_sink_ = [&state](const char *data, size_t size, size_t count) { state.write(data, size, count); };

  // One GET into the file, asking for the rest from offset when it is above 0.
  auto transfer = [&](curl_off_t from) {
    state.ranged = from > 0;
    state.decided = false;
    state.restarted = false;
    state.headers.clear();
    if (!curl_)
      return CURLE_BAD_FUNCTION_ARGUMENT; // libcurl's answer to a transfer without a handle
    curl_slist *request_headers = apply_request_options();
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT,
                     timeout_seconds > 0 ? static_cast<long>(timeout_seconds) : kDefaultDownloadTimeout);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlWrapper::write_callback);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &download_header_callback);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlWrapper::progress_callback);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // Asked as a plain range rather than a libcurl resume, which would fail the transfer
    // itself on any answer but 206; the status decides below what becomes of the file.
    std::string range;
    if (from > 0) {
      range = std::to_string(from) + "-";
      curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());
    }
    apply_system_proxy();
    CURLcode code = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(request_headers);
    return code;
  };

  CURLcode result = transfer(offset);
  long status = 0;
  if (result == CURLE_OK && append) {
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    // A range the server cannot serve for a file it does not hold complete (another length,
    // or no length given): the partial file can never be finished, so it is dropped and the
    // whole file asked for once.
    if (status == 416 && !complete_per_416(state.headers, offset)) {
      state.restart();
      if (!state.write_failed)
        result = transfer(0);
    }
  }
  write_sink_ = nullptr;

  if (result == CURLE_OK) {
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    // A whole file sent with an empty body still replaces what was there.
    if (status == 200 && state.ranged && !state.restarted)
      state.restart();
  }
  if (std::fclose(file) != 0)
    state.write_failed = true;

  if (result != CURLE_OK)
    return result;
  if (state.write_failed)
    return CURLE_WRITE_ERROR;
  if (status == 200 || status == 206)
    return 0;
  if (status == 416 && state.ranged && complete_per_416(state.headers, offset))
    return 0;
  log_printf(kLogWarning, kDownloadWarning, static_cast<int>(status), resume ? 1 : 0);
  return status == 429 ? kTooManyRequests : kHttpFailed;
}

unsigned CurlWrapper::response_code(long *code)
{
  if (!curl_)
    return CURLE_FAILED_INIT;
  return curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, code);
}

bool CurlWrapper::cancel()
{
  return cancelled_.exchange(true);
}

std::string find_etag(const ResponseHeaders &headers)
{
  return find_header(headers, "etag");
}

std::string find_header(const ResponseHeaders &headers, std::string name)
{
  for (const auto &[key, value] : headers)
    if (iequals(key, name))
      return value;
  return {};
}

bool get_system_proxy(std::string &proxy, std::string &user, std::string &password)
{
  return platform::system_proxy(proxy, user, password);
}

} // namespace quintar
