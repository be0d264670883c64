// How many processors this process may run on: those of its affinity mask
// (taskset, a container's cpuset), which std::thread::hardware_concurrency
// does not look at. Safe from any thread.
#pragma once

namespace sv::platform {

// At least 1; the machine's count when the mask cannot be read.
unsigned UsableCpus();

}  // namespace sv::platform
