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
    // Nothing known before and access granted now is what every start on a
    // system without the privacy gate finds: storing it would make starting
    // the application write the settings file.
    const bool firstGrant = !previous && status_ == FullDiskAccessStatus::granted;
    if (previous != status_ && !firstGrant) settings_.setLastKnownFullDiskAccessStatus(status_);
    return banner;
}

}  // namespace tarnwick
