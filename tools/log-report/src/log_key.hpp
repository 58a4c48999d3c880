#pragma once
// log.key: the log service credentials, Base64 of AES-128-CBC ciphertext of a JSON document,
// kept in the relay server's folder under the suite root; and the two Base64 AES-CBC helpers.

#include <string>

namespace quintar::lr {

// The suite version of this run (set by the reporter's init).
std::string &app_version();

// Fills appId and appSecrect with the entry "obs_castkit-pc:<version>" of log.key. The first
// success is cached and later calls return it without reading the file again. False with an
// error text on any failure; the decrypted text is never written anywhere.
bool init_log_key(const std::string &version, std::string &appId, std::string &appSecrect,
                  std::string &error);

// <root expressed from the current folder>/quintar-relay-server/data/cert/log.key
std::string get_log_key_path();
// The stored suite root as seen from the current folder: "./" when they are the same, "../"
// once per level when the current folder lies below it, else the root itself.
std::wstring relative_root_path();

// Base64 text -> AES-128-CBC decryption with 16-byte key and iv -> padding removed -> the text
// up to its first NUL. Empty for an empty text or fewer than 2 decoded bytes.
std::string aes_cbc_decrypt_base64(const std::string &text, const char *key, const char *iv);
// PKCS#7 padding (always 1 to 16 bytes) -> AES-128-CBC -> Base64. Empty for fewer than 2 bytes.
std::string aes_cbc_encrypt_base64(const std::string &text, const char *key, const char *iv);

} // namespace quintar::lr
