// ForwardingDirectorySource: a listing source that hands every call to an
// inner source. Tests derive from it and override only the call whose
// behaviour they change (holding a listing, swapping a folder, throwing).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TarnwickCore/Scan/DirectoryReader.h"

namespace tarnwick::testing {

class ForwardingDirectorySource : public DirectoryListingSource {
  public:
    explicit ForwardingDirectorySource(std::unique_ptr<DirectoryListingSource> inner)
        : inner_(std::move(inner)) {}

    std::optional<PathMetadata> pathMetadata(const std::string& path) override {
        return inner_->pathMetadata(path);
    }
    Result<int, DirectoryReadError> openFolder(const std::string& path) override {
        return inner_->openFolder(path);
    }
    Result<int, DirectoryReadError> openFolderAt(int parentFd, const std::string& name) override {
        return inner_->openFolderAt(parentFd, name);
    }
    void closeFolder(int fd) override { inner_->closeFolder(fd); }
    bool readEntries(int fd, std::uint64_t deviceID,
                     std::vector<RawDirectoryEntry>& entries) override {
        return inner_->readEntries(fd, deviceID, entries);
    }
    std::optional<platform::ThreadClockReading> threadClock() override {
        return inner_->threadClock();
    }

  private:
    std::unique_ptr<DirectoryListingSource> inner_;
};

}  // namespace tarnwick::testing
