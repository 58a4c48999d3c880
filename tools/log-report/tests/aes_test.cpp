/*
 * Tests the AES class and the Base64 CBC helpers: known answers for AES-128, -192 and -256 and for
 * Rijndael with 24- and 32-byte blocks, matches with OpenSSL's CBC and CFB128 on random data,
 * chaining across calls, round trips for every key and block size, and refusal of bad keys and
 * lengths. run drives Encrypt or Decrypt into an output of the input's size, and openssl_encrypt
 * gives the reference ciphertext.
 */
#include "aes.hpp"
#include "log_key.hpp"

#include "common/util/base64.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using quintar::lr::AES;

namespace {

// Two hex digits per byte; a trailing odd digit is dropped.
std::string from_hex(const std::string &hex)
{
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Bytes 0, 1, 2 and so on, wrapping after 255; the known-answer tests use it as the key.
std::string counting(size_t n)
{
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(static_cast<char>(i));
  return out;
}

// Keeps only the low byte of each 32-bit draw.
std::string random_bytes(std::mt19937 &rng, size_t n)
{
  std::string out(n, '\0');
  for (char &c : out)
    c = static_cast<char>(rng());
  return out;
}

// OpenSSL's AES-128 in the given mode (padding as asked) as the reference.
std::string openssl_encrypt(const EVP_CIPHER *cipher, const std::string &key, const std::string &iv,
                            const std::string &in, bool pad)
{
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                     reinterpret_cast<const unsigned char *>(iv.data()));
  // Padding off compares raw mode output; padding on gives PKCS#7, as the Base64 helper uses.
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  // 32 spare bytes cover the at most one padding block.
  std::string out(in.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                    reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

std::string run(AES &aes, bool encrypt, const std::string &in, int mode)
{
  // The output has the input's length because the class itself never pads.
  std::string out(in.size(), '\0');
  if (encrypt)
    aes.Encrypt(in.data(), out.data(), in.size(), mode);
  else
    aes.Decrypt(in.data(), out.data(), in.size(), mode);
  return out;
}

} // namespace

TEST(Aes, Fips197AppendixC)
{
  struct Case {
    size_t key_bytes;
    const char *cipher;
  } cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::string plain = from_hex("00112233445566778899aabbccddeeff");
  const std::string chain(16, '\0');
  for (const Case &c : cases) {
    AES aes;
    // Key bytes 00 01 02 ... of the case's length with a 16-byte block.
    aes.MakeKey(counting(c.key_bytes).data(), chain.data(), static_cast<int>(c.key_bytes), 16);
    ASSERT_TRUE(aes.keyed());
    std::string out(16, '\0');
    aes.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, from_hex(c.cipher)) << c.key_bytes;
    std::string back(16, '\0');
    aes.DecryptBlock(out.data(), back.data());
    EXPECT_EQ(back, plain);
    // ECB over a single block must give what EncryptBlock gave.
    EXPECT_EQ(run(aes, true, plain, AES::ECB), from_hex(c.cipher));
  }
}

TEST(Aes, CbcAndCfbMatchOpenSslOnRandomLengths)
{
  // A fixed seed keeps every run of the test the same.
  std::mt19937 rng(2024);
  for (int i = 0; i < 60; ++i) {
    const std::string key = random_bytes(rng, 16), iv = random_bytes(rng, 16);
    // Whole blocks only, 16 to 640 bytes, compared below with padding off.
    const std::string plain = random_bytes(rng, 16 * (1 + rng() % 40));
    for (const auto &[mode, cipher] :
         {std::pair{int(AES::CBC), EVP_aes_128_cbc()}, std::pair{int(AES::CFB), EVP_aes_128_cfb128()}}) {
      AES enc;
      enc.MakeKey(key.data(), iv.data(), 16, 16);
      const std::string sealed = run(enc, true, plain, mode);
      ASSERT_EQ(sealed, openssl_encrypt(cipher, key, iv, plain, false)) << mode;
      // A fresh instance, because encryption has advanced enc's chain past the IV.
      AES dec;
      dec.MakeKey(key.data(), iv.data(), 16, 16);
      ASSERT_EQ(run(dec, false, sealed, mode), plain) << mode;
    }
  }
}

TEST(Aes, Base64CbcHelpersMatchOpenSsl)
{
  std::mt19937 rng(99);
  for (int i = 0; i < 100; ++i) {
    const std::string key = random_bytes(rng, 16), iv = random_bytes(rng, 16);
    // 2 to 101 letters: the helpers return empty below 2 bytes, and letters contain no NUL, where
    // the decrypted text would be cut.
    std::string text(2 + rng() % 100, 'x');
    for (char &c : text)
      c = static_cast<char>('a' + rng() % 26);
    // OpenSSL with PKCS#7 padding must give the same ciphertext as the helper.
    const std::string reference = openssl_encrypt(EVP_aes_128_cbc(), key, iv, text, true);
    const std::string ours = quintar::lr::aes_cbc_encrypt_base64(text, key.data(), iv.data());
    ASSERT_EQ(ours, quintar::base64_encode(reinterpret_cast<const unsigned char *>(reference.data()),
                                           static_cast<unsigned int>(reference.size())));
    ASSERT_EQ(quintar::lr::aes_cbc_decrypt_base64(ours, key.data(), iv.data()), text);
  }
}

TEST(Aes, ChainCarriesOverBetweenCalls)
{
  const std::string key = counting(16), iv(16, '\x5A');
  const std::string plain = counting(64);
  // 64 bytes in one call must equal 32 and 32 in two calls on one instance, which holds only when
  // the instance keeps its chain block between calls.
  for (int mode : {AES::CBC, AES::CFB}) {
    AES whole, parts;
    whole.MakeKey(key.data(), iv.data(), 16, 16);
    parts.MakeKey(key.data(), iv.data(), 16, 16);
    const std::string one = run(whole, true, plain, mode);
    const std::string first = run(parts, true, plain.substr(0, 32), mode);
    const std::string two = first + run(parts, true, plain.substr(32), mode);
    EXPECT_EQ(one, two) << mode;
  }
  // An unknown mode works as ECB.
  AES ecb, odd;
  ecb.MakeKey(key.data(), iv.data(), 16, 16);
  odd.MakeKey(key.data(), iv.data(), 16, 16);
  // 7 is not one of the mode constants.
  EXPECT_EQ(run(odd, true, plain, 7), run(ecb, true, plain, AES::ECB));
}

TEST(Aes, RijndaelLargeBlocksKnownAnswers)
{
  // Key 00 01 02 .., plain text 00 11 22 .. (bytes wrap), one block in ECB; the answers come from
  // libmcrypt's rijndael-192 and rijndael-256, an independent implementation.
  struct Case {
    int block, key_len;
    const char *cipher;
  } cases[] = {
      {24, 16, "e64018d211d8349b350f38893d7d23899fece7a9aca7c6ba"},
      {24, 24, "78be2d48f76d71da6966f3a175fb71ad66b70b2076c3cf1d"},
      {24, 32, "65d851df8d04b5cbb510935fdd1eb17b33efb8cb255ee712"},
      {32, 16, "98c6f98ba9631b91c34f431e0887c561b6ac44c985cecd38dbc4cb30b9170d2f"},
      {32, 24, "3c386395e910345a59a7dd165dcbda604bf072f0a03a6b0055a79b734e668868"},
      {32, 32, "288fa9d23d00d9dc0a39b33fa92867c6488b5e0f18a6f74c072078ec815462e6"},
  };
  // 32 zero bytes serve as the chain for every block size here.
  const std::string chain(32, '\0');
  for (const Case &c : cases) {
    std::string plain;
    for (int i = 0; i < c.block; ++i)
      plain.push_back(static_cast<char>(i * 0x11));
    AES aes;
    aes.MakeKey(counting(static_cast<size_t>(c.key_len)).data(), chain.data(), c.key_len, c.block);
    ASSERT_TRUE(aes.keyed());
    std::string out(static_cast<size_t>(c.block), '\0');
    aes.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, from_hex(c.cipher)) << c.block << "/" << c.key_len;
    std::string back(static_cast<size_t>(c.block), '\0');
    aes.DecryptBlock(out.data(), back.data());
    EXPECT_EQ(back, plain) << c.block << "/" << c.key_len;
  }
}

