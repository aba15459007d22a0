// DirectoryListing: the Linux system calls behind the directory reader.
//
// Listing a folder with getdents64 and parsing its records, examining one
// entry with statx (or fstatat), lstat of a path, opening and closing folders,
// a plain readdir stream, the file-system type of a descriptor and the
// clone-shared extents of a file (FIEMAP). Everything here is stateless and may
// be called from any thread; `DirectoryReader` holds the state (buffer, caches).
// Failures are answered as `SystemError` (the positive errno), never thrown.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/Platform/DirectoryEntry.h"
#include "TarnwickCore/Platform/PathOpen.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick::platform {

// ---- getdents64 records ---------------------------------------------------

// Bytes before the name in one getdents64 record: inode (8), offset (8),
// record length (2), type (1).
inline constexpr std::size_t kDirentHeaderSize = 19;

// One record of a getdents64 buffer. `name` points into the buffer that was
// parsed (it stays valid as long as that buffer is unchanged) and is followed
// there by a NUL byte.
struct DirentRecord {
    std::uint64_t inode = 0;
    std::uint8_t type = 0;  // DT_* value; DT_UNKNOWN (0) when the file system gives none
    std::string_view name;
};

// Walks the records of one getdents64 result and appends one `DirentRecord`
// per record to `records`, in buffer order ("." and ".." included). Answers
// false, keeping the records before it, at the first malformed record: fewer
// bytes left than a header, a record length below the header size plus the
// NUL or beyond the bytes given, or a name without its NUL inside the record.
// Never reads outside `bytes`. Pure; any thread.
[[nodiscard]] bool parseDirentRecords(std::span<const std::byte> bytes,
                                      std::vector<DirentRecord>& records);

// The engine's object type number (see `kObjectType...`) of a DT_* value.
std::uint32_t objectTypeFromDirentType(std::uint8_t type);

// The engine's object type number of the file-type bits of a mode.
std::uint32_t objectTypeFromMode(std::uint32_t mode);

// Lists the next records of the open directory `fd` into `buffer`
// (getdents64). Answers the number of bytes written, 0 at the end of the
// directory, or the error. Retries on EINTR.
[[nodiscard]] Result<std::size_t, SystemError> readDirectoryRecords(int fd,
                                                                    std::span<std::byte> buffer);

// ---- examining entries ----------------------------------------------------

// The statx field mask the reader asks for: type, mode, link count, inode,
// size, blocks, modification and access time.
unsigned int entryStatxMask();

// Fills the attributes of `entry` from a statx result, honouring its
// `stx_mask`: a field the file system did not fill keeps its starting value
// (type 0, link count 1, sizes 0, file number 0, `kMissingTime` for times).
// The device is always filled (makedev of major and minor), and `isMountRoot`
// whenever the kernel reports the attribute. Pure.
void fillEntryFromStatx(const struct statx& status, RawDirectoryEntry& entry);

// Examines `name` relative to the open directory `dirFd` with statx
// (AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, `entryStatxMask()`)
// and fills `entry`'s attributes. Answers 0, or the errno of a failed call
// (then `entry` is unchanged).
[[nodiscard]] int examineEntry(int dirFd, const char* name, RawDirectoryEntry& entry);

// Examines `name` relative to `dirFd` with fstatat (no-follow, no automount)
// and fills `entry`'s attributes as the plain listing gives them. Answers 0 or
// errno (then `entry` is unchanged).
[[nodiscard]] int examineEntryPlain(int dirFd, const char* name, RawDirectoryEntry& entry);

// The metadata of a `struct stat` as `PathMetadata` (times in whole seconds,
// clamped to what a `Date` can hold). Pure.
PathMetadata metadataFromStat(const struct stat& status);

// lstat of `path` (any length); absent when the call fails for any reason.
std::optional<PathMetadata> lstatPath(const char* path);

// ---- opening and closing folders ------------------------------------------

// Opens `path` (any length) read-only, no-follow, directory-only,
// close-on-exec. The descriptor, or the errno of the failure.
[[nodiscard]] Result<int, SystemError> openDirectoryPath(const char* path);

