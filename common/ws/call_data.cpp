/*
 * Builds and reads libobs calldata blocks. CallData owns a block: setters fill it, call() passes
 * it to the source's procedure handler or the global one, and the destructor frees it.
 * CallDataView only borrows a block, and its getters use a required flag to decide whether a
 * missing key counts as failure.
 */
#include "common/ws/call_data.hpp"

#include <obs.h>

namespace quintar {

CallData::CallData() = default;

CallData::CallData(obs_source_t *target) : target_(target) {}

CallData::~CallData()
{
  calldata_free(&data_);
}

void CallData::set_int(const char *name, int32_t value)
{
  // The 32-bit value is widened to long long, so negative values are stored sign-extended.
  calldata_set_int(&data_, name, static_cast<long long>(value));
}

void CallData::set_bool(const char *name, bool value)
{
  calldata_set_bool(&data_, name, value);
}

void CallData::set_ptr(const char *name, const void *ptr)
{
  calldata_set_ptr(&data_, name, const_cast<void *>(ptr));
}

void CallData::set_string(const char *name, const char *value)
{
  calldata_set_string(&data_, name, value);
}

void CallData::set_string(const char *name, std::string value)
{
  // c_str() ends at the first zero byte, so any embedded zero cuts the stored text short.
  calldata_set_string(&data_, name, value.c_str());
}

bool CallData::call(const char *procedure)
{
  // A null target selects the global handler; a source without a handler, or a null procedure
  // name, returns false without calling anything.
  proc_handler_t *handler = target_ ? obs_source_get_proc_handler(target_) : obs_get_proc_handler();
  if (!handler || !procedure)
    return false;
  return proc_handler_call(handler, procedure, &data_);
}

bool CallDataView::get_int(const char *name, int &out, bool required) const
{
  long long value = 0;
  // A null block is treated like a missing key: out keeps its old value, and the result is true
  // unless the key was required.
  if (!data_ || !calldata_get_int(data_, name, &value))
    return !required;
  // Only the low 32 bits are kept: a stored 4294967301 (0x100000005) comes out as 5.
  out = static_cast<int>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  return true;
}

bool CallDataView::get_string(const char *name, std::string &out, bool required) const
{
  const char *text = nullptr;
  if (!data_ || !calldata_get_string(data_, name, &text))
    return !required;
  // A null string entry still counts as present and returns true, but out is left as it was.
  if (text)
    out = text;
  return true;
}

bool CallDataView::get_int64(const char *name, int64_t &out, bool required) const
{
  long long value = 0;
  if (!data_ || !calldata_get_int(data_, name, &value))
    return !required;
  out = value;
  return true;
}

bool CallDataView::get_bool(const char *name, bool &out, bool required) const
{
  bool value = false;
  if (!data_ || !calldata_get_bool(data_, name, &value))
    return !required;
  out = value;
  return true;
}

void *CallDataView::ptr(const char *name) const
{
  void *p = nullptr;
  if (!data_ || !calldata_get_ptr(data_, name, &p))
    return nullptr;
  return p;
}

int32_t CallDataView::int_or(const char *name, int32_t fallback) const
{
  // Because required is false, a missing key leaves fallback in place instead of failing.
  int value = fallback;
  get_int(name, value, false);
  return value;
}

int64_t CallDataView::int64_or(const char *name, int64_t fallback) const
{
  int64_t value = fallback;
  get_int64(name, value, false);
  return value;
}

std::string CallDataView::string_or_empty(const char *name) const
{
  std::string text;
  get_string(name, text, false);
  return text;
}

} // namespace quintar
