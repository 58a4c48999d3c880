/*
 * Checks md5_hex and the MD5 class against known digests and against OpenSSL's one-shot EVP
 * digest, across padding boundaries, embedded NUL bytes and random data.
 */
#include "common/util/md5.hpp"
#include "common/util/string_utils.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

using quintar::MD5;
using quintar::md5_hex;

namespace {

std::string openssl_md5_hex(const std::string &data)
{
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest writes the 16 MD5 bytes and sets len, which bounds the hex conversion.
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return quintar::hex_lower(out, len);
}

} // namespace

TEST(MD5, Rfc1321Suite)
{
  struct Case {
    const char *in, *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto &c : cases)
    EXPECT_EQ(md5_hex(c.in), c.digest) << '"' << c.in << '"';
}

TEST(MD5, BlockBoundaries)
{
  // MD5 padding adds one 0x80 byte and an 8-byte length, so 55 bytes still fit one 64-byte block
  // while 56 spill into a second; 119 and 120 mark the same edge one block later.
  for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    const std::string data(n, 'x');
    EXPECT_EQ(md5_hex(data), openssl_md5_hex(data)) << n;
  }
}

TEST(MD5, DigestIsStableAndMatchesHex)
{
  MD5 md5(std::string("abc"));
  // Asking twice must give the same text, so the digest is not finalized again.
  const std::string first = md5.hexdigest();
  EXPECT_EQ(md5.hexdigest(), first);
  const unsigned char *d = md5.digest();
  // The raw bytes agree with the hex text: 0x90 first, 0x72 last.
  EXPECT_EQ(d[0], 0x90);
  EXPECT_EQ(d[15], 0x72);

  const char raw[] = {'a', '\0', 'b'};
  // The pointer-and-length constructor hashes past the embedded NUL.
  EXPECT_EQ(MD5(raw, 3).hexdigest(), openssl_md5_hex(std::string(raw, 3)));
}

TEST(MD5, RandomInputsAgainstOpenSsl)
{
  // A fixed seed keeps the 300 random inputs, each 0 to 5000 bytes long, the same on every run.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> length(0, 5000);
  for (int i = 0; i < 300; ++i) {
    std::string data(length(rng), '\0');
    for (char &c : data)
      c = static_cast<char>(byte(rng));
    ASSERT_EQ(md5_hex(data), openssl_md5_hex(data)) << "length " << data.size();
  }
}
