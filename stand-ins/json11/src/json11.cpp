/*
 * Implements an immutable JSON value: each Json holds a shared pointer to a const Value, a variant
 * of the six non-null kinds, and a null Json is simply an empty pointer. Constructors wrap their
 * argument with make_value, and the accessors use get_if to pick the matching alternative; if the
 * kind differs, they fall back to function-local empty statics. dump hands the variant to the
 * Dumper visitor, which recurses through nested values. parse runs a one-shot recursive-descent
 * Parser that records only its first error and then unwinds to a null result. Comparison goes by
 * type rank first, then by value.
 */
#include "json11.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string_view>
#include <variant>

namespace json11 {

// Numbers keep whether they were built from an int: that decides how they print.
struct IntNumber {
  // The int as given; it prints as an integer, never through the double path.
  int value;
};

struct Json::Value {
  // The order of the alternatives is load-bearing: type() maps indexes 0 and 1 to NUMBER, 2 to
  // BOOL, 3 to STRING, 4 to ARRAY, and anything else to OBJECT.
  std::variant<IntNumber, double, bool, std::string, Json::array, Json::object> v;
};

namespace {

// Function-local statics let the accessors return references that stay valid for the whole
// program, even for values of the wrong kind.
const std::string &empty_string()
{
  static const std::string s;
  return s;
}
const Json::array &empty_array()
{
  static const Json::array a;
  return a;
}
const Json::object &empty_object()
{
  static const Json::object o;
  return o;
}
// A default Json has an empty pointer, so this is the null value that lookup misses return by
// reference.
const Json &null_json()
{
  static const Json j;
  return j;
}

// The Value is const, so a shared value can never change under any of the Json copies that point
// to it.
template <class T> std::shared_ptr<const Json::Value> make_value(T &&v)
{
  return std::make_shared<const Json::Value>(Json::Value{std::forward<T>(v)});
}

// ---- printing --------------------------------------------------------------------------

void dump_string(const std::string &s, std::string &out)
{
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    switch (ch) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (ch <= 0x1f) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\u%04x", ch);
        out += buf;
      } else if (ch == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) == 0xa8 ||
                  static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
        // U+2028 and U+2029 end a line in JavaScript source: always escaped.
        out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
        // Skips the two continuation bytes that the escape has already covered.
        i += 2;
      } else {
        out += static_cast<char>(ch);
      }
    }
  }
  out += '"';
}

// NaN and the infinities have no JSON form, so they print as null.
void dump_double(double d, std::string &out)
{
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Same text as "%.17g" in the C locale, whatever locale the process runs in.
  char buf[64];
  // Precision 17 in general format gives enough digits to read the same double back; for example,
  // 0.1 prints as 0.10000000000000001 and 1.0 prints as 1.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
  out.append(buf, res.ptr);
}

struct Dumper {
  std::string &out;
  void operator()(const IntNumber &n) const
  {
    // 16 bytes holds the longest int text, "-2147483648", which is 11 characters.
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, n.value);
    out.append(buf, res.ptr);
  }
  void operator()(double d) const { dump_double(d, out); }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(const std::string &s) const { dump_string(s, out); }
  void operator()(const Json::array &a) const
  {
    out += '[';
    // The flag puts the ", " separator only between items, never before the first one.
    bool first = true;
    for (const auto &item : a) {
      if (!first)
        out += ", ";
      item.dump(out);
      first = false;
    }
    out += ']';
  }
  void operator()(const Json::object &o) const
  {
    out += '{';
    bool first = true;
    // std::map iterates in key order, so object keys always come out sorted by byte value.
    for (const auto &[key, value] : o) {
      if (!first)
        out += ", ";
      dump_string(key, out);
      out += ": ";
      value.dump(out);
      first = false;
    }
    out += '}';
  }
};

// ---- parsing ---------------------------------------------------------------------------

std::string describe(char c)
{
  // Error messages show printable ASCII as a quoted character plus its code, and anything else as
  // its decimal code alone; a tab, for example, gives "(9)".
  const unsigned char u = static_cast<unsigned char>(c);
  char buf[24];
  if (u >= 0x20 && u < 0x7f)
    snprintf(buf, sizeof buf, "'%c' (%d)", c, u);
  else
    snprintf(buf, sizeof buf, "(%d)", u);
  return buf;
}

