// WallClockTime: a date and time of day as a text of fixed shape writes it,
// without a zone (a Time Machine snapshot's stamp, a Trash record's
// DeletionDate), read strictly: a text of another shape, or a field out of
// its range, gives nothing rather than a wrong date.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace tarnwick {

// A date and time of day. Equal when all fields are equal.
struct WallClockTime {
    int year = 0;
    int month = 0;   // 1 ... 12
    int day = 0;     // 1 ... the days of the month
    int hour = 0;    // 0 ... 23
    int minute = 0;  // 0 ... 59
    int second = 0;  // 0 ... 59

    // The fields as a calendar record (tm_isdst -1: let the zone decide).
    std::tm calendarParts() const;

    bool operator==(const WallClockTime&) const = default;
};

// `text` read against `pattern`, of the same length, in which "YYYY", "MM",
// "DD", "hh", "mm" and "ss" stand for the fields' digits and every other
// character must be in `text` as it stands ("YYYY-MM-DDThh:mm:ss"). Absent
// when the lengths differ, a character does not match or a field is out of
// its range. Pure; any thread.
[[nodiscard]] std::optional<WallClockTime> parseWallClockTime(std::string_view text, std::string_view pattern);

}  // namespace tarnwick
