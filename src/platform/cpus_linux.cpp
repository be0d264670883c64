#include "platform/cpus.hpp"

#include <sched.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

const VectorInstructions& Runs() {
  // Not the compiler's own check: that one links a constructor which asks
  // the processor ten questions before main on every run of every command,
  // and under a hypervisor each question costs more than a microsecond.
  static const VectorInstructions runs = [] {
    VectorInstructions v;
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return v;
    v.ssse3 = (c & bit_SSSE3) != 0;
    v.sse42 = (c & bit_SSE4_2) != 0;
    v.popcnt = (c & bit_POPCNT) != 0;
    bool avx = (c & bit_AVX) != 0;
    if ((c & bit_OSXSAVE) == 0) return v;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    constexpr unsigned kYmm = 0x6, kZmm = 0xE6;  // the register state saved: XMM and YMM; and ZMM, masks
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return v;
    v.avx2 = avx && (lo & kYmm) == kYmm && (b & bit_AVX2) != 0;
    v.avx512bw = (lo & kZmm) == kZmm && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
#endif
    return v;
  }();
  return runs;
}

}  // namespace sv::platform
