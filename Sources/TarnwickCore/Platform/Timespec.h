// Timespec: a kernel time (seconds and nanoseconds) as one count.
#pragma once

#include <time.h>

#include <cstdint>

namespace tarnwick::platform {

// `time` in nanoseconds since its clock's origin.
inline std::int64_t nanosecondsOf(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace tarnwick::platform
