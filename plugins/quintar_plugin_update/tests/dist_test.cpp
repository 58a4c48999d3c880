#include "service_fixture.hpp"

#include "castkit/testing/procs.hpp"
#include "common/platform/ini.hpp"
#include "common/json/cjson_object.hpp"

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
  void offer(const std::string &zip, const std::string &version = "2.6.0", const std::string &etag = "\"z1\"")
  {
    server.serve_bytes("/bundle.zip", zip, etag);
    dist_reply(R"({"hasUpdate":true,"version":")" + version + R"(","url":")" + server.url("/bundle.zip") +
               R"("})");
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
  UpdateService service(hooks());
  bool has = false;
  EXPECT_EQ(service.update_dist(has), kDone);
  EXPECT_TRUE(has);
  EXPECT_EQ(index(), "<html>new</html>");
  EXPECT_EQ(leftovers(), std::vector<std::string>{}); // zip, dist_2.6.0 and dist_backup gone
  EXPECT_EQ(quintar::platform::read_profile_string(folders.ini(), "DIST", "version", ""), "2.6.0");
  EXPECT_EQ(service.installed_dist_version(), "2.6.0");
  EXPECT_EQ(server.requests(kDistPath)[0].target, std::string(kDistPath) + "?v=2.4.5");
  EXPECT_TRUE(log_has("[Quintar-Update] update dist[2.6.0] success"));

  // The next check reports what this process installed; the service alone decides, so the
  // same version is downloaded and swapped again.
  offer(bundle("again"));
  EXPECT_EQ(service.update_dist(has), kDone);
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
  UpdateService service(hooks());
  for (const auto &row : rows) {
    dist_reply(row.body);
    bool has;
    EXPECT_EQ(service.doRequest(has), row.code) << row.body;
  }
  server.serve_status(kDistPath, 500, "oops");
  bool has;
  EXPECT_EQ(service.doRequest(has), kNotJson);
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
    UpdateService service(hooks());
    bool has;
    EXPECT_EQ(service.update_dist(has), row.code) << row.size;
    EXPECT_EQ(log_has("[Quintar-Update] dist file total size invalid: 16384"), row.size == 16384);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << row.size;
    EXPECT_EQ(index(), "old");
  }
}

