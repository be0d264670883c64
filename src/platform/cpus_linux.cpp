#include "platform/cpus.hpp"

#include <sched.h>

#include <thread>

namespace sv::platform {

unsigned UsableCpus() {
  // std::thread::hardware_concurrency counts the processors online, not
  // the ones this process is allowed: under a cpuset of two it still says
  // eight, and eight threads then take turns on two processors.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    if (int n = CPU_COUNT(&set); n > 0) return static_cast<unsigned>(n);
  }
  unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace sv::platform
