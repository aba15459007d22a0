/*
 * Turns dates, day counts and durations into text or numbers and compares them with tables of
 * exact expected results. Formatter tests build a DateFormatters with a named locale and zone and
 * pass the current time in, so the machine's settings and clock do not matter. The DateFormatting
 * functions are then checked against the shared instance and for absent dates. One test swaps
 * ICU's process-wide defaults through IcuDefaults, which must exist before the formatters meant to
 * pick them up and restores the old values at scope end.
 */
#include "TarnwickCore/Support/DateFormatting.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/DecimalCommaLocale.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;

// Hours and minutes are added to midnight as durations without a range check, so hour 24 would
// give the next day's midnight.
Date utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    return Date(sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
                std::chrono::minutes{minute});
}

// A Friday at noon, UTC.
const Date kReference = utc(2024, 3, 15, 12);

// --- Relative and absolute date texts ---------------------------------------

struct RelativeCase {
    Date date;
    const char* expected;
};

// The largest unit that fits completely is used and the rest is dropped: 23 h 59 min reads as 23
// hours, and 16 March 2023 is a day short of 12 months back, so it reads as 11. A count of one day
// or more takes a word, such as yesterday or last week, where seconds keep the number.
TEST(DateFormattersTest, RelativeTextsInEnglish) {
    const DateFormatters formatters("en_US", "UTC");
    const RelativeCase cases[] = {
        {kReference, "now"},
        {kReference - 400ms, "now"},
        {kReference - 1s, "1 second ago"},
        {kReference - 30s, "30 seconds ago"},
        {kReference + 45min, "in 45 minutes"},
        {kReference - 3h, "3 hours ago"},
        {kReference - 23h - 59min, "23 hours ago"},
        {kReference - 24h, "yesterday"},
        {kReference + 24h, "tomorrow"},
        {kReference - 48h, "2 days ago"},
        {kReference - 6 * 24h, "6 days ago"},
        {kReference - 7 * 24h, "last week"},
        {kReference + 7 * 24h, "next week"},
        {kReference - 14 * 24h, "2 weeks ago"},
        {utc(2024, 2, 14, 12), "last month"},
        {utc(2024, 1, 15, 12), "2 months ago"},
        {utc(2023, 3, 16, 12), "11 months ago"},  // one day short of a year
        {utc(2023, 3, 15, 12), "last year"},
        {utc(2027, 3, 15, 12), "in 3 years"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatters.relativeString(c.date, kReference), c.expected)
            << formatters.absoluteString(c.date);
    }
}

TEST(DateFormattersTest, RelativeTextsFollowTheCalendar) {
    const DateFormatters formatters("en_US", "UTC");
    // February 2024 has 29 days: four weeks and one day back is a month.
    EXPECT_EQ(formatters.relativeString(utc(2024, 2, 1), utc(2024, 3, 1)), "last month");
    // Across the change to summer time, noon to noon is 23 hours but one
    // calendar day in Berlin.
    const Date saturdayNoonCet = utc(2024, 3, 30, 11);
    const Date sundayNoonCest = utc(2024, 3, 31, 10);
    EXPECT_EQ(
        DateFormatters("en_US", "Europe/Berlin").relativeString(saturdayNoonCet, sundayNoonCest),
        "yesterday");
    // In UTC the same instants run from 11:00 to 10:00 the next day, an hour short of a full day,
    // so the text falls back to hours.
    EXPECT_EQ(formatters.relativeString(saturdayNoonCet, sundayNoonCest), "23 hours ago");
}

// One instant, 12:00 UTC, is shown in each row: Tokyo is nine hours ahead, Berlin one hour in
// mid-March. The English texts have U+202F, a narrow no-break space, before PM, so an ordinary
// space would not match.
TEST(DateFormattersTest, AbsoluteTextsFollowLocaleAndTimeZone) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", "UTC", "Mar 15, 2024, 12:00\u202fPM"},
        {"en_US", "Asia/Tokyo", "Mar 15, 2024, 9:00\u202fPM"},
        {"de_DE", "Europe/Berlin", "15.03.2024, 13:00"},
        {"de_DE.UTF-8", "Europe/Berlin", "15.03.2024, 13:00"},  // POSIX form of the id
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateFormatters(c.locale, c.zone).absoluteString(kReference), c.expected)
            << c.locale << " " << c.zone;
    }
}

TEST(DateFormattersTest, RelativeTextsInGerman) {
    const DateFormatters formatters("de_DE", "Europe/Berlin");
    EXPECT_EQ(formatters.relativeString(kReference - 24h, kReference), "gestern");
    EXPECT_EQ(formatters.relativeString(kReference - 3 * 24h, kReference), "vor 3 Tagen");
    EXPECT_EQ(formatters.relativeString(kReference + 2h, kReference), "in 2 Stunden");
}

