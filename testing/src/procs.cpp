/*
 * Records calls that libobs makes to procedures, and lets tests make such calls themselves.
 * record_proc registers a ProcRecorder for a declaration on the global handler or on a given one.
 * libobs then calls ProcRecorder::callback, which copies the calldata into a RecordedCall under
 * the recorder's mutex, wakes the waiters and runs the test's reply on the live calldata. Tests
 * read the copies through count, calls, last, wait_for and RecordedCall's typed getters. ProcCall
 * builds a calldata, calls a procedure on a source's handler or the global one, and reads the
 * outputs back. release_proc_recorders frees every recorder and must only run once the handlers
 * that point at them are gone.
 */
#include "castkit/testing/procs.hpp"

#include <algorithm>
#include <memory>

namespace castkit::testing {

// Copies at most sizeof(int64_t) bytes into a zeroed value, so a 4-byte item fills only the first
// four bytes of v, in the host's byte order.
int64_t CalldataItem::as_int() const
{
  int64_t v = 0;
  std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof(v)));
  return v;
}

// An empty item reads as false, and only the first byte is looked at.
bool CalldataItem::as_bool() const
{
  return !bytes.empty() && bytes[0] != 0;
}

std::optional<std::string> CalldataItem::as_string() const
{
  if (bytes.empty())
    return std::nullopt;
  // The string stops at the first zero byte, or takes every byte when there is none: "ab\0cd"
  // gives "ab".
  auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

// Uses the same partial copy as as_int: a shorter item leaves the remaining bytes of the pointer
// zero.
void *CalldataItem::as_ptr() const
{
  void *p = nullptr;
  std::memcpy(&p, bytes.data(), std::min(bytes.size(), sizeof(p)));
  return p;
}

bool RecordedCall::has(const std::string &name) const
{
  return item(name) != nullptr;
}

const CalldataItem *RecordedCall::item(const std::string &name) const
{
  // The search is linear and the first match wins when a name was recorded twice.
  for (auto &[n, v] : items)
    if (n == name)
      return &v;
  return nullptr;
}

int64_t RecordedCall::get_int(const std::string &name, int64_t fallback) const
{
  const CalldataItem *i = item(name);
  return i ? i->as_int() : fallback;
}

bool RecordedCall::get_bool(const std::string &name, bool fallback) const
{
  const CalldataItem *i = item(name);
  return i ? i->as_bool() : fallback;
}

std::string RecordedCall::get_string(const std::string &name, const std::string &fallback) const
{
  const CalldataItem *i = item(name);
  if (!i)
    return fallback;
  // The fallback is used both for a missing item and for one with no bytes.
  return i->as_string().value_or(fallback);
}

void *RecordedCall::get_ptr(const std::string &name) const
{
  const CalldataItem *i = item(name);
  return i ? i->as_ptr() : nullptr;
}

std::vector<std::string> RecordedCall::names() const
{
  std::vector<std::string> out;
  // Names come in the order libobs laid them out, and duplicates are kept.
  for (auto &[n, v] : items)
    out.push_back(n);
  return out;
}

// libobs lays a calldata block out as a run of entries, each [size_t name size][name with its
// zero][size_t data size][data], ended by a name size of 0.
RecordedCall copy_calldata(const calldata_t *cd)
{
  RecordedCall call;
  // The thread is set even for a null block, which yields a call with no items.
  call.thread = std::this_thread::get_id();
  if (!cd || !cd->stack)
    return call;
  const uint8_t *p = cd->stack;
  const uint8_t *end = cd->stack + cd->size;
  auto read_size = [&](size_t &out) {
    // Refuses to read a size that would run past the end of the block.
    if ((size_t)(end - p) < sizeof(size_t))
      return false;
    std::memcpy(&out, p, sizeof(size_t));
    p += sizeof(size_t);
    return true;
  };
  for (;;) {
    size_t name_size = 0, data_size = 0;
    // A truncated block stops the walk and keeps the items read so far.
    if (!read_size(name_size) || name_size == 0 || (size_t)(end - p) < name_size)
      break;
    // strnlen bounds the name to its recorded size, so a name without its zero cannot run past it.
    std::string name(reinterpret_cast<const char *>(p),
                     strnlen(reinterpret_cast<const char *>(p), name_size));
    p += name_size;
    if (!read_size(data_size) || (size_t)(end - p) < data_size)
      break;
    call.items.emplace_back(std::move(name), CalldataItem{std::vector<uint8_t>(p, p + data_size)});
    p += data_size;
  }
  return call;
}

size_t ProcRecorder::count() const
{
  std::lock_guard lock(mutex_);
  return calls_.size();
}

std::vector<RecordedCall> ProcRecorder::calls() const
{
  std::lock_guard lock(mutex_);
  return calls_;
}

RecordedCall ProcRecorder::last() const
{
  std::lock_guard lock(mutex_);
  // Gives an empty call with no items when nothing has been recorded since the last clear.
  return calls_.empty() ? RecordedCall{} : calls_.back();
}

void ProcRecorder::clear()
{
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void ProcRecorder::set_reply(Reply reply)
{
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

bool ProcRecorder::wait_for(size_t n, std::chrono::milliseconds timeout) const
{
  std::unique_lock lock(mutex_);
  // The predicate is checked before any wait, so it returns true at once if n calls are already
  // there. It counts only the calls since the last clear.
  return cv_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
}

void ProcRecorder::callback(void *data, calldata_t *cd)
{
  auto *self = static_cast<ProcRecorder *>(data);
  // Copied before the lock is taken, so the mutex is held only for the push.
  RecordedCall call = copy_calldata(cd);
  Reply reply;
  {
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(std::move(call));
    // The reply is copied under the lock and called after the lock is released. A reply that uses
    // this recorder (count, set_reply) would otherwise block on the non-recursive mutex. Waiters
    // can therefore wake before the reply has written its outputs.
    reply = self->reply_;
  }
  self->cv_.notify_all();
  if (reply)
    reply(cd);
}

namespace {

// The name of a declaration "ret name(args)": the word before the parenthesis.
std::string declaration_name(const std::string &declaration)
{
  // "void frob (in int x)" gives head "void frob" after the trim, and the result "frob". With no
  // '(' the whole string is taken.
  size_t paren = declaration.find('(');
  std::string head = declaration.substr(0, paren);
  while (!head.empty() && head.back() == ' ')
    head.pop_back();
  size_t space = head.find_last_of(' ');
  return space == std::string::npos ? head : head.substr(space + 1);
}

std::mutex registry_mutex;
// libobs keeps pointing at a recorder until it shuts down: the recorders are owned here and
// freed by release_proc_recorders(), once the procedure handlers are gone.
std::vector<std::unique_ptr<ProcRecorder>> recorders;
// The global handler's recorders by name.
std::map<std::pair<proc_handler_t *, std::string>, ProcRecorder *> global_recorders;

} // namespace

ProcRecorder &record_proc(const std::string &declaration, ProcRecorder::Reply reply, proc_handler_t *ph)
{
  proc_handler_t *global = obs_get_proc_handler();
  if (!ph)
    ph = global;
  std::string name = declaration_name(declaration);
  std::lock_guard lock(registry_mutex);
  // A source's handler goes away with the source and its address may come back for another
  // one: only the global handler's recorders are shared.
  ProcRecorder *fresh = nullptr;
  // operator[] inserts a null entry on first use, and filling the reference fills the map. For any
  // other handler the slot is the local one, so each call makes a new recorder.
  auto &slot = ph == global ? global_recorders[{ph, name}] : fresh;
  if (!slot) {
    recorders.push_back(std::make_unique<ProcRecorder>());
    slot = recorders.back().get();
    slot->name_ = name;
    // The handler is added only when a recorder is made, so a repeated call for a global name
    // reuses the registration.
    proc_handler_add(ph, declaration.c_str(), &ProcRecorder::callback, slot);
  }
  // A reused recorder drops the calls of its earlier use and takes the new reply.
  slot->clear();
  slot->set_reply(std::move(reply));
  return *slot;
}

void release_proc_recorders()
{
  std::vector<std::unique_ptr<ProcRecorder>> gone;
  {
    std::lock_guard lock(registry_mutex);
    global_recorders.clear();
    // The recorders are destroyed when gone leaves scope, after registry_mutex is released.
    gone.swap(recorders);
  }
}

ProcCall::ProcCall(std::string name) : name_(std::move(name))
{
  // The calldata lives as long as the ProcCall, which frees it in the destructor.
  calldata_init(&cd_);
}

ProcCall::~ProcCall()
{
  calldata_free(&cd_);
}

ProcCall &ProcCall::on(obs_source_t *source)
{
  target_ = source;
  return *this;
}

ProcCall &ProcCall::set_int(const char *name, int64_t value)
{
  calldata_set_int(&cd_, name, (long long)value);
  return *this;
}

ProcCall &ProcCall::set_bool(const char *name, bool value)
{
  calldata_set_bool(&cd_, name, value);
  return *this;
}

ProcCall &ProcCall::set_string(const char *name, const char *value)
{
  calldata_set_string(&cd_, name, value);
  return *this;
}

ProcCall &ProcCall::set_ptr(const char *name, const void *value)
{
  calldata_set_ptr(&cd_, name, const_cast<void *>(value));
  return *this;
}

ProcCall &ProcCall::set_data(const char *name, const void *data, size_t size)
{
  calldata_set_data(&cd_, name, data, size);
  return *this;
}

bool ProcCall::call()
{
  // Without on(), the call goes to the global handler.
  proc_handler_t *ph = target_ ? obs_source_get_proc_handler(target_) : obs_get_proc_handler();
  // False both when there is no handler and when the call fails.
  return ph && proc_handler_call(ph, name_.c_str(), &cd_);
}

int64_t ProcCall::get_int(const char *name, int64_t fallback) const
{
  long long v = 0;
  // The fallback is used when the item is absent.
  return calldata_get_int(&cd_, name, &v) ? v : fallback;
}

bool ProcCall::get_bool(const char *name, bool fallback) const
{
  bool v = false;
  return calldata_get_bool(&cd_, name, &v) ? v : fallback;
}

std::string ProcCall::get_string(const char *name, const std::string &fallback) const
{
  const char *v = nullptr;
  return calldata_get_string(&cd_, name, &v) && v ? std::string(v) : fallback;
}

void *ProcCall::get_ptr(const char *name) const
{
  return calldata_ptr(&cd_, name);
}

} // namespace castkit::testing
