// The suite installer: checks, the start-up download and prompt, requested updates and the
// clean-up of old installers.
#include "installer_flow.hpp"

#include "plugin_version.hpp"
#include "server_handler.hpp"
#include "update_helpers.hpp"

#include "common/files/version.hpp"
#include "common/json/cjson_object.hpp"
#include "common/util/md5.hpp"
#include "common/util/string_utils.hpp"
#include "common/ws/string_format.hpp"

#include <obs.h>

#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace quintar::pu {

namespace {
// The announced Content-Length must exceed one mebibyte; a length at or below it is refused as
// kBadReply.
constexpr long long kMinInstallerSize = 1048576; // an installer must be larger than this
constexpr int kHeaderTimeout = 30;
// Seconds between two online checks made by check_castkit_version; within this window a repeated
// call returns kDone with an empty version.
constexpr int64_t kCheckInterval = 60;
constexpr char kVersionQuery[] = "?v=";
// Prefix of the temporary download name; cleanup_installers removes any .exe that starts with it.
constexpr char kTempPrefix[] = "quintar_";
// The download target handed to the external updater, inside the plug-in's update folder.
constexpr char kUpdaterTarget[] = "QuintarCastKit64.exe";
} // namespace

bool is_safe_installer_url(const std::string &url)
{
  constexpr char scheme[] = "https://";
  // sizeof counts the terminating zero, so the scheme length used is 8.
  if (url.size() <= sizeof(scheme) - 1 || !iequals(url.substr(0, sizeof(scheme) - 1), scheme))
    return false;
  // The bytes are read as unsigned, so UTF-8 bytes above 0x7f pass while control characters are
  // refused.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'')
      return false;
  }
  return true;
}

// The final installer name. work_impl tests for it to skip a second download, and
// cleanup_installers later removes it because it begins with "Quintar".
std::string installer_file_name(const std::string &version)
{
  return "Quintar OBS Castkit " + version + ".exe";
}

// The installed suite version from the version config, or kDefaultCastkitVersion when none was
// recorded; it forms the v= query and the base of the newer-than comparison.
std::string get_castkit_version()
{
  std::string version = ReadVersionConfig(kVersionCastkit);
  return version.empty() ? kDefaultCastkitVersion : version;
}

// prompt_ shares the dialog and main-window hooks; the CA file is set here only on
// installer_client_.
InstallerFlow::InstallerFlow(ServiceHooks hooks)
    : hooks_(std::move(hooks)), siblings_(hooks_.sibling_grace), prompt_(hooks_.dialog, hooks_.main_window)
{
  if (!hooks_.settings.ca_file.empty())
    installer_client_.set_ca_file(hooks_.settings.ca_file);
}

InstallerFlow::~InstallerFlow()
{
  stop();
}

void InstallerFlow::start()
{
  // work_thread_ runs the single start-up pass; service_thread_ waits for requests made through
  // request_castkit_update.
  work_thread_.start([this] { work_impl(); });
  service_thread_.start([this] { update_service_work(); });
}

void InstallerFlow::request_stop()
{
  // Both threads are asked to stop first, so no new attempt begins. Then the sibling calls and the
  // prompt stop, which refuses an open box and unblocks confirm_update. Last, both clients'
  // transfers are cancelled.
  service_thread_.request_stop();
  work_thread_.request_stop();
  siblings_.stop();
  prompt_.stop();
  // Every request, header requests included, ends early; calls into other plug-ins are waited
  // for only briefly: the joins never wait long.
  check_client_.cancel();
  installer_client_.cancel();
}

void InstallerFlow::join()
{
  work_thread_.join();
  service_thread_.join();
}

UpdateInfo InstallerFlow::update_info() const
{
  // A copy is returned, so callers never hold info_mutex_ while they use it.
  std::lock_guard lock(info_mutex_);
  return update_info_;
}

