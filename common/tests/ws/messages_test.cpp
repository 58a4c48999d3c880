/*
 * Tests the WebSocket message layer. error_name maps codes to their texts, and string_format
 * builds printf-style strings. RequestMessage parses client JSON into type, name, command and data
 * plus an error code. ResponseMessage writes reply JSON with the keys code, message, type, name,
 * command and data in that order, built from explicit fields, copied from a request, or as a
 * module notification.
 */
#include "common/ws/error_code.hpp"
#include "common/ws/messages.hpp"
#include "common/ws/string_format.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using quintar::string_format;
using quintar::ws::error_name;
using quintar::ws::RequestMessage;
using quintar::ws::ResponseMessage;

// ---- error table -----------------------------------------------------------------------

TEST(ErrorTable, EveryCodeAndItsText)
{
  // Every listed code with its exact text. The texts are compared character for character, so
  // their spelling is part of the expected output.
  const std::vector<std::pair<int, const char *>> table = {
      {0, "success"},
      {13, "params error"},
      {1001, "proxy token is busying"},
      {1002, "connect proxy server failed"},
      {1003, "proxy client init failed"},
      {1004, "proxy handle timeout"},
      {1005, "proxy connect failed"},
      {2001, "open zip file failed"},
      {2002, "get zip global info failed"},
      {2003, "get zip item info failed"},
      {2004, "open zip item file failed"},
      {2203, "remote file not exist"},
      {2300, "get extra plugin dir failed"},
      {2301, "not valid obs plugin zip"},
      {2302, "not an OBS valid plugin"},
      {2303, "plugin file not found"},
      {2304, "load plugin failed"},
      {2305, "incompatible version"},
      {2306, "ignoring old obs-browser.so version"},
      {2307, "initialize plugin failed"},
      {2308, "copy plugin files failed"},
      {2309, "setup plugin exception"},
      {2500, "not support virtual camera"},
      {2501, "not camera device in the source"},
      {2502, "no physical cameras"},
      {2503, "no plugin for camera source"},
      {2520, "microphone source not found"},
      {2630, "not exist feedback source"},
      {2700, "not noise gate filter obs plugin"},
      {10000, "Json parse error"},
      {10001, "procotol type error"},
      {10002, "not exist module method"},
      {10003, "param error"},
      {10004, "handle failed"},
      {10005, "miss data"},
      {10006, "unkonwn command"},
      {11000, "Camera not found"},
      {11001, "SDK call failed"},
  };
  for (const auto &[code, text] : table)
    EXPECT_STREQ(error_name(code), text) << code;
  // Codes next to listed ones, plus negative and maximum values, all fall back to "unkonwn".
  for (int unlisted : {-1, 1, 12, 119, 1000, 2000, 2702, 3000, 10007, 11002, 2147483647})
    EXPECT_STREQ(error_name(unlisted), "unkonwn") << unlisted;
}

// ---- string_format ---------------------------------------------------------------------

TEST(StringFormat, FormatsOneAndTwoArguments)
{
  EXPECT_EQ(string_format("void %s_ModuleServerMethod(string json)", "quintar_smart_object"),
            "void quintar_smart_object_ModuleServerMethod(string json)");
  EXPECT_EQ(string_format("%s_%lld", "len", 42LL), "len_42");
  // With no arguments, "%%" still becomes a single percent sign.
  EXPECT_EQ(string_format("100%%"), "100%");
  EXPECT_EQ(string_format("%s", ""), "");
  // A 5000-character argument checks that long output comes back whole.
  const std::string big(5000, 'x');
  EXPECT_EQ(string_format("<%s>", big.c_str()), "<" + big + ">");
}

TEST(StringFormat, EncodingErrorGivesEmptyText)
{
  // A lone surrogate has no multibyte form in any locale: snprintf reports -1.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
  // When snprintf fails, the result is empty rather than partial text. A convertible wide string
  // formats normally.
  EXPECT_EQ(string_format("a%lsb", bad), "");
  EXPECT_EQ(string_format("a%lsb", L"ok"), "aokb");
}

