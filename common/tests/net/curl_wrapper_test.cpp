/*
 * Tests CurlWrapper against local HTTP and HTTPS servers on 127.0.0.1. Each test starts with no
 * proxy lookup, a freshly installed LogCapture and its own scratch folder under /tmp. The tests
 * issue GETs, header-only requests, etag lookups and downloads, then compare the return code, the
 * bytes written and the requests the server recorded. Downloads are checked for resume through
 * Range headers, handling of 416 and error statuses, folder creation and refusal, cancellation,
 * scheme and redirect limits, and proxy use. A return of 0 is success; the other numbers are the
 * codes each case expects.
 */
#include "common/net/curl_wrapper.hpp"

#include "../files/scratch_dir.hpp"
#include "../log/log_capture.hpp"
#include "common/log/log_sink.hpp"
#include "common/platform/proxy.hpp"
#include "common/util/base64.hpp"
#include "common/util/string_utils.hpp"

#include <castkit/testing/http_server.hpp>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace quintar;
using castkit::testing::HttpServer;
using castkit::testing::HttpsServer;
using quintar::test::read_file;
namespace fs = std::filesystem;

namespace {

// The temporary stream is flushed and closed at the end of the statement. The file is therefore
// complete before the next line reads it or downloads over it.
void write_file(const fs::path &p, const std::string &content)
{
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// Produces deterministic bytes that span all 256 values, so a missing or shifted block changes the
// content. For seed 1, byte 0 is 7 and byte 1 is 131 + 7 = 138. The i >> 8 term shifts every
// 256-byte block, so blocks do not repeat.
std::string pattern(size_t n, unsigned seed = 1)
{
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// download takes a wide path, so the narrow path string goes through ansi_to_wide. The non-UTF-8
// test expects this round trip to reach the same bytes on disk.
std::wstring W(const fs::path &p)
{
  return ansi_to_wide(p.string());
}

class CurlWrapperTest : public ::testing::Test {
protected:
  // The environment proxy variables are removed once for the whole suite so requests reach the
  // local servers directly. The environment-proxy test sets http_proxy itself and removes it
  // again.
  static void SetUpTestSuite()
  {
    // Only the servers on 127.0.0.1; nothing from the environment.
    for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY"})
      unsetenv(v);
  }

  void SetUp() override
  {
    // Clears any proxy lookup left by an earlier test. TearDown clears it again for the same
    // reason.
    platform::set_proxy_lookup(nullptr);
    // Installing the sink also forgets earlier lines, so each log check sees only this test's
    // lines.
    test::LogCapture::install();
    // mkdtemp replaces the XXXXXX in place and creates the folder, which gives each test its own
    // directory.
    char tmpl[] = "/tmp/castkit-curl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override
  {
    platform::set_proxy_lookup(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  HttpServer server;
  fs::path dir;
  // The full 5000-byte file used by most tests. Its length is where the 5000 in the "bytes=5000-"
  // range below comes from.
  const std::string body = pattern(5000);
};

} // namespace

TEST_F(CurlWrapperTest, GetToMemory)
{
  server.serve_bytes("/hello", "hello body", "\"v1\"");
  CurlWrapper curl(5);
  curl.set_request_header("X-Token", "abc");
  // Starting with "stale" shows that get replaces the string rather than appending to it.
  std::string text = "stale";
  EXPECT_EQ(curl.get(server.url("/hello"), text), 0u);
  EXPECT_EQ(text, "hello body");
  long code = 0;
  EXPECT_EQ(curl.response_code(&code), 0u);
  EXPECT_EQ(code, 200);
  auto reqs = server.requests("/hello");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  // Requests carry this User-Agent without the test setting one.
  EXPECT_EQ(reqs[0].header("User-Agent"), "cast deck");
  EXPECT_EQ(reqs[0].header("X-Token"), "abc");
}

TEST_F(CurlWrapperTest, GetLeavesTheStatusToTheCaller)
{
  server.serve_status("/missing", 404, "not here");
  CurlWrapper curl(5);
  std::string text;
  // A 404 still returns 0 and the error body. Judging the status is left to the caller through
  // response_code.
  EXPECT_EQ(curl.get(server.url("/missing"), text), 0u);
  EXPECT_EQ(text, "not here");
  long code = 0;
  curl.response_code(code);
  EXPECT_EQ(code, 404);
}

TEST_F(CurlWrapperTest, GetIntoASink)
{
  server.serve_bytes("/big", body);
  CurlWrapper curl(5);
  std::string collected;
  size_t calls = 0;
  // The sink receives (data, size, count), and each call carries size * count bytes. The 5000
  // bytes may arrive over several calls, so the sink appends them.
  EXPECT_EQ(curl.get(server.url("/big"),
                     [&](const char *data, size_t size, size_t count) {
                       ++calls;
                       collected.append(data, size * count);
                     }),
            0u);
  EXPECT_TRUE(collected == body);
  EXPECT_GE(calls, 1u);
}

TEST_F(CurlWrapperTest, HeaderOnlyRequestCollectsHeaders)
{
  server.serve_status("/h", 200, "",
                      {{"ETag", "\"abc\""}, {"X-Two", "a:b"}, {"X-Plain", "  spaced value  "}});
  CurlWrapper curl(5);
  ResponseHeaders headers;
  // Header collection must not print to standard output. CaptureStdout lets the next line check
  // that.
  testing::internal::CaptureStdout();
  EXPECT_EQ(curl.prepare_response_headers(server.url("/h"), &headers, 5), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // nothing dumped on standard output
  EXPECT_EQ(headers["ETag"], "\"abc\"");
  EXPECT_EQ(headers["X-Plain"], "spaced value");
  // A header whose value holds a second colon, as in "X-Two: a:b", is skipped entirely.
  // Surrounding blanks are trimmed from other values.
  EXPECT_EQ(headers.count("X-Two"), 0u); // two colons: skipped
  EXPECT_EQ(headers["Content-Length"], "0");
  // Neither the status line nor line endings may be stored as header names.
  for (const auto &[name, value] : headers) {
    EXPECT_EQ(name.find_first_of(" \r\n"), std::string::npos) << name;
    EXPECT_EQ(name.rfind("HTTP/", 0), std::string::npos) << name;
  }
  auto reqs = server.requests("/h");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "HEAD");
  // find_header matches a name in any letter case and returns an empty string when the header is
  // absent.
  EXPECT_EQ(find_header(headers, "content-length"), "0");
  EXPECT_EQ(find_header(headers, "CONTENT-LENGTH"), "0");
  EXPECT_EQ(find_header(headers, "X-Missing"), "");
}

TEST_F(CurlWrapperTest, EtagInAnyLetterCase)
{
  server.serve_status("/upper", 200, "", {{"ETag", "\"u\""}});
  server.serve_status("/lower", 200, "", {{"etag", "\"l\""}});
  server.serve_status("/none", 200, "");
  CurlWrapper curl(5);
  std::string etag;
  EXPECT_EQ(curl.get_etag(server.url("/upper"), etag, 5), 0);
  EXPECT_EQ(etag, "\"u\"");
  EXPECT_EQ(curl.get_etag(server.url("/lower"), etag, 5), 0);
  EXPECT_EQ(etag, "\"l\"");
  // The string is cleared first, so the check on "/none" does not depend on whether get_etag
  // clears it.
  etag.clear();
  EXPECT_EQ(curl.get_etag(server.url("/none"), etag, 5), 0);
  EXPECT_EQ(etag, "");
  // With both spellings present, "ETAG" sorts before "etag" because uppercase letters come first
  // in byte order, so its value wins.
  EXPECT_EQ(find_etag({{"ETAG", "1"}, {"etag", "2"}}), "1"); // first in map order
}

TEST_F(CurlWrapperTest, DownloadFresh)
{
  server.serve_bytes("/file.bin", body, "\"v1\"");
  CurlWrapper curl(5);
  // The missing folders "new/sub" must be created before writing. A fresh download sends no Range
  // header.
  auto path = dir / "new/sub/file.bin"; // folders made first
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), true, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
  auto reqs = server.requests("/file.bin");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Range"), "");
}

TEST_F(CurlWrapperTest, DownloadOverAPartialFile)
{
  const struct {
    const char *what;
    bool server_ignores_range;
    std::string partial;
    bool resume;
    const char *range; // what the one request asks
    long code;
  } cases[] = {
      {"resume continues", false, body.substr(0, 1000), true, "bytes=1000-", 206},
      {"without resume starts over", false, std::string(7000, 'z'), false, "", 200},
      {"whole file answer to a range restarts the file", true, std::string(1000, 'x'), true, "bytes=1000-",
       200},
  };
  // Each case gets its own URL and file, so server.requests counts only that case's single
  // request. Case 1 appends the last 4000 bytes after a 206. Case 2 replaces a 7000-byte stale
  // file with the 5000-byte body. In case 3 a 200 answer to a range rewrites the file from zero
  // instead of appending, which would leave 1000 + 5000 bytes.
  int n = 0;
  for (const auto &c : cases) {
    const std::string url_path = "/file" + std::to_string(++n) + ".bin";
    if (c.server_ignores_range)
      server.serve_ignoring_range(url_path, body);
    else
      server.serve_bytes(url_path, body);
    auto path = dir / url_path.substr(1);
    write_file(path, c.partial);
    CurlWrapper curl(5);
    EXPECT_EQ(curl.download(server.url(url_path), W(path), c.resume, 0), 0u) << c.what;
    EXPECT_TRUE(read_file(path) == body) << c.what;
    auto reqs = server.requests(url_path);
    ASSERT_EQ(reqs.size(), 1u) << c.what;
    EXPECT_EQ(reqs[0].header("Range"), c.range) << c.what;
    long code = 0;
    curl.response_code(&code);
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST_F(CurlWrapperTest, RangeNotSatisfiableMeansCompleteOnlyForTheRightSize)
{
  server.serve_bytes("/file.bin", body);
  auto path = dir / "file.bin";
  CurlWrapper curl(5);

  // The local file already has all 5000 bytes, so the range "bytes=5000-" cannot be satisfied. The
  // download still returns 0 with the file unchanged, because the sizes match.
  write_file(path, body);
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), true, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
  EXPECT_EQ(server.requests("/file.bin").back().header("Range"), "bytes=5000-");

  // The local file is longer than what the server has: not complete, and it can never be
  // completed by a range, so it is dropped and the whole file asked for once.
  std::string longer = body + "trailing garbage";
  // "trailing garbage" has 16 characters, so the file is 5016 bytes and the first request asks
  // "bytes=5016-". The server rejects it, and the retry without a Range header rewrites the file
  // with the 5000 good bytes.
  write_file(path, longer);
  server.clear_requests();
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), true, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
  auto requests = server.requests("/file.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=5016-");
  EXPECT_EQ(requests[1].header("Range"), "");
  // The next resume starts from the good file.
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), true, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
}

TEST_F(CurlWrapperTest, RangeNotSatisfiableWithoutContentRange)
{
  // 416 whatever is asked: the partial file is dropped, the one retry fails as well.
  server.serve_status("/odd", 416, "");
  // The server answers 416 even without a range. The result is return code 103, an emptied file,
  // exactly one retry and the log line checked below.
  auto path = dir / "file.bin";
  write_file(path, "12345");
  CurlWrapper curl(5);
  EXPECT_EQ(curl.download(server.url("/odd"), W(path), true, 0), 103u);
  EXPECT_EQ(read_file(path), "");
  auto requests = server.requests("/odd");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "");
  auto lines = test::LogCapture::texts();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[quintar] CurlWrapper::download http code: 416 is_breakpoint_resume: 1");

  // A later resume starts from zero: no range is asked for an empty file.
  server.serve_bytes("/odd", body);
  // The file is now empty, so resuming sends no Range header at all.
  EXPECT_EQ(curl.download(server.url("/odd"), W(path), true, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
  EXPECT_EQ(server.requests("/odd").back().header("Range"), "");
}

TEST_F(CurlWrapperTest, ErrorStatusWritesNothing)
{
  server.serve_status("/missing", 404, "<html>error page</html>");
  server.serve_status("/busy", 429, "slow down");
  auto path = dir / "file.bin";
  CurlWrapper curl(5);

  // A 404 returns 103 and a 429 returns 105, and in both cases the 1000-byte partial file is left
  // untouched. Without resume the fresh file ends up with no content.
  write_file(path, body.substr(0, 1000));
  EXPECT_EQ(curl.download(server.url("/missing"), W(path), true, 0), 103u);
  EXPECT_TRUE(read_file(path) == body.substr(0, 1000)); // the partial file is kept for later

  EXPECT_EQ(curl.download(server.url("/busy"), W(path), true, 0), 105u);
  EXPECT_TRUE(read_file(path) == body.substr(0, 1000));

  auto fresh = dir / "fresh.bin";
  EXPECT_EQ(curl.download(server.url("/missing"), W(fresh), false, 0), 103u);
  EXPECT_EQ(read_file(fresh), "");

  // One log line per failed download, each showing the status and whether resume was asked (1 or
  // 0). The 42 cases and successes add no lines.
  auto lines = test::LogCapture::texts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[quintar] CurlWrapper::download http code: 404 is_breakpoint_resume: 1");
  EXPECT_EQ(lines[1], "[quintar] CurlWrapper::download http code: 429 is_breakpoint_resume: 1");
  EXPECT_EQ(lines[2], "[quintar] CurlWrapper::download http code: 404 is_breakpoint_resume: 0");

  // A later resume continues from the intact partial file.
  server.serve_bytes("/missing", body);
  EXPECT_EQ(curl.download(server.url("/missing"), W(path), true, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
}

TEST_F(CurlWrapperTest, EmptyWholeFileAnswerToARangeEmptiesTheFile)
{
  auto path = dir / "file.bin";
  write_file(path, body);
  CurlWrapper curl(5);
  // The server ignores the range and sends an empty 200, so the 5000-byte file is truncated to
  // zero bytes.
  server.serve_ignoring_range("/empty", "");
  EXPECT_EQ(curl.download(server.url("/empty"), W(path), true, 0), 0u);
  EXPECT_EQ(read_file(path), "");
}

TEST_F(CurlWrapperTest, ResumeOffsetBeyond32Bits)
{
  server.serve_bytes("/file.bin", body);
  auto path = dir / "huge.bin";
  // (3 << 30) + 7 = 3221225479. That exceeds the largest signed 32-bit value, 2147483647, so the
  // Range header must carry all ten digits.
  const uintmax_t size = (uintmax_t{3} << 30) + 7; // sparse, takes no space
  {
    std::ofstream(path, std::ios::binary);
  }
  fs::resize_file(path, size);
  CurlWrapper curl(5);
  // The whole offset is asked for; the server's file is smaller, so it starts over.
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), true, 0), 0u);
  EXPECT_EQ(server.requests("/file.bin").at(0).header("Range"), "bytes=" + std::to_string(size) + "-");
  EXPECT_TRUE(read_file(path) == body);
}

TEST_F(CurlWrapperTest, PathThatIsNotUtf8IsKeptByteForByte)
{
  server.serve_bytes("/file.bin", body);
  // Both path parts hold bytes that are not valid UTF-8. The download must create the folder and
  // file under exactly these bytes.
  const fs::path path = dir / "caf\xE9" / "f\xFF.bin";
  CurlWrapper curl(5);
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), false, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
}

TEST_F(CurlWrapperTest, BlanksInTheUrlAreSentAsPercent20)
{
  server.serve_bytes("/with space/file name.bin", body);
  CurlWrapper curl(5);
  auto path = dir / "f.bin";
  EXPECT_EQ(curl.download(server.url("/with space/file name.bin"), W(path), false, 0), 0u);
  EXPECT_TRUE(read_file(path) == body);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The blanks in the URL reach the server as %20 rather than being sent raw.
  EXPECT_EQ(reqs[0].target, "/with%20space/file%20name.bin");
}

TEST_F(CurlWrapperTest, FileWhereTheFolderShouldBe)
{
  server.serve_bytes("/file.bin", body);
  write_file(dir / "blocker", "a file");
  CurlWrapper curl(5);
  // A regular file stands where a folder is needed, so the download returns 101 without contacting
  // the server. A folder standing at the target path returns 102, again with no request.
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(dir / "blocker/sub/file.bin"), false, 0), 101u);
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(dir / "blocker/file.bin"), false, 0), 101u);
  EXPECT_TRUE(server.requests().empty());
  fs::create_directory(dir / "folder.bin");
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(dir / "folder.bin"), false, 0), 102u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlWrapperTest, CancelFromAnotherThread)
{
  server.serve_slow("/slow", pattern(200000), 1000, std::chrono::milliseconds(20));
  server.serve_bytes("/file.bin", body);
  server.serve_status("/h", 200, "", {{"ETag", "\"x\""}});
  CurlWrapper curl(30);
  auto path = dir / "slow.bin";
  std::atomic<size_t> received{0};
  auto transfer = std::async(std::launch::async, [&] {
    return curl.get(server.url("/slow"),
                    [&](const char *, size_t size, size_t count) { received += size * count; });
  });
  // Waits until the first bytes arrive, so the cancel below hits a transfer that is running. The
  // cancelled GET returns 42 before all 200000 bytes have come in.
  while (received.load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The first cancel returns false and a repeated one returns true. After that, each request type
  // on this wrapper returns 42 and leaves its output empty.
  EXPECT_FALSE(curl.cancel());
  EXPECT_EQ(transfer.get(), 42u);
  EXPECT_LT(received.load(), 200000u);

  // Every later request of this wrapper is cancelled too, header requests included.
  EXPECT_TRUE(curl.cancel());
  std::string text;
  EXPECT_EQ(curl.get(server.url("/file.bin"), text), 42u);
  EXPECT_EQ(text, "");
  EXPECT_EQ(curl.download(server.url("/file.bin"), W(path), false, 0), 42u);
  EXPECT_EQ(read_file(path), "");
  std::string etag;
  EXPECT_EQ(curl.get_etag(server.url("/h"), etag, 5), 42);
  EXPECT_EQ(etag, "");

  // Cancellation belongs to one wrapper. A new wrapper's requests run normally.
  CurlWrapper fresh(5);
  EXPECT_EQ(fresh.get(server.url("/file.bin"), text), 0u);
  EXPECT_TRUE(text == body);
}

TEST_F(CurlWrapperTest, CancelStopsAHeaderRequestWaitingForItsAnswer)
{
  // The answer never comes (until the server stops): only cancel ends the request early.
  server.handle("/stall", [this](const httplib::Request &, httplib::Response &) {
    // The handler blocks until the server stops, so the header request would otherwise wait that
    // long.
    server.wait_stopping(std::chrono::seconds(120));
  });
  CurlWrapper curl(0);
  auto request = std::async(std::launch::async, [&] {
    ResponseHeaders headers;
    return curl.prepare_response_headers(server.url("/stall"), &headers, 0);
  });
  // Waiting until the server has received the request makes the cancel hit a request that is
  // already in flight.
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));
  curl.cancel();
  EXPECT_EQ(request.get(), 42u);
}

