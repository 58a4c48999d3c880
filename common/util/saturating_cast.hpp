#pragma once
// Floating-point numbers to integers without overflow: a value beyond the integer type gives
// the type's nearest end, NaN gives 0. A plain cast of such a value is undefined behaviour.

#include <cmath>
#include <limits>
#include <type_traits>

namespace quintar {

// An integral value (already truncated or rounded), held to Int's range.
template <typename Int> Int saturating_cast(double integral)
{
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
  using limits = std::numeric_limits<Int>;
  if (std::isnan(integral))
    return 0;
  // Both ends are exact as doubles: the lowest is 0 or -2^digits, the first value past the
  // largest is 2^digits.
  if (integral < static_cast<double>(limits::lowest()))
    return limits::lowest();
  if (integral >= std::ldexp(1.0, limits::digits))
    return limits::max();
  return static_cast<Int>(integral);
}

// value truncated toward zero, held to Int's range.
template <typename Int> Int saturating_trunc(double value)
{
  return saturating_cast<Int>(std::trunc(value));
}

// value rounded to the nearest integer (halves away from zero), held to Int's range.
template <typename Int> Int saturating_round(double value)
{
  return saturating_cast<Int>(std::round(value));
}

} // namespace quintar
