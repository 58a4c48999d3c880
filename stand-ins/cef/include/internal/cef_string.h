// CEF's string type. Here it keeps UTF-8 text.
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_H_

#include <string>
#include <string_view>

// Holds UTF-8 bytes in a std::string; equality and ordering compare those bytes, so a SwitchMap
// keyed by CefString iterates in byte order of the names.
class CefString {
public:
  CefString() = default;
  // A null pointer becomes the empty string, since building a std::string from null is undefined.
  CefString(const char *s) : s_(s ? s : "") {}
  CefString(std::string s) : s_(std::move(s)) {}
  CefString(std::string_view s) : s_(s) {}

  bool empty() const { return s_.empty(); }
  size_t length() const { return s_.length(); }
  size_t size() const { return s_.size(); }
  const char *c_str() const { return s_.c_str(); }
  std::string ToString() const { return s_; }
  void clear() { s_.clear(); }
  operator std::string() const { return s_; }

  friend bool operator==(const CefString &a, const CefString &b) { return a.s_ == b.s_; }
  // A null pointer compares equal to an empty string, matching the constructor above.
  friend bool operator==(const CefString &a, const char *b) { return a.s_ == (b ? b : ""); }
  friend auto operator<=>(const CefString &a, const CefString &b) { return a.s_ <=> b.s_; }

private:
  std::string s_;
};

#endif
