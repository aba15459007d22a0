// FakeDirectorySource: an in-memory `DirectoryListingSource` for scanner tests.
//
// A test fills a table of folders (by full path) with the entries each one
// lists, and optionally path metadata, open failures and folders that read
// only in part; the scanner then runs over `factory()` instead of the real
// reader. This is how tests drive what Linux never produces, such as the
// hidden and dataless file flags or per-entry errors.
//
// Copies of a source share one table and one descriptor table, guarded by a
// mutex, so one source or many (one per worker) may be used from any number
// of threads. Fill the table before handing it to the code under test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick::testing {

class FakeDirectorySource final : public DirectoryListingSource {
  public:
    // The device of folders and entries that name none.
    static constexpr std::uint64_t kDevice = 1;

    FakeDirectorySource();

    // A regular file entry; `allocated` < 0 means `logical` rounded up to 4,096.
    static RawDirectoryEntry file(std::string name, std::int64_t logical,
                                  std::int64_t allocated = -1);
    // A regular file entry that is one of `links` names of the file `inode`
    // (on the entry's device), `size` bytes both logical and allocated: give
    // each of its names the same inode to make a file with several names.
    static RawDirectoryEntry linkedFile(std::string name, std::uint64_t inode, std::uint32_t links,
                                        std::int64_t size);
    // A folder entry.
    static RawDirectoryEntry folder(std::string name);
    // An entry of any object type (kObjectType...), sizes 0.
    static RawDirectoryEntry entry(std::string name, std::uint32_t objectType);

    // Adds the folder `path` (absolute, no trailing "/" except for "/") with
    // the entries it lists. Entries without a device get `device`, entries
    // without a file number get a fresh one. The folder's metadata (for
    // `pathMetadata`) becomes a directory on `device`, unless set with
    // `setMetadata`. Adding a path again replaces its entries.
    FakeDirectorySource& addFolder(const std::string& path, std::vector<RawDirectoryEntry> entries,
                                   std::uint64_t device = kDevice);
    // The answer of `pathMetadata(path)`; paths never given answer absent.
    FakeDirectorySource& setMetadata(const std::string& path, const PathMetadata& metadata);
    // Opening `path` fails with `errorNumber`.
    FakeDirectorySource& failOpen(const std::string& path, int errorNumber);
    // `readEntries` of the folder `path` (added with `addFolder`) answers false
    // (read in part), with its entries.
    FakeDirectorySource& readInPart(const std::string& path);

    // A factory whose sources share this table.
    DirectoryListingSourceFactory factory() const;

    // Counters over all sources sharing the table.
    int openCount() const;        // successful opens
    int readCount() const;        // readEntries calls
    int openDescriptors() const;  // opened and not yet closed
    int peakOpenDescriptors() const;  // the most open at any one time
    // The folder path an open descriptor of any source sharing the table
    // stands for; "" for one that is not open.
    std::string pathOf(int fd) const;

    std::optional<PathMetadata> pathMetadata(const std::string& path) override;
    Result<int, DirectoryReadError> openFolder(const std::string& path) override;
    Result<int, DirectoryReadError> openFolderAt(int parentFd, const std::string& name) override;
    void closeFolder(int fd) override;
    bool readEntries(int fd, std::uint64_t deviceID,
                     std::vector<RawDirectoryEntry>& entries) override;

  private:
    struct Table;
    explicit FakeDirectorySource(std::shared_ptr<Table> table);
    std::shared_ptr<Table> table_;
};

// Scans `root` through `fake` with the engine (a full tree), expecting the
// scan to succeed (on a failure the expectation fails and taking the
// value throws, which ends the test).
ScanResult scanFake(const FakeDirectorySource& fake, const std::string& root,
                    ScanOptions options = {});

}  // namespace tarnwick::testing
