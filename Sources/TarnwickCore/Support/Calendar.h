// Calendar: calendar arithmetic in a time zone (through ICU), for the
// snapshot schedule and the weekly growth digest.
//
// A `Calendar` names a time zone and a locale; every question builds a fresh
// ICU calendar from them, so a value may be shared by any number of threads.
#pragma once

#include <optional>
#include <string>

#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

// The calendar fields that can be added to a date.
enum class CalendarField {
    hour,  // elapsed hours (a daylight-saving change does not stretch them)
    day,   // calendar days (the wall-clock time is kept across a change)
};

// A Gregorian calendar in one time zone. Immutable; any thread.
class Calendar {
  public:
    // The user's calendar: ICU's default time zone (from TZ or the system) and
    // default locale (from the environment).
    static Calendar current();

    // A calendar in the zone `timeZoneId` (an Olson id such as
    // "Europe/Berlin", or "UTC") with the locale `localeId` ("en_US"). An
    // empty id stands for ICU's default. A zone id that ICU does not know
    // makes every question of this calendar answer nothing.
    Calendar(std::string timeZoneId, std::string localeId);

    // `date` moved by `amount` of `field`, added without wrapping (adding 24
    // hours to 23:00 gives 23:00 of the next day). Absent when the zone is
    // unknown or ICU cannot compute the date.
    [[nodiscard]] std::optional<Date> adding(Date date, CalendarField field, int amount) const;

  private:
    std::string timeZoneId_;
    std::string localeId_;
};

}  // namespace tarnwick
