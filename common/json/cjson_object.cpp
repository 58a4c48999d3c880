/*
 * Implements CJsonObject over a tree of shared JsonNode values. A recursive-descent Parser builds
 * nodes from text, and print_node writes them back without whitespace. Each CJsonObject either
 * owns a root it parsed or created, or borrows a node from a parent's tree; node() picks the owned
 * one first. operator[] caches child wrappers per key or index, and the write methods erase cache
 * entries that would now wrap the wrong node. Copies between objects go through copy_text and
 * parse_text, so the copy gets freshly parsed nodes rather than the source's.
 */
#include "common/json/cjson_object.hpp"
#include "common/util/string_utils.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

namespace neb {

// One value of any JSON kind; only the fields of its kind carry meaning, and key is set only when
// the node sits in an object's children, so a member and its value are one node.
struct JsonNode {
  enum Kind { False, True, Null, Integer, Double, String, Array, Object };

  explicit JsonNode(Kind k) : kind(k) {}

  Kind kind;
  // Signed payloads hold the two's-complement bits of an int64_t: -1 is stored as UINT64_MAX and
  // printed by casting back.
  bool is_signed = true; // integers: how the payload is read
  uint64_t payload = 0;  // integers
  double number = 0;     // doubles
  std::string text;      // strings
  std::string key;       // members of an object
  // Elements of an array or members of an object, in order; shared so a borrowing wrapper holds
  // the same node as the tree.
  std::vector<std::shared_ptr<JsonNode>> children;
};

namespace {

const char kErrNull[] = "json data is null!";
const char kErrNotObject[] = "not a json object! json array?";
const char kErrNotArray[] = "not a json array! json object?";
const char kErrParse[] = "prase json string error at ";

// Text up to its first zero byte, as a C string would end.
std::string c_text(const std::string &s)
{
  // An embedded zero byte truncates: "ab\0cd" becomes "ab".
  return std::string(s.c_str());
}

std::shared_ptr<JsonNode> make_string(const std::string &s)
{
  auto n = std::make_shared<JsonNode>(JsonNode::String);
  n->text = c_text(s);
  return n;
}

std::shared_ptr<JsonNode> make_integer(uint64_t payload, bool is_signed)
{
  auto n = std::make_shared<JsonNode>(JsonNode::Integer);
  n->payload = payload;
  n->is_signed = is_signed;
  return n;
}

std::shared_ptr<JsonNode> make_double(double d)
{
  auto n = std::make_shared<JsonNode>(JsonNode::Double);
  n->number = d;
  return n;
}

// Index of the first member whose key matches without case, or -1.
long find_member(const JsonNode *obj, const std::string &key)
{
  // Anything other than an object node, null included, has no members.
  if (!obj || obj->kind != JsonNode::Object)
    return -1;
  // Keys are compared as C strings.
  const std::string k = c_text(key);
  // Linear scan in insertion order, so among duplicate keys the earliest wins.
  for (size_t i = 0; i < obj->children.size(); ++i)
    if (quintar::ascii_iequals(obj->children[i]->key, k))
      return static_cast<long>(i);
  return -1;
}

// ---- printing --------------------------------------------------------------------------

void print_string(const std::string &s, std::string &out)
{
  out += '"';
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Escapes quote, backslash and the named control bytes; bytes of 0x80 and above pass through
    // unchanged, so UTF-8 text is written as is.
    switch (u) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case 0x08:
      out += "\\b";
      break;
    case 0x0C:
      out += "\\f";
      break;
    case 0x0A:
      out += "\\n";
      break;
    case 0x0D:
      out += "\\r";
      break;
    case 0x09:
      out += "\\t";
      break;
    default:
      if (u < 0x20) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 0xF];
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

// Text handed out, or text that a copy inside the program is parsed from.
enum class Text { Out, Copy };

void print_double(double d, std::string &out, Text text)
{
  // A copy writes an infinity as a number beyond a double's range, which parses as that
  // infinity again: a copy keeps it as it keeps every other number.
  if (std::isinf(d) && text == Text::Copy) {
    out += d > 0 ? "1e999" : "-1e999";
    return;
  }
  // NaN and infinity have no JSON text; null keeps every later copy parseable.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // "%.0f" for integral values, else "%f", in the C locale whatever the process uses.
  const int precision = std::fabs(std::floor(d) - d) <= DBL_EPSILON ? 0 : 6;
  // Fixed notation of DBL_MAX needs 309 integer digits; DBL_MAX_10_EXP + 32 bytes hold those plus
  // sign, point and six decimals.
  char buf[DBL_MAX_10_EXP + 32];
  // Examples: 3.0 prints "3", which parses back as an Integer node; 2.5 prints "2.500000"; 1e-7
  // prints "0.000000".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
  out.append(buf, res.ptr);
}

// Recursive writer with no whitespace; its recursion depth follows the tree's nesting.
void print_node(const JsonNode &n, std::string &out, Text text)
{
  switch (n.kind) {
  case JsonNode::False:
    out += "false";
    break;
  case JsonNode::True:
    out += "true";
    break;
  case JsonNode::Null:
    out += "null";
    break;
  case JsonNode::Integer: {
    // 24 bytes hold the longest 64-bit text: the 20 digits of UINT64_MAX, or a sign and 19 digits
    // of INT64_MIN.
    char buf[24];
    // Payload 0xFFFFFFFFFFFFFFFF prints -1 when signed and 18446744073709551615 when not.
    auto res = n.is_signed ? std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(n.payload))
                           : std::to_chars(buf, buf + sizeof buf, n.payload);
    out.append(buf, res.ptr);
    break;
  }
  case JsonNode::Double:
    print_double(n.number, out, text);
    break;
  case JsonNode::String:
    print_string(n.text, out);
    break;
  case JsonNode::Array:
    out += '[';
    for (size_t i = 0; i < n.children.size(); ++i) {
      if (i)
        out += ',';
      print_node(*n.children[i], out, text);
    }
    out += ']';
    break;
  case JsonNode::Object:
    out += '{';
    for (size_t i = 0; i < n.children.size(); ++i) {
      if (i)
        out += ',';
      // The key lives on the child node itself, so key and value are both printed from the same
      // node.
      print_string(n.children[i]->key, out);
      out += ':';
      print_node(*n.children[i], out, text);
    }
    out += '}';
    break;
  }
}

// A null node prints as the empty string, which is why ToString of an empty object is "" and why
// copying an empty object fails to parse.
std::string print(const JsonNode *n, Text text)
{
  std::string out;
  if (n)
    print_node(*n, out, text);
  return out;
}

// ---- parsing ---------------------------------------------------------------------------

class Parser {
public:
  // Walks [begin, end) with p_ as a forward-only cursor.
  Parser(const char *begin, const char *end) : p_(begin), end_(end) {}

