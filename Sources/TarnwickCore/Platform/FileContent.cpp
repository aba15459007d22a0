#include "TarnwickCore/Platform/FileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "TarnwickCore/Platform/PathOpen.h"

namespace tarnwick::platform {

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileIdentity identityOf(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size),
                        S_ISREG(info.st_mode),
                        nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
}

std::optional<FileIdentity> lstatIdentity(const std::string& path) {
    struct stat info {};
    if (lstatPath(path, info) != 0) return std::nullopt;
    return identityOf(info);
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
