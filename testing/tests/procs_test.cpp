/*
 * Tests the procedure recorder and ProcCall. A registered procedure records each call's calldata
 * items by name with their raw bytes. Replies can write through caller pointers or set items the
 * caller reads back. Registering the same name again reuses and clears the recorder, and
 * copy_calldata turns raw calldata into a RecordedCall.
 */
#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace castkit::testing;

TEST(ProcRecorder, RecordsEveryItemWithTheSuitesWidths)
{
  auto &rec = record_proc("void __castkit_test_ForwardJSMessage()");
  int target = 0;
  EXPECT_TRUE(ProcCall("__castkit_test_ForwardJSMessage")
                  .set_int("id", -1)
                  .set_string("message", "{\"a\":1}")
                  .set_bool("flag", true)
                  .set_ptr("out", &target)
                  .set_string("none", nullptr)
                  .call());
  ASSERT_EQ(rec.count(), 1u);
  RecordedCall call = rec.last();
  // Names come back in the order the items were set.
  EXPECT_EQ(call.names(), (std::vector<std::string>{"id", "message", "flag", "out", "none"}));

  EXPECT_EQ(call.item("id")->bytes, std::vector<uint8_t>(8, 0xFF)); // -1 as eight bytes of 0xFF
  EXPECT_EQ(call.get_int("id"), -1);
  // A string item holds its terminating NUL, so its size is the text length plus one.
  EXPECT_EQ(call.item("message")->bytes.size(), std::strlen("{\"a\":1}") + 1);
  EXPECT_EQ(call.get_string("message"), "{\"a\":1}");
  EXPECT_EQ(call.item("flag")->bytes.size(), 1u);
  EXPECT_TRUE(call.get_bool("flag"));
  // A pointer is stored as its eight-byte value, and get_ptr returns the same address.
  EXPECT_EQ(call.item("out")->bytes.size(), 8u);
  EXPECT_EQ(call.get_ptr("out"), &target);
  EXPECT_TRUE(call.item("none")->bytes.empty()); // a null string is an entry of 0 bytes
  EXPECT_FALSE(call.item("none")->as_string().has_value());
  EXPECT_EQ(call.get_string("missing", "fallback"), "fallback");
  // The procedure runs on the calling thread, so the recorded thread is this one.
  EXPECT_EQ(call.thread, std::this_thread::get_id());
}

TEST(ProcRecorder, RepliesWriteThroughTheCallersPointers)
{
  record_proc("void __castkit_test_GetPort()",
              [](calldata_t *cd) { write_through<int32_t>(cd, "result", 4455); });
  char port[32] = {};
  EXPECT_TRUE(ProcCall("__castkit_test_GetPort").set_ptr("result", port).call());
  int32_t value = 0;
  // The reply wrote an int32_t's four bytes at the start of the buffer; memcpy reads them without
  // relying on the buffer's alignment.
  std::memcpy(&value, port, sizeof(value));
  EXPECT_EQ(value, 4455);

  // A reply may also write calldata items the caller reads back.
  record_proc("void __castkit_test_GetStreamingActive()", [](calldata_t *cd) {
    write_through<bool>(cd, "active", true);
    calldata_set_int(cd, "count", 3);
  });
  char active[32] = {};
  ProcCall call("__castkit_test_GetStreamingActive");
  EXPECT_TRUE(call.set_ptr("active", active).call());
  EXPECT_EQ(active[0], 1);
  // The ProcCall keeps its calldata after call(), so items the reply set can be read from it.
  EXPECT_EQ(call.get_int("count"), 3);
}

TEST(ProcRecorder, SameNameGivesTheSameRecorderCleared)
{
  auto &first = record_proc("void __castkit_test_Twice(string json)");
  EXPECT_TRUE(ProcCall("__castkit_test_Twice").set_string("json", "{}").call());
  EXPECT_EQ(first.count(), 1u);
  auto &second = record_proc("void __castkit_test_Twice(string json)");
  EXPECT_EQ(&first, &second);
  // Registering again hands back the same recorder with its earlier call discarded; name() is the
  // bare procedure name, without return type or parameters.
  EXPECT_EQ(second.count(), 0u);
  EXPECT_EQ(second.name(), "__castkit_test_Twice");
}

TEST(ProcRecorder, CallsFromOtherThreadsAreRecorded)
{
  auto &rec = record_proc("void __castkit_test_FromThreads()");
  std::thread::id other;
  std::thread t([&] {
    other = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i)
      ProcCall("__castkit_test_FromThreads").set_int("n", i).call();
  });
  // Blocks until three calls are recorded; the thread is joined only afterwards.
  EXPECT_TRUE(rec.wait_for(3));
  t.join();
  auto calls = rec.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Calls are kept in arrival order, so the last carries n = 2.
  EXPECT_EQ(calls[2].get_int("n"), 2);
  EXPECT_EQ(calls[0].thread, other);
}

TEST(ProcCall, MissingProcedureIsFalse)
{
  EXPECT_FALSE(ProcCall("__castkit_test_NoSuchProcedure").set_int("x", 1).call());
  ProcCall empty("__castkit_test_NoSuchProcedure");
  // Getters on items that were never set return the given default.
  EXPECT_EQ(empty.get_int("x", 7), 7);
  EXPECT_EQ(empty.get_string("x", "none"), "none");
}

TEST(CopyCalldata, EmptyAndBinaryBlocks)
{
  calldata_t cd;
  calldata_init(&cd);
  EXPECT_TRUE(copy_calldata(&cd).items.empty());
  const uint8_t raw[] = {0, 1, 2, 0, 255};
  // The block has zero bytes inside it, so the copy must keep all five bytes rather than stop at
  // the first zero.
  calldata_set_data(&cd, "raw", raw, sizeof(raw));
  // 2^40 does not fit in 32 bits, so this checks that the full 64-bit value survives.
  calldata_set_int(&cd, "big", 1LL << 40);
  RecordedCall call = copy_calldata(&cd);
  EXPECT_EQ(call.item("raw")->bytes, std::vector<uint8_t>(raw, raw + sizeof(raw)));
  EXPECT_EQ(call.get_int("big"), 1LL << 40);
  // A replaced item keeps one entry.
  calldata_set_int(&cd, "big", 5);
  EXPECT_EQ(copy_calldata(&cd).items.size(), 2u);
  EXPECT_EQ(copy_calldata(&cd).get_int("big"), 5);
  calldata_free(&cd);
}
