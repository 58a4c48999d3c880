#include "fake_log_service.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace lrtest {

std::string Recorded::header(const std::string &name) const
{
  // An exact, case-sensitive lookup in the copied headers. A missing header and an empty one both
  // give an empty string.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeLogService::FakeLogService() : server_(std::make_unique<httplib::Server>())
{
  start();
}

// tls_ is set before start(), so url() reports https for this server.
FakeLogService::FakeLogService(const std::string &cert_file, const std::string &key_file)
    : tls_(true), server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str()))
{
  start();
}

FakeLogService::~FakeLogService()
{
  // Ends listen_after_bind on the server thread; joining first would wait forever.
  server_->stop();
  if (thread_.joinable())
    thread_.join();
}

void FakeLogService::start()
{
  // A GET carries no body, so both the body and the parts are recorded empty.
  server_->Get(".*",
               [this](const httplib::Request &req, httplib::Response &res) { answer(req, res, {}, {}); });
  server_->Post(
      ".*", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
        std::string body;
        std::vector<std::pair<std::string, std::string>> parts;
        if (req.is_multipart_form_data()) {
          read(
              [&](const httplib::MultipartFormData &file) {
                parts.emplace_back(file.name, "");
                return true;
              },
              [&](const char *data, size_t n) {
                parts.back().second.append(data, n);
                return true;
              });
        } else {
          read([&](const char *data, size_t n) {
            body.append(data, n);
            return true;
          });
        }
        answer(req, res, std::move(body), std::move(parts));
      });
  // The system chooses the port; url() builds every address from the number returned here.
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The socket listens once bound: clients may connect before the accept loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FakeLogService::url(const std::string &path) const
{
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeLogService::set(const std::string &path, Reply reply)
{
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = std::move(reply);
}

std::vector<Recorded> FakeLogService::requests(const std::string &path) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Recorded> out;
  for (const Recorded &r : requests_)
    if (r.path == path)
      out.push_back(r);
  return out;
}

void FakeLogService::answer(const httplib::Request &req, httplib::Response &res, std::string body,
                            std::vector<std::pair<std::string, std::string>> parts)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The request is logged before the reply lookup, so paths with no reply still show up in
  // requests().
  Recorded r{req.method, req.path, {}, std::move(body), std::move(parts)};
  for (const auto &[k, v] : req.headers)
    r.headers.emplace(k, v);
  requests_.push_back(std::move(r));
  auto it = replies_.find(req.path);
  if (it == replies_.end()) {
    res.status = 404;
    return;
  }
  res.status = it->second.status;
  // The reply's content type goes out with the body; Reply defaults it to application/json.
  res.set_content(it->second.body, it->second.content_type.c_str());
}

bool make_test_certificate(const std::string &dir, std::string &cert, std::string &key)
{
  cert = dir + "/cert.pem";
  key = dir + "/key.pem";
  // -nodes leaves the key unencrypted so the server can load it. The IP subjectAltName lets a
  // client match the certificate to 127.0.0.1. All output is discarded.
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + cert +
                          "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  // A zero exit is not enough; the certificate file must also exist.
  return std::system(cmd.c_str()) == 0 && std::filesystem::exists(cert);
}

} // namespace lrtest
