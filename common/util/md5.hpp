#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quintar {

// RFC 1321 message digest. One object hashes one message: the constructors feed it, then
// digest() or hexdigest() read the result (computed once and kept).
class MD5 {
public:
  explicit MD5(const std::string &text);
  MD5(const char *data, size_t length);

  void update(const char *data, size_t length);
  // The 16 digest bytes, owned by this object.
  const unsigned char *digest();
  // 32 lower-case hexadecimal characters.
  std::string hexdigest();

private:
  void init();
  void transform(const unsigned char block[64]);

  uint32_t state[4];
  uint32_t count[2]; // message length in bits, low word first
  unsigned char buffer[64];
  unsigned char digest_[16];
  bool finalized = false;
};

std::string md5_hex(const std::string &text);

} // namespace quintar
