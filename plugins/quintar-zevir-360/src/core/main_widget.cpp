#include "main_widget.hpp"

#include <atomic>

namespace quintar::wc {

namespace {
std::atomic<DockFactory> g_dock_factory{nullptr};
}

void set_dock_factory(DockFactory factory)
{
  g_dock_factory.store(factory);
}
DockFactory dock_factory()
{
  return g_dock_factory.load();
}

} // namespace quintar::wc
