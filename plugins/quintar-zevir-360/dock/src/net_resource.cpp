/*
 * Implements the named-resource downloader: get answers from the table of known names or queues a
 * download on the four-worker pool, and download asks the server for the ETag, writes the file
 * under a name derived from name and ETag, records it and posts the callback to the UI thread.
 * Failures go through download_task, which reports the code and drops the entry so a later get
 * tries again. The shared stopping flag and shutdown make sure no callback runs once shutdown has
 * begun.
 */
#include "net_resource.hpp"

#include "core_calls.hpp"
#include "dock_host.hpp"

#include "common/files/temp_folder.hpp"
#include "common/util/md5.hpp"
#include "common/util/string_utils.hpp"

#include <obs-module.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The HEAD timeout goes to get_etag; the client timeout is what every CurlWrapper here is built
// with.
constexpr int kHeadTimeout = 10;
constexpr int kClientTimeout = 30;

// The last component's last dot and what follows; empty without a dot.
std::string extension_of(const std::string &name)
{
  // Only the text after the last slash or backslash is searched, so "dir.v2/file" gives "" and
  // "a/b.tar.gz" gives ".gz".
  const auto slash = name.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot);
}

// Present on disk; "not found" is absent, any other failure throws.
bool file_exists(const std::wstring &path)
{
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(path), ec);
  // A missing file is a normal answer; any other status error is thrown and reaches the catch
  // blocks of get.
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw fs::filesystem_error("status", fs::path(path), ec);
  return fs::exists(status);
}

std::string trim(const std::string &text)
{
  // Example: "  \"abc\"\r\n" becomes "\"abc\""; an all-blank string becomes empty.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

} // namespace

NetResource &NetResource::instance()
{
  // Built on the first call from the settings' resource host at that moment; later changes to that
  // host don't reach it.
  static NetResource resource(quintar::wc::dock::settings().resource_host + kPath);
  return resource;
}

NetResource::NetResource(std::string base) : base_url(std::move(base)) {}

NetResource::~NetResource()
{
  pool.stop();
}

bool NetResource::cache_file(const std::string &name, const std::string &etag, std::wstring &file)
{
  std::wstring folder;
  if (!quintar::suite_temp_directory("webcam", folder))
    return false;
  // The ETag is part of the hash, so new content on the server gets a new file name while the old
  // file stays untouched.
  const std::string leaf = quintar::md5_hex(name + trim(etag)) + extension_of(name);
  file = folder + L"/" + quintar::ansi_to_wide(leaf);
  return true;
}

void NetResource::enqueue_download(const NetResourceTask &task)
{
  pool.enqueue([this, task] { download_task(task); });
}

void NetResource::get(const std::string &name, NetResourceCallback callback)
{
  if (name.empty())
    return;
  if (stopping->load()) {
    // After shutdown nothing is delivered; refuse rather than queue on a stopped pool.
    blog(LOG_WARNING, "[quintar: webcam] NetResource::get name:%s refused after shutdown", name.c_str());
    return;
  }
  try {
    std::wstring cached;
    {
      // First pass only reads the table; the callback is then run outside the lock, because
      // std::mutex isn't recursive and a callback that calls get again would deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      auto it = table.find(name);
      if (it != table.end() && it->second.downloaded && file_exists(it->second.path))
        cached = it->second.path;
    }
    if (!cached.empty() && callback) {
      callback(0, cached);
      return;
    }

    // Second pass looks the name up again, since the table may have changed between the two locks.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = table.find(name);
    if (it == table.end()) {
      NetResourceTask task;
      task.name = name;
      task.callback = std::move(callback);
      task.curl = std::make_shared<quintar::CurlWrapper>(kClientTimeout);
      it = table.emplace(name, std::move(task)).first;
      enqueue_download(it->second);
    } else if (it->second.downloaded && !file_exists(it->second.path)) {
      // The cached file went away: fetch it again rather than wait for nothing.
      it->second.downloaded = false;
      it->second.path.clear();
      it->second.callback = std::move(callback);
      it->second.curl = std::make_shared<quintar::CurlWrapper>(kClientTimeout);
      enqueue_download(it->second);
    } else {
      // A download is already in flight: only the callback is replaced, so the earlier caller is
      // never told.
      it->second.callback = std::move(callback);
    }
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[quintar: webcam] NetResource::get name:%s exception: %s", name.c_str(), e.what());
  } catch (...) {
    blog(LOG_ERROR, "[quintar: webcam] NetResource::get name:%s unkonwn exception", name.c_str());
  }
}

