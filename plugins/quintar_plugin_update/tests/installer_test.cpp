/*
 * Tests InstallerFlow, which asks a check service whether a newer castkit exists, downloads the
 * announced installer over HTTPS into the updates folder, asks the user and then launches the
 * installer or hands the job to an external updater. The ServiceTest fixture supplies several
 * pieces: a plain server for the check reply, an HTTPS server for installers, a recording dialog
 * and launcher, private config folders and the adjustable clock `now`. Each test sets up the
 * servers first, usually through offer, and only then builds the flow. It then runs the whole
 * start-up path with work_impl or calls single steps. temp_name rebuilds the temporary download
 * name, so tests can seed partial files and check what is kept.
 */
#include "service_fixture.hpp"

#include "common/util/md5.hpp"
#include "plugin_version.hpp"

#include <thread>

using namespace update_test;
using namespace quintar::pu;

namespace {

// 1048576 is 1024 * 1024; InstallerSizeLimit shows that exactly this many bytes are refused with
// code 902, so tests use one byte more whenever a valid installer is needed.
constexpr size_t kOk = 1048577; // the smallest installer accepted

// One check reply body, with the code check_update must return and the has_update flag it must
// set.
struct CheckRow {
  const char *name;
  std::string body;
  int code;
  bool has_update;
};

} // namespace

class InstallerTest : public ServiceTest {
protected:
  // An installer of size bytes on the HTTPS server, announced by the check reply.
  std::string offer(size_t size, const std::string &version = "2.4.0", const std::string &etag = "\"e1\"")
  {
    // Kept in a member so tests can compare downloaded files with the exact bytes served.
    installer = noise(size, 7);
    // The etag feeds temp_name, so changing it, or passing an empty one, changes which temporary
    // file a download uses or resumes.
    https.serve_bytes("/setup.exe", installer, etag);
    castkit_reply(castkit_update_json(version, https.url("/setup.exe")));
    return installer;
  }
  std::string temp_name(const std::string &etag, size_t size)
  {
    // The etag keeps its quotes in the hashed text: etag "\"e1\"" and size 1048577 hash the string
    // "e1" in quotes followed by "_1048577".
    return "quintar_" + quintar::md5_hex(etag + "_" + std::to_string(size)) + ".exe";
  }
  std::string installer;
};

