/*
 * Tests for NetResource, which downloads a named file from a local HTTP test server into a
 * per-user cache folder and reports a code and a path through a callback. Outcomes records every
 * callback with the thread that made it, so the tests can check that successes arrive on the UI
 * thread through its event queue and failures arrive on a worker. The cases cover cache-file
 * naming, refusal of a planted link, reuse of the cache, a later get replacing the callback,
 * failure and retry, resuming from an earlier run, shutdown, and preload. Each check of a request
 * count reads the server's request log.
 */
#include "dock_test_support.hpp"
#include "net_resource.hpp"

#include "castkit/testing/http_server.hpp"
#include "castkit/testing/qt_app.hpp"
#include "common/util/md5.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using castkit::testing::process_events_until;

namespace {

// Creates missing parent folders first, so a cache file can be planted before the downloader has
// made its folder.
void write_file(const fs::path &p, const std::string &bytes)
{
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// What callbacks received, from any thread.
struct Outcomes {
  // One callback call: result code, delivered path, and the thread that ran the callback.
  struct Outcome {
    int code;
    std::wstring path;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Outcome> list;

  NetResourceCallback callback()
  {
    // The mutex guards list because callbacks may run on worker threads while the test reads it.
    return [this](int code, std::wstring path) {
      std::lock_guard<std::mutex> lock(mutex);
      list.push_back({code, path, std::this_thread::get_id()});
      cv.notify_all();
    };
  }
  size_t size()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return list.size();
  }
  Outcome at(size_t i)
  {
    std::lock_guard<std::mutex> lock(mutex);
    return list.at(i);
  }
  // Waits, running Qt events (successes arrive through the UI thread's queue).
  bool wait_for(size_t n)
  {
    // Polls for up to 20 seconds while running Qt events; without those events, queued success
    // callbacks would never run.
    return process_events_until([&] { return size() >= n; }, std::chrono::seconds(20));
  }
};

class NetResourceTest : public dock_test::NetResourceFixture {
protected:
  // This user's folder of the suite in the temporary folder.
  static std::string suite_folder() { return "quintar-" + std::to_string(::geteuid()); }
  // Fails the current test if cache_file refuses the name, but still returns whatever path it
  // produced.
  fs::path cached(const std::string &name, const std::string &etag)
  {
    std::wstring file;
    EXPECT_TRUE(NetResource::cache_file(name, etag, file));
    return fs::path(file);
  }
  // Only GETs are counted, so the HEAD sent before a download does not affect the totals.
  size_t gets(const std::string &name)
  {
    size_t n = 0;
    for (const auto &r : server.requests(route(name)))
      n += r.method == "GET";
    return n;
  }

  Outcomes outcomes;
};

TEST_F(NetResourceTest, CacheFileNames)
{
  const struct {
    const char *name;
    const char *etag;
    std::string leaf;
  } cases[] = {
      {"webcam2_L.gif", "\"abc\"", quintar::md5_hex("webcam2_L.gif\"abc\"") + ".gif"},
      {"webcam2_L.gif", "  \"abc\" ", quintar::md5_hex("webcam2_L.gif\"abc\"") + ".gif"},
      {"webcam2_L.gif", "", quintar::md5_hex("webcam2_L.gif") + ".gif"},
      {"noextension", "\"e\"", quintar::md5_hex("noextension\"e\"")},
      {"pack.tar.gz", "", quintar::md5_hex("pack.tar.gz") + ".gz"},
  };
  for (const auto &c : cases) {
    const fs::path file = cached(c.name, c.etag);
    EXPECT_EQ(file.filename().string(), c.leaf) << c.name;
    // Every cache file sits in temp / "quintar-<euid>" / "webcam".
    EXPECT_EQ(file.parent_path(), temp / suite_folder() / "webcam");
  }
}

// The cache lives in the suite's own folder: one planted as a link by someone else is refused,
// and the download fails rather than write through it.
TEST_F(NetResourceTest, APlantedLinkForTheCacheIsRefused)
{
  fs::create_directories(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", temp / suite_folder());
  std::wstring file;
  EXPECT_FALSE(NetResource::cache_file("webcam2_L.gif", "", file));
  server.serve_bytes(route("webcam2_L.gif"), "GIF89a-bytes", "\"v1\"");
  net->get("webcam2_L.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(1));
  // Any nonzero code counts as failure here, and the folder the link points to must stay empty.
  EXPECT_NE(outcomes.at(0).code, 0);
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
}

TEST_F(NetResourceTest, DownloadIsDeliveredOnTheUiThreadThenServedFromTheCache)
{
  server.serve_bytes(route("webcam2_L.gif"), "GIF89a-bytes", "\"v1\"");
  net->get("webcam2_L.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(1));
  const auto first = outcomes.at(0);
  EXPECT_EQ(first.code, 0);
  // A successful download is reported on the test thread, which is the UI thread, and lands at the
  // path built from the name and the served ETag.
  EXPECT_EQ(first.thread, std::this_thread::get_id());
  EXPECT_EQ(fs::path(first.path), cached("webcam2_L.gif", "\"v1\""));
  EXPECT_EQ(dock_test::read_file(first.path), "GIF89a-bytes");

  // Cached: told before get returns, nothing requested again.
  net->get("webcam2_L.gif", outcomes.callback());
  // The second callback must already have run when get returns, with no event processing in
  // between.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes.at(1).path, first.path);
  EXPECT_EQ(gets("webcam2_L.gif"), 1u);
}

TEST_F(NetResourceTest, ALaterGetReplacesTheCallbackOfARunningDownload)
{
  server.serve_slow(route("slow.gif"), std::string(64, 'x'), 16, std::chrono::milliseconds(100));
  Outcomes first;
  Outcomes second;
  net->get("slow.gif", first.callback());
  net->get("slow.gif", second.callback());
  // Only the second callback is told, and only one GET is made for both calls.
  ASSERT_TRUE(second.wait_for(1));
  EXPECT_EQ(second.at(0).code, 0);
  // Runs any queued deliveries so that a late call to the first callback would show up.
  castkit::testing::process_events();
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(gets("slow.gif"), 1u);

  // An empty callback clears the stored one: nobody is told.
  server.serve_slow(route("slow2.gif"), std::string(64, 'y'), 16, std::chrono::milliseconds(100));
  Outcomes third;
  net->get("slow2.gif", third.callback());
  net->get("slow2.gif", nullptr);
  const fs::path file = cached("slow2.gif", ""); // no ETag: put in place when complete
  // With no callback left, the test waits for the finished file itself.
  ASSERT_TRUE(process_events_until([&] { return fs::exists(file); }, std::chrono::seconds(20)));
  castkit::testing::process_events();
  EXPECT_EQ(third.size(), 0u);
}

TEST_F(NetResourceTest, FailureIsReportedOnceAndALaterGetStartsOver)
{
  server.serve_status(route("missing.gif"), 404);
  net->get("missing.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(1));
  EXPECT_EQ(outcomes.at(0).code, static_cast<int>(quintar::CurlWrapper::kHttpFailed));
  EXPECT_TRUE(outcomes.at(0).path.empty());
  // A failure is reported directly on the worker, and the event loop run below must not add a
  // second report.
  EXPECT_NE(outcomes.at(0).thread, std::this_thread::get_id()); // told on a worker
  castkit::testing::process_events();
  EXPECT_EQ(outcomes.size(), 1u);

  server.serve_bytes(route("missing.gif"), "now-here", "\"n\"");
  net->get("missing.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(2));
  EXPECT_EQ(outcomes.at(1).code, 0);
  // The failed attempt is not remembered: the retry makes a fresh GET and succeeds, giving two
  // GETs in all.
  EXPECT_EQ(gets("missing.gif"), 2u);

  server.serve_status(route("busy.gif"), 429);
  Outcomes busy;
  net->get("busy.gif", busy.callback());
  ASSERT_TRUE(busy.wait_for(1));
  // A 429 status is reported with its own code, distinct from the general HTTP failure.
  EXPECT_EQ(busy.at(0).code, static_cast<int>(quintar::CurlWrapper::kTooManyRequests));
}

TEST_F(NetResourceTest, ASecondRunAsksForTheRestAndTakesA416AsComplete)
{
  server.serve_bytes(route("webcam2_Palm.gif"), "PALM-GIF", "\"p\"");
  net->get("webcam2_Palm.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(1));
  ASSERT_EQ(outcomes.at(0).code, 0);

  // The next process: a new downloader finds the complete file.
  net->shutdown();
  net = std::make_unique<NetResource>(server.url(NetResource::kPath));
  server.clear_requests();
  Outcomes again;
  net->get("webcam2_Palm.gif", again.callback());
  ASSERT_TRUE(again.wait_for(1));
  EXPECT_EQ(again.at(0).code, 0);
  EXPECT_EQ(again.at(0).path, outcomes.at(0).path);
  EXPECT_EQ(dock_test::read_file(again.at(0).path), "PALM-GIF");
  // The cached file already holds all 8 bytes of "PALM-GIF", so the new downloader asks for the
  // range starting at 8 and still reports success with the same path and content.
  bool ranged = false;
  for (const auto &r : server.requests(route("webcam2_Palm.gif")))
    ranged = ranged || (r.method == "GET" && r.header("Range") == "bytes=8-");
  EXPECT_TRUE(ranged);
}

TEST_F(NetResourceTest, ADeletedCacheFileIsFetchedAgain)
{
  server.serve_bytes(route("gone.gif"), "GONE", "\"g\"");
  net->get("gone.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(1));
  // Removing the cached file makes the next get download it again, for two GETs in total.
  fs::remove(outcomes.at(0).path);
  net->get("gone.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(2));
  EXPECT_EQ(outcomes.at(1).code, 0);
  EXPECT_EQ(dock_test::read_file(outcomes.at(1).path), "GONE");
  EXPECT_EQ(gets("gone.gif"), 2u);
}

TEST_F(NetResourceTest, WithoutAnETagAChangedFileReplacesTheOldCopy)
{
  // A copy left by an earlier run under the ETag-less name; the service now has other bytes
  // and honours ranges, so resuming would splice the two.
  write_file(cached("plain.gif", ""), "OLD");
  server.serve_bytes(route("plain.gif"), "NEWCONTENT");
  net->get("plain.gif", outcomes.callback());
  ASSERT_TRUE(outcomes.wait_for(1));
  ASSERT_EQ(outcomes.at(0).code, 0);
  // The result is the full new body, not "OLD" with new bytes appended.
  EXPECT_EQ(dock_test::read_file(outcomes.at(0).path), "NEWCONTENT");
  // No temporary file stays behind.
  size_t files = 0;
  // Exactly one regular file may remain, which shows that no partial or temporary file was left
  // behind.
  for (const auto &e : fs::directory_iterator(temp / suite_folder() / "webcam"))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(NetResourceTest, ShutdownDuringASlowBodyDeliversNothingAndRefusesLaterGets)
{
  server.serve_slow(route("big.gif"), std::string(4000, 'z'), 100, std::chrono::milliseconds(100));
  net->get("big.gif", outcomes.callback());
  // Shutdown happens only after both the HEAD and the GET have reached the server, so the body is
  // still in transfer.
  ASSERT_TRUE(server.wait_for_requests(2, std::chrono::seconds(10))); // HEAD then GET
  net->shutdown();
  castkit::testing::process_events();
  EXPECT_EQ(outcomes.size(), 0u);

  server.serve_bytes(route("late.gif"), "LATE", "\"l\"");
  server.clear_requests();
  // After shutdown, a get neither calls its callback nor sends any request.
  net->get("late.gif", outcomes.callback());
  castkit::testing::process_events();
  EXPECT_EQ(outcomes.size(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetResourceTest, EmptyNameAndPreloadOnce)
{
  // An empty name produces no callback and no request; the loop at the end checks for any request
  // to route("").
  net->get("", outcomes.callback());
  server.serve_bytes(route("webcam2_Palm.gif"), "P", "\"1\"");
  server.serve_bytes(route("webcam2_L.gif"), "L", "\"2\"");
  // Calling preload twice still fetches each file only once.
  net->preload();
  net->preload();
  // Both files complete (the client creates a file before it asks for its body).
  ASSERT_TRUE(process_events_until([&] {
    return dock_test::read_file(cached("webcam2_Palm.gif", "\"1\"")) == "P" &&
           dock_test::read_file(cached("webcam2_L.gif", "\"2\"")) == "L";
  }));
  net->shutdown(); // waits for the workers
  EXPECT_EQ(gets("webcam2_Palm.gif"), 1u);
  EXPECT_EQ(gets("webcam2_L.gif"), 1u);
  // Preload takes no callback, so the only registered callback, the one for the empty name, must
  // never have run.
  EXPECT_EQ(outcomes.size(), 0u);
  for (const auto &r : server.requests())
    EXPECT_NE(r.path, route(""));
}

} // namespace
