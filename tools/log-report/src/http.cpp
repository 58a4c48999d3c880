/*
 * Wraps libcurl for the log reporter. make_headers builds a header list from fixed and caller
 * lines, json_request sets up an easy handle with TLS trust, the string write callback and
 * timeouts, and perform runs it and then frees both the list and the handle. http_get_json and
 * http_post_form differ only in their fixed headers and the POST body. curl_trace masks the token
 * header and the signature field on a copy of each outgoing block before dumping it.
 * PublicIpProvider walks its lookup URLs in order and returns each distinct IP at most once until
 * reset.
 */
#include "http.hpp"

#include "settings.hpp"

#include <json11.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace quintar::lr {

namespace {

// Fixed lines come first, then the caller's lines in order; the result is null when both are
// empty.
curl_slist *make_headers(std::initializer_list<const char *> fixed, const std::vector<std::string> &extra)
{
  curl_slist *list = nullptr;
  for (const char *h : fixed)
    list = curl_slist_append(list, h);
  for (const std::string &h : extra)
    list = curl_slist_append(list, h.c_str());
  return list;
}

// Takes ownership of both arguments: after this call neither curl nor headers may be used again.
// The result is CURLE_OK, which is 0, on success.
int perform(CURL *curl, curl_slist *headers)
{
  const CURLcode res = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return static_cast<int>(res);
}

// Only data is lower-cased, so word must already be lower case. Compares the first strlen(word)
// bytes and is false when data is shorter.
bool starts_with_nocase(const char *data, size_t size, const char *word)
{
  const size_t n = std::strlen(word);
  if (size < n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(data[i])) != word[i])
      return false;
  }
  return true;
}

// Replaces, in place, the value of every "ltoken:" header line (up to the line end) with
// asterisks.
void mask_token_header(std::string &block)
{
  // line is the offset where the current line starts; each pass moves it just past the next '\n'.
  size_t line = 0;
  while (line < block.size()) {
    size_t end = block.find('\n', line);
    if (end == std::string::npos)
      end = block.size();
    // The length passed ends at the '\n', so only a header name at the very start of a line
    // matches.
    if (starts_with_nocase(block.data() + line, end - line, "ltoken:")) {
      // Starts after the 7 characters of "ltoken:", so the name stays readable and any blank
      // before the value also becomes '*'. Stopping at '\r' keeps the CR LF, e.g. "LToken: ab\r\n"
      // becomes "LToken:***\r\n".
      for (size_t i = line + 7; i < end && block[i] != '\r'; ++i)
        block[i] = '*';
    }
    line = end + 1;
  }
}

// Replaces, in place, the value of every "signature=" form field (up to the next "&").
void mask_signature_field(std::string &block)
{
  static const char kField[] = "signature=";
  size_t at = 0;
  while ((at = block.find(kField, at)) != std::string::npos) {
    // Only a match at the start or right after '&' is a field name, so "xsignature=" is left alone
    // and the search resumes past it.
    if (at == 0 || block[at - 1] == '&') {
      // sizeof counts the terminating NUL, hence the -1 to step over the 10 characters of
      // "signature=".
      size_t i = at + sizeof(kField) - 1;
      for (; i < block.size() && block[i] != '&'; ++i)
        block[i] = '*';
      at = i;
    } else {
      at += sizeof(kField) - 1;
    }
  }
}

void dump(const char *label, FILE *stream, const unsigned char *ptr, size_t size)
{
  // 64 bytes per output row.
  constexpr size_t width = 0x40;
  std::fprintf(stream, "%s, %10.10lu bytes (0x%8.8lx)\n", label, static_cast<unsigned long>(size),
               static_cast<unsigned long>(size));
  for (size_t i = 0; i < size; i += width) {
    std::fprintf(stream, "%4.4lx: ", static_cast<unsigned long>(i));
    for (size_t c = 0; c < width && i + c < size; ++c) {
      // A CR LF ends the line early; both are skipped.
      if (i + c + 1 < size && ptr[i + c] == 0x0D && ptr[i + c + 1] == 0x0A) {
        // Unsigned wrap-around cancels when the outer loop adds width, so the next row starts at i
        // + c + 2, just past the pair; a CR at c = 5 gives i + 7.
        i += (c + 2 - width);
        break;
      }
      const unsigned char b = ptr[i + c];
      // Bytes outside 0x20..0x7F are printed as '.'.
      std::fputc((b >= 0x20 && b < 0x80) ? b : '.', stream);
      // Looks one byte ahead, so a CR LF right after this byte also ends the row; the next row
      // then starts at i + c + 3.
      if (i + c + 2 < size && ptr[i + c + 1] == 0x0D && ptr[i + c + 2] == 0x0A) {
        i += (c + 3 - width);
        break;
      }
    }
    std::fputc('\n', stream);
  }
  std::fflush(stream);
}

} // namespace

