// How many processors this process may run on, and what they can run.
// Safe from any thread.
#pragma once

namespace sv::platform {

// The processors the process's affinity allows (taskset, a container's
// cpuset), at least 1; where the system does not say, those it has online.
unsigned UsableCpus();

// The vector instructions that both the processor and the kernel run (the
// kernel must save the registers they use). Asked on first use, so a
// command that never scans never pays for the questions.
struct VectorInstructions {
  bool ssse3 = false, sse42 = false, popcnt = false, avx2 = false, avx512bw = false;
};
const VectorInstructions& Runs();
inline bool RunsAvx2() { return Runs().avx2; }

}  // namespace sv::platform
