/*
 * Tests the AES-CBC helpers for the log key file and the loading of its credentials. encrypt_raw
 * lets a case choose its own final bytes, and b64 supplies bytes that were never encrypted.
 * log_key_file builds a file as init_log_key expects it: encrypted with the settings' cipher key
 * and IV, with a trailing CRLF. init_log_key keeps the first credentials it loads, so its failure
 * cases must run before the successful one.
 */
#include "aes.hpp"
#include "log_key.hpp"
#include "settings.hpp"
#include "test_support.hpp"

#include "common/files/root_folder.hpp"
#include "common/util/base64.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace quintar::lr;

namespace {

// Sixteen bytes each: an AES-128 key and a block-sized IV for the direct helper tests.
const char kKey[] = "0123456789abcdef";
const char kIv[] = "fedcba9876543210";

// Base64 of the raw CBC encryption (no padding added) of the given blocks.
std::string encrypt_raw(const std::string &blocks)
{
  AES aes;
  aes.MakeKey(kKey, kIv, 16, 16);
  // The output is as long as the input. Callers pass whole 16-byte blocks, and no padding is
  // added.
  std::string out(blocks.size(), '\0');
  aes.Encrypt(blocks.data(), out.data(), blocks.size(), AES::CBC);
  return quintar::base64_encode(reinterpret_cast<const unsigned char *>(out.data()),
                                static_cast<unsigned int>(out.size()));
}

std::string b64(const std::string &bytes)
{
  return quintar::base64_encode(reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<unsigned int>(bytes.size()));
}

std::string log_key_file(const std::string &json)
{
  const Settings s = default_settings();
  return aes_cbc_encrypt_base64(json, s.log_key_cipher_key.data(), s.log_key_cipher_iv.data()) + "\r\n";
}

} // namespace

