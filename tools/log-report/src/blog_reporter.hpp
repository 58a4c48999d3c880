#pragma once
// BlogReporter: one log record -> a signed token request and a multipart upload to the log
// service, done on one worker thread.

#include "http.hpp"

#include "common/util/thread_pool.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace quintar::lr {

struct PostParam {
  std::string text;
  std::string logNo;
  std::string type;
  std::string platform = "windows";
  std::string version;
  std::string language = "en";
  std::string pcid;
  std::string token;

  std::string get_email() const;
  void set_email(const std::string &value);

  PostParam() = default;
  PostParam(const PostParam &other);

private:
  mutable std::mutex email_mutex;
  std::string email;
};

class BlogReporter {
public:
  BlogReporter();
  virtual ~BlogReporter();

  BlogReporter(const BlogReporter &) = delete;
  BlogReporter &operator=(const BlogReporter &) = delete;

  virtual bool init(const std::string &version, const std::string &email, std::string &error);
  // Stops the worker after it has sent every queued record.
  virtual void uninit();

  void report(const std::string &type, const std::string &logNo, const std::string &text);

  // The steps of one record, run on the worker (public for tests).
  bool get_token(std::string &token);
  bool make_signature(const std::string &ip, const std::string &version, std::string &token);
  int request_token(const std::string &body, std::string &token);
  bool prepare_upload(const std::shared_ptr<PostParam> &record);
  int upload_log(const std::shared_ptr<PostParam> &record);

private:
  void post_log(std::shared_ptr<PostParam> record);
  int post_log_task(std::shared_ptr<PostParam> record);

  std::shared_ptr<PostParam> template_;
  std::string appId;
  std::string appSecrect;
  ThreadPool pool;
  std::unique_ptr<PublicIpProvider> ip_provider;
  bool initialized = false;
};

// Milliseconds since 1970-01-01 00:00 UTC, as decimal text.
std::string now_millis_text();

} // namespace quintar::lr
