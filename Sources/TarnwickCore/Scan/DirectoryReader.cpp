#include "TarnwickCore/Scan/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "TarnwickCore/Platform/DirectoryListing.h"

namespace tarnwick {

namespace {

// Neither "." nor ".." is content, and an empty name cannot be opened.
bool isListedName(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

// std::string may hold a NUL byte that the C calls would silently stop at,
// which would name another path than the one asked for.
bool hasEmbeddedNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

}  // namespace

// ---- DirectoryListingSource -------------------------------------------------

Result<int, DirectoryReadError> DirectoryListingSource::openFolderBelow(
    int ancestorFd, std::span<const std::string_view> names) {
    if (names.empty()) return fail(DirectoryReadError::openFailed(EINVAL));
    int fd = ancestorFd;
    bool owned = false;
    for (const std::string_view name : names) {
        auto next = openFolderAt(fd, std::string(name));
        if (owned) closeFolder(fd);
        if (!next) return next;
        fd = *next;
        owned = true;
    }
    return fd;
}

// ---- DirectoryReader: opening ---------------------------------------------

DirectoryReader::DirectoryReader() : DirectoryReader(Options{}) {}

DirectoryReader::DirectoryReader(Options options)
    : options_(std::move(options)),
      buffer_(std::make_unique_for_overwrite<std::byte[]>(kBufferSize)) {
    records_.reserve(1024);
}

DirectoryReader::~DirectoryReader() = default;

DirectoryListingSourceFactory DirectoryReader::factory() {
    return [] { return std::unique_ptr<DirectoryListingSource>(new DirectoryReader()); };
}

Result<int, DirectoryReadError> DirectoryReader::openDirectory(const std::string& path) {
    if (hasEmbeddedNul(path)) return fail(DirectoryReadError::openFailed(EINVAL));
    auto opened = platform::openDirectoryPath(path.c_str());
    if (!opened) return fail(DirectoryReadError::openFailed(opened.error().number));
    return *opened;
}

Result<int, DirectoryReadError> DirectoryReader::openDirectoryAt(int parentFd,
                                                                 const std::string& name) {
    if (hasEmbeddedNul(name)) return fail(DirectoryReadError::openFailed(EINVAL));
    auto opened = platform::openDirectoryRelative(parentFd, name.c_str());
    if (!opened) return fail(DirectoryReadError::openFailed(opened.error().number));
    return *opened;
}

void DirectoryReader::closeDirectory(int fd) {
    platform::closeDescriptor(fd);
}

std::optional<PathMetadata> DirectoryReader::pathMetadata(const std::string& path) {
    return PathMetadata::lstat(path);
}

Result<int, DirectoryReadError> DirectoryReader::openFolder(const std::string& path) {
    return openDirectory(path);
}

Result<int, DirectoryReadError> DirectoryReader::openFolderAt(int parentFd,
                                                              const std::string& name) {
    return openDirectoryAt(parentFd, name);
}

Result<int, DirectoryReadError> DirectoryReader::openFolderBelow(
    int ancestorFd, std::span<const std::string_view> names) {
    auto opened = platform::openDirectoryBeneath(ancestorFd, names);
    if (!opened) return fail(DirectoryReadError::openFailed(opened.error().number));
    return *opened;
}

void DirectoryReader::closeFolder(int fd) {
    closeDirectory(fd);
}

// ---- DirectoryReader: listing ---------------------------------------------

bool DirectoryListingSource::readEntryRuns(int fd, std::uint64_t deviceID,
                                           const EntryRunSink& sink) {
    std::vector<RawDirectoryEntry> entries;
    const bool complete = readEntries(fd, deviceID, entries);
    if (!entries.empty() && !sink(entries)) return false;
    return complete;
}

// The listing loops fill one slot after another; a store made for a vector
// keeps them all, one made for a sink hands them over every `kRunLength`
// entries and reuses the slots, names and all.
class DirectoryReader::EntryStore {
  public:
    explicit EntryStore(std::vector<RawDirectoryEntry>& entries) : entries_(entries) {}
    EntryStore(std::vector<RawDirectoryEntry>& run, const EntryRunSink& sink)
        : entries_(run), sink_(&sink) {}

