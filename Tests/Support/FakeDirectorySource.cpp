/*
 * Serves directory listings from memory through made-up descriptors. Tests fill a shared table by
 * path; opening a path looks it up and records a descriptor pointing at the stored folder, and
 * reading copies that folder's entries out. Sources made by the factory hold the same table, so
 * descriptors and counters are common to them. Public methods that touch the table's contents take
 * its mutex themselves, so none may call another while holding it.
 */
#include "Support/FakeDirectorySource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick::testing {

struct FakeDirectorySource::Table {
    struct Folder {
        std::vector<RawDirectoryEntry> entries;
        bool readInPart = false;
        std::optional<PathMetadata> metadata;  // made by addFolder; setMetadata overrides it
    };
    // Both pointers aim into a node of `folders`. They stay valid when later insertions rehash the
    // map, but erasing a folder would leave them dangling; nothing here erases one.
    struct Open {
        const std::string* path;  // the key in `folders`
        const Folder* folder;
    };

    // Hashed by path, and each path stored once: deep chains make long paths
    // with long common prefixes.
    mutable std::mutex mutex;
    std::unordered_map<std::string, Folder> folders;
    std::unordered_map<std::string, PathMetadata> metadata;  // set with setMetadata
    std::unordered_map<std::string, int> openFailures;
    std::unordered_map<int, Open> descriptors;
    int nextDescriptor = 1000;
    // Numbers below 100 chosen by a test for its own entries cannot clash with the ones handed out
    // from here.
    std::uint64_t nextFileID = 100;
    int opens = 0;
    int reads = 0;
    int peak = 0;

    // Called with `mutex` held.
    Result<int, DirectoryReadError> open(const std::string& path) {
        // Checked before the folder lookup, so a failure can be set for a path that was never
        // added. A failed open uses up no descriptor and leaves the counters alone.
        if (!openFailures.empty())
            if (auto failure = openFailures.find(path); failure != openFailures.end())
                return fail(DirectoryReadError::openFailed(failure->second));
        const auto folder = folders.find(path);
        if (folder == folders.end()) {
            // A path known only through `setMetadata` exists but cannot be listed, so it answers
            // as a file would; a wholly unknown one answers as missing.
            const bool exists = metadata.contains(path);
            return fail(DirectoryReadError::openFailed(exists ? ENOTDIR : ENOENT));
        }
        // Numbers are not reused after a close, so a stale descriptor is refused instead of
        // reaching another folder.
        const int fd = nextDescriptor++;
        descriptors.emplace(fd, Open{&folder->first, &folder->second});
        ++opens;
        peak = std::max(peak, static_cast<int>(descriptors.size()));
        return fd;
    }
};

FakeDirectorySource::FakeDirectorySource() : table_(std::make_shared<Table>()) {}

FakeDirectorySource::FakeDirectorySource(std::shared_ptr<Table> table) : table_(std::move(table)) {}

RawDirectoryEntry FakeDirectorySource::file(std::string name, std::int64_t logical,
                                            std::int64_t allocated) {
    RawDirectoryEntry result = entry(std::move(name), kObjectTypeRegular);
    result.logicalSize = logical;
    // Rounds up to whole blocks: 1 gives 4096, 4096 stays 4096, 4097 gives 8192, and 0 stays 0.
    result.allocatedSize = allocated >= 0 ? allocated : (logical + 4095) / 4096 * 4096;
    return result;
}

RawDirectoryEntry FakeDirectorySource::linkedFile(std::string name, std::uint64_t inode,
                                                  std::uint32_t links, std::int64_t size) {
    RawDirectoryEntry result = file(std::move(name), size, size);
    result.fileID = inode;
    result.linkCount = links;
    return result;
}

RawDirectoryEntry FakeDirectorySource::folder(std::string name) {
    return entry(std::move(name), kObjectTypeDirectory);
}

RawDirectoryEntry FakeDirectorySource::entry(std::string name, std::uint32_t objectType) {
    RawDirectoryEntry result;
    result.name = std::move(name);
    result.objectType = objectType;
    result.modificationSeconds = 0;
    result.accessSeconds = 0;
    return result;
}

FakeDirectorySource& FakeDirectorySource::addFolder(const std::string& path,
                                                    std::vector<RawDirectoryEntry> entries,
                                                    std::uint64_t device) {
    std::lock_guard lock(table_->mutex);
    for (RawDirectoryEntry& e : entries) {
        // Zero marks a field the test left open, so an entry cannot be given device 0 or file
        // number 0 on purpose.
        if (e.deviceID == 0) e.deviceID = device;
        if (e.fileID == 0) e.fileID = table_->nextFileID++;
    }
    Table::Folder& folder = table_->folders[path];
    folder.entries = std::move(entries);
    const bool metadataSet = !table_->metadata.empty() && table_->metadata.contains(path);
    // Adding a path again keeps the metadata made the first time, so the folder's file number
    // stays the same and a different `device` then affects only the entries.
    if (!folder.metadata && !metadataSet) {
        PathMetadata& folderMetadata = folder.metadata.emplace();
        folderMetadata.isDirectory = true;
        folderMetadata.deviceID = device;
        folderMetadata.fileID = table_->nextFileID++;
        folderMetadata.linkCount = 2;
        folderMetadata.modificationDate = dateFromReferenceSeconds(0);
    }
    return *this;
}

