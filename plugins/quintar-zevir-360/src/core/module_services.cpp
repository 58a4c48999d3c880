#include "module_services.hpp"

#include <atomic>
#include <mutex>

namespace quintar::wc {

namespace {
std::atomic<TextLookup> g_lookup{nullptr};
std::mutex g_mutex;
std::string g_data_folder;
} // namespace

bool supports_libobs(uint32_t version)
{
  return version > 0x1bffffffu;
}

void set_module_text_lookup(TextLookup lookup)
{
  g_lookup.store(lookup);
}

QString module_text(const char *key)
{
  const char *out = nullptr;
  TextLookup lookup = g_lookup.load();
  if (lookup && lookup(key, &out) && out)
    return QString::fromUtf8(out);
  return QString::fromUtf8(key);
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
