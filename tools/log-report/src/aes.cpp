/*
 * Implements Rijndael with 16-, 24- or 32-byte keys and blocks on a byte-array state, plus ECB,
 * CBC and CFB over whole buffers. MakeKey must run first: it expands the key into per-round keys,
 * stores them reversed for decryption and loads the chain. Every other entry point does nothing
 * until then. crypt_block runs the rounds on one block with S-boxes built once on first use.
 * Encrypt and Decrypt drive it block by block, carrying chain_ from one call to the next.
 */
#include "aes.hpp"

#include <algorithm>
#include <cstring>

namespace quintar::lr {

namespace {

struct Tables {
  uint8_t sbox[256];
  uint8_t inv_sbox[256];
};

uint8_t xtime(uint8_t a)
{
  // Multiplies by x in GF(2^8): shift left, and if the top bit falls out, reduce by the AES field
  // polynomial.
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication: for each set bit of b, xor in the current multiple of a, doubling
// a with xtime at each step. For example, gmul(a, 3) is a xor xtime(a).
uint8_t gmul(uint8_t a, uint8_t b)
{
  uint8_t r = 0;
  while (b) {
    if (b & 1)
      r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

const Tables &tables()
{
  // Built on the first call and shared by every key and block afterwards.
  static const Tables t = [] {
    Tables out{};
    // Multiplicative inverse in GF(2^8) followed by the affine transformation.
    for (int i = 0; i < 256; ++i) {
      // Zero has no inverse and passes to the affine step as zero; every other value finds its
      // inverse by trying each j in turn.
      uint8_t inv = 0;
      if (i != 0) {
        for (int j = 1; j < 256; ++j) {
          if (gmul(static_cast<uint8_t>(i), static_cast<uint8_t>(j)) == 1) {
            inv = static_cast<uint8_t>(j);
            break;
          }
        }
      }
      uint8_t s = inv;
      uint8_t x = inv;
      // Xors in four left rotations of the inverse, the affine step done as byte rotations.
      for (int k = 0; k < 4; ++k) {
        x = static_cast<uint8_t>((x << 1) | (x >> 7));
        s ^= x;
      }
      s ^= 0x63;
      out.sbox[i] = s;
      // The S-box is a permutation, so writing the inverse table at index s fills every entry
      // once.
      out.inv_sbox[s] = static_cast<uint8_t>(i);
    }
    return out;
  }();
  return t;
}

// Row shift offsets by block size in columns (4, 6, 8), as Rijndael defines them.
void shift_offsets(int nb, int (&c)[4])
{
  c[0] = 0;
  c[1] = 1;
  // Only 32-byte blocks (nb 8) use larger offsets for rows 2 and 3; 16- and 24-byte blocks use 0,
  // 1, 2, 3.
  c[2] = nb == 8 ? 3 : 2;
  c[3] = nb == 8 ? 4 : 3;
}

bool valid_size(int n)
{
  return n == 16 || n == 24 || n == 32;
}

} // namespace

AES::~AES()
{
  std::memset(encrypt_keys_, 0, sizeof(encrypt_keys_));
  std::memset(decrypt_keys_, 0, sizeof(decrypt_keys_));
}

void AES::MakeKey(const char *key, const char *chain, int key_length, int block_size)
{
  if (!key || !chain || !valid_size(key_length) || !valid_size(block_size))
    return;
  const Tables &t = tables();
  const int nk = key_length / 4;
  const int nb = block_size / 4;
  // A 16-byte key and block give nk = nb = 4, nr = 10 and total = 44 words; a 32-byte key or block
  // gives nr = 14, the kMaxRounds bound.
  const int nr = std::max(nk, nb) + 6;
  const int total = nb * (nr + 1); // words of round key

  // Sized for the largest case: 8 words per round over kMaxRounds + 1 rounds, that is 120 words.
  uint8_t w[4 * 8 * (kMaxRounds + 1)][4];
  for (int i = 0; i < nk; ++i)
    for (int j = 0; j < 4; ++j)
      w[i][j] = static_cast<uint8_t>(key[4 * i + j]);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint8_t temp[4] = {w[i - 1][0], w[i - 1][1], w[i - 1][2], w[i - 1][3]};
    // At the start of each key-length group, the word is rotated, substituted and xored with the
    // round constant. The constant then doubles in the field for the next group.
    if (i % nk == 0) {
      const uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(t.sbox[temp[1]] ^ rcon);
      temp[1] = t.sbox[temp[2]];
      temp[2] = t.sbox[temp[3]];
      temp[3] = t.sbox[first];
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (uint8_t &b : temp)
        b = t.sbox[b];
    }
    for (int j = 0; j < 4; ++j)
      w[i][j] = static_cast<uint8_t>(w[i - nk][j] ^ temp[j]);
  }

  for (int r = 0; r <= nr; ++r) {
    for (int c = 0; c < nb; ++c)
      for (int j = 0; j < 4; ++j)
        encrypt_keys_[r][4 * c + j] = w[r * nb + c][j];
  }
  // Decryption runs the rounds backwards with the round keys in reverse order.
  for (int r = 0; r <= nr; ++r)
    std::memcpy(decrypt_keys_[r], encrypt_keys_[nr - r], static_cast<size_t>(block_size));

  key_length_ = key_length;
  block_size_ = block_size;
  rounds_ = nr;
  std::memcpy(initial_chain_, chain, static_cast<size_t>(block_size));
  std::memcpy(chain_, chain, static_cast<size_t>(block_size));
  keyed_ = true;
}

void AES::crypt_block(const uint8_t *in, uint8_t *out, bool decrypt) const
{
  const Tables &t = tables();
  const int nb = block_size_ / 4;
  int offs[4];
  shift_offsets(nb, offs);
  uint8_t s[kMaxBlock];
  uint8_t tmp[kMaxBlock];
  std::memcpy(s, in, static_cast<size_t>(block_size_));

  auto add_key = [&](const uint8_t *k) {
    for (int i = 0; i < block_size_; ++i)
      s[i] ^= k[i];
  };
  auto sub_bytes = [&](const uint8_t *box) {
    for (int i = 0; i < block_size_; ++i)
      s[i] = box[s[i]];
  };
  // Row r of column c is s[4c + r]; row r moves left by offs[r] (right when undoing).
  auto shift_rows = [&](bool inverse) {
    for (int c = 0; c < nb; ++c)
      for (int r = 0; r < 4; ++r) {
        // Adding nb keeps the index non-negative when undoing a shift: with nb = 4 and offs[3] =
        // 3, column 0 reads from column 1.
        const int from = inverse ? (c - offs[r] + nb) % nb : (c + offs[r]) % nb;
        tmp[4 * c + r] = s[4 * from + r];
      }
    std::memcpy(s, tmp, static_cast<size_t>(block_size_));
  };
  auto mix_columns = [&](bool inverse) {
    for (int c = 0; c < nb; ++c) {
      uint8_t *col = &s[4 * c];
      const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
      if (!inverse) {
        col[0] = static_cast<uint8_t>(gmul(a0, 2) ^ gmul(a1, 3) ^ a2 ^ a3);
        col[1] = static_cast<uint8_t>(a0 ^ gmul(a1, 2) ^ gmul(a2, 3) ^ a3);
        col[2] = static_cast<uint8_t>(a0 ^ a1 ^ gmul(a2, 2) ^ gmul(a3, 3));
        col[3] = static_cast<uint8_t>(gmul(a0, 3) ^ a1 ^ a2 ^ gmul(a3, 2));
      } else {
        col[0] = static_cast<uint8_t>(gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9));
        col[1] = static_cast<uint8_t>(gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13));
        col[2] = static_cast<uint8_t>(gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11));
        col[3] = static_cast<uint8_t>(gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14));
      }
    }
  };

  // The last round skips column mixing in both directions.
  if (!decrypt) {
    add_key(encrypt_keys_[0]);
    for (int r = 1; r < rounds_; ++r) {
      sub_bytes(t.sbox);
      shift_rows(false);
      mix_columns(false);
      add_key(encrypt_keys_[r]);
    }
    sub_bytes(t.sbox);
    shift_rows(false);
    add_key(encrypt_keys_[rounds_]);
  } else {
    add_key(decrypt_keys_[0]);
    for (int r = 1; r < rounds_; ++r) {
      shift_rows(true);
      sub_bytes(t.inv_sbox);
      add_key(decrypt_keys_[r]);
      // Mixing comes after the key here because decryption uses the forward round keys in reverse,
      // not keys passed through the inverse mix.
      mix_columns(true);
    }
    shift_rows(true);
    sub_bytes(t.inv_sbox);
    add_key(decrypt_keys_[rounds_]);
  }
  std::memcpy(out, s, static_cast<size_t>(block_size_));
}

