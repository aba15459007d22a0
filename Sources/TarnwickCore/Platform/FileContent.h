// FileContent: reading the bytes of regular files safely, for content digests.
//
// Provides `FileIdentity` (device, inode, size, kind and times of a file) and
// `RegularFileReader`, which opens a file read-only without following a final
// symbolic link and without blocking (so a named pipe or device never stalls
// a reader), refuses anything that `fstat` does not call a regular file, asks
// not to update the access time where the system permits it (O_NOATIME), and
// reads in full blocks; and `readWholeFile`, the bounded read of a whole
// small file (a settings file, a desktop file, a file under /proc) that
// reads nothing but a regular file, with /proc mounted or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <sys/stat.h>

#include "TarnwickCore/Platform/UniqueFd.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// The whole content of the regular file `path`, symbolic links followed (a
// settings file linked from elsewhere is read). The file is reached with an
// O_PATH descriptor, which opens nothing; only when fstat calls it a regular
// file is it opened for reading, non-blocking: through /proc/self/fd, so that
// a FIFO, a device or a socket under the name is never opened at all. Where
// /proc is not mounted (a chroot, a minimal container or sandbox) the name is
// opened again instead (O_NOCTTY too), and read only when the descriptor
// holds the same regular file (device and inode) as the O_PATH one; a file
// put under the name in between is looked at afresh, twice at most. Fails
// with ENOENT only when there is no such file (a dangling link included),
// with EISDIR for a folder, EINVAL for anything else that is not a regular
// file, EFBIG when the file holds more than `maxBytes` (checked by its size
// and again while reading, since files under /proc report size 0), EAGAIN
// when the name kept changing, else the errno of the failing step. Any
// thread.
[[nodiscard]] Result<std::string, int> readWholeFile(const std::string& path,
                                                     std::size_t maxBytes = 64u << 20);

// `readWholeFile` with its seam for tests: `beforeOpeningByName` (when set)
// is called on the road without /proc just before the name is opened again,
// on every attempt, so that a test can put another file under the name there
// and see it refused. Any thread.
[[nodiscard]] Result<std::string, int> readWholeFile(const std::string& path, std::size_t maxBytes,
                                                     const std::function<void()>& beforeOpeningByName);

// What identifies a file: the same (device, inode) is the same file whatever
// its name; the times tell whether its content or attributes changed since
// it was examined. Equal when every field is equal.
struct FileIdentity {
    std::uint64_t device = 0;     // st_dev
    std::uint64_t inode = 0;      // st_ino
    std::int64_t size = 0;        // st_size
    bool isRegular = false;       // S_ISREG
    std::int64_t modifiedNs = 0;  // st_mtim, nanoseconds since 1970
    std::int64_t changedNs = 0;   // st_ctim, nanoseconds since 1970

    // The same file (device and inode), whatever its state.
    bool sameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }

    bool operator==(const FileIdentity&) const = default;
};

// The identity in a stat(2) answer. Pure.
[[nodiscard]] FileIdentity identityOf(const struct stat& info);

// The identity of `path` itself (lstat: a final symbolic link is not
// followed; any length); absent when it cannot be examined. Any thread.
[[nodiscard]] std::optional<FileIdentity> lstatIdentity(const std::string& path);

// One open regular file. Move-only; closes its descriptor when it goes. One
// thread at a time may use an instance; distinct instances are independent.
class RegularFileReader {
  public:
    // Opens `path` (absolute, any length) with O_RDONLY | O_NOFOLLOW |
    // O_NONBLOCK | O_CLOEXEC, and O_NOATIME when the process may use it,
    // following no symbolic link on the way either. Fails with the system's
    // error number; with EINVAL when the file is not a regular file (a named
    // pipe, a device, a socket or a folder), with ELOOP when the file or a
    // folder on its path is a symbolic link.
    [[nodiscard]] static Result<RegularFileReader, int> open(const std::string& path);

    RegularFileReader(RegularFileReader&& other) noexcept;
    RegularFileReader& operator=(RegularFileReader&& other) noexcept;
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;
    ~RegularFileReader();

    // The identity from fstat of the open descriptor.
    const FileIdentity& identity() const { return identity_; }

    // Reads until `buffer` is full or the file ends, retrying short reads and
    // interrupted calls. Answers the bytes read (fewer than the buffer's size
    // only at the end of the file; 0 at its end) or the system's error number.
    [[nodiscard]] Result<std::size_t, int> read(std::span<std::byte> buffer);

  private:
    RegularFileReader(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
    UniqueFd fd_;
    FileIdentity identity_;
};

}  // namespace tarnwick::platform
