// IcuDate: a date as ICU's calendars and formatters take it.
//
// ICU measures time in milliseconds since 1970 as a double; fractions of a
// millisecond survive the round trip because the additions are whole units.
#pragma once

#include <unicode/utypes.h>

#include <chrono>

#include "TarnwickCore/Support/Date.h"

namespace tarnwick {

// `date` in ICU's milliseconds.
inline UDate toUDate(Date date) {
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}

// ICU's milliseconds as a date.
inline Date fromUDate(UDate value) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double, std::milli>(value)));
}

}  // namespace tarnwick
