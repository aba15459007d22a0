/*
 * Checks when a periodic snapshot falls due for the cadences off, daily and weekly, using fixed
 * dates so that no result depends on the clock. The schedule receives the moment to judge, the
 * last run if there was one, and a calendar whose time zone decides how long a week lasts. The
 * tests pair isDue with nextDue, since a run must become due at the very instant that nextDue
 * names.
 */
#include "TarnwickCore/Store/SnapshotSchedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// 2026-03-01 12:00:00 UTC; Europe/Berlin moves to summer time on 2026-03-29.
const Date kMarch1 = Date(std::chrono::seconds(1772366400));
const Calendar kBerlin("Europe/Berlin", "de_DE");
const Calendar kUtc("UTC", "en_US");

TEST(SnapshotCadenceTest, RawValuesAndTitles) {
    const std::vector<std::tuple<SnapshotCadence, std::string_view, std::string_view>> cases = {
        {SnapshotCadence::off, "off", "Off"},
        {SnapshotCadence::daily, "daily", "Daily"},
        {SnapshotCadence::weekly, "weekly", "Weekly"},
    };
    for (const auto& [cadence, raw, title] : cases) {
        EXPECT_EQ(rawValue(cadence), raw);
        EXPECT_EQ(displayName(cadence), title);
        EXPECT_EQ(snapshotCadenceFromRawValue(raw), cadence);
    }
    // Parsing is case-sensitive: the title "Daily" is not accepted in place of the raw value
    // "daily".
    EXPECT_EQ(snapshotCadenceFromRawValue("Daily"), std::nullopt);
    EXPECT_EQ(snapshotCadenceFromRawValue(""), std::nullopt);
}

TEST(SnapshotScheduleTest, NeverDueWithoutALastRunOrWhenOff) {
    for (SnapshotCadence cadence : kAllSnapshotCadences) {
        // Without a last run nothing is due, even 1000 hours on, although nextDue still gives a
        // date for daily and weekly.
        EXPECT_FALSE(SnapshotSchedule{cadence}.isDue(kMarch1 + 1000h, std::nullopt, kUtc));
    }
    const SnapshotSchedule off{SnapshotCadence::off};
    EXPECT_FALSE(off.isDue(kMarch1 + 1000h, kMarch1, kUtc));
    EXPECT_EQ(off.nextDue(kMarch1, kMarch1, kUtc), std::nullopt);
    EXPECT_EQ(off.nextDue(kMarch1, std::nullopt, kUtc), std::nullopt);
}

TEST(SnapshotScheduleTest, DailyIsDueAfterExactly24Hours) {
    const SnapshotSchedule daily{SnapshotCadence::daily};
    EXPECT_TRUE(daily.isDue(kMarch1 + 24h, kMarch1, kBerlin));
    // The limit is inclusive: due at 24 hours, not at 23:59:59.
    EXPECT_FALSE(daily.isDue(kMarch1 + 24h - 1s, kMarch1, kBerlin));
    // Across the change to summer time a day is still 24 elapsed hours.
    const Date beforeChange = kMarch1 + 27 * 24h + 12h;  // 2026-03-29 00:00 UTC
    // A calendar day in Berlin would end after 23 hours here, as the clocks skip one.
    EXPECT_EQ(daily.nextDue(kMarch1, beforeChange, kBerlin), beforeChange + 24h);
}

TEST(SnapshotScheduleTest, WeeklyKeepsTheWallClockTimeAcrossDaylightSaving) {
    const SnapshotSchedule weekly{SnapshotCadence::weekly};
    // Tuesday 2026-03-24 10:00 CET (09:00 UTC); a week later it is 10:00 CEST.
    const Date lastRun = Date(std::chrono::seconds(1774342800));
    // Seven days are 168 hours, less the hour skipped on 29 March.
    const Date due = lastRun + 167h;
    EXPECT_EQ(weekly.nextDue(kMarch1, lastRun, kBerlin), due);
    EXPECT_TRUE(weekly.isDue(due, lastRun, kBerlin));
    EXPECT_FALSE(weekly.isDue(due - 1s, lastRun, kBerlin));
    // In UTC the same week has 168 hours.
    EXPECT_EQ(weekly.nextDue(kMarch1, lastRun, kUtc), lastRun + 168h);
}

TEST(SnapshotScheduleTest, FutureLastRunAndReferenceDate) {
    const SnapshotSchedule daily{SnapshotCadence::daily};
    const Date future = kMarch1 + 48h;
    // The last run lies at 48 hours, so daily falls due at 72, not at 60.
    EXPECT_FALSE(daily.isDue(kMarch1 + 60h, future, kUtc));
    EXPECT_TRUE(daily.isDue(kMarch1 + 72h, future, kUtc));
    // With no last run, the period counts from the first argument.
    EXPECT_EQ(daily.nextDue(kMarch1, std::nullopt, kUtc), kMarch1 + 24h);
    EXPECT_EQ(SnapshotSchedule{SnapshotCadence::weekly}.nextDue(kMarch1, std::nullopt, kUtc),
              kMarch1 + 7 * 24h);
}

TEST(SnapshotScheduleTest, AnUnknownTimeZoneComputesNothing) {
    const Calendar unknown("Nowhere/Atlantis", "en_US");
    EXPECT_EQ(unknown.adding(kMarch1, CalendarField::day, 1), std::nullopt);
    // Even daily needs a known zone: 100 elapsed hours do not make it due.
    EXPECT_FALSE(SnapshotSchedule{SnapshotCadence::daily}.isDue(kMarch1 + 100h, kMarch1, unknown));
    EXPECT_EQ(SnapshotSchedule{SnapshotCadence::daily}.nextDue(kMarch1, kMarch1, unknown),
              std::nullopt);
}

}  // namespace
}  // namespace tarnwick
