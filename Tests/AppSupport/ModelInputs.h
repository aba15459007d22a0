// ModelInputs: what the application model reads, built for tests: a scan
// history that answers fixed entries, and volumes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Models/ScanHistoryRecording.h"
#include "TarnwickCore/System/DiskInfo.h"

namespace tarnwick::testing {

// A scan history that always loads `entries` (none by default) and accepts
// every append without keeping it.
class FixedHistory final : public ScanHistoryRecording {
  public:
    explicit FixedHistory(std::vector<ScanHistoryEntry> entries = {}) : entries_(std::move(entries)) {}
    std::vector<ScanHistoryEntry> load() override { return entries_; }
    bool append(const ScanHistoryEntry&) override { return true; }

  private:
    std::vector<ScanHistoryEntry> entries_;
};

// A volume mounted at `path` ("file://" + path as its URL), named "Root" for
// "/" and after its last component otherwise, of `total` bytes with
// `available` bytes free for every kind of use. The other fields keep their
// defaults; callers set what they need.
inline VolumeInfo volumeAt(std::string path, std::int64_t total, std::int64_t available) {
    VolumeInfo volume;
    volume.url = "file://" + path;
    volume.name = path == "/" ? "Root" : path.substr(path.rfind('/') + 1);
    volume.path = std::move(path);
    volume.totalCapacity = total;
    volume.availableCapacity = available;
    volume.availableForImportantUsage = available;
    volume.availableForOpportunisticUsage = available;
    return volume;
}

}  // namespace tarnwick::testing
