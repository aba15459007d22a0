// The Quick Search, Updates and About tabs: the tray and shortcut switches,
// the login item through the real XDG autostart entry, the update notice and
// controls, and the version texts.
#include "Tarnwick/Views/Settings/AboutSettingsTab.h"
#include "Tarnwick/Views/Settings/QuickSearchSettingsTab.h"
#include "Tarnwick/Views/Settings/UpdatesSettingsTab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/FakeUpdaterService.h"
#include "Tarnwick/Services/Autostart.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"
#include "TarnwickViewsTests/Settings/SettingsFixture.h"

namespace tarnwick::testing {
namespace {

using QuickSearchTabTest = SettingsFixture;
using UpdatesTabTest = SettingsFixture;

// The two absent keys have opposite defaults, tray icon on and shortcut off, so a reading that
// took a missing key as false would fail on the first switch.
TEST_F(QuickSearchTabTest, TheSwitchesReadAbsentKeysAsTheirOwnDefaultsAndStoreChanges) {
    SettingsWindow& w = openWindow();
    QuickSearchSettingsTab* tab = w.quickSearch();
    EXPECT_TRUE(tab->menuBarSwitch()->isChecked());
    EXPECT_EQ(tab->menuBarSwitch()->text(), QStringLiteral("Show tray icon"));
    EXPECT_FALSE(tab->shortcutSwitch()->isChecked());
    EXPECT_EQ(tab->shortcutSwitch()->text(), QStringLiteral("Global shortcut Ctrl+Shift+Space"));
    tab->menuBarSwitch()->click();
    // One click away from the default stores the opposite value as a JSON boolean, not as text or
    // a number.
    EXPECT_EQ(store->storedValue(settingskeys::showMenuBarItem), nlohmann::json(false));
    tab->shortcutSwitch()->click();
    EXPECT_EQ(store->storedValue(settingskeys::globalShortcutEnabled), nlohmann::json(true));
}

TEST_F(QuickSearchTabTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    const QString configHome = QDir(testHome()).filePath(QStringLiteral("config"));
    // The test and the window share this one object, so the test can inspect the entry and later
    // change it behind the window's back. The configuration folder lies in the test's home, away
    // from the user's real login items.
    auto entry = std::make_shared<XdgAutostart>(configHome.toStdString(), "/opt/Tarnwick/tarnwick-app");
    // openWindow() takes this object only if it is set beforehand; otherwise it makes an entry of
    // its own.
    autostart = entry;
    SettingsWindow& w = openWindow();
    QCheckBox* launch = w.quickSearch()->launchAtLoginSwitch();
    EXPECT_FALSE(launch->isChecked());
    launch->click();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(entry->entryPath())));
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(launch->isChecked());
    EXPECT_TRUE(w.quickSearch()->launchAtLoginError()->isHidden());
    launch->click();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(entry->entryPath())));
    EXPECT_FALSE(launch->isChecked());

    // Registered outside the window: the tab shows it when it comes on screen.
    ASSERT_FALSE(entry->setEnabled(true));
    // Index 4 is the Quick Search tab. The window opened on tab 0, so this brings the tab on
    // screen and makes it read the entry again.
    w.tabs()->setCurrentIndex(4);
    EXPECT_TRUE(launch->isChecked());
    // setEnabled() gives a result that tests false when it succeeded, hence ASSERT_FALSE for a
    // call that is meant to work.
    ASSERT_FALSE(entry->setEnabled(false));
    // The tab is already in front, and selecting the current index again would change nothing.
    // Going to tab 0 first makes the return count as a new showing.
    w.tabs()->setCurrentIndex(0);
    w.tabs()->setCurrentIndex(4);
    EXPECT_FALSE(launch->isChecked());
}

TEST_F(QuickSearchTabTest, AFailedEntryShowsTheErrorInRedAndTheRealStateUntilASuccess) {
    const QString configHome = QDir(testHome()).filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(configHome));
    // The autostart folder is a regular file: no entry can be written, even as root.
    const QString blocker = configHome + QStringLiteral("/autostart");
    {
        // The braces end the QFile's life, which closes the empty file before the entry is tried.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto entry = std::make_shared<XdgAutostart>(configHome.toStdString(), "/opt/Tarnwick/tarnwick-app");
    autostart = entry;
    SettingsWindow& w = openWindow();
    QuickSearchSettingsTab* tab = w.quickSearch();
    // The click ticks the box before the write is attempted. When the write fails the tab sets the
    // box back to the entry's real state, so it ends unticked with the error showing.
    tab->launchAtLoginSwitch()->click();
    EXPECT_FALSE(tab->launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(tab->launchAtLoginError()->isHidden());
    EXPECT_FALSE(tab->launchAtLoginError()->text().isEmpty());
    const QColor red = tab->launchAtLoginError()->palette().color(QPalette::WindowText);
    // A margin of 60 over green shows that the text is red without fixing a shade, which is chosen
    // to suit the palette.
    EXPECT_GT(red.red(), red.green() + 60) << red.name().toStdString();

    // With the regular file gone the folder can be created, and the same entry object succeeds on
    // the next click. That success must also hide the earlier error.
    ASSERT_TRUE(QFile::remove(blocker));
    tab->launchAtLoginSwitch()->click();
    EXPECT_TRUE(tab->launchAtLoginSwitch()->isChecked());
    EXPECT_TRUE(tab->launchAtLoginError()->isHidden());
}

TEST(ReadableDangerTextTest, ReachesTextContrastOnBothPalettes) {
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then the three are
    // weighted by how bright they look. White gives 1 and black gives 0.
    auto luminance = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        const QColor text = readableDangerText(palette);
        const double a = luminance(text);
        const double b = luminance(palette.color(QPalette::Window));
        // The contrast ratio puts the lighter colour on top, so max and min let one formula serve
        // both palettes. Black on white gives 1.05 / 0.05 = 21, and 4.5 is the WCAG AA minimum for
        // normal text.
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5) << text.name().toStdString();
        EXPECT_GT(text.red(), text.green()) << text.name().toStdString();
    }
}

