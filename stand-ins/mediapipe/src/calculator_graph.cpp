/*
 * Implements CalculatorGraph through GraphState, whose shared state is guarded by one mutex.
 * Initialize parses and checks every stream spec, records which node produces each stream and
 * sorts the nodes into dependency order. Pollers are attached next, then StartRun opens each
 * calculator and starts one worker thread. Callers queue input packets and close inputs, while the
 * worker takes queued packets one at a time, pushes each through the ordered nodes and hands
 * outputs to pollers. Once the inputs are closed and the queue is empty, or a node fails, the
 * worker closes every calculator, ends all poller queues and marks the run finished.
 */
#include "mediapipe/framework/calculator_graph.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "mediapipe/framework/calculator_base.h"
#include "packet_queue.h"

namespace mediapipe {

namespace internal {

namespace {

struct StreamSpec {
  std::string tag;
  std::string name;
};

bool IsStreamName(const std::string &s)
{
  // Stream names are lower-case letters, digits and _, not starting with a digit: "hand_landmarks"
  // passes, "2d" and "Hand" fail; IsTag applies the same rule with upper-case letters.
  if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
    return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

bool IsTag(const std::string &s)
{
  if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
    return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// "TAG:name" or "name".
absl::Status ParseStreamSpec(const std::string &text, StreamSpec *spec)
{
  // Splits at the first colon: "LANDMARKS:hand_landmarks" gives tag LANDMARKS and name
  // hand_landmarks. Any later colon stays in the name and fails the name check, and without a
  // colon the tag is left empty.
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    spec->tag.clear();
    spec->name = text;
  } else {
    spec->tag = text.substr(0, colon);
    spec->name = text.substr(colon + 1);
    if (!IsTag(spec->tag))
      return absl::InvalidArgumentError("stream \"" + text +
                                        "\": the tag must be upper-case letters, digits and _");
  }
  if (!IsStreamName(spec->name))
    return absl::InvalidArgumentError("stream \"" + text +
                                      "\": the name must be lower-case letters, digits and _");
  return absl::OkStatus();
}

absl::Status WithContext(const absl::Status &status, const std::string &context)
{
  // Keeps the status code and only prefixes the message, so callers can still test the code.
  return absl::Status(status.code(), context + ": " + std::string(status.message()));
}

} // namespace

class GraphState {
public:
  ~GraphState()
  {
    // Clearing open_inputs_ releases the worker's wait, so it processes what is queued, closes the
    // calculators and exits; the join must finish before the members the worker uses are
    // destroyed.
    bool running;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running = run_state_ == RunState::kRunning;
      open_inputs_.clear();
    }
    cv_.notify_all();
    if (running || worker_.joinable())
      Join();
  }

  absl::Status Initialize(const CalculatorGraphConfig &config)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_)
      return absl::FailedPreconditionError("CalculatorGraph can be initialized only once.");

    std::set<std::string> graph_inputs;
    std::map<std::string, int> producer; // stream -> node index, -1 for a graph input
    for (const std::string &text : config.input_stream()) {
      StreamSpec spec;
      if (absl::Status s = ParseStreamSpec(text, &spec); !s.ok())
        return WithContext(s, "graph input_stream");
      // A graph input counts as a producer, so no node may output a stream with the same name.
      if (!producer.emplace(spec.name, -1).second)
        return absl::InvalidArgumentError("stream \"" + spec.name + "\" is produced more than once");
      graph_inputs.insert(spec.name);
    }

