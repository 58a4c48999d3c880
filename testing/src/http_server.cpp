#include "castkit/testing/http_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <strings.h>

namespace castkit::testing {
namespace {

constexpr const char *kHost = "127.0.0.1";

struct ByteRange {
  size_t first;
  size_t last; // inclusive
};

// None means the whole body with 200, Unsatisfiable maps to 416, and Satisfiable to 206 with the
// bounds in ByteRange.
enum class RangeResult { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range over a body of size n; anything else (several
// ranges, other units) is treated as no range.
RangeResult parse_range(const std::string &header, size_t size, ByteRange &out)
{
  const std::string prefix = "bytes=";
  // A header shorter than the prefix simply compares unequal and falls through to None.
  if (header.compare(0, prefix.size(), prefix) != 0)
    return RangeResult::None;
  std::string spec = header.substr(prefix.size());
  if (spec.find(',') != std::string::npos)
    return RangeResult::None;
  size_t dash = spec.find('-');
  if (dash == std::string::npos)
    return RangeResult::None;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  // Accepts digits only, so signs, spaces and empty parts make the whole header count as no range.
  auto number = [](const std::string &t, size_t &v) {
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
      return false;
    v = std::stoull(t);
    return true;
  };
  size_t first = 0, last = 0;
  if (a.empty()) { // suffix: the last n bytes
    size_t n = 0;
    if (!number(b, n))
      return RangeResult::None;
    if (n == 0 || size == 0)
      return RangeResult::Unsatisfiable;
    // With size 10, bytes=-3 gives 7-9 and bytes=-20 is clamped to 0-9; a zero suffix or an empty
    // body cannot be satisfied.
    out = {size - std::min(n, size), size - 1};
    return RangeResult::Satisfiable;
  }
  if (!number(a, first))
    return RangeResult::None;
  // An open end runs to the last byte, e.g. bytes=4- over 10 bytes gives 4-9; a reversed range
  // such as 5-2 is treated as no range.
  if (b.empty())
    last = size ? size - 1 : 0;
  else if (!number(b, last) || last < first)
    return RangeResult::None;
  // A start at or past the end, e.g. bytes=10- over 10 bytes, is unsatisfiable; a too-large end is
  // clamped, so 2-100 gives 2-9.
  if (first >= size)
    return RangeResult::Unsatisfiable;
  out = {first, std::min(last, size - 1)};
  return RangeResult::Satisfiable;
}

void answer_bytes(const httplib::Request &req, httplib::Response &res, const std::string &body,
                  const std::string &etag, const std::string &content_type, bool honour_range)
{
  if (!etag.empty())
    res.set_header("ETag", etag);
  // Advertised even when honour_range is false, so a client may ask for a range and still receive
  // 200 with the whole body.
  res.set_header("Accept-Ranges", "bytes");
  ByteRange r{};
  RangeResult rr = honour_range && req.has_header("Range")
                       ? parse_range(req.get_header_value("Range"), body.size(), r)
                       : RangeResult::None;
  if (rr == RangeResult::Unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
    return;
  }
  if (rr == RangeResult::Satisfiable) {
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                                        std::to_string(body.size()));
    // Bounds are inclusive, so the slice length is last minus first plus one, e.g. 7-9 sends 3
    // bytes.
    res.set_content(body.substr(r.first, r.last - r.first + 1), content_type.c_str());
    return;
  }
  res.status = 200;
  res.set_content(body, content_type.c_str());
}

// ---- self-signed certificate -------------------------------------------------------------

struct Credentials {
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  ~Credentials()
  {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

bool add_extension(X509 *cert, int nid, const char *value)
{
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject in the context, which lets the hash key identifier
  // be computed from its own public key.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

void make_self_signed(Credentials &c)
{
  c.key = EVP_EC_gen("P-256");
  c.cert = X509_new();
  if (!c.key || !c.cert)
    throw std::runtime_error("cannot create a key or certificate");
  // X509_set_version counts from zero, so 2 marks an X.509v3 certificate, the kind that carries
  // the extensions added below.
  X509_set_version(c.cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof(serial));
  // Clearing the top bit keeps the 16-byte serial a positive ASN.1 integer.
  serial[0] &= 0x7F;
  BIGNUM *bn = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.cert));
  BN_free(bn);
  // Valid from an hour ago to a week ahead, so small clock differences do not reject it.
  X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.cert), 7 * 24 * 3600);
  X509_set_pubkey(c.cert, c.key);
  X509_NAME *name = X509_get_subject_name(c.cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("Castkit tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"),
                             -1, -1, 0);
  // Issuer equals subject: the certificate signs itself and, marked as a CA below, can serve as
  // its own trust root.
  X509_set_issuer_name(c.cert, name);
  // The alternative names cover both localhost and kHost, so clients connecting by either name can
  // verify it.
  if (!add_extension(c.cert, NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(c.cert, NID_subject_key_identifier, "hash") ||
      !add_extension(c.cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"))
    throw std::runtime_error("cannot add certificate extensions");
  if (X509_sign(c.cert, c.key, EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign the certificate");
}

void write_pem(const std::filesystem::path &path, X509 *cert)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    throw std::runtime_error("cannot write " + path.string());
  // Only the certificate is written; the private key stays in memory.
  bool ok = PEM_write_X509(f, cert) == 1;
  fclose(f);
  if (!ok)
    throw std::runtime_error("cannot write " + path.string());
}

} // namespace

std::string HttpRequestRecord::header(const std::string &name) const
{
  // Names compare case-insensitively; the first match is returned and an absent header gives an
  // empty string.
  for (auto &[k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0)
      return v;
  return {};
}

HttpServer::HttpServer()
{
  start(std::make_unique<httplib::Server>());
}

// Does not start the server: the derived class calls start once its credentials exist.
HttpServer::HttpServer(HttpsTag) : https_(true) {}

HttpServer::~HttpServer()
{
  stop();
}

void HttpServer::start(std::unique_ptr<httplib::Server> server)
{
  if (!server->is_valid())
    throw std::runtime_error("test HTTP server is not valid");
  server_ = std::move(server);
  // One catch-all pattern per method sends every request to dispatch, which does the path routing
  // itself.
  auto route = [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); };
  const std::string all = ".*";
  server_->Get(all, route);
  server_->Post(all, route);
  server_->Put(all, route);
  server_->Patch(all, route);
  server_->Delete(all, route);
  server_->Options(all, route);
  // Binding to any free port lets several servers run at once; url() reports the chosen port.
  port_ = server_->bind_to_any_port(kHost);
  if (port_ <= 0)
    throw std::runtime_error("test HTTP server cannot bind to 127.0.0.1");
  // Shared with the thread so that the wait below also ends if listening returns early instead of
  // running.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    ended->store(true);
  });
  // stop() does nothing on a server that has not started listening yet: wait for it.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 200 microseconds for at most 10 seconds.
  while (!server_->is_running() && !ended->load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (!server_->is_running()) {
    stop();
    throw std::runtime_error("test HTTP server did not start");
  }
}

void HttpServer::stop()
{
  {
    std::lock_guard lock(mutex_);
    // Set first and broadcast, so slow content providers waiting in wait_stopping return at once
    // instead of holding up the stop.
    stopping_ = true;
  }
  cv_.notify_all();
  if (server_)
    server_->stop();
  if (thread_.joinable())
    thread_.join();
}

bool HttpServer::wait_stopping(std::chrono::milliseconds pause) const
{
  std::unique_lock lock(mutex_);
  // Serves as the pause between slow chunks: returns true as soon as stop() is called, or false
  // once pause has elapsed.
  return cv_.wait_for(lock, pause, [&] { return stopping_.load(); });
}

std::string HttpServer::url(const std::string &path) const
{
  return std::string(https_ ? "https://" : "http://") + kHost + ":" + std::to_string(port_) + path;
}

void HttpServer::dispatch(const httplib::Request &req, httplib::Response &res)
{
  // Recorded before the handler runs, so even a handler that never finishes shows up in
  // requests().
  HttpRequestRecord record{req.method, req.path, req.target, {}, req.body};
  for (auto &[k, v] : req.headers)
    record.headers.emplace(k, v);
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(record));
    auto it = routes_.find(req.path);
    // Routes match the path exactly, without the query string; the handler is copied under the
    // lock and called outside it, so handlers may block or change routes.
    if (it != routes_.end())
      handler = it->second;
  }
  // Wakes wait_for_requests.
  cv_.notify_all();
  if (handler)
    handler(req, res);
  else
    res.status = 404;
  // The routes answer Range themselves; the library would otherwise cut the reply again.
  const_cast<httplib::Request &>(req).ranges.clear();
}

void HttpServer::handle(const std::string &path, Handler handler)
{
  std::lock_guard lock(mutex_);
  // A second registration for the same path replaces the first.
  routes_[path] = std::move(handler);
}

void HttpServer::remove(const std::string &path)
{
  std::lock_guard lock(mutex_);
  routes_.erase(path);
}

void HttpServer::serve_bytes(const std::string &path, std::string body, std::string etag,
                             std::string content_type)
{
  handle(path, [body = std::move(body), etag = std::move(etag),
                type = std::move(content_type)](const httplib::Request &req, httplib::Response &res) {
    answer_bytes(req, res, body, etag, type, true);
  });
}

void HttpServer::serve_file(const std::string &path, const std::filesystem::path &file, std::string etag)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  // The whole file is read once, here; later changes to it are not served.
  bytes << in.rdbuf();
  serve_bytes(path, bytes.str(), std::move(etag));
}

void HttpServer::serve_ignoring_range(const std::string &path, std::string body, std::string etag)
{
  handle(path, [body = std::move(body), etag = std::move(etag)](const httplib::Request &req,
                                                                httplib::Response &res) {
    answer_bytes(req, res, body, etag, "application/octet-stream", false);
  });
}

void HttpServer::serve_status(const std::string &path, int status, std::string body,
                              std::multimap<std::string, std::string> headers)
{
  handle(path, [status, body = std::move(body), headers = std::move(headers)](const httplib::Request &,
                                                                              httplib::Response &res) {
    res.status = status;
    for (auto &[k, v] : headers)
      res.set_header(k, v);
    if (!body.empty())
      res.set_content(body, "text/plain");
  });
}

void HttpServer::serve_slow(const std::string &path, std::string body, size_t chunk_size,
                            std::chrono::milliseconds pause)
{
  auto shared = std::make_shared<const std::string>(std::move(body));
  // A chunk size of zero would write nothing per call, so it becomes one byte.
  if (chunk_size == 0)
    chunk_size = 1;
  handle(path, [this, shared, chunk_size, pause](const httplib::Request &, httplib::Response &res) {
    res.status = 200;
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [this, shared, chunk_size, pause](size_t offset, size_t length, httplib::DataSink &sink) {
          // Each call waits pause, then writes at most chunk_size bytes from offset, and the
          // library calls again for the rest; e.g. 10 bytes in chunks of 4 go out as 4, 4 and 2,
          // each after a pause.
          if (wait_stopping(pause))
            return false; // drops the connection
          size_t n = std::min(chunk_size, length);
          return sink.write(shared->data() + offset, n);
        });
  });
}

