#pragma once
// Files the dock fetches by name from the maker's resource service (the gesture animations),
// kept in a cache folder under the user's temporary folder so later runs find them again.
// Callers ask on the UI thread and are told the local path through a callback; four workers
// download.

#include "common/net/curl_wrapper.hpp"
#include "common/util/thread_pool.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// (0, local path) on success; (code, empty path) on failure.
using NetResourceCallback = std::function<void(int code, std::wstring path)>;

struct NetResourceTask {
  std::string name;
  std::wstring path;
  NetResourceCallback callback;
  std::shared_ptr<quintar::CurlWrapper> curl;
  bool downloaded = false;
};

class NetResource {
public:
  // Codes beside CurlWrapper's and libcurl's own.
  static constexpr int kNoTempFolder = 20;
  static constexpr int kException = 11;
  static constexpr char kPath[] = "/UploadFiles/cam/obs/";

  // The process-wide downloader over the resource host of the dock's settings.
  static NetResource &instance();

  // A downloader of base_url + name (tests make their own).
  explicit NetResource(std::string base_url);
  ~NetResource();
  NetResource(const NetResource &) = delete;
  NetResource &operator=(const NetResource &) = delete;

  // Asks for a resource. The callback is called once when the file is there or the download
  // failed, unless a later get of the same name replaces it or the downloader is shut down.
  // A cached file is reported before get returns, on the calling thread.
  void get(const std::string &name, NetResourceCallback callback);
  // Starts the downloads of the two gesture animations, once per process.
  void preload();
  // Cancels every transfer and returns when no worker runs any more; nothing is delivered
  // afterwards and later gets are refused.
  void shutdown();

  // The cache file of a name and its ETag: <md5(name + etag)><extension> in the suite's own
  // "webcam" temporary folder (made when missing); false when that folder is refused.
  static bool cache_file(const std::string &name, const std::string &etag, std::wstring &file);

  // Worker side.
  int download(NetResourceTask task);
  void download_task(NetResourceTask task);

private:
  void enqueue_download(const NetResourceTask &task);

  // Shared with the deliveries posted to the UI thread, which may run after this object is gone.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  std::string base_url;
  std::atomic<bool> preloaded{false};
  std::mutex mutex;
  std::map<std::string, NetResourceTask> table;
  quintar::ThreadPool pool{4};
};