// Picks 1 to 4 bytes by code point range; for example, 0xE9 becomes C3 A9 and 0x1F600 becomes F0
// 9F 98 80.
void encode_utf8(uint32_t cp, std::string &out)
{
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Holds a string_view, so the text must outlive the Parser; both parse overloads use a temporary
// Parser inside the call.
class Parser {
public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Trailing text is checked only after a value has parsed successfully; on any failure the caller
  // gets a null value and the first error message.
  Json parse_document(std::string &err)
  {
    Json result = parse_value(0);
    if (!failed_) {
      skip_ws();
      if (i_ != s_.size())
        fail("unexpected trailing " + describe(s_[i_]));
    }
    if (failed_) {
      err = err_;
      return Json();
    }
    err.clear();
    return result;
  }

private:
  // Only the first message is kept, so errors raised while unwinding nested calls cannot overwrite
  // the real cause; returning null lets callers write return fail(...).
  Json fail(std::string msg)
  {
    if (!failed_) {
      failed_ = true;
      err_ = std::move(msg);
    }
    return Json();
  }

  void skip_ws()
  {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  bool at_digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

  // depth goes up by one for each enclosing array or object; the check fails only once depth
  // exceeds kMaxDepth.
  Json parse_value(int depth)
  {
    if (depth > Json::kMaxDepth)
      return fail("exceeded maximum nesting depth");
    skip_ws();
    if (i_ >= s_.size())
      return fail("unexpected end of input");
    const char ch = s_[i_];
    // A leading '+' matches no branch here and is reported as an unexpected character.
    if (ch == '-' || (ch >= '0' && ch <= '9'))
      return parse_number();
    if (ch == 't')
      return expect("true", Json(true));
    if (ch == 'f')
      return expect("false", Json(false));
    if (ch == 'n')
      return expect("null", Json());
    if (ch == '"') {
      ++i_;
      std::string str;
      if (!parse_string(str))
        return Json();
      return Json(std::move(str));
    }
    if (ch == '[')
      return parse_array(depth);
    if (ch == '{')
      return parse_object(depth);
    return fail("expected value, got " + describe(ch));
  }

  Json expect(std::string_view word, Json value)
  {
    // substr clamps at the end of the text, so the input "nul" is compared as "nul" against "null"
    // and fails.
    if (s_.substr(i_, word.size()) != word)
      return fail("parse error: expected " + std::string(word) + ", got " +
                  std::string(s_.substr(i_, word.size())));
    i_ += word.size();
    return value;
  }

  Json parse_number()
  {
    const size_t start = i_;
    if (s_[i_] == '-')
      ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
      // JSON forbids leading zeros, so "01" is rejected, but "0", "0.5" and "-0" are accepted.
      if (at_digit())
        return fail("leading 0s not permitted in numbers");
    } else if (at_digit()) {
      while (at_digit())
        ++i_;
    } else {
      return fail(i_ < s_.size() ? "invalid " + describe(s_[i_]) + " in number" : "unexpected end of input");
    }
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      integral = false;
      ++i_;
      if (!at_digit())
        return fail("at least one digit required in fractional part");
      while (at_digit())
        ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
        ++i_;
      if (!at_digit())
        return fail("at least one digit required in exponent");
      while (at_digit())
        ++i_;
    }
    const char *first = s_.data() + start;
    const char *last = s_.data() + i_;
    // Short integer literals (at most 9 characters, sign included) become ints, everything
    // else a double.
    if (integral && i_ - start <= static_cast<size_t>(std::numeric_limits<int>::digits10)) {
      int v = 0;
      std::from_chars(first, last, v);
      return Json(v);
    }
    // strtod in the C locale, whatever locale the process runs in (overflow gives +-HUGE_VAL).
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // The view is not null-terminated, so the literal is copied to give strtod_l a terminated
    // string that ends exactly at the number.
    const std::string literal(first, last);
    const double d = strtod_l(literal.c_str(), nullptr, c_locale);
    return Json(d);
  }

  // Reads exactly four hex digits into cp, four bits at a time; "00e9" gives 0xE9. i_ advances
  // only on success.
  bool hex4(uint32_t &cp)
  {
    if (s_.size() - i_ < 4) {
      fail("bad \\u escape: unexpected end of input");
      return false;
    }
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      cp <<= 4;
      if (c >= '0' && c <= '9')
        cp |= c - '0';
      else if (c >= 'a' && c <= 'f')
        cp |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        cp |= c - 'A' + 10;
      else {
        fail("bad \\u escape: " + std::string(s_.substr(i_, 4)));
        return false;
      }
    }
    i_ += 4;
    return true;
  }

  // After the opening quote; leaves i_ after the closing one.
  bool parse_string(std::string &out)
  {
    while (true) {
      if (i_ >= s_.size()) {
        fail("unexpected end of input in string");
        return false;
      }
      const char ch = s_[i_++];
      if (ch == '"')
        return true;
      // Raw control characters such as a literal tab must be escaped inside JSON strings.
      if (static_cast<unsigned char>(ch) < 0x20) {
        fail("unescaped " + describe(ch) + " in string");
        return false;
      }
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (i_ >= s_.size()) {
        fail("unexpected end of input in string");
        return false;
      }
      const char esc = s_[i_++];
      switch (esc) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '"':
      case '\\':
      case '/':
        out += esc;
        break;
      case 'u': {
        uint32_t cp = 0;
        if (!hex4(cp))
          return false;
        if (cp >= 0xD800 && cp <= 0xDBFF && s_.size() - i_ >= 6 && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
          const size_t save = i_;
          i_ += 2;
          uint32_t low = 0;
          if (!hex4(low))
            return false;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            i_ = save; // not a pair: the second escape is read on its own
          }
        }
        // A lone surrogate is kept as its three-byte form so that nothing is lost.
        encode_utf8(cp, out);
        break;
      }
      default:
        fail("invalid escape character " + describe(esc));
        return false;
      }
    }
  }

  // The empty array is handled before the loop, because the loop always expects a value first;
  // that is also why "[1,]" fails.
  Json parse_array(int depth)
  {
    ++i_; // '['
    Json::array items;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Json(std::move(items));
    }
    while (true) {
      // The half-built array is thrown away on failure; only the null value and the error reach
      // the caller.
      items.push_back(parse_value(depth + 1));
      if (failed_)
        return Json();
      skip_ws();
      if (i_ >= s_.size())
        return fail("unexpected end of input in array");
      const char ch = s_[i_++];
      if (ch == ']')
        return Json(std::move(items));
      if (ch != ',')
        return fail("expected ',' in array, got " + describe(ch));
    }
  }

  // Keys must be quoted strings, so "{a:1}" and the trailing comma in {"a":1,} both fail at the
  // quote check.
  Json parse_object(int depth)
  {
    ++i_; // '{'
    Json::object members;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return Json(std::move(members));
    }
    while (true) {
      skip_ws();
      if (i_ >= s_.size())
        return fail("unexpected end of input in object");
      if (s_[i_] != '"')
        return fail("expected '\"' in object, got " + describe(s_[i_]));
      ++i_;
      std::string key;
      if (!parse_string(key))
        return Json();
      skip_ws();
      if (i_ >= s_.size())
        return fail("unexpected end of input in object");
      if (s_[i_] != ':')
        return fail("expected ':' in object, got " + describe(s_[i_]));
      ++i_;
      Json value = parse_value(depth + 1);
      if (failed_)
        return Json();
      // Assigning rather than inserting means a duplicate key keeps its later value.
      members[std::move(key)] = std::move(value);
      skip_ws();
      if (i_ >= s_.size())
        return fail("unexpected end of input in object");
      const char ch = s_[i_++];
      if (ch == '}')
        return Json(std::move(members));
      if (ch != ',')
        return fail("expected ',' in object, got " + describe(ch));
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  bool failed_ = false;
  std::string err_;
};

