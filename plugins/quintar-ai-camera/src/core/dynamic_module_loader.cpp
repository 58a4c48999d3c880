/*
 * Holds one platform library handle. Load checks that the file can be read, opens it by an
 * explicit path and swaps it in. GetProc looks up symbols in whatever is held, and Unload closes
 * it. The destructor and a reload call leave_loaded on the old handle instead of closing it.
 */
#include "core/dynamic_module_loader.hpp"

#include <fstream>

namespace DynamicModuleLoaderSpace {

DynamicModuleLoader::~DynamicModuleLoader()
{
  if (module_)
    module_->leave_loaded();
}

bool DynamicModuleLoader::Load(const std::string &path)
{
  if (!std::ifstream(path, std::ios::binary).is_open())
    return false;
  // A name without a folder would make the system search its library path.
  const std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
  auto module = quintar::platform::DynamicLibrary::open(exact);
  if (!module)
    return false;
  if (module_)
    module_->leave_loaded();
  module_ = std::move(module);
  loaded_ = true;
  return true;
}

void *DynamicModuleLoader::GetProc(const std::string &name) const
{
  return module_ ? module_->symbol(name.c_str()) : nullptr;
}

bool DynamicModuleLoader::Unload()
{
  if (!module_)
    return false;
  // A refused close keeps both the handle and loaded_, so GetProc still works and a later Unload
  // can try again.
  if (module_->close() != 0)
    return false;
  module_.reset();
  loaded_ = false;
  return true;
}

} // namespace DynamicModuleLoaderSpace
