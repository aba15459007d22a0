// SnapshotSchedule: the cadences of automatic snapshots and the test whether
// a scheduled snapshot is due.
//
// A schedule is never due while no last run is recorded: whoever switches the
// schedule on records the current time as the last run, so the first automatic
// snapshot comes one interval later.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "TarnwickCore/Support/Calendar.h"
#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Support/EnumCases.h"

namespace tarnwick {

// How often a snapshot is taken automatically. The raw values are stored in
// the settings ("off", "daily", "weekly").
enum class SnapshotCadence {
    off,     // never due
    daily,   // 24 elapsed hours after the last run
    weekly,  // seven calendar days after the last run, same wall-clock time
};

// Every cadence in declaration order: off, daily, weekly.
inline constexpr auto kAllSnapshotCadences = allCases<SnapshotCadence>();

// The stored text: "off", "daily" or "weekly".
std::string_view rawValue(SnapshotCadence cadence);

// The cadence whose stored text is exactly `raw` (case-sensitive); absent for
// any other text.
std::optional<SnapshotCadence> snapshotCadenceFromRawValue(std::string_view raw);

// The title people see: "Off", "Daily" or "Weekly".
std::string_view displayName(SnapshotCadence cadence);

// A cadence and the due test. A plain value; any thread.
struct SnapshotSchedule {
    SnapshotCadence cadence = SnapshotCadence::off;

    // Whether a scheduled snapshot is due at `now`: false without a last run,
    // for `off`, and when the calendar cannot compute the due date; otherwise
    // true when `now` is at or after the last run plus one interval (a last
    // run in the future is thus not due until its interval has passed).
    [[nodiscard]] bool isDue(Date now, std::optional<Date> lastRun, const Calendar& calendar) const;

    // When the schedule becomes due: the last run (or `after` when there is
    // none) plus one interval. Absent for `off` and when the calendar cannot
    // compute it.
    [[nodiscard]] std::optional<Date> nextDue(Date after, std::optional<Date> lastRun,
                                              const Calendar& calendar) const;

    bool operator==(const SnapshotSchedule&) const = default;
};

}  // namespace tarnwick
