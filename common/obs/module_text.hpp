#pragma once
// A plug-in's locale texts as its core library reads them. obs_module_text lives in the thin
// module, so the module installs it at load; until then every key reads as itself.

#include <atomic>

namespace quintar {

using ModuleTextLookup = const char *(*)(const char *key);

inline std::atomic<ModuleTextLookup> &module_text_lookup()
{
  static std::atomic<ModuleTextLookup> lookup{nullptr};
  return lookup;
}

inline void set_module_text_lookup(ModuleTextLookup lookup)
{
  module_text_lookup().store(lookup);
}

// The text of key; the key itself without a lookup or a text.
inline const char *module_text(const char *key)
{
  const ModuleTextLookup lookup = module_text_lookup().load();
  const char *text = lookup ? lookup(key) : nullptr;
  return text ? text : key;
}

} // namespace quintar
