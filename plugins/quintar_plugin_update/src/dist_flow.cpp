// The web bundle: check, download, unpack and swap of base/dist, and the follow-up of a pass.
#include "dist_flow.hpp"

#include "plugin_version.hpp"
#include "server_handler.hpp"
#include "update_helpers.hpp"

#include "common/files/archive.hpp"
#include "common/json/cjson_object.hpp"
#include "common/util/md5.hpp"
#include "common/util/string_utils.hpp"
#include "common/ws/sibling_calls.hpp"
#include "common/ws/string_format.hpp"

#include <obs.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar::pu {

namespace {
constexpr long long kMinDistSize = 16384; // a bundle must be larger than this
constexpr int kHeaderTimeout = 30;
constexpr char kDist[] = "dist";
constexpr char kDistBackup[] = "dist_backup";
constexpr char kDistPrefix[] = "dist_";
constexpr char kIndexHtml[] = "index.html";

void remove_quietly(const fs::path &path)
{
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool exists_quietly(const fs::path &path)
{
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}
} // namespace

DistFlow::DistFlow(ServiceHooks hooks) : hooks_(std::move(hooks)), siblings_(hooks_.sibling_grace)
{
  if (!hooks_.settings.ca_file.empty())
    dist_client_.set_ca_file(hooks_.settings.ca_file);
}

DistFlow::~DistFlow()
{
  stop();
}

void DistFlow::start()
{
  dist_thread_.start([this] { dist_work(); });
}

void DistFlow::request_stop()
{
  dist_thread_.request_stop();
  siblings_.stop();
  // The running request, header requests included, and the unpacking end early.
  dist_client_.cancel();
}

void DistFlow::join()
{
  dist_thread_.join();
}

void DistFlow::request_dist_refresh()
{
  refresh_requested_ = true;
  ++refresh_requests_;
  dist_thread_.wake();
}

void DistFlow::dist_work()
{
  while (!stopped()) {
    const uint64_t requests_seen = refresh_requests_.load();
    bool failed = true;
    try {
      blog(LOG_INFO, "[Quintar-Update] start check dist html version");
      bool has_update = false;
      int code = update_dist(has_update);
      dist_follow_up(code, has_update);
      if (stopped())
        return;
      first_run_ = false;
      failed = false;
    } catch (const fs::filesystem_error &e) {
      blog(LOG_ERROR, "[Quintar-Update] dist_work::filesystem_error %d[%s]", e.code().value(), e.what());
    } catch (const std::exception &e) {
      blog(LOG_ERROR, "[Quintar-Update] dist_work::exception: %s", e.what());
    } catch (...) {
      blog(LOG_ERROR, "[Quintar-Update] dist_work unkown exception");
    }
    // Also after a failed pass: a fault that repeats must not turn this loop into a spin, so a
    // request that the failed pass left pending does not count; only a newer one does.
    dist_thread_.wait_until(
        [&] { return failed ? refresh_requests_.load() != requests_seen : refresh_requested_.load(); },
        hooks_.dist_interval);
  }
}

int DistFlow::doRequest(bool &has_update)
{
  has_update = false;
  std::string local = installed_dist_version_;
  if (local.empty()) {
    local = ReadVersionConfig(kVersionDist);
    blog(LOG_INFO, "[Quintar-Update] local dist versino: %s", local.c_str());
  }
  std::string url = ReadInitFile(kSectionDist, kKeyUpdateUrl);
  if (url.empty())
    url = hooks_.settings.dist_check_url;
  url += "?";
  url += "v=" + local;
  if (first_run_)
    blog(LOG_INFO, "[Quinar] doRequest url= %s", url.c_str());

  neb::CJsonObject reply;
  std::string body;
  if (int code = request_update_reply(dist_client_, url, reply, body, has_update);
      code != kDone || !has_update)
    return code;
  reply.Get("version", dist_version_);
  reply.Get("url", dist_url_);
  if (dist_version_.empty()) {
    blog(LOG_WARNING, "[Quintar-Update] dist version is empty. [%s]", body.c_str());
    return kBadReply;
  }
  // The version names the unpack folder, which is later removed with its contents.
  if (!is_safe_version(dist_version_)) {
    blog(LOG_WARNING, "[Quintar-Update] dist version refused. [%s]", body.c_str());
    dist_version_.clear();
    return kBadReply;
  }
  if (dist_url_.size() < 5) {
    blog(LOG_WARNING, "[Quintar-Update] update dist url is empty. [%s]", body.c_str());
    return kBadReply;
  }
  return kDone;
}

int DistFlow::update_dist(bool &has_update)
{
  int code = doRequest(has_update);
  if (code != kDone || !has_update)
    return code;
  blog(LOG_INFO, "[Quintar-Update] dist has update. version: %s url: %s", dist_version_.c_str(),
       dist_url_.c_str());

  fs::path base;
  if (!get_plugin_config_path(base)) {
    blog(LOG_ERROR, "[Quintar-Update] get obs config path failed");
    return kFileSystemError;
  }
  // The bundle is page code run with the browser bridge: it comes over https with checked
  // certificates only, also across redirects. (The check itself keeps its own address.)
  struct HttpsOnly {
    CurlWrapper &client;
    explicit HttpsOnly(CurlWrapper &c) : client(c) { client.set_https_only(true); }
    ~HttpsOnly() { client.set_https_only(false); }
  } https_only(dist_client_);
  ResponseHeaders headers;
  if (unsigned n = dist_client_.prepare_response_headers(dist_url_, &headers, kHeaderTimeout); n != 0) {
    blog(LOG_WARNING, "[Quintar-Update] prepare_response_headers dist failed: %d", static_cast<int>(n));
    return kHttpBase + static_cast<int>(n);
  }
  long status = 0;
  dist_client_.response_code(status);
  if (status == 404) {
    blog(LOG_WARNING, "[Quintar-Update] remote dist file not exist: %d", static_cast<int>(status));
    return kBadReply;
  }
  std::string etag = find_etag(headers);
  const std::string length = find_header(headers, "Content-Length");
  const long long size = leading_number(length);
  if (size <= kMinDistSize) {
    blog(LOG_WARNING, "[Quintar-Update] dist file total size invalid: %lld", size);
    return kBadReply;
  }
  if (etag.empty())
    etag = unique_etag(length);
  const fs::path zip = base / md5_hex(etag + "_" + length);
  blog(LOG_INFO, "[Quintar-Update] to write file: %s", zip.c_str());

  if (unsigned n = dist_client_.download(dist_url_, ansi_to_wide(zip.string()), true, 0); n != 0) {
    if (n == CURLE_ABORTED_BY_CALLBACK)
      return kHttpBase + static_cast<int>(n);
    blog(LOG_WARNING, "[Quintar-Update] download dist failed. code: %d", static_cast<int>(n));
    return static_cast<int>(n);
  }
  // A zip of another size than announced is not the bundle: dropped, so the next pass
  // downloads it again instead of resuming a damaged file.
  std::error_code ec;
  const auto got = fs::file_size(zip, ec);
  if (ec || static_cast<long long>(got) != size) {
    blog(LOG_WARNING, "[Quintar-Update] dist file size %lld differs from %lld",
         ec ? -1LL : static_cast<long long>(got), size);
    remove_quietly(zip);
    return kBadReply;
  }

  const fs::path unpacked = base / (kDistPrefix + dist_version_);
  remove_quietly(unpacked); // nothing of an earlier attempt mixes into the new bundle
  const unsigned unzipped =
      unzip_file(ansi_to_wide(zip.string()), ansi_to_wide(unpacked.string()), [this] { return stopped(); });
  if (unzipped == kUnzipCancelled) {
    // Stopped: the zip stays for the next start; the half-unpacked folder goes.
    remove_quietly(unpacked);
    return kHttpBase + CURLE_ABORTED_BY_CALLBACK;
  }
  if (unsigned n = unzipped; n != 0) {
    blog(LOG_WARNING, "[Quintar-Update] unzip file failed. code: %d, zip: %s, out: %s", static_cast<int>(n),
         zip.c_str(), unpacked.c_str());
    remove_quietly(zip);
    remove_quietly(unpacked);
    return static_cast<int>(n);
  }

  const fs::path dist = base / kDist;
  const fs::path backup = base / kDistBackup;
  const fs::path fresh = unpacked / kDist;
  // A bundle without its start page would keep the plug-in from loading at the next start.
  if (!fs::is_regular_file(fresh / kIndexHtml, ec)) {
    blog(LOG_WARNING, "[Quintar-Update] dist bundle has no %s: %s", kIndexHtml, zip.c_str());
    remove_quietly(zip);
    remove_quietly(unpacked);
    return kFileSystemError;
  }

  // A backup left by a swap whose restore failed is the only bundle there is: put it back
  // first, and never remove it while "dist" is missing.
  if (!exists_quietly(dist) && exists_quietly(backup)) {
    fs::rename(backup, dist, ec);
    if (ec) {
      blog(LOG_ERROR, "[Quintar-Update] restore dist backup failed. %d %s", ec.value(), ec.message().c_str());
      return kFileSystemError;
    }
  }
  remove_quietly(backup);
  fs::rename(dist, backup, ec);
  if (ec) {
    blog(LOG_INFO, "[Quintar-Update] backup hist dist file failed. %d %s", ec.value(), ec.message().c_str());
    return kFileSystemError;
  }
  fs::rename(fresh, dist, ec);
  if (ec) {
    std::error_code restore;
    fs::rename(backup, dist, restore);
    blog(LOG_INFO, "[Quintar-Update] copy dist file failed. %d %s", ec.value(), ec.message().c_str());
    if (restore)
      blog(LOG_ERROR, "[Quintar-Update] restore dist backup failed. %d %s", restore.value(),
           restore.message().c_str());
    return kFileSystemError;
  }
  installed_dist_version_ = dist_version_;
  remove_quietly(zip);
  remove_quietly(unpacked);
  remove_quietly(backup);
  WriteVersionConfig(dist_version_, kVersionDist);
  blog(LOG_INFO, "[Quintar-Update] update dist[%s] success", dist_version_.c_str());
  return kDone;
}

void DistFlow::dist_follow_up(int code, bool has_update)
{
  if (refresh_requested_.load()) {
    if (code == kDone) {
      bool refreshed = false;
      siblings_.call(feedback_refresh_dist, refreshed);
      blog(LOG_INFO, "[Quintar-Update] smart refresh_dist: %d", refreshed ? 1 : 0);
      siblings_.call([] { relay_server_refresh_version(); });
    }
    siblings_.call([code] { ServerHandler::Instance().NotifyDistResult(code); });
    refresh_requested_ = false;
  } else if (first_run_ && has_update && code == kDone) {
    bool refreshed = false;
    siblings_.call(feedback_refresh_dist, refreshed);
    blog(LOG_INFO, "[Quintar-Update] first refresh_dist: %d", refreshed ? 1 : 0);
    siblings_.call([] { relay_server_refresh_version(); });
  }
}

} // namespace quintar::pu