// The enum order NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT becomes the order between values of
// different kinds.
int type_rank(Json::Type t)
{
  return static_cast<int>(t);
}

} // namespace

// ---- construction ----------------------------------------------------------------------

Json::Json() noexcept = default;
// The pointer stays empty, so this is the same null as a default-constructed Json.
Json::Json(std::nullptr_t) noexcept {}
Json::Json(double value) : m_ptr(make_value(value)) {}
// Stored as IntNumber so that dump prints it as an integer.
Json::Json(int value) : m_ptr(make_value(IntNumber{value})) {}
Json::Json(bool value) : m_ptr(make_value(value)) {}
Json::Json(const std::string &value) : m_ptr(make_value(value)) {}
Json::Json(std::string &&value) : m_ptr(make_value(std::move(value))) {}
// A null pointer becomes an empty string.
Json::Json(const char *value) : m_ptr(make_value(std::string(value ? value : ""))) {}
Json::Json(const array &values) : m_ptr(make_value(values)) {}
Json::Json(array &&values) : m_ptr(make_value(std::move(values))) {}
Json::Json(const object &values) : m_ptr(make_value(values)) {}
Json::Json(object &&values) : m_ptr(make_value(std::move(values))) {}

// ---- access ----------------------------------------------------------------------------

Json::Type Json::type() const
{
  if (!m_ptr)
    return NUL;
  switch (m_ptr->v.index()) {
  case 0:
  case 1:
    return NUMBER;
  case 2:
    return BOOL;
  case 3:
    return STRING;
  case 4:
    return ARRAY;
  default:
    return OBJECT;
  }
}