void InstallerFlow::request_castkit_update(bool skip)
{
  // Set before the pending flag. An attempt already running still reads it when it loads
  // skip_confirm_, so a later skip can reach that attempt.
  skip_confirm_ = skip;
  {
    std::lock_guard lock(request_mutex_);
    // A request while an attempt runs only changes skip_confirm; it starts no further one.
    if (!service_running_)
      service_pending_ = true;
  }
  service_thread_.wake();
}

// Used as the wait predicate of service_thread_: it turns one pending request into a running
// attempt. Several requests made before the thread wakes collapse into one.
bool InstallerFlow::take_request()
{
  std::lock_guard lock(request_mutex_);
  if (!service_pending_)
    return false;
  service_pending_ = false;
  service_running_ = true;
  return true;
}

void InstallerFlow::update_service_work()
{
  blog(LOG_INFO, "[Quintar-Update] start check app update service");
  // The loop ends when wait_until returns false; each pass through the body has taken exactly one
  // request.
  while (service_thread_.wait_until([this] { return take_request(); })) {
    try {
      const int code = handle_update_app();
      // Every result, kNotConfirmed included, is reported through a sibling call.
      siblings_.call([code] { ServerHandler::Instance().NotifyCastkitResult(code); });
    } catch (const fs::filesystem_error &e) {
      blog(LOG_ERROR, "[Quintar-Update] update_service_work::filesystem_error %d[%s]", e.code().value(),
           e.what());
    } catch (const std::exception &e) {
      blog(LOG_ERROR, "[Quintar-Update] update_service_work::exception: %s", e.what());
    } catch (...) {
      blog(LOG_ERROR, "[Quintar-Update] update_service_work unkown exception");
    }
    // Cleared on every path, exceptions included, so a later request can start a new attempt.
    std::lock_guard lock(request_mutex_);
    service_running_ = false;
  }
}

std::string InstallerFlow::build_castkit_check_url() const
{
  std::string url;
  fs::path ini;
  if (get_plugin_version_ini_path(ini))
    url = read_profile_value(ini, kSectionPlugin, kKeyUpdateUrlX64, "");
  else
    blog(LOG_ERROR, "[Quintar-Update] os_get_config_path PluginVersion.ini path is  fail ");
  if (url.empty())
    url = hooks_.settings.castkit_check_url;
  return url + kVersionQuery + get_castkit_version();
}

// has_update becomes true only when the reply offers a strictly newer version with a safe version
// string and a safe URL. kDone with has_update false covers both an offer of nothing and an offer
// that is not newer; version and url may still hold the reply's values then.
int InstallerFlow::check_update(CurlWrapper &client, bool &has_update, std::string &version, std::string &url)
{
  has_update = false;
  version.clear();
  url.clear();
  neb::CJsonObject reply;
  std::string body;
  bool flag = false;
  if (int code = request_update_reply(client, build_castkit_check_url(), reply, body, flag);
      code != kDone || !flag)
    return code;
  reply.Get("version", version);
  reply.Get("url", url);
  // A version shorter than five characters, such as "1.2", counts as missing.
  if (version.size() < 5) {
    blog(LOG_WARNING, "[Quintar-Update] version is empty. [%s]", body.c_str());
    return kBadReply;
  }
  if (url.size() < 5) {
    blog(LOG_WARNING, "[Quintar-Update] update url is empty. [%s]", body.c_str());
    return kBadReply;
  }
  const std::string current = get_castkit_version();
  // An equal version is no update.
  if (version_to_int(current) >= version_to_int(version)) {
    blog(LOG_INFO, "[Quintar-Update] current version is newer. current: %s online: %s", current.c_str(),
         version.c_str());
    return kDone;
  }
  // An update's version names files and its URL is handed to programs: both must be harmless.
  // (A reply that offers nothing newer uses neither.)
  if (!is_safe_version(version)) {
    blog(LOG_WARNING, "[Quintar-Update] version refused. [%s]", body.c_str());
    return kBadReply;
  }
  if (!is_safe_installer_url(url)) {
    blog(LOG_WARNING, "[Quintar-Update] update url refused. [%s]", body.c_str());
    return kBadReply;
  }
  has_update = true;
  return kDone;
}

