// DateFormatting: the date, relative-date, day-count and duration texts shown
// by every listing, summary and screen; DateFormatters: the two localized date
// formatters behind the date texts.
//
// Date texts follow the user's language, calendar and time zone (through ICU).
// Durations and day counts do not depend on any locale: duration texts always
// use "." as the decimal point, whatever the process locale.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

// A relative date-time formatter (full unit names, named days such as
// "yesterday") and a medium date with short time formatter, for one locale and
// one time zone. Built once and then read-only to its callers; any thread may
// call its members at the same time (the mutable calendar objects inside are
// guarded by a lock).
class DateFormatters {
  public:
    // Builds both formatters. `localeId` is an ICU locale id such as "en_US"
    // or "de_DE" (a POSIX form such as "de_DE.UTF-8" is accepted); empty means
    // ICU's default locale, which ICU takes from the environment (LC_ALL,
    // LC_MESSAGES, LANG). `timeZoneId` is a zone id such as "Europe/Berlin"
    // or "UTC"; empty means ICU's default zone, taken from TZ or
    // /etc/localtime. An unknown zone id behaves as UTC; an unknown locale
    // falls back to ICU's root data. Should ICU fail to build a formatter,
    // the texts fall back to ISO 8601 UTC text ("2024-03-15 12:00:00Z").
    explicit DateFormatters(std::string_view localeId = {}, std::string_view timeZoneId = {});
    ~DateFormatters();
    DateFormatters(const DateFormatters&) = delete;
    DateFormatters& operator=(const DateFormatters&) = delete;

    // The formatters of the user's current locale and time zone, created on
    // the first call (thread-safe) and kept for the life of the process.
    static const DateFormatters& shared();

    // `date` relative to `reference` in words: the largest non-zero calendar
    // difference among years, months, weeks, days, hours, minutes and seconds
    // (truncated toward zero), named where the language has a name for it:
    // "now", "30 seconds ago", "in 45 minutes", "yesterday", "tomorrow",
    // "2 days ago", "last week", "3 months ago", "in 2 years" (en_US).
    std::string relativeString(Date date, Date reference) const;

    // `date` as a medium date with a short time, e.g. "Mar 15, 2024, 12:00 PM"
    // (en_US; ICU puts a narrow no-break space U+202F before "PM").
    std::string absoluteString(Date date) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace DateFormatting {

// The text of a missing date, in both the relative and the absolute form.
inline constexpr std::string_view kUnknownDateText = "Unknown";

// "Unknown" for an absent date; otherwise the shared relative formatter's text
// for `date` relative to `relativeTo` (callers pass the current time). Any
// thread.
std::string relativeString(const std::optional<Date>& date, Date relativeTo);

// "Unknown" for an absent date; otherwise the shared medium date and short
// time text. Any thread.
std::string absoluteString(const std::optional<Date>& date);

// Whole days from `date` to `reference`: the seconds between them divided by
// 86,400 and truncated toward zero, positive when `date` lies before the
// reference and negative when after it. Absent for an absent date. Pure.
std::optional<std::int64_t> daysSince(const std::optional<Date>& date, Date reference);

// True exactly when `days` times 86,400 seconds is strictly less than the
// seconds from `date` to `reference`; false for an absent date. Pure; never
// overflows, whatever `days`.
bool isOlderThan(std::int64_t days, const std::optional<Date>& date, Date reference);

// A duration in seconds: below 1 s the milliseconds with no decimals
// ("250 ms", 0.9996 reads "1000 ms"); below 60 s the seconds with two
// decimals ("1.50 s", 59.999 reads "60.00 s"); otherwise whole minutes and
// two-digit seconds, truncated and with no hours unit ("2 m 05 s",
// "62 m 05 s"). Finite durations beyond the signed 64-bit range of whole
// seconds read as the largest such count; a duration that is not finite
// reads "nan s", "inf s" or "-inf s". Pure, any thread.
std::string durationString(double seconds);

}  // namespace DateFormatting

}  // namespace tarnwick
