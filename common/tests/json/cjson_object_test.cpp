/*
 * Pins the behaviour of neb::CJsonObject through tables and short scenarios: how numbers keep an
 * integer or double kind and print, how strings unescape and re-escape, how parse failures report
 * the text left unparsed, how keys match without ASCII case, and how wrappers from operator[]
 * borrow and cache members. Most tests build an object with parsed() and compare ToString output
 * and Get results. Copies can turn a whole double into an integer, as
 * DoublesChangeKindThroughACopy shows, yet keep infinities that print as null.
 */
#include "common/json/cjson_object.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using neb::CJsonObject;

namespace {
// Each parse error is this prefix followed by the unparsed rest of the text; the prefix alone is
// also the message after a failed add of an empty object and after copying an empty one.
const std::string kParseError = "prase json string error at ";

// The EXPECT records the text and the error without stopping the test, so a failed parse returns
// an empty object and the later checks fail as well.
CJsonObject parsed(const std::string &text)
{
  CJsonObject o;
  EXPECT_TRUE(o.Parse(text)) << text << ": " << o.GetErrMsg();
  return o;
}
} // namespace

// ---- numbers ---------------------------------------------------------------------------

struct NumberCase {
  // The number as written after {"v": in the parsed text.
  const char *literal;
  const char *printed;           // the member's value as printed
  std::optional<int64_t> as_int; // Get into int64 (integers only)
  std::optional<float> as_float; // Get into float (doubles only)
};

class NumberTable : public ::testing::TestWithParam<NumberCase> {};

// Every case is checked four ways: printed text, an int64 read, a float read, and printing after
// repeated copies. The sentinels 12345 and 0.25f show that a failed Get leaves its target as it
// was.
TEST_P(NumberTable, KindValueAndText)
{
  const NumberCase &c = GetParam();
  CJsonObject o = parsed(std::string("{\"v\":") + c.literal + "}");
  EXPECT_EQ(o.ToString(), std::string("{\"v\":") + c.printed + "}");
  int64_t i = 12345;
  EXPECT_EQ(o.Get("v", i), c.as_int.has_value());
  EXPECT_EQ(i, c.as_int.value_or(12345)); // untouched when the read fails
  float f = 0.25f;
  EXPECT_EQ(o.Get("v", f), c.as_float.has_value());
  EXPECT_FLOAT_EQ(f, c.as_float.value_or(0.25f));
  // Printing is stable across further copies.
  CJsonObject copy(o);
  // A copy of a copy must print like the first copy, so printing does not drift as copying
  // repeats.
  EXPECT_EQ(CJsonObject(copy).ToString(), copy.ToString());
}

// 18446744073709551615 keeps its 64 bits and reads into int64 as -1; 2^64, one more, stays a
// double. -9223372036854775809 prints as -9223372036854775808 because that is the nearest double.
// Doubles with a fraction print with six decimals (1.5 as 1.500000, 1e-7 as 0.000000), whole ones
// without. A literal beyond a double's range becomes infinity and prints as null, while one too
// small becomes 0. Leading zeros and -0 are accepted as integers.
INSTANTIATE_TEST_SUITE_P(
    CJsonObject, NumberTable,
    ::testing::Values(
        NumberCase{"-1", "-1", -1, std::nullopt}, NumberCase{"0", "0", 0, std::nullopt},
        NumberCase{"-0", "0", 0, std::nullopt}, NumberCase{"07", "7", 7, std::nullopt},
        NumberCase{"-9223372036854775808", "-9223372036854775808", std::numeric_limits<int64_t>::min(),
                   std::nullopt},
        // Integer literals are read exactly over the whole 64 bits.
        NumberCase{"9007199254740993", "9007199254740993", int64_t{9007199254740993}, std::nullopt},
        NumberCase{"18446744073709551615", "18446744073709551615", -1, std::nullopt},
        // 2^64 and beyond (and below -2^63) do not fit the payload and stay doubles.
        NumberCase{"18446744073709551616", "18446744073709551616", std::nullopt, 1.8446744e19f},
        NumberCase{"99999999999999999999", "100000000000000000000", std::nullopt, 1e20f},
        NumberCase{"-9223372036854775809", "-9223372036854775808", std::nullopt, -9.223372e18f},
        NumberCase{"-10000000000000000000", "-10000000000000000000", std::nullopt, -1e19f},
        NumberCase{"1.5", "1.500000", std::nullopt, 1.5f}, NumberCase{"1.0", "1", std::nullopt, 1.0f},
        NumberCase{"-2.25e1", "-22.500000", std::nullopt, -22.5f},
        NumberCase{"1e2", "100", std::nullopt, 100.0f}, NumberCase{"1E+2", "100", std::nullopt, 100.0f},
        NumberCase{"1e-7", "0.000000", std::nullopt, 1e-7f},
        NumberCase{"0.1234567", "0.123457", std::nullopt, 0.1234567f},
        NumberCase{"1e400", "null", std::nullopt, HUGE_VALF},
        NumberCase{"1e99999999999999999999", "null", std::nullopt, HUGE_VALF},
        NumberCase{"1e-99999999999999999999", "0", std::nullopt, 0.0f}));

