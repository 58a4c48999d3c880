#pragma once
// A local HTTP (or HTTPS) server for tests: 127.0.0.1, an ephemeral port, its own thread.
//
//   castkit::testing::HttpServer server;                 // listening once constructed
//   server.serve_bytes("/file.bin", bytes, "\"v1\"");     // ETag, HEAD, Range (206/416)
//   curl ... server.url("/file.bin") ...
//   EXPECT_EQ(server.requests("/file.bin").size(), 1u);
//
// Routes match the exact path (the query is ignored) and may be replaced while the server runs.
// Unknown paths answer 404. Every request is recorded before its route runs.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace castkit::testing {

struct HttpRequestRecord {
  std::string method;
  std::string path;   // without the query
  std::string target; // as sent, query included
  std::multimap<std::string, std::string> headers;
  std::string body;

  // The first value of a header (names compared without regard to case); empty when absent.
  std::string header(const std::string &name) const;
};

class HttpServer {
public:
  using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

  // Plain HTTP.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  int port() const { return port_; }
  bool https() const { return https_; }
  // "http://127.0.0.1:<port><path>" (https:// for the HTTPS server).
  std::string url(const std::string &path = "/") const;

  // ---- routes --------------------------------------------------------------------------
  // GET/HEAD: the bytes with Content-Length and, when etag is not empty, "ETag: <etag>" (give
  // the quotes yourself). A single "Range: bytes=a-b", "a-" or "-n" gets 206 with
  // "Content-Range: bytes a-b/N"; a range starting at or past the end gets 416 with
  // "Content-Range: bytes */N"; other Range forms get the whole body with 200.
  void serve_bytes(const std::string &path, std::string body, std::string etag = {},
                   std::string content_type = "application/octet-stream");
  // The same with a file's bytes, read now.
  void serve_file(const std::string &path, const std::filesystem::path &file, std::string etag = {});
  // The whole body with 200 and the ETag, whatever Range asks.
  void serve_ignoring_range(const std::string &path, std::string body, std::string etag = {});
  // A fixed status (404, 429, 500, ...) with an optional body and headers.
  void serve_status(const std::string &path, int status, std::string body = {},
                    std::multimap<std::string, std::string> headers = {});
  // 200 with Content-Length of the whole body, sent in chunks with a pause before each one. The
  // pause ends at once when the server stops (the connection is then dropped), so a client that
  // is cut off or a test that ends early does not wait for the rest.
  void serve_slow(const std::string &path, std::string body, size_t chunk_size,
                  std::chrono::milliseconds pause);
  // Any method, any answer.
  void handle(const std::string &path, Handler handler);
  void remove(const std::string &path);

  // ---- record --------------------------------------------------------------------------
  std::vector<HttpRequestRecord> requests() const;
  std::vector<HttpRequestRecord> requests(const std::string &path) const;
  void clear_requests();
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Stops listening, cuts slow bodies short and joins the thread (the destructor does it too).
  void stop();
  bool stopping() const { return stopping_.load(); }
  // Waits up to pause for the server to stop; true when it is stopping. For handlers that wait.
  bool wait_stopping(std::chrono::milliseconds pause) const;

protected:
  struct HttpsTag {};
  explicit HttpServer(HttpsTag);

private:
  void start(std::unique_ptr<httplib::Server> server);
  void dispatch(const httplib::Request &req, httplib::Response &res);

  bool https_ = false;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::string, Handler> routes_;
  std::vector<HttpRequestRecord> requests_;

  friend class HttpsServer;
};

// The same server over TLS with a self-signed certificate made at start-up for "localhost" and
// 127.0.0.1. A client with default certificate checks refuses it; one that trusts ca_file()
// (the certificate in PEM) accepts it.
class HttpsServer : public HttpServer {
public:
  HttpsServer();
  ~HttpsServer();
  std::string ca_file() const { return (dir_ / "cert.pem").string(); }

private:
  std::filesystem::path dir_;
};

} // namespace castkit::testing