TEST_F(UpdatesTabTest, TheInertServiceShowsTheNoticeAndTheVersion) {
    const std::pair<QString, QString> versions[] = {
        {QStringLiteral("0.1.0"), QStringLiteral("Current version: 0.1.0 (1)")},
        {QStringLiteral("2.3.4.56"), QStringLiteral("Current version: 2.3.4 (56)")},
    };
    for (const auto& [project, line] : versions) {
        // The version is copied into the services when a window is built, so each round needs a
        // window of its own. The updater is still the inert one that buildModel() set.
        projectVersion = project;
        SettingsWindow& w = openWindow();
        UpdatesSettingsTab* tab = w.updates();
        EXPECT_FALSE(tab->showsControls());
        ASSERT_NE(tab->unavailableLabel(), nullptr);
        EXPECT_EQ(tab->unavailableLabel()->text(), QStringLiteral("Updates are unavailable in this build"));
        EXPECT_TRUE(tab->unavailableExplanation()->text().contains(QStringLiteral("package manager")));
        EXPECT_EQ(tab->versionLabel()->text(), line);
        // "Current version: " is 17 characters long, so mid(17) leaves "0.1.0 (1)", and both tabs
        // are held to the same version text.
        EXPECT_EQ(w.about()->versionLabel()->text(), QStringLiteral("Version ") + line.mid(17));
    }
}

TEST_F(UpdatesTabTest, WithAnAvailableServiceTheSwitchesAndCheckNowFollowIt) {
    auto fake = std::make_shared<FakeUpdaterService>();
    // The three flags are not all alike, so a switch bound to the wrong one would show up in the
    // checks below.
    fake->automaticallyChecks = false;
    fake->automaticallyDownloads = true;
    fake->canCheck = false;
    // This replaces the inert service from buildModel() and must come before openWindow(), which
    // hands the current updater to the window.
    updater = fake;
    SettingsWindow& w = openWindow();
    w.tabs()->setCurrentIndex(5);
    UpdatesSettingsTab* tab = w.updates();
    ASSERT_TRUE(tab->showsControls());
    EXPECT_EQ(tab->unavailableLabel(), nullptr);
    EXPECT_FALSE(tab->automaticChecksSwitch()->isChecked());
    // Automatic checks off: the download switch is disabled but keeps its value.
    EXPECT_FALSE(tab->automaticDownloadsSwitch()->isEnabled());
    EXPECT_TRUE(tab->automaticDownloadsSwitch()->isChecked());
    EXPECT_FALSE(tab->checkNowButton()->isEnabled());
    EXPECT_EQ(tab->lastCheckedLabel()->text(), QStringLiteral("Last checked: Never"));

    tab->automaticChecksSwitch()->click();
    EXPECT_TRUE(fake->automaticallyChecks);
    EXPECT_TRUE(tab->automaticDownloadsSwitch()->isEnabled());
    // This click works only because the line above found the switch enabled again; a disabled one
    // would ignore it.
    tab->automaticDownloadsSwitch()->click();
    EXPECT_FALSE(fake->automaticallyDownloads);
    tab->automaticChecksSwitch()->click();
    EXPECT_FALSE(fake->automaticallyChecks);
    EXPECT_FALSE(fake->automaticallyDownloads);  // left as it was

    fake->canCheck = true;
    fake->lastCheck = Date(std::chrono::seconds(1'700'000'000));
    // The tab stays on screen here, so the button and the date can only refresh through this
    // announcement.
    fake->announce();
    EXPECT_TRUE(tab->checkNowButton()->isEnabled());
    // Only the change away from "Never" is checked, which leaves the wording and time zone of the
    // date open.
    EXPECT_NE(tab->lastCheckedLabel()->text(), QStringLiteral("Last checked: Never"));
    tab->checkNowButton()->click();
    EXPECT_EQ(fake->checks, 1);

    // Changed elsewhere: shown the next time the tab comes up.
    fake->automaticallyChecks = true;
    // Nothing is announced this time, so the new value has to be picked up by the showing itself.
    w.tabs()->setCurrentIndex(0);
    w.tabs()->setCurrentIndex(5);
    EXPECT_TRUE(tab->automaticChecksSwitch()->isChecked());
}

TEST_F(UpdatesTabTest, AboutShowsTheIconNameAndLines) {
    projectVersion = QStringLiteral("1.4.2");
    SettingsWindow& w = openWindow();
    AboutSettingsTab* about = w.about();
    EXPECT_EQ(about->iconLabel()->size(), QSize(96, 96));
    ASSERT_FALSE(about->iconLabel()->pixmap().isNull());
    // The version has three parts, so the build number falls back to 1.
    EXPECT_EQ(about->versionLabel()->text(), QStringLiteral("Version 1.4.2 (1)"));
    EXPECT_EQ(about->taglineLabel()->text(), QStringLiteral("Native disk space visualizer for Linux."));
    EXPECT_TRUE(about->privacyLabel()->text().startsWith(QStringLiteral("Your files never leave this computer.")));
}

}  // namespace
}  // namespace tarnwick::testing