TEST_F(InstallerTest, CheckReplyTable)
{
  const std::string url = "https://127.0.0.1/setup.exe";
  // A malformed version or URL gives kBadReply only when the reply announces something newer than
  // the installed 2.3.0; the same flaws with 2.3.0 or older give kDone and no update. "2.5.0-rc1"
  // counts as newer, while "2.5.0 rc1" is refused.
  const std::vector<CheckRow> rows = {
      {"not json", "oops", kNotJson, false},
      {"no hasUpdate", R"({"version":"2.4.0"})", kBadReply, false},
      {"hasUpdate a number", R"({"hasUpdate":1,"version":"2.4.0","url":"https://h/s.exe"})", kBadReply,
       false},
      {"hasUpdate a string", R"({"hasUpdate":"true"})", kBadReply, false},
      {"no update", R"({"hasUpdate":false})", kDone, false},
      {"short version", R"({"hasUpdate":true,"version":"2.4","url":"https://h/s.exe"})", kBadReply, false},
      {"short url", R"({"hasUpdate":true,"version":"2.4.0","url":"http"})", kBadReply, false},
      {"path in version", R"({"hasUpdate":true,"version":"9.9.9/../../victim","url":"https://h/s.exe"})",
       kBadReply, false},
      // Nothing newer: neither the version nor the URL is used, so neither is refused.
      {"path in an older version", R"({"hasUpdate":true,"version":"../../victim","url":"https://h/s.exe"})",
       kDone, false},
      {"plain http, same version", R"({"hasUpdate":true,"version":"2.3.0","url":"http://h/s.exe"})", kDone,
       false},
      {"plain http", R"({"hasUpdate":true,"version":"2.4.0","url":"http://h/s.exe"})", kBadReply, false},
      {"quote in url", R"({"hasUpdate":true,"version":"2.4.0","url":"https://h/s\".exe"})", kBadReply, false},
      {"blank in url", R"({"hasUpdate":true,"version":"2.4.0","url":"https://h/a b.exe"})", kBadReply, false},
      {"control in url", R"({"hasUpdate":true,"version":"2.4.0","url":"https://h/\u0001.exe"})", kBadReply,
       false},
      {"same version", R"({"hasUpdate":true,"version":"2.3.0","url":"https://h/s.exe"})", kDone, false},
      {"older version", R"({"hasUpdate":true,"version":"2.2.9","url":"https://h/s.exe"})", kDone, false},
      {"newer version", R"({"hasUpdate":true,"version":"2.4.0","url":"https://h/s.exe"})", kDone, true},
      {"pre-release version", R"({"hasUpdate":true,"version":"2.5.0-rc1","url":"https://h/s.exe"})", kDone,
       true},
      {"blank in version", R"({"hasUpdate":true,"version":"2.5.0 rc1","url":"https://h/s.exe"})", kBadReply,
       false},
      {"keys in any case", R"({"HASUPDATE":true,"Version":"2.4.0","URL":"https://h/s.exe"})", kDone, true},
  };
  // One flow and one client serve every row; each row only changes the reply body.
  InstallerFlow flow(hooks());
  quintar::CurlWrapper client(10);
  for (const auto &row : rows) {
    castkit_reply(row.body);
    // has starts opposite to the expected value, so the second check proves check_update wrote it
    // rather than left it alone.
    bool has = !row.has_update;
    std::string version, got_url;
    EXPECT_EQ(flow.check_update(client, has, version, got_url), row.code) << row.name;
    EXPECT_EQ(has, row.has_update) << row.name;
  }
  // The installed version goes along as "v"; the reply's HTTP status is not looked at.
  auto requests = server.requests(kCastkitPath);
  ASSERT_FALSE(requests.empty());
  // The query is the fixture's installed version, so the check URL carries "?v=2.3.0".
  EXPECT_EQ(requests.back().target, std::string(kCastkitPath) + "?v=2.3.0");
  // With status 500 a non-JSON body gives kNotJson, and with 503 a valid body gives kDone, so only
  // the body decides the result.
  server.serve_status(kCastkitPath, 500, "Internal error");
  bool has = true;
  std::string version, got_url;
  EXPECT_EQ(flow.check_update(client, has, version, got_url), kNotJson);
  server.serve_status(kCastkitPath, 503, R"({"hasUpdate":false})");
  EXPECT_EQ(flow.check_update(client, has, version, got_url), kDone);
}

TEST_F(InstallerTest, CheckUrlAndVersionComeFromPluginVersionIni)
{
  // The ini in the config folder sets both the installed version sent as v and the check URL;
  // build_castkit_check_url joins them as URL plus "?v=2.5.1".
  write_file(folders.ini(), "[OBS_PLUGIN]\nversion=2.5.1\nUpdateUrlx64=" + server.url("/custom") + "\n");
  server.serve_bytes("/custom", R"({"hasUpdate":false})");
  InstallerFlow flow(hooks());
  EXPECT_EQ(flow.build_castkit_check_url(), server.url("/custom") + "?v=2.5.1");
  quintar::CurlWrapper client(10);
  bool has;
  std::string v, u;
  EXPECT_EQ(flow.check_update(client, has, v, u), kDone);
  ASSERT_EQ(server.requests("/custom").size(), 1u);
}

TEST_F(InstallerTest, UnreachableServiceGivesTheClientsCode)
{
  auto h = hooks();
  // Nothing listens on port 1, so the connect fails and the result is kHttpBase plus the libcurl
  // error code.
  h.settings.castkit_check_url = "http://127.0.0.1:1/x";
  InstallerFlow flow(h);
  quintar::CurlWrapper client(10);
  bool has;
  std::string v, u;
  EXPECT_EQ(flow.check_update(client, has, v, u), kHttpBase + CURLE_COULDNT_CONNECT);
}

TEST_F(InstallerTest, NoUpdateCleansOldInstallersOnly)
{
  // The announced version equals the installed one, so work_impl finds no update and only tidies
  // the updates folder.
  castkit_reply(R"({"hasUpdate":true,"version":"2.3.0","url":"https://h/s.exe"})");
  // The test expects the temporary-style name (quintar_ and .exe), the final-style name and
  // QuintarCastKit64.exe to be deleted. It expects other.exe, the .txt file and the upper-case
  // Quintar.EXE to survive.
  for (const char *name : {"quintar_0123.exe", "Quintar OBS Castkit 2.2.0.exe", "QuintarCastKit64.exe",
                           "other.exe", "quintar_0123.txt", "Quintar.EXE"})
    write_file(folders.updates() / name, "x");
  InstallerFlow flow(hooks());
  flow.work_impl();
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(folders.updates()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Quintar.EXE", "other.exe", "quintar_0123.txt"}));
  // No request reaches the HTTPS server, so nothing is downloaded on this path.
  EXPECT_EQ(https.requests().size(), 0u);
  // Equal versions take the branch that logs "current version is newer".
  EXPECT_TRUE(log_has("[Quintar-Update] current version is newer. current: 2.3.0 online: 2.3.0"));
}

TEST_F(InstallerTest, StartUpDownloadsAsksAndRunsTheInstaller)
{
  offer(kOk);
  write_file(folders.updates() / "Quintar OBS Castkit 2.4.0.exe.stale", "x");
  InstallerFlow flow(hooks());
  flow.work_impl();

  // The final name is built from the announced version: "Quintar OBS Castkit " + "2.4.0" + ".exe".
  const fs::path final_path = folders.updates() / "Quintar OBS Castkit 2.4.0.exe";
  EXPECT_EQ(read_file(final_path), installer);
  EXPECT_EQ(read_file(folders.updates() / temp_name("\"e1\"", kOk)), installer); // kept for reuse
  EXPECT_EQ(flow.update_info().version, "2.4.0");
  EXPECT_EQ(flow.update_info().path, final_path);
  // The start-up path opens the prompt exactly once before launching.
  ASSERT_EQ(dialog->opened(), 1u);
  auto request = dialog->requests()[0];
  EXPECT_EQ(request.caption, "Quintar OBS Castkit 2.4.0");
  EXPECT_EQ(request.texts.text, "The new castkit has been downloaded.\nClick to install now.");
  auto launches = launcher->launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, final_path.string());
  // The installer itself is launched with no arguments, unlike the hand-over to the external
  // updater, which passes a URL and a target path.
  EXPECT_TRUE(launches[0].arguments.empty());
  // The downloaded file must carry the owner execute bit for the launcher to run it.
  EXPECT_NE(fs::status(final_path).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(log_has("[Quintar-Update] has update. version: 2.4.0"));
  // The recording dialog's default answer is logged as button 7 and leads to a launch.
  EXPECT_TRUE(log_has("[Quintar-Update] user click button: 7"));
}

TEST_F(InstallerTest, CancelLabelEndsTheStartUpPromptWithoutLaunching)
{
  offer(kOk);
  // Answering Yes is logged as button 6 and ends the prompt without launching anything.
  dialog->set_answer(kButtonYes);
  InstallerFlow flow(hooks());
  flow.work_impl();
  EXPECT_EQ(dialog->opened(), 1u);
  EXPECT_TRUE(launcher->launches().empty());
  EXPECT_TRUE(log_has("[Quintar-Update] user click button: 6"));
}

TEST_F(InstallerTest, InstallerSizeLimit)
{
  struct Row {
    size_t size;
    bool accepted;
  } rows[] = {{1048576, false}, {1048577, true}};
  for (const auto &row : rows) {
    // Each row gets fresh folders, so a file left by one row cannot satisfy the next; the result
    // is read from own.updates().
    ConfigFolders own;
    // Cleared so the 902 lines checked below come from this row only.
    castkit::testing::ObsHost::instance().clear_log();
    offer(row.size);
    InstallerFlow flow(hooks());
    flow.work_impl();
    const bool downloaded = fs::exists(own.updates() / "Quintar OBS Castkit 2.4.0.exe");
    EXPECT_EQ(downloaded, row.accepted) << row.size;
    EXPECT_EQ(launcher->launches().size(), row.accepted ? 1u : 0u);
    if (!row.accepted) {
      EXPECT_TRUE(log_has("[Quintar-Update] file total size invalid: 1048576"));
      EXPECT_TRUE(log_has("[Quintar-Update] download file failed. code: 902, err: file size invalid"));
    }
    // A new launcher is made before the next row calls hooks(), so each row's launch count starts
    // at zero.
    launcher = std::make_shared<RecordingLauncher>();
  }
}

TEST_F(InstallerTest, InstallerNeedsTrustedHttps)
{
  // A server whose certificate is not trusted: the transfer fails on the certificate.
  auto h = hooks();
  // Without the CA file the test HTTPS server's certificate cannot be verified. The failure is
  // logged as code 2160 before any file is written.
  h.settings.ca_file.clear();
  offer(kOk);
  InstallerFlow flow(h);
  flow.work_impl();
  EXPECT_TRUE(
      log_has("[Quintar-Update] download file failed. code: 2160, err: prepare_response_headers failed"));
  EXPECT_TRUE(launcher->launches().empty());
  EXPECT_FALSE(fs::exists(folders.updates() / "Quintar OBS Castkit 2.4.0.exe"));
}

TEST_F(InstallerTest, RedirectToPlainHttpIsRefused)
{
  server.serve_bytes("/plain.exe", noise(kOk));
  // The HTTPS URL answers with a redirect to the plain HTTP server; the test expects /plain.exe
  // never to be requested.
  https.handle("/setup.exe", [this](const httplib::Request &, httplib::Response &res) {
    res.status = 302;
    res.set_header("Location", server.url("/plain.exe"));
  });
  castkit_reply(castkit_update_json("2.4.0", https.url("/setup.exe")));
  InstallerFlow flow(hooks());
  flow.work_impl();
  EXPECT_TRUE(server.requests("/plain.exe").empty());
  EXPECT_TRUE(launcher->launches().empty());
  EXPECT_TRUE(log_has("[Quintar-Update] download file failed. code: 2101"));
}

TEST_F(InstallerTest, MissingRemoteInstallerIs902)
{
  // A 404 is logged with its status and reported as 902 "remote file empty".
  https.serve_status("/setup.exe", 404);
  castkit_reply(castkit_update_json("2.4.0", https.url("/setup.exe")));
  InstallerFlow flow(hooks());
  flow.work_impl();
  EXPECT_TRUE(log_has("[Quintar-Update] remote castkit file not exist: 404"));
  EXPECT_TRUE(log_has("[Quintar-Update] download file failed. code: 902, err: remote file empty"));
}

TEST_F(InstallerTest, SizeOtherThanAnnouncedIsDeletedAnd902)
{
  const std::string body = noise(kOk + 100);
  // HEAD announces kOk bytes with etag e2, but GET delivers 100 bytes more. The size check fails
  // with 902, and the temporary file, named from the announced size, is removed.
  https.handle("/setup.exe", [body](const httplib::Request &req, httplib::Response &res) {
    res.set_header("ETag", "\"e2\"");
    if (req.method == "HEAD") {
      res.set_header("Content-Length", std::to_string(kOk));
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
  castkit_reply(castkit_update_json("2.4.0", https.url("/setup.exe")));
  InstallerFlow flow(hooks());
  flow.work_impl();
  EXPECT_TRUE(log_has("[Quintar-Update] download file failed. code: 902, err: file size invalid"));
  EXPECT_FALSE(fs::exists(folders.updates() / temp_name("\"e2\"", kOk)));
  EXPECT_FALSE(fs::exists(folders.updates() / "Quintar OBS Castkit 2.4.0.exe"));
  EXPECT_TRUE(launcher->launches().empty());
}

TEST_F(InstallerTest, PartialDownloadResumesAndCompleteOneIsReusedOn416)
{
  offer(kOk);
  const fs::path temp = folders.updates() / temp_name("\"e1\"", kOk);
  // The first 1000 bytes on disk make the flow ask for "bytes=1000-" and append the rest.
  write_file(temp, installer.substr(0, 1000));
  {
    InstallerFlow flow(hooks());
    flow.work_impl();
  }
  auto gets = https.requests("/setup.exe");
  ASSERT_FALSE(gets.empty());
  EXPECT_EQ(gets.back().header("Range"), "bytes=1000-");
  EXPECT_EQ(read_file(folders.updates() / "Quintar OBS Castkit 2.4.0.exe"), installer);

  // Again with the whole temporary file on disk: the server answers 416, which counts as done,
  // and the final file is made again from it.
  fs::remove(folders.updates() / "Quintar OBS Castkit 2.4.0.exe");
  https.clear_requests();
  {
    InstallerFlow flow(hooks());
    flow.work_impl();
  }
  gets = https.requests("/setup.exe");
  ASSERT_FALSE(gets.empty());
  // The Range starts at kOk, the full length, so nothing is left to fetch; the launch count of 2
  // covers both runs, since the launcher is not reset.
  EXPECT_EQ(gets.back().header("Range"), "bytes=" + std::to_string(kOk) + "-");
  EXPECT_EQ(read_file(folders.updates() / "Quintar OBS Castkit 2.4.0.exe"), installer);
  EXPECT_EQ(launcher->launches().size(), 2u);
}

TEST_F(InstallerTest, PartialFileThatCannotBeResumedIsDownloadedAgain)
{
  // A temporary file longer than the installer (the server answers 416 with its own length),
  // then one that a server without Content-Range on its 416 can never complete.
  offer(kOk);
  const fs::path temp = folders.updates() / temp_name("\"e1\"", kOk);
  // The temporary file is 4 bytes longer than the installer; afterwards it equals the installer,
  // so the over-long file was replaced by a fresh download.
  write_file(temp, installer + "junk");
  {
    InstallerFlow flow(hooks());
    flow.work_impl();
  }
  EXPECT_EQ(read_file(folders.updates() / "Quintar OBS Castkit 2.4.0.exe"), installer);
  EXPECT_EQ(read_file(temp), installer);
  EXPECT_EQ(launcher->launches().size(), 1u);

  const std::string body = installer;
  // Any Range request gets a bare 416 without Content-Range, so the 5000 byte partial file can
  // never be completed by resuming. The test expects a full plain download instead.
  https.handle("/setup.exe", [body](const httplib::Request &req, httplib::Response &res) {
    res.set_header("ETag", "\"e1\"");
    if (req.has_header("Range")) {
      res.status = 416;
      return;
    }
    if (req.method == "HEAD") {
      res.set_header("Content-Length", std::to_string(body.size()));
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
  fs::remove(folders.updates() / "Quintar OBS Castkit 2.4.0.exe");
  write_file(temp, installer.substr(0, 5000));
  {
    InstallerFlow flow(hooks());
    flow.work_impl();
  }
  EXPECT_EQ(read_file(folders.updates() / "Quintar OBS Castkit 2.4.0.exe"), installer);
  EXPECT_EQ(launcher->launches().size(), 2u);
}

TEST_F(InstallerTest, PreReleaseVersionIsInstalled)
{
  // A pre-release version goes into the final file name as it stands.
  offer(kOk, "2.5.0-rc1");
  InstallerFlow flow(hooks());
  flow.work_impl();
  const fs::path final_path = folders.updates() / "Quintar OBS Castkit 2.5.0-rc1.exe";
  EXPECT_EQ(read_file(final_path), installer);
  ASSERT_EQ(launcher->launches().size(), 1u);
  EXPECT_EQ(launcher->launches()[0].program, final_path.string());
}

TEST_F(InstallerTest, StaleFinalInstallerIsAlwaysReplaced)
{
  offer(kOk);
  const fs::path final_path = folders.updates() / "Quintar OBS Castkit 2.4.0.exe";
  // An older complete download in the temporary file and a newer, different final file.
  write_file(folders.updates() / temp_name("\"e1\"", kOk), installer);
  InstallerFlow flow(hooks());
  std::string error;
  fs::path path;
  // Only the record of the check is needed: take it from a check with the on-demand client.
  std::string version;
  // check_castkit_version records the announced update, which download_installer then uses.
  ASSERT_EQ(flow.check_castkit_version(version), kDone);
  write_file(final_path, "newer but foreign");
  // The final file is made one hour newer than the complete temporary file, and it is still
  // overwritten with the installer's bytes.
  fs::last_write_time(final_path, fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(flow.download_installer(path, error), kDone) << error;
  EXPECT_EQ(path, final_path);
  EXPECT_EQ(read_file(final_path), installer);
}

TEST_F(InstallerTest, WithoutEtagEveryAttemptUsesANewTemporaryFile)
{
  // An empty etag is served.
  offer(kOk, "2.4.0", "");
  InstallerFlow flow(hooks());
  std::string version;
  ASSERT_EQ(flow.check_castkit_version(version), kDone);
  fs::path p1, p2;
  std::string e;
  ASSERT_EQ(flow.download_installer(p1, e), kDone);
  ASSERT_EQ(flow.download_installer(p2, e), kDone);
  size_t temps = 0;
  for (const auto &entry : fs::directory_iterator(folders.updates()))
    temps += entry.path().filename().string().starts_with("quintar_");
  // Two downloads leave two temporary files, and no request carries a Range, so without an etag
  // nothing is resumed or shared.
  EXPECT_EQ(temps, 2u);
  for (const auto &r : https.requests("/setup.exe"))
    EXPECT_EQ(r.header("Range"), "");
}

TEST_F(InstallerTest, RequestDuringTheStartUpDownloadCancelsItAndHandsOverToTheUpdater)
{
  // The installer is served slowly, so the start-up download is still running when the request
  // below arrives.
  https.serve_slow("/setup.exe", noise(kOk), 4096, std::chrono::milliseconds(20));
  castkit_reply(castkit_update_json("2.4.0", https.url("/setup.exe")));
  InstallerFlow flow(hooks());
  std::thread work([&] { flow.work_impl(); });
  // Waiting for a GET rather than any request makes sure the transfer itself has begun.
  ASSERT_TRUE(wait_until([&] {
    for (const auto &r : https.requests("/setup.exe"))
      if (r.method == "GET")
        return true;
    return false;
  }));
  flow.request_castkit_update(true); // skip: no dialog
  // The running download is cancelled quietly (no "download file failed" line). The only launch is
  // the external updater, given the installer URL and the QuintarCastKit64.exe target.
  EXPECT_EQ(flow.handle_update_app(), kDone);
  // Joined after the hand-over, so the cancelled start-up thread has finished before its effects
  // are checked.
  work.join();
  EXPECT_FALSE(log_has("download file failed"));
  auto launches = launcher->launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, (folders.base / "QuintarUpdate" / "ZedUzuvav.exe").string());
  EXPECT_EQ(launches[0].arguments,
            (std::vector<std::string>{https.url("/setup.exe"),
                                      (folders.updates() / "QuintarCastKit64.exe").string()}));
  EXPECT_EQ(dialog->opened(), 0u);
}

TEST_F(InstallerTest, OnDemandChecksReachTheServiceOncePerMinute)
{
  castkit_reply(R"({"hasUpdate":false})");
  InstallerFlow flow(hooks());
  // Preset to a non-empty value to show that a reply without an update clears it.
  std::string version = "x";
  EXPECT_EQ(flow.check_castkit_version(version), kDone);
  EXPECT_EQ(version, "");
  // Still inside the minute: the cached answer is reused and the request count stays at 1; one
  // more second (60 in all) lets a second request through.
  now += 59;
  EXPECT_EQ(flow.check_castkit_version(version), kDone);
  EXPECT_EQ(server.requests(kCastkitPath).size(), 1u);
  now += 1;
  castkit_reply(castkit_update_json("2.4.0", "https://127.0.0.1/s.exe"));
  EXPECT_EQ(flow.check_castkit_version(version), kDone);
  EXPECT_EQ(version, "2.4.0");
  EXPECT_EQ(server.requests(kCastkitPath).size(), 2u);
  // Known from now on: answered at once, without a request.
  version.clear();
  EXPECT_EQ(flow.check_castkit_version(version), kDone);
  EXPECT_EQ(version, "2.4.0");
  EXPECT_EQ(server.requests(kCastkitPath).size(), 2u);
  // The known update also records the installer URL from the reply.
  EXPECT_EQ(flow.update_info().url, "https://127.0.0.1/s.exe");
}

TEST_F(InstallerTest, FailedOnDemandCheckReportsItsCode)
{
  castkit_reply("not json");
  InstallerFlow flow(hooks());
  std::string version;
  EXPECT_EQ(flow.check_castkit_version(version), kNotJson);
  // A reply that is not JSON is logged with code 900.
  EXPECT_TRUE(log_has("[Quintar-Update] check update failed. code: 900"));
}

TEST_F(InstallerTest, ConcurrentOnDemandChecksSendOneRequest)
{
  castkit_reply(R"({"hasUpdate":false})");
  InstallerFlow flow(hooks());
  std::vector<std::thread> threads;
  // Four simultaneous callers must share one request instead of each reaching the service.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      std::string v;
      flow.check_castkit_version(v);
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(server.requests(kCastkitPath).size(), 1u);
}
