// DirectoryReader: lists one open folder with every attribute the scanner needs.
//
// Provides `DirectoryReadError`, the listing seam `DirectoryListingSource`
// (handing out the entries of Platform/DirectoryEntry.h) through which the
// scanner sees the file system (so that tests can run it over an in-memory
// listing), and `DirectoryReader`, the real source: getdents64 into a reusable
// 256 KiB buffer and one statx per entry relative to the open folder, with a
// readdir + fstatat fallback, and the private (unshared) size of files on file
// systems with clone-shared extents (Btrfs, XFS, bcachefs).
//
// Names are raw bytes exactly as stored (Linux names need not be UTF-8); every
// file operation uses those bytes. Device numbers are 64-bit in the st_dev
// encoding, so an entry's `deviceID` equals `PathMetadata::deviceID` of the
// same file. Times are whole seconds since 2001-01-01 UTC (Date.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TarnwickCore/Platform/DirectoryEntry.h"
#include "TarnwickCore/Platform/SystemError.h"
#include "TarnwickCore/Platform/ThreadClock.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

namespace platform {
struct DirentRecord;
}

// True when `name` names a hidden item on Linux: it begins with ".".
inline bool isHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// Why a folder could not be opened.
struct DirectoryReadError {
    enum class Kind { openFailed };
    Kind kind = Kind::openFailed;
    int errorNumber = 0;  // the errno of the failed open

    static DirectoryReadError openFailed(int errorNumber) {
        return DirectoryReadError{Kind::openFailed, errorNumber};
    }
    bool operator==(const DirectoryReadError&) const = default;
};

// The seam through which the scanner reaches the file system: opening,
// listing and closing folders, and the metadata of single paths. The real
// source is `DirectoryReader`; tests use an in-memory fake
// (Tests/Support/FakeDirectorySource.h). A source is used by one thread at a
// time (each scanner worker owns one, made by a `DirectoryListingSourceFactory`);
// descriptors it hands out may be used with any source of the same kind.
class DirectoryListingSource {
  public:
    virtual ~DirectoryListingSource() = default;

    // The lstat metadata of `path`, or absent (see `PathMetadata::lstat`).
    [[nodiscard]] virtual std::optional<PathMetadata> pathMetadata(const std::string& path) = 0;

    // Opens the folder `path` without following a final symbolic link. The
    // caller owns the descriptor and gives it back with `closeFolder`.
    [[nodiscard]] virtual Result<int, DirectoryReadError> openFolder(const std::string& path) = 0;

    // Opens the folder `name` (one path component) inside the open folder
    // `parentFd`, without following a symbolic link. Same ownership.
    [[nodiscard]] virtual Result<int, DirectoryReadError> openFolderAt(int parentFd,
                                                                       const std::string& name) = 0;

    // Opens the folder reached from the open folder `ancestorFd` through
    // `names` (single components, outermost first; at least one), never
    // following a symbolic link on any of them and never leaving
    // `ancestorFd`. Same ownership. The default opens one name at a time with
    // `openFolderAt`, closing each step behind it; a source may do it in
    // fewer calls.
    [[nodiscard]] virtual Result<int, DirectoryReadError> openFolderBelow(
        int ancestorFd, std::span<const std::string_view> names);

    // Closes a descriptor from `openFolder`/`openFolderAt`/`openFolderBelow`. Unlike the other
    // members, any thread may call it on any source (the scanner closes held
    // folders wherever their last user finishes).
    virtual void closeFolder(int fd) = 0;

    // Replaces the contents of `entries` with the entries of the open folder
    // `fd` ("." and ".." left out), in the order the file system delivers
    // them, from the descriptor's position (a fresh descriptor is at the start). `deviceID` is the folder's device. Answers false when the folder
    // could be read only in part: `entries` then holds what was read before
    // the failure. An entry that could not be examined is kept, with its
    // `errorCode` set. Leaves `fd` open.
    [[nodiscard]] virtual bool readEntries(int fd, std::uint64_t deviceID,
                                           std::vector<RawDirectoryEntry>& entries) = 0;

    // Receives one run of entries; answers false to stop the listing there.
    using EntryRunSink = std::function<bool(std::span<const RawDirectoryEntry>)>;

