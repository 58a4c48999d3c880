/*
 * Tests the HttpServer and HttpsServer helpers by making real libcurl requests against them. fetch
 * runs one blocking request and collects the status, the body and the lower-cased headers into a
 * Reply. Options change the request to a range request, a HEAD, a POST or one that trusts a given
 * CA file. The tests cover byte routes with ETag and HEAD, byte ranges, status and range-ignoring
 * routes, custom handlers with the recorded request log, slow bodies, stopping mid-transfer, and
 * TLS verification.
 */
#include "castkit/testing/http_server.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace castkit::testing;

namespace {

// result is the transport outcome; status stays 0 when no response arrived.
struct Reply {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers; // lower-case names
};

// libcurl may deliver the body in several pieces, which are appended in order. Returning less than
// size*count would make libcurl abort the transfer.
size_t on_body(char *data, size_t size, size_t count, void *p)
{
  static_cast<Reply *>(p)->body.append(data, size * count);
  return size * count;
}

// Called once per header line. The status line and the blank end line have no colon and are
// skipped. A repeated header keeps the last value.
size_t on_header(char *data, size_t size, size_t count, void *p)
{
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    for (auto &c : name)
      c = (char)tolower((unsigned char)c);
    // Drops the spaces after the colon and the trailing CR LF, so "ETag: \"e\"\r\n" yields
    // "\"e\"".
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    static_cast<Reply *>(p)->headers[name] = value;
  }
  return size * count;
}

// Filled with designated initializers in the tests; fields left out keep these defaults, including
// a 10-second timeout.
struct Options {
  const char *range = nullptr;
  bool head = false;
  const char *post = nullptr;
  const char *ca_file = nullptr;
  long timeout_ms = 10000;
};

Reply fetch(const std::string &url, const Options &o = {})
{
  Reply r;
  CURL *curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "castkit-test");
  // libcurl sends this as a "Range: bytes=<value>" header.
  if (o.range)
    curl_easy_setopt(curl, CURLOPT_RANGE, o.range);
  if (o.head)
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (o.post)
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, o.post);
  // Makes libcurl verify the server's certificate against this file, in place of its default CA
  // bundle.
  if (o.ca_file)
    curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file);
  r.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(curl);
  return r;
}

// The letters a to z repeated, 100 bytes, so any slice of it can be told apart by content.
std::string hundred_bytes()
{
  std::string s;
  for (int i = 0; i < 100; ++i)
    s.push_back((char)('a' + i % 26));
  return s;
}

} // namespace

TEST(HttpServer, ServesBytesWithEtagAndHead)
{
  HttpServer server;
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
  server.serve_bytes("/file.bin", hundred_bytes(), "\"etag-1\"");

  Reply get = fetch(server.url("/file.bin"));
  ASSERT_EQ(get.result, CURLE_OK);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, hundred_bytes());
  EXPECT_EQ(get.headers["etag"], "\"etag-1\"");

  Reply head = fetch(server.url("/file.bin"), {.head = true});
  ASSERT_EQ(head.result, CURLE_OK);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "100");
  EXPECT_EQ(head.headers["etag"], "\"etag-1\"");
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(server.requests("/file.bin").size(), 2u);
  EXPECT_EQ(server.requests("/file.bin")[1].method, "HEAD");
}

TEST(HttpServer, RangedReplies)
{
  HttpServer server;
  const std::string body = hundred_bytes();
  server.serve_bytes("/file.bin", body, "\"e\"");
  struct Case {
    const char *range;
    long status;
    const char *content_range;
    std::string body;
  };
  const Case cases[] = {
      {"0-9", 206, "bytes 0-9/100", body.substr(0, 10)},
      {"90-", 206, "bytes 90-99/100", body.substr(90)},
      {"95-200", 206, "bytes 95-99/100", body.substr(95)},
      {"-5", 206, "bytes 95-99/100", body.substr(95)},
      {"100-", 416, "bytes */100", ""},
      {"1000-1999", 416, "bytes */100", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.range);
    Reply r = fetch(server.url("/file.bin"), {.range = c.range});
    ASSERT_EQ(r.result, CURLE_OK);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers["content-range"], c.content_range);
    EXPECT_EQ(r.body, c.body);
  }
  // The request log keeps the raw header, with libcurl's "bytes=" prefix.
  EXPECT_EQ(server.requests("/file.bin").back().header("range"), "bytes=1000-1999");
}

