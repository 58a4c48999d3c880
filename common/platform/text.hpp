#pragma once

#include <string>
#include <string_view>

namespace quintar::platform {

// Conversion between the system's narrow text and wide text. On Linux the narrow code page
// is UTF-8 and wide strings hold UTF-32 code points. Both conversions cover the whole input
// (embedded NULs included) and never fail. Narrow text that is not UTF-8 (a file name, a
// command-line argument) survives the trip to wide text and back unchanged: every byte that is
// not part of a valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to
// U+DCFF), which turns back into that byte. Any other wide value that is no Unicode scalar
// value becomes U+FFFD.
std::wstring narrow_to_wide(std::string_view text);
std::string wide_to_narrow(std::wstring_view text);

} // namespace quintar::platform
