#include "TarnwickCore/Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "TarnwickCore/Platform/Timespec.h"

namespace tarnwick::platform {

namespace {

int closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return saved;
}

}  // namespace

namespace {

// Writes `bytes` to the new file `target` (never an existing one), flushed.
// 0, or the errno (EEXIST when the name is taken).
int writeNewFile(const std::string& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(target.c_str());
    return error;
}

}  // namespace

Result<std::string, int> moveAside(const std::string& path) {
    struct stat status {};
    // A link (a dotfile manager's) stays where it is, for the next write to
    // go through it: what it leads to is kept under the new name instead.
    const bool link = ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    std::optional<std::string> copy;  // read once, where a hard link cannot be made
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path + ".corrupt-" + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (link) {
            // A second name for the file itself (the link followed): the
            // write that replaces the file leaves this name on the old one.
            if (!copy && ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                return target;
            }
            if (!copy && errno == EEXIST) continue;
            if (!copy && errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EROFS) return fail(errno);
            // Elsewhere on another file system, or one that refuses hard
            // links: a copy of its bytes.
            if (!copy) {
                auto bytes = readWholeFile(path);
                if (!bytes) return fail(bytes.error());
                copy = std::move(bytes).value();
            }
            const int error = writeNewFile(target, *copy);
            if (error == EEXIST) continue;
            if (error != 0) return fail(error);
            return target;
        }
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: a hard link refuses an
            // existing name just as well, then the old name goes.
            if (::link(path.c_str(), target.c_str()) == 0) {
                ::unlink(path.c_str());
                return target;
            }
            if (errno == EEXIST) continue;
        }
        return fail(errno);
    }
    return fail(EEXIST);
}

std::optional<FileStamp> fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modifiedNanoseconds = nanosecondsOf(info.st_mtim);
    stamp.changedNanoseconds = nanosecondsOf(info.st_ctim);
    return stamp;
}

Result<FileLock, int> FileLock::acquire(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return fail(closeKeepingErrno(fd));
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarnwick::platform
