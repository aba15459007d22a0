#include "TarnwickCore/Store/SnapshotDigest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Growth = SnapshotDigest::Growth;

constexpr std::int64_t kGB = 1'000'000'000;
constexpr std::int64_t kMB = 1'000'000;

// Tuesday 2026-03-31 10:00 CEST (08:00 UTC), a week after Berlin's change to
// summer time: seven calendar days earlier is 2026-03-24 10:00 CET, 09:00 UTC.
const Date kNow = Date(std::chrono::seconds(1774944000));
const Date kBerlinCutoff = Date(std::chrono::seconds(1774342800));
const Calendar kBerlin("Europe/Berlin", "de_DE");
const Calendar kUtc("UTC", "en_US");

// A snapshot of `root` holding the root ("") and the given folders with
// their logical sizes; the root's size is the sum of the first-level ones.
ScanSnapshot snapshot(Date createdAt, const std::map<std::string, std::int64_t>& sizes,
                      std::string root = "/home/ana", Uuid id = platform::randomUuid()) {
    std::int64_t total = 0;
    for (const auto& [path, size] : sizes) {
        if (path.find('/') == std::string::npos) total += size;
    }
    std::vector<ScanSnapshot::Entry> entries = {ScanSnapshot::Entry("", total, total, 1, true)};
    for (const auto& [path, size] : sizes) entries.emplace_back(path, size, size, 1, true);
    return ScanSnapshot(id, createdAt, std::move(root), total, total, 1, std::move(entries), 0);
}

std::optional<SnapshotDigest> digestOf(const std::vector<ScanSnapshot>& snapshots,
                                       std::int64_t minimumGrowth = 10 * kMB,
                                       const Calendar& calendar = kBerlin) {
    return SnapshotDigest::make(snapshots, kNow, calendar, minimumGrowth, SizeMode::apparent);
}

TEST(SnapshotDigestTest, NeedsTwoSnapshotsOfTheRootAWeekApart) {
    const auto old = snapshot(kNow - 8 * 24h, {{"Projects", 1 * kGB}});
    const auto latest = snapshot(kNow, {{"Projects", 2 * kGB}});
    EXPECT_EQ(digestOf({}), std::nullopt);
    EXPECT_EQ(digestOf({latest}), std::nullopt);
    EXPECT_EQ(digestOf({snapshot(kNow - 6 * 24h, {{"Projects", 1 * kGB}}), latest}), std::nullopt);
    EXPECT_EQ(digestOf({snapshot(kNow - 8 * 24h, {{"Projects", 1 * kGB}}, "/srv"), latest}),
              std::nullopt);
    // A copy of the latest (same id), however old its date, is never its own baseline.
    ScanSnapshot copy = snapshot(kNow - 30 * 24h, {{"Projects", 1 * kGB}}, "/home/ana", latest.id);
    EXPECT_EQ(digestOf({copy, latest}), std::nullopt);
    ASSERT_TRUE(digestOf({latest, old}).has_value());
    EXPECT_EQ(digestOf({latest, old})->growth, (std::vector<Growth>{{"Projects", 1 * kGB}}));
}

TEST(SnapshotDigestTest, CutoffIsSevenCalendarDaysInTheTimeZone) {
    const auto latest = snapshot(kNow, {{"Projects", 2 * kGB}});
    // Exactly at the cutoff qualifies; one second later does not.
    EXPECT_TRUE(digestOf({snapshot(kBerlinCutoff, {{"Projects", 1 * kGB}}), latest}));
    EXPECT_FALSE(digestOf({snapshot(kBerlinCutoff + 1s, {{"Projects", 1 * kGB}}), latest}));
    // Half an hour before the cutoff is a week old in Berlin, where this week
    // had 167 hours, but not in UTC, where it had 168.
    const auto between = snapshot(kBerlinCutoff - 30min, {{"Projects", 1 * kGB}});
    EXPECT_TRUE(digestOf({between, latest}, 10 * kMB, kBerlin));
    EXPECT_FALSE(digestOf({between, latest}, 10 * kMB, kUtc));
    EXPECT_FALSE(digestOf({between, latest}, 10 * kMB, Calendar("Nowhere/Atlantis", "en_US")));
}

TEST(SnapshotDigestTest, TheNewestOldEnoughSnapshotIsTheBaseline) {
    const auto oldest = snapshot(kNow - 20 * 24h, {{"Projects", 1 * kGB}});
    const auto older = snapshot(kNow - 9 * 24h, {{"Projects", 5 * kGB}});
    const auto recent = snapshot(kNow - 2 * 24h, {{"Projects", 5 * kGB}});
    const auto latest = snapshot(kNow, {{"Projects", 6 * kGB}});
    const auto digest = digestOf({oldest, latest, recent, older});
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->growth, (std::vector<Growth>{{"Projects", 1 * kGB}}));
    EXPECT_EQ(digest->headline, "Projects grew by 1 GB this week");
}

