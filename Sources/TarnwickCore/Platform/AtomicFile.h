// AtomicFile: the file-system calls behind the settings file and the scan
// history: folder creation with a chosen mode, whole-file reads, atomic
// whole-file replacement, moving a damaged file aside, a cheap change stamp,
// and an advisory lock (flock) that serializes read-modify-write cycles
// between threads and between programs.
//
// Errors are the system's error numbers (errno). Every function may be called
// from any thread and keeps no state between calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickCore/Result.h"

namespace tarnwick::platform {

// The C library's message for an error number, e.g. "Permission denied".
[[nodiscard]] std::string systemErrorText(int errorNumber);

// Creates the folder `path` and every missing folder above it with `mode`
// (less the umask). An existing folder is kept as it is; an existing entry that
// is not a folder fails with ENOTDIR. Answers 0 or the errno of the failing
// step; EINVAL for an empty path.
[[nodiscard]] int createFolders(const std::string& path, mode_t mode);

// The whole content of the regular file `path`. Fails with ENOENT when there is
// no such file, EISDIR/EINVAL for something that is not a regular file (a FIFO
// is never opened for reading in a way that blocks), else the errno of the
// failing open or read. Files larger than `maxBytes` fail with EFBIG.
[[nodiscard]] Result<std::string, int> readWholeFile(const std::string& path,
                                                     std::size_t maxBytes = 64u << 20);

// Replaces the file `path` with `bytes` atomically: the bytes go to a new
// temporary file in the same folder (created exclusively with `mode`, not
// following links), which is fsynced and renamed over `path`; the folder is
// synced afterwards. Readers see the old file or the whole new one, never a
// part. On failure the temporary file is removed and the old file is left as
// it was. Answers 0 or the errno of the failing step.
[[nodiscard]] int replaceFileAtomically(const std::string& path, std::string_view bytes,
                                        mode_t mode);

// Renames `path` to a new name beside it that does not exist yet:
// `path` + ".corrupt-" + the UTC time as YYYYMMDDTHHMMSSZ, with "-2", "-3", ...
// added when that name is taken (never overwriting). Answers the new path, or
// the errno (ENOENT when `path` does not exist).
[[nodiscard]] Result<std::string, int> moveAside(const std::string& path);

// Removes the file `path`. Answers 0 when it was removed or did not exist,
// else the errno.
[[nodiscard]] int removeFileIfPresent(const std::string& path);

// What identifies one version of a file cheaply: device, inode, size and
// modification time (nanoseconds). An atomic replacement always changes the
// inode, so equal stamps mean an unchanged file for every writer that uses
// `replaceFileAtomically`.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (following links), or absent when it cannot be examined.
[[nodiscard]] std::optional<FileStamp> fileStamp(const std::string& path);

// An exclusive advisory lock (flock) on a lock file, held while the object
// lives. The lock file is created (mode 0600) when missing and is never
// removed, so every holder locks the same inode. Each object opens its own
// descriptor, so two threads of one process exclude each other as two
// programs do. The descriptor is closed on exec; a child forked without exec
// while the lock is held would share it, so such children must not take the
// same lock. Move-only; release happens in the destructor.
class AdvisoryFileLock {
  public:
    // Blocks until the lock on `lockPath` is held; fails with the errno of the
    // open or of flock.
    [[nodiscard]] static Result<AdvisoryFileLock, int> acquire(const std::string& lockPath);

    AdvisoryFileLock(AdvisoryFileLock&& other) noexcept;
    AdvisoryFileLock& operator=(AdvisoryFileLock&& other) noexcept;
    AdvisoryFileLock(const AdvisoryFileLock&) = delete;
    AdvisoryFileLock& operator=(const AdvisoryFileLock&) = delete;
    ~AdvisoryFileLock();

  private:
    explicit AdvisoryFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tarnwick::platform