// Returns the whole byte count to tell libcurl that every byte was taken; any other count makes it
// abort the transfer.
size_t append_to_string(char *data, size_t size, size_t count, void *userp)
{
  static_cast<std::string *>(userp)->append(data, size * count);
  return size * count;
}

// With an empty CaFile setting the handle keeps libcurl's default trust store.
void apply_tls_settings(CURL *curl)
{
  const std::string &ca = settings().ca_file;
  if (!ca.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
}

namespace {

// A handle for a JSON exchange with the given header lines, the reply appended to reply.
CURL *json_request(const std::string &url, curl_slist *headers, std::string &reply, long seconds)
{
  CURL *curl = curl_easy_init();
  if (!curl) {
    // perform will never run for this list, so it is freed here.
    curl_slist_free_all(headers);
    return nullptr;
  }
  apply_tls_settings(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  // Keeps libcurl's timeout handling from using signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The same limit for connecting and for the whole transfer bounds the call at about seconds.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, seconds);
  return curl;
}

} // namespace

int http_get_json(const std::string &url, std::string &body, const std::vector<std::string> &headers,
                  long seconds)
{
  curl_slist *list =
      make_headers({"Accept:application/json", "Content-Type:application/json", "charset:utf-8"}, headers);
  CURL *curl = json_request(url, list, body, seconds);
  // 2 marks that no handle could be created; any other result is libcurl's code from the transfer.
  if (!curl)
    return 2;
  return perform(curl, list);
}

int http_post_form(const std::string &url, const std::string &form, std::string &reply,
                   const std::vector<std::string> &headers, long seconds)
{
  curl_slist *list = make_headers(
      {"Accept:application/json", "application/x-www-form-urlencoded", "charset:utf-8"}, headers);
  CURL *curl = json_request(url, list, reply, seconds);
  if (!curl)
    return 2;
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps a pointer to form's bytes, so form must outlive perform, which runs before this
  // function returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  // The size stops at the first NUL, so anything after an embedded NUL in form is not sent.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(form.c_str())));
  return perform(curl, list);
}

// Returns 0 on every path so tracing never stops a transfer.
int curl_trace(CURL *, curl_infotype type, char *data, size_t size, void *)
{
  const char *label = nullptr;
  switch (type) {
  case CURLINFO_TEXT:
    // Info text is printed as it is, with no masking and no dump.
    std::fprintf(stderr, "== Info: %.*s", static_cast<int>(size), data);
    std::fflush(stderr);
    return 0;
  case CURLINFO_HEADER_OUT:
    label = "=> Send header";
    break;
  case CURLINFO_DATA_OUT:
    label = "=> Send data";
    break;
  case CURLINFO_SSL_DATA_OUT:
    label = "=> Send SSL data";
    break;
  case CURLINFO_HEADER_IN:
    label = "<= Recv header";
    break;
  case CURLINFO_DATA_IN:
    label = "<= Recv data";
    break;
  case CURLINFO_SSL_DATA_IN:
    label = "<= Recv SSL data";
    break;
  default:
    return 0;
  }
  // The masking works on a copy, so the bytes libcurl actually sends stay unchanged.
  std::string block(data, size);
  if (type == CURLINFO_HEADER_OUT)
    mask_token_header(block);
  else if (type == CURLINFO_DATA_OUT)
    mask_signature_field(block);
  dump(label, stderr, reinterpret_cast<const unsigned char *>(block.data()), block.size());
  return 0;
}

PublicIpProvider::PublicIpProvider(std::vector<std::string> urls) : urls_(std::move(urls)) {}

void PublicIpProvider::reset()
{
  // next starts from the first URL again and every IP returned so far may be returned once more.
  index_ = -1;
  returned_.clear();
}

bool PublicIpProvider::next(std::string &ip)
{
  for (;;) {
    // Advanced before use, so -1 means that no URL has been tried.
    ++index_;
    if (index_ >= static_cast<int>(urls_.size())) {
      // Clamped so calls after exhaustion keep returning false without moving index_ further.
      index_ = static_cast<int>(urls_.size());
      return false;
    }
    if (!lookup(urls_[static_cast<size_t>(index_)], ip))
      continue;
    // An IP already returned, e.g. both URLs reporting the same address, is skipped and the next
    // URL is tried.
    if (returned_.insert(ip).second)
      return true;
  }
}

bool PublicIpProvider::lookup(const std::string &url, std::string &ip)
{
  ip.clear();
  std::string reply;
  // Four-second limit and no extra header lines.
  if (http_get_json(url, reply, {}, 4) != 0)
    return false;
  std::string error;
  const json11::Json doc = json11::Json::parse(reply, error);
  if (!error.empty())
    return false;
  const json11::Json &code = doc["code"];
  // A reply without "code" counts as success; a present code must be the number 0.
  const bool ok = code.is_null() || (code.is_number() && code.number_value() == 0);
  if (!ok)
    return false;
  // A missing or non-string data.cfip yields an empty ip and so false.
  ip = doc["data"]["cfip"].string_value();
  return !ip.empty();
}

} // namespace quintar::lr