  // The top-level value; bytes after it are not examined. Null on failure, with failed_at().
  std::shared_ptr<JsonNode> parse()
  {
    // Each value leaves p_ just past itself, so only leading whitespace needs skipping here.
    skip();
    return value(0);
  }
  const char *failed_at() const { return error_at_; }

private:
  std::shared_ptr<JsonNode> fail(const char *at)
  {
    // Keeps the earliest failure position; a later fail call in the same parse cannot move it.
    if (!error_at_)
      error_at_ = at;
    return nullptr;
  }

  void skip()
  {
    // Every byte up to 0x20 counts as whitespace, control bytes included, not only the four JSON
    // whitespace characters.
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= 0x20)
      ++p_;
  }

  bool starts(const char *word, size_t len) const
  {
    // Remaining length is checked first so memcmp never reads past end_.
    return static_cast<size_t>(end_ - p_) >= len && std::memcmp(p_, word, len) == 0;
  }

  bool digit_at(const char *q) const { return q < end_ && *q >= '0' && *q <= '9'; }

  std::shared_ptr<JsonNode> value(int depth)
  {
    if (p_ >= end_)
      return fail(p_);
    // Literals match as prefixes: "nullx" yields null and leaves "x" for the caller, which at top
    // level is never examined.
    if (starts("null", 4)) {
      p_ += 4;
      return std::make_shared<JsonNode>(JsonNode::Null);
    }
    if (starts("false", 5)) {
      p_ += 5;
      return std::make_shared<JsonNode>(JsonNode::False);
    }
    if (starts("true", 4)) {
      p_ += 4;
      return std::make_shared<JsonNode>(JsonNode::True);
    }
    const char c = *p_;
    if (c == '"')
      return string_value();
    if (c == '-' || (c >= '0' && c <= '9'))
      return number();
    if (c == '[' || c == '{') {
      // Text from outside must not be able to exhaust the stack.
      if (depth >= CJsonObject::kMaxDepth)
        return fail(p_);
      // The outermost container is checked at depth 0 and parsed at 1, so 500 nested levels pass
      // and a 501st fails here.
      return c == '[' ? array(depth + 1) : object(depth + 1);
    }
    return fail(p_);
  }

