/*
 * Checks when a change of disk access status raises the revocation banner. Each table case stores
 * a status in fresh settings, gives the tracker a probe with a fixed answer and calls refresh()
 * twice. The first call weighs the stored status against the probed one and writes the new one
 * back, so the second has nothing left to report. The last test writes the stored text directly
 * and runs the default probe.
 */
#include "Tarnwick/Models/FullDiskAccessTracker.h"

#include "Support/TempDir.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/SettingsStore.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Status = FullDiskAccessStatus;

TEST(FullDiskAccessTrackerTest, TransitionTable) {
    struct Case {
        const char* name;
        std::optional<Status> stored;
        Status probed;
        bool banner;
    };
    const Case cases[] = {
        {"first launch, denied", std::nullopt, Status::denied, false},
        {"granted, then denied", Status::granted, Status::denied, true},
        {"granted, then unknown", Status::granted, Status::unknown, true},
        {"denied, then granted", Status::denied, Status::granted, false},
        {"granted, then granted", Status::granted, Status::granted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        AppSettings settings(std::make_shared<SettingsStore>(dir / "settings.json"));
        settings.setLastKnownFullDiskAccessStatus(c.stored);
        FullDiskAccessTracker tracker(settings, [&] { return c.probed; });

        const auto check = tracker.refresh();
        EXPECT_EQ(check.banner.has_value(), c.banner);
        if (c.banner) {
            EXPECT_EQ(*check.banner, FullDiskAccessTracker::kRevocationBanner);
            // The length catches an edit of the constant, which the comparison above would simply
            // follow.
            EXPECT_EQ(check.banner->size(), 95u);
        }
        // The change is measured against the tracker's own status, not the stored one: granted
        // after a stored granted still counts as a change in a new tracker, while a probe of
        // unknown does not.
        EXPECT_EQ(check.statusChanged, c.probed != Status::unknown);
        EXPECT_EQ(tracker.status(), c.probed);
        EXPECT_EQ(settings.lastKnownFullDiskAccessStatus(), c.probed);

        // The stored status follows at once, so a second check stays quiet.
        const auto again = tracker.refresh();
        EXPECT_FALSE(again.banner.has_value());
        EXPECT_FALSE(again.statusChanged);
    }
}

TEST(FullDiskAccessTrackerTest, AForeignStoredTextIsNoRevocationAndLinuxIsGranted) {
    testing::TempDir dir;
    auto store = std::make_shared<SettingsStore>(dir / "settings.json");
    // With its capital G this text counts as no known status, so the refresh behaves as on a first
    // launch.
    store->set("com.tarnwick.lastKnownFullDiskAccessStatus", "Granted");
    AppSettings settings(store);
    FullDiskAccessTracker tracker(settings);  // the real probe

    const auto check = tracker.refresh();
    EXPECT_FALSE(check.banner.has_value());
    EXPECT_EQ(tracker.status(), Status::granted);
    // Nothing known and granted now: nothing to record, so the text stays.
    EXPECT_EQ(store->stringValue("com.tarnwick.lastKnownFullDiskAccessStatus"), "Granted");
}

}  // namespace
}  // namespace tarnwick
