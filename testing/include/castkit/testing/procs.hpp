#pragma once
// Procedure recorders and typed procedure calls.
//
// ProcRecorder stands in for a sibling component's procedure: it registers a declaration such as
// "void __quintar_feedback_ForwardJSMessage()" on the global procedure handler (or a source's)
// and records a copy of every call's calldata. An optional reply writes into the live calldata
// (for example into the caller's "result" buffer) before the call returns.
//
// libobs cannot remove a procedure: a recorder's registration lasts as long as libobs runs, so
// record_proc() hands out one recorder per (handler, name) and a second call returns the same one,
// cleared. A binary that needs a procedure to be absent never registers it. The recorders are
// freed after libobs has shut down (ObsHost::shutdown calls release_proc_recorders()).
//
// ProcCall builds a calldata block with the suite's widths (integers 8 bytes, booleans 1 byte,
// strings with their terminating zero, pointers 8 bytes), calls a procedure by name and reads
// what the callee wrote.

#include <obs.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace castkit::testing {

// One calldata item copied byte for byte; read it as the type the caller stored.
struct CalldataItem {
  std::vector<uint8_t> bytes;

  int64_t as_int() const;                       // 8 bytes, signed
  bool as_bool() const;                         // 1 byte
  std::optional<std::string> as_string() const; // up to the zero; nullopt for an empty (null) entry
  void *as_ptr() const;                         // 8 bytes
};

// All items of one call, in the order they sit in the block.
struct RecordedCall {
  std::vector<std::pair<std::string, CalldataItem>> items;
  std::thread::id thread;

  bool has(const std::string &name) const;
  const CalldataItem *item(const std::string &name) const;
  // Typed reads; a missing item gives the fallback.
  int64_t get_int(const std::string &name, int64_t fallback = 0) const;
  bool get_bool(const std::string &name, bool fallback = false) const;
  std::string get_string(const std::string &name, const std::string &fallback = {}) const;
  void *get_ptr(const std::string &name) const;
  std::vector<std::string> names() const;
};

// Copies every item of a calldata block.
RecordedCall copy_calldata(const calldata_t *cd);

class ProcRecorder {
public:
  ProcRecorder() = default;
  ProcRecorder(const ProcRecorder &) = delete;
  ProcRecorder &operator=(const ProcRecorder &) = delete;

  // Runs inside the call, after the calldata was recorded; may write into it.
  using Reply = std::function<void(calldata_t *cd)>;

  const std::string &name() const { return name_; }
  size_t count() const;
  std::vector<RecordedCall> calls() const;
  RecordedCall last() const; // empty when there was no call
  void clear();
  void set_reply(Reply reply);
  // Waits until at least n calls were recorded.
  bool wait_for(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
  friend ProcRecorder &record_proc(const std::string &declaration, ProcRecorder::Reply reply,
                                   proc_handler_t *ph);
  static void callback(void *data, calldata_t *cd);

  std::string name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedCall> calls_;
  Reply reply_;
};

// Registers and returns the recorder of a procedure; ph null means the global procedure handler.
// On the global handler a second call with the same name returns the same recorder, cleared and
// with the new reply. On a source's handler each call registers a new recorder (call it once per source).
ProcRecorder &record_proc(const std::string &declaration, ProcRecorder::Reply reply = {},
                          proc_handler_t *ph = nullptr);

// Frees every recorder and what it recorded. Only once no procedure handler can call them any
// more, i.e. after obs_shutdown(); references from record_proc() dangle afterwards.
void release_proc_recorders();

// Writes a value through a pointer item of the calldata (the caller's out-buffer); does nothing
// when the item is missing or null. Example: write_through<int32_t>(cd, "result", 4455).
template <typename T> bool write_through(calldata_t *cd, const char *name, const T &value)
{
  void *p = calldata_ptr(cd, name);
  if (!p)
    return false;
  std::memcpy(p, &value, sizeof(T));
  return true;
}

class ProcCall {
public:
  // Calls on the global handler, or on a source's own handler with on().
  explicit ProcCall(std::string name);
  ~ProcCall();
  ProcCall(const ProcCall &) = delete;
  ProcCall &operator=(const ProcCall &) = delete;

  ProcCall &on(obs_source_t *source);
  ProcCall &set_int(const char *name, int64_t value);        // 8 bytes
  ProcCall &set_bool(const char *name, bool value);          // 1 byte
  ProcCall &set_string(const char *name, const char *value); // strlen + 1; null -> 0 bytes
  ProcCall &set_string(const char *name, const std::string &value) { return set_string(name, value.c_str()); }
  ProcCall &set_ptr(const char *name, const void *value); // 8 bytes
  ProcCall &set_data(const char *name, const void *data, size_t size);

  // false when there is no handler or no such procedure.
  bool call();

  int64_t get_int(const char *name, int64_t fallback = 0) const;
  bool get_bool(const char *name, bool fallback = false) const;
  std::string get_string(const char *name, const std::string &fallback = {}) const;
  void *get_ptr(const char *name) const;
  calldata_t *calldata() { return &cd_; }

private:
  std::string name_;
  obs_source_t *target_ = nullptr;
  calldata_t cd_;
};

} // namespace castkit::testing
