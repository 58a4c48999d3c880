#include "common/util/base64.hpp"

#include <gtest/gtest.h>

#include <random>

using quintar::base64_decode;
using quintar::base64_encode;

namespace {

std::string encode(const std::string &s)
{
  return base64_encode(reinterpret_cast<const unsigned char *>(s.data()),
                       static_cast<unsigned int>(s.size()));
}

} // namespace

TEST(Base64, Rfc4648TestVectors)
{
  struct Case {
    const char *plain, *encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(encode(c.plain), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), c.plain);
  }
}

TEST(Base64, EncodesEveryByteValueAndRoundTrips)
{
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const std::string text = encode(all);
  EXPECT_EQ(text.size(), 4u * ((256 + 2) / 3));
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(text.substr(text.size() - 4), "/w==");
  EXPECT_EQ(base64_decode(text), all);

  std::mt19937 rng(7);
  for (int i = 0; i < 100; ++i) {
    std::string data(rng() % 300, '\0');
    for (char &c : data)
      c = static_cast<char>(rng());
    ASSERT_EQ(base64_decode(encode(data)), data);
  }
}

TEST(Base64, DecodingRules)
{
  // One, two and three bytes give four characters with two, one and no "=".
  EXPECT_EQ(encode("\xFF"), "/w==");
  EXPECT_EQ(encode("\xFF\xEE"), "/+4=");
  EXPECT_EQ(encode("\xFF\xEE\xDD"), "/+7d");
  // Padding removed: the same bytes.
  EXPECT_EQ(base64_decode("Zm9vYg"), "foob");
  EXPECT_EQ(base64_decode("Zm9vYmE"), "fooba");
  // A single left-over character gives nothing; two give one byte.
  EXPECT_EQ(base64_decode("Z"), "");
  EXPECT_EQ(base64_decode("Zm"), "f");
  EXPECT_EQ(base64_decode("Zm9vZ"), "foo");
  // A line break or any character outside the alphabet ends the decoding there.
  EXPECT_EQ(base64_decode("Zm9v\nYmFy"), "foo");
  EXPECT_EQ(base64_decode("Zm9v YmFy"), "foo");
  EXPECT_EQ(base64_decode("Zm9v-YmFy"), "foo");
  EXPECT_EQ(base64_decode("Zm9v\xC3\xA4YmFy"), "foo"); // bytes above 0x7F stop too
  // Everything after the first "=" is ignored.
  EXPECT_EQ(base64_decode("Zg==Zm9v"), "f");
  EXPECT_EQ(base64_decode("=Zm9v"), "");
  EXPECT_EQ(base64_decode(""), "");
}
