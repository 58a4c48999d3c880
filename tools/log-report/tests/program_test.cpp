// quintar-log-report run as a real program against a fake log service and fake public-IP
// lookups on 127.0.0.1. OpenSSL is the reference for the log.key cipher and the signature.

#include "fake_log_service.hpp"
#include "machine_hash.hpp"

#include "common/util/string_utils.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The id and secret go into log.key, and the test later uses them as the AES-128 key and IV to
// decrypt the signature, so each must stay exactly 16 bytes.
const char kAppId[] = "A1b2C3d4E5f6G7h8";
const char kAppSecret[] = "s9R8g2U8p0C4z7Y0";
const char kPrefix[] = "test-prefix-17-ch";
const char kInfix[] = "infix-11ch:";
// Its three characters plus the 32 hex digits of an MD5 give the 35 characters at which
// SendsOneSignedRecord splits the decrypted signature.
const char kSeparator[] = "@@@";

// Runs AES-128-CBC with EVP's default PKCS padding over the whole input in one update, then trims
// the output to what Update and Final wrote. The 32 spare bytes cover the at most one block that
// padding adds. A decrypt whose padding fails returns a marker that equals no expected value, so
// assertions report a mismatch.
std::string openssl_cbc(bool encrypt, const std::string &key, const std::string &iv, const std::string &in)
{
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                    reinterpret_cast<const unsigned char *>(iv.data()), encrypt ? 1 : 0);
  std::string out(in.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                   reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size()));
  const int ok = EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  if (!ok)
    return "<bad padding>";
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

