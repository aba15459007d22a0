#include "TarnwickCore/Platform/DirectoryListing.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>

namespace tarnwick::platform {

namespace {

// Magic numbers of the file systems whose extents can be shared between files
// (reflink copies, snapshots). Spelled out because older kernel headers lack
// bcachefs.
constexpr std::uint64_t kBtrfsMagic = 0x9123683E;
constexpr std::uint64_t kXfsMagic = 0x58465342;
constexpr std::uint64_t kBcachefsMagic = 0xCA451A4E;

// Extents asked for per FIEMAP call; the batch lives on the stack (about 3.6 KiB).
constexpr std::uint32_t kExtentBatch = 64;

std::int64_t clampToInt64(std::uint64_t value) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > kMax ? kMax : value);
}

std::uint32_t clampToUInt32(std::uint64_t value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

// Bytes of a count of 512-byte blocks, pinned instead of overflowing on a
// file system (FUSE, say) that reports nonsense.
std::int64_t allocatedBytes(std::uint64_t blocks) {
    constexpr std::uint64_t kMaxBlocks =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 512;
    return static_cast<std::int64_t>(blocks > kMaxBlocks ? kMaxBlocks * 512 : blocks * 512);
}

// Whole seconds since the reference date; the fraction is dropped as the
// seconds field of the time stamp already does (it is the floor).
double referenceSeconds(std::int64_t unixSeconds) {
    return static_cast<double>(unixSeconds) - kReferenceDateOffset;
}

// A `Date` holds about +-292 years around 1970 in nanoseconds; a file time
// outside that (touch can set the year 3000) is pinned to the nearest end
// rather than overflowing.
Date dateFromUnixSeconds(std::int64_t unixSeconds) {
    using Seconds = std::chrono::seconds;
    const auto limit = std::chrono::duration_cast<Seconds>(Date::duration::max()).count() - 1;
    if (unixSeconds > limit) unixSeconds = limit;
    if (unixSeconds < -limit) unixSeconds = -limit;
    return Date(std::chrono::duration_cast<Date::duration>(Seconds(unixSeconds)));
}

// Empty, ".", "..", or holding "/" or a NUL byte: not one component that
// stays inside its folder.
bool hasInvalidComponent(std::string_view name) {
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos;
}

}  // namespace

// ---- getdents64 records ---------------------------------------------------

bool parseDirentRecords(std::span<const std::byte> bytes, std::vector<DirentRecord>& records) {
    // Offsets inside a record, as struct linux_dirent64 lays them out.
    constexpr std::size_t kInodeOffset = 0;
    constexpr std::size_t kLengthOffset = 16;
    constexpr std::size_t kTypeOffset = 18;

    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t remaining = bytes.size() - position;
        if (remaining < kDirentHeaderSize) return false;
        const std::byte* record = bytes.data() + position;

        // memcpy, not a cast: a damaged buffer need not be aligned.
        std::uint16_t length = 0;
        std::memcpy(&length, record + kLengthOffset, sizeof length);
        if (length < kDirentHeaderSize + 1 || length > remaining) return false;

        const auto* nameStart = reinterpret_cast<const char*>(record + kDirentHeaderSize);
        const std::size_t nameRoom = length - kDirentHeaderSize;
        const void* terminator = std::memchr(nameStart, '\0', nameRoom);
        if (terminator == nullptr) return false;

        DirentRecord parsed;
        std::memcpy(&parsed.inode, record + kInodeOffset, sizeof parsed.inode);
        std::memcpy(&parsed.type, record + kTypeOffset, sizeof parsed.type);
        parsed.name = std::string_view(
            nameStart, static_cast<std::size_t>(static_cast<const char*>(terminator) - nameStart));
        records.push_back(parsed);
        position += length;
    }
    return true;
}

std::uint32_t objectTypeFromDirentType(std::uint8_t type) {
    switch (type) {
        case DT_REG:
            return kObjectTypeRegular;
        case DT_DIR:
            return kObjectTypeDirectory;
        case DT_BLK:
            return kObjectTypeBlockDevice;
        case DT_CHR:
            return kObjectTypeCharacterDevice;
        case DT_LNK:
            return kObjectTypeSymlink;
        case DT_SOCK:
            return kObjectTypeSocket;
        case DT_FIFO:
            return kObjectTypeFifo;
        default:
            return kObjectTypeNone;
    }
}

std::uint32_t objectTypeFromMode(std::uint32_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return kObjectTypeRegular;
        case S_IFDIR:
            return kObjectTypeDirectory;
        case S_IFBLK:
            return kObjectTypeBlockDevice;
        case S_IFCHR:
            return kObjectTypeCharacterDevice;
        case S_IFLNK:
            return kObjectTypeSymlink;
        case S_IFSOCK:
            return kObjectTypeSocket;
        case S_IFIFO:
            return kObjectTypeFifo;
        default:
            return kObjectTypeNone;
    }
}

Result<std::size_t, SystemError> readDirectoryRecords(int fd, std::span<std::byte> buffer) {
    for (;;) {
        // glibc's wrapper is recent; the raw call is the same everywhere.
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(SystemError{errno});
    }
}

