/*
 * Checks the exact text dump produces, number and string formatting, parsing with neutral
 * accessors, int clamping, round trips, rejected inputs, the nesting limit, and comparison and
 * container conversion. Expected strings are matched byte for byte, so any change to separators,
 * escaping or number format shows up here.
 */
#include <json11.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <string>
#include <unordered_map>

using json11::Json;

TEST(Json11, DumpOfNestedValuesByteForByte)
{
  // The keys are listed out of order on purpose; the map sorts them by byte value, so "Mid"
  // (capital M) comes before "alpha".
  Json doc = Json::object{
      {"zeta", Json::array{1, 2.5, "x", nullptr, true, false}},
      {"alpha", Json::object{{"b", Json::array{}}, {"a", Json::object{}}}},
      {"Mid", -7},
      {"d", 0.1},
  };
  // 0.1 prints with 17 significant digits, and empty nested containers print as {} and [].
  EXPECT_EQ(doc.dump(), "{\"Mid\": -7, \"alpha\": {\"a\": {}, \"b\": []}, \"d\": 0.10000000000000001, "
                        "\"zeta\": [1, 2.5, \"x\", null, true, false]}");
}

TEST(Json11, NumbersPrintByHowTheyWereBuilt)
{
  struct Case {
    Json value;
    const char *text;
  } cases[] = {
      {Json(0), "0"},
      {Json(-1), "-1"},
      {Json(std::numeric_limits<int>::min()), "-2147483648"},
      {Json(1.0), "1"},
      {Json(1.5), "1.5"},
      {Json(1e-7), "9.9999999999999995e-08"},
      {Json(1e300), "1.0000000000000001e+300"},
      {Json(123456789012.0), "123456789012"},
      {Json(std::nan("")), "null"},
      {Json(HUGE_VAL), "null"},
      {Json(-HUGE_VAL), "null"},
  };
  // Each case pins how one value prints: ints as plain integers, doubles with 17 significant
  // digits, and non-finite values as null.
  for (const auto &c : cases)
    EXPECT_EQ(c.value.dump(), c.text);
}

TEST(Json11, StringEscapes)
{
  EXPECT_EQ(Json(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f")).dump(),
            "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
  // U+2028 and U+2029 are escaped, while é stays as its raw two UTF-8 bytes.
  EXPECT_EQ(Json("\xe2\x80\xa8|\xe2\x80\xa9|\xc3\xa9").dump(), "\"\\u2028|\\u2029|\xc3\xa9\"");
  std::string err;
  Json s = Json::parse(R"("a\u00e9\u20ac\ud83d\ude00\/\"")", err);
  ASSERT_TRUE(err.empty()) << err;
  // The surrogate pair becomes one four-byte UTF-8 character, and \/ becomes a plain slash.
  EXPECT_EQ(s.string_value(), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80/\"");
}

TEST(Json11, ParseKindsAndAccessors)
{
  std::string err;
  Json j = Json::parse(R"( {"i": 42, "big": 1234567890, "neg": -5, "d": 2.5e1, "b": true, "n": null,
                           "s": "txt", "a": [1, [2]], "o": {"k": "v"}} )",
                       err);
  ASSERT_TRUE(err.empty()) << err;
  ASSERT_TRUE(j.is_object());
  EXPECT_TRUE(j["i"].is_number());
  EXPECT_EQ(j["i"].int_value(), 42);
  EXPECT_EQ(j["big"].number_value(), 1234567890.0);
  // Parsed as a double, it still prints without a fraction because "%.17g" drops trailing zeros.
  EXPECT_EQ(j["big"].dump(), "1234567890"); // ten characters: read as a double
  EXPECT_EQ(j["neg"].int_value(), -5);
  // The exponent makes 2.5e1 a double, even though the literal is short.
  EXPECT_EQ(j["d"].number_value(), 25.0);
  EXPECT_EQ(j["d"].int_value(), 25);
  EXPECT_TRUE(j["b"].bool_value());
  EXPECT_TRUE(j["n"].is_null());
  EXPECT_EQ(j["s"].string_value(), "txt");
  EXPECT_EQ(j["a"][1][0].int_value(), 2);
  EXPECT_EQ(j["o"]["k"].string_value(), "v");
  // Absent members, wrong kinds and out-of-range indexes give neutral values.
  EXPECT_TRUE(j["missing"].is_null());
  EXPECT_TRUE(j["a"][9].is_null());
  // A string asked for an int gives 0 rather than failing.
  EXPECT_EQ(j["s"].int_value(), 0);
  EXPECT_EQ(j["i"].string_value(), "");
  EXPECT_TRUE(j["i"].array_items().empty());
  EXPECT_TRUE(j["i"].object_items().empty());
  EXPECT_TRUE(j["s"]["x"].is_null());
}