std::string openssl_base64(const std::string &bytes)
{
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a terminating NUL; for
  // example, 20 bytes need 4*7=28 characters plus one.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                      reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// EVP_DecodeBlock always returns a multiple of 3 and counts the bytes behind '=' padding, so those
// bytes are cut; for example, "QQ==" decodes to 3 bytes, and 2 are dropped, leaving 1. Input it
// rejects gives an empty string.
std::string openssl_unbase64(const std::string &text)
{
  std::string out(text.size(), '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                      reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  if (n < 0)
    return {};
  size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=')
    ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Lowercase hex of the 16-byte digest, 32 characters, the form the signature is compared against.
std::string openssl_md5_hex(const std::string &data)
{
  unsigned char d[16];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
  return quintar::hex_lower(d, len);
}

// Wall-clock milliseconds since the epoch, taken before and after a run to bracket the timestamps
// the program reports.
long long now_ms()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads raw bytes, so output that is not UTF-8 compares exactly as written.
std::string read_all(const fs::path &file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Result {
  // Stays -100 unless the child exited normally, a value no real 0 to 255 exit status can take.
  int code = -100;
  std::string out, err;
};

// Each test gets its own temporary base holding a suite root, a copy of the program in the
// plugin's 64bit folder, a config folder declaring version 2.3.4, an encrypted log.key and a
// settings ini aimed at a fake service with successful default replies.
class LogReportProgram : public ::testing::Test {
protected:
  void SetUp() override
  {
    const char *built = std::getenv("CASTKIT_LOG_REPORT");
    // An ASSERT in SetUp ends the test before any run.
    ASSERT_NE(built, nullptr) << "CASTKIT_LOG_REPORT names the program under test";
    base = lrtest::make_temp_dir("log-report");
    root = base / "suite";
    lrtest::make_full_root(root);
    // The program must sit three levels below the root: ExitCodes expects log.key at
    // ../../../quintar-relay-server from here.
    bin = root / "quintar-obs-castkit" / "obs-plugins" / "64bit";
    program = bin / "quintar-log-report";
    fs::copy_file(built, program);
    config = base / "config";
    // The version must agree with write_log_key, the token body's ver= field and the uploaded
    // "version" part.
    lrtest::write_file(config / "obs-studio" / "PluginVersion.ini", "[OBS_PLUGIN]\nversion=2.3.4\n");
    write_log_key("2.3.4");

    // Both lookups give the same IP, which yields one token request per run; tests that change one
    // reply get two.
    service.set("/a/gfw/myip", {200, R"({"code":0,"data":{"cfip":"1.2.3.4"}})"});
    service.set("/b/gfw/myip", {200, R"({"code":0,"data":{"cfip":"1.2.3.4"}})"});
    service.set("/coll-log/genLogToken", {200, R"({"result":true,"data":{"ltoken":"T"}})"});
    service.set("/coll-log/security/obs/log", {200, R"({"code":0})"});
    write_settings(service);
  }
  void TearDown() override { fs::remove_all(base); }

  // log.key as the relay server writes it, made with OpenSSL.
  void write_log_key(const std::string &version)
  {
    // Credentials are keyed by "obs_castkit-pc:" plus the version, so ExitCodes can write 9.9.9 to
    // make the lookup for 2.3.4 fail.
    const std::string json = std::string(R"({"data":{"obs_castkit-pc:)") + version + R"(":{"appId":")" +
                             kAppId + R"(","appSecrect":")" + kAppSecret + R"("}}})";
    lrtest::write_file(root / "quintar-relay-server" / "data" / "cert" / "log.key",
                       openssl_base64(openssl_cbc(true, "9f1c7e0a5b2d8c63", "e7939a60871c905d", json)) +
                           "\n");
  }

  // The ini sits beside the program and is named after it; CaFile is added only when given, so a
  // run without it keeps the default trust.
  void write_settings(const lrtest::FakeLogService &s, const std::string &ca_file = {})
  {
    std::string ini = "[log-report]\n";
    ini += "TokenUrl=" + s.url("/coll-log/genLogToken") + "\n";
    ini += "UploadUrl=" + s.url("/coll-log/security/obs/log") + "\n";
    ini += "PublicIpUrl1=" + s.url("/a/gfw/myip") + "\n";
    ini += "PublicIpUrl2=" + s.url("/b/gfw/myip") + "\n";
    ini += std::string("SignaturePrefix=") + kPrefix + "\nSignatureInfix=" + kInfix +
           "\nSignatureSeparator=" + kSeparator + "\n";
    if (!ca_file.empty())
      ini += "CaFile=" + ca_file + "\n";
    lrtest::write_file(bin / "quintar-log-report.ini", ini);
  }

  Result run(const std::vector<std::string> &args, const fs::path &cwd)
  {
    const fs::path out_file = base / "stdout.txt", err_file = base / "stderr.txt";
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    // 16 is the length of "XDG_CONFIG_HOME=", so any inherited value is dropped and replaced by
    // the fixture's config folder, where SetUp wrote obs-studio/PluginVersion.ini.
    for (char **e = environ; *e; ++e) {
      if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
        env_s.emplace_back(*e);
    }
    env_s.push_back("XDG_CONFIG_HOME=" + config.string());
    std::vector<char *> envp;
    for (auto &e : env_s)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = cwd.string(), out_path = out_file.string(), err_path = err_file.string();

    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Codes 120 and 121 mark a child that could not set up or exec, apart from the 0, 1, 254 and
      // 255 the tests expect.
      if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
        _exit(120);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(121);
    }
    Result r;
    int status = 0;
    // A child killed by a signal leaves code at -100.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      r.code = WEXITSTATUS(status);
    // On a machine whose firmware table can be read, the reporter's construction prints the
    // chassis asset tag first; the messages under test follow it.
    static const std::regex asset_tag_print("^(m_cAssetTagNumber:[0-9]+\\n(-?[0-9]+ )*)+");
    r.out = std::regex_replace(read_all(out_file), asset_tag_print, "");
    r.err = read_all(err_file);
    return r;
  }

  // Runs from the plugin folder inside the root; run with base starts outside the root.
  Result report(const std::vector<std::string> &args) { return run(args, bin); }

  fs::path base, root, bin, program, config;
  lrtest::FakeLogService service;
};

} // namespace