    std::vector<NodeInfo> nodes(static_cast<size_t>(config.node_size()));
    for (int i = 0; i < config.node_size(); ++i) {
      const auto &node = config.node(i);
      NodeInfo &info = nodes[static_cast<size_t>(i)];
      info.index = i;
      info.label = node.name().empty() ? "[" + node.calculator() + ", node " + std::to_string(i) + "]"
                                       : "[" + node.name() + "]";
      // This calculator only proves the name is registered and is discarded at once; StartRun
      // creates the instances that run.
      if (CreateCalculator(node.calculator()) == nullptr)
        return absl::NotFoundError("No registered calculator found for \"" + node.calculator() +
                                   "\" in node " + info.label);
      for (const std::string &text : node.input_stream()) {
        StreamSpec spec;
        if (absl::Status s = ParseStreamSpec(text, &spec); !s.ok())
          return WithContext(s, "node " + info.label);
        // An untagged stream gets an empty tag, so a node can have only one untagged input, and
        // the same check limits it to one untagged output.
        if (!info.input_tags.emplace(spec.tag, spec.name).second)
          return absl::InvalidArgumentError("node " + info.label + " has two input streams tagged \"" +
                                            spec.tag + "\"");
        info.inputs.push_back(spec.name);
      }
      for (const std::string &text : node.output_stream()) {
        StreamSpec spec;
        if (absl::Status s = ParseStreamSpec(text, &spec); !s.ok())
          return WithContext(s, "node " + info.label);
        if (!info.output_tags.emplace(spec.tag, spec.name).second)
          return absl::InvalidArgumentError("node " + info.label + " has two output streams tagged \"" +
                                            spec.tag + "\"");
        if (!producer.emplace(spec.name, i).second)
          return absl::InvalidArgumentError("stream \"" + spec.name + "\" is produced more than once");
        info.outputs.push_back(spec.name);
      }
    }

    // Dependency order: a node runs after the nodes that produce its inputs.
    std::vector<int> pending(nodes.size(), 0);
    // consumers[p] lists the nodes fed by node p, once per such input, and pending counts each
    // node's inputs produced by other nodes; graph inputs add nothing. Example: node 0 outputs x,
    // node 1 reads x and a graph input, so pending[1] is 1.
    std::vector<std::vector<int>> consumers(nodes.size());
    for (const NodeInfo &info : nodes) {
      for (const std::string &in : info.inputs) {
        auto it = producer.find(in);
        if (it == producer.end())
          return absl::InvalidArgumentError("input stream \"" + in + "\" of node " + info.label +
                                            " is produced by nothing");
        if (it->second >= 0) {
          ++pending[static_cast<size_t>(info.index)];
          consumers[static_cast<size_t>(it->second)].push_back(info.index);
        }
      }
    }
    std::vector<NodeInfo> ordered;
    std::deque<int> ready;
    // Kahn's algorithm: nodes with no node-produced inputs start in config order, and a consumer
    // becomes ready when its last producer has been placed.
    for (size_t i = 0; i < nodes.size(); ++i)
      if (pending[i] == 0)
        ready.push_back(static_cast<int>(i));
    while (!ready.empty()) {
      const int i = ready.front();
      ready.pop_front();
      ordered.push_back(nodes[static_cast<size_t>(i)]);
      for (int c : consumers[static_cast<size_t>(i)])
        if (--pending[static_cast<size_t>(c)] == 0)
          ready.push_back(c);
    }
    // Nodes left out of ordered still wait on one another, which only a cycle can cause.
    if (ordered.size() != nodes.size())
      return absl::InvalidArgumentError("the graph has a cycle");

    for (const std::string &text : config.output_stream()) {
      StreamSpec spec;
      if (absl::Status s = ParseStreamSpec(text, &spec); !s.ok())
        return WithContext(s, "graph output_stream");
      if (producer.count(spec.name) == 0)
        return absl::InvalidArgumentError("graph output stream \"" + spec.name + "\" is produced by nothing");
    }

    // State is stored only after every check passed, so a failed Initialize leaves the graph
    // uninitialized and it may be tried again.
    config_ = config;
    nodes_ = std::move(ordered);
    graph_inputs_ = std::move(graph_inputs);
    for (const auto &[stream, node] : producer)
      streams_.insert(stream);
    initialized_ = true;
    return absl::OkStatus();
  }

