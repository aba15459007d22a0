/*
 * Finds the home folder in the environment first and in the user database second, accepting only a
 * path that starts with "/".
 */
#include "TarnwickCore/Platform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tarnwick::platform {

std::string homeFolderPath() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit. The strings of `entry` live in this buffer, so it
    // must outlast the copy made on return.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

}  // namespace tarnwick::platform
