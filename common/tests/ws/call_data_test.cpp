/*
 * Tests CallData, which fills a libobs calldata and calls a procedure by name on the global
 * handler or on a source's handler, and CallDataView, which reads entries out of an existing
 * calldata_t. Recorded procedures capture each call's entries as raw bytes in the order they were
 * set. This lets the tests check the stored width of every kind as well as its value.
 */
#include "common/ws/call_data.hpp"

#include "castkit/testing/procs.hpp"
#include "castkit/testing/test_kinds.hpp"

#include <gtest/gtest.h>
#include <obs.hpp>

#include <cstring>

using castkit::testing::record_proc;
using quintar::CallData;
using quintar::CallDataView;

namespace {
// Copies exactly n bytes, so a count that includes the terminating zero keeps that zero in the
// result.
std::vector<uint8_t> bytes(const char *text, size_t n)
{
  return std::vector<uint8_t>(text, text + n);
}
} // namespace

TEST(CallData, WidthsOfEveryKind)
{
  auto &rec = record_proc("void castkit_test_cd_widths()");
  int marker = 0;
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

  ASSERT_EQ(rec.count(), 1u);
  auto call = rec.last();
  // Entries keep the order in which they were set.
  EXPECT_EQ(call.names(),
            (std::vector<std::string>{"neg", "max", "min", "flag", "off", "ptr", "text", "cut", "null"}));
  // Integers are stored as 8-byte values, so -1 is eight 0xFF bytes.
  EXPECT_EQ(call.item("neg")->bytes, std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(call.get_int("neg"), -1);
  EXPECT_EQ(call.get_int("max"), 2147483647);
  EXPECT_EQ(call.get_int("min"), -2147483648LL);
  // A bool takes a single byte: 1 for true, 0 for false.
  EXPECT_EQ(call.item("flag")->bytes, std::vector<uint8_t>{1});
  EXPECT_EQ(call.item("off")->bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(call.item("ptr")->bytes.size(), 8u);
  EXPECT_EQ(call.get_ptr("ptr"), &marker);
  // Strings are stored with their terminating zero, so "abc" takes 4 bytes.
  EXPECT_EQ(call.item("text")->bytes, bytes("abc", 4));
  EXPECT_EQ(call.item("cut")->bytes, bytes("ab", 3)); // cut at the zero byte
  // A null string becomes an entry with no bytes, which as_string reads as no value rather than as
  // an empty string.
  EXPECT_TRUE(call.item("null")->bytes.empty());
  EXPECT_FALSE(call.item("null")->as_string().has_value());
}

TEST(CallData, CallIsSynchronousAndMissingProcedureIsFalse)
{
  // The recorded procedure writes 77 through the pointer stored under "out". Seeing 77 right after
  // call shows the procedure ran before call returned.
  record_proc("void castkit_test_cd_write()",
              [](calldata_t *cd) { castkit::testing::write_through<int>(cd, "out", 77); });
  int out = 0;
  CallData cd;
  cd.set_ptr("out", &out);
  EXPECT_TRUE(cd.call("castkit_test_cd_write"));
  EXPECT_EQ(out, 77);
  // An unknown procedure name and a null name both make call return false.
  EXPECT_FALSE(cd.call("castkit_test_cd_no_such_procedure"));
  EXPECT_FALSE(cd.call(nullptr));
}

TEST(CallData, TargetSourceUsesItsOwnHandler)
{
  OBSSourceAutoRelease src = castkit::testing::create_color_source("cd-target", 0xFF000000, 4, 4);
  ASSERT_NE(src.Get(), nullptr);
  // The procedure is registered on this source's handler only.
  auto &rec = record_proc("void castkit_test_cd_on_source()", {}, obs_source_get_proc_handler(src));
  CallData on_source(src);
  on_source.set_int("value", -5);
  EXPECT_TRUE(on_source.call("castkit_test_cd_on_source"));
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().get_int("value"), -5);
  CallData global;
  // A default-constructed CallData goes to the global handler, which lacks the procedure.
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
  // A missing key that is not required still returns true and leaves the target untouched. Marking
  // the same key required makes the read fail.
  EXPECT_TRUE(view.get_int("missing", i, false));
  EXPECT_EQ(i, 9);
  EXPECT_FALSE(view.get_int("missing", i, true));
  EXPECT_FALSE(view.get_int("b", i, true)); // a one-byte entry is no integer
  EXPECT_EQ(i, 9);

  std::string s = "keep";
  EXPECT_TRUE(view.get_string("s", s, true));
  EXPECT_EQ(s, "hello");
  s = "keep";
  EXPECT_TRUE(view.get_string("nul", s, true)); // present without text: never read as a string
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(view.get_string("missing", s, false));
  EXPECT_FALSE(view.get_string("missing", s, true));
  EXPECT_EQ(s, "keep");
  calldata_free(&cd);

  // Over a null calldata, every required read fails and an optional read succeeds.
  CallDataView none(nullptr);
  EXPECT_FALSE(none.get_int("i", i, true));
  EXPECT_TRUE(none.get_string("s", s, false));
}
