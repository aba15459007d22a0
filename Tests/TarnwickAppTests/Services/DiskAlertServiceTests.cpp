/*
 * Checks when a nearly full volume leads to a notification. An ingest hands the service a list of
 * volumes, the notifier is asked for permission, and only then does the policy compare free space
 * with the threshold, latch the low volumes and post. FakeNotifier holds the permission checks
 * back until settle, so a test can place other calls between the ingest and its evaluation. The
 * latch, kept per path, is what stops a volume that stays low from being announced again.
 */
#include "Tarnwick/Services/DiskAlertService.h"

#include "AppSupport/FakeNotifier.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using testing::FakeNotifier;

// Decimal gigabytes, matching the texts: 3 * kGB is shown as "3 GB".
constexpr std::int64_t kGB = 1'000'000'000;

// The three availability figures are equal, so a test's result doesn't depend on which one the
// service reads.
VolumeInfo volume(std::string path, std::string name, std::int64_t available) {
    VolumeInfo info;
    info.path = std::move(path);
    info.url = "file://" + info.path;
    info.name = std::move(name);
    info.totalCapacity = 500 * kGB;
    info.availableCapacity = info.availableForImportantUsage =
        info.availableForOpportunisticUsage = available;
    info.isInternal = true;
    info.isRootVolume = info.path == "/";
    info.fileSystemType = "ext4";
    return info;
}

TEST(DiskAlertServiceTest, PostsOnceBelowTheThresholdUnderOneIdentifierPerVolume) {
    FakeNotifier notifier;
    DiskAlertService service(notifier);
    // Against 10 GB, the volumes with 0 and 3 GB free are low and the one with 90 GB is not. The
    // identifier is made from the path with dashes for slashes: "/mnt/data" gives
    // "low-disk--mnt-data" and "/" just "low-disk--".
    service.ingest({volume("/", "Root", 0), volume("/mnt/data", "data", 3 * kGB),
                    volume("/mnt/big", "big", 90 * kGB)},
                   true, 10 * kGB);
    EXPECT_TRUE(notifier.posted.empty());  // only once permitted
    notifier.settle();

    ASSERT_EQ(notifier.posted.size(), 2u);
    EXPECT_EQ(notifier.posted[0], (FakeNotifier::Posted{QStringLiteral("low-disk--"),
                                                        QStringLiteral("Low disk space"),
                                                        QStringLiteral("Root has 0 B free.")}));
    EXPECT_EQ(notifier.posted[1].identifier, QStringLiteral("low-disk--mnt-data"));
    EXPECT_EQ(notifier.posted[1].body, QStringLiteral("data has 3 GB free."));

    // Still low: latched, nothing new.
    service.ingest({volume("/", "Root", 0), volume("/mnt/data", "data", 2 * kGB)}, true, 10 * kGB);
    notifier.settle();
    EXPECT_EQ(notifier.posted.size(), 2u);
}

TEST(DiskAlertServiceTest, ReArmsOnlyAboveTheThresholdPlusATenth) {
    FakeNotifier notifier;
    DiskAlertService service(notifier);
    // Returns the total posted so far, so a number that stays the same means that this ingest
    // added nothing.
    const auto ingest = [&](std::int64_t available) {
        service.ingest({volume("/mnt/d", "d", available)}, true, 10 * kGB);
        notifier.settle();
        return notifier.posted.size();
    };
    EXPECT_EQ(ingest(5 * kGB), 1u);
    EXPECT_EQ(ingest(10 * kGB), 1u);  // back at the threshold: still latched
    EXPECT_EQ(ingest(5 * kGB), 1u);
    // Above the threshold by less than a tenth (a hundredth would re-arm
    // here), and exactly at threshold + a tenth: still latched, so the dip
    // after them posts nothing.
    EXPECT_EQ(ingest(10 * kGB + kGB / 2), 1u);
    EXPECT_TRUE(service.policy().isLatched("/mnt/d"));
    EXPECT_EQ(ingest(11 * kGB), 1u);
    EXPECT_TRUE(service.policy().isLatched("/mnt/d"));
    EXPECT_EQ(ingest(5 * kGB), 1u);
    // With a threshold of 10 GB the margin is 1 GB, and the volume has to pass 11 GB by at least a
    // byte. The gap keeps a volume hovering around the threshold from being announced at each dip.
    EXPECT_EQ(ingest(11 * kGB + 1), 1u);  // past threshold + margin: re-armed, no alert
    EXPECT_FALSE(service.policy().isLatched("/mnt/d"));
    // Low again after re-arming, which gives the second alert.
    EXPECT_EQ(ingest(9 * kGB), 2u);
}

