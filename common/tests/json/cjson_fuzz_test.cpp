// Mutated valid documents fed to the parser: it must never crash or read out of bounds (run
// this binary under AddressSanitizer), and whatever parses must print text that parses again
// into the same text.
#include "common/json/cjson_object.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using neb::CJsonObject;

namespace {

const std::vector<std::string> &seeds()
{
  static const std::vector<std::string> s = {
      R"({"type":"request","name":"quintar_smart_object","command":"VideoSnapshotGet","data":{"count":3}})",
      R"([1,-2,3.5,1e10,-0,18446744073709551615,"x\n\"y\"",true,false,null,[],{}])",
      R"({"a":{"b":{"c":[{"d":"\ud83d\ude00\u00e9\u0001"}]}},"A":2,"a":3})",
      R"(  {"esc":"\b\f\n\r\t\/\\","num":-9223372036854775808,"f":0.000001}  )",
      R"([[[[[[[[[[{"deep":[1,[2,[3]]]}]]]]]]]]]])",
      R"({"s":"\u","t":"\ud800","u":"tru","n":nul})",
  };
  return s;
}

const char kAlphabet[] = "{}[]\",:\\u0123456789abcdefABCDEF-+.eEtrufalsn \t\n\x01\x7f\x80\xff";

std::string mutate(std::string text, std::mt19937 &rng)
{
  auto pick = [&](size_t n) {
    return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
  };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    const char c = kAlphabet[pick(sizeof kAlphabet - 1)];
    switch (pick(6)) {
    case 0: // flip a byte
      if (!text.empty())
        text[pick(text.size())] = c;
      break;
    case 1: // insert a byte
      text.insert(text.begin() + static_cast<long>(pick(text.size() + 1)), c);
      break;
    case 2: // delete a byte
      if (!text.empty())
        text.erase(pick(text.size()), 1);
      break;
    case 3: // cut the end
      text.resize(pick(text.size() + 1));
      break;
    case 4: { // repeat a slice
      if (text.empty())
        break;
      const size_t from = pick(text.size());
      const size_t len = pick(std::min<size_t>(16, text.size() - from) + 1);
      text.insert(pick(text.size() + 1), text.substr(from, len));
      break;
    }
    default: // splice in part of another seed
    {
      const std::string &other = seeds()[pick(seeds().size())];
      const size_t from = pick(other.size());
      text.insert(pick(text.size() + 1), other.substr(from, pick(other.size() - from + 1)));
    }
    }
  }
  return text;
}

void exercise(CJsonObject &o)
{
  std::string s;
  int32_t i32 = 0;
  int64_t i64 = 0;
  float f = 0;
  bool b = false;
  CJsonObject child;
  for (const char *key : {"a", "A", "data", "s", "num", "f"}) {
    o.Get(key, s);
    o.Get(key, i32);
    o.Get(key, i64);
    o.Get(key, f);
    o.Get(key, b);
    o.Get(key, child);
    o[key]["b"].ToString();
  }
  for (int idx = 0; idx < 3; ++idx) {
    o.Get(idx, s);
    o.Get(idx, child);
    o[static_cast<unsigned int>(idx)].ToString();
  }
}

} // namespace

TEST(CJsonObjectFuzz, MutatedDocumentsNeverCrashAndPrintStably)
{
  std::mt19937 rng(20240611);
  int parsed = 0;
  constexpr int kRounds = 20000;
  for (int round = 0; round < kRounds; ++round) {
    const std::string &seed = seeds()[static_cast<size_t>(round) % seeds().size()];
    std::string text = mutate(seed, rng);
    // Texts that end exactly at their last byte catch reads past the end.
    text.shrink_to_fit();
    CJsonObject o;
    if (!o.Parse(text)) {
      EXPECT_TRUE(o.IsEmpty());
      EXPECT_EQ(o.GetErrMsg().rfind("prase json string error at ", 0), 0u);
      continue;
    }
    ++parsed;
    const std::string printed = o.ToString();
    CJsonObject again;
    ASSERT_TRUE(again.Parse(printed)) << "from: " << text << "\nprinted: " << printed;
    const std::string reprinted = again.ToString();
    CJsonObject third;
    ASSERT_TRUE(third.Parse(reprinted));
    EXPECT_EQ(third.ToString(), reprinted) << "from: " << text;
    exercise(o);
  }
  // The mutations are mild enough that a fair share still parses.
  EXPECT_GT(parsed, kRounds / 20);
}
