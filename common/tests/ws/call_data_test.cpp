#include "ws/call_data.hpp"

#include "castkit/testing/test_kinds.hpp"
#include "proc_hook.hpp"

#include <gtest/gtest.h>
#include <obs.hpp>

#include <cstring>

using quintar::CallData;
using quintar::CallDataView;
using ws_test::ScopedHook;

namespace {
// Raw bytes of an entry (false when missing or of another size).
template <size_t N> bool raw(calldata_t *cd, const char *name, unsigned char (&out)[N])
{
  return calldata_get_data(cd, name, out, N);
}
} // namespace

TEST(CallData, WidthsOfEveryKind)
{
  bool ran = false;
  int marker = 0;
  ScopedHook h("castkit_test_cd_widths", [&](calldata_t *cd) {
    ran = true;
    unsigned char eight[8];
    ASSERT_TRUE(raw(cd, "neg", eight));
    for (unsigned char b : eight)
      EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(calldata_int(cd, "neg"), -1);
    EXPECT_EQ(calldata_int(cd, "max"), 2147483647);
    EXPECT_EQ(calldata_int(cd, "min"), -2147483648LL);
    unsigned char one[1];
    ASSERT_TRUE(raw(cd, "flag", one));
    EXPECT_EQ(one[0], 1);
    ASSERT_TRUE(raw(cd, "off", one));
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(calldata_ptr(cd, "ptr"), &marker);
    unsigned char four[4];
    ASSERT_TRUE(raw(cd, "text", four)); // "abc" and its zero
    EXPECT_EQ(std::memcmp(four, "abc", 4), 0);
    EXPECT_STREQ(calldata_string(cd, "cut"), "ab");
    const char *null_text = "unset";
    EXPECT_TRUE(calldata_get_string(cd, "null", &null_text));
    EXPECT_EQ(null_text, nullptr);
  });
  CallData cd;
  cd.set_int("neg", -1);
  cd.set_int("max", 2147483647);
  cd.set_int("min", -2147483647 - 1);
  cd.set_bool("flag", true);
  cd.set_bool("off", false);
  cd.set_ptr("ptr", &marker);
  cd.set_string("text", "abc");
  cd.set_string("cut", std::string("ab\0cd", 5));
  cd.set_string("null", static_cast<const char *>(nullptr));
  EXPECT_TRUE(cd.call("castkit_test_cd_widths"));
  EXPECT_TRUE(ran);
}

TEST(CallData, CallIsSynchronousAndMissingProcedureIsFalse)
{
  ScopedHook h("castkit_test_cd_write", [](calldata_t *cd) {
    auto *out = static_cast<int *>(calldata_ptr(cd, "out"));
    *out = 77;
  });
  int out = 0;
  CallData cd;
  cd.set_ptr("out", &out);
  EXPECT_TRUE(cd.call("castkit_test_cd_write"));
  EXPECT_EQ(out, 77);
  EXPECT_FALSE(cd.call("castkit_test_cd_no_such_procedure"));
  EXPECT_FALSE(cd.call(nullptr));
}

namespace {
void source_proc(void *data, calldata_t *cd)
{
  *static_cast<long long *>(data) = calldata_int(cd, "value");
}
} // namespace

TEST(CallData, TargetSourceUsesItsOwnHandler)
{
  OBSSourceAutoRelease src = castkit::testing::create_color_source("cd-target", 0xFF000000, 4, 4);
  ASSERT_NE(src.Get(), nullptr);
  long long seen = 0;
  proc_handler_add(obs_source_get_proc_handler(src), "void castkit_test_cd_on_source(int value)", source_proc,
                   &seen);
  CallData on_source(src);
  on_source.set_int("value", -5);
  EXPECT_TRUE(on_source.call("castkit_test_cd_on_source"));
  EXPECT_EQ(seen, -5);
  CallData global;
  EXPECT_FALSE(global.call("castkit_test_cd_on_source"));
}

TEST(CallDataView, ReadsIntsAndStringsByRequiredRule)
{
  calldata_t cd{};
  calldata_set_int(&cd, "i", -2);
  calldata_set_int(&cd, "wide", 0x1'0000'0005LL);
  calldata_set_string(&cd, "s", "hello");
  calldata_set_string(&cd, "nul", nullptr);
  calldata_set_bool(&cd, "b", true);
  CallDataView view(&cd);

  int i = 9;
  EXPECT_TRUE(view.get_int("i", i, true));
  EXPECT_EQ(i, -2);
  EXPECT_TRUE(view.get_int("wide", i, true));
  EXPECT_EQ(i, 5); // low 32 bits
  i = 9;
  EXPECT_TRUE(view.get_int("missing", i, false));
  EXPECT_EQ(i, 9);
  EXPECT_FALSE(view.get_int("missing", i, true));
  EXPECT_FALSE(view.get_int("b", i, true)); // a one-byte entry is no integer
  EXPECT_EQ(i, 9);

  std::string s = "keep";
  EXPECT_TRUE(view.get_string("s", s, true));
  EXPECT_EQ(s, "hello");
  s = "keep";
  EXPECT_TRUE(view.get_string("nul", s, true)); // present without text
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(view.get_string("missing", s, false));
  EXPECT_FALSE(view.get_string("missing", s, true));
  EXPECT_EQ(s, "keep");
  calldata_free(&cd);

  CallDataView none(nullptr);
  EXPECT_FALSE(none.get_int("i", i, true));
  EXPECT_TRUE(none.get_string("s", s, false));
}
