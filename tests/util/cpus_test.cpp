#include "platform/cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace sv::platform {
namespace {

// Under taskset or a container's cpuset the processors online are not the
// ones the process gets: the count follows the affinity, narrowed here to
// one processor and then to two where there are two to take.
TEST(UsableCpus, FollowsTheAffinityNotTheProcessorsOnline) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableCpus(), static_cast<unsigned>(CPU_COUNT(&all)));

  // A thread of its own, so that no other test runs with the narrowed set.
  std::thread([&] {
    cpu_set_t some;
    CPU_ZERO(&some);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (!CPU_ISSET(cpu, &all)) continue;
      CPU_SET(cpu, &some);
      ++taken;
      ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
      EXPECT_EQ(UsableCpus(), static_cast<unsigned>(taken));
    }
  }).join();
}

}  // namespace
}  // namespace sv::platform
