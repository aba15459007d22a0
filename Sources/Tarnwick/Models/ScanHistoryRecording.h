// ScanHistoryRecording: what the application model needs of the scan history,
// so that tests can hand it a store that fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TarnwickCore/Store/ScanHistory.h"

namespace tarnwick {

// The two operations the model uses. `load` runs on the GUI thread once at
// start-up; `append` runs on a worker thread. Implementations must allow calls
// from any thread.
class ScanHistoryRecording {
  public:
    virtual ~ScanHistoryRecording() = default;
    // Every stored entry, newest first; empty when nothing can be read.
    [[nodiscard]] virtual std::vector<ScanHistoryEntry> load() = 0;
    // Stores `entry` in front of the history; false when it could not be written.
    [[nodiscard]] virtual bool append(const ScanHistoryEntry& entry) = 0;
};

// The real history file (`ScanHistoryStore`).
class ScanHistoryFile final : public ScanHistoryRecording {
  public:
    // A store over `directory` keeping at most `maximumEntries`.
    ScanHistoryFile(std::string directory, std::size_t maximumEntries);
    // The application's store: the support folder, at most 200 entries.
    static std::shared_ptr<ScanHistoryFile> application();

    std::vector<ScanHistoryEntry> load() override;
    bool append(const ScanHistoryEntry& entry) override;

  private:
    ScanHistoryStore store_;
};

}  // namespace tarnwick
