// FullDiskAccessTracker: the application model's Full Disk Access status and
// the once-only warning when access the application had at its last check has
// gone. On Linux the status is always granted, so the warning never shows; the
// logic stays for a probe that can answer otherwise.
#pragma once

#include "TarnwickCore/System/FullDiskAccess.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class AppSettings;

// Keeps the status as last probed and the stored last known status in step.
// GUI thread only. The settings must outlive the tracker.
class FullDiskAccessTracker {
public:
    using Probe = std::function<FullDiskAccessStatus()>;

    // The banner text of a revocation.
    static constexpr std::string_view kRevocationBanner =
        "Full Disk Access was reset, likely by an app update. Open Settings \u25B8 Scanning to "
        "re-grant it.";

    // Starts with the status `unknown`; `probe` defaults to FullDiskAccess::status.
    explicit FullDiskAccessTracker(AppSettings& settings, Probe probe = {});

    // The status as last probed.
    FullDiskAccessStatus status() const { return status_; }

    // What a check found.
    struct Check {
        bool statusChanged = false;         // the status differs from the one held before
        std::optional<std::string> banner;  // the revocation text, when access was revoked
    };

    // Probes once, takes the result as the status, then notes the transition.
    Check refresh();

    // Compares the stored last known status with the current one, answers the
    // revocation text when the stored one was granted and the current one is
    // not, and in every case stores the current one (so a revocation is told
    // once). A missing or foreign stored text never counts as a revocation.
    std::optional<std::string> noteTransitionIfNeeded();

private:
    AppSettings& settings_;
    Probe probe_;
    FullDiskAccessStatus status_ = FullDiskAccessStatus::unknown;
};

}  // namespace tarnwick