    // A slot to fill, with every field but the name's storage reset.
    RawDirectoryEntry& next() {
        if (used_ == entries_.size()) entries_.emplace_back();
        RawDirectoryEntry& entry = entries_[used_++];
        std::string name = std::move(entry.name);
        entry = RawDirectoryEntry{};
        entry.name = std::move(name);
        return entry;
    }

    // Hands over a full run; false once the sink asked to stop.
    bool flushIfFull() { return used_ < kRunLength || !sink_ || flush(); }

    // Hands over what is left; false when the sink asked to stop.
    bool flush() {
        if (!sink_) return true;
        const std::size_t count = std::exchange(used_, 0);
        if (count == 0) return true;
        delivered_ = true;
        return (*sink_)(std::span<const RawDirectoryEntry>(entries_.data(), count));
    }

    // Forgets every entry not handed over yet.
    void drop() {
        used_ = 0;
        if (!sink_) entries_.clear();
    }

    bool delivered() const { return delivered_; }

  private:
    std::vector<RawDirectoryEntry>& entries_;
    const EntryRunSink* sink_ = nullptr;
    std::size_t used_ = 0;
    bool delivered_ = false;
};

bool DirectoryReader::readEntries(int fd, std::uint64_t deviceID,
                                  std::vector<RawDirectoryEntry>& entries) {
    entries.clear();
    EntryStore store(entries);
    return list(fd, deviceID, store);
}

bool DirectoryReader::readEntryRuns(int fd, std::uint64_t deviceID, const EntryRunSink& sink) {
    // At most `kRunLength` slots: the storage stays small however wide the
    // folder, and is reused from folder to folder.
    EntryStore store(run_, sink);
    return list(fd, deviceID, store);
}

bool DirectoryReader::list(int fd, std::uint64_t deviceID, EntryStore& store) {
    if (!options_.plainListingOnly && !unsupportedDevices_.contains(deviceID)) {
        ++bulkAttemptCount_;
        switch (readEntriesBulk(fd, store)) {
            case ReadResult::completed:
                return store.flush();
            case ReadResult::stopped:
                return false;
            case ReadResult::failed:
                (void)store.flush();
                return false;
            case ReadResult::unsupported: {
                unsupportedDevices_.insert(deviceID);
                // What is still held is dropped, or it would be listed twice.
                // Runs already handed over cannot be taken back, and listing
                // again from the start would hand them over twice: the folder
                // ends there, read in part.
                const bool handedOver = store.delivered();
                store.drop();
                if (handedOver) return false;
                break;
            }
        }
    }
    ++posixFallbackCount_;
    const bool complete = readEntriesPosix(fd, store);
    return store.flush() && complete;
}

DirectoryReader::ReadResult DirectoryReader::readEntriesBulk(int fd, EntryStore& store) {
    // No rewind: the scanner lists fresh descriptors, which are at the start,
    // and an lseek per folder is a system call the walk can do without.
    // The folder's own device, looked up only when a file needs its file
    // system type and the device is not known yet.
    std::optional<std::uint64_t> folderDevice;
    const std::span<std::byte> buffer(buffer_.get(), kBufferSize);
    for (;;) {
        const auto read = options_.readRecords ? options_.readRecords(fd, buffer)
                                               : platform::readDirectoryRecords(fd, buffer);
        if (!read) {
            const int error = read.error().number;
            return (error == EINVAL || error == EOPNOTSUPP) ? ReadResult::unsupported
                                                            : ReadResult::failed;
        }
        const std::size_t count = *read;
        if (count == 0) return ReadResult::completed;
        if (count > kBufferSize) return ReadResult::failed;

        // Examine each record of this batch before the next call reuses the buffer.
        records_.clear();
        const bool wellFormed = platform::parseDirentRecords(
            std::span<const std::byte>(buffer.data(), count), records_);
        for (const platform::DirentRecord& record : records_) {
            if (!isListedName(record.name)) continue;
            examine(fd, record, folderDevice, store.next());
            if (!store.flushIfFull()) return ReadResult::stopped;
        }
        if (!wellFormed) return ReadResult::failed;
    }
}

void DirectoryReader::examine(int fd, const platform::DirentRecord& record,
                              std::optional<std::uint64_t>& folderDevice,
                              RawDirectoryEntry& entry) {
    entry.name.assign(record.name);
    // A type the listing leaves unknown (DT_UNKNOWN) maps to none: such an
    // entry is examined even when only names and types are asked for.
    const std::uint32_t listedType = platform::objectTypeFromDirentType(record.type);
    if (options_.namesAndTypesOnly && listedType != kObjectTypeNone) {
        entry.objectType = listedType;
        entry.fileID = record.inode;
        entry.examined = false;
        return;
    }
    // Relative to the open folder: one path lookup step, no matter how deep
    // the folder lies, and no race with a rename of a folder above it.
    const int error = platform::examineEntry(fd, entry.name.c_str(), entry);
    if (error != 0) {
        // Keep what the listing itself said about the entry.
        entry.errorCode = error;
        entry.objectType = platform::objectTypeFromDirentType(record.type);
        entry.fileID = record.inode;
        return;
    }
    if (entry.objectType == kObjectTypeRegular && !options_.skipPrivateSize) {
        measurePrivateSize(fd, entry, folderDevice);
    }
}

void DirectoryReader::measurePrivateSize(int fd, RawDirectoryEntry& entry,
                                         std::optional<std::uint64_t>& folderDevice) {
    auto known = sharedExtentDevices_.find(entry.deviceID);
    if (known == sharedExtentDevices_.end()) {
        // Decide once per device. Files normally live on their folder's file
        // system, whose type the folder's own descriptor gives; a file
        // bind-mounted from elsewhere is looked at through an O_PATH handle.
        if (!folderDevice) folderDevice = platform::descriptorDevice(fd);
        const std::optional<std::uint64_t> type =
            (folderDevice && *folderDevice == entry.deviceID)
                ? platform::fileSystemType(fd)
                : platform::fileSystemTypeAt(fd, entry.name.c_str());
        if (!type) return;  // unknown for now; asked again for the next file
        known =
            sharedExtentDevices_.emplace(entry.deviceID, platform::fileSystemSharesExtents(*type))
                .first;
    }
    if (!known->second) return;

    if (entry.allocatedSize <= 0) {
        // Nothing allocated, so nothing private: no need to open the file.
        entry.privateSize = 0;
        entry.reportsPrivateSize = true;
        return;
    }
    const auto usage = platform::measureExtents(fd, entry.name.c_str(), entry.deviceID,
                                                entry.fileID, entry.allocatedSize);
    if (!usage) return;
    entry.privateSize = usage->privateSize;
    entry.extFlags |= usage->extFlags;
    entry.reportsPrivateSize = true;
}

bool DirectoryReader::readEntriesPosix(int fd, EntryStore& store) {
    // A stream that cannot be opened lists nothing: that is a failure, not an
    // empty folder.
    platform::PlainDirectoryStream stream;
    if (stream.open(fd) != 0) return false;
    for (;;) {
        std::string_view name;
        int error = 0;
        switch (stream.next(name, error)) {
            case platform::PlainDirectoryStream::Step::end:
                return true;
            case platform::PlainDirectoryStream::Step::failed:
                return false;
            case platform::PlainDirectoryStream::Step::record:
                break;
        }
        if (!isListedName(name)) continue;
        RawDirectoryEntry& entry = store.next();
        entry.name.assign(name);
        // Examined through the caller's descriptor, not the stream's duplicate.
        const int statError = platform::examineEntryPlain(fd, entry.name.c_str(), entry);
        if (statError != 0) entry.errorCode = statError;
        if (!store.flushIfFull()) return false;
    }
}

}  // namespace tarnwick
