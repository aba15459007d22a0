// The Alerts tab: the low-disk switch with the notification permission, the
// threshold's action, the snapshot cadence and its folder.
#include "Tarnwick/Views/Settings/AlertsSettingsTab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QToolButton>

#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickViewsTests/Settings/SettingsFixture.h"

namespace tarnwick::testing {
namespace {

using AlertsTabTest = SettingsFixture;

// The raw key lets a test delete the recorded time and see that it is absent; the time itself is
// read through AppSettings.
constexpr std::string_view kLastRunKey = "com.tarnwick.lastScheduledSnapshotAt";

// Setting the index from code does not emit activated, which Qt keeps for a user's choice, so it
// is emitted here. The index is set first, so that a handler reading the combo finds the new
// choice.
void choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The switch stores true at once and then asks. A denial turns it back and stores false; where
// notifications are unavailable no permission is requested and it stays on. In all three cases the
// alert service hears of the switch once.
TEST_F(AlertsTabTest, SwitchingOnFollowsTheNotificationPermission) {
    struct Case {
        const char* name;
        bool available;
        bool authorized;
        bool staysOn;
        int actions;       // after the answer
        int requests;
    };
    const Case cases[] = {
        {"granted", true, true, true, 1, 1},
        {"denied", true, false, false, 1, 1},
        {"unavailable", false, false, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the stored value makes each case start from the default, off, so that the click
        // switches on.
        store->remove(std::string(settingskeys::lowDiskAlertsEnabled));
        notifier->available = c.available;
        notifier->authorized = c.authorized;
        notifier->authorizationRequests = 0;
        SettingsWindow& w = openWindow();
        // Reset after the window is open, so only what the click causes is counted.
        lowDiskActions = 0;
        QCheckBox* alerts = w.alerts()->alertsSwitch();
        alerts->click();
        EXPECT_EQ(store->storedValue(settingskeys::lowDiskAlertsEnabled), nlohmann::json(true));
        // Nothing reaches the alert service before the answer.
        if (c.available) {
            EXPECT_EQ(lowDiskActions, 0);
        }
        // The first call delivers the notifier's answer, the second runs what that answer queued;
        // the checks need both, in this order.
        notifier->settle();
        settle();
        EXPECT_EQ(notifier->authorizationRequests, c.requests);
        EXPECT_EQ(alerts->isChecked(), c.staysOn);
        EXPECT_EQ(store->boolValue(settingskeys::lowDiskAlertsEnabled), c.staysOn);
        EXPECT_EQ(lowDiskActions, c.actions);
        // Switching off reaches the service at once.
        if (c.staysOn) {
            // Switching off needs no permission, so the service gets one more call while the
            // number of requests stays the same.
            alerts->click();
            settle();
            EXPECT_EQ(lowDiskActions, c.actions + 1);
            EXPECT_EQ(notifier->authorizationRequests, c.requests);
        }
    }
}

TEST_F(AlertsTabTest, ADenialAnsweredAfterTheWindowClosedIsStillStored) {
    notifier->authorized = false;
    SettingsWindow& w = openWindow();
    w.alerts()->alertsSwitch()->click();
    ASSERT_EQ(notifier->pendingChecks(), 1u);
    w.close();
    // The tab is gone before the answer comes, and w must not be used after this. The denial can
    // be stored only if the pending callback does not depend on the window.
    window.reset();
    notifier->settle();
    EXPECT_EQ(store->storedValue(settingskeys::lowDiskAlertsEnabled), nlohmann::json(false));
    EXPECT_EQ(lowDiskActions, 1);
}

TEST_F(AlertsTabTest, EachThresholdStepRunsTheActionOnceAndShowingRunsNone) {
    SettingsWindow& w = openWindow();
    settle();
    // Filling the controls from the store when the window opens must not pass for a change by the
    // user.
    EXPECT_EQ(lowDiskActions, 0);
    StepperRow* threshold = w.alerts()->thresholdStepper();
    for (int i = 1; i <= 3; ++i) {
        threshold->incrementButton()->click();
        settle();
        EXPECT_EQ(lowDiskActions, i);
        // The threshold is stored in bytes but moves in whole gigabytes, so no step may leave a
        // remainder.
        EXPECT_EQ(store->integerValue(settingskeys::lowDiskAlertThresholdBytes) % kBytesPerGB, 0);
    }
    EXPECT_EQ(store->integerValue(settingskeys::lowDiskAlertThresholdBytes), 13'000'000'000);
    // A change made elsewhere reaches the service too; an equal write does not.
    AppSettings(store).setLowDiskAlertThresholdBytes(20'000'000'000);
    settle();
    EXPECT_EQ(lowDiskActions, 4);
    // The stepper follows the store and counts in gigabytes: 20'000'000'000 bytes show as 20.
    EXPECT_EQ(threshold->value(), 20);
    AppSettings(store).setLowDiskAlertThresholdBytes(20'000'000'000);
    settle();
    EXPECT_EQ(lowDiskActions, 4);
    // The test notification works with the alerts off; the stepper stays enabled.
    EXPECT_TRUE(threshold->isEnabled());
    EXPECT_TRUE(w.alerts()->testNotificationButton()->isEnabled());
}

// Only going from off to a schedule records the time and asks for the notification permission.
// Changing between schedules or switching off does neither.
TEST_F(AlertsTabTest, SwitchingTheScheduleOnRecordsTheTime) {
    struct Step {
        std::optional<std::string> storedBefore;  // absent: leave as it is
        int choose;                               // 0 off, 1 daily, 2 weekly
        bool records;
    };
    // The steps build on each other: one without a stored value starts from the cadence the step
    // before it chose, so their order matters.
    const Step steps[] = {
        {std::string("off"), 1, true},      // Off → Daily
        {std::nullopt, 2, false},           // Daily → Weekly
        {std::nullopt, 0, false},           // Weekly → Off
        {std::nullopt, 1, true},            // Off → Daily again
        {std::string("hourly"), 2, true},   // an unknown string counts as off
    };
    SettingsWindow& w = openWindow();
    QComboBox* cadence = w.alerts()->cadencePicker();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.choose);
        if (step.storedBefore) {
            store->set(settingskeys::snapshotCadence, *step.storedBefore);
            settle();
        }
        // With the old time removed and the clock moved on an hour, a time found afterwards must
        // have been recorded by this step.
        store->remove(std::string(kLastRunKey));
        clock->advance(std::chrono::hours(1));
        const int requestsBefore = notifier->authorizationRequests;
        choose(cadence, step.choose);
        // The picker's index, the step's number and the position here agree, so 2 chooses and
        // expects "weekly".
        const char* raw[] = {"off", "daily", "weekly"};
        EXPECT_EQ(store->stringValue(settingskeys::snapshotCadence), raw[step.choose]);
        if (step.records) {
            ASSERT_TRUE(AppSettings(store).lastScheduledSnapshotAt());
            EXPECT_EQ(*AppSettings(store).lastScheduledSnapshotAt(), clock->now());
            EXPECT_EQ(notifier->authorizationRequests, requestsBefore + 1);
        } else {
            EXPECT_FALSE(store->storedValue(kLastRunKey));
            EXPECT_EQ(notifier->authorizationRequests, requestsBefore);
        }
    }
}

TEST_F(AlertsTabTest, TheFolderRowChoosesFromTheCurrentOneAndHomeEmptiesIt) {
    SettingsWindow& w = openWindow();
    AlertsSettingsTab* tab = w.alerts();
    EXPECT_EQ(tab->rootText(), QStringLiteral("Home folder"));
    EXPECT_FALSE(tab->useHomeFolderButton()->isEnabled());

    // The answer is scripted before the click, as the panel is not a real one; deliver then hands
    // it to the tab.
    presenter->script({std::optional<std::string>("/data/long/path/to/the/snapshots")});
    tab->chooseFolderButton()->click();
    FakePresenter::deliver();
    ASSERT_EQ(presenter->requests().size(), 1u);
    EXPECT_EQ(presenter->requests()[0].folderPanel.prompt, QStringLiteral("Choose"));
    // With no folder stored the panel opens at the home directory; the second time it opens at the
    // folder chosen before.
    EXPECT_EQ(presenter->requests()[0].folderPanel.directory, QDir::homePath().toStdString());
    EXPECT_EQ(store->stringValue(settingskeys::snapshotScheduleRoot), "/data/long/path/to/the/snapshots");
    EXPECT_TRUE(tab->useHomeFolderButton()->isEnabled());

    // An empty optional stands for a cancelled panel, which must leave the stored folder as it
    // was.
    presenter->script({std::optional<std::string>()});  // cancelled
    tab->chooseFolderButton()->click();
    FakePresenter::deliver();
    EXPECT_EQ(presenter->requests()[1].folderPanel.directory, "/data/long/path/to/the/snapshots");
    EXPECT_EQ(store->stringValue(settingskeys::snapshotScheduleRoot), "/data/long/path/to/the/snapshots");

    tab->useHomeFolderButton()->click();
    // Home is kept as an empty string and not as the home path, and the row's text and the
    // disabled button follow from that.
    EXPECT_EQ(store->stringValue(settingskeys::snapshotScheduleRoot), "");
    EXPECT_EQ(tab->rootText(), QStringLiteral("Home folder"));
    EXPECT_FALSE(tab->useHomeFolderButton()->isEnabled());
}

}  // namespace
}  // namespace tarnwick::testing
