#pragma once
// Binds a tracking library at run time by its exact path. Destroying a loader never unloads
// its library: only Unload does.

#include "common/platform/dynlib.hpp"

#include <memory>
#include <string>

namespace DynamicModuleLoaderSpace {

class DynamicModuleLoader {
public:
  DynamicModuleLoader() = default;
  DynamicModuleLoader(const DynamicModuleLoader &) = delete;
  DynamicModuleLoader &operator=(const DynamicModuleLoader &) = delete;
  virtual ~DynamicModuleLoader();

  // Loads the library file at path; false without asking the system when the file cannot be
  // opened for reading (so a missing file is never searched for by name).
  bool Load(const std::string &path);
  // The exported symbol, or null (also without a loaded library).
  void *GetProc(const std::string &name) const;
  // False without a library or when the system refuses to unload it.
  bool Unload();
  bool IsLoaded() const { return loaded_; }

private:
  std::unique_ptr<quintar::platform::DynamicLibrary> module_;
  bool loaded_ = false;
};

} // namespace DynamicModuleLoaderSpace