    // Lists the open folder `fd` like `readEntries`, handing the entries to
    // `sink` in runs as they are read, so that a very wide folder never has
    // to be held whole. A run is valid only during its call. Answers false
    // when the folder could be read only in part (the runs handed over are
    // what was read) or when `sink` stopped the listing. The default reads
    // the whole folder with `readEntries` and hands it over as one run.
    [[nodiscard]] virtual bool readEntryRuns(int fd, std::uint64_t deviceID,
                                             const EntryRunSink& sink);

    // A reading of the clocks of the thread using this source, by which the
    // scanner tells listings that wait on the storage from listings that
    // run on a processor (see `platform::ThreadClock`). Absent when unknown,
    // which is the default: the scanner then never adds workers for waits.
    [[nodiscard]] virtual std::optional<platform::ThreadClockReading> threadClock() {
        return std::nullopt;
    }
};

// Makes one listing source for one worker thread. Must be callable from any thread.
using DirectoryListingSourceFactory = std::function<std::unique_ptr<DirectoryListingSource>()>;

// The real listing source. Each scanner worker makes one and keeps it for its
// whole life: the 256 KiB listing buffer is allocated once, and what the reader
// learns about devices (getdents64 refused, shared extents possible) is kept
// for later folders. Not thread-safe: one thread uses a reader at a time. The
// static members keep no state and may be called from any thread.
class DirectoryReader final : public DirectoryListingSource {
  public:
    // Size of the listing buffer in bytes.
    static constexpr std::size_t kBufferSize = 262144;

    // The failure of `openDirectory`/`openDirectoryAt`.
    using ReadError = DirectoryReadError;

    // Stand-in for the getdents64 call: fills `buffer` with records of the
    // open directory `fd` and answers the byte count, 0 at the end, or the error.
    using RecordReader =
        std::function<Result<std::size_t, platform::SystemError>(int fd, std::span<std::byte> buffer)>;

    struct Options {
        // List every folder with readdir + fstatat, as on a device that
        // refuses getdents64 (entries then carry no private size).
        bool plainListingOnly = false;
        // Leave out the extent reads of regular files on Btrfs, XFS and
        // bcachefs: entries then report no private size, as in a plain listing.
        bool skipPrivateSize = false;
        // List names and types only, for a walk that needs the rest of an
        // entry only now and then: getdents64 gives each entry's name, type
        // and file number, and `examined` is false. An entry whose type the
        // file system leaves unknown is examined as usual, as is every entry
        // of a plain (readdir) listing.
        bool namesAndTypesOnly = false;
        // Replaces the getdents64 call; for tests that inject failures. Empty: the real call.
        RecordReader readRecords;
    };

    DirectoryReader();
    explicit DirectoryReader(Options options);
    ~DirectoryReader() override;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // A factory that makes a fresh `DirectoryReader` per call.
    static DirectoryListingSourceFactory factory();

    // Opens `path` (any length: one beyond PATH_MAX is opened piece by piece)
    // read-only, without following a final symbolic link, directory-only,
    // close-on-exec. Fails with the errno, e.g. ENOTDIR for a
    // symbolic link (also one to a folder) or a regular file, ENOENT for a
    // missing path, EINVAL for a path with an embedded NUL byte. The caller owns the
    // descriptor (close it with `closeDirectory`). Any thread.
    [[nodiscard]] static Result<int, DirectoryReadError> openDirectory(const std::string& path);

    // Opens the folder `name` inside the open folder `parentFd` with the same
    // flags (openat). `name` must be a single component: an empty name, ".",
    // "..", or one holding "/" or a NUL byte fails with EINVAL, so that the
    // open stays inside the parent. The scanner may open folders this way
    // relative to a parent descriptor it still holds, or by full path with
    // `openDirectory`; both see the same folder. Any thread.
    [[nodiscard]] static Result<int, DirectoryReadError> openDirectoryAt(int parentFd,
                                                                         const std::string& name);

    // Closes a descriptor opened by `openDirectory`/`openDirectoryAt`. Any thread.
    static void closeDirectory(int fd);