  // Optional minus (signed, else unsigned), one leading zero skipped, digits, a fraction only
  // when a digit follows the point, an exponent after "e" or "E". Without fraction and
  // exponent the literal is an integer, read exactly; otherwise a double, correctly rounded
  // so that every printed double reads back as the same value.
  std::shared_ptr<JsonNode> number()
  {
    bool negative = false;
    std::string digits;
    std::string fraction;
    bool has_exponent = false;
    bool exponent_negative = false;
    long exponent = 0;

    // value() has already seen '-' or a digit at p_, so this first read needs no end check.
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    // A single leading zero is consumed and not stored: "007" stops after the first 0, leaving
    // "07" unread, and yields integer 0.
    if (p_ < end_ && *p_ == '0')
      ++p_;
    if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      while (digit_at(p_))
        digits += *p_++;
    }
    // A point without a digit after it is not consumed: "1." yields integer 1 and leaves "." for
    // the caller.
    if (p_ < end_ && *p_ == '.' && digit_at(p_ + 1)) {
      ++p_;
      while (digit_at(p_))
        fraction += *p_++;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      has_exponent = true;
      ++p_;
      if (p_ < end_ && *p_ == '+') {
        ++p_;
      } else if (p_ < end_ && *p_ == '-') {
        exponent_negative = true;
        ++p_;
      }
      while (digit_at(p_)) {
        // Beyond this every result is 0 or infinite anyway; keeps the count from overflowing.
        if (exponent < 1000000)
          exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
    }

    // Exact integer path, taken only for literals with neither point nor exponent.
    if (fraction.empty() && !has_exponent) {
      uint64_t magnitude = 0;
      bool fits = true;
      for (char d : digits) {
        const uint64_t v = static_cast<uint64_t>(d - '0');
        // Checked before multiplying: at the last digit of 18446744073709551616, magnitude
        // 1844674407370955161 exceeds (UINT64_MAX - 6) / 10, so the literal becomes a double.
        if (magnitude > (UINT64_MAX - v) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + v;
      }
      // 2^64 and beyond, and below -2^63, do not fit the payload: those stay doubles.
      if (fits && (!negative || magnitude <= (uint64_t{1} << 63)))
        return make_integer(negative ? uint64_t{0} - magnitude : magnitude, negative);
    }
    // The literal is rebuilt from the accepted pieces only; a huge exponent such as the "1e999" of
    // a copy's text over- or underflows in strtod to infinity or zero.
    std::string literal = negative ? "-" : "";
    literal += digits.empty() ? "0" : digits;
    if (!fraction.empty())
      literal += "." + fraction;
    if (has_exponent)
      literal += (exponent_negative ? "e-" : "e") + std::to_string(exponent);
    return make_double(c_strtod(literal));
  }

  // strtod in the C locale, whatever locale the process runs in.
  static double c_strtod(const std::string &literal)
  {
    // Created once on first use and kept for the process; strtod_l in it always takes '.' as the
    // decimal point.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(literal.c_str(), nullptr, c_locale);
  }

  // Four hex digits at q; -1 when they are missing or not hex.
  long hex4(const char *q) const
  {
    // Bounds check first, so an escape near the end of the text never reads past end_.
    if (end_ - q < 4)
      return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = quintar::hex_digit(q[i]);
      if (d < 0)
        return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // UTF-8 by range: 0x41 gives one byte, 0xE9 gives C3 A9, 0x20AC gives E2 82 AC, 0x1F600 gives
  // four bytes.
  static void put_utf8(uint32_t cp, std::string &out)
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

  // At the opening quote; returns the text or fails.
  bool read_string(std::string &out)
  {
    // An unterminated string reports from its opening quote, so the error text shows the whole
    // string.
    const char *start = p_;
    if (p_ >= end_ || *p_ != '"')
      return fail(p_), false;
    ++p_;
    while (true) {
      if (p_ >= end_)
        return fail(start), false; // no closing quote
      const char c = *p_++;
      if (c == '"')
        return true;
      // Raw bytes, control bytes and invalid UTF-8 included, are copied without checks.
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= end_)
        return fail(start), false;
      const char e = *p_++;
      switch (e) {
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
      case 'u': {
        const long first = hex4(p_);
        if (first < 0)
          return fail(p_ - 2), false;
        p_ += 4;
        uint32_t cp = static_cast<uint32_t>(first);
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          break; // low surrogate without its partner: dropped
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          long second = -1;
          if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u')
            second = hex4(p_ + 2);
          if (second < 0xDC00 || second > 0xDFFF)
            break; // high surrogate without its partner: dropped (a following escape stays)
          p_ += 6;
          cp = 0x10000 + (((cp & 0x3FF) << 10) | (static_cast<uint32_t>(second) & 0x3FF));
        }
        if (cp == 0)
          break; // no zero byte inside a string
        put_utf8(cp, out);
        break;
      }
      default:
        out += e; // any other escaped byte stands for itself
      }
    }
  }

