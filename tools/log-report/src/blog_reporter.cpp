/*
 * Sends log records to a log service from a single worker thread. report copies the shared
 * template record, fills in type, number and text, and queues it. The worker first gets a token.
 * It reuses one cached on the template; otherwise it signs a request for each public IP the
 * provider yields until the token endpoint returns one. It then posts the record's fields as a
 * multipart form with the token in a header. Until init succeeds, every record is dropped.
 */
#include "blog_reporter.hpp"

#include "log_key.hpp"
#include "machine_hash.hpp"
#include "settings.hpp"

#include "common/log/log_sink.hpp"
#include "common/util/md5.hpp"

#include <json11.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace quintar::lr {

namespace {

constexpr long kTimeoutSeconds = 10;
constexpr size_t kSignatureKeyBytes = 16;

} // namespace

std::string now_millis_text()
{
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::to_string(ms);
}

// Written out because the mutex cannot be copied: the copy gets its own mutex and reads the
// source's email under the source's lock.
PostParam::PostParam(const PostParam &other)
    : text(other.text), logNo(other.logNo), type(other.type), platform(other.platform),
      version(other.version), language(other.language), pcid(other.pcid), token(other.token),
      email(other.get_email())
{
}

std::string PostParam::get_email() const
{
  std::lock_guard<std::mutex> lock(email_mutex);
  return email;
}

void PostParam::set_email(const std::string &value)
{
  std::lock_guard<std::mutex> lock(email_mutex);
  email = value;
}

BlogReporter::BlogReporter()
    : template_(std::make_shared<PostParam>()), pool(1),
      ip_provider(std::make_unique<PublicIpProvider>(
          std::vector<std::string>{settings().public_ip_urls[0], settings().public_ip_urls[1]}))
{
  template_->pcid = get_pcid();
}

BlogReporter::~BlogReporter()
{
  pool.stop(); // the worker may still use the provider
  ip_provider.reset();
  appId.clear();
  appSecrect.clear();
  template_.reset();
}

bool BlogReporter::init(const std::string &version, const std::string &email, std::string &error)
{
  template_->version = version;
  if (!email.empty())
    template_->set_email(email);
  if (!version.empty())
    app_version() = version;
  // On failure initialized stays false, so post_log drops every later record.
  if (!init_log_key(version, appId, appSecrect, error))
    return false;
  initialized = true;
  return true;
}

void BlogReporter::uninit()
{
  pool.stop();
}

void BlogReporter::report(const std::string &type, const std::string &logNo, const std::string &text)
{
  // Copies the template, so the record keeps the token and email as they are now.
  auto record = std::make_shared<PostParam>(*template_);
  record->type = type;
  record->logNo = logNo;
  record->text = text;
  post_log(std::move(record));
}

void BlogReporter::post_log(std::shared_ptr<PostParam> record)
{
  if (!initialized)
    return;
  try {
    // The task holds its own shared_ptr, which keeps the record alive until the worker finishes
    // with it.
    pool.enqueue([this, record] { return post_log_task(record); });
  } catch (const std::runtime_error &) {
    // stopped: the record is dropped
  }
}

int BlogReporter::post_log_task(std::shared_ptr<PostParam> record)
{
  try {
    if (!prepare_upload(record))
      return -1;
    return upload_log(record);
  } catch (const std::filesystem::filesystem_error &e) {
    // filesystem_error derives from std::exception, so it must be caught first; both paths return
    // -1.
    log_printf(200, "[thread pool->post log]filesystem_error:%d %s", e.code().value(), e.what());
  } catch (const std::exception &e) {
    log_printf(200, "[thread pool->post log]exception: %s", e.what());
  }
  return -1;
}

bool BlogReporter::prepare_upload(const std::shared_ptr<PostParam> &record)
{
  // A record copied before any token was cached has none. get_token then fetches one and caches it
  // on the template for later records.
  if (record->token.empty()) {
    std::string token;
    if (get_token(token))
      record->token = token;
  }
  if (record->token.empty()) {
    log_printf(200, "[report log]get post token faield");
    return false;
  }
  return true;
}

bool BlogReporter::get_token(std::string &token)
{
  if (!template_->token.empty()) {
    token = template_->token;
    return true;
  }
  if (template_->version.empty() || appId.empty() || appSecrect.empty())
    return false;
  // Restarts the IP list on every fetch and tries each address until one yields a token.
  ip_provider->reset();
  std::string ip;
  while (ip_provider->next(ip)) {
    if (make_signature(ip, template_->version, token)) {
      template_->token = token;
      return true;
    }
  }
  return false;
}

