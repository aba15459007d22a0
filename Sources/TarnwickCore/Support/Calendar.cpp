/*
 * Moves a date by hours or days on an ICU calendar that is built anew from the two stored ids on
 * each call, and gives an absent date when a step fails.
 */
#include "TarnwickCore/Support/Calendar.h"

#include "TarnwickCore/Support/IcuDate.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace tarnwick {

Calendar Calendar::current() {
    // Empty ids are kept as they are, so ICU's defaults are looked up in each `adding` call, not
    // fixed here.
    return Calendar("", "");
}

Calendar::Calendar(std::string timeZoneId, std::string localeId)
    : timeZoneId_(std::move(timeZoneId)), localeId_(std::move(localeId)) {}

std::optional<Date> Calendar::adding(Date date, CalendarField field, int amount) const {
    std::unique_ptr<icu::TimeZone> zone;
    if (timeZoneId_.empty()) {
        zone.reset(icu::TimeZone::createDefault());
    } else {
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId_)));
        // ICU answers its "unknown" zone (GMT) for ids it does not know; a
        // silent fallback to GMT would move every boundary, so refuse.
        if (zone && *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    }
    if (!zone) return std::nullopt;
    const icu::Locale locale =
        localeId_.empty() ? icu::Locale::getDefault() : icu::Locale(localeId_.c_str());
    UErrorCode status = U_ZERO_ERROR;
    // `createInstance` adopts the zone even when it fails, hence `release()`; `zone` is null from
    // here on.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(zone.release(), locale, status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    const UDate start = toUDate(date);
    // NaN and infinity name no moment, so they are refused before ICU computes with them.
    if (!std::isfinite(start)) return std::nullopt;
    // ICU calls do nothing once `status` holds a failure, so the single test after `getTime`
    // covers all three.
    calendar->setTime(start, status);
    // Where clocks jump ahead one hour overnight, noon plus 1 day is noon, 23 elapsed hours later;
    // noon plus 24 hours is 13:00.
    calendar->add(field == CalendarField::hour ? UCAL_HOUR_OF_DAY : UCAL_DATE, amount, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result);
}

}  // namespace tarnwick
