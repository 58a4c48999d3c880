/*
 * Exercises the HTTP layer against the local service: the curl trace printer and its masking, the
 * public-IP provider's order and de-duplication, and the headers and bodies sent by the GET and
 * POST helpers.
 */
#include "fake_log_service.hpp"
#include "http.hpp"

#include <gtest/gtest.h>

using namespace quintar::lr;

namespace {

// Calls the trace callback as curl would, with a nonzero flag as the user pointer, and returns
// what it wrote to stderr.
std::string trace(curl_infotype type, const std::string &data)
{
  char flag = 1;
  testing::internal::CaptureStderr();
  curl_trace(nullptr, type, const_cast<char *>(data.data()), data.size(), &flag);
  return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(CurlTrace, TextFormAndMasking)
{
  EXPECT_EQ(trace(CURLINFO_TEXT, "Connected\n"), "== Info: Connected\n");
  EXPECT_EQ(trace(CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n"),
            "<= Recv header, 0000000017 bytes (0x00000011)\n0000: HTTP/1.1 200 OK\n");
  // Sizes print in decimal and hex, and each line prints with its hex offset and without its CRLF.
  // The 18-byte request line puts ltoken at 0x12, 15 more bytes put Accept at 0x21, and 13 more
  // reach the empty last line at 0x2e. A masked value keeps its length: six stars for SECRET.
  EXPECT_EQ(trace(CURLINFO_HEADER_OUT, "POST /x HTTP/1.1\r\nltoken:SECRET\r\nAccept: */*\r\n\r\n"),
            "=> Send header, 0000000048 bytes (0x00000030)\n0000: POST /x HTTP/1.1\n0012: ltoken:******\n"
            "0021: Accept: */*\n002e: \n");
  // The signature value is starred up to the next "&": seven stars for ab+/c==.
  EXPECT_EQ(trace(CURLINFO_DATA_OUT, "signature=ab+/c==&pf=obs&ver=1"),
            "=> Send data, 0000000030 bytes (0x0000001e)\n0000: signature=*******&pf=obs&ver=1\n");
  // Bytes outside 0x20..0x7F print as dots; lines hold 64 bytes.
  const std::string raw = std::string("\x01\xFF", 2) + std::string(70, 'a');
  // Of the 72 bytes, the first line holds the two dots and 62 letters, and the second starts at
  // 0x40 with the last 8.
  EXPECT_EQ(trace(CURLINFO_DATA_IN, raw), "<= Recv data, 0000000072 bytes (0x00000048)\n0000: .." +
                                              std::string(62, 'a') + "\n0040: " + std::string(8, 'a') + "\n");
  EXPECT_EQ(trace(CURLINFO_SSL_DATA_OUT, "x").substr(0, 16), "=> Send SSL data");
  EXPECT_EQ(trace(CURLINFO_END, "x"), "");
}

TEST(PublicIp, LookupsInOrderWithoutRepeats)
{
  lrtest::FakeLogService service;
  service.set("/a/gfw/myip", {200, R"({"code":0,"data":{"cfip":"1.2.3.4"}})"});
  service.set("/b/gfw/myip", {200, R"({"data":{"cfip":"1.2.3.4"}})"});
  PublicIpProvider provider({service.url("/a/gfw/myip"), service.url("/b/gfw/myip")});
  std::string ip;
  ASSERT_TRUE(provider.next(ip));
  EXPECT_EQ(ip, "1.2.3.4");
  // /b returns the address already given, so next() reports nothing new, yet /b was still asked
  // once.
  EXPECT_FALSE(provider.next(ip)); // the same address is not offered twice
  EXPECT_EQ(service.requests("/b/gfw/myip").size(), 1u);
  EXPECT_FALSE(provider.next(ip));

  // reset() starts again from the first URL and forgets which addresses were given.
  provider.reset();
  ASSERT_TRUE(provider.next(ip));
  EXPECT_EQ(ip, "1.2.3.4");

  // A missing "code" is accepted; other codes, bad JSON, no "cfip" and HTTP errors are skipped.
  service.set("/b/gfw/myip", {200, R"({"data":{"cfip":"5.6.7.8"}})"});
  const struct {
    int status;
    const char *body;
  } failing[] = {{200, R"({"code":1,"data":{"cfip":"9.9.9.9"}})"},
                 {200, "not json"},
                 {200, R"({"code":0,"data":{}})"},
                 {200, R"({"code":0,"data":{"cfip":7}})"},
                 {500, ""}};
  // Each rejected /a reply must make the provider fall through to /b.
  for (const auto &f : failing) {
    service.set("/a/gfw/myip", {f.status, f.body});
    provider.reset();
    ASSERT_TRUE(provider.next(ip)) << f.body;
    EXPECT_EQ(ip, "5.6.7.8") << f.body;
  }
}

TEST(PublicIp, BothUnreachable)
{
  int port;
  {
    lrtest::FakeLogService gone;
    port = std::stoi(gone.url("").substr(17));
  }
  const std::string dead = "http://127.0.0.1:" + std::to_string(port) + "/gfw/myip";
  PublicIpProvider provider({dead, dead});
  std::string ip = "x";
  EXPECT_FALSE(provider.next(ip));
  // A failed lookup empties ip rather than keeping the old value.
  EXPECT_EQ(ip, "");
}

TEST(HttpHelpers, HeadersAndBodies)
{
  lrtest::FakeLogService service;
  service.set("/get", {200, R"({"ok":1})"});
  service.set("/post", {201, "reply"});
  std::string body;
  // A zero return means success. The extra header is sent as given, and the last argument is
  // passed through unchanged.
  EXPECT_EQ(http_get_json(service.url("/get"), body, {"X-Extra:1"}, 4), 0);
  EXPECT_EQ(body, R"({"ok":1})");
  const auto get = service.requests("/get").at(0);
  EXPECT_EQ(get.header("Accept"), "application/json");
  EXPECT_EQ(get.header("Content-Type"), "application/json");
  // charset arrives as a header of its own, not as part of Content-Type.
  EXPECT_EQ(get.header("charset"), "utf-8");
  EXPECT_EQ(get.header("X-Extra"), "1");

  std::string reply;
  // The body is 14 bytes with a NUL after the ninth. A 201 status still returns zero.
  EXPECT_EQ(http_post_form(service.url("/post"), std::string("a=1&b=+/=\0tail", 14), reply, {}, 4), 0);
  EXPECT_EQ(reply, "reply");
  const auto post = service.requests("/post").at(0);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "a=1&b=+/="); // up to the first NUL, nothing encoded
  EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");

  // A refused connection gives a nonzero return.
  EXPECT_NE(http_get_json("http://127.0.0.1:1/none", body, {}, 2), 0);
}