  absl::StatusOr<std::shared_ptr<PacketQueue>> AddPoller(const std::string &stream)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_)
      return absl::FailedPreconditionError("the graph is not initialized");
    // Pollers must exist before the worker starts, because the worker reads pollers_ without the
    // lock.
    if (run_state_ != RunState::kIdle)
      return absl::FailedPreconditionError("pollers must be added before the graph runs");
    if (streams_.count(stream) == 0)
      return absl::NotFoundError("the graph has no stream \"" + stream + "\"");
    auto queue = std::make_shared<PacketQueue>();
    // Several pollers on one stream each get their own queue and receive every packet.
    pollers_[stream].push_back(queue);
    return queue;
  }

  absl::Status StartRun(const std::map<std::string, Packet> &side_packets,
                        const std::map<std::string, Packet> &headers)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_)
      return absl::FailedPreconditionError("the graph is not initialized");
    if (run_state_ != RunState::kIdle)
      return absl::FailedPreconditionError("the graph has already been run");
    if (!side_packets.empty())
      return absl::InvalidArgumentError("this graph takes no input side packets");
    if (!headers.empty())
      return absl::InvalidArgumentError("this graph takes no stream headers");

    // Everything the worker uses is built here, before it starts.
    std::vector<std::unique_ptr<CalculatorBase>> calculators;
    std::vector<std::unique_ptr<CalculatorContext>> contexts;
    // Calculators are created and opened in dependency order at the Unstarted timestamp with no
    // input packets; whatever they emit in Open is discarded.
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const NodeInfo &info = nodes_[i];
      const auto &node = config_.node(info.index);
      calculators.push_back(CreateCalculator(node.calculator()));
      contexts.push_back(std::make_unique<CalculatorContext>(node, info.input_tags, info.output_tags));
      contexts.back()->SetInputs(Timestamp::Unstarted(), {});
      absl::Status s = calculators.back()->Open(contexts.back().get());
      contexts.back()->TakeEmitted();
      // On failure the calculators already opened are closed and run_state_ stays idle, so
      // StartRun may be called again.
      if (!s.ok()) {
        for (size_t j = 0; j < i; ++j)
          calculators[j]->Close(contexts[j].get()).IgnoreError();
        return WithContext(s, "Calculator::Open() for node " + info.label + " failed");
      }
    }
    calculators_ = std::move(calculators);
    contexts_ = std::move(contexts);
    // These are set under the lock before the thread starts; from then on only the worker touches
    // calculators_, contexts_, stopped_ and ended_.
    stopped_.assign(nodes_.size(), false);
    open_inputs_ = graph_inputs_;
    run_state_ = RunState::kRunning;
    worker_ = std::thread(&GraphState::Run, this);
    return absl::OkStatus();
  }

  absl::Status AddPacket(const std::string &stream, Packet packet)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // After a failure, every further packet gets the first error of the run back.
      if (!error_.ok())
        return error_;
      if (run_state_ == RunState::kIdle)
        return absl::FailedPreconditionError("the graph is not running");
      if (run_state_ == RunState::kFinished)
        return absl::FailedPreconditionError("the graph has finished");
      if (graph_inputs_.count(stream) == 0)
        return absl::NotFoundError("the graph has no input stream \"" + stream + "\"");
      if (open_inputs_.count(stream) == 0)
        return absl::FailedPreconditionError("input stream \"" + stream + "\" is closed");
      if (packet.IsEmpty())
        return absl::InvalidArgumentError("empty packet for input stream \"" + stream + "\"");
      const Timestamp ts = packet.Timestamp();
      if (!ts.IsRangeValue())
        return absl::InvalidArgumentError("packet for input stream \"" + stream + "\" has the timestamp " +
                                          ts.DebugString());
      auto last = last_timestamp_.find(stream);
      // Timestamps must rise strictly per stream: after 100 another 100 is refused and 101
      // accepted. Each stream is checked on its own, while all streams share one queue in arrival
      // order.
      if (last != last_timestamp_.end() && ts <= last->second)
        return absl::InvalidArgumentError("packet timestamp mismatch on input stream \"" + stream + "\": " +
                                          ts.DebugString() + " is not after " + last->second.DebugString());
      // The bound moves only once every check has passed, so a refused packet does not change it.
      last_timestamp_[stream] = ts;
      queue_.emplace_back(stream, std::move(packet));
    }
    cv_.notify_all();
    return absl::OkStatus();
  }

  absl::Status CloseInput(const std::string *stream)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (run_state_ == RunState::kIdle)
        return absl::FailedPreconditionError("the graph is not running");
      // A null stream means all inputs; erasing a stream that is already closed does nothing, so
      // closing twice is no error.
      if (stream == nullptr) {
        open_inputs_.clear();
      } else {
        if (graph_inputs_.count(*stream) == 0)
          return absl::NotFoundError("the graph has no input stream \"" + *stream + "\"");
        open_inputs_.erase(*stream);
      }
    }
    cv_.notify_all();
    return absl::OkStatus();
  }

  absl::Status WaitUntilDone()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (run_state_ == RunState::kIdle)
        return absl::FailedPreconditionError("the graph was not started");
    }
    // Join runs without mutex_ held, because the worker takes mutex_ while it finishes.
    Join();
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

  bool HasError()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return !error_.ok();
  }