// The start-up pass checks for an update and downloads the offered installer unless it is already
// on disk, then asks and runs it. Done's destructor sets startup_pass_done_ on every exit, stops
// and caught exceptions included.
void InstallerFlow::work_impl()
{
  struct Done {
    std::atomic<bool> &flag;
    ~Done() { flag = true; }
  } done{startup_pass_done_};
  try {
    bool has_update = false;
    std::string version, url;
    int code = check_update(installer_client_, has_update, version, url);
    if (code != kDone) {
      blog(LOG_WARNING, "[Quintar-Update] check update failed. code: %d", code);
      return;
    }
    // Leftover installers are removed only when nothing newer is offered; a failed check keeps
    // them.
    if (!has_update) {
      cleanup_installers();
      return;
    }
    blog(LOG_INFO, "[Quintar-Update] has update. version: %s", version.c_str());
    {
      std::lock_guard lock(info_mutex_);
      update_info_.version = version;
      update_info_.url = url;
    }
    fs::path folder = get_plugins_update_path();
    // An empty folder gives an empty path, which counts as not found; download_installer then
    // reports kDownloadDirFailed unless its header step fails first.
    fs::path path = folder.empty() ? fs::path() : folder / installer_file_name(version);
    std::error_code ec;
    fs::file_status status = path.empty() ? fs::file_status(fs::file_type::not_found) : fs::status(path, ec);
    // A not-found error only means there is no earlier download; any other status error ends the
    // pass through the filesystem_error handler.
    if (ec && !is_not_found_error(ec))
      throw fs::filesystem_error("exists", path, ec);
    if (!fs::exists(status)) {
      std::string error;
      code = download_installer(path, error);
      // A cancelled transfer means a stop and is not logged as a failure.
      if (code == kHttpBase + CURLE_ABORTED_BY_CALLBACK)
        return;
      if (code != kDone) {
        blog(LOG_WARNING, "[Quintar-Update] download file failed. code: %d, err: %s", code, error.c_str());
        return;
      }
    }
    {
      std::lock_guard lock(info_mutex_);
      // Stored so that a later handle_update_app finds the file and runs it without downloading
      // again.
      update_info_.path = path;
    }
    // The result is ignored here; after a refusal the file stays for a later request.
    run_installer(version, path, false);
  } catch (const fs::filesystem_error &e) {
    blog(LOG_ERROR, "[Quintar-Update] work_impl::filesystem_error %d[%s]", e.code().value(), e.what());
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[Quintar-Update] work_impl::exception: %s", e.what());
  } catch (...) {
    blog(LOG_ERROR, "[Quintar-Update] work_impl unkown exception");
  }
}

