/*
 * Turns successive volume readings into one-time low-space alerts. Each evaluation filters the
 * records, prunes latches, then compares free space with two levels: the threshold that latches
 * and the higher one that releases. The latch set is the only state carried between calls, so
 * readings must go through the same policy object.
 */
#include "TarnwickCore/System/DiskSpaceAlert.h"

#include <limits>
#include <unordered_set>

namespace tarnwick {

DiskSpaceAlertPolicy::DiskSpaceAlertPolicy(std::int64_t threshold,
                                           std::optional<std::int64_t> rearmMargin)
    : threshold(threshold), rearmMargin(rearmMargin.value_or(margin(threshold))) {}

std::int64_t DiskSpaceAlertPolicy::margin(std::int64_t threshold) {
    return threshold >= 1 ? threshold / 10 : 0;
}

bool DiskSpaceAlertPolicy::isEligible(const VolumeInfo& volume) {
    return volume.totalCapacity >= 1 && volume.isBrowsable && !volume.isReadOnly &&
           !volume.isNetwork;
}

std::vector<DiskSpaceAlertPolicy::Alert> DiskSpaceAlertPolicy::evaluate(
    const std::vector<VolumeInfo>& volumes) {
    std::vector<const VolumeInfo*> eligible;
    // These views borrow the path strings inside `volumes`, so the loop must keep iterating by
    // reference; views into copied records would dangle.
    std::unordered_set<std::string_view> eligiblePaths;
    for (const VolumeInfo& volume : volumes) {
        if (!isEligible(volume)) continue;
        eligible.push_back(&volume);
        eligiblePaths.insert(volume.path);
    }
    // Pruning comes before the threshold check, so a volume that returns still low is alerted
    // afresh.
    std::erase_if(latched_, [&](const std::string& path) { return !eligiblePaths.contains(path); });

    std::vector<Alert> alerts;
    if (threshold < 1) return alerts;

    std::int64_t rearmLevel = 0;
    if (__builtin_add_overflow(threshold, rearmMargin, &rearmLevel)) {
        // threshold is at least 1 here, so only the upper limit can be passed.
        rearmLevel = std::numeric_limits<std::int64_t>::max();
    }

    std::unordered_set<std::string_view> handled;
    for (const VolumeInfo* volume : eligible) {
        if (!handled.insert(volume->path).second) continue;
        const std::int64_t free = volume->availableCapacity;
        const auto latch = latched_.find(volume->path);
        if (latch != latched_.end()) {
            // With threshold 1000 and margin 100, 1100 free bytes keep the latch and 1101 release
            // it.
            if (free > rearmLevel) latched_.erase(latch);
            continue;
        }
        if (free < threshold) {
            latched_.insert(volume->path);
            alerts.push_back(Alert{volume->name, volume->path, free});
        }
    }
    return alerts;
}

bool DiskSpaceAlertPolicy::isLatched(std::string_view path) const {
    return latched_.find(path) != latched_.end();
}

}  // namespace tarnwick
