// FileLock: what the read-modify-write stores (settings, scan history) need
// beyond the atomic replacement of FileIO.h: an advisory lock (flock) that
// serializes their read-modify-write cycles between threads and programs, a
// cheap change stamp, and moving an undecodable file aside instead of
// overwriting it. Their whole-file read is `readWholeFile` (FileContent.h).
//
// Errors are the system's error numbers (errno). Every function may be called
// from any thread and keeps no state between calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// Renames `path` to a new name beside it that does not exist yet:
// `path` + ".corrupt-" + the UTC time as YYYYMMDDTHHMMSSZ, with "-2", "-3", ...
// added when that name is taken (never overwriting). Answers the new path, or
// the errno (ENOENT when `path` does not exist).
//
// When `path` is a symbolic link (a dotfile manager's), the link stays, so
// that the next write goes through it (`writeFileAtomicallyThroughLinks`):
// the file it leads to gets the new name as a second name (a hard link), or,
// where that cannot be made (another file system, a read-only one), a copy
// of its bytes (mode 0600). A dangling link fails with ENOENT.
[[nodiscard]] Result<std::string, int> moveAside(const std::string& path);

// What identifies one version of a file cheaply: device, inode, size and
// modification time (nanoseconds). An atomic replacement always changes the
// inode, so equal stamps mean an unchanged file for every writer that uses
// `writeFileAtomically` (FileIO.h).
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
class FileLock {
  public:
    // Blocks until the lock on `lockPath` is held; fails with the errno of the
    // open or of flock.
    [[nodiscard]] static Result<FileLock, int> acquire(const std::string& lockPath);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tarnwick::platform
