// SystemInfo: facts about the machine that the engine sizes its work by.
#pragma once

#include <optional>

namespace tarnwick::platform {

// The number of processors the calling thread may run on (its CPU affinity
// mask, so it honours taskset, cgroup cpusets and containers), at least 1. Falls
// back to the count of online processors when the mask cannot be read. Any
// thread; reads the system afresh on every call.
[[nodiscard]] int activeProcessorCount() noexcept;

// How much `lowerCurrentThreadPriority` lowers a thread (nice steps).
inline constexpr int kBackgroundPriorityStep = 10;

// Lowers the calling thread's scheduling priority, and only this thread's, by
// `kBackgroundPriorityStep` nice steps (capped at the lowest), so that an
// interface thread gets a processor first while background work keeps every
// other one busy. The thread keeps it for its life. Answers false when the
// system refused. Any thread.
bool lowerCurrentThreadPriority() noexcept;

// The calling thread's nice value, or absent when it cannot be read.
[[nodiscard]] std::optional<int> currentThreadNiceValue() noexcept;

}  // namespace tarnwick::platform