std::vector<HttpRequestRecord> HttpServer::requests() const
{
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<HttpRequestRecord> HttpServer::requests(const std::string &path) const
{
  std::lock_guard lock(mutex_);
  std::vector<HttpRequestRecord> out;
  // Returns copies of the matching records in arrival order.
  for (auto &r : requests_)
    if (r.path == path)
      out.push_back(r);
  return out;
}

void HttpServer::clear_requests()
{
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool HttpServer::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const
{
  std::unique_lock lock(mutex_);
  // Counts every request recorded since the last clear_requests, not only those arriving during
  // the wait.
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

HttpsServer::HttpsServer() : HttpServer(HttpsTag{})
{
  // mkdtemp needs a writable, NUL-terminated pattern ending in XXXXXX, hence the char buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "castkit-https-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("cannot make a folder for the test certificate");
  dir_ = buffer.data();
  Credentials c;
  make_self_signed(c);
  write_pem(dir_ / "cert.pem", c.cert);
  start(std::make_unique<httplib::SSLServer>(c.cert, c.key)); // the server keeps its own references
}

HttpsServer::~HttpsServer()
{
  stop();
  std::error_code ec;
  // Removal errors are ignored through ec so the destructor does not throw.
  std::filesystem::remove_all(dir_, ec);
}

} // namespace castkit::testing
