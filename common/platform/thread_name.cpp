#include "thread_name.hpp"

#include <pthread.h>

namespace quintar::platform {

std::string current_thread_name()
{
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
    return std::string();
  return name;
}

} // namespace quintar::platform