void AES::EncryptBlock(const char *in, char *out) const
{
  if (keyed_)
    crypt_block(reinterpret_cast<const uint8_t *>(in), reinterpret_cast<uint8_t *>(out), false);
}

void AES::DecryptBlock(const char *in, char *out) const
{
  if (keyed_)
    crypt_block(reinterpret_cast<const uint8_t *>(in), reinterpret_cast<uint8_t *>(out), true);
}

void AES::Encrypt(const char *in, char *out, size_t length, int mode)
{
  // A partial or empty buffer is ignored whole, and out is left untouched.
  if (!keyed_ || length == 0 || length % static_cast<size_t>(block_size_) != 0)
    return;
  const auto bs = static_cast<size_t>(block_size_);
  const auto *src = reinterpret_cast<const uint8_t *>(in);
  auto *dst = reinterpret_cast<uint8_t *>(out);
  uint8_t block[kMaxBlock];
  for (size_t off = 0; off < length; off += bs) {
    if (mode == CBC) {
      for (size_t i = 0; i < bs; ++i)
        block[i] = static_cast<uint8_t>(src[off + i] ^ chain_[i]);
      crypt_block(block, dst + off, false);
      // The output block becomes the chain for the next block and for the next call.
      std::memcpy(chain_, dst + off, bs);
    } else if (mode == CFB) {
      // CFB runs the forward cipher on the chain and xors the result into the data, so decryption
      // below also uses the forward direction.
      crypt_block(chain_, block, false);
      for (size_t i = 0; i < bs; ++i)
        dst[off + i] = static_cast<uint8_t>(src[off + i] ^ block[i]);
      std::memcpy(chain_, dst + off, bs);
    } else {
      crypt_block(src + off, dst + off, false);
    }
  }
}

