// Lines of /proc/self/mountinfo: the input is split at line ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TarnwickCore/Platform/Mounts.h"

// Passes the input to the mount line parser one line at a time, as views without copying.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        (void)tarnwick::platform::parseMountInfoLine(rest.substr(0, end));
        // Without this stop, npos + 1 would wrap to 0 and repeat the last line forever.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