// Sets ICU's default locale and time zone (which ICU otherwise takes from
// LANG/LC_* and TZ) and puts the previous ones back.
class IcuDefaults {
  public:
    // The member initialisers run before the body, so the old defaults are saved before they are
    // replaced. adoptDefault takes ownership of the new zone, which is why it is not deleted here.
    IcuDefaults(const char* locale, const char* zone)
        : savedLocale_(icu::Locale::getDefault()), savedZone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~IcuDefaults() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
        // release gives the saved zone to ICU, which deletes it from then on; passing get() would
        // have it deleted twice.
        icu::TimeZone::adoptDefault(savedZone_.release());
    }
    IcuDefaults(const IcuDefaults&) = delete;
    IcuDefaults& operator=(const IcuDefaults&) = delete;

  private:
    icu::Locale savedLocale_;
    std::unique_ptr<icu::TimeZone> savedZone_;
};

TEST(DateFormattersTest, DefaultsComeFromTheUsersLocaleAndTimeZone) {
    // Declared first so that the defaults are in force when fromEnvironment is built; locals are
    // destroyed in reverse, so they also outlast it.
    const IcuDefaults defaults("fr_FR", "Asia/Tokyo");
    const DateFormatters fromEnvironment;
    const DateFormatters pinned("fr_FR", "Asia/Tokyo");
    EXPECT_EQ(fromEnvironment.absoluteString(kReference), pinned.absoluteString(kReference));
    EXPECT_EQ(fromEnvironment.absoluteString(kReference), "15 mars 2024, 21:00");
    EXPECT_EQ(fromEnvironment.relativeString(kReference - 24h, kReference), "hier");
}

TEST(DateFormattersTest, UnknownZoneReadsAsUtc) {
    EXPECT_EQ(DateFormatters("en_US", "No/Such_Zone").absoluteString(kReference),
              "Mar 15, 2024, 12:00\u202fPM");
}

TEST(DateFormattingTest, MissingDateReadsUnknown) {
    EXPECT_EQ(DateFormatting::relativeString(std::nullopt, kReference), "Unknown");
    EXPECT_EQ(DateFormatting::absoluteString(std::nullopt), "Unknown");
    EXPECT_EQ(DateFormatting::relativeString(optionalDate(kMissingTime), kReference), "Unknown");
    EXPECT_EQ(DateFormatting::absoluteString(optionalDate(kMissingTime)), "Unknown");
}

// Expected values come from the shared instance itself, not from literals, so the test holds
// whatever locale and zone that instance uses.
TEST(DateFormattingTest, PresentDatesUseTheSharedFormatters) {
    const DateFormatters& shared = DateFormatters::shared();
    EXPECT_EQ(&shared, &DateFormatters::shared());
    const Date date = kReference - 3 * 24h;
    EXPECT_EQ(DateFormatting::absoluteString(date), shared.absoluteString(date));
    EXPECT_EQ(DateFormatting::relativeString(date, kReference),
              shared.relativeString(date, kReference));
    EXPECT_NE(DateFormatting::absoluteString(date), "Unknown");
    EXPECT_FALSE(DateFormatting::relativeString(date, kReference).empty());
}

TEST(DateFormattersTest, OneInstanceServesManyThreads) {
    const DateFormatters formatters("en_US", "UTC");
    std::vector<Date> dates;
    std::vector<std::string> expectedRelative;
    std::vector<std::string> expectedAbsolute;
    for (int i = 0; i < 64; ++i) {
        // Steps of 37 hours reach about 97 days back (63 × 37 = 2331 hours), so the texts cover
        // days, weeks and months.
        dates.push_back(kReference - std::chrono::hours{i * 37} + std::chrono::minutes{i});
        expectedRelative.push_back(formatters.relativeString(dates.back(), kReference));
        expectedAbsolute.push_back(formatters.absoluteString(dates.back()));
    }
    // There is one counter per thread, sized before the threads start. Each thread writes its own
    // element alone, so no lock is needed.
    std::vector<int> mismatches(4, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 50; ++round) {
                    for (std::size_t i = 0; i < dates.size(); ++i) {
                        // Each thread starts 16 dates further on, so that different dates are
                        // formatted at the same time. Thread 3 starts at 48 and wraps to 0.
                        const std::size_t k = (i + static_cast<std::size_t>(t) * 16) % dates.size();
                        if (formatters.relativeString(dates[k], kReference) !=
                                expectedRelative[k] ||
                            formatters.absoluteString(dates[k]) != expectedAbsolute[k]) {
                            ++mismatches[static_cast<std::size_t>(t)];
                        }
                    }
                }
            });
        }
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// --- Day counts ----------------------------------------------------------------