TEST_F(CurlWrapperTest, SelfSignedHttpsIsRefused)
{
  HttpsServer https;
  https.serve_bytes("/file.bin", body);
  // No CA file is set, so the self-signed certificate is rejected by every request type with
  // CURLE_PEER_FAILED_VERIFICATION.
  CurlWrapper curl(5);
  std::string text;
  EXPECT_EQ(curl.get(https.url("/file.bin"), text), static_cast<unsigned>(CURLE_PEER_FAILED_VERIFICATION));
  EXPECT_EQ(text, "");
  auto path = dir / "f.bin";
  EXPECT_EQ(curl.download(https.url("/file.bin"), W(path), false, 0),
            static_cast<unsigned>(CURLE_PEER_FAILED_VERIFICATION));
  std::string etag;
  EXPECT_EQ(curl.get_etag(https.url("/file.bin"), etag, 5), CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(CurlWrapperTest, HttpsOnlyAlsoOnRedirectsUntilSwitchedOff)
{
  HttpsServer https;
  https.serve_bytes("/file.bin", body);
  https.serve_status("/to-http", 302, "", {{"Location", server.url("/file.bin")}});
  server.serve_bytes("/file.bin", body);
  CurlWrapper curl(5);
  // Trusting the test CA lets the HTTPS server succeed. With https-only set, a plain http URL or a
  // redirect to one returns CURLE_UNSUPPORTED_PROTOCOL before the http server is asked anything.
  curl.set_ca_file(https.ca_file());
  curl.set_https_only();
  std::string text;
  ResponseHeaders headers;
  const auto refused = static_cast<unsigned>(CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(curl.get(server.url("/file.bin"), text), refused);
  EXPECT_EQ(curl.get(https.url("/to-http"), text), refused);
  EXPECT_EQ(curl.prepare_response_headers(https.url("/to-http"), &headers, 5), refused);
  EXPECT_EQ(curl.download(https.url("/to-http"), W(dir / "f.bin"), false, 0), refused);
  EXPECT_TRUE(server.requests("/file.bin").empty());
  EXPECT_EQ(curl.get(https.url("/file.bin"), text), 0u);
  EXPECT_TRUE(text == body);
  // Switching https-only off makes plain http work again on the same wrapper.
  curl.set_https_only(false);
  EXPECT_EQ(curl.get(server.url("/file.bin"), text), 0u);
}

TEST_F(CurlWrapperTest, OnlyWebAddressesAlsoOnRedirects)
{
  write_file(dir / "secret.txt", "local file");
  server.serve_status("/to-file", 302, "", {{"Location", "file://" + (dir / "secret.txt").string()}});
  server.serve_status("/loop", 302, "", {{"Location", "/loop"}});
  server.serve_status("/hop", 302, "", {{"Location", "/hello"}});
  server.serve_bytes("/hello", "hello");
  CurlWrapper curl(5);
  std::string text;
  EXPECT_EQ(curl.get("file://" + (dir / "secret.txt").string(), text),
            static_cast<unsigned>(CURLE_UNSUPPORTED_PROTOCOL));
  EXPECT_EQ(curl.get(server.url("/to-file"), text), static_cast<unsigned>(CURLE_UNSUPPORTED_PROTOCOL));
  EXPECT_EQ(text.find("local file"), std::string::npos);
  // A redirect loop stops with CURLE_TOO_MANY_REDIRECTS. That allows at most the first request
  // plus kMaxRedirects followed ones. A single relative redirect is still followed.
  EXPECT_EQ(curl.get(server.url("/loop"), text), static_cast<unsigned>(CURLE_TOO_MANY_REDIRECTS));
  EXPECT_LE(server.requests("/loop").size(), static_cast<size_t>(CurlWrapper::kMaxRedirects) + 1);
  EXPECT_EQ(curl.get(server.url("/hop"), text), 0u);
  EXPECT_EQ(text, "hello");
  auto path = dir / "f.bin";
  EXPECT_EQ(curl.download(server.url("/to-file"), W(path), false, 0),
            static_cast<unsigned>(CURLE_UNSUPPORTED_PROTOCOL));
}

TEST_F(CurlWrapperTest, SystemProxyCarriesCredentialsAndNeverLogsThem)
{
  HttpServer proxy;
  proxy.serve_status("/", 404, "");
  // The lookup returns true with credentials, so GETs and downloads go through this proxy. The
  // proxy answers 404, so get still returns 0 while download returns 103.
  platform::set_proxy_lookup([&](std::string &p, std::string &user, std::string &password) {
    p = "http://127.0.0.1:" + std::to_string(proxy.port());
    user = "proxyuser";
    password = "s3cret:pass";
    return true;
  });
  server.serve_bytes("/hello", "hello");
  CurlWrapper curl(5);
  std::string text;
  EXPECT_EQ(curl.get(server.url("/hello"), text), 0u);
  EXPECT_EQ(curl.download(server.url("/hello"), W(dir / "f.bin"), false, 0), 103u); // the proxy answered 404
  ASSERT_TRUE(proxy.wait_for_requests(2));
  EXPECT_TRUE(server.requests().empty()); // everything went through the proxy
  for (const auto &r : proxy.requests()) {
    EXPECT_EQ(r.header("Proxy-Authorization"),
              "Basic " + base64_encode(reinterpret_cast<const unsigned char *>("proxyuser:s3cret:pass"), 21));
    EXPECT_NE(r.target.find(std::to_string(server.port()) + "/hello"), std::string::npos) << r.target;
  }
  // The header request goes direct.
  std::string etag;
  // The etag request bypasses the proxy, so the server records exactly one request. No log line
  // may contain the password.
  EXPECT_EQ(curl.get_etag(server.url("/hello"), etag, 5), 0);
  EXPECT_EQ(server.requests().size(), 1u);
  for (const auto &line : test::LogCapture::texts())
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// The system proxy here is the environment's, which libcurl would also pick up by itself.
TEST_F(CurlWrapperTest, HeaderRequestIgnoresTheEnvironmentProxy)
{
  HttpServer proxy;
  proxy.serve_status("/", 404, "");
  server.serve_status("/h", 200, "", {{"ETag", "\"x\""}});
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // http_proxy is set only for this test and unset again. The etag request must reach the server
  // directly while the GET goes through the proxy.
  setenv("http_proxy", proxy_url.c_str(), 1);
  CurlWrapper curl(5);
  std::string etag;
  EXPECT_EQ(curl.get_etag(server.url("/h"), etag, 5), 0);
  std::string text;
  EXPECT_EQ(curl.get(server.url("/h"), text), 0u); // GETs do take it
  unsetenv("http_proxy");
  EXPECT_EQ(etag, "\"x\"");
  EXPECT_EQ(server.requests().size(), 1u);
  // Waits until the proxy has recorded the GET before counting its requests.
  ASSERT_TRUE(proxy.wait_for_requests(1));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(CurlWrapperTest, DirectProxySettingSetsNoProxy)
{
  // A lookup that returns false means no proxy is used, so the request reaches the server
  // directly.
  platform::set_proxy_lookup([](std::string &, std::string &, std::string &) { return false; });
  server.serve_bytes("/hello", "hello");
  CurlWrapper curl(5);
  std::string text;
  EXPECT_EQ(curl.get(server.url("/hello"), text), 0u);
  EXPECT_EQ(text, "hello");
}
