/*
 * File operations for state that must survive crashes and concurrent processes: bounded reading,
 * replacement through a temporary file, setting a file aside under a new name, and an exclusive
 * advisory lock. Failures are reported as errno values, either returned directly with 0 for
 * success or carried in a `Result`; `fileStamp` alone answers an empty optional instead.
 * Replacement writes and syncs a sibling file first and renames it over the target last, so the
 * target name never refers to half-written content.
 */
#include "TarnwickCore/Platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarnwick::platform {

namespace {

// Works on the text alone: "a/b" gives "a", "/x" gives "/", "x" gives ".", and a trailing slash
// only loses itself, so "a/b/" gives "a/b".
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// `close` may overwrite errno, so the earlier failure is saved across it and returned, letting
// callers close and report in one expression.
int closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return saved;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string temporaryNameFor(const std::string& path) {
    unsigned char random[8] = {};
    // With GRND_NONBLOCK the call fails rather than waits when the random pool is not ready;
    // process id and time then stand in. Uniqueness does not rest on this, since the caller
    // creates the file with O_EXCL.
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        const auto fallback = static_cast<unsigned long long>(::getpid()) ^
                              static_cast<unsigned long long>(std::time(nullptr));
        std::memcpy(random, &fallback, sizeof random);
    }
    std::string suffix;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned char byte : random) {
        // High half first: byte 0xA7 gives "a7", so the eight bytes make 16 characters.
        suffix.push_back(kDigits[byte >> 4]);
        suffix.push_back(kDigits[byte & 0x0F]);
    }
    const auto slash = path.find_last_of('/');
    // The slash stays on, which puts the temporary file in the target's own folder; `rename`
    // cannot cross file systems.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden and with a suffix of its own, so that nobody mistakes a leftover
    // for the real file.
    return folder + "." + name + "." + suffix + ".tmp";
}

}  // namespace

std::string systemErrorText(int errorNumber) {
    char buffer[256] = {};
    // The GNU strerror_r answers a pointer that may or may not be `buffer`.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(errorNumber);
}

// Creates missing parents first by recursion, and returns 0 if the folder already exists. A link
// to a folder counts as one, because `stat` follows it.
int createFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return EINVAL;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent != "/") {
        if (const int error = createFolders(parent, mode); error != 0) return error;
    }
    // EEXIST is not yet a failure: another process may have made the folder meanwhile, or "a/b/"
    // was already made as the parent "a/b". The `stat` after it decides whether a folder is really
    // there.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
    if (::stat(path.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

Result<std::string, int> readWholeFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK keeps a FIFO planted under the file's name from blocking the
    // open; the type check below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(closeKeepingErrno(fd));
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // Refuses a large file before reading anything. The check inside the loop is still needed,
    // because a file can grow while it is read or report a size smaller than its content.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return fail(EFBIG);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(closeKeepingErrno(fd));
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
        if (content.size() > maxBytes) {
            ::close(fd);
            return fail(EFBIG);
        }
    }
    ::close(fd);
    return content;
}

int replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    if (path.empty()) return EINVAL;
    const std::string temporary = temporaryNameFor(path);
    // O_EXCL makes a name clash fail with EEXIST instead of overwriting another writer's file.
    // `mode` is still reduced by the process umask.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    int error = 0;
    // The data must reach the disk before the rename; otherwise a crash could leave the real name
    // pointing at incomplete content.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    // On any failure up to the rename the target keeps its old content, and only the temporary
    // file is removed.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename is durable only once the folder's entry is on disk too.
    const int folder = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place here, so failing to open or sync the folder does not
    // change the result.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

// Renames the file within its folder and returns the new path. The stamp is in UTC with one-second
// resolution, so two calls in the same second can want the same name; later attempts add "-2",
// "-3" and so on up to "-999", then EEXIST is returned.
Result<std::string, int> moveAside(const std::string& path) {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path + ".corrupt-" + stamp;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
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

// A file that is already gone counts as success, so repeated calls are harmless.
int removeFileIfPresent(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005.
    stamp.modifiedNanoseconds =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.changedNanoseconds =
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return stamp;
}

// Waits until the lock is free, starting again when a signal interrupts. The lock belongs to this
// open of the file, so a second `acquire` on the same path waits even within one process. The lock
// file is created if missing and is not deleted on release.
Result<AdvisoryFileLock, int> AdvisoryFileLock::acquire(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return fail(closeKeepingErrno(fd));
    }
    return AdvisoryFileLock(fd);
}

AdvisoryFileLock::AdvisoryFileLock(AdvisoryFileLock&& other) noexcept : fd_(other.fd_) {
    // -1 means no lock is held; without it both destructors would close the same descriptor.
    other.fd_ = -1;
}

AdvisoryFileLock& AdvisoryFileLock::operator=(AdvisoryFileLock&& other) noexcept {
    // Without this check a self-move would close the descriptor and lose the lock. Otherwise the
    // lock held so far is released before the other is taken over.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

AdvisoryFileLock::~AdvisoryFileLock() {
    // Closing the only descriptor of the open file releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarnwick::platform
