#pragma once
// A stand-in for the log service and the public-IP lookups on 127.0.0.1: every route answers
// what the test set, and every request is kept with its raw body.

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lrtest {

struct Recorded {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;
  std::string body;                                       // all but multipart forms
  std::vector<std::pair<std::string, std::string>> parts; // multipart forms: name, value in order
  std::string header(const std::string &name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class FakeLogService {
public:
  // Plain HTTP, or TLS with the given certificate and key files.
  FakeLogService();
  FakeLogService(const std::string &cert_file, const std::string &key_file);
  ~FakeLogService();

  std::string url(const std::string &path) const;
  void set(const std::string &path, Reply reply);
  std::vector<Recorded> requests(const std::string &path) const;

private:
  void start();
  void answer(const httplib::Request &req, httplib::Response &res, std::string body,
              std::vector<std::pair<std::string, std::string>> parts);

  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Recorded> requests_;
};

// A self-signed certificate for 127.0.0.1 made with the openssl program in dir.
bool make_test_certificate(const std::string &dir, std::string &cert, std::string &key);

} // namespace lrtest