TEST_F(DistTest, ZipWithoutDistKeepsTheOldBundle)
{
  offer(make_zip({{"site/index.html", "x"}, {"site/app.bin", noise(40000)}}));
  UpdateService service(hooks());
  bool has;
  EXPECT_EQ(service.update_dist(has), kFileSystemError);
  EXPECT_EQ(index(), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(service.installed_dist_version(), "");
}

TEST_F(DistTest, BundleWithoutIndexIsNotSwappedIn)
{
  offer(make_zip({{"dist/app.js", "x"}, {"dist/app.bin", noise(40000)}}));
  UpdateService service(hooks());
  bool has;
  EXPECT_EQ(service.update_dist(has), kFileSystemError);
  EXPECT_EQ(index(), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(DistTest, EscapingEntriesAndVersionsChangeNothingOutside)
{
  // An entry climbing out of the unpack folder.
  offer(make_zip({{"dist/index.html", "x"}, {"../x", "escaped"}, {"dist/app.bin", noise(40000)}}));
  UpdateService service(hooks());
  bool has;
  EXPECT_EQ(service.update_dist(has), 2003);
  EXPECT_FALSE(fs::exists(folders.base / "x"));
  EXPECT_EQ(index(), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // A version that would name a folder outside: refused before anything is downloaded.
  write_file(folders.base / "victim" / "keep.txt", "mine");
  write_file(folders.config / "victim" / "keep.txt", "mine");
  offer(bundle("new"), "../../victim");
  server.clear_requests();
  EXPECT_EQ(service.update_dist(has), kBadReply);
  EXPECT_TRUE(server.requests("/bundle.zip").empty());
  EXPECT_EQ(read_file(folders.base / "victim" / "keep.txt"), "mine");
  EXPECT_EQ(read_file(folders.config / "victim" / "keep.txt"), "mine");
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, BackupLeftWithoutDistIsRestoredNotDeleted)
{
  // A swap whose restore failed earlier: "dist" missing, the old bundle in dist_backup.
  fs::rename(folders.base / "dist", folders.base / "dist_backup");
  offer(bundle("new"));
  UpdateService service(hooks());
  bool has;
  EXPECT_EQ(service.update_dist(has), kDone);
  EXPECT_EQ(index(), "<html>new</html>");
  EXPECT_FALSE(fs::exists(folders.base / "dist_backup"));
}

TEST_F(DistTest, MissingZipAndWrongSize)
{
  server.serve_status("/bundle.zip", 404);
  dist_reply(R"({"hasUpdate":true,"version":"2.6.0","url":")" + server.url("/bundle.zip") + R"("})");
  UpdateService service(hooks());
  bool has;
  EXPECT_EQ(service.update_dist(has), kBadReply);
  EXPECT_TRUE(log_has("[Quintar-Update] remote dist file not exist: 404"));

  const std::string zip = bundle("new");
  server.handle("/bundle.zip", [zip](const httplib::Request &req, httplib::Response &res) {
    res.set_header("ETag", "\"z9\"");
    if (req.method == "HEAD") {
      res.set_header("Content-Length", std::to_string(zip.size() + 10));
      return;
    }
    res.set_content(zip, "application/zip");
  });
  EXPECT_EQ(service.update_dist(has), kBadReply);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, CancelledDownloadIs2142WithoutALogLine)
{
  server.serve_slow("/bundle.zip", noise(200000), 2048, std::chrono::milliseconds(20));
  dist_reply(R"({"hasUpdate":true,"version":"2.6.0","url":")" + server.url("/bundle.zip") + R"("})");
  UpdateService service(hooks());
  int code = -1;
  std::thread pass([&] {
    bool has;
    code = service.update_dist(has);
  });
  ASSERT_TRUE(wait_until([&] {
    for (const auto &r : server.requests("/bundle.zip"))
      if (r.method == "GET")
        return true;
    return false;
  }));
  service.stop();
  pass.join();
  EXPECT_EQ(code, 2142);
  EXPECT_FALSE(log_has("download dist failed"));
  EXPECT_EQ(index(), "old");
}

TEST_F(DistTest, FollowUpCallsRefreshProceduresAndNotifiesRequestedPasses)
{
  auto &ws = castkit::testing::record_proc("void __zqr_ws_OnProcRecivData()");
  auto &wss = castkit::testing::record_proc("void __zqr_wss_OnProcRecivData()");
  UpdateService service(hooks());

  // First pass of the process with an update and no request: refreshed once, nothing sent.
  service.dist_follow_up(kDone, true);
  EXPECT_EQ(feedback->count(), 1u);
  EXPECT_EQ(relay->count(), 1u);
  EXPECT_EQ(ws.count(), 0u);
  EXPECT_TRUE(log_has("[Quintar-Update] first refresh_dist: 1"));

  // A requested pass without an update still refreshes and reports 0.
  service.request_dist_refresh();
  service.dist_follow_up(kDone, false);
  EXPECT_EQ(feedback->count(), 2u);
  EXPECT_EQ(relay->count(), 2u);
  ASSERT_EQ(ws.count(), 1u);
  ASSERT_EQ(wss.count(), 1u);
  EXPECT_TRUE(log_has("[Quintar-Update] smart refresh_dist: 1"));
  // A failed requested pass refreshes nothing and reports its code.
  service.request_dist_refresh();
  service.dist_follow_up(kNotJson, false);
  EXPECT_EQ(feedback->count(), 2u);
  ASSERT_EQ(ws.count(), 2u);
  neb::CJsonObject sent;
  ASSERT_TRUE(sent.Parse(ws.last().get_string("msg")));
  int32_t code = 0;
  EXPECT_TRUE(sent.Get("code", code));
  EXPECT_EQ(code, kNotJson);
  // No request pending: a later pass sends nothing.
  service.dist_follow_up(kDone, false);
  EXPECT_EQ(ws.count(), 2u);
}