    // See `DirectoryListingSource::readEntries`. Lists with getdents64 from
    // the descriptor's position (no rewind: the scanner hands fresh ones), examining each entry with statx relative to `fd`;
    // regular files on Btrfs, XFS and bcachefs also get `privateSize`,
    // `reportsPrivateSize` and `extFlags` from their extents (a file that
    // cannot be opened reports no private size). When getdents64 is refused
    // with EINVAL or EOPNOTSUPP, `deviceID` is remembered, whatever was read is
    // dropped and the folder is listed again with readdir + fstatat, as is
    // every later folder of that device. A failed getdents64 or readdir, a
    // malformed record or a failure to open the readdir stream ends the
    // listing: false, with the entries read so far kept.
    [[nodiscard]] bool readEntries(int fd, std::uint64_t deviceID,
                                   std::vector<RawDirectoryEntry>& entries) override;

    // See `DirectoryListingSource::readEntryRuns`: the same listing, in runs
    // of at most `kRunLength` entries whose storage (names included) the
    // reader reuses. When getdents64 is refused after a run was handed over,
    // the device is remembered as for `readEntries` but this folder ends
    // there, read in part: what was handed over cannot be taken back.
    [[nodiscard]] bool readEntryRuns(int fd, std::uint64_t deviceID,
                                     const EntryRunSink& sink) override;

    // Entries per run of `readEntryRuns`.
    static constexpr std::size_t kRunLength = 256;

    [[nodiscard]] std::optional<PathMetadata> pathMetadata(const std::string& path) override;
    [[nodiscard]] Result<int, DirectoryReadError> openFolder(const std::string& path) override;
    [[nodiscard]] Result<int, DirectoryReadError> openFolderAt(int parentFd,
                                                               const std::string& name) override;
    // One openat2 with the whole chain of names (RESOLVE_BENEATH,
    // RESOLVE_NO_SYMLINKS); name by name where the kernel refuses openat2.
    // A name that is empty, ".", ".." or holds "/" or a NUL byte fails with EINVAL.
    [[nodiscard]] Result<int, DirectoryReadError> openFolderBelow(
        int ancestorFd, std::span<const std::string_view> names) override;
    void closeFolder(int fd) override;
    // The real clocks of the calling thread.
    [[nodiscard]] std::optional<platform::ThreadClockReading> threadClock() override {
        return clock_.read();
    }

    // Listings attempted with getdents64.
    std::uint64_t bulkAttemptCount() const { return bulkAttemptCount_; }
    // Listings done with readdir + fstatat.
    std::uint64_t posixFallbackCount() const { return posixFallbackCount_; }
    // True when this reader has seen getdents64 refused on `deviceID`.
    bool isDeviceUnsupported(std::uint64_t deviceID) const {
        return unsupportedDevices_.contains(deviceID);
    }

  private:
    enum class ReadResult { completed, unsupported, failed, stopped };

    // Where the listing loops put entries: the next slot to fill, and what to
    // do with a full run. A plain vector sink never flushes.
    class EntryStore;

    // Lists with getdents64, or readdir where refused, into `store`; the
    // answer of `readEntries`.
    bool list(int fd, std::uint64_t deviceID, EntryStore& store);
    ReadResult readEntriesBulk(int fd, EntryStore& store);
    bool readEntriesPosix(int fd, EntryStore& store);
    void examine(int fd, const platform::DirentRecord& record,
                 std::optional<std::uint64_t>& folderDevice, RawDirectoryEntry& entry);
    void measurePrivateSize(int fd, RawDirectoryEntry& entry,
                            std::optional<std::uint64_t>& folderDevice);

    Options options_;
    std::unique_ptr<std::byte[]> buffer_;
    std::vector<platform::DirentRecord> records_;
    std::vector<RawDirectoryEntry> run_;  // storage of `readEntryRuns`, kept between folders
    std::unordered_set<std::uint64_t> unsupportedDevices_;
    std::unordered_map<std::uint64_t, bool> sharedExtentDevices_;
    std::uint64_t bulkAttemptCount_ = 0;
    std::uint64_t posixFallbackCount_ = 0;
    platform::ThreadClock clock_;
};

}  // namespace tarnwick
