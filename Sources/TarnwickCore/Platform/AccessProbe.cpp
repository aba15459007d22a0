#include "TarnwickCore/Platform/AccessProbe.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::platform {

bool canOpenDirectory(const std::string& path) noexcept {
    DIR* stream = ::opendir(path.c_str());
    if (stream == nullptr) return false;
    ::closedir(stream);
    return true;
}

bool canOpenForReading(const std::string& path) noexcept {
    // O_NONBLOCK: a FIFO at a probe location must not hang the probe.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

}  // namespace tarnwick::platform
