#include "service_fixture.hpp"

#include "castkit/testing/procs.hpp"
#include "common/json/cjson_object.hpp"
#include "common/platform/ini.hpp"
#include "common/util/md5.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace update_test;
using namespace quintar::pu;

namespace {
// A bundle zip well above the 16 KiB floor.
std::string bundle(const std::string &marker)
{
  return make_zip(
      {{"dist/", ""}, {"dist/index.html", "<html>" + marker + "</html>"}, {"dist/app.bin", noise(40000)}});
}
} // namespace

class DistTest : public ServiceTest {
protected:
  void SetUp() override
  {
    write_file(folders.base / "dist" / "index.html", "old");
    feedback = &castkit::testing::record_proc("void __quintar_feedback_RefreshDist()");
    relay = &castkit::testing::record_proc("void __quintar_relay_server_RefreshVersion()");
  }
  // The bundle on the HTTPS server (the check stays on the plain one).
  void offer(const std::string &zip, const std::string &version = "2.6.0", const std::string &etag = "\"z1\"")
  {
    https.serve_bytes("/bundle.zip", zip, etag);
    announce(https.url("/bundle.zip"), version);
  }
  void announce(const std::string &url, const std::string &version = "2.6.0")
  {
    dist_reply(R"({"hasUpdate":true,"version":")" + version + R"(","url":")" + url + R"("})");
  }
  std::vector<castkit::testing::HttpRequestRecord> bundle_gets()
  {
    std::vector<castkit::testing::HttpRequestRecord> out;
    for (const auto &r : https.requests("/bundle.zip"))
      if (r.method == "GET")
        out.push_back(r);
    return out;
  }
  std::string index() { return read_file(folders.base / "dist" / "index.html"); }
  // Files beside dist, PluginVersion.ini aside.
  std::vector<std::string> leftovers()
  {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folders.base))
      if (e.path().filename() != "dist" && e.path().filename() != "PluginVersion.ini")
        names.push_back(e.path().filename().string());
    return names;
  }
  castkit::testing::ProcRecorder *feedback = nullptr;
  castkit::testing::ProcRecorder *relay = nullptr;
};

TEST_F(DistTest, NewBundleIsSwappedIn)
{
  offer(bundle("new"));
  DistFlow flow(hooks());
  bool has = false;
  EXPECT_EQ(flow.update_dist(has), kDone);
  EXPECT_TRUE(has);
  EXPECT_EQ(index(), "<html>new</html>");
  EXPECT_EQ(leftovers(), std::vector<std::string>{}); // zip, dist_2.6.0 and dist_backup gone
  EXPECT_EQ(quintar::platform::read_profile_string(folders.ini(), "DIST", "version", ""), "2.6.0");
  EXPECT_EQ(flow.installed_dist_version(), "2.6.0");
  EXPECT_EQ(server.requests(kDistPath)[0].target, std::string(kDistPath) + "?v=2.4.5");
  EXPECT_TRUE(log_has("[Quintar-Update] update dist[2.6.0] success"));

  // The next check reports what this process installed; the service alone decides, so the
  // same version is downloaded and swapped again.
  offer(bundle("again"));
  EXPECT_EQ(flow.update_dist(has), kDone);
  EXPECT_EQ(server.requests(kDistPath)[1].target, std::string(kDistPath) + "?v=2.6.0");
  EXPECT_EQ(index(), "<html>again</html>");
}