FakeDirectorySource& FakeDirectorySource::setMetadata(const std::string& path,
                                                      const PathMetadata& metadata) {
    std::lock_guard lock(table_->mutex);
    table_->metadata[path] = metadata;
    return *this;
}

FakeDirectorySource& FakeDirectorySource::failOpen(const std::string& path, int errorNumber) {
    std::lock_guard lock(table_->mutex);
    table_->openFailures[path] = errorNumber;
    return *this;
}

FakeDirectorySource& FakeDirectorySource::readInPart(const std::string& path) {
    std::lock_guard lock(table_->mutex);
    // Creates the folder when the path is not there yet: it then opens and lists nothing, but has
    // no metadata until `addFolder` supplies it.
    table_->folders[path].readInPart = true;
    return *this;
}

DirectoryListingSourceFactory FakeDirectorySource::factory() const {
    // The lambda owns a share of the table, so the factory and its sources may outlive this
    // object.
    std::shared_ptr<Table> table = table_;
    return
        [table] { return std::unique_ptr<DirectoryListingSource>(new FakeDirectorySource(table)); };
}

int FakeDirectorySource::openCount() const {
    std::lock_guard lock(table_->mutex);
    return table_->opens;
}

int FakeDirectorySource::readCount() const {
    std::lock_guard lock(table_->mutex);
    return table_->reads;
}

int FakeDirectorySource::openDescriptors() const {
    std::lock_guard lock(table_->mutex);
    return static_cast<int>(table_->descriptors.size());
}

int FakeDirectorySource::peakOpenDescriptors() const {
    std::lock_guard lock(table_->mutex);
    return table_->peak;
}

std::string FakeDirectorySource::pathOf(int fd) const {
    std::lock_guard lock(table_->mutex);
    auto found = table_->descriptors.find(fd);
    return found == table_->descriptors.end() ? std::string() : *found->second.path;
}

std::optional<PathMetadata> FakeDirectorySource::pathMetadata(const std::string& path) {
    std::lock_guard lock(table_->mutex);
    if (auto found = table_->metadata.find(path); found != table_->metadata.end())
        return found->second;
    if (auto folder = table_->folders.find(path); folder != table_->folders.end())
        return folder->second.metadata;  // absent unless added
    return std::nullopt;
}

Result<int, DirectoryReadError> FakeDirectorySource::openFolder(const std::string& path) {
    std::lock_guard lock(table_->mutex);
    return table_->open(path);
}

Result<int, DirectoryReadError> FakeDirectorySource::openFolderAt(int parentFd,
                                                                  const std::string& name) {
    std::lock_guard lock(table_->mutex);
    auto parent = table_->descriptors.find(parentFd);
    if (parent == table_->descriptors.end()) return fail(DirectoryReadError::openFailed(EBADF));
    // Only a single path component is accepted, since the fake resolves no "..", "." or nested
    // path; the keys are compared as plain text.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fail(DirectoryReadError::openFailed(EINVAL));
    // Built in a buffer kept between calls: the paths of a deep chain are long.
    thread_local std::string path;
    const std::string& parentPath = *parent->second.path;
    path.assign(parentPath);
    // Under "/" the name "a" gives "/a", not "//a", which would miss the key; under "/a" the name
    // "b" gives "/a/b".
    if (parentPath != "/") path.push_back('/');
    path.append(name);
    return table_->open(path);
}

void FakeDirectorySource::closeFolder(int fd) {
    std::lock_guard lock(table_->mutex);
    table_->descriptors.erase(fd);
}

bool FakeDirectorySource::readEntries(int fd, std::uint64_t /*deviceID*/,
                                      std::vector<RawDirectoryEntry>& entries) {
    entries.clear();
    std::lock_guard lock(table_->mutex);
    // Counted before the descriptor is checked, so reads of a closed descriptor count too.
    ++table_->reads;
    auto open = table_->descriptors.find(fd);
    if (open == table_->descriptors.end()) return false;
    const Table::Folder& folder = *open->second.folder;
    entries = folder.entries;
    // False has two forms: a folder read in part still delivers its entries, while an unknown
    // descriptor leaves the list empty.
    return !folder.readInPart;
}

ScanResult scanFake(const FakeDirectorySource& fake, const std::string& root, ScanOptions options) {
    ScanEngine engine(root, options, true, fake.factory());
    auto result = engine.run();
    EXPECT_TRUE(result.ok());
    return std::move(result).value();
}

}  // namespace tarnwick::testing