// ---- requests --------------------------------------------------------------------------

struct RequestCase {
  // The raw request text given to RequestMessage.
  const char *text;
  // The expected code: 0 on success, 10000 when the text is not JSON, 10003 when type or name is
  // missing or not a string, 10006 when command is.
  int error;
  const char *type, *name, *command, *data;
};

TEST(RequestMessage, ParsesInOrderAndStopsAtTheFirstFailure)
{
  // The cases show the parse order: JSON, then type, name and command. Fields read before the
  // first failure stay set and later ones stay empty, so {"type":"t","command":"c"} keeps type "t"
  // but not command. Keys match regardless of case. Data is copied as whatever JSON follows it,
  // with doubles printed to six decimals.
  const RequestCase cases[] = {
      {"", 10000, "", "", "", ""},
      {"{\"type\":", 10000, "", "", "", ""},
      {"{\"name\":\"m\",\"command\":\"c\"}", 10003, "", "", "", ""},
      {"{\"type\":\"t\",\"command\":\"c\"}", 10003, "t", "", "", ""}, // name missing, command present
      {"{\"type\":1,\"name\":\"m\",\"command\":\"c\"}", 10003, "", "", "", ""},
      {"{\"type\":\"t\",\"name\":\"m\"}", 10006, "t", "m", "", ""},
      {"{\"type\":\"t\",\"name\":\"m\",\"command\":5}", 10006, "t", "m", "", ""},
      {"{\"type\":\"t\",\"name\":\"m\",\"command\":\"c\"}", 0, "t", "m", "c", ""},
      {"{\"TYPE\":\"t\",\"Name\":\"m\",\"COMMAND\":\"c\",\"Data\":{\"x\":1.5}}", 0, "t", "m", "c",
       "{\"x\":1.500000}"},
      {"{\"type\":\"t\",\"name\":\"m\",\"command\":\"c\",\"data\":[1,2]}", 0, "t", "m", "c", "[1,2]"},
      {"[1]", 10003, "", "", "", ""},
  };
  for (const auto &c : cases) {
    RequestMessage r(c.text, 7);
    EXPECT_EQ(r.client_t, 7);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.type, c.type) << c.text;
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.command, c.command) << c.text;
    // A request without data leaves data printing as the empty string.
    EXPECT_EQ(r.data.ToString(), c.data) << c.text;
  }
}

TEST(RequestMessage, IsACopyableValue)
{
  // A copy keeps the parsed json, the data, the fields, the client and the error code.
  RequestMessage r("{\"type\":\"t\",\"name\":\"m\",\"command\":\"c\",\"data\":{\"k\":\"v\"}}", 3);
  RequestMessage copy(r);
  EXPECT_EQ(copy.json.ToString(), r.json.ToString());
  EXPECT_EQ(copy.data.ToString(), "{\"k\":\"v\"}");
  EXPECT_EQ(copy.command, "c");
  EXPECT_EQ(copy.client_t, 3);
  EXPECT_EQ(copy.error, 0);
}

// ---- responses -------------------------------------------------------------------------

TEST(ResponseMessage, BaseFormWritesSixKeysInOrder)
{
  // The six-argument form takes module name, command, client, type, code and message. Code 0 with
  // an empty message takes "success" from the table.
  auto m = std::make_shared<ResponseMessage>("mod", "Cmd", 4, "req", 0, "");
  EXPECT_EQ(m->json.ToString(), "{\"code\":0,\"message\":\"success\",\"type\":\"req\",\"name\":\"mod\","
                                "\"command\":\"Cmd\",\"data\":{}}");
  EXPECT_EQ(m->client_t, 4);

  // An unlisted code gets "unkonwn", while a given message replaces the table text that 10004
  // would otherwise get.
  ResponseMessage unlisted("mod", "Cmd", 0, "req", 4242, "");
  EXPECT_EQ(unlisted.json.ToString(), "{\"code\":4242,\"message\":\"unkonwn\",\"type\":\"req\",\"name\":"
                                      "\"mod\",\"command\":\"Cmd\",\"data\":{}}");
  ResponseMessage own_text("mod", "Cmd", 0, "req", 10004, "disk full");
  EXPECT_EQ(own_text.json.ToString(),
            "{\"code\":10004,\"message\":\"disk full\",\"type\":\"req\",\"name\":\"mod\","
            "\"command\":\"Cmd\",\"data\":{}}");
  ResponseMessage negative("mod", "Cmd", 0, "req", -3, "");
  // Negative codes are written as they are; only the prefix is checked here.
  EXPECT_EQ(negative.json.ToString().substr(0, 11), "{\"code\":-3,");
}