TEST(Json11, IntValueOfLargeDoublesIsClamped)
{
  EXPECT_EQ(Json(1e20).int_value(), std::numeric_limits<int>::max());
  EXPECT_EQ(Json(-1e20).int_value(), std::numeric_limits<int>::min());
  EXPECT_EQ(Json(std::nan("")).int_value(), 0);
  // Conversion truncates towards zero, so -2.9 gives -2, not -3.
  EXPECT_EQ(Json(-2.9).int_value(), -2);
}

TEST(Json11, RoundTrips)
{
  // "1e+300" comes back as 1.0000000000000001e+300, so the test compares the first dump with the
  // second, not with the input.
  const char *texts[] = {
      "null",
      "[]",
      "{}",
      "[1, -2, 3.5, \"a\\nb\", true, false, null]",
      "{\"a\": {\"b\": {\"c\": [[], {}]}}, \"b\": \"\\u0001\"}",
      "{\"x\": 0.10000000000000001, \"y\": 1e+300}",
  };
  for (const char *t : texts) {
    std::string err;
    Json first = Json::parse(t, err);
    ASSERT_TRUE(err.empty()) << t << ": " << err;
    Json second = Json::parse(first.dump(), err);
    ASSERT_TRUE(err.empty()) << err;
    // Equality is by value, so a number read back as a double still equals the first parse.
    EXPECT_EQ(first, second) << t;
    EXPECT_EQ(first.dump(), second.dump());
  }
  // Keys come back sorted; a duplicate key keeps the later value.
  std::string err;
  // Keys come out sorted, and the second "b" replaces the first.
  EXPECT_EQ(Json::parse(R"({"b":1,"a":2,"b":3})", err).dump(), "{\"a\": 2, \"b\": 3}");
}

TEST(Json11, ParseErrors)
{
  // Each input must be rejected, for example "01" (leading zero), "+1" (plus sign), "[1] x"
  // (trailing text) and a string holding a raw tab.
  const char *bad[] = {
      "",         "   ",      "nul",        "tru",   "[1,",       "[1 2]",          "{\"a\" 1}",
      "{\"a\":}", "{a:1}",    "{\"a\":1,}", "\"abc", "\"\\u12\"", "\"\\ud83d\\u12", "\"\\x\"",
      "01",       "-",        "1.",         "1e",    "+1",        "[1] x",          "\"tab\there\"",
      "\"a\\",    "{\"a\":1", "[",
  };
  for (const char *t : bad) {
    std::string err;
    Json j = Json::parse(t, err);
    EXPECT_FALSE(err.empty()) << "accepted: " << t;
    EXPECT_TRUE(j.is_null()) << t;
  }
  std::string err;
  // The const char * overload reports a null pointer instead of reading it.
  Json::parse(nullptr, err);
  EXPECT_FALSE(err.empty());
}

TEST(Json11, NestingDepthIsCapped)
{
  std::string err;
  // Exactly kMaxDepth nested arrays are accepted; the innermost array is parsed at depth kMaxDepth
  // - 1.
  std::string ok(Json::kMaxDepth, '[');
  ok += std::string(Json::kMaxDepth, ']');
  EXPECT_TRUE(Json::parse(ok, err).is_array());
  EXPECT_TRUE(err.empty()) << err;

  // The brackets are never closed, yet the depth limit fires before the end of input is reached,
  // so the error names the depth.
  std::string deep(100000, '[');
  Json j = Json::parse(deep, err);
  EXPECT_TRUE(j.is_null());
  EXPECT_EQ(err, "exceeded maximum nesting depth");
}

TEST(Json11, ComparisonAndContainers)
{
  EXPECT_EQ(Json(1), Json(1.0));
  EXPECT_NE(Json(1), Json("1"));
  EXPECT_LT(Json(1), Json(2.5));
  // Values of different kinds compare by type rank: null comes before any number.
  EXPECT_LT(Json(nullptr), Json(0)); // by type first
  // A std::list uses the vector-like constructor, and an unordered_map uses the map-like one.
  EXPECT_EQ(Json(std::list<int>{1, 2}).dump(), "[1, 2]");
  EXPECT_EQ(Json(std::unordered_map<std::string, std::string>{{"k", "v"}}).dump(), "{\"k\": \"v\"}");
  struct Point {
    int x, y;
    Json to_json() const { return Json::array{x, y}; }
  };
  // Any type with a to_json member converts through it.
  EXPECT_EQ(Json(Point{3, 4}).dump(), "[3, 4]");
  // Each Point inside an array literal is converted through to_json.
  EXPECT_EQ(Json(Json::array{Point{1, 2}}).dump(), "[[1, 2]]");
}
