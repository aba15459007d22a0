// The inert update service and the pending update's identity.

#include "Tarnwick/Services/UpdaterService.h"

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::testing {
namespace {

// None of the calls before the setters may have an effect: a check and an install are requested
// first, and the pending update, the installing flag and the last check date must still be unset
// afterwards.
TEST(UpdaterServiceTest, TheInertServiceNeverChecksButKeepsItsSettings) {
    TempDir dir;
    auto store = std::make_shared<SettingsStore>(dir / "settings.json");
    InertUpdaterService service(store);
    EXPECT_FALSE(service.isAvailable());
    EXPECT_FALSE(service.canCheckForUpdates());
    service.checkForUpdates();
    service.installPendingUpdate();
    EXPECT_FALSE(service.pendingUpdate());
    EXPECT_FALSE(service.isInstalling());
    EXPECT_FALSE(service.lastUpdateCheckDate());

    EXPECT_FALSE(service.automaticallyChecksForUpdates());
    service.setAutomaticallyChecksForUpdates(true);
    service.setAutomaticallyDownloadsUpdates(true);
    ASSERT_TRUE(store->flush().ok());  // the store writes on its own thread
    // A second store on the same path starts from the file, so the two expectations below prove
    // that the setters reached the disk and not just the first store's memory.
    auto rereadStore = std::make_shared<SettingsStore>(dir / "settings.json");
    InertUpdaterService reread(rereadStore);
    EXPECT_TRUE(reread.automaticallyChecksForUpdates());
    EXPECT_TRUE(reread.automaticallyDownloadsUpdates());
    reread.setAutomaticallyDownloadsUpdates(false);
    ASSERT_TRUE(rereadStore->flush().ok());
    // This service set the value to true through its own store. Reading false here shows that it
    // picks up what another store wrote to the same file.
    EXPECT_FALSE(service.automaticallyDownloadsUpdates());
}

TEST(UpdaterServiceTest, PendingUpdatesCompareByVersionAndBuildOnly) {
    int installs = 0;
    // The two updates differ just in the install callback, which cannot take part in equality.
    const PendingUpdate a{"1.2", "120", [&] { ++installs; }};
    const PendingUpdate b{"1.2", "120", {}};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (PendingUpdate{"1.2", "121", {}}));
    EXPECT_NE(a, (PendingUpdate{"1.3", "120", {}}));
    EXPECT_EQ(a.id(), "1.2 (120)");
    EXPECT_EQ(a.description(), "Tarnwick 1.2 is ready to install.");
}

}  // namespace
}  // namespace tarnwick::testing