// A header request gives the size and an ETag. The file is downloaded under a temporary name
// derived from them, checked against the announced size, then copied to its final name. path is
// overwritten just before the copy.
int InstallerFlow::download_installer(fs::path &path, std::string &error)
{
  const UpdateInfo info = update_info();
  // The file is run as a program: it comes over https with checked certificates only, also
  // across redirects.
  installer_client_.set_https_only();
  ResponseHeaders headers;
  if (unsigned n = installer_client_.prepare_response_headers(info.url, &headers, kHeaderTimeout); n != 0) {
    blog(LOG_WARNING, "[Quintar-Update] prepare_response_headers failed: %d", static_cast<int>(n));
    error = "prepare_response_headers failed";
    return kHttpBase + static_cast<int>(n);
  }
  long status = 0;
  installer_client_.response_code(status);
  if (status == 404) {
    blog(LOG_WARNING, "[Quintar-Update] remote castkit file not exist: %d", static_cast<int>(status));
    error = "remote file empty";
    return kBadReply;
  }
  std::string etag = find_etag(headers);
  const std::string length = find_header(headers, "Content-Length");
  const long long size = leading_number(length);
  if (size <= kMinInstallerSize) {
    blog(LOG_WARNING, "[Quintar-Update] file total size invalid: %lld", size);
    error = "file size invalid";
    return kBadReply;
  }
  if (etag.empty())
    etag = unique_etag(length);
  const std::string temp_name = kTempPrefix + md5_hex(etag + "_" + length) + ".exe";
  fs::path folder = get_plugins_update_path();
  if (folder.empty()) {
    blog(LOG_INFO, "[Quintar-Update] get download dir failed");
    error = "get download dir failed";
    return kDownloadDirFailed;
  }
  const fs::path temp = folder / temp_name;
  if (unsigned n = installer_client_.download(info.url, ansi_to_wide(temp.string()), true, 0); n != 0) {
    error = "download file error";
    // The curl result is added to kHttpBase, so a cancel arrives as kHttpBase +
    // CURLE_ABORTED_BY_CALLBACK, which work_impl treats as a stop.
    return kHttpBase + static_cast<int>(n);
  }
  // Exactly the announced size, or the file is not the installer that was announced.
  std::error_code ec;
  const auto got = fs::file_size(temp, ec);
  if (ec || static_cast<long long>(got) != size) {
    blog(LOG_WARNING, "[Quintar-Update] downloaded file size %lld differs from %lld",
         ec ? -1LL : static_cast<long long>(got), size);
    // The wrong-size file is removed so the next attempt starts over.
    fs::remove(temp, ec);
    error = "file size invalid";
    return kBadReply;
  }
  path = folder / installer_file_name(info.version);
  // Always replaced, so no stale or foreign file of that name is run.
  fs::copy_file(temp, path, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    blog(LOG_WARNING, "[Quintar-Update] rename exe file failed: %d %s", ec.value(), ec.message().c_str());
    error = "rename exe file failed";
    return kFileSystemError;
  }
  return kDone;
}

// A known update's version is returned at once. Otherwise an online check runs at most once per
// kCheckInterval seconds: after a check at 100, calls before 160 return kDone with an empty
// version.
int InstallerFlow::check_castkit_version(std::string &version)
{
  version.clear();
  if (UpdateInfo info = update_info(); !info.version.empty()) {
    version = info.version;
    return kDone;
  }
  // check_client serves one command at a time.
  std::lock_guard check_lock(check_mutex_);
  // Without a clock, now is 0 and last stays 0, so every call checks online.
  const int64_t now = hooks_.now_seconds ? hooks_.now_seconds() : 0;
  const int64_t last = last_check_time_.load();
  if (last > 0 && now < last + kCheckInterval)
    return kDone;
  // Stored before the check, so a failing check also holds back the next one for the interval.
  last_check_time_ = now;
  bool has_update = false;
  std::string online, url;
  int code = check_update(check_client_, has_update, online, url);
  if (code != kDone) {
    blog(LOG_WARNING, "[Quintar-Update] check update failed. code: %d", code);
    return code;
  }
  if (has_update) {
    version = online;
    std::lock_guard lock(info_mutex_);
    // An entry already present, such as the start-up pass's, is not overwritten, so its url and
    // path stay with its version.
    if (update_info_.version.empty()) {
      update_info_.version = online;
      update_info_.url = url;
    }
  }
  return kDone;
}

// Chooses what a request runs: an installer already on disk, else the external updater with the
// known URL, else kNothingToInstall. installer_client_ is cancelled first, so a start-up download
// still running ends before either starts.
int InstallerFlow::handle_update_app()
{
  try {
    const UpdateInfo info = update_info();
    bool exists = false;
    if (!info.path.empty()) {
      std::error_code ec;
      fs::file_status status = fs::status(info.path, ec);
      // A path that does not exist falls through to the updater branch; other status errors give
      // kFileSystemError.
      if (ec && !is_not_found_error(ec)) {
        blog(LOG_ERROR, "[Quintar-Update] handle_update_app::filesystem_error %d[%s]", ec.value(),
             ec.message().c_str());
        return kFileSystemError;
      }
      exists = fs::exists(status);
    }
    if (exists) {
      installer_client_.cancel();
      return run_installer(info.version, info.path, skip_confirm_.load());
    }
    if (!info.version.empty() && !info.url.empty()) {
      installer_client_.cancel();
      return call_own_obs_updater(info, skip_confirm_.load());
    }
    return kNothingToInstall;
  } catch (const fs::filesystem_error &e) {
    blog(LOG_ERROR, "[Quintar-Update] handle_update_app::filesystem_error %d[%s]", e.code().value(),
         e.what());
    return kFileSystemError;
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[Quintar-Update] handle_update_app::exception: %s", e.what());
  } catch (...) {
    blog(LOG_ERROR, "[Quintar-Update] handle_update_app unkown exception");
  }
  return kException;
}

