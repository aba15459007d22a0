/*
 * Reads a fixed-shape date and time strictly against a pattern, checks it against the calendar,
 * and converts the result to a `std::tm`.
 */
#include "TarnwickCore/Support/WallClockTime.h"

#include <array>
#include <cstddef>

namespace tarnwick {

namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table. February has 29 days in 2000 and 2024, but
// 28 in 1900.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::tm WallClockTime::calendarParts() const {
    std::tm parts{};
    // `std::tm` counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return parts;
}

std::optional<WallClockTime> parseWallClockTime(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return std::nullopt;
    WallClockTime time;
    // Each field's letter in the pattern; every digit at one of its places
    // moves the field one decimal place on.
    const std::pair<char, int*> fields[] = {{'Y', &time.year},   {'M', &time.month},  {'D', &time.day},
                                            {'h', &time.hour},   {'m', &time.minute}, {'s', &time.second}};
    // Fields start at 0 and grow digit by digit: "07" under "MM" gives 0, then 7. Any pattern
    // character that is no field letter must match exactly.
    for (std::size_t i = 0; i < text.size(); ++i) {
        int* field = nullptr;
        for (const auto& [letter, value] : fields) {
            if (pattern[i] == letter) field = value;
        }
        if (field == nullptr) {
            if (text[i] != pattern[i]) return std::nullopt;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        *field = *field * 10 + (text[i] - '0');
    }
    // The month is tested before `daysInMonth` uses it as an index. A pattern without a month or
    // day leaves that field 0, so it gives nothing.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > daysInMonth(time.year, time.month) ||
        time.hour > 23 || time.minute > 59 || time.second > 59) {
        return std::nullopt;
    }
    return time;
}

}  // namespace tarnwick
