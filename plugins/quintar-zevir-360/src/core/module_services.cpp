/*
 * Holds the module's data folder behind a mutex, wraps the shared locale lookup in a QString, and
 * checks the packed libobs version.
 */
#include "module_services.hpp"

#include "common/obs/module_text.hpp"

#include <mutex>

namespace quintar::wc {

namespace {
std::mutex g_mutex;
std::string g_data_folder;
} // namespace

bool supports_libobs(uint32_t version)
{
  // The major version sits in the top byte of the packed value, so any value from 0x1c000000 up
  // passes.
  return version > 0x1bffffffu;
}

QString module_text(const char *key)
{
  return QString::fromUtf8(quintar::module_text(key));
}

void set_module_data_folder(const std::string &folder)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  g_data_folder = folder;
}

std::string module_data_folder()
{
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_data_folder;
}

} // namespace quintar::wc
