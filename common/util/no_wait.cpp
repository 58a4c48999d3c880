/*
 * A per-thread counter that each scope raises and lowers; it stays active while above zero, so
 * scopes nest.
 */
#include "common/util/no_wait.hpp"

namespace quintar::ui {
namespace {
thread_local int no_wait_depth = 0;
} // namespace

NoWaitScope::NoWaitScope()
{
  ++no_wait_depth;
}

NoWaitScope::~NoWaitScope()
{
  --no_wait_depth;
}

bool NoWaitScope::active()
{
  return no_wait_depth > 0;
}

} // namespace quintar::ui
