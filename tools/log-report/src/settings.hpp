#pragma once
// The program's settings: the service addresses, the signature literals shared with the log
// service, the cipher of log.key and the TLS trust file. They are read from
// "quintar-log-report.ini" beside the program, section [log-report]; a missing file or key
// keeps the built-in default:
//
//   [log-report]
//   TokenUrl=https://...             token request ("/coll-log/genLogToken")
//   UploadUrl=https://...            record upload ("/coll-log/security/obs/log")
//   PublicIpUrl1=https://...         first public-IP lookup ("/gfw/myip")
//   PublicIpUrl2=https://...         second public-IP lookup
//   SignaturePrefix=...              17 characters before the version in the digest input
//   SignatureInfix=...               11 characters between the version and the IP
//   SignatureSeparator=...           3 characters between the digest and the time
//   LogKeyCipherKey=...              16-character AES key of log.key
//   LogKeyCipherIv=...               16-character AES initialisation vector of log.key
//   CaFile=/path/ca.pem              extra certificate authorities for TLS (default: the system's)
//
// Values keep inner blanks; surround a value with quotes to keep blanks at its ends.

#include <filesystem>
#include <string>

namespace quintar::lr {

struct Settings {
  std::string token_url;
  std::string upload_url;
  std::string public_ip_urls[2];
  std::string signature_prefix;
  std::string signature_infix;
  std::string signature_separator;
  std::string log_key_cipher_key;
  std::string log_key_cipher_iv;
  std::string ca_file;
};

inline constexpr char kSettingsFileName[] = "quintar-log-report.ini";
inline constexpr char kSettingsSection[] = "log-report";

Settings default_settings();
// The defaults overridden by whatever the file sets.
Settings load_settings(const std::filesystem::path &file);

// The process's settings: loaded once from the file beside the program.
const Settings &settings();

} // namespace quintar::lr