TEST_F(DistTest, CheckReplies)
{
  struct Row {
    const char *body;
    int code;
  } rows[] = {
      {"<html>", kNotJson},
      {R"({"hasUpdate":"yes"})", kBadReply},
      {R"({"hasUpdate":false})", kDone},
      {R"({"hasUpdate":true,"version":"","url":"https://h/b.zip"})", kBadReply},
      {R"({"hasUpdate":true,"version":"2.6.0","url":"h"})", kBadReply},
  };
  DistFlow flow(hooks());
  for (const auto &row : rows) {
    dist_reply(row.body);
    bool has;
    EXPECT_EQ(flow.doRequest(has), row.code) << row.body;
  }
  server.serve_status(kDistPath, 500, "oops");
  bool has;
  EXPECT_EQ(flow.doRequest(has), kNotJson);
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, BundleSizeLimit)
{
  struct Row {
    size_t size;
    int code;
  } rows[] = {
      {16384, kBadReply},
      // Accepted by size; not a zip, so unpacking fails and the zip is dropped.
      {16385, static_cast<int>(2001)},
  };
  for (const auto &row : rows) {
    castkit::testing::ObsHost::instance().clear_log();
    offer(noise(row.size));
    DistFlow flow(hooks());
    bool has;
    EXPECT_EQ(flow.update_dist(has), row.code) << row.size;
    EXPECT_EQ(log_has("[Quintar-Update] dist file total size invalid: 16384"), row.size == 16384);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << row.size;
    EXPECT_EQ(index(), "old");
  }
}

TEST_F(DistTest, ZipWithoutDistKeepsTheOldBundle)
{
  offer(make_zip({{"site/index.html", "x"}, {"site/app.bin", noise(40000)}}));
  DistFlow flow(hooks());
  bool has;
  EXPECT_EQ(flow.update_dist(has), kFileSystemError);
  EXPECT_EQ(index(), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(flow.installed_dist_version(), "");
}

TEST_F(DistTest, BundleWithoutIndexIsNotSwappedIn)
{
  offer(make_zip({{"dist/app.js", "x"}, {"dist/app.bin", noise(40000)}}));
  DistFlow flow(hooks());
  bool has;
  EXPECT_EQ(flow.update_dist(has), kFileSystemError);
  EXPECT_EQ(index(), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(DistTest, EscapingEntriesAndVersionsChangeNothingOutside)
{
  // An entry climbing out of the unpack folder.
  offer(make_zip({{"dist/index.html", "x"}, {"../x", "escaped"}, {"dist/app.bin", noise(40000)}}));
  DistFlow flow(hooks());
  bool has;
  EXPECT_EQ(flow.update_dist(has), 2003);
  EXPECT_FALSE(fs::exists(folders.base / "x"));
  EXPECT_EQ(index(), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // A version that would name a folder outside: refused before anything is downloaded.
  write_file(folders.base / "victim" / "keep.txt", "mine");
  write_file(folders.config / "victim" / "keep.txt", "mine");
  offer(bundle("new"), "../../victim");
  https.clear_requests();
  EXPECT_EQ(flow.update_dist(has), kBadReply);
  EXPECT_TRUE(https.requests("/bundle.zip").empty());
  EXPECT_EQ(read_file(folders.base / "victim" / "keep.txt"), "mine");
  EXPECT_EQ(read_file(folders.config / "victim" / "keep.txt"), "mine");
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, BackupLeftWithoutDistIsRestoredNotDeleted)
{
  // A swap whose restore failed earlier: "dist" missing, the old bundle in dist_backup.
  fs::rename(folders.base / "dist", folders.base / "dist_backup");
  offer(bundle("new"));
  DistFlow flow(hooks());
  bool has;
  EXPECT_EQ(flow.update_dist(has), kDone);
  EXPECT_EQ(index(), "<html>new</html>");
  EXPECT_FALSE(fs::exists(folders.base / "dist_backup"));
}

TEST_F(DistTest, MissingZipAndWrongSize)
{
  https.serve_status("/bundle.zip", 404);
  announce(https.url("/bundle.zip"));
  DistFlow flow(hooks());
  bool has;
  EXPECT_EQ(flow.update_dist(has), kBadReply);
  EXPECT_TRUE(log_has("[Quintar-Update] remote dist file not exist: 404"));

  const std::string zip = bundle("new");
  https.handle("/bundle.zip", [zip](const httplib::Request &req, httplib::Response &res) {
    res.set_header("ETag", "\"z9\"");
    if (req.method == "HEAD") {
      res.set_header("Content-Length", std::to_string(zip.size() + 10));
      return;
    }
    res.set_content(zip, "application/zip");
  });
  EXPECT_EQ(flow.update_dist(has), kBadReply);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, CancelledDownloadIs2142WithoutALogLine)
{
  https.serve_slow("/bundle.zip", noise(200000), 2048, std::chrono::milliseconds(20));
  announce(https.url("/bundle.zip"));
  DistFlow flow(hooks());
  int code = -1;
  std::thread pass([&] {
    bool has;
    code = flow.update_dist(has);
  });
  ASSERT_TRUE(wait_until([&] { return !bundle_gets().empty(); }));
  flow.stop();
  pass.join();
  EXPECT_EQ(code, 2142);
  EXPECT_FALSE(log_has("download dist failed"));
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, FollowUpCallsRefreshProceduresAndNotifiesRequestedPasses)
{
  auto &ws = castkit::testing::record_proc("void __zqr_ws_OnProcRecivData()");
  auto &wss = castkit::testing::record_proc("void __zqr_wss_OnProcRecivData()");
  DistFlow flow(hooks());

  // First pass of the process with an update and no request: refreshed once, nothing sent.
  flow.dist_follow_up(kDone, true);
  EXPECT_EQ(feedback->count(), 1u);
  EXPECT_EQ(relay->count(), 1u);
  EXPECT_EQ(ws.count(), 0u);
  EXPECT_TRUE(log_has("[Quintar-Update] first refresh_dist: 1"));

  // A requested pass without an update still refreshes and reports 0.
  flow.request_dist_refresh();
  flow.dist_follow_up(kDone, false);
  EXPECT_EQ(feedback->count(), 2u);
  EXPECT_EQ(relay->count(), 2u);
  ASSERT_EQ(ws.count(), 1u);
  ASSERT_EQ(wss.count(), 1u);
  EXPECT_TRUE(log_has("[Quintar-Update] smart refresh_dist: 1"));
  // A failed requested pass refreshes nothing and reports its code.
  flow.request_dist_refresh();
  flow.dist_follow_up(kNotJson, false);
  EXPECT_EQ(feedback->count(), 2u);
  ASSERT_EQ(ws.count(), 2u);
  neb::CJsonObject sent;
  ASSERT_TRUE(sent.Parse(ws.last().get_string("msg")));
  int32_t code = 0;
  EXPECT_TRUE(sent.Get("code", code));
  EXPECT_EQ(code, kNotJson);
  // No request pending: a later pass sends nothing.
  flow.dist_follow_up(kDone, false);
  EXPECT_EQ(ws.count(), 2u);
}

TEST_F(DistTest, PreReleaseVersionIsInstalled)
{
  offer(bundle("rc"), "2.7.0-rc1");
  DistFlow flow(hooks());
  bool has = false;
  EXPECT_EQ(flow.update_dist(has), kDone);
  EXPECT_EQ(index(), "<html>rc</html>");
  EXPECT_EQ(quintar::platform::read_profile_string(folders.ini(), "DIST", "version", ""), "2.7.0-rc1");
}

TEST_F(DistTest, BundleComesOnlyOverTrustedHttps)
{
  const std::string zip = bundle("new");
  DistFlow flow(hooks());
  bool has;

  // Plain http, directly or through a redirect: refused before anything is fetched.
  server.serve_bytes("/bundle.zip", zip, "\"z1\"");
  announce(server.url("/bundle.zip"));
  EXPECT_EQ(flow.update_dist(has), kHttpBase + CURLE_UNSUPPORTED_PROTOCOL);
  https.serve_status("/to-http", 302, "", {{"Location", server.url("/bundle.zip")}});
  announce(https.url("/to-http"));
  EXPECT_EQ(flow.update_dist(has), kHttpBase + CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_TRUE(server.requests("/bundle.zip").empty());
  EXPECT_EQ(index(), "old");

  // A certificate that is not trusted.
  auto untrusting = hooks();
  untrusting.settings.ca_file.clear();
  DistFlow strict(untrusting);
  offer(zip);
  EXPECT_EQ(strict.update_dist(has), kHttpBase + CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(bundle_gets().empty());
  EXPECT_EQ(index(), "old");

  // Trusted https: installed; the plain-http check of the next pass still works.
  EXPECT_EQ(flow.update_dist(has), kDone);
  EXPECT_EQ(index(), "<html>new</html>");
  dist_reply(R"({"hasUpdate":false})");
  EXPECT_EQ(flow.update_dist(has), kDone);
}

TEST_F(DistTest, PartialZipThatCannotBeResumedIsDownloadedAgain)
{
  // A zip left by an earlier pass that is longer than the bundle now served under the same
  // ETag and length: the range is refused, and the pass starts the file over.
  const std::string zip = bundle("new");
  offer(zip);
  const fs::path partial = folders.base / quintar::md5_hex("\"z1\"_" + std::to_string(zip.size()));
  write_file(partial, zip + "left over from another file");
  DistFlow flow(hooks());
  bool has;
  EXPECT_EQ(flow.update_dist(has), kDone);
  EXPECT_EQ(index(), "<html>new</html>");
  EXPECT_FALSE(fs::exists(partial));
  const auto gets = bundle_gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_NE(gets[0].header("Range"), "");
  EXPECT_EQ(gets[1].header("Range"), "");
}

TEST_F(DistTest, StopEndsAHeaderRequestWaitingForItsAnswer)
{
  // The bundle's server never answers the header request (until the test ends).
  https.handle("/bundle.zip", [this](const httplib::Request &, httplib::Response &) {
    https.wait_stopping(std::chrono::seconds(120));
  });
  announce(https.url("/bundle.zip"));
  DistFlow flow(hooks());
  int code = -1;
  std::thread pass([&] {
    bool has;
    code = flow.update_dist(has);
  });
  ASSERT_TRUE(https.wait_for_requests(1, std::chrono::seconds(30)));
  flow.stop();
  pass.join();
  EXPECT_EQ(code, kHttpBase + CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, SiblingThatNeverReturnsDoesNotHoldUpStop)
{
  // The feedback plug-in's refresh blocks until released (the gate outlives the test: the call
  // ends on a thread of its own).
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto &blocking =
      castkit::testing::record_proc("void __quintar_feedback_RefreshDist()", [gate](calldata_t *) {
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->open; });
      });
  offer(bundle("new"));
  auto h = hooks();
  h.sibling_grace = std::chrono::milliseconds(100);
  UpdateService service(h);
  service.start();
  // The first pass applies the update and calls the refresh procedures.
  ASSERT_TRUE(blocking.wait_for(1, std::chrono::seconds(30)));
  auto stopped = std::async(std::launch::async, [&] { service.stop(); });
  const bool returned = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->cv.notify_all();
  stopped.wait();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(log_has("[Quintar-Update] a call into another plug-in did not return; left running"));
  EXPECT_EQ(index(), "<html>new</html>");
  // The call ends later on its own thread; the recorder gets its usual self back.
  castkit::testing::record_proc("void __quintar_feedback_RefreshDist()");
}