  // On failure the partly filled node is discarded; read_string has already recorded the position.
  std::shared_ptr<JsonNode> string_value()
  {
    auto n = std::make_shared<JsonNode>(JsonNode::String);
    if (!read_string(n->text))
      return nullptr;
    return n;
  }

  // Called with p_ on '['. After each element a comma continues and ']' ends; a trailing comma
  // reaches value() at ']' and fails there.
  std::shared_ptr<JsonNode> array(int depth)
  {
    auto n = std::make_shared<JsonNode>(JsonNode::Array);
    ++p_; // '['
    skip();
    // The empty array is handled before the loop because the loop requires a value first.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return n;
    }
    while (true) {
      skip();
      auto item = value(depth);
      if (!item)
        return nullptr;
      n->children.push_back(std::move(item));
      skip();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return n;
      }
      return fail(p_);
    }
  }

  // Same shape as array, each member being a quoted key, a colon and a value; the key is moved
  // onto the value node.
  std::shared_ptr<JsonNode> object(int depth)
  {
    auto n = std::make_shared<JsonNode>(JsonNode::Object);
    ++p_; // '{'
    skip();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return n;
    }
    while (true) {
      skip();
      std::string key;
      // Keys must be quoted strings: a bare word, or a trailing comma before '}', fails inside
      // read_string at that byte.
      if (!read_string(key))
        return nullptr;
      skip();
      if (p_ >= end_ || *p_ != ':')
        return fail(p_);
      ++p_;
      skip();
      auto member = value(depth);
      if (!member)
        return nullptr;
      member->key = std::move(key);
      n->children.push_back(std::move(member));
      skip();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return n;
      }
      return fail(p_);
    }
  }

  const char *p_;
  const char *end_;
  // Stays null until the first failure.
  const char *error_at_ = nullptr;
};

// Parses text (up to its first zero byte); on failure sets error to the parse error text.
std::shared_ptr<JsonNode> parse_text(const std::string &text, std::string &error)
{
  const char *begin = text.c_str();
  // Only text before the first zero byte is parsed, via strlen.
  const char *end = begin + std::strlen(begin);
  Parser parser(begin, end);
  auto root = parser.parse();
  if (!root) {
    // Without a recorded position the error text falls back to end, giving the prefix alone.
    const char *at = parser.failed_at() ? parser.failed_at() : end;
    // Example: "[1,}" fails at "}", so error_ becomes kErrParse followed by "}".
    error = kErrParse + std::string(at, end);
  }
  return root;
}

} // namespace

