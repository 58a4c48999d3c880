#pragma once
// The web-bundle flow: on dist_thread, a pass at start and then every interval or on request
// (check, download, unpack, swap of base/dist), each followed by the refresh calls and the
// requested pass's notification.

#include "codes.hpp"
#include "service_hooks.hpp"
#include "sibling_caller.hpp"

#include "common/net/curl_wrapper.hpp"
#include "common/util/worker.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace quintar::pu {

class DistFlow {
public:
  explicit DistFlow(ServiceHooks hooks);
  ~DistFlow(); // stops
  DistFlow(const DistFlow &) = delete;
  DistFlow &operator=(const DistFlow &) = delete;

  // Starts dist_thread; nothing after a stop.
  void start();
  // Ends the wait and cancels the running request or unpacking; returns at once.
  void request_stop();
  // Waits for dist_thread to end (nothing from it).
  void join();
  void stop()
  {
    request_stop();
    join();
  }
  bool stopped() const { return dist_thread_.stop_requested(); }

  // Starts a pass now, or at the end of the running one; it reports its result.
  void request_dist_refresh();

  // One step each (the thread runs them; tests call them directly).
  int doRequest(bool &has_update);
  int update_dist(bool &has_update);
  // The follow-up of a pass: refresh calls and the requested pass's notification.
  void dist_follow_up(int code, bool has_update);

  // dist_thread's own state, readable by tests between passes.
  const std::string &dist_version() const { return dist_version_; }
  const std::string &installed_dist_version() const { return installed_dist_version_; }
  bool first_run() const { return first_run_.load(); }

private:
  void dist_work();

  ServiceHooks hooks_;
  SiblingCaller siblings_;

  std::string dist_version_;
  std::string dist_url_;
  CurlWrapper dist_client_{30};
  std::atomic<bool> first_run_{true}; // dist_thread's; atomic so it can be observed
  std::string installed_dist_version_;
  std::atomic<bool> refresh_requested_{false};
  std::atomic<uint64_t> refresh_requests_{0}; // counts requests, so a failed pass waits for a new one

  Worker dist_thread_; // last, so it ends before anything it uses goes
};

} // namespace quintar::pu
