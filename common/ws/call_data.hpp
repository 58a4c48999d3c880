#pragma once
// Calldata blocks of libobs procedures, with the widths every plug-in of the suite uses:
// an integer is an 8-byte signed item (a 32-bit value sign-extended), a bool one byte, a
// pointer an 8-byte item, a string its bytes including the terminating zero (a null C string
// an entry of 0 bytes).

#include <callback/calldata.h>

#include <cstdint>
#include <string>

struct obs_source;
typedef struct obs_source obs_source_t;

namespace quintar {

// Builds an outgoing block, calls a procedure with it and frees it.
class CallData {
public:
  // Procedures of the global procedure handler.
  CallData();
  // Procedures of the source's own procedure handler (borrowed; null means the global one).
  explicit CallData(obs_source_t *target);
  ~CallData();

  CallData(const CallData &) = delete;
  CallData &operator=(const CallData &) = delete;

  void set_int(const char *name, int32_t value);
  void set_bool(const char *name, bool value);
  void set_ptr(const char *name, const void *ptr);
  void set_string(const char *name, const char *value);
  // Stored up to the first zero byte.
  void set_string(const char *name, std::string value);

  // Runs the procedure synchronously; false when there is no handler or no such procedure.
  bool call(const char *procedure);

  calldata_t *data() { return &data_; }

private:
  calldata_t data_{};
  obs_source_t *target_ = nullptr;
};

// Reads an incoming block inside a procedure callback.
class CallDataView {
public:
  explicit CallDataView(const calldata_t *data) : data_(data) {}

  // Stores the low 32 bits of the 8-byte entry. A missing key leaves out untouched and gives
  // !required.
  bool get_int(const char *name, int &out, bool required) const;
  // A present entry gives true; an entry without text (a null string) leaves out untouched.
  // A missing key gives !required.
  bool get_string(const char *name, std::string &out, bool required) const;
  // The whole 8-byte entry. A missing key leaves out untouched and gives !required.
  bool get_int64(const char *name, int64_t &out, bool required) const;
  // A one-byte entry. A missing key leaves out untouched and gives !required.
  bool get_bool(const char *name, bool &out, bool required) const;

  // The pointer of an 8-byte entry; null when the key is missing or the pointer is null.
  void *ptr(const char *name) const;
  template <class T> T *ptr_as(const char *name) const { return static_cast<T *>(ptr(name)); }
  // The low 32 bits of an integer entry, or fallback when the key is missing.
  int32_t int_or(const char *name, int32_t fallback) const;
  int64_t int64_or(const char *name, int64_t fallback) const;
  // The text of a string entry; empty when missing or null.
  std::string string_or_empty(const char *name) const;

  const calldata_t *data() const { return data_; }

private:
  const calldata_t *data_;
};

} // namespace quintar
