/*
 * Checks saturating_trunc and saturating_round, which convert a double to an integer type by
 * clamping out-of-range values and infinities to that type's limits and mapping NaN to 0.
 */
#include "common/util/saturating_cast.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

using quintar::saturating_round;
using quintar::saturating_trunc;

// Each row through every integer width: the ends of the range, just inside and just beyond
// them, infinities and NaN. Built with the float-cast-overflow check, a row that reached a
// plain cast out of range would stop the test.
TEST(SaturatingCast, Table)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int32_t trunc32, round32;
    int64_t trunc64;
    uint16_t trunc_u16;
    uint64_t round_u64;
  } cases[] = {
      {0.0, 0, 0, 0, 0, 0},
      {-0.7, 0, -1, 0, 0, 0},
      {2.5, 2, 3, 2, 2, 3},
      {-2.5, -2, -3, -2, 0, 0},
      {2147483647.0, INT32_MAX, INT32_MAX, 2147483647, UINT16_MAX, 2147483647},
      {2147483647.6, INT32_MAX, INT32_MAX, 2147483647, UINT16_MAX, 2147483648},
      {2147483648.0, INT32_MAX, INT32_MAX, 2147483648, UINT16_MAX, 2147483648},
      {-2147483648.9, INT32_MIN, INT32_MIN, -2147483648, 0, 0},
      {-2147483649.0, INT32_MIN, INT32_MIN, -2147483649, 0, 0},
      {65535.9, 65535, 65536, 65535, UINT16_MAX, 65536},
      {9223372036854775807.0, INT32_MAX, INT32_MAX, INT64_MAX, UINT16_MAX, 9223372036854775808u},
      {-9223372036854775808.0, INT32_MIN, INT32_MIN, INT64_MIN, 0, 0},
      {18446744073709551616.0, INT32_MAX, INT32_MAX, INT64_MAX, UINT16_MAX, UINT64_MAX},
      {static_cast<double>(FLT_MAX) * 10, INT32_MAX, INT32_MAX, INT64_MAX, UINT16_MAX, UINT64_MAX},
      {-DBL_MAX, INT32_MIN, INT32_MIN, INT64_MIN, 0, 0},
      {inf, INT32_MAX, INT32_MAX, INT64_MAX, UINT16_MAX, UINT64_MAX},
      {-inf, INT32_MIN, INT32_MIN, INT64_MIN, 0, 0},
      {nan, 0, 0, 0, 0, 0},
  };
  // Truncation goes toward zero and rounding takes halves away from zero, so 2.5 gives 2 and 3,
  // and -2.5 gives -2 and -3. Unsigned targets clamp any negative value to 0.
  for (const Case &c : cases) {
    EXPECT_EQ(saturating_trunc<int32_t>(c.value), c.trunc32) << c.value;
    // Rounding can push an in-range value out: 2147483647.6 rounds to 2147483648, so round32
    // clamps to INT32_MAX, and -2147483648.9 clamps to INT32_MIN.
    EXPECT_EQ(saturating_round<int32_t>(c.value), c.round32) << c.value;
    // 9223372036854775807.0 is stored as 2^63, one past INT64_MAX, so the int64 cast clamps while
    // the uint64 round keeps 9223372036854775808. 2^64 clamps to UINT64_MAX.
    EXPECT_EQ(saturating_trunc<int64_t>(c.value), c.trunc64) << c.value;
    EXPECT_EQ(saturating_trunc<uint16_t>(c.value), c.trunc_u16) << c.value;
    EXPECT_EQ(saturating_round<uint64_t>(c.value), c.round_u64) << c.value;
  }
}