// ---- lifetime --------------------------------------------------------------------------

CJsonObject::CJsonObject() = default;

// Shares the node with the parent's tree, so writes through this wrapper change that tree.
CJsonObject::CJsonObject(std::shared_ptr<JsonNode> borrowed) : borrowed_(std::move(borrowed)) {}

CJsonObject::CJsonObject(const CJsonObject &other)
{
  // Carries over only the value; the other object's error text and cached children are not copied.
  Parse(other.copy_text());
}

CJsonObject &CJsonObject::operator=(const CJsonObject &other)
{
  const std::string text = other.copy_text(); // before Clear: other may be our own child
  Parse(text);
  return *this;
}

CJsonObject::~CJsonObject()
{
  Clear();
}

bool CJsonObject::Parse(const std::string &text)
{
  const std::string copy = text; // text may belong to a child that Clear deletes
  Clear();
  // error_ is written only on failure, so a successful Parse leaves the previous error text in
  // place.
  owned_ = parse_text(copy, error_);
  return owned_ != nullptr;
}

void CJsonObject::Clear()
{
  // Dropping the cached wrappers releases them, so references returned earlier by operator[] are
  // no longer valid.
  borrowed_.reset();
  owned_.reset();
  index_children_.clear();
  key_children_.clear();
}

JsonNode *CJsonObject::node() const
{
  // A wrapper made from a parent's child uses borrowed_ until Parse or Clear replaces it.
  return owned_ ? owned_.get() : borrowed_.get();
}

std::string CJsonObject::ToString() const
{
  return print(node(), Text::Out);
}

std::string CJsonObject::copy_text() const
{
  return print(node(), Text::Copy);
}

bool CJsonObject::IsEmpty() const
{
  return node() == nullptr;
}

bool CJsonObject::IsArray() const
{
  const JsonNode *n = node();
  return n && n->kind == JsonNode::Array;
}

int CJsonObject::GetArraySize() const
{
  // Narrowed to int; anything but an array, an empty object included, counts 0.
  return IsArray() ? static_cast<int>(node()->children.size()) : 0;
}

// ---- reading ---------------------------------------------------------------------------

namespace {
const JsonNode *member_of(const JsonNode *n, const std::string &key)
{
  const long i = find_member(n, key);
  // A non-owning pointer into the tree, valid only while the tree is unchanged.
  return i < 0 ? nullptr : n->children[static_cast<size_t>(i)].get();
}

const JsonNode *element_of(const JsonNode *n, int index)
{
  // Negative and past-the-end indexes both give null.
  if (!n || n->kind != JsonNode::Array || index < 0 || static_cast<size_t>(index) >= n->children.size())
    return nullptr;
  return n->children[static_cast<size_t>(index)].get();
}
} // namespace

bool CJsonObject::Get(const std::string &key, std::string &value) const
{
  const JsonNode *m = member_of(node(), key);
  // Only a String node counts; a number is not turned into text.
  if (!m || m->kind != JsonNode::String)
    return false;
  value = m->text;
  return true;
}

bool CJsonObject::Get(const std::string &key, int32_t &value) const
{
  const JsonNode *m = member_of(node(), key);
  if (!m || m->kind != JsonNode::Integer)
    return false;
  // Low 32 bits as two's complement: unsigned payload 4294967295 and signed -1 both give -1. A
  // Double node fails, even one added as 3.0 and never reparsed.
  value = static_cast<int32_t>(static_cast<uint32_t>(m->payload));
  return true;
}

bool CJsonObject::Get(const std::string &key, int64_t &value) const
{
  const JsonNode *m = member_of(node(), key);
  if (!m || m->kind != JsonNode::Integer)
    return false;
  // An unsigned payload above INT64_MAX reads back negative.
  value = static_cast<int64_t>(m->payload);
  return true;
}

