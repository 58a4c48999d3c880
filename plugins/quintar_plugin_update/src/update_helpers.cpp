/*
 * Small helpers the update flows share, with no state between calls: reading a number from a
 * header value, sorting filesystem errors into "not found" or not, making an ETag substitute,
 * running the update check GET and reading its "hasUpdate", and screening a version string before
 * it becomes part of a path.
 */
#include "update_helpers.hpp"

#include "codes.hpp"

#include "common/util/string_utils.hpp"
#include "common/ws/string_format.hpp"

#include <obs.h>

#include <charconv>
#include <chrono>

namespace quintar::pu {

long long leading_number(const std::string &text)
{
  long long value = 0;
  // from_chars stops at the first non-digit, so "1234; x" gives 1234; a leading space or '+' gives
  // 0, a leading '-' is parsed as a sign, and overflow returns result_out_of_range, which also
  // gives 0.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0;
}

bool is_not_found_error(const std::error_code &ec)
{
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
         ec == std::errc::filename_too_long;
}

std::string unique_etag(const std::string &length)
{
  // The steady clock's tick count plus a four-character random suffix, e.g. "52000_<ticks>_<4
  // chars>"; the length stays first so the value still carries the download's size.
  auto ns = std::chrono::steady_clock::now().time_since_epoch().count();
  return string_format("%s_%lld_%s", length.c_str(), static_cast<long long>(ns), random_string(4).c_str());
}

int request_update_reply(CurlWrapper &client, const std::string &url, neb::CJsonObject &reply,
                         std::string &body, bool &has_update)
{
  has_update = false;
  // Any nonzero client result counts as failure and is offset by kHttpBase, so curl's
  // CURLE_UNSUPPORTED_PROTOCOL comes back as kHttpBase + CURLE_UNSUPPORTED_PROTOCOL.
  if (unsigned n = client.get(url, body); n != 0) {
    blog(LOG_WARNING, "[Quintar-Update] request check[%s] update failed code: %d", url.c_str(),
         static_cast<int>(n));
    return kHttpBase + static_cast<int>(n);
  }
  if (!reply.Parse(body)) {
    blog(LOG_WARNING, "[Quintar-Update] parse update json info[%s] failed. [%s]", body.c_str(),
         reply.GetErrMsg().c_str());
    return kNotJson;
  }
  // Get into a bool fails for a non-boolean value such as "yes", giving kBadReply; has_update
  // stays false on every failure path because it is cleared first.
  if (!reply.Get("hasUpdate", has_update)) {
    blog(LOG_WARNING, "[Quintar-Update] not hasUpdate key in [%s]", body.c_str());
    return kBadReply;
  }
  return kDone;
}

bool is_safe_version(const std::string &version)
{
  // Refusing ".." anywhere blocks names such as "../../victim" from climbing out of the folder
  // they are joined to.
  if (version.empty() || version.find("..") != std::string::npos)
    return false;
  for (unsigned char c : version) {
    // The check is on unsigned bytes, so space and every control byte are refused while bytes of
    // 0x80 and above pass.
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '"' || c == '\'' || c == '`')
      return false;
  }
  return true;
}

} // namespace quintar::pu