private:
  enum class RunState { kIdle, kRunning, kFinished };

  struct NodeInfo {
    int index = 0;
    std::string label;
    std::map<std::string, std::string> input_tags;  // tag -> stream
    std::map<std::string, std::string> output_tags; // tag -> stream
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };

  void Join()
  {
    // join_mutex_ keeps the destructor and WaitUntilDone, or two waiting threads, from joining the
    // same thread at once; a later caller finds it no longer joinable.
    std::lock_guard<std::mutex> lock(join_mutex_);
    if (worker_.joinable())
      worker_.join();
  }

  void RecordError(const absl::Status &status)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.ok())
      error_ = status;
  }

  void Deliver(const std::string &stream, const Packet &packet)
  {
    auto it = pollers_.find(stream);
    if (it == pollers_.end())
      return;
    for (const auto &queue : it->second)
      queue->Push(packet);
  }

  void EndStream(const std::string &stream)
  {
    auto it = pollers_.find(stream);
    if (it == pollers_.end())
      return;
    for (const auto &queue : it->second)
      queue->Close();
  }

  // A stopped node ends its output streams; a node whose inputs have all ended stops as well.
  void StopNode(size_t index)
  {
    stopped_[index] = true;
    for (const std::string &out : nodes_[index].outputs) {
      ended_.insert(out);
      EndStream(out);
    }
    // Only later nodes are checked, which suffices because nodes_ is in dependency order. Graph
    // inputs never enter ended_, so a node reading one never stops this way. Example: if node 0
    // stops and node 1 reads only its output, node 1 stops as well and its own outputs end in
    // turn.
    for (size_t i = index + 1; i < nodes_.size(); ++i) {
      if (stopped_[i] || nodes_[i].inputs.empty())
        continue;
      bool all_ended = true;
      for (const std::string &in : nodes_[i].inputs)
        all_ended = all_ended && ended_.count(in) != 0;
      if (all_ended)
        StopNode(i);
    }
  }

  // Runs one input packet through every node that has an input at its timestamp. False on error.
  bool ProcessPacket(const std::string &stream, const Packet &packet)
  {
    const Timestamp ts = packet.Timestamp();
    // Maps each stream to its packet at this timestamp: the input first, then every output as it
    // is emitted, so later nodes in the order see what earlier nodes produced at the same
    // timestamp.
    std::map<std::string, Packet> current{{stream, packet}};
    Deliver(stream, packet);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (stopped_[i])
        continue;
      const NodeInfo &info = nodes_[i];
      bool has_input = false;
      for (const std::string &in : info.inputs)
        has_input = has_input || current.count(in) != 0;
      // A node runs only when at least one of its inputs has a packet now; its other inputs read
      // as empty.
      if (!has_input)
        continue;
      CalculatorContext &cc = *contexts_[i];
      cc.SetInputs(ts, current);
      absl::Status status = calculators_[i]->Process(&cc);
      // Emitted packets keep the timestamp the calculator gave them and are delivered even when
      // Process then returns a stop or an error.
      for (auto &[out, p] : cc.TakeEmitted()) {
        current[out] = p;
        Deliver(out, p);
      }
      if (tool::IsStatusStop(status)) {
        StopNode(i);
      } else if (!status.ok()) {
        RecordError(WithContext(status, "Calculator::Process() for node " + info.label + " failed"));
        // An error ends the run: the worker takes no more packets and whatever is still queued is
        // dropped.
        return false;
      }
    }
    return true;
  }

  void Run()
  {
    for (;;) {
      std::pair<std::string, Packet> item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Wakes for a packet or once every input is closed; queued packets are still processed
        // after closing, since the loop breaks only on an empty queue.
        cv_.wait(lock, [this] { return !queue_.empty() || open_inputs_.empty(); });
        if (queue_.empty())
          break;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!ProcessPacket(item.first, item.second))
        break;
    }
    // Every calculator is closed, stopped ones included, at timestamp Done with no inputs; packets
    // emitted in Close are discarded, and a Close error is kept only if no earlier error exists.
    for (size_t i = 0; i < nodes_.size(); ++i) {
      CalculatorContext &cc = *contexts_[i];
      cc.SetInputs(Timestamp::Done(), {});
      absl::Status status = calculators_[i]->Close(&cc);
      cc.TakeEmitted();
      if (!status.ok())
        RecordError(WithContext(status, "Calculator::Close() for node " + nodes_[i].label + " failed"));
    }
    // Ending every poller queue lets Next return false once its queue is empty.
    for (const auto &[stream, queues] : pollers_)
      EndStream(stream);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
      // run_state_ never returns to idle, so a graph runs only once and further packets are
      // refused.
      run_state_ = RunState::kFinished;
    }
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::mutex join_mutex_;

  // Fixed once initialized (pollers: once running).
  bool initialized_ = false;
  CalculatorGraphConfig config_;
  std::vector<NodeInfo> nodes_;
  std::set<std::string> graph_inputs_;
  std::set<std::string> streams_;
  std::map<std::string, std::vector<std::shared_ptr<PacketQueue>>> pollers_;

  // Guarded by mutex_.
  RunState run_state_ = RunState::kIdle;
  std::deque<std::pair<std::string, Packet>> queue_;
  std::set<std::string> open_inputs_;
  std::map<std::string, Timestamp> last_timestamp_;
  absl::Status error_;

  // The worker's own once it runs.
  std::vector<std::unique_ptr<CalculatorBase>> calculators_;
  std::vector<std::unique_ptr<CalculatorContext>> contexts_;
  std::vector<bool> stopped_;
  // Outputs of stopped nodes; filled only by StopNode.
  std::set<std::string> ended_;
  std::thread worker_;
};

} // namespace internal

