#include "TarnwickCore/Platform/PathOpen.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "TarnwickCore/Platform/UniqueFd.h"

namespace tarnwick::platform {

namespace {

// Pieces stay well below PATH_MAX so that the terminating NUL always fits.
constexpr std::size_t kPieceLimit = PATH_MAX - 64;
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;


// -1 with errno ENOSYS where the kernel (or a sandbox) does not offer openat2.
int callOpenat2(int dirFd, const std::string& path, int flags, std::uint64_t resolve) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = resolve;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
    }
}

// Whether an openat2 failure means the call itself is unavailable (an old
// kernel, a sandbox that filters it) rather than an answer about the path.
// The call passes the first, smallest open_how with nothing beyond the fields
// every kernel with openat2 knows, so E2BIG cannot come back.
bool openat2Unavailable(int error) {
    return error == ENOSYS || error == EPERM;
}

// Opens `relative` in `dirFd` one component at a time with O_NOFOLLOW: the
// portable form of RESOLVE_NO_SYMLINKS.
int openComponents(int dirFd, std::string_view relative, int flags) {
    UniqueFd current;
    int base = dirFd;
    std::size_t start = 0;
    for (;;) {
        while (start < relative.size() && relative[start] == '/') ++start;
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::size_t next = end;
        while (next < relative.size() && relative[next] == '/') ++next;
        const bool last = next >= relative.size();
        std::string component(relative.substr(start, end - start));
        // Pushed, not assigned from ".", which GCC 12 at -O3 takes for an
        // overlapping copy (a known false -Wrestrict).
        if (component.empty()) component.push_back('.');
        if (component == "..") {
            errno = EXDEV;
            return -1;
        }
        const int fd = ::openat(base, component.c_str(),
                                (last ? flags : kWayFlags) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        if (last) return fd;
        current.reset(fd);
        base = fd;
        start = next;
    }
}

// Opens one piece (shorter than the limit) relative to `dirFd`.
int openPiece(int dirFd, const std::string& piece, int flags, LinkPolicy links) {
    if (links == LinkPolicy::followOnTheWay)
        return ::openat(dirFd, piece.c_str(), flags | O_CLOEXEC);
    const int fd = callOpenat2(dirFd, piece, flags | O_NOFOLLOW | O_CLOEXEC,
                               RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0 || !openat2Unavailable(errno)) return fd;
    // An absolute piece climbs from "/" component by component.
    if (!piece.empty() && piece.front() == '/') {
        UniqueFd root(::open("/", kWayFlags));
        if (root.get() < 0) return -1;
        return openComponents(root.get(), std::string_view(piece).substr(1), flags);
    }
    return openComponents(dirFd, piece, flags);
}

}  // namespace

Result<int, SystemError> openPath(std::string_view path, int flags, LinkPolicy links) {
    if (path.find('\0') != std::string_view::npos) return fail(SystemError{EINVAL});
    if (path.empty()) return fail(SystemError{ENOENT});
    UniqueFd way;
    int base = AT_FDCWD;
    std::size_t start = 0;
    for (;;) {
        const std::string_view rest = path.substr(start);
        if (rest.size() < kPieceLimit) {
            const int fd = openPiece(base, rest.empty() ? std::string(".") : std::string(rest),
                                     flags, links);
            if (fd < 0) return fail(SystemError{errno});
            return fd;
        }
        // Cut at the last "/" inside the limit; the piece keeps a leading "/"
        // of an absolute path.
        const std::size_t cut = rest.rfind('/', kPieceLimit - 1);
        if (cut == std::string_view::npos || cut == 0) return fail(SystemError{ENAMETOOLONG});
        const std::string piece(rest.substr(0, cut));
        const int fd = openPiece(base, piece, kWayFlags, links);
        if (fd < 0) return fail(SystemError{errno});
        way.reset(fd);
        base = fd;
        start += cut + 1;
    }
}

Result<int, SystemError> openBeneath(int dirFd, std::string_view relative, int flags) {
    if (relative.find('\0') != std::string_view::npos || relative.empty() ||
        relative.front() == '/')
        return fail(SystemError{EINVAL});
    if (relative.size() < kPieceLimit) {
        const std::string piece(relative);
        int fd = callOpenat2(dirFd, piece, flags | O_NOFOLLOW | O_CLOEXEC,
                             RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
        if (fd < 0 && openat2Unavailable(errno)) fd = openComponents(dirFd, relative, flags);
        if (fd < 0) return fail(SystemError{errno});
        return fd;
    }
    const int fd = openComponents(dirFd, relative, flags);
    if (fd < 0) return fail(SystemError{errno});
    return fd;
}

int lstatPath(std::string_view path, struct stat& status) {
    if (path.find('\0') != std::string_view::npos) return EINVAL;
    if (path.size() < kPieceLimit) {
        const std::string text(path);
        return ::lstat(text.c_str(), &status) == 0 ? 0 : errno;
    }
    // The parent by pieces, then the last component relative to it.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos) return ENAMETOOLONG;
    auto parent = openPath(path.substr(0, slash == 0 ? 1 : slash), kWayFlags,
                           LinkPolicy::followOnTheWay);
    if (!parent) return parent.error().number;
    UniqueFd held(*parent);
    const std::string last(path.substr(slash + 1, end - slash - 1));
    return ::fstatat(held.get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace tarnwick::platform
