#pragma once
// neb::CJsonObject: the JSON value of the plug-in family.
//
// - Numbers are either integers (a 64-bit payload with a signed/unsigned flag) or doubles.
// - Object members keep insertion order; a key may occur twice and lookups find the first;
//   keys match without regard to ASCII case.
// - operator[] hands out child wrappers kept in caches (by exact key text or index); a child of
//   an existing member borrows it, so writes through the child change this tree; a child of a
//   missing key or index is a separate empty value.
// - Every copy of a sub-tree (copying the object, Get into a CJsonObject, Add or Replace with a
//   CJsonObject) goes through the unformatted text: an integral double comes back as an
//   integer and other doubles are rounded to six decimals. NaN and infinity print as null;
//   the text of a copy writes an infinity as a number beyond a double's range instead, so that
//   the copy keeps it.
// Nothing throws on bad JSON: operations report by their bool result and leave an error text.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace neb {

struct JsonNode;

class CJsonObject {
public:
  // Deepest nesting of arrays and objects that Parse accepts.
  static constexpr int kMaxDepth = 500;

  CJsonObject();
  // Wraps a node of another object's tree without owning that tree.
  explicit CJsonObject(std::shared_ptr<JsonNode> borrowed);
  // Both copy by printing the other object and parsing the text: an empty source leaves this
  // object empty with the parse error text.
  CJsonObject(const CJsonObject &other);
  CJsonObject &operator=(const CJsonObject &other);
  virtual ~CJsonObject();

  // Clears, then parses the whole text (up to its first zero byte) into a tree of its own.
  bool Parse(const std::string &text);
  // Forgets the node and every cached child wrapper; the error text stays.
  void Clear();
  // Unformatted text; "" when empty.
  std::string ToString() const;
  bool IsEmpty() const;
  bool IsArray() const;
  // Member count of an array; 0 for anything else.
  int GetArraySize() const;
  // Text left by the last failing operation that sets one.
  const std::string &GetErrMsg() const { return error_; }

  // Keyed reads: true only when this is an object whose member exists with the accepted kind;
  // the output is untouched otherwise.
  bool Get(const std::string &key, std::string &value) const; // string
  bool Get(const std::string &key, int32_t &value) const;     // integer: the low 32 bits
  bool Get(const std::string &key, int64_t &value) const;     // integer: the 64-bit payload
  bool Get(const std::string &key, float &value) const;       // double only
  bool Get(const std::string &key, bool &value) const;        // true or false only
  bool Get(const std::string &key, CJsonObject &value) const; // any kind, copied
  // Indexed reads on an array.
  bool Get(int index, CJsonObject &value) const; // any kind, copied
  bool Get(int index, std::string &value) const; // string element

  // Cached child wrappers, owned by this object (see the header comment).
  CJsonObject &operator[](const std::string &key);
  CJsonObject &operator[](unsigned int index);

  // Keyed adds: an empty object first becomes an empty object node; the member is appended
  // (an existing member of that key stays and keeps answering lookups).
  bool Add(const std::string &key, const std::string &value);
  bool Add(const std::string &key, int32_t value);
  bool Add(const std::string &key, uint32_t value);
  bool Add(const std::string &key, int64_t value);
  bool Add(const std::string &key, uint64_t value);
  bool Add(const std::string &key, double value);
  // A copy through the text of value; an empty value adds nothing and fails.
  bool Add(const std::string &key, const CJsonObject &value);
  // Array appends: an empty object first becomes an empty array node.
  bool Add(const CJsonObject &value);
  bool Add(int32_t value);
  bool AddEmptySubObject(const std::string &key);

  // Replace the first member whose key matches without case; it takes the key text given
  // here. Only on an object that has such a member.
  bool Replace(const std::string &key, const std::string &value);
  bool Replace(const std::string &key, const CJsonObject &value);

private:
  JsonNode *node() const;
  // The text a copy of this value is parsed from: ToString's, with infinities kept.
  std::string copy_text() const;
  // Makes an empty object an owned object (or array) root; false with an error when the node
  // is of another kind.
  bool ensure_root(int kind);
  bool ensure_object();
  bool ensure_array();
  // Replace works only on an existing object node; false with an error otherwise.
  bool can_replace();
  bool append_member(const std::string &key, std::shared_ptr<JsonNode> member);
  // Parses the text of value into a new node; null with the parse error text on failure.
  std::shared_ptr<JsonNode> copy_of(const CJsonObject &value);
  bool replace_member(const std::string &key, std::shared_ptr<JsonNode> member);

  std::shared_ptr<JsonNode> owned_;
  std::shared_ptr<JsonNode> borrowed_;
  std::string error_;
  std::map<unsigned int, std::unique_ptr<CJsonObject>> index_children_;
  std::map<std::string, std::unique_ptr<CJsonObject>> key_children_;
};

} // namespace neb