void AES::Decrypt(const char *in, char *out, size_t length, int mode)
{
  if (!keyed_ || length == 0 || length % static_cast<size_t>(block_size_) != 0)
    return;
  const auto bs = static_cast<size_t>(block_size_);
  const auto *src = reinterpret_cast<const uint8_t *>(in);
  auto *dst = reinterpret_cast<uint8_t *>(out);
  uint8_t block[kMaxBlock];
  uint8_t cipher[kMaxBlock];
  for (size_t off = 0; off < length; off += bs) {
    std::memcpy(cipher, src + off, bs); // in and out may be the same buffer
    if (mode == CBC) {
      crypt_block(cipher, block, true);
      for (size_t i = 0; i < bs; ++i)
        dst[off + i] = static_cast<uint8_t>(block[i] ^ chain_[i]);
      // The chain is the ciphertext saved before out was written, since an in-place call
      // overwrites the input.
      std::memcpy(chain_, cipher, bs);
    } else if (mode == CFB) {
      crypt_block(chain_, block, false);
      for (size_t i = 0; i < bs; ++i)
        dst[off + i] = static_cast<uint8_t>(cipher[i] ^ block[i]);
      std::memcpy(chain_, cipher, bs);
    } else {
      crypt_block(cipher, dst + off, true);
    }
  }
}

} // namespace quintar::lr
