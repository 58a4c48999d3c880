/*
 * Checks the general string helpers case by case, with attention to bytes above 0x7F, embedded
 * NULs and empty input. It also checks that the platform narrow/wide conversion gives back any
 * byte sequence, valid UTF-8 or not, after a round trip.
 */
#include "common/platform/text.hpp"
#include "common/util/string_utils.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

using namespace quintar;

TEST(StringUtils, Iequals)
{
  EXPECT_TRUE(iequals("ETag", "etag"));
  EXPECT_FALSE(iequals("etag", "etag "));
  EXPECT_TRUE(iequals("", ""));
  // Bytes from 0x80 up compare as unsigned values (never negative into tolower).
  EXPECT_TRUE(iequals("\xE4\xC4", "\xE4\xC4"));
  EXPECT_FALSE(iequals("\xE4", "\xC4"));
}

// Only A-Z fold: the Latin-1 pair 0xC4/0xE4 stays different even where C tolower folds it.
TEST(StringUtils, AsciiIequals)
{
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {{"Section", "sECTION", true}, {"", "", true},          {"key", "key ", false},
               {"a-Z_9", "A-z_9", true},     {"\xC4", "\xE4", false}, {"[", "{", false}};
  // '[' (0x5B) and '{' (0x7B) differ by the same 0x20 as 'A' and 'a', so that row shows that only
  // letters fold.
  for (const Case &c : cases)
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(StringUtils, StartsWith)
{
  EXPECT_TRUE(starts_with("plugins/x", "plugins"));
  EXPECT_TRUE(starts_with("abc", ""));
  EXPECT_FALSE(starts_with("ab", "abc"));
  // Matching is case-sensitive, for wide strings too.
  EXPECT_FALSE(starts_with("Abc", "abc"));
  EXPECT_TRUE(wstarts_with(L"C:\\root", L"C:"));
  EXPECT_FALSE(wstarts_with(L"c:", L"C:"));
}

TEST(StringUtils, Trim)
{
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Content-Length \r\n", "Content-Length"},
      {"     ", ""},
      {"", ""},
      {"\tA B\v\f", "A B"},
      {"\xA0x\xA0", "\xA0x\xA0"}, // high bytes are no white space and must not crash
  };
  for (auto &c : cases) {
    std::string s = c.in;
    // trim works in place. It strips \r, \n, \t, \v and \f along with spaces, while 0xA0 is kept.
    trim(s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(StringUtils, HexLower)
{
  EXPECT_EQ(hex_lower("", 0), "");
  // The length argument, not a terminator, bounds the input, so 0x00 bytes are encoded too.
  EXPECT_EQ(hex_lower("\x00\xff\x10\xa9\x7f", 5), "00ff10a97f");
  EXPECT_EQ(hex_lower("AZ", 1), "41") << "reads only the given size";
}

TEST(StringUtils, Split)
{
  using V = std::vector<std::string>;
  EXPECT_EQ(split("1.2.3", "."), (V{"1", "2", "3"}));
  EXPECT_EQ(split("a:b", ":"), (V{"a", "b"}));
  // A trailing delimiter yields a final empty field, and empty input yields one empty field.
  EXPECT_EQ(split("a:b:", ":"), (V{"a", "b", ""}));
  EXPECT_EQ(split("", "."), (V{""}));
  EXPECT_EQ(split("abc", "_"), (V{"abc"}));
  // The two-character delimiter is matched without overlap, so "----" is two delimiters with an
  // empty field between them.
  EXPECT_EQ(split("a--b----c", "--"), (V{"a", "b", "", "c"}));
  // An empty delimiter gives the text whole instead of never advancing.
  EXPECT_EQ(split("a.b", ""), (V{"a.b"}));
}

TEST(StringUtils, RegexReplaceAll)
{
  EXPECT_EQ(regex_replace_all("a1b22c333", "[0-9]+", "#"), "a#b#c#");
  // $1 and $2 in the replacement refer to the captured groups.
  EXPECT_EQ(regex_replace_all("john smith", "(\\w+) (\\w+)", "$2 $1"), "smith john");
}

TEST(StringUtils, UrlEncodeEveryByte)
{
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string out = url_encode(std::string(1, c));
    // Letters, digits and - . _ ~ pass through. Every other byte becomes % followed by two
    // uppercase hex digits, e.g. 0x2F gives %2F.
    const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (kept) {
      EXPECT_EQ(out, std::string(1, c)) << b;
    } else {
      // Four chars hold the %, two digits and the terminator.
      char expect[4];
      snprintf(expect, sizeof(expect), "%%%02X", b);
      EXPECT_EQ(out, expect) << b;
    }
  }
  EXPECT_EQ(url_encode("a b/c:d?e=f&g~h-i"), "a%20b%2Fc%3Ad%3Fe%3Df%26g~h-i");
  // The whole std::string length is encoded, so a NUL becomes %00 rather than ending the input.
  EXPECT_EQ(url_encode(std::string("\0x", 2)), "%00x");
}

TEST(StringUtils, RandomString)
{
  EXPECT_EQ(random_string(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string s = random_string(12);
    ASSERT_EQ(s.size(), 12u);
    for (char c : s)
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << s;
    seen.insert(s);
  }
  // More than one distinct value among 20 draws shows the output is not constant.
  EXPECT_GT(seen.size(), 1u);
}

TEST(StringUtils, AnsiWideRoundTrip)
{
  EXPECT_EQ(ansi_to_wide(""), L"");
  EXPECT_EQ(wide_to_ansi(L""), "");
  EXPECT_EQ(ansi_to_wide("plain"), L"plain");
  // "Grüße 日本 😀" in UTF-8
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F"
                           "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  const std::wstring wide = L"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600";
  // Sequences of two, three and four UTF-8 bytes must map to the wide form and back unchanged.
  EXPECT_EQ(ansi_to_wide(utf8), wide);
  EXPECT_EQ(wide_to_ansi(wide), utf8);
  // The results end at the first NUL.
  EXPECT_EQ(ansi_to_wide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(wide_to_ansi(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(StringUtils, IsUtf8)
{
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBF\xBD", true},
      {std::string("a\0b", 3), true},
      {"caf\xE9", false},          // Latin-1
      {"\xC3", false},             // cut sequence
      {"\xE6\x97", false},         // cut sequence
      {"\xC0\xAF", false},         // overlong
      {"\xED\xA0\x80", false},     // surrogate
      {"\xF4\x90\x80\x80", false}, // past U+10FFFF
      {"\x80", false},             // lone continuation byte
  };
  // Overlong forms, encoded surrogates and values past U+10FFFF are rejected, while an embedded
  // NUL and U+FFFD are accepted.
  for (const Case &c : cases)
    EXPECT_EQ(is_utf8(c.text), c.utf8) << testing::PrintToString(c.text);
}

TEST(PlatformText, NarrowTextThatIsNotUtf8SurvivesTheRoundTrip)
{
  using quintar::platform::narrow_to_wide;
  using quintar::platform::wide_to_narrow;
  struct Row {
    std::string narrow;
    std::wstring wide;
  } rows[] = {
      {"caf\xE9", L"caf\xDCE9"}, // Latin-1
      {"a\xFF"
       "b",
       L"a\xDCFF"
       L"b"},                                            // never valid
      {"\xC3", L"\xDCC3"},                               // cut-off sequence
      {"\xC3(", L"\xDCC3("},                             // lead byte without its continuation
      {"\xC0\xAF", L"\xDCC0\xDCAF"},                     // overlong form
      {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},           // encoded surrogate
      {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"}, // beyond U+10FFFF
      {"\xE6\x97\xA5\x97", L"\u65E5\xDC97"},             // valid, then a stray continuation
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  // A byte that is not part of valid UTF-8 becomes the wide value 0xDC00 plus the byte, e.g. 0xE9
  // becomes 0xDCE9. wide_to_narrow turns such values back into the bytes, and valid sequences
  // convert normally.
  for (const auto &row : rows) {
    EXPECT_EQ(narrow_to_wide(row.narrow), row.wide) << row.narrow;
    EXPECT_EQ(wide_to_narrow(row.wide), row.narrow) << row.narrow;
    // The ansi conversions stop at the first NUL, so the expected text is the part before it. find
    // returns npos when there is no NUL, and substr then keeps the whole string.
    EXPECT_EQ(quintar::wide_to_ansi(quintar::ansi_to_wide(row.narrow)),
              row.narrow.substr(0, row.narrow.find('\0')));
  }
  // Every single byte, and all of them in a row.
  std::string all;
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(wide_to_narrow(narrow_to_wide(one)), one) << b;
    all += one;
  }
  EXPECT_EQ(wide_to_narrow(narrow_to_wide(all)), all);
  // Wide values that are no scalar value and no escape.
  EXPECT_EQ(wide_to_narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(wide_to_narrow(std::wstring(1, static_cast<wchar_t>(0xDC7F))), "\xEF\xBF\xBD");
  EXPECT_EQ(wide_to_narrow(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}
