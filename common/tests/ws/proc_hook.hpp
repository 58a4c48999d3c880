#pragma once
// Test procedures on libobs's global procedure handler: hook(name, fn) makes "name" call fn
// with the calldata; a later hook of the same name replaces fn, unhook makes it do nothing.
// (libobs cannot remove a procedure, so each name is registered once per process.)

#include <obs.h>

#include <functional>
#include <map>
#include <string>

namespace ws_test {

using ProcFn = std::function<void(calldata_t *)>;

inline std::map<std::string, ProcFn> &proc_hooks()
{
  static std::map<std::string, ProcFn> hooks;
  return hooks;
}

inline void proc_hook_entry(void *data, calldata_t *cd)
{
  auto *fn = static_cast<ProcFn *>(data);
  if (*fn)
    (*fn)(cd);
}

inline void hook(const std::string &name, ProcFn fn)
{
  auto [it, added] = proc_hooks().try_emplace(name);
  it->second = std::move(fn);
  if (added)
    proc_handler_add(obs_get_proc_handler(), ("void " + name + "()").c_str(), proc_hook_entry, &it->second);
}

inline void unhook(const std::string &name)
{
  auto it = proc_hooks().find(name);
  if (it != proc_hooks().end())
    it->second = nullptr;
}

// Unhooks on scope exit.
struct ScopedHook {
  ScopedHook(std::string n, ProcFn fn) : name(std::move(n)) { hook(name, std::move(fn)); }
  ~ScopedHook() { unhook(name); }
  std::string name;
};

} // namespace ws_test