TEST(CJsonObject, IntegersAddedKeepWidthAndSignedness)
{
  CJsonObject o;
  EXPECT_TRUE(o.Add("a", int32_t{-1}));
  EXPECT_TRUE(o.Add("b", std::numeric_limits<uint64_t>::max()));
  EXPECT_TRUE(o.Add("c", std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(o.Add("d", std::numeric_limits<uint32_t>::max()));
  EXPECT_TRUE(o.Add("e", int64_t{1} << 40));
  // Each integer prints with its own signedness: uint64 max stays unsigned and int32 -1 stays
  // negative.
  EXPECT_EQ(o.ToString(), "{\"a\":-1,\"b\":18446744073709551615,\"c\":-9223372036854775808,"
                          "\"d\":4294967295,\"e\":1099511627776}");
  int32_t i32 = 0;
  EXPECT_TRUE(o.Get("d", i32));
  EXPECT_EQ(i32, -1); // low 32 bits
  // 2^40 = 1099511627776 has no bits among the low 32, so the 32-bit read gives 0.
  EXPECT_TRUE(o.Get("e", i32));
  EXPECT_EQ(i32, 0);
  int64_t i64 = 0;
  // uint64 max read as int64 keeps the same 64 bits, which is -1.
  EXPECT_TRUE(o.Get("b", i64));
  EXPECT_EQ(i64, -1);
  EXPECT_TRUE(o.Get("c", i64));
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
}

TEST(CJsonObject, DoublesChangeKindThroughACopy)
{
  CJsonObject o;
  o.Add("one", 1.0);
  o.Add("half", 1.5);
  int32_t i = 7;
  float f = 0;
  EXPECT_FALSE(o.Get("one", i)); // a double, not an integer
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(o.Get("one", f));
  EXPECT_FALSE(o.Get("half", i));

  // After the copy, 1.0 has become an integer: it reads into int32 and no longer into float, while
  // 1.5 stays a double and prints as 1.500000.
  CJsonObject copy(o);
  EXPECT_TRUE(copy.Get("one", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(copy.Get("one", f));
  EXPECT_TRUE(copy.Get("half", f));
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_EQ(copy.ToString(), "{\"one\":1,\"half\":1.500000}");
}

TEST(CJsonObject, NonFiniteNumbersPrintAsNull)
{
  CJsonObject o;
  // None of these has a JSON literal, so all three print as null; the copy must still hold members
  // rather than be empty.
  o.Add("nan", std::nan(""));
  o.Add("inf", HUGE_VAL);
  o.Add("ninf", -HUGE_VAL);
  EXPECT_EQ(o.ToString(), "{\"nan\":null,\"inf\":null,\"ninf\":null}");
  CJsonObject copy(o);
  EXPECT_FALSE(copy.IsEmpty());
  EXPECT_EQ(copy.ToString(), o.ToString());
}

// An infinity (a literal beyond a double's range, or one added) prints as null, yet every copy
// made inside the program keeps it, as it keeps any other number: the copy reads it as before.
TEST(CJsonObject, CopiesKeepInfinities)
{
  // 1e400, -1E+400 and -1e99999 overflow a double and become signed infinities while parsing.
  CJsonObject o = parsed(R"({"big":1e400,"small":-1E+400,"list":[{"v":1e400}],"inner":{"v":-1e99999}})");
  o.Add("added", HUGE_VAL);
  o.Add("nan", std::nan(""));
  const std::string text =
      R"({"big":null,"small":null,"list":[{"v":null}],"inner":{"v":null},"added":null,"nan":null})";
  EXPECT_EQ(o.ToString(), text);

  CJsonObject copy(o);
  CJsonObject assigned;
  assigned = o;
  // Each route copies a member another way: Get of a member, Get of an array element, appending to
  // an array, and Replace. Every route must keep the infinity.
  CJsonObject inner, list, element, array, replaced;
  ASSERT_TRUE(o.Get("inner", inner));
  ASSERT_TRUE(o.Get("list", list));
  ASSERT_TRUE(list.Get(0, element));
  ASSERT_TRUE(array.Add(element));
  // Replace needs an existing key, so a placeholder 0 is added first.
  ASSERT_TRUE(replaced.Add("inner", 0));
  ASSERT_TRUE(replaced.Replace("inner", inner));
  CJsonObject array_element, replaced_inner;
  ASSERT_TRUE(array.Get(0, array_element));
  ASSERT_TRUE(replaced.Get("inner", replaced_inner));

  // The reference fields bind to locals declared above, which outlive the loop.
  const struct {
    const char *what;
    const CJsonObject &json;
    const char *key;
    float value;
  } reads[] = {{"copy", copy, "big", HUGE_VALF},
               {"copy", copy, "small", -HUGE_VALF},
               {"copy", copy, "added", HUGE_VALF},
               {"assigned", assigned, "big", HUGE_VALF},
               {"member", inner, "v", -HUGE_VALF},
               {"element", element, "v", HUGE_VALF},
               {"array append", array_element, "v", HUGE_VALF},
               {"replaced", replaced_inner, "v", -HUGE_VALF}};
  for (const auto &r : reads) {
    float f = 0;
    EXPECT_TRUE(r.json.Get(r.key, f)) << r.what << " " << r.key;
    EXPECT_EQ(f, r.value) << r.what << " " << r.key;
  }
  float f = 0.25f;
  EXPECT_FALSE(copy.Get("nan", f)) << "NaN has no number to keep";
  // The failed read leaves the float at its earlier value.
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(copy.ToString(), text);
  EXPECT_EQ(assigned.ToString(), text);
  EXPECT_EQ(inner.ToString(), R"({"v":null})");
}

TEST(CJsonObject, FloatReadOfAHugeDoubleIsInfinite)
{
  // 1e300 fits a double but exceeds float's range, so the narrowed value is infinite while the
  // read still succeeds.
  CJsonObject o = parsed("{\"big\":1e300}");
  float f = 0;
  EXPECT_TRUE(o.Get("big", f));
  EXPECT_TRUE(std::isinf(f));
}

// ---- strings ---------------------------------------------------------------------------

struct StringCase {
  const char *json;    // a JSON string literal
  std::string value;   // what Get reads
  const char *printed; // how it prints again
};

class StringTable : public ::testing::TestWithParam<StringCase> {};

// Get returns the decoded bytes and ToString escapes them again inside the same {"s":...} wrapper.
TEST_P(StringTable, ValueAndText)
{
  const StringCase &c = GetParam();
  CJsonObject o = parsed(std::string("{\"s\":") + c.json + "}");
  std::string s;
  ASSERT_TRUE(o.Get("s", s));
  EXPECT_EQ(s, c.value);
  EXPECT_EQ(o.ToString(), std::string("{\"s\":") + c.printed + "}");
}

INSTANTIATE_TEST_SUITE_P(
    CJsonObject, StringTable,
    ::testing::Values(StringCase{R"("\b\f\n\r\t")", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
                      StringCase{R"("\"\\\/\x")", "\"\\/x", R"("\"\\/x")"},
                      StringCase{R"("\u0001\u001F\u007f")", "\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
                      StringCase{"\"\x02raw\"", "\x02raw", R"("\u0002raw")"},
                      StringCase{R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
                      StringCase{R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
                      // Surrogates without their partner and the code point zero are dropped.
                      StringCase{R"("a\ud83db")", "ab", R"("ab")"},
                      StringCase{R"("a\ude00b")", "ab", R"("ab")"},
                      StringCase{R"("\ud83d\u0041")", "A", R"("A")"},
                      StringCase{R"("a\u0000b")", "ab", R"("ab")"},
                      StringCase{"\"caf\xc3\xa9/\"", "caf\xc3\xa9/", "\"caf\xc3\xa9/\""}));

// ---- parsing ---------------------------------------------------------------------------

TEST(CJsonObject, ParseFailuresLeaveTheObjectEmptyWithTheRestOfTheText)
{
  struct Case {
    std::string text;
    std::string rest;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"nul", "nul"},
      {"tru", "tru"},
      {"[1,2", ""},
      {"[1 2]", "2]"},
      {"{\"a\" 1}", "1}"},
      {"{a:1}", "a:1}"},
      {"\"open", "\"open"},
      {"\"esc\\", "\"esc\\"},
      {"[\"\\u12\"]", "\\u12\"]"},
      {"\"\\u", "\\u"},
      {"{\"k\":\"\\ud83d\\u", "\\u"},
      {"@", "@"},
  };
  for (const auto &c : cases) {
    // Starts from a filled object each time to show that a failed Parse also discards earlier
    // content, leaving ToString empty.
    CJsonObject o = parsed("{\"x\":1}");
    EXPECT_FALSE(o.Parse(c.text)) << c.text;
    EXPECT_TRUE(o.IsEmpty());
    EXPECT_EQ(o.GetErrMsg(), kParseError + c.rest) << c.text;
    EXPECT_EQ(o.ToString(), "");
  }
}

// Each string asks for its capacity to be trimmed to its length, so a read one byte past the end
// falls outside the allocation, where AddressSanitizer would report it.
TEST(CJsonObject, KeywordsAtTheVeryEndOfTheTextAreBoundsChecked)
{
  // Each text is exactly as long as its bytes: nothing past the end may be read.
  const char *texts[] = {"n", "nu", "nul", "f", "fals", "t", "tru", "\"\\u00", "\"\\ud83d\\ude0"};
  for (const char *t : texts) {
    std::string exact(t);
    exact.shrink_to_fit();
    CJsonObject o;
    EXPECT_FALSE(o.Parse(exact)) << t;
  }
  // The complete keywords still parse, so only the cut-off ones are refused.
  EXPECT_TRUE(CJsonObject().Parse("null"));
  EXPECT_TRUE(CJsonObject().Parse("false"));
}

TEST(CJsonObject, TrailingBytesAfterTheValueAreNotExamined)
{
  // Parsing stops after the first complete value; xyz and the extra ] are ignored rather than
  // refused.
  CJsonObject o = parsed("{}xyz");
  EXPECT_EQ(o.ToString(), "{}");
  EXPECT_EQ(parsed(" \t\n[ 1 , 2 ]]").ToString(), "[1,2]");
  // The text ends at its first zero byte.
  EXPECT_EQ(parsed(std::string("[1]\0[", 5)).ToString(), "[1]");
  CJsonObject cut;
  // The zero byte cuts the text to [1, which is incomplete and fails.
  EXPECT_FALSE(cut.Parse(std::string("[1,\0 2]", 7)));
}

TEST(CJsonObject, NestingDepthIsCapped)
{
  // max-1 arrays around one object make max levels, the most accepted. With one more array, the
  // error text starts at the {} that would be level max+1.
  const int max = CJsonObject::kMaxDepth;
  std::string ok = std::string(max - 1, '[') + "{}" + std::string(max - 1, ']');
  CJsonObject o;
  EXPECT_TRUE(o.Parse(ok)) << o.GetErrMsg().substr(0, 60);

  std::string too_deep = std::string(max, '[') + "{}" + std::string(max, ']');
  EXPECT_FALSE(o.Parse(too_deep));
  EXPECT_EQ(o.GetErrMsg(), kParseError + "{}" + std::string(max, ']'));

  // A million unclosed brackets must fail and leave the object empty.
  EXPECT_FALSE(o.Parse(std::string(1000000, '[')));
  EXPECT_EQ(o.GetErrMsg().rfind(kParseError, 0), 0u);
  EXPECT_TRUE(o.IsEmpty());
}

// ---- keys ------------------------------------------------------------------------------

TEST(CJsonObject, KeysMatchWithoutAsciiCase)
{
  // Only ASCII letters fold: the middle t matches T, while the two-byte sequences on either side
  // must match exactly, so each lookup finds the key whose high bytes agree.
  CJsonObject o = parsed("{\"name\":\"a\",\"\xc3\xa9t\xc3\xa9\":1,\"\xc3\x89T\xc3\x89\":2}");
  std::string s;
  EXPECT_TRUE(o.Get("NAME", s));
  EXPECT_EQ(s, "a");
  // Bytes of 0x80 and above are compared as they are.
  int32_t i = 0;
  EXPECT_TRUE(o.Get("\xc3\xa9T\xc3\xa9", i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(o.Get("\xc3\x89t\xc3\x89", i));
  EXPECT_EQ(i, 2);
  // A prefix of a key is not a match.
  EXPECT_FALSE(o.Get("nam", s));
}

TEST(CJsonObject, DuplicateKeysAndReplaceInAnotherCase)
{
  // Add appends even when the key exists, so both members print. Get and Replace act on the first
  // match, and Replace writes the caller's spelling of the key.
  CJsonObject o;
  EXPECT_TRUE(o.Add("key", std::string("first")));
  EXPECT_TRUE(o.Add("key", std::string("second")));
  EXPECT_EQ(o.ToString(), "{\"key\":\"first\",\"key\":\"second\"}");
  std::string s;
  EXPECT_TRUE(o.Get("key", s));
  EXPECT_EQ(s, "first");

  EXPECT_TRUE(o.Replace("KEY", std::string("third")));
  EXPECT_EQ(o.ToString(), "{\"KEY\":\"third\",\"key\":\"second\"}");
  // Replace of an absent key fails without adding anything.
  EXPECT_FALSE(o.Replace("missing", std::string("x")));
  EXPECT_EQ(o.ToString(), "{\"KEY\":\"third\",\"key\":\"second\"}");

  // Among parsed keys that differ only in case, the first in document order wins.
  CJsonObject parsed_dups = parsed("{\"a\":1,\"A\":2}");
  int32_t i = 0;
  EXPECT_TRUE(parsed_dups.Get("a", i));
  EXPECT_EQ(i, 1);
}

// ---- child wrappers --------------------------------------------------------------------

TEST(CJsonObject, WritesThroughChildWrappers)
{
  // operator[] on a missing key gives a wrapper outside the tree, so Add on it changes only the
  // wrapper.
  CJsonObject o = parsed("{\"sub\":{\"x\":1},\"list\":[{\"k\":1}]}");
  o["missing"].Add("y", 2);
  EXPECT_EQ(o.ToString(), "{\"sub\":{\"x\":1},\"list\":[{\"k\":1}]}");
  EXPECT_EQ(o["missing"].ToString(), "{\"y\":2}");

  o["SUB"].Add("y", 2); // the key matches without case and the wrapper borrows the member
  EXPECT_EQ(o.ToString(), "{\"sub\":{\"x\":1,\"y\":2},\"list\":[{\"k\":1}]}");
  // One spelling always returns the same cached object, so a reference to it stays valid between
  // calls.
  EXPECT_EQ(&o["SUB"], &o["SUB"]);
  EXPECT_NE(&o["SUB"], &o["sub"]); // the caches compare exactly

  o["list"][0u].Add("m", std::string("v"));
  EXPECT_EQ(o.ToString(), "{\"sub\":{\"x\":1,\"y\":2},\"list\":[{\"k\":1,\"m\":\"v\"}]}");
  // An out-of-range index and indexing a non-array both give empty wrappers instead of failing.
  EXPECT_TRUE(o["list"][5u].IsEmpty());
  EXPECT_TRUE(o["sub"][0u].IsEmpty());
  // A scalar member's wrapper prints just the value.
  EXPECT_EQ(o["sub"]["x"].ToString(), "1");
}

TEST(CJsonObject, ReplaceDropsTheCachedChildOfThatKey)
{
  CJsonObject o = parsed("{\"data\":{\"a\":1}}");
  CJsonObject *before = &o["data"];
  EXPECT_EQ(before->ToString(), "{\"a\":1}");
  // The wrapper cached under data must not survive Replace: afterwards o["data"] shows the new
  // array.
  EXPECT_TRUE(o.Replace("data", parsed("[1,2]")));
  EXPECT_EQ(o["data"].ToString(), "[1,2]");
  EXPECT_EQ(o.ToString(), "{\"data\":[1,2]}");
}

TEST(CJsonObject, ChildOfReplacedMemberInAnotherCaseStaysUsable)
{
  CJsonObject o = parsed("{\"data\":{\"a\":1}}");
  CJsonObject &other_case = o["DATA"];
  EXPECT_TRUE(o.Replace("data", std::string("x")));
  // The old member is gone from the tree; the stale wrapper still holds it safely.
  EXPECT_TRUE(other_case.Add("b", 2));
  // Adding through the stale wrapper leaves o's text unchanged.
  EXPECT_EQ(o.ToString(), "{\"data\":\"x\"}");
}

TEST(CJsonObject, ArrayAppendsAndIndexCache)
{
  CJsonObject arr;
  EXPECT_TRUE(arr.Add(int32_t{-3}));
  CJsonObject &pending = arr[1u]; // no element 1 yet: a separate empty wrapper
  EXPECT_TRUE(pending.IsEmpty());
  EXPECT_TRUE(arr.Add(parsed("{\"k\":\"v\"}")));
  EXPECT_EQ(arr.GetArraySize(), 2);
  EXPECT_TRUE(arr.IsArray());
  EXPECT_EQ(arr[1u].ToString(), "{\"k\":\"v\"}"); // the stale wrapper was dropped
  EXPECT_EQ(arr.ToString(), "[-3,{\"k\":\"v\"}]");

  CJsonObject strings = parsed("[\"a\",2,\"c\"]");
  std::string s;
  // An indexed Get into a string fails on a non-string element, past the end, and at a negative
  // index. Reading an element into an object succeeds for any kind, so 2 comes back as a scalar
  // wrapper.
  EXPECT_TRUE(strings.Get(2, s));
  EXPECT_EQ(s, "c");
  EXPECT_FALSE(strings.Get(1, s));
  EXPECT_FALSE(strings.Get(3, s));
  EXPECT_FALSE(strings.Get(-1, s));
  CJsonObject elem;
  EXPECT_TRUE(strings.Get(1, elem));
  EXPECT_EQ(elem.ToString(), "2");
  EXPECT_FALSE(strings.Get("a", s)); // keyed reads on an array
  // An empty object and an empty wrapper both report size 0.
  EXPECT_EQ(parsed("{}").GetArraySize(), 0);
  EXPECT_EQ(CJsonObject().GetArraySize(), 0);
}

// ---- adding and replacing objects ------------------------------------------------------

TEST(CJsonObject, AddingAnEmptyObjectFailsAndAddsNothing)
{
  CJsonObject o;
  EXPECT_FALSE(o.Add("empty", CJsonObject()));
  EXPECT_EQ(o.GetErrMsg(), kParseError);
  // Even the failed Add turns the empty o into an object, which is why it prints {} and not the
  // empty text of an empty wrapper.
  EXPECT_EQ(o.ToString(), "{}");
  // AddEmptySubObject is the way to add {} under a key.
  EXPECT_TRUE(o.AddEmptySubObject("empty"));
  EXPECT_EQ(o.ToString(), "{\"empty\":{}}");

  CJsonObject arr;
  EXPECT_FALSE(arr.Add(CJsonObject()));
  // Likewise, the failed append leaves an empty array in place of the empty wrapper.
  EXPECT_EQ(arr.ToString(), "[]");
}

TEST(CJsonObject, AddCopiesThroughTextAndDropsTheCachedChild)
{
  CJsonObject src = parsed("{\"n\":2.0,\"s\":\"t\"}");
  CJsonObject o;
  CJsonObject &stale = o["obj"];
  EXPECT_TRUE(stale.IsEmpty());
  EXPECT_TRUE(o.Add("obj", src));
  // 2.0 is a double in src, yet the added member prints 2, so it was rebuilt rather than shared.
  EXPECT_EQ(o.ToString(), "{\"obj\":{\"n\":2,\"s\":\"t\"}}");
  // The wrapper cached under obj before the Add was dropped, so this lookup sees the added member.
  EXPECT_EQ(o["obj"].ToString(), "{\"n\":2,\"s\":\"t\"}");
  src.Add("later", 1);
  EXPECT_EQ(o.ToString(), "{\"obj\":{\"n\":2,\"s\":\"t\"}}"); // nothing is shared

  CJsonObject got;
  EXPECT_TRUE(o.Get("obj", got));
  int32_t n = 0;
  EXPECT_TRUE(got.Get("n", n));
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(o.Get("nothing", got));
  // The failed Get left got holding its earlier content.
  EXPECT_EQ(got.ToString(), "{\"n\":2,\"s\":\"t\"}");
}

TEST(CJsonObject, ErrorTextsOfWrites)
{
  // Each misuse sets its own message: writing into an empty wrapper, a keyed write on an array, an
  // append on an object, and an empty object given as the new value.
  CJsonObject empty;
  EXPECT_FALSE(empty.Replace("k", std::string("v")));
  EXPECT_EQ(empty.GetErrMsg(), "json data is null!");
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.Replace("k", parsed("1")));
  EXPECT_EQ(empty.GetErrMsg(), "json data is null!");

  CJsonObject arr = parsed("[]");
  EXPECT_FALSE(arr.Add("k", 1));
  EXPECT_EQ(arr.GetErrMsg(), "not a json object! json array?");
  EXPECT_FALSE(arr.AddEmptySubObject("k"));
  EXPECT_FALSE(arr.Replace("k", std::string("v")));
  EXPECT_EQ(arr.GetErrMsg(), "not a json object! json array?");

  CJsonObject obj = parsed("{}");
  EXPECT_FALSE(obj.Add(1));
  EXPECT_EQ(obj.GetErrMsg(), "not a json array! json object?");
  EXPECT_FALSE(obj.Add(parsed("{}")));
  EXPECT_FALSE(obj.Replace("k", CJsonObject()));
  EXPECT_EQ(obj.GetErrMsg(), kParseError);

  // Failing reads do not touch the error text.
  std::string s;
  EXPECT_FALSE(obj.Get("k", s));
  EXPECT_EQ(obj.GetErrMsg(), kParseError);
}

TEST(CJsonObject, CopyAndAssignGoThroughText)
{
  CJsonObject o = parsed("{\"a\":[1,{\"b\":null}],\"t\":true,\"f\":false}");
  CJsonObject copy(o);
  EXPECT_EQ(copy.ToString(), o.ToString());
  bool b = false;
  // T matches t by ASCII case folding; true is a boolean and does not read as an integer.
  EXPECT_TRUE(copy.Get("T", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(copy.Get("f", b));
  EXPECT_FALSE(b);
  int32_t i = 0;
  EXPECT_FALSE(copy.Get("t", i));

  CJsonObject assigned;
  // assigned holds its own copy of the child, so appending to it leaves o as it was.
  assigned = o["a"];
  EXPECT_EQ(assigned.ToString(), "[1,{\"b\":null}]");
  assigned.Add(2);
  EXPECT_EQ(o.ToString(), "{\"a\":[1,{\"b\":null}],\"t\":true,\"f\":false}");

  // Assigning from its own child and then to itself must both keep the child's content.
  o = o["a"]; // from its own child
  EXPECT_EQ(o.ToString(), "[1,{\"b\":null}]");
  o = o;
  EXPECT_EQ(o.ToString(), "[1,{\"b\":null}]");

  const CJsonObject empty;
  CJsonObject from_empty(empty);
  EXPECT_TRUE(from_empty.IsEmpty());
  // Same message Parse gives for empty text.
  EXPECT_EQ(from_empty.GetErrMsg(), kParseError);
}

TEST(CJsonObject, ClearKeepsTheErrorText)
{
  CJsonObject o;
  o.Parse("[");
  EXPECT_EQ(o.GetErrMsg(), kParseError);
  // The successful parse leaves the earlier error text in place, and Clear keeps it too.
  o.Parse("{\"a\":1}");
  CJsonObject &child = o["a"];
  EXPECT_EQ(child.ToString(), "1");
  o.Clear();
  EXPECT_TRUE(o.IsEmpty());
  EXPECT_EQ(o.GetErrMsg(), kParseError);
  // Clear also drops cached wrappers, so o["a"] is a fresh empty one.
  EXPECT_TRUE(o["a"].IsEmpty());
}

TEST(CJsonObject, StringsEndAtTheirFirstZeroByte)
{
  CJsonObject o;
  // Key and value are both cut at their first zero byte, giving k and va.
  o.Add(std::string("k\0ey", 4), std::string("va\0lue", 6));
  EXPECT_EQ(o.ToString(), "{\"k\":\"va\"}");
}