bool CJsonObject::Get(const std::string &key, float &value) const
{
  const JsonNode *m = member_of(node(), key);
  if (!m || m->kind != JsonNode::Double)
    return false;
  const double d = m->number;
  // Integer nodes are refused; values beyond float's range become signed infinity, since
  // converting such a double to float is undefined. Example: 1e39 gives HUGE_VALF.
  if (d > FLT_MAX)
    value = HUGE_VALF;
  else if (d < -FLT_MAX)
    value = -HUGE_VALF;
  else
    value = static_cast<float>(d);
  return true;
}

bool CJsonObject::Get(const std::string &key, bool &value) const
{
  const JsonNode *m = member_of(node(), key);
  if (!m || (m->kind != JsonNode::True && m->kind != JsonNode::False))
    return false;
  value = m->kind == JsonNode::True;
  return true;
}

bool CJsonObject::Get(const std::string &key, CJsonObject &value) const
{
  const JsonNode *m = member_of(node(), key);
  if (!m)
    return false;
  // Deep copy: the member is printed and parsed into value, which is cleared first and shares no
  // nodes with this tree.
  return value.Parse(print(m, Text::Copy));
}

bool CJsonObject::Get(int index, CJsonObject &value) const
{
  const JsonNode *e = element_of(node(), index);
  if (!e)
    return false;
  return value.Parse(print(e, Text::Copy));
}

bool CJsonObject::Get(int index, std::string &value) const
{
  const JsonNode *e = element_of(node(), index);
  if (!e || e->kind != JsonNode::String)
    return false;
  value = e->text;
  return true;
}

// ---- children --------------------------------------------------------------------------

CJsonObject &CJsonObject::operator[](const std::string &key)
{
  // The cache uses the exact key text while find_member ignores case, so "Id" and "ID" get two
  // wrappers over the same member.
  auto it = key_children_.find(key);
  if (it != key_children_.end())
    return *it->second;
  JsonNode *n = node();
  const long i = find_member(n, key);
  auto child = i < 0 ? std::make_unique<CJsonObject>()
                     : std::make_unique<CJsonObject>(n->children[static_cast<size_t>(i)]);
  CJsonObject &ref = *child;
  // The cache owns the wrapper; the returned reference stays valid until Clear, or until Add or
  // Replace erases that entry.
  key_children_[key] = std::move(child);
  return ref;
}

CJsonObject &CJsonObject::operator[](unsigned int index)
{
  auto it = index_children_.find(index);
  if (it != index_children_.end())
    return *it->second;
  JsonNode *n = node();
  // An index past the end, or a node that is not an array, gives a detached empty wrapper, cached
  // under that index.
  const bool present = n && n->kind == JsonNode::Array && index < n->children.size();
  auto child = present ? std::make_unique<CJsonObject>(n->children[index]) : std::make_unique<CJsonObject>();
  CJsonObject &ref = *child;
  index_children_[index] = std::move(child);
  return ref;
}

// ---- writing ---------------------------------------------------------------------------

bool CJsonObject::ensure_root(int kind)
{
  // Only an object without a node gets a fresh root of the requested kind; an existing node is
  // never converted.
  if (!node())
    owned_ = std::make_shared<JsonNode>(static_cast<JsonNode::Kind>(kind));
  if (node()->kind != kind) {
    // Example: Add("k", 1) on an array sets kErrNotObject and adds nothing.
    error_ = kind == JsonNode::Object ? kErrNotObject : kErrNotArray;
    return false;
  }
  return true;
}

bool CJsonObject::ensure_object()
{
  return ensure_root(JsonNode::Object);
}

bool CJsonObject::ensure_array()
{
  return ensure_root(JsonNode::Array);
}

bool CJsonObject::append_member(const std::string &key, std::shared_ptr<JsonNode> member)
{
  // The stored key is cut at a zero byte; find_member cuts the key it searches for the same way,
  // so the check below agrees.
  member->key = c_text(key);
  node()->children.push_back(std::move(member));
  // Finds the earliest member with this key, which may be an older duplicate; true whenever any
  // such member exists.
  return find_member(node(), key) >= 0;
}

std::shared_ptr<JsonNode> CJsonObject::copy_of(const CJsonObject &value)
{
  // Deep copy through text; on failure the parse error lands in this object's error_.
  return parse_text(value.copy_text(), error_);
}

