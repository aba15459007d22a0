/*
 * Passes loads and appends straight to one `ScanHistoryStore`, adding no lock, so calls from
 * several threads rely on the store's own.
 */
#include "Tarnwick/Models/ScanHistoryRecording.h"

namespace tarnwick {

ScanHistoryFile::ScanHistoryFile(std::string directory, std::size_t maximumEntries)
    : store_(std::move(directory), maximumEntries) {}

std::shared_ptr<ScanHistoryFile> ScanHistoryFile::application() {
    return std::make_shared<ScanHistoryFile>(ScanHistoryStore::defaultDirectory(),
                                             ScanHistoryStore::kApplicationMaximumEntries);
}

std::vector<ScanHistoryEntry> ScanHistoryFile::load() { return store_.load(); }

// The error's details are dropped here; on false, `ScanRoad` leaves the entry out of its recent
// scans.
bool ScanHistoryFile::append(const ScanHistoryEntry& entry) { return store_.append(entry).ok(); }

}  // namespace tarnwick