// ---- examining entries ----------------------------------------------------

unsigned int entryStatxMask() {
    return STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS |
           STATX_MTIME | STATX_ATIME;
}

void fillEntryFromStatx(const struct statx& status, RawDirectoryEntry& entry) {
    const unsigned int mask = status.stx_mask;
    entry.deviceID = makedev(status.stx_dev_major, status.stx_dev_minor);
    if (mask & STATX_TYPE) entry.objectType = objectTypeFromMode(status.stx_mode);
    if (mask & STATX_MODE) entry.isExecutable = (status.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (mask & STATX_INO) entry.fileID = status.stx_ino;
    if (mask & STATX_NLINK) entry.linkCount = status.stx_nlink;
    if (mask & STATX_SIZE) entry.logicalSize = clampToInt64(status.stx_size);
    if (mask & STATX_BLOCKS) entry.allocatedSize = allocatedBytes(status.stx_blocks);
    if (mask & STATX_MTIME) entry.modificationSeconds = referenceSeconds(status.stx_mtime.tv_sec);
    if (mask & STATX_ATIME) entry.accessSeconds = referenceSeconds(status.stx_atime.tv_sec);
    // Every mount root, a bind mount of a folder of the same file system included.
    if (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        entry.isMountRoot = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

int examineEntry(int dirFd, const char* name, RawDirectoryEntry& entry) {
    struct statx status {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                entryStatxMask(), &status) != 0)
        return errno;
    fillEntryFromStatx(status, entry);
    return 0;
}

int examineEntryPlain(int dirFd, const char* name, RawDirectoryEntry& entry) {
    struct stat status {};
    if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return errno;
    entry.objectType = objectTypeFromMode(status.st_mode);
    entry.isExecutable = (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    entry.deviceID = status.st_dev;
    entry.fileID = status.st_ino;
    entry.linkCount = clampToUInt32(status.st_nlink);
    entry.logicalSize = status.st_size;
    entry.allocatedSize = allocatedBytes(status.st_blocks < 0 ? 0 : status.st_blocks);
    entry.modificationSeconds = referenceSeconds(status.st_mtim.tv_sec);
    entry.accessSeconds = referenceSeconds(status.st_atim.tv_sec);
    return 0;
}

PathMetadata metadataFromStat(const struct stat& status) {
    PathMetadata metadata;
    metadata.isDirectory = S_ISDIR(status.st_mode);
    metadata.isSymlink = S_ISLNK(status.st_mode);
    metadata.logicalSize = status.st_size;
    metadata.allocatedSize = allocatedBytes(status.st_blocks < 0 ? 0 : status.st_blocks);
    metadata.deviceID = status.st_dev;
    metadata.fileID = status.st_ino;
    metadata.linkCount = clampToUInt32(status.st_nlink);
    metadata.modificationDate = dateFromUnixSeconds(status.st_mtim.tv_sec);
    return metadata;
}

std::optional<PathMetadata> lstatPath(const char* path) {
    struct stat status {};
    if (lstatPath(std::string_view(path), status) != 0) return std::nullopt;
    return metadataFromStat(status);
}

}  // namespace tarnwick::platform

namespace tarnwick {

std::optional<PathMetadata> PathMetadata::lstat(const std::string& path) {
    // A NUL byte inside the string would end the C path early and name
    // another file than the one asked for.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return platform::lstatPath(path.c_str());
}

}  // namespace tarnwick

namespace tarnwick::platform {

// ---- opening and closing folders ------------------------------------------

namespace {
constexpr int kDirectoryOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
}

Result<int, SystemError> openDirectoryPath(const char* path) {
    // Any length: a folder deeper than PATH_MAX is opened piece by piece.
    return openPath(path, kDirectoryOpenFlags, LinkPolicy::followOnTheWay);
}

Result<int, SystemError> openDirectoryRelative(int parentFd, const char* name) {
    if (hasInvalidComponent(name)) return fail(SystemError{EINVAL});
    const int fd = ::openat(parentFd, name, kDirectoryOpenFlags);
    if (fd < 0) return fail(SystemError{errno});
    return fd;
}

Result<int, SystemError> openDirectoryBeneath(int ancestorFd,
                                              std::span<const std::string_view> names) {
    // Every name is checked here: a "/" inside one would pass as two
    // components once joined, and openBeneath's fallback would take "." or an
    // empty component for the folder itself.
    if (names.empty()) return fail(SystemError{EINVAL});
    for (const std::string_view name : names)
        if (hasInvalidComponent(name)) return fail(SystemError{EINVAL});
    if (names.size() == 1) return openDirectoryRelative(ancestorFd, std::string(names.front()).c_str());
    std::string relative;
    for (const std::string_view name : names) {
        if (!relative.empty()) relative.push_back('/');
        relative.append(name);
    }
    return openBeneath(ancestorFd, relative, kDirectoryOpenFlags);
}

void closeDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

std::optional<std::uint64_t> descriptorDevice(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return status.st_dev;
}

// ---- plain directory stream -----------------------------------------------

PlainDirectoryStream::~PlainDirectoryStream() {
    if (stream_ != nullptr) ::closedir(stream_);
}

int PlainDirectoryStream::open(int fd) {
    // readdir owns and closes the descriptor it reads; a duplicate keeps the
    // caller's descriptor open. The duplicate shares the position, hence the rewind.
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return errno;
    stream_ = ::fdopendir(duplicate);
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(duplicate);
        return error;
    }
    ::rewinddir(stream_);
    return 0;
}

PlainDirectoryStream::Step PlainDirectoryStream::next(std::string_view& name, int& errorNumber) {
    if (stream_ == nullptr) {
        errorNumber = EBADF;
        return Step::failed;
    }
    // readdir answers null both at the end and on failure; only errno tells them apart.
    errno = 0;
    const struct dirent* record = ::readdir(stream_);
    if (record == nullptr) {
        if (errno == 0) return Step::end;
        errorNumber = errno;
        return Step::failed;
    }
    name = record->d_name;
    return Step::record;
}

// ---- file systems and shared extents --------------------------------------

std::optional<std::uint64_t> fileSystemType(int fd) {
    struct statfs status {};
    if (::fstatfs(fd, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.f_type);
}

std::optional<std::uint64_t> fileSystemTypeAt(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto type = fileSystemType(fd);
    ::close(fd);
    return type;
}

bool fileSystemSharesExtents(std::uint64_t type) {
    // f_type is a signed word; compare its low 32 bits.
    const std::uint64_t magic = type & 0xFFFFFFFFu;
    return magic == kBtrfsMagic || magic == kXfsMagic || magic == kBcachefsMagic;
}

void ExtentTally::add(std::uint64_t length, bool shared) {
    ++extentCount;
    if (shared) {
        ++sharedCount;
        return;
    }
    privateBytes = (length > std::numeric_limits<std::uint64_t>::max() - privateBytes)
                       ? std::numeric_limits<std::uint64_t>::max()
                       : privateBytes + length;
}

std::optional<ExtentUsage> usageFromTally(const ExtentTally& tally, std::int64_t allocatedSize) {
    const std::int64_t allocated = allocatedSize < 0 ? 0 : allocatedSize;
    if (tally.extentCount == 0) {
        if (allocated > 0) return std::nullopt;
        return ExtentUsage{};
    }
    ExtentUsage usage;
    // Extent lengths are logical (a compressed extent maps more than it
    // occupies), so the sum can pass what the file really holds on disk.
    const std::int64_t privateBytes = clampToInt64(tally.privateBytes);
    usage.privateSize = privateBytes < allocated ? privateBytes : allocated;
    if (tally.sharedCount > 0) usage.extFlags |= kExtFlagMayShareBlocks;
    if (tally.sharedCount == tally.extentCount) usage.extFlags |= kExtFlagSharesAllBlocks;
    return usage;
}

std::optional<ExtentUsage> measureExtents(int dirFd, const char* name, std::uint64_t device,
                                          std::uint64_t inode, std::int64_t allocatedSize) {
    // O_NONBLOCK and O_NOCTTY: if the entry was swapped for a FIFO or a
    // terminal since it was examined, opening it must neither hang nor adopt it.
    // O_NOATIME keeps the look-up invisible where the kernel allows it (own
    // files or CAP_FOWNER); elsewhere it is refused with EPERM.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(dirFd, name, kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::openat(dirFd, name, kFlags);
    if (fd < 0) return std::nullopt;

    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != device ||
        status.st_ino != inode) {
        ::close(fd);
        return std::nullopt;
    }

    alignas(struct fiemap) unsigned char
        storage[sizeof(struct fiemap) + kExtentBatch * sizeof(struct fiemap_extent)];
    ExtentTally tally;
    std::uint64_t start = 0;
    bool failed = false;
    for (;;) {
        std::memset(storage, 0, sizeof storage);
        auto* map = new (storage) struct fiemap;
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = 0;  // no FIEMAP_FLAG_SYNC: a scan must not force writeback
        map->fm_extent_count = kExtentBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        const std::uint32_t mapped = map->fm_mapped_extents;
        if (mapped == 0) break;
        if (mapped > kExtentBatch) {
            failed = true;
            break;
        }
        bool last = false;
        for (std::uint32_t i = 0; i < mapped; ++i) {
            const struct fiemap_extent& extent = map->fm_extents[i];
            tally.add(extent.fe_length, (extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0);
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) last = true;
        }
        if (last) break;
        // Continue after the last extent of this batch; a mapping that does
        // not move forward would loop for ever, so it counts as a failure.
        const struct fiemap_extent& tail = map->fm_extents[mapped - 1];
        const std::uint64_t next = tail.fe_logical + tail.fe_length;
        if (next <= start || next < tail.fe_logical || next >= FIEMAP_MAX_OFFSET) {
            failed = true;
            break;
        }
        start = next;
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return usageFromTally(tally, allocatedSize);
}

}  // namespace tarnwick::platform
