#pragma once
// Rijndael block cipher: 16-, 24- or 32-byte keys and blocks. With 16-byte blocks it is AES
// (FIPS-197). Modes: ECB, CBC and CFB with full-block feedback.

#include <cstddef>
#include <cstdint>

namespace quintar::lr {

class AES {
public:
  enum Mode { ECB = 0, CBC = 1, CFB = 2 };

  AES() = default;
  virtual ~AES();

  AES(const AES &) = delete;
  AES &operator=(const AES &) = delete;

  // key_length and block_size each 16, 24 or 32; anything else, or a null key or chain,
  // leaves the object without a key. The first block_size bytes of chain become the
  // initial and the current chain.
  void MakeKey(const char *key, const char *chain, int key_length, int block_size);

  // length must be a non-zero multiple of the block size, and the object keyed; otherwise
  // nothing happens. Any mode value other than CBC and CFB works as ECB. The current chain
  // carries over from one call to the next.
  void Encrypt(const char *in, char *out, size_t length, int mode = ECB);
  void Decrypt(const char *in, char *out, size_t length, int mode = ECB);

  // One block of the block size.
  void EncryptBlock(const char *in, char *out) const;
  void DecryptBlock(const char *in, char *out) const;

  bool keyed() const { return keyed_; }
  int block_size() const { return block_size_; }

private:
  static constexpr int kMaxRounds = 14;
  static constexpr int kMaxBlock = 32;

  void crypt_block(const uint8_t *in, uint8_t *out, bool decrypt) const;

  int key_length_ = 0;
  int block_size_ = 0;
  int rounds_ = 0;
  // Round keys, one block of bytes per round (column-major, as the state).
  uint8_t encrypt_keys_[kMaxRounds + 1][kMaxBlock] = {};
  uint8_t decrypt_keys_[kMaxRounds + 1][kMaxBlock] = {};
  uint8_t initial_chain_[kMaxBlock] = {};
  uint8_t chain_[kMaxBlock] = {};
  bool keyed_ = false;
};

} // namespace quintar::lr
