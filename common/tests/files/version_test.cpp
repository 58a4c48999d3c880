#include "common/files/version.hpp"

#include <gtest/gtest.h>

using quintar::version_to_int;

TEST(VersionToIntTest, Table)
{
  struct Case {
    std::string text;
    uint32_t value;
  } cases[] = {
      {"1.2.3", 0x01020003},
      {"1.2.10", 0x0102000A},
      {"2.4.5", 0x02040005},
      {"10.0.1", 0x0A000001},
      {"1.2.3.4", 0x01020003}, // further parts ignored
      {"2.4", 0},
      {"7", 0},
      {"", 0},
      {"a.b.c", 0},
      {"1x.2y.3z", 0x01020003},
      {"1.256.0", 0x01000000 | 0x01000000}, // a minor above 255 overlaps the major
      {"0.0.65536", 0x00010000},            // a patch above 65535 overlaps the minor
      {std::string("1.2.3\0.9", 8), 0x01020003},
      {std::string("1.2\0.3", 6), 0}, // read up to the first NUL
  };
  for (const auto &c : cases)
    EXPECT_EQ(version_to_int(c.text), c.value) << "'" << c.text << "'";
}

TEST(VersionToIntTest, Ordering)
{
  EXPECT_LT(version_to_int("1.2.3"), version_to_int("1.2.10"));
  EXPECT_GT(version_to_int("1.10.0"), version_to_int("1.9.9"));
  EXPECT_GE(version_to_int("2.0.0"), version_to_int("2.0.0"));
  EXPECT_LT(version_to_int("1.255.65535"), version_to_int("2.0.0"));
}