TEST(DateFormattingTest, DaysSinceTruncatesTowardZero) {
    // Past dates count as positive. A date 24 h minus 1 ns ahead gives 0, where rounding down
    // would give -1. A missing date has no count, which is not the same as 0.
    struct Case {
        std::optional<Date> date;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},   {kReference, 0},
        {kReference - 24h + 1ns, 0},    {kReference - 24h, 1},
        {kReference - 3 * 24h - 5s, 3}, {kReference + 24h - 1ns, 0},
        {kReference + 24h, -1},         {kReference + 2 * 24h + 1s, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateFormatting::daysSince(c.date, kReference), c.expected);
    }
}

TEST(DateFormattingTest, DaysSinceSpansMoreThanTheNanosecondRange) {
    // 550 years apart: more nanoseconds than a signed 64-bit count holds.
    const Date early = utc(1700, 1, 1);
    // A signed 64-bit nanosecond count reaches about 292 years, so each date fits as an offset
    // from 1970 but their difference, 200883 days, does not.
    const Date late = utc(2250, 1, 1);
    const std::int64_t days =
        (sys_days{std::chrono::year{2250} / 1 / 1} - sys_days{std::chrono::year{1700} / 1 / 1})
            .count();
    EXPECT_EQ(DateFormatting::daysSince(early, late), days);
    EXPECT_EQ(DateFormatting::daysSince(late, early), -days);
    EXPECT_TRUE(DateFormatting::isOlderThan(days - 1, early, late));
    EXPECT_FALSE(DateFormatting::isOlderThan(days, early, late));
}

// The limit itself is not older: exactly 3 days is false and 1 ns more is true, though daysSince
// gives 3 for both. A negative limit reaches into the future, so a date 24 h minus 1 ns ahead is
// older than -1 days. The extreme limits would overflow if simply multiplied out to nanoseconds.
TEST(DateFormattingTest, IsOlderThanIsStrict) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t days;
        std::optional<Date> date;
        bool expected;
    };
    const Case cases[] = {
        {0, std::nullopt, false},
        {3, kReference - 3 * 24h, false},
        {3, kReference - 3 * 24h - 1ns, true},
        {3, kReference - 3 * 24h - 1s, true},
        {0, kReference, false},
        {0, kReference - 1ns, true},
        {0, kReference + 1ns, false},
        {-1, kReference, true},
        {-1, kReference + 24h - 1ns, true},
        {-1, kReference + 24h, false},
        {kMax, utc(1700, 1, 1), false},
        {kMin, kReference, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateFormatting::isOlderThan(c.days, c.date, kReference), c.expected)
            << "days " << c.days;
    }
}

// --- Durations ----------------------------------------------------------------

struct DurationCase {
    double seconds;
    const char* expected;
};

// The unit is chosen before rounding, so 0.9996 stays in milliseconds as 1000 ms and 59.999 stays
// in seconds as 60.00 s. From one minute up, fractions are dropped: 125.9 is 2 × 60 + 5.9 and
// shows 05.
const DurationCase kDurationCases[] = {
    {0.0, "0 ms"},
    {0.25, "250 ms"},
    {0.9994, "999 ms"},
    {0.9996, "1000 ms"},
    {1.0, "1.00 s"},
    {1.5, "1.50 s"},
    {59.999, "60.00 s"},
    {60.0, "1 m 00 s"},
    {125.9, "2 m 05 s"},
    {3'725.0, "62 m 05 s"},  // no hours unit
    {60.0 * 3'000'000'000.0 + 5.0, "3000000000 m 05 s"},
};

void expectDurationTextsMatchTheTable() {
    for (const auto& c : kDurationCases) {
        EXPECT_EQ(DateFormatting::durationString(c.seconds), c.expected) << c.seconds;
    }
}

TEST(DateFormattingTest, DurationTextsMatchTheTable) {
    expectDurationTextsMatchTheTable();
}

// The saturated count is 9223372036854775807 seconds, which is 153722867280912930 minutes and 7
// seconds.
TEST(DateFormattingTest, DurationsThatAreNotFiniteOrHugeStayReadable) {
    EXPECT_EQ(DateFormatting::durationString(std::numeric_limits<double>::quiet_NaN()), "nan s");
    EXPECT_EQ(DateFormatting::durationString(std::numeric_limits<double>::infinity()), "inf s");
    EXPECT_EQ(DateFormatting::durationString(-std::numeric_limits<double>::infinity()), "-inf s");
    // Past the 64-bit range of whole seconds the count saturates instead of
    // overflowing.
    EXPECT_EQ(DateFormatting::durationString(1e300), "153722867280912930 m 07 s");
}

TEST(DateFormattingTest, DurationTextsIgnoreAProcessLocaleWithADecimalComma) {
    testing::DecimalCommaLocale locale;
    // A stream takes the global C++ locale when it is constructed, so this one has to come after
    // locale.
    std::ostringstream stream;
    stream << 1.5;
    ASSERT_EQ(stream.str(), "1,5");  // the locale really is in force
    expectDurationTextsMatchTheTable();
}

}  // namespace
}  // namespace tarnwick
