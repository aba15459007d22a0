// The General and Scanning tabs: the appearance, the command-line rows and the
// install, the exclusion list and the Full Disk Access row.
#include "Tarnwick/Views/Settings/GeneralSettingsTab.h"
#include "Tarnwick/Views/Settings/ScanningSettingsTab.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "AppSupport/AppTestEnvironment.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickViewsTests/Settings/SettingsFixture.h"

namespace tarnwick::testing {
namespace {

using GeneralTabTest = SettingsFixture;
using ScanningTabTest = SettingsFixture;

// Reads through a fresh AppSettings over the shared store, so the tests compare what was stored
// and not what the list widget happens to display.
std::vector<std::string> storedExclusions(const std::shared_ptr<SettingsStore>& store) {
    return AppSettings(store).scanExclusions();
}

TEST_F(GeneralTabTest, ChoosingAThemeStoresItAndSwitchesThePalette) {
    // Only dark maps to the dark palette; system falls into the other branch, which is why
    // choosing it below must bring the light palette back. The fixture looks this hook up at call
    // time, but it is set before buildModel() so that a call made while the model starts would
    // reach the palette too.
    appearanceHook = [](AppTheme theme) {
        applyAppearancePalette(theme == AppTheme::dark ? Appearance::dark : Appearance::light);
    };
    buildModel();
    SettingsWindow& w = openWindow();
    SegmentedControl* theme = w.general()->themePicker();
    // Segment 2 is dark and segment 0 is system. The stored text, the palette and the model's
    // mirror are checked without draining events, so all three must follow within the click
    // itself.
    theme->segment(2)->click();
    EXPECT_EQ(store->stringValue(settingskeys::theme), "dark");
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(model->mirrors().theme(), AppTheme::dark);
    theme->segment(0)->click();
    EXPECT_EQ(store->stringValue(settingskeys::theme), "system");
    EXPECT_EQ(currentAppearance(), Appearance::light);
    // The result of the write arrives later. Once it is in, the picker must still stand at segment
    // 0, because a write that succeeded must not be put back.
    waitForWriteCheck();
    EXPECT_EQ(theme->currentIndex(), 0);
}

TEST_F(GeneralTabTest, WithoutTheToolTheExplanationShowsAndInstallIsOff) {
    // Nothing creates this folder, so no tool can be found in it. It must be named before
    // openWindow(), which copies the path into the window's services.
    applicationFolder = QDir(testHome()).filePath(QStringLiteral("no-tool")).toStdString();
    SettingsWindow& w = openWindow();
    GeneralSettingsTab* tab = w.general();
    EXPECT_EQ(tab->toolPathLabel()->text().toStdString(), applicationFolder + "/tarnwick-cli");
    ASSERT_NE(tab->explanationLabel(), nullptr);
    EXPECT_EQ(tab->explanationLabel()->text().toStdString(), std::string(kToolUnavailableExplanation));
    EXPECT_FALSE(tab->installButton()->isEnabled());
    EXPECT_EQ(tab->commandLabel(), nullptr);
    EXPECT_EQ(tab->pasteHintLabel(), nullptr);
    // Qt ignores click() on a disabled button, so the direct call after it is what proves that the
    // method itself refuses to install without a tool.
    tab->installButton()->click();
    tab->installCommandLineTool();
    EXPECT_TRUE(installs.empty());
}

TEST_F(GeneralTabTest, WithTheToolInstallRunsOnceAndShowsTheMessageVerbatim) {
    const QString folder = QDir(testHome()).filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A real file stands in for the tool, since the tab looks on disk. It is closed before its
    // permissions change, and the owner's execute bit makes it a program and not just a file with
    // the right name.
    QFile tool(folder + QStringLiteral("/tarnwick-cli"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    applicationFolder = folder.toStdString();

    SettingsWindow& w = openWindow();
    GeneralSettingsTab* tab = w.general();
    EXPECT_EQ(tab->explanationLabel(), nullptr);
    ASSERT_NE(tab->commandLabel(), nullptr);
    // The expected text comes from the tab's own location, so the test does not repeat how the
    // command is put together or quoted.
    EXPECT_EQ(tab->commandLabel()->text().toStdString(), *tab->toolLocation().symlinkCommand());
    ASSERT_NE(tab->pasteHintLabel(), nullptr);
    EXPECT_TRUE(tab->pasteHintLabel()->text().endsWith(QStringLiteral("Linux asks for it.")));
    EXPECT_TRUE(tab->installButton()->isEnabled());
    EXPECT_TRUE(tab->messageLabel()->isHidden());

    tab->installButton()->click();
    // The fixture only records the request and leaves it unanswered. That keeps the install
    // running for as long as the test needs to see the disabled button and the refused second
    // press.
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].location, tab->toolLocation());
    EXPECT_FALSE(tab->installButton()->isEnabled());
    tab->installCommandLineTool();  // a second press while it runs
    EXPECT_EQ(installs.size(), 1u);

    // The ampersand, the angle brackets, the line break and the indentation are all characters
    // that rich text would alter or swallow.
    const std::string message = "Could not create /usr/local/bin/tarnwick: R&D <denied>.\n  sudo ln -sf 'a' 'b'";
    installs[0].done(message);
    EXPECT_TRUE(tab->installButton()->isEnabled());
    EXPECT_FALSE(tab->messageLabel()->isHidden());
    EXPECT_EQ(tab->messageLabel()->text().toStdString(), message);
    // QLabel::text() returns the string it was given whatever the format, so the comparison above
    // would pass for rich text too. This check is what shows that "<denied>" is displayed and not
    // parsed as a tag.
    EXPECT_EQ(tab->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tab->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The next install clears the message until its own answer.
    tab->installButton()->click();
    EXPECT_TRUE(tab->messageLabel()->isHidden());
    ASSERT_EQ(installs.size(), 2u);
    w.close();
    // Closing only hides the window, because the fixture still owns it. The reset destroys the tab
    // while the recorded callback lives on in installs, so the late answer below arrives with no
    // tab left to show it.
    window.reset();
    installs[1].done("late");  // the tab is gone: dropped
}

TEST_F(ScanningTabTest, AddingAFolderTwiceKeepsOneEntry) {
    SettingsWindow& w = openWindow();
    ScanningSettingsTab* tab = w.scanning();
    EXPECT_FALSE(tab->emptyExclusionsLabel()->isHidden());
    // One answer is scripted for each of the two clicks, both naming the same folder.
    presenter->script({std::optional<std::string>("/data/cache"), std::optional<std::string>("/data/cache")});
    tab->addFolderButton()->click();
    // The chooser answers only when deliver() runs. It must run before the second click, so that
    // the second add meets a list that already holds the folder.
    FakePresenter::deliver();
    tab->addFolderButton()->click();
    FakePresenter::deliver();
    // Two requests prove that the chooser opened twice, so the single entry below comes from
    // dropping the duplicate and not from a click that did nothing.
    ASSERT_EQ(presenter->requests().size(), 2u);
    EXPECT_EQ(presenter->requests()[0].kind, FakePresenter::Request::Kind::folderPanel);
    EXPECT_EQ(presenter->requests()[0].folderPanel.prompt, QStringLiteral("Exclude"));
    EXPECT_EQ(storedExclusions(store), std::vector<std::string>{"/data/cache"});
    EXPECT_EQ(tab->exclusionList()->count(), 1);
    EXPECT_TRUE(tab->emptyExclusionsLabel()->isHidden());
}

TEST_F(ScanningTabTest, RemovingAPathStoredTwiceDropsBothAndTheLastLeavesAnEmptyList) {
    // Writing through AppSettings bypasses the check made when a folder is added, which is how a
    // duplicate gets into the list. The tab shows it as stored, in three rows.
    AppSettings(store).setScanExclusions({"/a", "/b", "/a"});
    SettingsWindow& w = openWindow();
    ScanningSettingsTab* tab = w.scanning();
    ASSERT_EQ(tab->exclusionList()->count(), 3);
    // The minus button of the first row ("/a").
    QWidget* row = tab->exclusionList()->itemWidget(tab->exclusionList()->item(0));
    ASSERT_NE(row, nullptr);
    // The button is found by its object name inside the row's widget. Removal goes by path and not
    // by row: "/a", "/b", "/a" becomes just "/b", although only the first row was pressed.
    row->findChild<QToolButton*>(QStringLiteral("removeExclusion"))->click();
    EXPECT_EQ(storedExclusions(store), std::vector<std::string>{"/b"});
    tab->removeExclusion("/b");
    // Emptying the list must leave an explicit empty array under the key and not remove the key.
    // Presence is asserted first because the next line dereferences the value.
    ASSERT_TRUE(store->storedValue(settingskeys::scanExclusions));
    EXPECT_EQ(*store->storedValue(settingskeys::scanExclusions), nlohmann::json::array());
    EXPECT_EQ(tab->exclusionList()->count(), 0);
    EXPECT_FALSE(tab->emptyExclusionsLabel()->isHidden());
}

TEST_F(ScanningTabTest, ACancelledChooserChangesNothing) {
    AppSettings(store).setScanExclusions({"/a"});
    // The model takes the list over and writes it back once; then all is quiet.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(store->flush().ok());
        settle();
    }
    SettingsWindow& w = openWindow();
    // Counted after the window is open and the store is quiet, so that a later difference can only
    // come from the chooser.
    const std::uint64_t writes = store->writeCount();
    // An empty optional is the answer of a chooser that was cancelled.
    presenter->script({std::optional<std::string>()});
    w.scanning()->addFolderButton()->click();
    FakePresenter::deliver();
    // The flush forces out a write that is still pending; without it an unwanted change could
    // escape the count.
    ASSERT_TRUE(store->flush().ok());
    EXPECT_EQ(store->writeCount(), writes);
    EXPECT_EQ(storedExclusions(store), std::vector<std::string>{"/a"});
}

TEST_F(ScanningTabTest, TheAccessRowFollowsTheProbedStatus) {
    struct Case {
        FullDiskAccessStatus status;
        std::string symbol;
        bool button;
    };
    const Case cases[] = {
        {FullDiskAccessStatus::granted, "checkmark.seal.fill", false},
        {FullDiskAccessStatus::denied, "lock.fill", true},
        {FullDiskAccessStatus::unknown, "lock.fill", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.status)));
        // Rebuilding sets the probe's answer and also closes the window of the previous case, so
        // no status carries over from one round to the next.
        buildModel(c.status);
        SettingsWindow& w = openWindow();
        w.tabs()->setCurrentIndex(1);
        ScanningSettingsTab* tab = w.scanning();
        EXPECT_EQ(tab->fullDiskAccessStatus(), c.status);
        EXPECT_EQ(tab->accessSymbol(), c.symbol);
        EXPECT_EQ(tab->accessText()->text().toStdString(), std::string(FullDiskAccess::explanation(c.status)));
        // isHidden() reports the explicit hidden flag and not whether the widget is on screen, so
        // the result does not depend on what the parents show.
        EXPECT_EQ(!tab->openSystemSettingsButton()->isHidden(), c.button);
        // The section shows only where access is missing, as the sidebar's pill does.
        EXPECT_EQ(!tab->accessSection()->isHidden(), c.button);
        if (c.button) {
            EXPECT_EQ(tab->openSystemSettingsButton()->text(), QStringLiteral("Open system settings"));
            tab->openSystemSettingsButton()->click();
        }
    }
    // The status is read again each time the tab is shown.
    buildModel(FullDiskAccessStatus::denied);
    SettingsWindow& w = openWindow();
    w.tabs()->setCurrentIndex(1);
    EXPECT_EQ(w.scanning()->fullDiskAccessStatus(), FullDiskAccessStatus::denied);
    *probeAnswer = FullDiskAccessStatus::granted;
    // The probe shares probeAnswer with the test, so the new status needs no rebuild. Tab 1 is
    // already in front, though, so the test must leave it and come back to cause another showing.
    w.tabs()->setCurrentIndex(0);
    w.tabs()->setCurrentIndex(1);
    EXPECT_EQ(w.scanning()->fullDiskAccessStatus(), FullDiskAccessStatus::granted);
    EXPECT_TRUE(w.scanning()->openSystemSettingsButton()->isHidden());
    EXPECT_TRUE(w.scanning()->accessSection()->isHidden());
}

}  // namespace
}  // namespace tarnwick::testing