TEST(Aes, RijndaelBlockAndKeySizesRoundTrip)
{
  std::mt19937 rng(5);
  for (int key_len : {16, 24, 32}) {
    for (int block : {16, 24, 32}) {
      // 32 random bytes serve every length; only the first key_len and block bytes are used.
      const std::string key = random_bytes(rng, 32), iv = random_bytes(rng, 32);
      const std::string plain = random_bytes(rng, static_cast<size_t>(block) * 3);
      for (int mode : {AES::ECB, AES::CBC, AES::CFB}) {
        AES enc, dec;
        enc.MakeKey(key.data(), iv.data(), key_len, block);
        dec.MakeKey(key.data(), iv.data(), key_len, block);
        ASSERT_TRUE(enc.keyed());
        const std::string cipher = run(enc, true, plain, mode);
        // Checks only that the cipher text differs from the plain text.
        EXPECT_NE(cipher, plain);
        EXPECT_EQ(run(dec, false, cipher, mode), plain) << key_len << "/" << block << "/" << mode;
      }
    }
  }
}

TEST(Aes, RefusesBadKeysAndLengths)
{
  const std::string key = counting(32);
  // Lengths other than 16, 24 and 32 leave the instance unkeyed, whether given as the key or the
  // block size.
  for (int bad : {0, 8, 15, 20, 33}) {
    AES a;
    a.MakeKey(key.data(), key.data(), bad, 16);
    EXPECT_FALSE(a.keyed());
    AES b;
    b.MakeKey(key.data(), key.data(), 16, bad);
    EXPECT_FALSE(b.keyed());
  }
  AES none;
  // A null key is refused as well.
  none.MakeKey(nullptr, key.data(), 16, 16);
  EXPECT_FALSE(none.keyed());

  AES aes;
  aes.MakeKey(key.data(), key.data(), 16, 16);
  const std::string in(40, 'a');
  // 0 and lengths that are not whole 16-byte blocks leave the output untouched in both directions.
  for (size_t len : {0u, 15u, 17u, 40u}) {
    std::string out(40, '#');
    aes.Encrypt(in.data(), out.data(), len, AES::CBC);
    EXPECT_EQ(out, std::string(40, '#')) << len;
    aes.Decrypt(in.data(), out.data(), len, AES::CBC);
    EXPECT_EQ(out, std::string(40, '#')) << len;
  }
  std::string out(16, '#');
  // An unkeyed instance writes nothing.
  none.Encrypt(in.data(), out.data(), 16, AES::ECB);
  EXPECT_EQ(out, std::string(16, '#'));
}