// Runs the installer with no arguments, after asking unless skip is set. A missing launch hook, or
// a launch that reports not started, gives kLaunchFailed.
int InstallerFlow::run_installer(const std::string &version, const fs::path &path, bool skip)
{
  if (skip) {
    // A box still open from the start-up pass is answered as a refusal, so that pass does not
    // launch the installer as well.
    prompt_.close_confirm_dialog();
  } else {
    bool confirmed = false;
    prompt_.confirm_update(version, DialogKind::kInstallerDownloaded, confirmed);
    if (!confirmed)
      return kNotConfirmed;
  }
  // The installer was downloaded as plain data; it is run as a program.
  std::error_code ec;
  // Its error is ignored; the launch result alone decides the outcome.
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add, ec);
  platform::LaunchResult r = hooks_.launch ? hooks_.launch(path.string(), {}) : platform::LaunchResult{};
  return r.started ? kDone : kLaunchFailed;
}

int InstallerFlow::call_own_obs_updater(const UpdateInfo &info, bool skip)
{
  if (skip)
    prompt_.close_confirm_dialog();
  // An updater that is already running counts as success, and nothing more is started.
  if (hooks_.process_running && hooks_.process_running(kUpdaterProgram)) {
    blog(LOG_INFO, "[Quintar-Update] call_own_obs_updater ZedUzuvav exist");
    return kDone;
  }
  fs::path folder = get_plugins_update_path();
  if (folder.empty()) {
    blog(LOG_WARNING, "[Quintar-Update] call_own_obs_updater get dowanlod directory failed");
    return kFileSystemError;
  }
  const fs::path target = folder / kUpdaterTarget;
  fs::path program;
  if (!GetUpdateProcess(program)) {
    blog(LOG_WARNING, "[Quintar-Update] call_own_obs_updater GetUpdateProcess failed");
    return kUpdaterPathFailed;
  }
  // The URL goes to the updater as an argument of its own.
  if (!is_safe_installer_url(info.url)) {
    blog(LOG_WARNING, "[Quintar-Update] update url refused. [%s]", info.url.c_str());
    return kBadReply;
  }
  // The user is asked only after every precondition holds, so a confirmation is always followed by
  // a launch attempt.
  if (!skip) {
    bool confirmed = false;
    prompt_.confirm_update(info.version, DialogKind::kUpdateAvailable, confirmed);
    if (!confirmed)
      return kNotConfirmed;
  }
  // The updater gets two arguments: the download URL and the target path.
  platform::LaunchResult r =
      hooks_.launch ? hooks_.launch(program.string(), {info.url, target.string()}) : platform::LaunchResult{};
  return r.started ? kDone : kLaunchFailed;
}

// Removes every .exe in the update folder whose name starts with the temporary prefix or
// "Quintar", which covers both temporary downloads and final installer names. The first filesystem
// error ends the sweep silently and leaves the remaining files.
void InstallerFlow::cleanup_installers()
{
  fs::path folder = get_plugins_update_path();
  if (folder.empty())
    return;
  try {
    for (const auto &entry : fs::directory_iterator(folder)) {
      const fs::path name = entry.path().filename();
      if (name.extension().string() != ".exe")
        continue;
      const std::string text = name.string();
      if (starts_with(text, kTempPrefix) || starts_with(text, "Quintar"))
        fs::remove(entry.path());
    }
  } catch (...) {
  }
}

} // namespace quintar::pu
