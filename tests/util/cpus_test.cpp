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

#if defined(__x86_64__)
// The scanner's vector searches and Vectorscan's build are picked by these
// answers: a yes the processor cannot honour is an illegal instruction
// mid-scan. They must agree with the compiler's own check, which asks the
// same of the processor and the kernel.
TEST(Runs, AgreesWithTheCompilersOwnCheck) {
  __builtin_cpu_init();
  const auto& runs = Runs();
  EXPECT_EQ(runs.ssse3, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(runs.sse42, __builtin_cpu_supports("sse4.2") != 0);
  EXPECT_EQ(runs.popcnt, __builtin_cpu_supports("popcnt") != 0);
  EXPECT_EQ(runs.avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(runs.avx512bw, __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
  EXPECT_EQ(RunsAvx2(), runs.avx2);
}
#endif

}  // namespace
}  // namespace sv::platform