CalculatorGraph::CalculatorGraph() : state_(std::make_unique<internal::GraphState>()) {}

// Destroying state_ runs GraphState's destructor, which closes the inputs and joins the worker.
CalculatorGraph::~CalculatorGraph() = default;

absl::Status CalculatorGraph::Initialize(const CalculatorGraphConfig &config)
{
  return state_->Initialize(config);
}

// observe_timestamp_bounds is accepted and ignored.
absl::StatusOr<OutputStreamPoller> CalculatorGraph::AddOutputStreamPoller(const std::string &stream_name,
                                                                          bool /*observe_timestamp_bounds*/)
{
  auto queue = state_->AddPoller(stream_name);
  if (!queue.ok())
    return queue.status();
  return OutputStreamPoller(std::move(queue).value());
}

absl::Status CalculatorGraph::StartRun(const std::map<std::string, Packet> &extra_side_packets,
                                       const std::map<std::string, Packet> &stream_headers)
{
  return state_->StartRun(extra_side_packets, stream_headers);
}

absl::Status CalculatorGraph::AddPacketToInputStream(const std::string &stream_name, const Packet &packet)
{
  return state_->AddPacket(stream_name, packet);
}

absl::Status CalculatorGraph::AddPacketToInputStream(const std::string &stream_name, Packet &&packet)
{
  return state_->AddPacket(stream_name, std::move(packet));
}

absl::Status CalculatorGraph::CloseInputStream(const std::string &stream_name)
{
  return state_->CloseInput(&stream_name);
}

absl::Status CalculatorGraph::CloseAllInputStreams()
{
  return state_->CloseInput(nullptr);
}

absl::Status CalculatorGraph::WaitUntilDone()
{
  return state_->WaitUntilDone();
}

bool CalculatorGraph::HasError() const
{
  return state_->HasError();
}

} // namespace mediapipe