// Decryption reads the last byte as a padding length. 11, 16 and even 22 are stripped when every
// padding byte matches, and a mismatch such as 01 02 03 empties the result. 23 and 0xFF are not
// padding; the text then stops at its first NUL, so abc followed by a NUL gives abc, and a
// trailing zero is dropped.
TEST(LogKey, PaddingTable)
{
  struct Case {
    const char *what;
    std::string blocks;
    std::string expect;
  } cases[] = {
      {"pkcs7 of 11", "hello" + std::string(11, '\x0B'), "hello"},
      {"full block of 16", "0123456789abcdef" + std::string(16, '\x10'), "0123456789abcdef"},
      {"only padding", std::string(16, '\x10'), ""},
      {"22 is still padding", "0123456789" + std::string(22, '\x16'), "0123456789"},
      {"23 is no padding", std::string("abc\0", 4) + std::string(11, 'z') + "\x17", "abc"},
      {"negative last byte", "abcdefghijklmno\xFF", "abcdefghijklmno\xFF"},
      {"broken padding clears all", "abcdefghijklm\x01\x02\x03", ""},
      {"zero last byte", std::string("abcdefghijklmno\0", 16), "abcdefghijklmno"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(aes_cbc_decrypt_base64(encrypt_raw(c.blocks), kKey, kIv), c.expect) << c.what;

  // Empty input and a single decoded byte both give an empty string.
  EXPECT_EQ(aes_cbc_decrypt_base64("", kKey, kIv), "");
  EXPECT_EQ(aes_cbc_decrypt_base64(b64("a"), kKey, kIv), ""); // fewer than 2 bytes
  // Not a multiple of the block: the bytes stay undecrypted, padding rules still apply.
  EXPECT_EQ(aes_cbc_decrypt_base64(b64("ab\x01"), kKey, kIv), "ab");
}

TEST(LogKey, EncryptPadsAFullBlock)
{
  const std::string sixteen = "0123456789abcdef";
  const std::string out = aes_cbc_encrypt_base64(sixteen, kKey, kIv);
  // A 16-byte input gains a full padding block, making 32 bytes, which base64 writes as 44
  // characters.
  EXPECT_EQ(out.size(), 44u);
  EXPECT_EQ(quintar::base64_decode(out).size(), 32u);
  EXPECT_EQ(aes_cbc_decrypt_base64(out, kKey, kIv), sixteen);
  // One byte or none is not encrypted at all.
  EXPECT_EQ(aes_cbc_encrypt_base64("a", kKey, kIv), "");
  EXPECT_EQ(aes_cbc_encrypt_base64("", kKey, kIv), "");
}

TEST(LogKey, RelativeRootPathAndKeyFile)
{
  const fs::path base = lrtest::make_temp_dir("log-key");
  const fs::path root = base / "root";
  lrtest::make_full_root(root);
  const fs::path deep = root / "quintar-obs-castkit" / "obs-plugins";
  // Sets the root from a path two levels below it; relative_root_path then depends on the working
  // directory.
  ASSERT_TRUE(quintar::InitCastDeckRootDirectory(deep.wstring()));

  {
    // CurrentDir sets the working directory for the enclosing block.
    lrtest::CurrentDir cd(root);
    EXPECT_EQ(relative_root_path(), L"./");
  }
  {
    lrtest::CurrentDir cd(deep);
    EXPECT_EQ(relative_root_path(), L"../../");
    EXPECT_EQ(get_log_key_path(), "../../quintar-relay-server/data/cert/log.key");

    std::string id, secret, error;
    EXPECT_FALSE(init_log_key("0.0.0", id, secret, error));
    // The error names the relative path that was tried.
    EXPECT_EQ(error, "[init_log_key] key file:../../quintar-relay-server/data/cert/log.key not exist");

    const fs::path key = root / "quintar-relay-server" / "data" / "cert" / "log.key";
    lrtest::write_file(key,
                       log_key_file(R"({"data":{"obs_castkit-pc:2.3.0":{"appId":"a","appSecrect":"b"}}})"));
    EXPECT_FALSE(init_log_key("0.0.0", id, secret, error));
    // The entry looked up is obs_castkit-pc: plus the version, so a file holding only 2.3.0 fails
    // for 0.0.0.
    EXPECT_EQ(error, "[init_log_key]obs_castkit-pc:0.0.0 key missing");

    lrtest::write_file(key, log_key_file(R"(["data"])"));
    EXPECT_FALSE(init_log_key("2.3.0", id, secret, error));
    // Valid JSON that is not an object is reported as a parse failure.
    EXPECT_EQ(error, "[init_log_key]parse log key json failed");

    lrtest::write_file(key, log_key_file("not json"));
    EXPECT_FALSE(init_log_key("2.3.0", id, secret, error));
    EXPECT_FALSE(error.empty());

    lrtest::write_file(key, "garbage that is no base64 ciphertext");
    // Cleared so the check below cannot pass on the previous case's message.
    error.clear();
    EXPECT_FALSE(init_log_key("2.3.0", id, secret, error));
    EXPECT_FALSE(error.empty());

    lrtest::write_file(
        key,
        log_key_file(
            R"({"data":{"obs_castkit-pc:2.3.0":{"appId":"0123456789abcdef","appSecrect":"fedcba9876543210"}}})"));
    // The credentials load only now, and the pair kept here serves every later call.
    ASSERT_TRUE(init_log_key("2.3.0", id, secret, error)) << error;
    EXPECT_EQ(id, "0123456789abcdef");
    EXPECT_EQ(secret, "fedcba9876543210");

    // The credentials are kept: the file is not read again.
    fs::remove(key);
    std::string id2, secret2;
    // A different version and a missing file still succeed with the kept pair.
    EXPECT_TRUE(init_log_key("other", id2, secret2, error));
    EXPECT_EQ(id2, id);
    EXPECT_EQ(secret2, secret);
  }
  {
    lrtest::CurrentDir cd(base);
    // Outside the root, the absolute root path comes back instead of a relative one.
    EXPECT_EQ(relative_root_path(), root.wstring()); // not below the root
  }
  fs::remove_all(base);
}
