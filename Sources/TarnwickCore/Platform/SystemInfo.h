// SystemInfo: facts about the machine that the engine sizes its work by.
#pragma once

namespace tarnwick::platform {

// The number of processors the calling thread may run on (its CPU affinity
// mask, so it honours taskset, cgroup cpusets and containers), at least 1. Falls
// back to the count of online processors when the mask cannot be read. Any
// thread; reads the system afresh on every call.
[[nodiscard]] int activeProcessorCount() noexcept;

}  // namespace tarnwick::platform
