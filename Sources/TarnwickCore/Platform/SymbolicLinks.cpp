/*
 * Tells what stands at a path and puts a symbolic link there by renaming a freshly made one into
 * place, with no state kept between the two steps.
 */
#include "TarnwickCore/Platform/SymbolicLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick::platform {

PathEntry examinePath(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent is not a folder, so nothing can stand at this path.
        return {errno == ENOENT || errno == ENOTDIR ? PathEntry::Kind::missing : PathEntry::Kind::other, {}};
    }
    if (S_ISDIR(info.st_mode)) return {PathEntry::Kind::directory, {}};
    if (!S_ISLNK(info.st_mode)) return {PathEntry::Kind::other, {}};
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return {PathEntry::Kind::other, {}};
        // A full buffer may hold a cut target, so the read is repeated with twice the room.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return {PathEntry::Kind::symbolicLink, std::string(buffer.data(), static_cast<std::size_t>(length))};
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool isWritableDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

int replaceWithSymbolicLink(const std::string& target, const std::string& linkPath) {
    const auto slash = linkPath.rfind('/');
    // "/x" keeps its slash and gives "/", "a/x" gives "a", and a bare "x" gives ".".
    const std::string folder = slash == std::string::npos ? "." : linkPath.substr(0, slash == 0 ? 1 : slash);
    std::array<std::uint8_t, 8> random{};
    fillRandom(random);
    char suffix[17];
    // Eight bytes become 16 hex digits; each call also writes a NUL, which the next overwrites,
    // and the last fills suffix[16].
    for (std::size_t i = 0; i < random.size(); ++i) std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
    const std::string temporary = (folder == "/" ? "" : folder) + "/.tarnwick-link-" + suffix;
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return errno;
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        // unlink may change errno, so the rename's error is saved first.
        const int error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    return 0;
}

}  // namespace tarnwick::platform
