// Packet timestamps in microseconds, with the special values a graph uses around its range.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <string>

namespace mediapipe {

class Timestamp {
public:
  constexpr Timestamp() : value_(kUnsetValue) {}
  constexpr explicit Timestamp(int64_t value) : value_(value) {}

  constexpr int64_t Value() const { return value_; }

  static constexpr Timestamp Unset() { return Timestamp(kUnsetValue); }
  static constexpr Timestamp Unstarted() { return Timestamp(kUnsetValue + 1); }
  static constexpr Timestamp PreStream() { return Timestamp(kUnsetValue + 2); }
  static constexpr Timestamp Min() { return Timestamp(kUnsetValue + 3); }
  static constexpr Timestamp Max() { return Timestamp(kDoneValue - 3); }
  static constexpr Timestamp PostStream() { return Timestamp(kDoneValue - 2); }
  static constexpr Timestamp OneOverPostStream() { return Timestamp(kDoneValue - 1); }
  static constexpr Timestamp Done() { return Timestamp(kDoneValue); }

  // True for the values a packet on a stream may carry between Min() and Max().
  constexpr bool IsRangeValue() const { return value_ >= Min().value_ && value_ <= Max().value_; }
  constexpr bool IsSpecialValue() const { return !IsRangeValue(); }

  std::string DebugString() const;

  constexpr auto operator<=>(const Timestamp &) const = default;

private:
  static constexpr int64_t kUnsetValue = std::numeric_limits<int64_t>::min();
  static constexpr int64_t kDoneValue = std::numeric_limits<int64_t>::max();
  int64_t value_;
};

} // namespace mediapipe
