/*
 * Gives readable type names for packets, and a debug string for timestamps that names each special
 * timestamp instead of printing its raw value.
 */
#include "mediapipe/framework/packet.h"

#include <cstdlib>
#include <cxxabi.h>

#include "mediapipe/framework/timestamp.h"

namespace mediapipe {

namespace packet_internal {

std::string TypeName(const std::type_info &type)
{
  int status = 0;
  // Demangling allocates with malloc, hence the free below; if it fails, the raw name from
  // type_info is used.
  char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  return name;
}

} // namespace packet_internal

std::string Timestamp::DebugString() const
{
  if (*this == Unset())
    return "Timestamp::Unset()";
  if (*this == Unstarted())
    return "Timestamp::Unstarted()";
  if (*this == PreStream())
    return "Timestamp::PreStream()";
  if (*this == Min())
    return "Timestamp::Min()";
  if (*this == Max())
    return "Timestamp::Max()";
  if (*this == PostStream())
    return "Timestamp::PostStream()";
  if (*this == OneOverPostStream())
    return "Timestamp::OneOverPostStream()";
  if (*this == Done())
    return "Timestamp::Done()";
  // Any ordinary timestamp prints as its number.
  return std::to_string(value_);
}

} // namespace mediapipe
