// DiskSpaceAlert: `DiskSpaceAlertPolicy`, which decides from volume readings
// which volumes have just run low on free space and deserve one alert.
//
// A volume is alerted once when its free space falls below the threshold; it is
// then latched and stays quiet until its free space climbs above the threshold
// plus a re-arm margin, so that free space hovering around the threshold does
// not produce a stream of alerts.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCore/System/DiskInfo.h"

namespace tarnwick {

// The low-disk alert policy. A plain value without locking: its owner keeps it
// on one thread (or guards it).
class DiskSpaceAlertPolicy {
  public:
    // One volume to alert about.
    struct Alert {
        std::string volumeName;           // the volume's name
        std::string volumePath;           // the volume's path, the key of the latch
        std::int64_t availableBytes = 0;  // the volume's availableCapacity at the evaluation

        bool operator==(const Alert&) const = default;
    };

    // Alert when a volume's available capacity is strictly below this (bytes).
    // Changing it keeps the latches. Below 1, `evaluate` alerts about nothing.
    std::int64_t threshold = 0;
    // How far above the threshold free space must climb (strictly) to re-arm a
    // latched volume. Changing it keeps the latches.
    std::int64_t rearmMargin = 0;

    // A policy with no latches. An absent margin becomes `margin(threshold)`.
    explicit DiskSpaceAlertPolicy(std::int64_t threshold,
                                  std::optional<std::int64_t> rearmMargin = std::nullopt);

    // A tenth of the threshold, truncated, for a threshold of at least 1; 0 otherwise.
    [[nodiscard]] static std::int64_t margin(std::int64_t threshold);

    // Whether a volume takes part in alerts: a size of at least 1 byte, browsable,
    // writable and not a network volume.
    [[nodiscard]] static bool isEligible(const VolumeInfo& volume);

    // Judges one reading of the volumes and answers the alerts, in the volumes'
    // order. First drops the latch of every path that is not an eligible volume
    // of this reading (unmounted, now read-only, ...), even when the threshold is
    // below 1. Each path is judged once per call, on its first eligible record.
    // A latched path is re-armed (without an alert) when its free space is above
    // threshold + rearmMargin (saturated at the largest value, so a sum that
    // overflows never re-arms); an armed path below the threshold is latched
    // and alerted.
    [[nodiscard]] std::vector<Alert> evaluate(const std::vector<VolumeInfo>& volumes);

    // Whether the path is latched (alerted and not yet re-armed).
    [[nodiscard]] bool isLatched(std::string_view path) const;

  private:
    std::set<std::string, std::less<>> latched_;
};

}  // namespace tarnwick
