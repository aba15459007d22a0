/*
 * Feeds hand-built volume lists to DiskSpaceAlertPolicy and checks which alerts come back and
 * which paths stay latched. A policy keeps its latches from one evaluate call to the next, so the
 * order of calls within a test matters. An alert latches its path, and a latched path stays quiet.
 * The latch goes when free space rises above threshold plus rearmMargin, or when a later list
 * lacks the volume or holds it as ineligible.
 */
#include "TarnwickCore/System/DiskSpaceAlert.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Alert = DiskSpaceAlertPolicy::Alert;

constexpr std::int64_t kGB = 1'000'000'000;

// Builds a volume that passes isEligible, with a name derived from its path so that expected
// alerts can be spelled out. Both free-space fields get the same number, so these tests do not
// depend on which one the policy reads.
VolumeInfo volume(const std::string& path, std::int64_t available,
                  std::int64_t total = 1000 * kGB) {
    VolumeInfo info;
    info.path = path;
    info.name = "Disk " + path;
    info.totalCapacity = total;
    info.availableCapacity = available;
    info.availableForImportantUsage = available;
    info.isInternal = true;
    return info;
}

TEST(DiskSpaceAlertTests, AlertsOnceThenReArmsAboveTheMargin) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    // The default margin is a tenth of the threshold, so the re-arm level below is 10 GB + 1 GB =
    // 11 GB.
    EXPECT_EQ(policy.rearmMargin, 1 * kGB);
    // The rows share one policy and each relies on the latch left by the row before, so they
    // cannot be reordered.
    const struct {
        std::int64_t available;
        bool alerts;
        bool latchedAfter;
    } steps[] = {
        {9'900'000'000, true, true},     // below the threshold: one alert
        {9'800'000'000, false, true},    // still below: quiet
        {10'500'000'000, false, true},   // above the threshold, below the re-arm level
        {11'000'000'000, false, true},   // exactly the re-arm level: still latched
        {11'000'000'001, false, false},  // above it: re-armed, no alert
        {9'000'000'000, true, true},     // a new alert
    };
    for (const auto& step : steps) {
        const auto alerts = policy.evaluate({volume("/", step.available)});
        if (step.alerts) {
            EXPECT_EQ(alerts, (std::vector<Alert>{{"Disk /", "/", step.available}}))
                << step.available;
        } else {
            EXPECT_TRUE(alerts.empty()) << step.available;
        }
        EXPECT_EQ(policy.isLatched("/"), step.latchedAfter) << step.available;
    }
}

TEST(DiskSpaceAlertTests, ExactlyTheThresholdIsNotLow) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    EXPECT_TRUE(policy.evaluate({volume("/", 10 * kGB)}).empty());
    // The comparison is strict: 10'000'000'000 bytes free is quiet, 9'999'999'999 alerts.
    EXPECT_EQ(policy.evaluate({volume("/", 10 * kGB - 1)}).size(), 1u);
}

TEST(DiskSpaceAlertTests, AMissingVolumeLosesItsLatch) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    ASSERT_EQ(policy.evaluate({volume("/", kGB), volume("/data", 100 * kGB)}).size(), 1u);
    EXPECT_TRUE(policy.evaluate({volume("/data", 100 * kGB)}).empty());
    EXPECT_FALSE(policy.isLatched("/"));
    // The free space is the same as in the first call, so this alert can only come from the latch
    // having been dropped while the volume was away.
    EXPECT_EQ(policy.evaluate({volume("/", kGB)}).size(), 1u);
}

TEST(DiskSpaceAlertTests, IneligibleVolumesAreNeverAlertedAndLoseTheirLatch) {
    const struct {
        const char* what;
        void (*change)(VolumeInfo&);
    } cases[] = {
        {"read-only", [](VolumeInfo& v) { v.isReadOnly = true; }},
        {"network", [](VolumeInfo& v) { v.isNetwork = true; }},
        {"not browsable", [](VolumeInfo& v) { v.isBrowsable = false; }},
        {"no size", [](VolumeInfo& v) { v.totalCapacity = 0; }},
    };
    for (const auto& c : cases) {
        // Zero bytes free is below the threshold, which leaves the change applied next as the only
        // reason for silence.
        VolumeInfo low = volume("/v", 0);
        c.change(low);
        EXPECT_FALSE(DiskSpaceAlertPolicy::isEligible(low)) << c.what;
        DiskSpaceAlertPolicy policy(10 * kGB);
        EXPECT_TRUE(policy.evaluate({low}).empty()) << c.what;

        // The same path is latched first as an eligible volume, so the next call shows
        // ineligibility removing an existing latch.
        ASSERT_EQ(policy.evaluate({volume("/v", 0)}).size(), 1u) << c.what;
        EXPECT_TRUE(policy.evaluate({low}).empty()) << c.what;
        EXPECT_FALSE(policy.isLatched("/v")) << c.what;  // became ineligible: re-armed
    }
    EXPECT_TRUE(DiskSpaceAlertPolicy::isEligible(volume("/v", 0)));
}

TEST(DiskSpaceAlertTests, DuplicatePathsAreJudgedOnTheFirstRecord) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    // The first record has 50 GB free, so the second one's 1 GB is ignored and no latch is left
    // for the next call.
    EXPECT_TRUE(policy.evaluate({volume("/", 50 * kGB), volume("/", kGB)}).empty());
    const auto alerts = policy.evaluate({volume("/", 2 * kGB), volume("/", 3 * kGB)});
    EXPECT_EQ(alerts, (std::vector<Alert>{{"Disk /", "/", 2 * kGB}}));
}

TEST(DiskSpaceAlertTests, AlertsComeInTheVolumesOrder) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    const auto alerts =
        policy.evaluate({volume("/b", kGB), volume("/ok", 50 * kGB), volume("/a", 2 * kGB)});
    // The result follows the input list and is not sorted by path: /b stays ahead of /a, and /ok
    // drops out.
    EXPECT_EQ(alerts, (std::vector<Alert>{{"Disk /b", "/b", kGB}, {"Disk /a", "/a", 2 * kGB}}));
}

TEST(DiskSpaceAlertTests, ThresholdBelowOneAlertsNothingButStillDropsLatches) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    ASSERT_EQ(policy.evaluate({volume("/", kGB)}).size(), 1u);
    // Only the threshold changes here; the latch from the 1 GB alert is still held.
    policy.threshold = 0;
    EXPECT_TRUE(policy.evaluate({volume("/", 0)}).empty());
    EXPECT_TRUE(policy.isLatched("/"));  // still mounted and eligible: kept
    // An empty list makes every latched path a missing one, and that clean-up runs even while
    // alerts are switched off.
    EXPECT_TRUE(policy.evaluate({}).empty());
    EXPECT_FALSE(policy.isLatched("/"));
    EXPECT_TRUE(DiskSpaceAlertPolicy(0).evaluate({volume("/", 0)}).empty());
    EXPECT_TRUE(DiskSpaceAlertPolicy(-5).evaluate({volume("/", 0)}).empty());
}