void NetResource::download_task(NetResourceTask task)
{
  int result = 0;
  try {
    result = download(task);
  } catch (const std::exception &e) {
    blog(LOG_ERROR, "[quintar: webcam] NetResource::download name:%s exception: %s", task.name.c_str(),
         e.what());
    result = kException;
  } catch (...) {
    blog(LOG_ERROR, "[quintar: webcam] NetResource::get name:%s unkonwn exception", task.name.c_str());
    result = kException;
  }
  if (result == 0)
    return;

  // Failure path: the callback runs on this worker thread with the mutex held, then the entry is
  // erased so the next get starts a fresh download.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = table.find(task.name);
  if (it == table.end())
    return;
  if (it->second.callback && !stopping->load())
    it->second.callback(result, std::wstring());
  table.erase(it);
}

int NetResource::download(NetResourceTask task)
{
  const std::string url = base_url + task.name;
  std::string etag;
  // A failed ETag request ends the task with its own code before any file is touched.
  if (const int head = task.curl->get_etag(url, etag, kHeadTimeout); head != 0)
    return head;
  etag = trim(etag);

  std::wstring file;
  if (!cache_file(task.name, etag, file))
    return kNoTempFolder;

  int result = 0;
  // An empty ETag takes the whole-file path, because the cache name then depends on the name
  // alone.
  if (!etag.empty()) {
    // The ETag names this very content, so a partial file of that name can be continued.
    result = static_cast<int>(task.curl->download(url, file, true, 0));
  } else {
    // Without an ETag the name does not pin the content: fetch it whole under a private
    // name and put it in place only when complete.
    const std::wstring part = file + L"." + quintar::ansi_to_wide(quintar::random_string(8)) + L".part";
    result = static_cast<int>(task.curl->download(url, part, false, 0));
    std::error_code ec;
    const fs::path part_path(quintar::wide_to_ansi(part));
    if (result == 0) {
      fs::rename(part_path, fs::path(quintar::wide_to_ansi(file)), ec);
      if (ec) {
        fs::remove(part_path, ec);
        return static_cast<int>(quintar::CurlWrapper::kOpenFailed);
      }
    } else {
      fs::remove(part_path, ec);
    }
  }
  if (result != 0)
    return result;

  NetResourceCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = table.find(task.name);
    // The entry may have been erased meanwhile; the file stays on disk but nobody is told.
    if (it == table.end())
      return 0;
    callback = it->second.callback;
    it->second.path = file;
    it->second.downloaded = true;
  }
  if (callback && !stopping->load()) {
    // The lambda captures the shared flag rather than this, so it stays valid if the downloader is
    // destroyed before the UI thread runs it.
    quintar::wc::dock::run_in_ui([stop = stopping, callback, file] {
      // A shutdown between the post and now still means nothing is delivered.
      if (!stop->load())
        callback(0, file);
    });
  }
  return 0;
}

void NetResource::preload()
{
  bool expected = false;
  // Only the call that flips false to true goes on; the null callbacks just fill the cache.
  if (!preloaded.compare_exchange_strong(expected, true))
    return;
  get("webcam2_Palm.gif", nullptr);
  get("webcam2_L.gif", nullptr);
}

void NetResource::shutdown()
{
  // The flag is set first so no delivery starts while transfers are being cancelled.
  stopping->store(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto &entry : table) {
      if (entry.second.curl)
        entry.second.curl->cancel();
    }
  }
  // Stopping the pool waits for workers, which lock the mutex themselves, so it must run after the
  // lock is released.
  pool.stop();
}
