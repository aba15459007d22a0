#include "TarnwickCore/Support/DateFormatting.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/IcuDate.h"

namespace tarnwick {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Used only when ICU could not build a formatter, so that a date still reads
// as something exact. Integer conversions of snprintf ignore the locale.
std::string isoText(Date date) {
    using namespace std::chrono;
    const auto whole = floor<seconds>(date);
    const auto day = floor<days>(whole);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{whole - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02lld:%02lld:%02lldZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buffer;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// The calendar fields that decide the unit of a relative text, largest first.
constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> kRelativeSteps = {{
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
    {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
    {UCAL_DATE, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
    {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
}};

// The exact span from one date to another as whole seconds plus a
// nanosecond rest of the same sign. Working in integers keeps day
// boundaries exact (a double of nanoseconds since 1970 is not) and cannot
// overflow, however far apart the dates lie.
struct Span {
    std::int64_t seconds;
    std::int64_t nanos;  // |nanos| < 1e9, never of the opposite sign to seconds
};

Span spanBetween(Date from, Date to) {
    const auto fromSeconds = std::chrono::floor<seconds>(from);
    const auto toSeconds = std::chrono::floor<seconds>(to);
    Span span{(toSeconds - fromSeconds).count(),
              std::chrono::duration_cast<nanoseconds>(to - toSeconds).count() -
                  std::chrono::duration_cast<nanoseconds>(from - fromSeconds).count()};
    if (span.seconds > 0 && span.nanos < 0) {
        --span.seconds;
        span.nanos += 1'000'000'000;
    } else if (span.seconds < 0 && span.nanos > 0) {
        ++span.seconds;
        span.nanos -= 1'000'000'000;
    }
    return span;
}

constexpr std::int64_t kSecondsPerDay = 86'400;

}  // namespace

struct DateFormatters::Impl {
    // Immutable and documented by ICU as safe for concurrent use.
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    // ICU calendars and date formats change internal state while they work,
    // so every use of these two goes through `lock`.
    std::mutex lock;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> medium;
};

DateFormatters::DateFormatters(std::string_view localeId, std::string_view timeZoneId)
    : impl_(std::make_unique<Impl>()) {
    const icu::Locale locale = localeId.empty()
                                   ? icu::Locale::getDefault()
                                   : icu::Locale::createCanonical(std::string(localeId).c_str());
    const std::unique_ptr<icu::TimeZone> zone(
        timeZoneId.empty()
            ? icu::TimeZone::createDefault()
            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                  icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())))));
    if (!zone) return;

    UErrorCode status = U_ZERO_ERROR;
    impl_->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) impl_->relative.reset();

    status = U_ZERO_ERROR;
    impl_->calendar.reset(icu::Calendar::createInstance(zone->clone(), locale, status));
    if (U_FAILURE(status)) impl_->calendar.reset();

    impl_->medium.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                icu::DateFormat::kShort, locale));
    if (impl_->medium) impl_->medium->setTimeZone(*zone);
}

DateFormatters::~DateFormatters() = default;

const DateFormatters& DateFormatters::shared() {
    // Never destroyed: callers on other threads may still format while the
    // process exits.
    static const DateFormatters* const instance = new DateFormatters();
    return *instance;
}

std::string DateFormatters::relativeString(Date date, Date reference) const {
    if (!impl_->relative || !impl_->calendar) return isoText(date);

    UErrorCode status = U_ZERO_ERROR;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    int32_t amount = 0;
    {
        std::lock_guard guard(impl_->lock);
        // fieldDifference walks the calendar from the reference towards the
        // date one field at a time, so each step sees only what the larger
        // fields left over, as a calendar difference should.
        impl_->calendar->setTime(toUDate(reference), status);
        const UDate target = toUDate(date);
        for (const auto& [field, stepUnit] : kRelativeSteps) {
            const int32_t difference = impl_->calendar->fieldDifference(target, field, status);
            if (U_FAILURE(status)) break;
            if (difference != 0) {
                unit = stepUnit;
                amount = difference;
                break;
            }
        }
    }
    if (U_FAILURE(status)) return isoText(date);

    icu::UnicodeString text;
    impl_->relative->format(static_cast<double>(amount), unit, text, status);
    if (U_FAILURE(status)) return isoText(date);
    return toUtf8(text);
}

std::string DateFormatters::absoluteString(Date date) const {
    if (!impl_->medium) return isoText(date);
    icu::UnicodeString text;
    {
        std::lock_guard guard(impl_->lock);
        impl_->medium->format(toUDate(date), text);
    }
    return toUtf8(text);
}

namespace DateFormatting {

std::string relativeString(const std::optional<Date>& date, Date relativeTo) {
    if (!date) return std::string(kUnknownDateText);
    return DateFormatters::shared().relativeString(*date, relativeTo);
}

std::string absoluteString(const std::optional<Date>& date) {
    if (!date) return std::string(kUnknownDateText);
    return DateFormatters::shared().absoluteString(*date);
}

std::optional<std::int64_t> daysSince(const std::optional<Date>& date, Date reference) {
    if (!date) return std::nullopt;
    // The nanosecond rest never carries a span across a whole second, so
    // integer division (which truncates toward zero) of the seconds is exact.
    return spanBetween(*date, reference).seconds / kSecondsPerDay;
}

bool isOlderThan(std::int64_t days, const std::optional<Date>& date, Date reference) {
    if (!date) return false;
    const Span span = spanBetween(*date, reference);
    std::int64_t limit = 0;
    if (__builtin_mul_overflow(days, kSecondsPerDay, &limit)) return days < 0;
    // For a whole-second limit, limit < seconds + rest holds exactly when
    // limit <= seconds for a positive rest and limit < seconds otherwise.
    return span.nanos > 0 ? limit <= span.seconds : limit < span.seconds;
}

std::string durationString(double seconds) {
    if (std::isnan(seconds)) return "nan s";
    if (std::isinf(seconds)) return seconds > 0 ? "inf s" : "-inf s";
    if (seconds < 1.0) return ByteFormatter::fixedPoint(seconds * 1000.0, 0) + " ms";
    if (seconds < 60.0) return ByteFormatter::fixedPoint(seconds, 2) + " s";

    // 2^63 is the first double past the signed 64-bit range.
    constexpr double kBeyondRange = 9223372036854775808.0;
    const std::int64_t whole = seconds >= kBeyondRange ? std::numeric_limits<std::int64_t>::max()
                                                       : static_cast<std::int64_t>(seconds);
    const std::int64_t rest = whole % 60;
    return std::to_string(whole / 60) + " m " + (rest < 10 ? "0" : "") + std::to_string(rest) +
           " s";
}

}  // namespace DateFormatting

}  // namespace tarnwick
