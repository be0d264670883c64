// How many processors this process may run on. Safe from any thread.
#pragma once

namespace sv::platform {

// The processors the process's affinity allows (taskset, a container's
// cpuset), at least 1; where the system does not say, those it has online.
unsigned UsableCpus();

}  // namespace sv::platform
