#pragma once
// Pieces both update flows use: reading the update service's reply, names that may become
// part of a path, and the download bookkeeping.

#include "common/json/cjson_object.hpp"
#include "common/net/curl_wrapper.hpp"

#include <string>
#include <system_error>

namespace quintar::pu {

// GETs an update check and reads the service's reply: kDone with has_update from its JSON
// "hasUpdate"; otherwise logs and returns 2100 + the client's result, 900 (no JSON) or 902
// (no boolean "hasUpdate"). body receives the reply's text.
int request_update_reply(CurlWrapper &client, const std::string &url, neb::CJsonObject &reply,
                         std::string &body, bool &has_update);

// Version strings that may become part of a file or folder name ("2.5.0", "2.5.0-rc1"): not
// empty, no path separator, no "..", no quote, no whitespace or other control character.
bool is_safe_version(const std::string &version);
// A status query's error that means "no such file" (missing, a file where a folder was
// expected, a name too long).
bool is_not_found_error(const std::error_code &ec);
// The leading decimal digits of a header value; 0 when there are none or they overflow.
long long leading_number(const std::string &text);
// A stand-in ETag for a download whose server gives none: unique per call.
std::string unique_etag(const std::string &length);

} // namespace quintar::pu
