// Procedure tables, the browser bridge and the calldata reads, through the real procedure
// handler.
#include "common/ws/procedures.hpp"

#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>

using castkit::testing::ProcCall;
using quintar::BridgeCall;
using quintar::CallDataView;
using quintar::ProcTable;

namespace {

// Records, for one procedure, how many times it ran and the data pointer libobs handed it, so the
// table test can check that the pointer given to register_all reached every entry.
struct Seen {
  int calls = 0;
  void *data = nullptr;
};
// Plain globals because the callbacks are plain functions with no capture; they start at zero and
// are never reset, so the expected counts of 1 hold only if the table test runs once per process.
Seen g_first, g_second;

void first(void *data, calldata_t *)
{
  ++g_first.calls;
  g_first.data = data;
}
void second(void *data, calldata_t *)
{
  ++g_second.calls;
  g_second.data = data;
}

// A bridge procedure as a plug-in writes it: echoes data with code 7, or answers identifier.
void bridge(void *, calldata_t *cd)
{
  // BridgeCall reads the "request" and "response" pointers from the calldata and converts to false
  // when either is missing or null; the procedure then writes nothing, which
  // DoesNothingWithoutBothPointers relies on.
  BridgeCall call(cd);
  if (!call)
    return;
  // data() is the request's "data" member; the expected responses show that respond(…, true)
  // copies it into the response and respond(…, false) leaves it out.
  if (call.data()["ask_identifier"].bool_value())
    call.respond(call.identifier(), false);
  else
    call.respond(7, true);
}

} // namespace

TEST(ProcTable, RegistersEveryEntryWithItsData)
{
  // Each entry pairs a libobs declaration string with a callback, and register_all hands the same
  // data pointer to every entry.
  const ProcTable table{{"void castkit_test_pt_first()", first}, {"void castkit_test_pt_second()", second}};
  int marker = 0;
  ASSERT_TRUE(table.register_all(&marker));
  EXPECT_TRUE(ProcCall("castkit_test_pt_first").call());
  EXPECT_TRUE(ProcCall("castkit_test_pt_second").call());
  EXPECT_EQ(g_first.calls, 1);
  EXPECT_EQ(g_second.calls, 1);
  EXPECT_EQ(g_first.data, &marker);
  EXPECT_EQ(g_second.data, &marker);
}

TEST(BridgeCall, RespondsWithCodeFuncModuleAndData)
{
  // DoesNothingWithoutBothPointers calls this name without registering it, so it relies on this
  // registration having run earlier in the process.
  ProcTable{{"void __cef_castkit_test_bridge()", bridge}}.register_all();
  const json11::Json request =
      json11::Json::object{{"module", "m"}, {"func", "f"}, {"data", json11::Json::object{{"x", 1}}}};
  // The response starts as a string, so an unwritten response still dumps as "untouched".
  json11::Json response = "untouched";
  ProcCall call("__cef_castkit_test_bridge");
  call.set_ptr("request", &request).set_ptr("response", &response);
  ASSERT_TRUE(call.call());
  // json11 objects are sorted maps and dump with ": " and ", ", so the keys come out in
  // alphabetical order.
  EXPECT_EQ(response.dump(), R"({"code": 7, "data": {"x": 1}, "func": "f", "module": "m"})");

  // Identifier: the low 32 bits of the 8-byte item, -1 when missing; no data member asked.
  const json11::Json ask = json11::Json::object{{"data", json11::Json::object{{"ask_identifier", true}}}};
  // Traced cases: no item gives -1; 42 gives 42; 0x1'0000'0005 keeps its low 32 bits, 5. The ask
  // request has no func or module, so both come back empty.
  struct Case {
    std::optional<int64_t> identifier;
    const char *expected;
  } cases[] = {
      {std::nullopt, R"({"code": -1, "func": "", "module": ""})"},
      {42, R"({"code": 42, "func": "", "module": ""})"},
      {0x1'0000'0005LL, R"({"code": 5, "func": "", "module": ""})"},
  };
  for (const Case &c : cases) {
    ProcCall id_call("__cef_castkit_test_bridge");
    id_call.set_ptr("request", &ask).set_ptr("response", &response);
    // Only set when present, so the first case reaches the -1 default.
    if (c.identifier)
      id_call.set_int("identifier", *c.identifier);
    ASSERT_TRUE(id_call.call());
    EXPECT_EQ(response.dump(), c.expected);
  }
}