bool BlogReporter::make_signature(const std::string &ip, const std::string &version, std::string &token)
{
  token.clear();
  if (ip.empty() || version.empty() || appId.empty() || appSecrect.empty())
    return false;
  // The credentials are the cipher's key and initialisation vector: 16 bytes each.
  if (appId.size() < kSignatureKeyBytes || appSecrect.size() < kSignatureKeyBytes)
    return false;
  const Settings &s = settings();
  std::istringstream input(s.signature_prefix + version + s.signature_infix + ip);
  std::string word;
  // Extraction stops at the first whitespace, so only that leading word is hashed.
  input >> word;
  const std::string plain = md5_hex(word) + s.signature_separator + now_millis_text();
  const std::string signature = aes_cbc_encrypt_base64(plain, appId.data(), appSecrect.data());
  const std::string body = "signature=" + signature + "&pf=" + "obs_castkit-pc" + "&ver=" + version;
  // A zero return with an empty token, such as a missing ltoken, still counts as failure.
  return request_token(body, token) == 0 && !token.empty();
}

int BlogReporter::request_token(const std::string &body, std::string &token)
{
  std::string reply;
  const int ret = http_post_form(settings().token_url, body, reply, {}, kTimeoutSeconds);
  if (ret != 0) {
    log_printf(200, "[report log]post token failed. ret: %d", ret);
    return ret;
  }
  std::string error;
  const json11::Json doc = json11::Json::parse(reply, error);
  // Only a JSON object whose result is the boolean true counts as success; a missing data.ltoken
  // then leaves the token empty.
  if (error.empty() && doc.is_object() && doc["result"].is_bool() && doc["result"].bool_value()) {
    token = doc["data"]["ltoken"].string_value();
    return 0;
  }
  log_printf(200, "[report log]post token resp： %s", reply.c_str());
  return -1;
}

int BlogReporter::upload_log(const std::shared_ptr<PostParam> &record)
{
  CURL *curl = curl_easy_init();
  if (!curl)
    return -1;
  // A record with no text is not sent, and the handle is cleaned up on this exit too.
  if (record->text.empty()) {
    curl_easy_cleanup(curl);
    return -1;
  }
  const std::string email = record->get_email();
  const std::string time = now_millis_text();
  // Pointers into the record and into locals, all of which live until the transfer ends.
  const std::pair<const char *, const std::string *> fields[] = {
      {"text", &record->text},         {"logNo", &record->logNo}, {"type", &record->type},
      {"platform", &record->platform}, {"time", &time},           {"version", &record->version},
      {"language", &record->language}, {"pcid", &record->pcid},   {"email", &email},
  };
  curl_mime *form = curl_mime_init(curl);
  for (const auto &[name, value] : fields) {
    curl_mimepart *part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, value->data(), value->size());
  }
  const std::string token_header = "ltoken:" + record->token;
  curl_slist *headers = curl_slist_append(nullptr, token_header.c_str());
  std::string reply;
  char text_form = 1;

  curl_easy_setopt(curl, CURLOPT_URL, settings().upload_url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  apply_tls_settings(curl);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, curl_trace);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &text_form);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // Keeps libcurl from using signals, as this runs on a worker thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

  int result = static_cast<int>(curl_easy_perform(curl));
  if (result != CURLE_OK) {
    std::fprintf(stderr, "curl_easy_perform() failed: %s\n",
                 curl_easy_strerror(static_cast<CURLcode>(result)));
    log_printf(200, "report log failed. log_no:%s, code:%d", record->logNo.c_str(), result);
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A completed transfer can still fail: any HTTP status from 400 up becomes -1.
    if (status >= 400) {
      std::fprintf(stderr, "report log failed. log_no:%s, http_code:%ld\n", record->logNo.c_str(), status);
      log_printf(200, "report log failed. log_no:%s, http_code:%d", record->logNo.c_str(),
                 static_cast<int>(status));
      result = -1;
    } else {
      log_printf(300, "report log success. log_no:%s, http_code:%d", record->logNo.c_str(),
                 static_cast<int>(status));
    }
  }
  // Reached on both the success and the failure path after curl_easy_perform.
  curl_slist_free_all(headers);
  curl_mime_free(form);
  curl_easy_cleanup(curl);
  return result;
}

} // namespace quintar::lr