TEST_F(LogReportProgram, SendsOneSignedRecord)
{
  const long long start = now_ms();
  // The record arrives split over two arguments and must rejoin with one blank as "a=b c";
  // log_text also holds '=' and log_no is quoted.
  const Result r = report({"log_type=app;log_no=\"P0101\";log_text=a=b", "c"});
  const long long end = now_ms();
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Two lookups gave the same IP: one token request.
  const auto tokens = service.requests("/coll-log/genLogToken");
  ASSERT_EQ(tokens.size(), 1u);
  const std::string &body = tokens[0].body;
  const std::string tail = "&pf=obs_castkit-pc&ver=2.3.4";
  // The body must read "signature=<sig>&pf=obs_castkit-pc&ver=2.3.4"; 10 is the length of
  // "signature=".
  ASSERT_EQ(body.rfind("signature=", 0), 0u) << body;
  ASSERT_GT(body.size(), tail.size());
  ASSERT_EQ(body.substr(body.size() - tail.size()), tail) << body;
  const std::string signature = body.substr(10, body.size() - 10 - tail.size());
  // The signature is base64 of AES-128-CBC with the app id as key and the secret as IV, over the
  // MD5 hex, the separator and a millisecond time.
  const std::string plain = openssl_cbc(false, kAppId, kAppSecret, openssl_unbase64(signature));
  const std::string digest = openssl_md5_hex(std::string(kPrefix) + "2.3.4" + kInfix + "1.2.3.4");
  ASSERT_EQ(plain.substr(0, 35), digest + kSeparator) << plain;
  // The signing time must fall inside the run.
  const long long signed_at = std::stoll(plain.substr(35));
  EXPECT_GE(signed_at, start);
  EXPECT_LE(signed_at, end);

  const auto uploads = service.requests("/coll-log/security/obs/log");
  ASSERT_EQ(uploads.size(), 1u) << r.err;
  EXPECT_EQ(uploads[0].header("ltoken"), "T");
  const auto parts = uploads[0].parts;
  std::vector<std::string> names;
  for (const auto &p : parts)
    names.push_back(p.first);
  // Both the names and the order of the multipart parts are checked.
  EXPECT_EQ(names, (std::vector<std::string>{"text", "logNo", "type", "platform", "time", "version",
                                             "language", "pcid", "email"}));
  ASSERT_EQ(parts.size(), 9u);
  EXPECT_EQ(parts[0].second, "a=b c");
  EXPECT_EQ(parts[1].second, "P0101");
  EXPECT_EQ(parts[2].second, "app");
  EXPECT_EQ(parts[3].second, "windows");
  const long long sent_at = std::stoll(parts[4].second);
  // The upload time cannot precede the signing time.
  EXPECT_GE(sent_at, signed_at);
  EXPECT_LE(sent_at, end);
  EXPECT_EQ(parts[5].second, "2.3.4");
  EXPECT_EQ(parts[6].second, "en");
  EXPECT_EQ(parts[7].second, quintar::lr::get_pcid());
  EXPECT_EQ(parts[8].second, "");

  // The trace shows the upload but neither the token nor the signature.
  EXPECT_NE(r.err.find("=> Send header"), std::string::npos) << r.err;
  // The header shows up in the trace with its value masked as "*".
  EXPECT_NE(r.err.find("ltoken:*\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ltoken:T"), std::string::npos);
  EXPECT_EQ(r.err.find(signature), std::string::npos);
  EXPECT_EQ(r.out, "");
}

TEST_F(LogReportProgram, RecordFieldsArriveAsGiven)
{
  struct Row {
    std::vector<std::string> args;
    std::string text, no, type;
  } rows[] = {
      // A text that mentions another key stays the text.
      {{"log_text=mentions log_no and work_dir;log_type=bug;log_no=P7"},
       "mentions log_no and work_dir",
       "P7",
       "bug"},
      // A shell that split the record at its blanks, and bytes that are not UTF-8: the record's
      // bytes arrive unchanged.
      {{"log_type=a;", "log_no=b\xFF;", "log_text=caf\xE9", "au", "lait"}, "caf\xE9 au lait", "b\xFF", "a"},
  };
  // The service keeps requests across rows, so the expected count grows by one per row.
  size_t sent = 0;
  for (const Row &row : rows) {
    const Result r = report(row.args);
    EXPECT_EQ(r.code, 0) << r.out;
    const auto uploads = service.requests("/coll-log/security/obs/log");
    ASSERT_EQ(uploads.size(), ++sent) << r.out;
    const auto parts = uploads.back().parts;
    ASSERT_EQ(parts.size(), 9u);
    EXPECT_EQ(parts[0].second, row.text);
    EXPECT_EQ(parts[1].second, row.no);
    EXPECT_EQ(parts[2].second, row.type);
  }
}

TEST_F(LogReportProgram, NothingSentWithoutPublicIp)
{
  // A 404 and a reply with a nonzero code both count as lookup failures. Each URL is asked once,
  // nothing further is sent, and the exit code stays 0.
  service.set("/a/gfw/myip", {404, ""});
  service.set("/b/gfw/myip", {200, R"({"code":3})"});
  const Result r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(service.requests("/a/gfw/myip").size(), 1u);
  EXPECT_EQ(service.requests("/b/gfw/myip").size(), 1u);
  EXPECT_TRUE(service.requests("/coll-log/genLogToken").empty());
  EXPECT_TRUE(service.requests("/coll-log/security/obs/log").empty());
}