TEST(SnapshotDigestTest, OnlyGrowthOtherThanTheRootCounts) {
    const auto base = snapshot(kNow - 8 * 24h, {{"A", 5 * kGB}, {"B", 1 * kGB}});
    EXPECT_FALSE(digestOf({base, snapshot(kNow, {{"A", 4 * kGB}})}));  // shrank, removed
    EXPECT_FALSE(digestOf({base, snapshot(kNow, {{"A", 5 * kGB}, {"B", 1 * kGB + 5 * kMB}})}));
    // A minimum below zero acts as zero: a one-byte growth is reported.
    const auto digest = digestOf({base, snapshot(kNow, {{"A", 5 * kGB}, {"B", 1 * kGB + 1}})}, -5);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->growth, (std::vector<Growth>{{"B", 1}}));
    // An added folder counts as growth.
    const auto added =
        digestOf({base, snapshot(kNow, {{"A", 5 * kGB}, {"B", 1 * kGB}, {"C", 20 * kMB}})});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->growth, (std::vector<Growth>{{"C", 20 * kMB}}));
}

TEST(SnapshotDigestTest, GrowthExplainedByAnEnclosingFolderIsDropped) {
    struct Case {
        std::map<std::string, std::int64_t> before;
        std::map<std::string, std::int64_t> after;
        std::vector<Growth> expected;
    };
    const std::vector<Case> cases = {
        // The subfolder accounts for most of the folder's growth.
        {{{"A", 10 * kGB}, {"A/sub", 1 * kGB}},
         {{"A", 15 * kGB}, {"A/sub", 5'500'000'000}},
         {{"A", 5 * kGB}}},
        // The subfolder grew more than the folder (the rest of it shrank).
        {{{"A", 10 * kGB}, {"A/sub", 1 * kGB}},
         {{"A", 15 * kGB}, {"A/sub", 8 * kGB}},
         {{"A/sub", 7 * kGB}, {"A", 5 * kGB}}},
        // A dropped candidate still drops the one inside it.
        {{{"A", 1 * kGB}, {"A/b", 500 * kMB}, {"A/b/c", 200 * kMB}},
         {{"A", 1 * kGB + 80 * kMB}, {"A/b", 600 * kMB}, {"A/b/c", 320 * kMB}},
         {{"A", 80 * kMB}}},
        // "AB" is not inside "A".
        {{{"A", 1 * kGB}, {"AB", 1 * kGB}},
         {{"A", 2 * kGB}, {"AB", 1'900'000'000}},
         {{"A", 1 * kGB}, {"AB", 900 * kMB}}},
    };
    for (const Case& c : cases) {
        const auto digest = digestOf({snapshot(kNow - 8 * 24h, c.before), snapshot(kNow, c.after)});
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->growth, c.expected);
    }
}

TEST(SnapshotDigestTest, HeadlineCountsTheGrowthsItHolds) {
    std::map<std::string, std::int64_t> before;
    std::map<std::string, std::int64_t> after;
    for (int index = 0; index < 10; ++index) {
        const std::string name = "f" + std::to_string(index);
        before[name] = 1 * kGB;
        after[name] = 1 * kGB + (index + 1) * 100 * kMB;
    }
    const auto ten = digestOf({snapshot(kNow - 8 * 24h, before), snapshot(kNow, after)});
    ASSERT_TRUE(ten);
    ASSERT_EQ(ten->growth.size(), 3u);
    EXPECT_EQ(ten->growth[0], (Growth{"f9", 1 * kGB}));
    EXPECT_EQ(ten->headline, "f9 grew by 1 GB this week, plus 2 more");

    EXPECT_EQ(SnapshotDigest::makeHeadline({{"a/b/Deep", 12'300'000'000}, {"x", 1}}, "/r"),
              "Deep grew by 12.3 GB this week, plus 1 more");
    EXPECT_EQ(SnapshotDigest::makeHeadline({{"x", 0}}, "/r"), "x grew by 0 bytes this week");
}

TEST(SnapshotDigestTest, DisplayNames) {
    EXPECT_EQ(SnapshotDigest::displayName("a/b/c", "/r"), "c");
    EXPECT_EQ(SnapshotDigest::displayName("solo", "/r"), "solo");
    EXPECT_EQ(SnapshotDigest::displayName("odd/", "/r"), "odd/");
    EXPECT_EQ(SnapshotDigest::displayName("", "/home/ana"), "ana");
    EXPECT_EQ(SnapshotDigest::displayName("", "/"), "/");
}

}  // namespace
}  // namespace tarnwick
