// A graph of calculators built from a CalculatorGraphConfig and run on a worker thread of its
// own. Packets added to the graph's input streams are processed in order, one timestamp at a
// time, through the nodes in dependency order; output streams are read with pollers.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "mediapipe/framework/calculator.pb.h"
#include "mediapipe/framework/output_stream_poller.h"
#include "mediapipe/framework/packet.h"

namespace mediapipe {

namespace internal {
class GraphState;
}

class CalculatorGraph {
public:
  CalculatorGraph();
  // A running graph has its input streams closed and is waited for.
  ~CalculatorGraph();
  CalculatorGraph(const CalculatorGraph &) = delete;
  CalculatorGraph &operator=(const CalculatorGraph &) = delete;

  // Checks and takes the configuration; a graph accepts only one.
  absl::Status Initialize(const CalculatorGraphConfig &config);

  // A poller on any stream of the graph; only between Initialize and StartRun.
  absl::StatusOr<OutputStreamPoller> AddOutputStreamPoller(const std::string &stream_name,
                                                           bool observe_timestamp_bounds = false);

  // Opens every calculator and starts the worker. Side packets and headers are not used by the
  // calculators of this graph and must be empty.
  absl::Status StartRun(const std::map<std::string, Packet> &extra_side_packets,
                        const std::map<std::string, Packet> &stream_headers = {});

  // Queues a packet on a graph input stream; timestamps must increase strictly per stream.
  absl::Status AddPacketToInputStream(const std::string &stream_name, const Packet &packet);
  absl::Status AddPacketToInputStream(const std::string &stream_name, Packet &&packet);

  // No more packets on that stream. Closing a closed stream is no error.
  absl::Status CloseInputStream(const std::string &stream_name);
  absl::Status CloseAllInputStreams();

  // Waits until every input stream is closed and all queued packets went through the graph,
  // then closes the calculators. The first error of the run, else OK.
  absl::Status WaitUntilDone();

  bool HasError() const;

private:
  std::unique_ptr<internal::GraphState> state_;
};

} // namespace mediapipe
