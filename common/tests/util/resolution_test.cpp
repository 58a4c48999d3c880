/*
 * Checks Resolution's orientation tests, aspect classification and text form over a table of
 * sizes, including zero and full 64-bit values.
 */
#include "common/util/resolution.hpp"

#include <gtest/gtest.h>

using quintar::Resolution;

TEST(Resolution, Table)
{
  struct Case {
    uint64_t w, h;
    bool landscape, portrait;
    int type;
    const char *text;
  } cases[] = {
      {1920, 1080, true, false, 0, "16:9"}, {1080, 1920, false, true, 0, "9:16"},
      {1280, 720, true, false, 0, "16:9"},  {640, 480, true, false, 1, "4:3"},
      {480, 640, false, true, 1, "3:4"},    {1000, 1000, true, true, 2, ""},
      {0, 720, false, true, 2, ""},         {0, 0, true, true, 2, ""},
      {1920, 1200, true, false, 2, ""},     {1366, 768, true, false, 0, "16:9"},
      {800, 600, true, false, 1, "4:3"},    {720, 540, true, false, 1, "4:3"},
  };
  // A square counts as both landscape and portrait, as does 0x0. 1366x768 is not exactly 16:9 yet
  // is classed so, while 1920x1200 gets type 2 and empty text.
  for (auto &c : cases) {
    const Resolution r(c.w, c.h);
    // Any failure is labelled with the size as text.
    SCOPED_TRACE(r.to_string());
    EXPECT_EQ(r.is_landscape(), c.landscape);
    EXPECT_EQ(r.is_portrait(), c.portrait);
    EXPECT_EQ(r.aspect_type(), c.type);
    EXPECT_EQ(r.aspect_text(), c.text);
  }
}

TEST(Resolution, Text)
{
  EXPECT_EQ(Resolution(1280, 720).to_string(), "1280x720");
  EXPECT_EQ(Resolution(0, 0).to_string(), "0x0");
  // Full 64-bit values print as themselves.
  EXPECT_EQ(Resolution(5000000000ull, 18446744073709551615ull).to_string(),
            "5000000000x18446744073709551615");
}