double Json::number_value() const
{
  if (!m_ptr)
    return 0;
  // Any int converts to a double exactly.
  if (auto *n = std::get_if<IntNumber>(&m_ptr->v))
    return n->value;
  if (auto *d = std::get_if<double>(&m_ptr->v))
    return *d;
  return 0;
}

int Json::int_value() const
{
  if (!m_ptr)
    return 0;
  if (auto *n = std::get_if<IntNumber>(&m_ptr->v))
    return n->value;
  if (auto *d = std::get_if<double>(&m_ptr->v)) {
    if (std::isnan(*d))
      return 0;
    // The comparisons clamp out-of-range values before the cast, which truncates towards zero:
    // 1e20 gives INT_MAX and -2.9 gives -2.
    if (*d >= static_cast<double>(std::numeric_limits<int>::max()))
      return std::numeric_limits<int>::max();
    if (*d <= static_cast<double>(std::numeric_limits<int>::min()))
      return std::numeric_limits<int>::min();
    return static_cast<int>(*d);
  }
  return 0;
}

bool Json::bool_value() const
{
  if (!m_ptr)
    return false;
  auto *b = std::get_if<bool>(&m_ptr->v);
  // True only when the value holds the bool true.
  return b && *b;
}

const std::string &Json::string_value() const
{
  if (!m_ptr)
    return empty_string();
  auto *s = std::get_if<std::string>(&m_ptr->v);
  return s ? *s : empty_string();
}

const Json::array &Json::array_items() const
{
  if (!m_ptr)
    return empty_array();
  auto *a = std::get_if<array>(&m_ptr->v);
  return a ? *a : empty_array();
}

const Json::object &Json::object_items() const
{
  if (!m_ptr)
    return empty_object();
  auto *o = std::get_if<object>(&m_ptr->v);
  return o ? *o : empty_object();
}

const Json &Json::operator[](size_t i) const
{
  const array &a = array_items();
  // Out-of-range indexes, and indexing anything that is not an array, return the shared null.
  return i < a.size() ? a[i] : null_json();
}

const Json &Json::operator[](const std::string &key) const
{
  const object &o = object_items();
  auto it = o.find(key);
  return it == o.end() ? null_json() : it->second;
}

// ---- text ------------------------------------------------------------------------------

void Json::dump(std::string &out) const
{
  if (!m_ptr) {
    out += "null";
    return;
  }
  std::visit(Dumper{out}, m_ptr->v);
}

Json Json::parse(const std::string &in, std::string &err)
{
  return Parser(in).parse_document(err);
}

Json Json::parse(const char *in, std::string &err)
{
  if (!in) {
    err = "null input";
    return Json();
  }
  // The view ends at the first NUL byte of the C string.
  return Parser(std::string_view(in)).parse_document(err);
}

// ---- comparison ------------------------------------------------------------------------

bool Json::operator==(const Json &rhs) const
{
  // Identical pointers, including two empty ones (both null), short-cut to equal.
  if (m_ptr == rhs.m_ptr)
    return true;
  const Type t = type();
  if (t != rhs.type())
    return false;
  switch (t) {
  case NUL:
    return true;
  case NUMBER:
    // Numbers compare as doubles, so Json(1) equals Json(1.0).
    return number_value() == rhs.number_value();
  case BOOL:
    return bool_value() == rhs.bool_value();
  case STRING:
    return string_value() == rhs.string_value();
  case ARRAY:
    // Vector and map comparison recurse through Json's own operators.
    return array_items() == rhs.array_items();
  case OBJECT:
    return object_items() == rhs.object_items();
  }
  return false;
}

bool Json::operator<(const Json &rhs) const
{
  if (m_ptr == rhs.m_ptr)
    return false;
  const Type t = type();
  // Values of different kinds order by type rank, so null sorts before any number.
  if (t != rhs.type())
    return type_rank(t) < type_rank(rhs.type());
  switch (t) {
  case NUL:
    return false;
  case NUMBER:
    return number_value() < rhs.number_value();
  case BOOL:
    return bool_value() < rhs.bool_value();
  case STRING:
    return string_value() < rhs.string_value();
  case ARRAY:
    return array_items() < rhs.array_items();
  case OBJECT:
    return object_items() < rhs.object_items();
  }
  return false;
}

} // namespace json11