TEST(DiskAlertServiceTest, SwitchedOffOrNoThresholdResetsThePolicyAndPostsNothing) {
    // Three ways of being off: the switch, a threshold of zero and a negative one.
    for (const auto& [enabled, threshold] :
         {std::pair{false, 10 * kGB}, std::pair{true, std::int64_t(0)},
          std::pair{true, std::int64_t(-5)}}) {
        SCOPED_TRACE(std::to_string(enabled) + " " + std::to_string(threshold));
        FakeNotifier notifier;
        DiskAlertService service(notifier);
        // Latches the volume first; otherwise the reset below would have nothing to clear.
        service.ingest({volume("/mnt/d", "d", 1)}, true, 10 * kGB);
        notifier.settle();
        ASSERT_TRUE(service.policy().isLatched("/mnt/d"));

        service.ingest({volume("/mnt/d", "d", 1)}, enabled, threshold);
        notifier.settle();
        EXPECT_FALSE(service.policy().isLatched("/mnt/d"));
        // A negative threshold is stored as 0.
        EXPECT_EQ(service.policy().threshold, std::max<std::int64_t>(threshold, 0));
        EXPECT_EQ(notifier.posted.size(), 1u);

        // Switched on again: the volume is announced once more.
        service.ingest({volume("/mnt/d", "d", 1)}, true, 10 * kGB);
        notifier.settle();
        EXPECT_EQ(notifier.posted.size(), 2u);
    }
}

TEST(DiskAlertServiceTest, OnlyTheNewestOfOverlappingIngestsCanPost) {
    FakeNotifier notifier;
    DiskAlertService service(notifier);
    service.ingest({volume("/mnt/a", "a", 1)}, true, 10 * kGB);
    service.ingest({volume("/mnt/b", "b", 1)}, true, 10 * kGB);
    // Both checks are still waiting, but the later ingest has overtaken the first. When they
    // settle, the first neither posts nor latches its volume.
    EXPECT_EQ(notifier.pendingChecks(), 2u);
    notifier.settle();
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0].identifier, QStringLiteral("low-disk--mnt-b"));
    EXPECT_FALSE(service.policy().isLatched("/mnt/a"));

    // An empty list cancels a pending evaluation too, and keeps the policy.
    service.ingest({volume("/mnt/c", "c", 1)}, true, 20 * kGB);
    service.ingest({}, true, 10 * kGB);
    notifier.settle();
    EXPECT_EQ(notifier.posted.size(), 1u);
    // The threshold is taken over during the ingest, before permission is settled: 20 GB remains
    // although that evaluation was cancelled, and the 10 GB passed with the empty list is ignored.
    EXPECT_EQ(service.policy().threshold, 20 * kGB);
}

TEST(DiskAlertServiceTest, NothingLatchesWhileNotPermitted) {
    FakeNotifier notifier;
    notifier.authorized = false;
    DiskAlertService service(notifier);
    service.ingest({volume("/mnt/d", "d", 1)}, true, 10 * kGB);
    notifier.settle();
    EXPECT_TRUE(notifier.posted.empty());
    // A latch set here would swallow the alert once permission is given; the same volume at the
    // same level has to post below.
    EXPECT_FALSE(service.policy().isLatched("/mnt/d"));

    notifier.authorized = true;
    service.ingest({volume("/mnt/d", "d", 1)}, true, 10 * kGB);
    notifier.settle();
    EXPECT_EQ(notifier.posted.size(), 1u);
}

TEST(DiskAlertServiceTest, APendingCheckOutlivingTheServiceDoesNothing) {
    FakeNotifier notifier;
    // Held by pointer so that it can be destroyed while the notifier, which outlives it, still
    // holds its checks. One evaluation and one test notification are waiting at that point.
    auto service = std::make_unique<DiskAlertService>(notifier);
    service->ingest({volume("/mnt/d", "d", 1)}, true, 10 * kGB);
    service->sendTestNotification();
    service.reset();
    notifier.settle();
    EXPECT_TRUE(notifier.posted.empty());
}

TEST(DiskAlertServiceTest, TestNotification) {
    struct Case {
        bool available, authorized, posted;
    };
    // The third case has no notifier available: permission is not consulted, and the notification
    // goes straight to the post function.
    for (const auto& c : {Case{true, true, true}, Case{true, false, false}, Case{false, false, true}}) {
        SCOPED_TRACE(std::to_string(c.available) + std::to_string(c.authorized));
        FakeNotifier notifier;
        notifier.available = c.available;
        notifier.authorized = c.authorized;
        DiskAlertService service(notifier);
        std::vector<DiskAlertNotification> delivered;
        // Takes the place of the notifier's own posting, so what the service sends can be seen
        // even when the notifier is unavailable.
        service.setPost([&](const DiskAlertNotification& n) { delivered.push_back(n); });

        service.sendTestNotification();
        if (!c.available) {
            EXPECT_EQ(delivered.size(), 1u);  // at once
        }
        notifier.settle();
        // Counted again after settling: the unavailable case must not deliver a second time.
        ASSERT_EQ(delivered.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(delivered[0], DiskAlertNotification::test());
            EXPECT_EQ(delivered[0].identifier(), QStringLiteral("low-disk-test"));
            EXPECT_EQ(delivered[0].title, QStringLiteral("Tarnwick"));
            EXPECT_EQ(delivered[0].body, QStringLiteral("Low-disk alerts are on."));
        }
    }
}

TEST(DiskAlertServiceTest, UnavailableNotifierRunsTheEvaluationAtOnceAndPostsNothing) {
    UnavailableNotifier notifier;
    DiskAlertService service(notifier);
    std::vector<DiskAlertNotification> delivered;
    service.setPost([&](const DiskAlertNotification& n) { delivered.push_back(n); });
    // There is no settle here: with no permission to wait for, the alert reaches the post function
    // before ingest returns.
    service.ingest({volume("/mnt/d", "d", 1)}, true, 10 * kGB);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].body, QStringLiteral("d has 1 B free."));
}

}  // namespace
}  // namespace tarnwick
