#pragma once

#include <string>
#include <string_view>

namespace quintar::platform {

// Conversion between the system's narrow text and wide text. On Linux the narrow code page
// is UTF-8 and wide strings hold UTF-32 code points. Both conversions cover the whole input
// (embedded NULs included) and never fail: a byte sequence that is not valid UTF-8, or a
// wide value that is no Unicode scalar value, becomes U+FFFD.
std::wstring narrow_to_wide(std::string_view text);
std::string wide_to_narrow(std::wstring_view text);

} // namespace quintar::platform