TEST(ResponseMessage, ReplyCopiesTheRequest)
{
  RequestMessage with_data("{\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\",\"data\":{\"x\":1.5}}", 6);
  // The reply form copies client, type, name, command and data from the request. Object data and
  // array data are kept as they are, and a request without data gets {}.
  ResponseMessage reply(with_data, 0, "");
  EXPECT_EQ(reply.client_t, 6);
  EXPECT_EQ(reply.json.ToString(), "{\"code\":0,\"message\":\"success\",\"type\":\"req\",\"name\":\"mod\","
                                   "\"command\":\"Get\",\"data\":{\"x\":1.500000}}");

  RequestMessage with_array("{\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\",\"data\":[1,2]}", 0);
  EXPECT_EQ(
      ResponseMessage(with_array, 10003, "").json.ToString(),
      "{\"code\":10003,\"message\":\"param error\",\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\","
      "\"data\":[1,2]}");

  RequestMessage without("{\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\"}", 0);
  EXPECT_EQ(ResponseMessage(without, 0, "").json.ToString(),
            "{\"code\":0,\"message\":\"success\",\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\","
            "\"data\":{}}");
}

TEST(ResponseMessage, NotificationIsOfTypeModule)
{
  // The notification form takes name, command, code and message, sets type to "module" and leaves
  // the client at 0.
  ResponseMessage n("quintar_plugin_update", "NotifyDist", 0, "");
  EXPECT_EQ(n.client_t, 0);
  EXPECT_EQ(n.json.ToString(), "{\"code\":0,\"message\":\"success\",\"type\":\"module\","
                               "\"name\":\"quintar_plugin_update\",\"command\":\"NotifyDist\",\"data\":{}}");
}

TEST(ResponseMessage, AddDataWritesStringMembers)
{
  RequestMessage req("{\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\",\"data\":{\"in\":1}}", 0);
  auto reply = std::make_shared<ResponseMessage>(req, 0, "");
  const std::string s = "text";
  char buffer[8] = "buf";
  // add_data appends string members after any data already copied from the request. It accepts
  // std::string, literal and char-array arguments. A null pointer returns false and adds nothing.
  EXPECT_TRUE(reply->add_data("s", s));
  EXPECT_TRUE(reply->add_data("c", "literal"));
  EXPECT_TRUE(reply->add_data("a", buffer));
  EXPECT_FALSE(reply->add_data("null", static_cast<const char *>(nullptr)));
  EXPECT_EQ(reply->json.ToString(), "{\"code\":0,\"message\":\"success\",\"type\":\"req\",\"name\":\"mod\","
                                    "\"command\":\"Get\",\"data\":{\"in\":1,\"s\":\"text\",\"c\":\"literal\","
                                    "\"a\":\"buf\"}}");
  // Handlers may also write other kinds through json["data"].
  EXPECT_TRUE(reply->json["data"].Add("n", 5));
  // The new member is last, right before the two closing braces.
  EXPECT_NE(reply->json.ToString().find("\"n\":5}}"), std::string::npos);

  RequestMessage arr("{\"type\":\"req\",\"name\":\"mod\",\"command\":\"Get\",\"data\":[1]}", 0);
  ResponseMessage on_array(arr, 0, "");
  // When data is an array, add_data has no object to add to and returns false.
  EXPECT_FALSE(on_array.add_data("k", "v"));
}
