// Dates and the engine's time unit.
//
// Times in directory entries, tree nodes and scan records are whole seconds
// (as double) since the reference date 2001-01-01 00:00:00 UTC. A Unix time t
// becomes t - kReferenceDateOffset. `kMissingTime`, the most negative finite
// double, stands in a time field that the file system did not fill.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tarnwick {

// A point in time (UTC, system clock).
using Date = std::chrono::system_clock::time_point;

// Seconds from 1970-01-01 to 2001-01-01 (UTC).
inline constexpr double kReferenceDateOffset = 978307200.0;

// The value of a time field that holds no time.
inline constexpr double kMissingTime = std::numeric_limits<double>::lowest();

// Seconds since 2001-01-01 UTC of a date (fractions kept).
inline double secondsSinceReferenceDate(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceDateOffset;
}

// The date `seconds` after 2001-01-01 UTC.
inline Date dateFromReferenceSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double>(seconds + kReferenceDateOffset)));
}

// The date `seconds` after 1970-01-01 UTC (fractions kept), or absent when
// `Date`, which counts nanoseconds in 64 bits (about the years 1678 to 2261),
// cannot hold it or `seconds` is not finite. Pure.
inline std::optional<Date> dateFromUnixSeconds(double seconds) {
    // A second short of the limits, so that the conversion never rounds over.
    constexpr double kLimit =
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                Date::duration::max())
                                .count() -
                            1);
    if (!std::isfinite(seconds) || seconds > kLimit || seconds < -kLimit) return std::nullopt;
    // Whole seconds convert exactly; only the fraction goes through double.
    const double whole = std::floor(seconds);
    return Date(std::chrono::seconds(static_cast<std::int64_t>(whole))) +
           std::chrono::duration_cast<Date::duration>(
               std::chrono::duration<double>(seconds - whole));
}

// The date of a time field, or no date for `kMissingTime`.
inline std::optional<Date> optionalDate(double seconds) {
    if (seconds == kMissingTime) return std::nullopt;
    return dateFromReferenceSeconds(seconds);
}

}  // namespace tarnwick