TEST(BridgeCall, DoesNothingWithoutBothPointers)
{
  const json11::Json request = json11::Json::object{{"func", "f"}};
  json11::Json response = "untouched";
  ProcCall only_request("__cef_castkit_test_bridge");
  only_request.set_ptr("request", &request);
  ProcCall only_response("__cef_castkit_test_bridge");
  only_response.set_ptr("response", &response);
  ProcCall null_request("__cef_castkit_test_bridge");
  null_request.set_ptr("request", nullptr).set_ptr("response", &response);
  // call() returning true only shows the procedure was found; the unchanged response shows the
  // bridge returned early, including when the request item exists but holds null.
  for (ProcCall *call : {&only_request, &only_response, &null_request}) {
    ASSERT_TRUE(call->call());
    EXPECT_EQ(response.string_value(), "untouched");
  }
}

TEST(BridgeCall, DataMembersWithFallbacks)
{
  const json11::Json request = json11::Json::object{
      {"data", json11::Json::object{{"n", 3.9}, {"big", 4294967301.0}, {"s", "text"}, {"nil", nullptr}}}};
  json11::Json response;
  // A hand-built, zero-initialised calldata tests BridgeCall without the procedure handler;
  // calldata_free at the end releases what the set calls allocated.
  calldata_t cd{};
  calldata_set_ptr(&cd, "request", const_cast<json11::Json *>(&request));
  calldata_set_ptr(&cd, "response", &response);
  BridgeCall call(&cd);
  ASSERT_TRUE(call);
  // data_int truncates 3.9 to 3; a JSON null counts as missing, while a present string gives 0,
  // not the fallback.
  EXPECT_EQ(call.data_int("n", -1), 3);
  EXPECT_EQ(call.data_int("missing", -1), -1);
  EXPECT_EQ(call.data_int("nil", -1), -1);
  EXPECT_EQ(call.data_int("s", -1), 0) << "present but not a number";
  EXPECT_DOUBLE_EQ(call.data_number("n", -1), 3.9);
  EXPECT_DOUBLE_EQ(call.data_number("missing", -1.5), -1.5);
  calldata_free(&cd);
}

TEST(CallDataView, PointerSixtyFourBitAndBoolReads)
{
  int marker = 0;
  calldata_t cd{};
  calldata_set_ptr(&cd, "p", &marker);
  calldata_set_ptr(&cd, "null", nullptr);
  // -0x1'0000'0001 is 0xFFFF'FFFE'FFFF'FFFF in two's complement, so its low 32 bits are
  // 0xFFFF'FFFF, which int_or reads as -1.
  calldata_set_int(&cd, "wide", -0x1'0000'0001LL);
  calldata_set_bool(&cd, "flag", true);
  calldata_set_string(&cd, "text", "abc");
  const CallDataView view(&cd);

  EXPECT_EQ(view.ptr("p"), &marker);
  EXPECT_EQ(view.ptr_as<int>("p"), &marker);
  EXPECT_EQ(view.ptr("null"), nullptr);
  EXPECT_EQ(view.ptr("missing"), nullptr);

  int64_t wide = 0;
  EXPECT_TRUE(view.get_int64("wide", wide, true));
  EXPECT_EQ(wide, -0x1'0000'0001LL);
  EXPECT_EQ(view.int64_or("wide", 0), -0x1'0000'0001LL);
  EXPECT_EQ(view.int_or("wide", 0), -1) << "low 32 bits";
  EXPECT_EQ(view.int64_or("missing", 9), 9);
  int64_t untouched = 5;
  // With the third argument true a missing item reports false; with false it reports true. Either
  // way the output keeps its prior value, 5.
  EXPECT_FALSE(view.get_int64("missing", untouched, true));
  EXPECT_TRUE(view.get_int64("missing", untouched, false));
  EXPECT_EQ(untouched, 5);

  bool flag = false;
  EXPECT_TRUE(view.get_bool("flag", flag, true));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(view.get_bool("missing", flag, true));

  EXPECT_EQ(view.string_or_empty("text"), "abc");
  EXPECT_EQ(view.string_or_empty("missing"), "");

  // A view over null calldata treats every item as missing and returns each fallback.
  const CallDataView none(nullptr);
  EXPECT_EQ(none.ptr("p"), nullptr);
  EXPECT_EQ(none.int_or("wide", 4), 4);
  calldata_free(&cd);
}
