/*
 * Finds and decrypts log.key and caches the credentials it holds. relative_root_path expresses the
 * stored suite root from the current folder, get_log_key_path appends the relay server's path, and
 * init_log_key reads the file, decrypts it with the key and IV from the settings through
 * aes_cbc_decrypt_base64, parses the JSON and picks the entry for the version. The cache is a
 * function-local static shared by every call in the process. aes_cbc_encrypt_base64 is the inverse
 * helper and pads the text to whole 16-byte blocks.
 */
#include "log_key.hpp"

#include "aes.hpp"
#include "settings.hpp"

#include "common/files/root_folder.hpp"
#include "common/util/base64.hpp"
#include "common/util/string_utils.hpp"

#include <json11.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace quintar::lr {

namespace {

// Both cipher settings must be exactly this long: the AES-128 key size and block size.
constexpr size_t kCipherBytes = 16;

struct CachedCredentials {
  std::string appId;
  std::string appSecrect;
};

CachedCredentials &cached()
{
  static CachedCredentials c;
  return c;
}

std::string format_error(const char *format, const std::string &arg)
{
  // Room for the format, the argument and a NUL; with the single "%s" formats used here the "%s"
  // itself frees two more, so the text fits.
  std::vector<char> buf(std::string(format).size() + arg.size() + 1);
  std::snprintf(buf.data(), buf.size(), format, arg.c_str());
  return buf.data();
}

// Component-wise comparison that ignores a trailing separator.
fs::path comparable(const fs::path &p)
{
  // lexically_normal keeps a trailing separator, which leaves an empty filename; parent_path then
  // drops it, so "/a/b/" compares as "/a/b", while "/" is kept.
  fs::path n = p.lexically_normal();
  if (n.has_filename() || n == n.root_path())
    return n;
  return n.parent_path();
}

} // namespace

std::string &app_version()
{
  static std::string version;
  return version;
}

std::wstring relative_root_path()
{
  const std::wstring root = GetCastDeckRootDirectory();
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  // Without a readable current folder the absolute root is returned.
  if (ec || current.empty())
    return root;
  const fs::path root_path = comparable(fs::path(wide_to_ansi(root)));
  fs::path dir = comparable(current);
  if (dir == root_path)
    return L"./";
  std::wstring steps;
  for (;;) {
    const fs::path parent = dir.parent_path();
    // The top was reached without meeting the root, so the current folder is not below it and the
    // absolute root is returned.
    if (parent == dir || parent.empty())
      return root;
    // With root /s and current folder /s/a/b: parent /s/a gives "../", then parent /s gives
    // "../../", which is returned.
    steps += L"../";
    if (parent == root_path)
      return steps;
    dir = parent;
  }
}

std::string get_log_key_path()
{
  const fs::path path =
      fs::path(wide_to_ansi(relative_root_path())) / "quintar-relay-server" / "data" / "cert" / "log.key";
  return path.string();
}

bool init_log_key(const std::string &version, std::string &appId, std::string &appSecrect, std::string &error)
{
  CachedCredentials &cache = cached();
  // The cache counts as filled only when both values are non-empty; a stored entry with an empty
  // value is read from the file again on the next call.
  if (!cache.appId.empty() && !cache.appSecrect.empty()) {
    appId = cache.appId;
    appSecrect = cache.appSecrect;
    return true;
  }
  try {
    const std::string path = get_log_key_path();
    std::error_code ec;
    // A path whose status cannot be read counts as missing.
    if (path.empty() || !fs::exists(fs::status(path, ec)) || ec) {
      error = format_error("[init_log_key] key file:%s not exist", path);
      return false;
    }
    const Settings &s = settings();
    if (s.log_key_cipher_key.size() != kCipherBytes || s.log_key_cipher_iv.size() != kCipherBytes) {
      error = "[init_log_key] the log key cipher settings must be 16 characters each";
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty or undecodable file gives empty text, which the JSON parse below rejects.
    const std::string plain =
        aes_cbc_decrypt_base64(text.str(), s.log_key_cipher_key.data(), s.log_key_cipher_iv.data());

    std::string parse_error;
    const json11::Json doc = json11::Json::parse(plain, parse_error);
    if (!parse_error.empty()) {
      error = parse_error;
      return false;
    }
    if (!doc.is_object()) {
      error = "[init_log_key]parse log key json failed";
      return false;
    }
    // The lookup key under "data" ends with the version, so each suite version needs its own
    // entry.
    const std::string entry_name = "obs_castkit" + std::string("-pc:") + version;
    const json11::Json &entry = doc["data"][entry_name];
    if (!entry.is_object()) {
      error = format_error("[init_log_key]%s key missing", entry_name);
      return false;
    }
    // Missing or non-string values become empty strings and the call still succeeds.
    cache.appId = entry["appId"].string_value();
    cache.appSecrect = entry["appSecrect"].string_value();
    appId = cache.appId;
    appSecrect = cache.appSecrect;
    return true;
  } catch (const std::exception &e) {
    error = format_error("[init_log_key]exception: %s key missing", e.what());
    return false;
  }
}

std::string aes_cbc_decrypt_base64(const std::string &text, const char *key, const char *iv)
{
  if (text.empty())
    return {};
  const std::string decoded = base64_decode(text);
  const size_t n = decoded.size();
  if (n < 2)
    return {};
  std::vector<char> out(decoded.begin(), decoded.end());
  // The extra NUL guarantees that the string built at the end stops inside the buffer, even when
  // nothing is stripped.
  out.push_back('\0');
  AES aes;
  aes.MakeKey(key, iv, 16, 16);
  aes.Decrypt(decoded.data(), out.data(), n, AES::CBC);

  // The last byte, read as signed, counts as a pad length when it is 1 to 22 and not beyond n.
  // Each of the last v bytes must equal v and is set to NUL, so "ab\x02\x02" becomes "ab"; a
  // mismatch zeroes the whole output and the result is empty.
  const int v = static_cast<signed char>(out[n - 1]);
  if (v >= 1 && v <= 22 && static_cast<size_t>(v) <= n) {
    for (size_t i = n - static_cast<size_t>(v); i < n; ++i) {
      if (out[i] != static_cast<char>(v)) {
        std::fill(out.begin(), out.end(), '\0');
        break;
      }
      out[i] = '\0';
    }
  }
  // The result stops at the first NUL, so plain text holding a NUL is cut there.
  return std::string(out.data());
}

std::string aes_cbc_encrypt_base64(const std::string &text, const char *key, const char *iv)
{
  const size_t length = text.size();
  if (length < 2)
    return {};
  // At least one pad byte is always added: 5 bytes give m = 16 with 11 bytes of value 11; 16 bytes
  // give m = 32 with 16 bytes of value 16.
  const size_t m = (length / 16 + 1) * 16;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(m, static_cast<char>(m - length));
  std::vector<char> out(m);
  AES aes;
  aes.MakeKey(key, iv, 16, 16);
  aes.Encrypt(buffer.data(), out.data(), m, AES::CBC);
  return base64_encode(reinterpret_cast<const unsigned char *>(out.data()), static_cast<unsigned int>(m));
}

} // namespace quintar::lr
