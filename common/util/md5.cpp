/*
 * Computes the MD5 digest of a byte string. update appends bytes, hashing each full 64-byte block
 * into state through transform, keeping the remainder in buffer and counting the total length in
 * bits. digest pads the message, appends the bit length, and writes state out low byte first; it
 * then returns the same kept bytes on later calls.
 */
#include "common/util/md5.hpp"

#include "common/util/string_utils.hpp"

#include <cstring>

namespace quintar {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The constant from kSine and the rotation from kShift are both indexed by the step number, 0 to
// 63, in transform.
constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

inline uint32_t rotate_left(uint32_t x, int n)
{
  // n always comes from kShift, between 4 and 23, so neither shift reaches 32.
  return (x << n) | (x >> (32 - n));
}

// Writes each word low byte first, filling words * 4 bytes.
void encode_le(unsigned char *out, const uint32_t *in, size_t words)
{
  for (size_t i = 0; i < words; ++i) {
    out[4 * i] = static_cast<unsigned char>(in[i]);
    out[4 * i + 1] = static_cast<unsigned char>(in[i] >> 8);
    out[4 * i + 2] = static_cast<unsigned char>(in[i] >> 16);
    out[4 * i + 3] = static_cast<unsigned char>(in[i] >> 24);
  }
}

} // namespace

MD5::MD5(const std::string &text)
{
  init();
  update(text.data(), text.size());
}

MD5::MD5(const char *data, size_t length)
{
  init();
  update(data, length);
}

void MD5::init()
{
  finalized = false;
  count[0] = count[1] = 0;
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
  std::memset(buffer, 0, sizeof(buffer));
  std::memset(digest_, 0, sizeof(digest_));
}

void MD5::update(const char *data, size_t length)
{
  const auto *input = reinterpret_cast<const unsigned char *>(data);
  // The number of bytes already in buffer: the bit count divided by 8, modulo 64.
  size_t index = (count[0] >> 3) & 0x3F;

  // Adding in 64 bits carries from the low word into the high word.
  const uint64_t bits =
      (static_cast<uint64_t>(count[1]) << 32 | count[0]) + static_cast<uint64_t>(length) * 8;
  count[0] = static_cast<uint32_t>(bits);
  count[1] = static_cast<uint32_t>(bits >> 32);
  finalized = false;

  const size_t first_part = 64 - index;
  size_t i = 0;
  // Example: index 60 and length 100. 4 bytes complete the buffer, input[4..67] is hashed directly
  // as one block, and the last 32 bytes go to the start of buffer.
  if (length >= first_part) {
    std::memcpy(&buffer[index], input, first_part);
    transform(buffer);
    for (i = first_part; i + 63 < length; i += 64)
      transform(&input[i]);
    index = 0;
  }
  if (length > i)
    std::memcpy(&buffer[index], &input[i], length - i);
}

void MD5::transform(const unsigned char block[64])
{
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Four rounds of 16 steps, each with its own mixing function and its own order g of message
    // words.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = b + rotate_left(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

const unsigned char *MD5::digest()
{
  if (finalized)
    return digest_;

  unsigned char bits[8];
  // The length is taken before padding, because the padding's update calls raise count.
  encode_le(bits, count, 2);
  static const unsigned char padding[64] = {0x80};
  const size_t index = (count[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64 so the 8 length bytes finish a block: index 10 needs 46 bytes of
  // padding and index 56 needs 64. The padding is 0x80 followed by zeros.
  const size_t pad_len = index < 56 ? 56 - index : 120 - index;
  update(reinterpret_cast<const char *>(padding), pad_len);
  update(reinterpret_cast<const char *>(bits), 8);
  encode_le(digest_, state, 4);
  finalized = true;
  return digest_;
}

std::string MD5::hexdigest()
{
  return hex_lower(digest(), 16);
}

std::string md5_hex(const std::string &text)
{
  return MD5(text).hexdigest();
}

} // namespace quintar