TEST(DiskSpaceAlertTests, ChangingTheThresholdKeepsTheLatches) {
    DiskSpaceAlertPolicy policy(10 * kGB);
    ASSERT_EQ(policy.evaluate({volume("/", 5 * kGB)}).size(), 1u);
    policy.threshold = 20 * kGB;
    // The margin is a separate field and is set along with the threshold: 20 GB gives 2 GB, so the
    // re-arm level becomes 22 GB.
    policy.rearmMargin = DiskSpaceAlertPolicy::margin(policy.threshold);
    EXPECT_TRUE(policy.evaluate({volume("/", 5 * kGB)}).empty());
    EXPECT_TRUE(policy.isLatched("/"));
}

TEST(DiskSpaceAlertTests, MarginIsATenthOfAPositiveThreshold) {
    // Integer division rounds down, so 15 gives 1 and 9 gives 0. Zero and negative thresholds give
    // 0.
    const struct {
        std::int64_t threshold, margin;
    } cases[] = {
        {0, 0},
        {-10, 0},
        {15, 1},
        {9, 0},
        {10 * kGB, kGB},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() / 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(DiskSpaceAlertPolicy::margin(c.threshold), c.margin) << c.threshold;
    }
    // A margin passed to the constructor wins over the derived one, which would be 10 here.
    EXPECT_EQ(DiskSpaceAlertPolicy(100, 3).rearmMargin, 3);
}

TEST(DiskSpaceAlertTests, AnOverflowingReArmLevelNeverReleases) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    // The re-arm level, max - 5 + 100, does not fit in 64 bits. A wrapped sum would be negative
    // and release the latch at once; instead even a volume with max bytes free stays latched.
    DiskSpaceAlertPolicy policy(max - 5, 100);
    ASSERT_EQ(policy.evaluate({volume("/", max - 6, max)}).size(), 1u);
    EXPECT_TRUE(policy.evaluate({volume("/", max, max)}).empty());
    EXPECT_TRUE(policy.isLatched("/"));
}

}  // namespace
}  // namespace tarnwick
