// The session one run of the program holds: the model's shut-down when the
// application is about to quit, and the menu commands that reach outside the
// model (the Settings window's opener, the file manager).
#include "Tarnwick/Views/Shell/AppStartup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QTest>

#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/QuietModel.h"
#include "Support/TempDir.h"
#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Models/ScheduledSnapshotRunner.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Shell/AppMenus.h"
#include "Tarnwick/Views/Shell/MainWindow.h"

namespace tarnwick {
namespace {

class AppSessionTest : public ::testing::Test {
  protected:
    AppSessionTest() {
        AppLaunchBridge::reset();
        FileActions::Services services;
        services.desktop = desktop;
        fileActions = std::make_shared<FileActions>(std::move(services));
    }
    ~AppSessionTest() override {
        if (session) session->model().shutDown();
        session.reset();
        AppLaunchBridge::reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }
    AppSession& start(StartupHooks hooks = {}) {
        session = std::make_unique<AppSession>(*QCoreApplication::instance(), testing::quietServices(), hooks,
                                               fileActions);
        return *session;
    }
    QAction* action(CommandMenu menu, const char* title) {
        QAction* found = session->window().menus()->action(menu, QString::fromUtf8(title));
        EXPECT_NE(found, nullptr) << title;
        return found;
    }

    std::shared_ptr<testing::FakeDesktopServices> desktop = std::make_shared<testing::FakeDesktopServices>();
    // The session's file actions, over the fake desktop.
    std::shared_ptr<FileActions> fileActions;
    std::unique_ptr<AppSession> session;
};

// Only the service file's argument says that the bus started the program; the
// variable that every program started under a bus-activated service inherits
// does not.
TEST(StartedByBus, OnlyTheServiceFilesArgumentCounts) {
    const QByteArray saved = qgetenv("DBUS_STARTER_BUS_TYPE");
    qputenv("DBUS_STARTER_BUS_TYPE", "session");
    const struct {
        QStringList arguments;
        bool byBus;
    } cases[] = {
        {{"tarnwick-app"}, false},
        {{"tarnwick-app", "--dbus-activated"}, true},
        {{"/usr/local/bin/tarnwick-app", "-platform", "xcb", "--dbus-activated"}, true},
        // The program's own name is no argument.
        {{"--dbus-activated"}, false},
        {{"tarnwick-app", "--dbus-activated=no"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startedByBus(c.arguments), c.byBus) << c.arguments.join(' ').toStdString();
    }
    if (saved.isNull()) {
        qunsetenv("DBUS_STARTER_BUS_TYPE");
    } else {
        qputenv("DBUS_STARTER_BUS_TYPE", saved);
    }
}

TEST_F(AppSessionTest, AboutToQuitShutsTheModelDown) {
    AppSession& s = start();
    testing::TempDir tree;
    tree.writeSize("a.bin", 1000);
    s.model().startScheduledSnapshots();
    s.model().scan(ScanTarget::folder(tree.path()));
    ASSERT_EQ(s.model().scanState().kind(), ScanState::Kind::scanning);

    // The signal the application sends when its event loop ends, sent without
    // ending the test program's loop.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(s.model().scanState().kind(), ScanState::Kind::idle);
    EXPECT_TRUE(s.model().scheduledSnapshotRunner()->isCancelled());
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
}

TEST_F(AppSessionTest, SettingsIsDisabledUntilAnOpenerIsInstalled) {
    start();
    EXPECT_FALSE(action(CommandMenu::edit, "Settings…")->isEnabled());
    session.reset();

    std::vector<AppModel*> opened;
    StartupHooks hooks;
    hooks.openSettings = [&](AppModel& model) { opened.push_back(&model); };
    AppSession& s = start(hooks);
    QAction* settings = action(CommandMenu::edit, "Settings…");
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    settings->trigger();
    EXPECT_EQ(opened, std::vector<AppModel*>{&s.model()});
}

TEST_F(AppSessionTest, TheGoMenusFileActionsReachTheDesktop) {
    AppSession& s = start();
    testing::TempDir tree;
    tree.writeSize("docs/a.txt", 100);
    s.model().scan(ScanTarget::folder(tree.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model().scanState().kind() == ScanState::Kind::complete; }, 10000));
    const NodeRef root = s.model().scanRoot();
    s.model().setSelection(NodeRef(root, root->node(tree / "docs/a.txt")));

    action(CommandMenu::go, "Show in File Manager")->trigger();
    action(CommandMenu::go, "Open in Terminal")->trigger();
    EXPECT_EQ(desktop->calls, (std::vector<testing::FakeDesktopServices::Call>{
                                  {"showInFileManager", {tree / "docs/a.txt"}},
                                  {"openInTerminal", {tree / "docs"}},
                              }));
}

}  // namespace
}  // namespace tarnwick