// Opens `name` relative to the open directory `parentFd` with the same flags.
[[nodiscard]] Result<int, SystemError> openDirectoryRelative(int parentFd, const char* name);

// Opens the folder reached through `names` (single components, outermost
// first; at least one, none empty, ".", ".." or holding "/" or a NUL byte,
// else EINVAL) below the open directory `ancestorFd` with the same flags:
// one name with openat, several in one openat2 call that refuses a symbolic
// link on any component and any way out of `ancestorFd`, or component by
// component with O_NOFOLLOW where openat2 is unavailable or the path too long
// for it.
[[nodiscard]] Result<int, SystemError> openDirectoryBeneath(
    int ancestorFd, std::span<const std::string_view> names);

// Closes a descriptor (not retried on EINTR, as Linux has already released it).
void closeDescriptor(int fd);

// The device (st_dev encoding) of an open descriptor, or absent.
std::optional<std::uint64_t> descriptorDevice(int fd);

// ---- plain directory stream -----------------------------------------------

// A readdir stream over a duplicate of a directory descriptor, read from its
// start. The descriptor passed to `open` stays open and owned by the caller;
// the duplicate is closed with the stream. One thread at a time.
class PlainDirectoryStream {
  public:
    PlainDirectoryStream() = default;
    ~PlainDirectoryStream();
    PlainDirectoryStream(const PlainDirectoryStream&) = delete;
    PlainDirectoryStream& operator=(const PlainDirectoryStream&) = delete;

    // dup + fdopendir + rewinddir. 0, or the errno of the failed step (nothing
    // is left open then).
    [[nodiscard]] int open(int fd);

    enum class Step { record, end, failed };
    // Reads the next record into `name` (valid until the next call). `failed`
    // carries the errno in `errorNumber`.
    [[nodiscard]] Step next(std::string_view& name, int& errorNumber);

  private:
    DIR* stream_ = nullptr;
};

// ---- file systems and shared extents --------------------------------------

// f_type of the file system holding the open descriptor `fd` (fstatfs), or absent.
std::optional<std::uint64_t> fileSystemType(int fd);

// f_type of the file system holding `name` in `dirFd`, looked at through an
// O_PATH descriptor (no side effects of opening the file itself), or absent.
std::optional<std::uint64_t> fileSystemTypeAt(int dirFd, const char* name);

// True for file systems whose files can share extents with clones and
// snapshots: Btrfs, XFS, bcachefs.
bool fileSystemSharesExtents(std::uint64_t type);

// Sums of one file's extents.
struct ExtentTally {
    std::uint64_t extentCount = 0;
    std::uint64_t sharedCount = 0;
    std::uint64_t privateBytes = 0;  // saturating sum of the lengths of unshared extents

    void add(std::uint64_t length, bool shared);
};

// What a file's extents say about clone-shared blocks.
struct ExtentUsage {
    std::int64_t privateSize = 0;  // bytes in unshared extents, at most the allocated size
    std::uint32_t extFlags = 0;    // kExtFlagMayShareBlocks, plus kExtFlagSharesAllBlocks
};

// The usage of a file from its tally: `privateSize` capped to
// `allocatedSize`; 0x1 when some extent is shared, 0x1 | 0x40 when all are.
// Absent when the file has allocated bytes but no extent was reported (the
// mapping then says nothing). Pure.
std::optional<ExtentUsage> usageFromTally(const ExtentTally& tally, std::int64_t allocatedSize);

// Opens the regular file `name` in `dirFd` (O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
// O_CLOEXEC | O_NOCTTY, plus O_NOATIME unless that is refused with EPERM),
// checks that it is still the regular file `device`/`inode`, reads its
// extents with FIEMAP in batches until the last one, and closes it. Absent
// when it cannot be opened, is another file by now, or FIEMAP fails.
std::optional<ExtentUsage> measureExtents(int dirFd, const char* name, std::uint64_t device,
                                          std::uint64_t inode, std::int64_t allocatedSize);

}  // namespace tarnwick::platform