bool CJsonObject::Add(const std::string &key, const std::string &value)
{
  return ensure_object() && append_member(key, make_string(value));
}

bool CJsonObject::Add(const std::string &key, int32_t value)
{
  // Widened to int64_t first so the sign fills all 64 bits: -1 becomes payload UINT64_MAX.
  return ensure_object() && append_member(key, make_integer(static_cast<uint64_t>(int64_t{value}), true));
}

bool CJsonObject::Add(const std::string &key, uint32_t value)
{
  // The unsigned flag makes 4294967295 print as such rather than as -1.
  return ensure_object() && append_member(key, make_integer(value, false));
}

bool CJsonObject::Add(const std::string &key, int64_t value)
{
  return ensure_object() && append_member(key, make_integer(static_cast<uint64_t>(value), true));
}

bool CJsonObject::Add(const std::string &key, uint64_t value)
{
  return ensure_object() && append_member(key, make_integer(value, false));
}

bool CJsonObject::Add(const std::string &key, double value)
{
  return ensure_object() && append_member(key, make_double(value));
}

bool CJsonObject::Add(const std::string &key, const CJsonObject &value)
{
  if (!ensure_object())
    return false;
  auto copy = copy_of(value);
  if (!copy)
    return false;
  if (!append_member(key, std::move(copy)))
    return false;
  // Drops a cached wrapper for this exact key; a later operator[] then borrows the first member
  // with the key, which is the added one only when the key was new.
  key_children_.erase(key);
  return true;
}

bool CJsonObject::Add(const CJsonObject &value)
{
  if (!ensure_array())
    return false;
  auto copy = copy_of(value);
  if (!copy)
    return false;
  auto &items = node()->children;
  const size_t before = items.size();
  items.push_back(std::move(copy));
  if (items.size() <= before)
    return false;
  // Wrappers handed out for indexes that did not exist yet would hide the new element.
  const unsigned int last = static_cast<unsigned int>(items.size() - 1);
  // Example: with three elements after the append, last is 2; cached wrappers at index 2 and above
  // were detached empties, and dropping them lets operator[](2) borrow the new element.
  index_children_.erase(index_children_.lower_bound(last), index_children_.end());
  return true;
}

bool CJsonObject::Add(int32_t value)
{
  if (!ensure_array())
    return false;
  auto &items = node()->children;
  const size_t before = items.size();
  items.push_back(make_integer(static_cast<uint64_t>(int64_t{value}), true));
  return items.size() > before;
}

bool CJsonObject::AddEmptySubObject(const std::string &key)
{
  if (!ensure_object())
    return false;
  // The result of append_member is ignored; success depends only on the root being an object.
  append_member(key, std::make_shared<JsonNode>(JsonNode::Object));
  return true;
}

bool CJsonObject::replace_member(const std::string &key, std::shared_ptr<JsonNode> member)
{
  JsonNode *n = node();
  // Only the first case-insensitive match is replaced; later duplicates keep their values.
  const long i = find_member(n, key);
  if (i < 0)
    return false;
  member->key = c_text(key);
  n->children[static_cast<size_t>(i)] = std::move(member);
  // The wrapper cached under this exact key borrowed the old node and is dropped; wrappers cached
  // under other casings of the key stay.
  key_children_.erase(key);
  return find_member(n, key) >= 0;
}

// Unlike Add, Replace never creates a root: an empty object fails with kErrNull.
bool CJsonObject::can_replace()
{
  if (!node()) {
    error_ = kErrNull;
    return false;
  }
  if (node()->kind != JsonNode::Object) {
    error_ = kErrNotObject;
    return false;
  }
  return true;
}

bool CJsonObject::Replace(const std::string &key, const std::string &value)
{
  return can_replace() && replace_member(key, make_string(value));
}

bool CJsonObject::Replace(const std::string &key, const CJsonObject &value)
{
  if (!can_replace())
    return false;
  // The copy is made before replace_member looks for the key, so a missing key costs a parse and
  // then returns false without an error text.
  auto copy = copy_of(value);
  if (!copy)
    return false;
  return replace_member(key, std::move(copy));
}

} // namespace neb
