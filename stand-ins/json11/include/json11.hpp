#pragma once
// JSON values for the plug-ins, the browser page process and the log report program.
//
// An immutable value (null, number, bool, string, array, object) shared by reference count.
// Text format of dump(): ", " between items, ": " after keys, object keys in std::map order,
// numbers built from an int printed as "%d", other numbers as "%.17g", non-finite numbers as
// null. parse() reads standard JSON (no comments) nested at most kMaxDepth levels deep.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace json11 {

class Json final {
public:
  enum Type { NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT };

  using array = std::vector<Json>;
  using object = std::map<std::string, Json>;

  static constexpr int kMaxDepth = 200;

  Json() noexcept;
  Json(std::nullptr_t) noexcept;
  Json(double value);
  Json(int value);
  Json(bool value);
  Json(const std::string &value);
  Json(std::string &&value);
  Json(const char *value);
  Json(const array &values);
  Json(array &&values);
  Json(const object &values);
  Json(object &&values);

  // Anything with a to_json() member.
  template <class T, class = decltype(&T::to_json)> Json(const T &t) : Json(t.to_json()) {}

  // Map-like containers with string keys and values convertible to Json.
  template <class M,
            typename std::enable_if<
                std::is_constructible<std::string, decltype(std::declval<M>().begin()->first)>::value &&
                    std::is_constructible<Json, decltype(std::declval<M>().begin()->second)>::value,
                int>::type = 0>
  Json(const M &m) : Json(object(m.begin(), m.end()))
  {
  }

  // Vector-like containers of values convertible to Json.
  template <class V, typename std::enable_if<
                         std::is_constructible<Json, decltype(*std::declval<V>().begin())>::value &&
                             !std::is_same<V, std::string>::value,
                         int>::type = 0>
  Json(const V &v) : Json(array(v.begin(), v.end()))
  {
  }

  // A pointer would otherwise silently become a bool.
  Json(void *) = delete;

  Type type() const;

  bool is_null() const { return type() == NUL; }
  bool is_number() const { return type() == NUMBER; }
  bool is_bool() const { return type() == BOOL; }
  bool is_string() const { return type() == STRING; }
  bool is_array() const { return type() == ARRAY; }
  bool is_object() const { return type() == OBJECT; }

  // Accessors answer a neutral value (0, false, "", empty) for any other type.
  double number_value() const;
  // A double is truncated towards zero and clamped to the int range (NaN gives 0).
  int int_value() const;
  bool bool_value() const;
  const std::string &string_value() const;
  const array &array_items() const;
  const object &object_items() const;

  // Element or member, or a null value when there is none.
  const Json &operator[](size_t i) const;
  const Json &operator[](const std::string &key) const;

  void dump(std::string &out) const;
  std::string dump() const
  {
    std::string out;
    dump(out);
    return out;
  }

  // On failure: a null value and a non-empty err.
  static Json parse(const std::string &in, std::string &err);
  static Json parse(const char *in, std::string &err);

  // Numbers compare by value whether built from an int or a double.
  bool operator==(const Json &rhs) const;
  bool operator<(const Json &rhs) const;
  bool operator!=(const Json &rhs) const { return !(*this == rhs); }
  bool operator<=(const Json &rhs) const { return !(rhs < *this); }
  bool operator>(const Json &rhs) const { return rhs < *this; }
  bool operator>=(const Json &rhs) const { return !(*this < rhs); }

  struct Value;

private:
  std::shared_ptr<const Value> m_ptr;
};

} // namespace json11