TEST_F(LogReportProgram, NothingUploadedWithoutToken)
{
  // A reply without "code" still yields an IP, so each run has two distinct IPs and asks for two
  // tokens.
  service.set("/b/gfw/myip", {200, R"({"data":{"cfip":"5.6.7.8"}})"});
  // Neither a false result nor non-JSON text yields a usable token.
  for (const char *reply : {R"({"result":false,"data":{"ltoken":"T"}})", "<html>not json</html>"}) {
    service.set("/coll-log/genLogToken", {200, reply});
    const Result r = report({"log_type=app;log_no=P1;log_text=t"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(service.requests("/coll-log/security/obs/log").empty()) << reply;
  }
  // Each run asked once per distinct IP.
  EXPECT_EQ(service.requests("/coll-log/genLogToken").size(), 4u);
}

TEST_F(LogReportProgram, UploadHttpErrorIsAFailure)
{
  service.set("/coll-log/security/obs/log", {500, "oops"});
  const Result r = report({"log_type=app;log_no=P500;log_text=t"});
  // An HTTP error on upload is reported on stderr but does not change the exit code.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(service.requests("/coll-log/security/obs/log").size(), 1u);
  EXPECT_NE(r.err.find("report log failed. log_no:P500, http_code:500\n"), std::string::npos) << r.err;
}

TEST_F(LogReportProgram, ExitCodes)
{
  Result r = report({});
  // An empty record with no type gives "system" as the type.
  EXPECT_EQ(r.code, 255); // -1
  EXPECT_EQ(r.out, "log is empty. type: system no: , text: \n");

  r = report({"log_type=app;log_no=P1"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "log is empty. type: app no: P1, text: \n");

  // The root is looked for first: outside it even an empty record gives -2.
  r = run({}, base);
  EXPECT_EQ(r.code, 254); // -2
  EXPECT_EQ(r.out, "InitCastDeckRootDirectory failed\n");
  r = run({"log_type=app;log_no=P1;log_text=t;work_dir=/nonexistent/folder"}, base);
  EXPECT_EQ(r.code, 254);

  // A root without "Quintar_Update" is not this program's root.
  fs::remove(root / "Quintar_Update");
  r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 254);
  // Recreated so the remaining steps find the root again.
  fs::create_directory(root / "Quintar_Update");

  // No credentials for this version.
  write_log_key("9.9.9");
  r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "blog init failed: [init_log_key]obs_castkit-pc:2.3.4 key missing\n");

  fs::remove(root / "quintar-relay-server" / "data" / "cert" / "log.key");
  r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 1);
  // The path is reported relative to the plugin folder the run started in.
  EXPECT_EQ(r.out, "blog init failed: [init_log_key] key "
                   "file:../../../quintar-relay-server/data/cert/log.key not exist\n");
  // None of the failing runs got as far as a token request.
  EXPECT_TRUE(service.requests("/coll-log/genLogToken").empty());
}

TEST_F(LogReportProgram, WorkDirNamingAFile)
{
  lrtest::write_file(root / "quintar-obs-castkit" / "note.txt", "x");
  // A work_dir naming a file inside the root still locates the root from outside it.
  const Result r = run(
      {"log_type=app;log_no=P1;log_text=t;work_dir=" + (root / "quintar-obs-castkit" / "note.txt").string()},
      base);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(service.requests("/coll-log/security/obs/log").size(), 1u);
}

TEST_F(LogReportProgram, ChecksTlsCertificates)
{
  std::string cert, key;
  ASSERT_TRUE(lrtest::make_test_certificate(base.string(), cert, key));
  // Only the first IP lookup is set on this service.
  lrtest::FakeLogService tls(cert, key);
  tls.set("/a/gfw/myip", {200, R"({"code":0,"data":{"cfip":"1.2.3.4"}})"});
  tls.set("/coll-log/genLogToken", {200, R"({"result":true,"data":{"ltoken":"T"}})"});
  tls.set("/coll-log/security/obs/log", {200, "{}"});

  write_settings(tls); // the self-signed certificate is not trusted
  Result r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 0);
  // Without trust in the certificate, neither the token nor the upload request reaches the server.
  EXPECT_TRUE(tls.requests("/coll-log/genLogToken").empty());
  EXPECT_TRUE(tls.requests("/coll-log/security/obs/log").empty());

  write_settings(tls, cert);
  r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(tls.requests("/coll-log/genLogToken").size(), 1u);
  EXPECT_EQ(tls.requests("/coll-log/security/obs/log").size(), 1u);
}

TEST_F(LogReportProgram, SuiteRootWhoseNameIsNotUtf8)
{
  const fs::path renamed = base / "su\xE9te";
  fs::rename(root, renamed);
  // The paths SetUp computed point at the old name, so they are rebuilt for report() and run.
  root = renamed;
  bin = root / "quintar-obs-castkit" / "obs-plugins" / "64bit";
  program = bin / "quintar-log-report";

  // Found from the current folder (log.key by a relative path) and from work_dir (by the
  // root's own path).
  Result r = report({"log_type=app;log_no=P1;log_text=t"});
  EXPECT_EQ(r.code, 0) << r.out;
  r = run({"log_type=app;log_no=P2;log_text=t;work_dir=" + bin.string()}, base);
  EXPECT_EQ(r.code, 0) << r.out;
  // Both runs uploaded one record each.
  EXPECT_EQ(service.requests("/coll-log/security/obs/log").size(), 2u);
}
