// The tray item's menu for a model state, built offscreen.
#include "Tarnwick/MenuBar/TrayItem.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/QuietModel.h"
#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/App/AppStartup.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {
namespace {

// Fills in the four fields these tests depend on and leaves the rest of the reading's volume at
// its defaults; a volume counts as the root only when the caller says so.
VolumeInfo volume(std::string path, std::string name, std::int64_t available, bool root = false) {
    VolumeInfo v;
    v.path = std::move(path);
    v.name = std::move(name);
    v.availableCapacity = available;
    v.isRootVolume = root;
    return v;
}

// The store's file lies in the test home, so the tests never touch the settings of the user who
// runs them. The path is encoded the way Qt encodes file names before it becomes a plain string.
std::shared_ptr<SettingsStore> settingsStore() {
    return std::make_shared<SettingsStore>(
        QFile::encodeName(QDir(testing::testHome()).filePath(QStringLiteral("settings.json"))).toStdString());
}

TEST(TrayItemTest, TheMenuListsVolumesTrashAndTheThreeCommands) {
    auto owned = testing::makeQuietModel(
        [] {
            VolumeReading reading;
            reading.volumes = {volume("/", "Root", 12'000'000'000, true), volume("/mnt/usb", "usb", 0)};
            // The boot volume is a copy of the first one. Its 12'000'000'000 bytes show as "12 GB
            // free" in the volume's row and in the tooltip, so sizes are counted in powers of
            // 1000.
            reading.bootVolume = reading.volumes[0];
            return reading;
        },
        [] { return TrashSummary({}, 1, 0, 0, std::nullopt); });
    AppModel& model = *owned;
    int opened = 0, quits = 0;
    AppContext app;
    app.model = &model;
    CommandContext context;
    context.app = &app;
    context.quit = [&] { ++quits; };
    AppCommands commands(context);
    TrayItem tray(model.environment(), commands, [&] { ++opened; });
    // Volumes and trash are read in the background and can arrive in either order, so the wait is
    // for both of them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.environment().volumes().size() == 2 &&
                                             model.environment().trashSummary().itemCount == 1; },
                                10000));
    // Runs the calls still queued once the values are in, so that the rows are read after the menu
    // has heard of both.
    testing::runQueuedCalls();

    // A separator has no text of its own and is written as "-". It keeps its place in the list, so
    // positions in the expected rows are also the action indexes used below: 3 is the scan, 5
    // opens the window, 6 quits.
    QStringList rows;
    for (QAction* a : tray.menu()->actions()) rows << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Root \u2014 12 GB free"), QStringLiteral("usb \u2014 0 B free"),
                                 QStringLiteral("Trash \u2014 1 item \u00B7 0 B"), QStringLiteral("Scan &Home"),
                                 QStringLiteral("-"), QStringLiteral("Open Tarnwick"), QStringLiteral("&Quit")}));
    const auto actions = tray.menu()->actions();
    EXPECT_EQ(tray.tooltip(), QStringLiteral("12 GB free"));
    // The figures are enabled rows (a panel greys disabled ones past reading)
    // that open the window, as "Open Tarnwick" does.
    for (const int row : {0, 1, 2, 5}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(actions[row]->isEnabled());
        const int before = opened;
        actions[row]->trigger();
        EXPECT_EQ(opened, before + 1);
    }
    // Quitting must not open the window as well: the count stays at the 4 the loop reached, one
    // for each row triggered.
    actions[6]->trigger();
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(quits, 1);
    actions[3]->trigger();
    EXPECT_EQ(model.scanRoad().scanTarget(), ScanTarget::home());
    // The menus' own actions: a title and a rule live once.
    EXPECT_EQ(actions[3], commands.action(CommandId::scanHome));
    EXPECT_EQ(actions[6], commands.action(CommandId::quit));
    model.shutDown();
}

// A tray that appears after the start (a panel restarted) is noticed when a
// status-notifier watcher takes its bus name, and its going when the name
// goes; a left click opens the menu as a right click does.
TEST(TrayItemTest, TheIconFollowsATrayThatComesAndGoesAndALeftClickOpensTheMenu) {
    // The test plays the watcher itself by taking and giving up its name, which needs a session
    // bus to be running.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    auto owned = testing::makeQuietModel();
    AppContext app;
    app.model = owned.get();
    CommandContext context;
    context.app = &app;
    AppCommands commands(context);
    TrayItem tray(owned->environment(), commands, [] {});
    // The flag is declared after the tray and so goes out of scope before it. The probe shares
    // ownership, which keeps it valid for as long as the tray holds the probe.
    auto available = std::make_shared<bool>(false);
    tray.setTrayProbe([available] { return *available; });
    QSignalSpy changes(&tray, &TrayItem::shownChanged);

    // There is no tray yet, so nothing is shown, but the wish is kept: the icon appears later
    // without a second call.
    EXPECT_FALSE(tray.setShown(true));
    *available = true;
    // The flag is set before the name is taken, because the name's arrival makes the tray ask the
    // probe, which must already say yes. The same order holds for the going below.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.isShown(); }, 5000));
    // One change so far, so the attempt that found no tray announced nothing.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());

    *available = false;
    ASSERT_TRUE(bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.isShown(); }, 5000));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FALSE(changes.at(1).at(0).toBool());

    // Switched off, a tray that comes shows nothing.
    tray.setShown(false);
    *available = true;
    tray.recheckTray();
    EXPECT_FALSE(tray.isShown());

    // The click is emitted on the icon object directly, which works although no icon is shown at
    // this point.
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.menu()->isVisible(); }, 5000));
    tray.menu()->hide();
    owned->shutDown();
}

TEST(TrayItemTest, TheSettingIsOnWhenAbsent) {
    auto store = settingsStore();
    EXPECT_TRUE(showMenuBarItemSetting(*store));
    store->set("tw.showMenuBarItem", false);
    EXPECT_FALSE(showMenuBarItemSetting(*store));
    store->set("tw.showMenuBarItem", true);
    EXPECT_TRUE(showMenuBarItemSetting(*store));
}

}  // namespace
}  // namespace tarnwick
