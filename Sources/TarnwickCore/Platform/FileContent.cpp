#include "TarnwickCore/Platform/FileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "TarnwickCore/Platform/PathOpen.h"
#include "TarnwickCore/Platform/Timespec.h"

namespace tarnwick::platform {

FileIdentity identityOf(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size),
                        S_ISREG(info.st_mode),
                        nanosecondsOf(info.st_mtim),
                        nanosecondsOf(info.st_ctim)};
}

std::optional<FileIdentity> lstatIdentity(const std::string& path) {
    struct stat info {};
    if (lstatPath(path, info) != 0) return std::nullopt;
    return identityOf(info);
}

namespace {

// How many times `readWholeFile` finds a name given to another file between
// examining it and opening it before it gives up: an atomic replacement by
// another program is a moment's work, so a second look sees the new file.
constexpr int kReadAttempts = 3;

// Whether `fd` is open on the regular file `examined` describes (the same
// device and inode): else the error to answer, EAGAIN for another file.
int checkSameFile(int fd, const struct stat& examined) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) || info.st_dev != examined.st_dev || info.st_ino != examined.st_ino)
        return EAGAIN;
    return 0;
}

// Opens for reading the regular file that `located` (an O_PATH descriptor
// of `path`, examined as `examined`) holds: through /proc/self/fd where
// /proc is mounted, else by its name, checked to be the same file.
Result<UniqueFd, int> openLocated(const std::string& path, const UniqueFd& located,
                                 const struct stat& examined, const std::function<void()>& beforeOpeningByName) {
    // Reopening the descriptor opens the very file examined, even if the name
    // was given to another since. O_NONBLOCK still, should a mandatory lock
    // or a lease stand in the way.
    const std::string reopen = "/proc/self/fd/" + std::to_string(located.get());
    UniqueFd fd(::open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // /proc/self/fd/N exists for every open descriptor wherever /proc is
        // mounted (for a file deleted since too), and the descriptor is open:
        // ENOENT here means no /proc (a chroot, a minimal container or
        // sandbox), never a missing file. Then the name itself is opened, as
        // the O_PATH open resolved it (links followed), and kept only if it
        // is still the file examined: a FIFO, a device or another file put
        // under the name meanwhile may be opened (without blocking, without
        // becoming the controlling terminal), but is never read.
        if (errno != ENOENT) return fail(int{errno});
        if (beforeOpeningByName) beforeOpeningByName();
        fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.valid()) return fail(int{errno});
    }
    // Also through /proc: a /proc that is not the kernel's could name
    // anything there.
    if (const int error = checkSameFile(fd.get(), examined); error != 0) return fail(int{error});
    return fd;
}

}  // namespace

Result<std::string, int> readWholeFile(const std::string& path, std::size_t maxBytes) {
    return readWholeFile(path, maxBytes, {});
}

Result<std::string, int> readWholeFile(const std::string& path, std::size_t maxBytes,
                                      const std::function<void()>& beforeOpeningByName) {
    UniqueFd fd;
    for (int attempt = 1;; ++attempt) {
        // O_PATH resolves the name without opening the file: a FIFO, a device
        // or a socket found there is examined, never opened (an open may
        // block, or act, as a tape drive's does).
        UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (!located.valid()) return fail(int{errno});
        struct stat info {};
        if (::fstat(located.get(), &info) != 0) return fail(int{errno});
        if (S_ISDIR(info.st_mode)) return fail(int{EISDIR});
        if (!S_ISREG(info.st_mode)) return fail(int{EINVAL});
        if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return fail(int{EFBIG});
        auto opened = openLocated(path, located, info, beforeOpeningByName);
        if (opened) {
            fd = std::move(opened).value();
            break;
        }
        if (opened.error() != EAGAIN || attempt == kReadAttempts) return fail(opened.error());
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(int{errno});
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
        // Files under /proc report size 0: only the bytes read tell.
        if (content.size() > maxBytes) return fail(int{EFBIG});
    }
    return content;
}

Result<RegularFileReader, int> RegularFileReader::open(const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // A scanned file is read where the scan found it: no component of its
    // path may be a symbolic link, so a folder swapped for one since the
    // scan cannot send the read elsewhere; and a path of any length opens.
    // O_NOATIME is allowed only to the file's owner (or with CAP_FOWNER);
    // anyone else gets EPERM and opens without it.
    auto opened = openPath(path, kFlags | O_NOATIME, LinkPolicy::never);
    if (!opened && opened.error().number == EPERM)
        opened = openPath(path, kFlags, LinkPolicy::never);
    if (!opened) return fail(opened.error().number);
    UniqueFd fd(*opened);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(int{errno});
    if (!S_ISREG(info.st_mode)) return fail(int{EINVAL});
    return RegularFileReader(fd.release(), identityOf(info));
}

RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept = default;
RegularFileReader& RegularFileReader::operator=(RegularFileReader&& other) noexcept = default;
RegularFileReader::~RegularFileReader() = default;

Result<std::size_t, int> RegularFileReader::read(std::span<std::byte> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd_.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(int{errno});
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

}  // namespace tarnwick::platform
