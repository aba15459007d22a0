#include "Tarnwick/Models/FullDiskAccessTracker.h"

#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

FullDiskAccessTracker::FullDiskAccessTracker(AppSettings& settings, Probe probe)
    : settings_(settings), probe_(probe ? std::move(probe) : Probe(&FullDiskAccess::status)) {}

FullDiskAccessTracker::Check FullDiskAccessTracker::refresh() {
    Check check;
    const FullDiskAccessStatus probed = probe_();
    if (probed != status_) {
        status_ = probed;
        check.statusChanged = true;
    }
    check.banner = noteTransitionIfNeeded();
    return check;
}

std::optional<std::string> FullDiskAccessTracker::noteTransitionIfNeeded() {
    const std::optional<FullDiskAccessStatus> previous = settings_.lastKnownFullDiskAccessStatus();
    std::optional<std::string> banner;
    if (FullDiskAccessTransition::wasRevoked(previous, status_)) {
        banner = std::string(kRevocationBanner);
    }
    // Stored only when it differs, so that a check that finds nothing new
    // writes nothing (the Settings window checks each time its tab shows).
    if (previous != status_) settings_.setLastKnownFullDiskAccessStatus(status_);
    return banner;
}

}  // namespace tarnwick
