/*
 * Exercises CalculatorGraph end to end with three test calculators registered here: a doubling
 * node that can stop or fail on request, a pass-through node and a node whose Open fails. Most
 * tests build the two-node chain kChain, add pollers between Initialize and StartRun, feed
 * timestamped int packets, then close the input and wait. The expected status codes pin down which
 * calls each phase allows, and how a node's error or stop reaches the pollers and WaitUntilDone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mediapipe/framework/calculator_framework.h"
#include "mediapipe/framework/port/parse_text_proto.h"

namespace {

using mediapipe::CalculatorGraph;
using mediapipe::CalculatorGraphConfig;
using mediapipe::MakePacket;
using mediapipe::Packet;
using mediapipe::Timestamp;

// Counts Close calls across every graph in the process, so a test compares it with the value read
// before its own run, not with a fixed number.
std::atomic<int> g_closed{0};

// IN (int) -> OUT: twice the value; 0 stops the node, a negative value is an error.
class TestDoubleCalculator : public mediapipe::CalculatorBase {
public:
  absl::Status Process(mediapipe::CalculatorContext *cc) override
  {
    const Packet &in = cc->Inputs().Tag("IN").Value();
    // For a non-int packet, the validation error is returned as the node's status instead of
    // letting Get throw, which fails the run with kInvalidArgument.
    MP_RETURN_IF_ERROR(in.ValidateAsType<int>());
    const int v = in.Get<int>();
    if (v == 0)
      return mediapipe::tool::StatusStop();
    if (v < 0)
      return absl::InvalidArgumentError("negative");
    // The output keeps the input's timestamp, so value v at time t comes out as 2v at t. The
    // stream takes ownership of the new int.
    cc->Outputs().Tag("OUT").Add(new int(v * 2), cc->InputTimestamp());
    return absl::OkStatus();
  }
  absl::Status Close(mediapipe::CalculatorContext *) override
  {
    // Still reached when Process failed: the error test expects exactly one increment for its
    // single doubling node.
    ++g_closed;
    return absl::OkStatus();
  }
};
REGISTER_CALCULATOR(TestDoubleCalculator);

class TestPassCalculator : public mediapipe::CalculatorBase {
public:
  absl::Status Process(mediapipe::CalculatorContext *cc) override
  {
    // Forwards the very packet, with its value and timestamp unchanged.
    cc->Outputs().Tag("OUT").AddPacket(cc->Inputs().Tag("IN").Value());
    return absl::OkStatus();
  }
};
REGISTER_CALCULATOR(TestPassCalculator);

class TestOpenFailsCalculator : public mediapipe::CalculatorBase {
public:
  absl::Status Open(mediapipe::CalculatorContext *) override { return absl::NotFoundError("no model"); }
  absl::Status Process(mediapipe::CalculatorContext *) override { return absl::OkStatus(); }
};
REGISTER_CALCULATOR(TestOpenFailsCalculator);

CalculatorGraphConfig Parse(const std::string &text)
{
  CalculatorGraphConfig config;
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function. A failed
  // parse hands back an empty config.
  EXPECT_TRUE(mediapipe::ParseTextProto(text, &config)) << text;
  return config;
}

// in -> double -> mid -> pass -> out (nodes listed out of order on purpose).
const char kChain[] = R"pb(
  input_stream: "in"
  output_stream: "out"
  node { calculator: "TestPassCalculator" input_stream: "IN:mid" output_stream: "OUT:out" }
  node { calculator: "TestDoubleCalculator" input_stream: "IN:in" output_stream: "OUT:mid" }
)pb";

Packet IntAt(int v, int64_t ts)
{
  return MakePacket<int>(v).At(Timestamp(ts));
}

TEST(CalculatorGraph, InitializesOnlyOnce)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  absl::Status again = graph.Initialize(Parse(kChain));
  EXPECT_EQ(again.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(again.message(), "CalculatorGraph can be initialized only once.");
}

TEST(CalculatorGraph, RejectsBrokenConfigurationsAndStaysUnconfigured)
{
  const struct {
    const char *what;
    const char *text;
  } cases[] = {
      {"unknown calculator", R"pb(input_stream: "in" node { calculator: "Nope" input_stream: "IN:in" })pb"},
      {"input nobody produces",
       R"pb(node { calculator: "TestPassCalculator" input_stream: "IN:x" output_stream: "OUT:y" })pb"},
      {"stream produced twice",
       R"pb(input_stream: "in"
            node { calculator: "TestPassCalculator" input_stream: "IN:in" output_stream: "OUT:in" })pb"},
      {"cycle", R"pb(node { calculator: "TestPassCalculator" input_stream: "IN:a" output_stream: "OUT:b" }
                     node { calculator: "TestPassCalculator" input_stream: "IN:b" output_stream: "OUT:a" })pb"},
      {"bad stream name", R"pb(input_stream: "In Video")pb"},
      {"bad tag", R"pb(input_stream: "in"
                       node { calculator: "TestPassCalculator" input_stream: "in:in" output_stream: "OUT:o" })pb"},
      {"duplicate tag", R"pb(input_stream: "a" input_stream: "b"
                             node { calculator: "TestPassCalculator" input_stream: "IN:a" input_stream: "IN:b" })pb"},
      {"graph output nobody produces", R"pb(input_stream: "in" output_stream: "out")pb"},
  };
  for (const auto &c : cases) {
    CalculatorGraph graph;
    absl::Status s = graph.Initialize(Parse(c.text));
    EXPECT_FALSE(s.ok()) << c.what;
    // A failed Initialize does not use up the single allowed one: the same graph still accepts a
    // good config.
    EXPECT_TRUE(graph.Initialize(Parse(kChain)).ok()) << c.what;
  }
}

TEST(CalculatorGraph, PollersOnlyOnKnownStreamsBeforeTheRun)
{
  CalculatorGraph graph;
  // Adding a poller before Initialize is a precondition error, and so is adding one after
  // StartRun. A stream the config lacks is not found, while internal streams such as mid can be
  // watched.
  EXPECT_EQ(graph.AddOutputStreamPoller("out").status().code(), absl::StatusCode::kFailedPrecondition);
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  EXPECT_EQ(graph.AddOutputStreamPoller("landmarks").status().code(), absl::StatusCode::kNotFound);
  EXPECT_TRUE(graph.AddOutputStreamPoller("mid").ok());
  ASSERT_TRUE(graph.StartRun({}).ok());
  EXPECT_EQ(graph.AddOutputStreamPoller("out").status().code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(graph.StartRun({}).code(), absl::StatusCode::kFailedPrecondition);
}

TEST(CalculatorGraph, NotStartedGraphReportsErrors)
{
  CalculatorGraph graph;
  // Every run call fails until StartRun succeeds, whether or not the graph is initialized.
  EXPECT_FALSE(graph.AddPacketToInputStream("in", IntAt(1, 1)).ok());
  EXPECT_FALSE(graph.CloseInputStream("in").ok());
  EXPECT_FALSE(graph.WaitUntilDone().ok());
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  EXPECT_FALSE(graph.AddPacketToInputStream("in", IntAt(1, 1)).ok());
  EXPECT_FALSE(graph.CloseInputStream("in").ok());
  EXPECT_FALSE(graph.WaitUntilDone().ok());
}

TEST(CalculatorGraph, PacketsFlowInOrderToEveryPollerUntilTheInputCloses)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  auto out = graph.AddOutputStreamPoller("out");
  // A poller on the graph input receives each packet fed in. It is never read, so it ends up
  // holding all of them.
  auto in = graph.AddOutputStreamPoller("in");
  ASSERT_TRUE(out.ok() && in.ok());
  ASSERT_TRUE(graph.StartRun({}).ok());

  constexpr int kCount = 200;
  // The reader drains out on its own thread while the main thread feeds it. It checks packet i as
  // 2i at timestamp 10i, so the third packet is 6 at 30.
  std::thread reader([&] {
    for (int i = 1; i <= kCount; ++i) {
      Packet p;
      ASSERT_TRUE(out->Next(&p));
      EXPECT_EQ(p.Get<int>(), 2 * i);
      EXPECT_EQ(p.Timestamp(), Timestamp(10 * i));
    }
    Packet p;
    // Once the input is closed and everything has been delivered, Next returns false instead of
    // blocking.
    EXPECT_FALSE(out->Next(&p));
  });
  for (int i = 1; i <= kCount; ++i)
    ASSERT_TRUE(graph.AddPacketToInputStream("in", IntAt(i, 10 * i)).ok());
  ASSERT_TRUE(graph.CloseInputStream("in").ok());
  // Closing an already closed input stream is not an error, and WaitUntilDone may be called again
  // after the run ends.
  EXPECT_TRUE(graph.CloseInputStream("in").ok());
  EXPECT_TRUE(graph.WaitUntilDone().ok());
  reader.join();
  EXPECT_EQ(in->QueueSize(), kCount);
  EXPECT_TRUE(graph.WaitUntilDone().ok());
  // Once the run has finished, new input is a precondition error.
  EXPECT_EQ(graph.AddPacketToInputStream("in", IntAt(1, 100000)).code(),
            absl::StatusCode::kFailedPrecondition);
}

TEST(CalculatorGraph, InputPacketsAreChecked)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  ASSERT_TRUE(graph.StartRun({}).ok());
  ASSERT_TRUE(graph.AddPacketToInputStream("in", IntAt(1, 5)).ok());
  // Timestamps must strictly increase, so 5 again and then 4 are refused. A packet without a
  // timestamp and an empty packet are refused too.
  EXPECT_EQ(graph.AddPacketToInputStream("in", IntAt(1, 5)).code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(graph.AddPacketToInputStream("in", IntAt(1, 4)).code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(graph.AddPacketToInputStream("in", MakePacket<int>(1)).code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(graph.AddPacketToInputStream("in", Packet().At(Timestamp(9))).code(),
            absl::StatusCode::kInvalidArgument);
  // mid is produced inside the graph, so it is not a graph input and can be neither fed nor
  // closed.
  EXPECT_EQ(graph.AddPacketToInputStream("mid", IntAt(1, 9)).code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(graph.CloseInputStream("mid").code(), absl::StatusCode::kNotFound);
  ASSERT_TRUE(graph.CloseInputStream("in").ok());
  EXPECT_EQ(graph.AddPacketToInputStream("in", IntAt(1, 6)).code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_TRUE(graph.WaitUntilDone().ok());
}

TEST(CalculatorGraph, CalculatorErrorEndsTheRunAndIsReported)
{
  const int closed_before = g_closed;
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  auto out = graph.AddOutputStreamPoller("out");
  ASSERT_TRUE(graph.StartRun({}).ok());
  // 3 comes out as 6. Then -1 makes the doubling node fail, and out ends with no more packets.
  ASSERT_TRUE(graph.AddPacketToInputStream("in", IntAt(3, 1)).ok());
  ASSERT_TRUE(graph.AddPacketToInputStream("in", IntAt(-1, 2)).ok());
  Packet p;
  ASSERT_TRUE(out->Next(&p));
  EXPECT_EQ(p.Get<int>(), 6);
  EXPECT_FALSE(out->Next(&p));
  EXPECT_TRUE(graph.HasError());
  // Once the graph has failed, new input is refused with the same code as the node's error, not
  // with a precondition error.
  absl::Status add = graph.AddPacketToInputStream("in", IntAt(1, 3));
  EXPECT_EQ(add.code(), absl::StatusCode::kInvalidArgument);
  absl::Status done = graph.WaitUntilDone();
  EXPECT_EQ(done.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_NE(done.message().find("negative"), std::string::npos) << done;
  // The failed node was still closed, exactly once.
  EXPECT_EQ(g_closed, closed_before + 1);
}

TEST(CalculatorGraph, WrongPacketTypeFailsTheNodeWithoutAborting)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  auto out = graph.AddOutputStreamPoller("out");
  ASSERT_TRUE(graph.StartRun({}).ok());
  // The graph input takes a packet of any type. The type check happens inside the node and fails
  // the run there.
  ASSERT_TRUE(graph.AddPacketToInputStream("in", MakePacket<std::string>("x").At(Timestamp(1))).ok());
  Packet p;
  EXPECT_FALSE(out->Next(&p));
  EXPECT_EQ(graph.WaitUntilDone().code(), absl::StatusCode::kInvalidArgument);
}

TEST(CalculatorGraph, StoppedNodeEndsItsStreamsButTheGraphTakesInput)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  auto out = graph.AddOutputStreamPoller("out");
  auto mid = graph.AddOutputStreamPoller("mid");
  ASSERT_TRUE(graph.StartRun({}).ok());
  // 0 stops the doubling node, so mid ends without ever carrying a packet.
  ASSERT_TRUE(graph.AddPacketToInputStream("in", IntAt(0, 1)).ok());
  Packet p;
  EXPECT_FALSE(mid->Next(&p));
  // Input is still accepted after the stop, but nothing reaches out because the pass node's input
  // has ended.
  EXPECT_TRUE(graph.AddPacketToInputStream("in", IntAt(2, 2)).ok());
  EXPECT_FALSE(out->Next(&p));
  ASSERT_TRUE(graph.CloseAllInputStreams().ok());
  EXPECT_TRUE(graph.WaitUntilDone().ok());
}

TEST(CalculatorGraph, OpenFailureStopsStartRun)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph
                  .Initialize(Parse(R"pb(input_stream: "in"
      node { calculator: "TestOpenFailsCalculator" input_stream: "IN:in" })pb"))
                  .ok());
  // Open's failure comes back from StartRun with its code and message, and the graph never starts
  // running.
  absl::Status s = graph.StartRun({});
  EXPECT_EQ(s.code(), absl::StatusCode::kNotFound);
  EXPECT_NE(s.message().find("no model"), std::string::npos) << s;
  EXPECT_FALSE(graph.AddPacketToInputStream("in", IntAt(1, 1)).ok());
  EXPECT_FALSE(graph.CloseInputStream("in").ok());
}

TEST(CalculatorGraph, SidePacketsAreRefused)
{
  CalculatorGraph graph;
  ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
  EXPECT_EQ(graph.StartRun({{"x", MakePacket<int>(1)}}).code(), absl::StatusCode::kInvalidArgument);
}

TEST(CalculatorGraph, DestroyingARunningGraphDrainsItAndPollersOutliveIt)
{
  // The poller is kept outside the graph's scope to show that it stays usable after the graph is
  // destroyed.
  std::unique_ptr<mediapipe::OutputStreamPoller> poller;
  {
    CalculatorGraph graph;
    ASSERT_TRUE(graph.Initialize(Parse(kChain)).ok());
    auto out = graph.AddOutputStreamPoller("out");
    ASSERT_TRUE(out.ok());
    poller = std::make_unique<mediapipe::OutputStreamPoller>(std::move(out).value());
    ASSERT_TRUE(graph.StartRun({}).ok());
    for (int i = 1; i <= 50; ++i)
      ASSERT_TRUE(graph.AddPacketToInputStream("in", IntAt(i, i)).ok());
  }
  // Destroying the running graph waited for all 50 packets to pass through, so every one of them
  // is queued.
  EXPECT_EQ(poller->QueueSize(), 50);
  Packet p;
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(poller->Next(&p));
  EXPECT_FALSE(poller->Next(&p));
}

} // namespace