TEST(HttpServer, StatusRoutesAndARangeIgnoringRoute)
{
  HttpServer server;
  server.serve_status("/limited", 429, "slow down", {{"Retry-After", "1"}});
  server.serve_ignoring_range("/whole", hundred_bytes(), "\"w\"");

  Reply missing = fetch(server.url("/nothing-here"));
  // libcurl treats an HTTP error status as a completed transfer, so the 404 arrives with CURLE_OK.
  EXPECT_EQ(missing.result, CURLE_OK);
  EXPECT_EQ(missing.status, 404);

  Reply limited = fetch(server.url("/limited"));
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, "slow down");
  EXPECT_EQ(limited.headers["retry-after"], "1");

  // This route answers a range request with the whole body, status 200 and no Content-Range.
  Reply whole = fetch(server.url("/whole"), {.range = "10-19"});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, hundred_bytes());
  EXPECT_EQ(whole.headers.count("content-range"), 0u);

  server.remove("/limited");
  EXPECT_EQ(fetch(server.url("/limited")).status, 404);
}

TEST(HttpServer, CustomHandlersAndTheRequestRecord)
{
  HttpServer server;
  // The handler sees the POST body and sets the status and reply itself.
  server.handle("/api", [](const httplib::Request &req, httplib::Response &res) {
    res.status = 201;
    res.set_content("got " + req.body, "text/plain");
  });
  Reply r = fetch(server.url("/api?v=1.2.3"), {.post = "hello"});
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "got hello");
  // Waits until the request is in the server's log before reading it.
  ASSERT_TRUE(server.wait_for_requests(1));
  auto req = server.requests().front();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api");
  // path excludes the query string; target keeps it.
  EXPECT_EQ(req.target, "/api?v=1.2.3");
  EXPECT_EQ(req.body, "hello");
  // The lookup uses mixed case and still finds the User-Agent that fetch sent.
  EXPECT_EQ(req.header("User-Agent"), "castkit-test");
  server.clear_requests();
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpServer, SlowBodyArrivesWhole)
{
  HttpServer server;
  // Ten bytes sent in chunks of four with 20 ms pauses: 4, 4, then 2.
  server.serve_slow("/slow", "abcdefghij", 4, std::chrono::milliseconds(20));
  Reply r = fetch(server.url("/slow"));
  ASSERT_EQ(r.result, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "abcdefghij");
}

TEST(HttpServer, StoppingCutsASlowBodyShort)
{
  auto server = std::make_unique<HttpServer>();
  const std::string body(1 << 20, 'x'); // a thousand pauses of a minute: never sent whole
  server->serve_slow("/slow", body, 1024, std::chrono::minutes(1));
  Reply r;
  std::atomic<bool> done{false};
  std::thread client([&] {
    // The two-minute timeout is longer than any pause, so only stopping the server can end this
    // request early.
    r = fetch(server->url("/slow"), {.timeout_ms = 120000});
    done = true;
  });
  // Makes sure the slow reply has started before stop is called.
  ASSERT_TRUE(server->wait_for_requests(1));
  EXPECT_FALSE(done.load());
  auto start = std::chrono::steady_clock::now();
  server->stop();
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)); // not the minute
  // The connection is cut mid-body, so curl reports an error and has only part of the megabyte.
  EXPECT_NE(r.result, CURLE_OK);
  EXPECT_LT(r.body.size(), body.size());
  server.reset();
}

TEST(HttpsServer, DefaultCertificateChecksRefuseItAndItsCaFileIsAccepted)
{
  HttpsServer server;
  EXPECT_EQ(server.url("/"), "https://127.0.0.1:" + std::to_string(server.port()) + "/");
  server.serve_bytes("/secure", "secret", "\"s\"");

  // Without the CA file, libcurl's default verification rejects the server's certificate before
  // any body is read.
  Reply refused = fetch(server.url("/secure"));
  EXPECT_EQ(refused.result, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(refused.body.empty());

  const std::string ca = server.ca_file();
  Reply accepted = fetch(server.url("/secure"), {.ca_file = ca.c_str()});
  ASSERT_EQ(accepted.result, CURLE_OK);
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, "secret");

  // The certificate names localhost as well as the address.
  Reply by_name =
      fetch("https://localhost:" + std::to_string(server.port()) + "/secure", {.ca_file = ca.c_str()});
  EXPECT_EQ(by_name.result, CURLE_OK);
}
