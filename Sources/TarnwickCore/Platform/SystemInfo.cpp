#include "TarnwickCore/Platform/SystemInfo.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tarnwick::platform {

int activeProcessorCount() noexcept {
    // A fixed cpu_set_t covers 1024 processors; larger machines make
    // sched_getaffinity fail with EINVAL, so grow the set until it fits.
    for (int capacity = CPU_SETSIZE; capacity <= (1 << 20); capacity *= 2) {
        cpu_set_t* set = CPU_ALLOC(capacity);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(bytes, set);
        const int rc = ::sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (rc == 0) {
            if (count > 0) return count;
            break;
        }
        if (error != EINVAL) break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace tarnwick::platform
