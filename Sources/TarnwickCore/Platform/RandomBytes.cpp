#include "TarnwickCore/Platform/RandomBytes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <random>

namespace tarnwick::platform {

void fillRandom(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (done == buffer.size()) return;
    // Kernels without getrandom (or a seccomp filter refusing it): the random
    // device reads the same generator through another door.
    std::random_device device;
    for (; done < buffer.size(); ++done) buffer[done] = static_cast<std::uint8_t>(device());
}

Uuid randomUuid() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    return Uuid::fromRandomBytes(bytes);
}

}  // namespace tarnwick::platform
