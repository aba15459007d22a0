// The session one run of the program holds: the model's shut-down when the
// application is about to quit, and the menu commands that reach outside the
// model (the Settings window's opener, the file manager).
#include "Tarnwick/App/AppStartup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/HeldLinkIndexBuilds.h"
#include "AppSupport/QuietModel.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/PreviewController.h"
#include "Tarnwick/Models/ScheduledSnapshotRunner.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/PreviewWindow.h"
#include "Tarnwick/Views/Shell/AppMenus.h"
#include "Tarnwick/Views/Shell/MainWindow.h"
#include "Tarnwick/Views/Settings/SettingsWindow.h"

namespace tarnwick {
namespace {

class AppSessionTest : public ::testing::Test {
  protected:
    ~AppSessionTest() override {
        if (session) session->model().shutDown();
        session.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }
    // A session over quiet services, the fake presenter and desktop, and a
    // clipboard of its own.
    AppSession& start(StartupHooks hooks = {}) {
        session.reset();
        AppModel::Services services = testing::quietServices();
        services.presenter = presenter;
        FileActions::Services actionServices;
        actionServices.desktop = desktop;
        actionServices.clipboard = [this](const QString& text) { clipboard = text; };
        session = std::make_unique<AppSession>(*QCoreApplication::instance(), std::move(services), hooks,
                                               std::move(actionServices));
        return *session;
    }
    QAction* action(CommandMenu menu, const char* title) {
        QAction* found = session->window().menus()->action(menu, QString::fromUtf8(title));
        EXPECT_NE(found, nullptr) << title;
        return found;
    }

    std::shared_ptr<testing::FakeDesktopServices> desktop = std::make_shared<testing::FakeDesktopServices>();
    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    QString clipboard;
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

// `tarnwick-app FOLDER…`: the first argument that is a folder, canonical; the
// others named only when none is a folder.
TEST(LaunchArguments, TheFirstFolderIsOpenedAndTheRestIgnored) {
    testing::TempDir dir;
    dir.mkdir("photos");
    dir.mkdir("music");
    dir.mkdir("caf\xe9");  // a name that is not UTF-8
    dir.write("notes.txt", "x");
    dir.write("caf\xe9.txt", "x");
    ASSERT_EQ(::symlink((dir / "music").c_str(), (dir / "link").c_str()), 0);
    const auto q = [](const std::string& path) { return path; };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> folder;
        std::vector<std::string> notFolders;
    } cases[] = {
        {"a folder", {"tarnwick-app", q(dir / "photos")}, dir / "photos", {}},
        {"a file, then two folders", {"tarnwick-app", q(dir / "notes.txt"), q(dir / "music"), q(dir / "photos")},
         dir / "music", {}},
        {"a link to a folder, resolved", {"tarnwick-app", q(dir / "link")}, dir / "music", {}},
        {"a spelling with dots", {"tarnwick-app", q(dir.path() + "/photos/../music/")}, dir / "music", {}},
        {"no folder", {"tarnwick-app", q(dir / "notes.txt"), q(dir / "missing")}, std::nullopt,
         {dir / "notes.txt", dir / "missing"}},
        {"the bus's own argument is none", {"tarnwick-app", "--dbus-activated"}, std::nullopt, {}},
        {"nothing", {"tarnwick-app"}, std::nullopt, {}},
        {"a folder whose name is not UTF-8", {"tarnwick-app", dir / "caf\xe9"}, dir / "caf\xe9", {}},
        {"a file whose name is not UTF-8", {"tarnwick-app", dir / "caf\xe9.txt"}, std::nullopt, {dir / "caf\xe9.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments launch = launchArguments(c.arguments);
        EXPECT_EQ(launch.folder, c.folder);
        EXPECT_EQ(launch.notFolders, c.notFolders);
    }
}

TEST_F(AppSessionTest, AboutToQuitShutsTheModelDown) {
    AppSession& s = start();
    testing::TempDir tree;
    tree.writeSize("a.bin", 1000);
    s.model().startScheduledSnapshots();
    s.model().scanRoad().scan(ScanTarget::folder(tree.path()));
    ASSERT_EQ(s.model().scanRoad().scanState().kind(), ScanState::Kind::scanning);

    // The signal the application sends when its event loop ends, sent without
    // ending the test program's loop.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(s.model().scanRoad().scanState().kind(), ScanState::Kind::idle);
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

// The session keeps one Settings window: opening it again raises the same
// one, closing deletes it, a new opening starts afresh on General, and the
// session takes an open one with it.
TEST_F(AppSessionTest, OpeningSettingsAgainRaisesTheOneWindowAndClosingDeletesIt) {
    AppSession& s = start();
    EXPECT_EQ(s.settingsWindow(), nullptr);
    QPointer<SettingsWindow> first = s.openSettings();
    ASSERT_TRUE(first);
    first->tabs()->setCurrentIndex(3);
    EXPECT_EQ(s.openSettings(), first.data());
    EXPECT_EQ(s.settingsWindow(), first.data());
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(s.settingsWindow(), nullptr);

    QPointer<SettingsWindow> second = s.openSettings();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tabs()->currentIndex(), 0);
    session->model().shutDown();
    session.reset();
    EXPECT_TRUE(second.isNull());
}

// The quick-search panel lies over the main window; the Settings window
// the user turns to closes it, from whichever place Settings was opened.
TEST_F(AppSessionTest, OpeningSettingsClosesTheQuickSearchPanel) {
    AppSession& s = start();
    s.model().navigation().setShowQuickSearch(true);
    ASSERT_TRUE(s.model().navigation().showQuickSearch());
    ASSERT_TRUE(s.openSettings());
    EXPECT_FALSE(s.model().navigation().showQuickSearch());
}

TEST_F(AppSessionTest, TheGoMenusFileActionsReachTheDesktop) {
    AppSession& s = start();
    testing::TempDir tree;
    tree.writeSize("docs/a.txt", 100);
    s.model().scanRoad().scan(ScanTarget::folder(tree.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model().scanRoad().scanState().kind() == ScanState::Kind::complete; }, 10000));
    const NodeRef root = s.model().scanRoad().scanRoot();
    s.model().navigation().setSelection(NodeRef(root, root->node(tree / "docs/a.txt")));

    action(CommandMenu::go, "Show in File Manager")->trigger();
    action(CommandMenu::go, "Open in Terminal")->trigger();
    // The terminal's folder is examined off the GUI thread.
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_EQ(desktop->calls, (std::vector<testing::FakeDesktopServices::Call>{
                                  {"showInFileManager", {tree / "docs/a.txt"}},
                                  {"openInTerminal", {tree / "docs"}},
                              }));

    // With no terminal installed the command is disabled and starts nothing.
    desktop->terminalInstalled = false;
    desktop->calls.clear();
    s.window().commands()->refresh();
    QAction* terminal = action(CommandMenu::go, "Open in Terminal");
    EXPECT_FALSE(terminal->isEnabled());
    terminal->trigger();
    EXPECT_TRUE(desktop->calls.empty());
}

// Two sessions in one process (two windows) each make their own link index
// builds and hand them to their readers: a build held in one session never
// holds the other's, whose queue counts the shared file once its own build,
// on the pool, reports.
TEST_F(AppSessionTest, TwoSessionsEachHaveTheirOwnLinkIndexBuilds) {
    AppSession& first = start();
    AppSession second(*QCoreApplication::instance(), testing::quietServices(), {});
    testing::HeldLinkIndexBuilds held(first.model().linkIndexBuilds());
    const auto show = [](AppSession& session) {
        testing::TreeBuilder b = testing::linkedReadersTree();
        AppModel& model = session.model();
        model.scanRoad().adopt(std::make_shared<const ScanResult>(b.buildResult()));
        const NodeRef root = model.scanRoad().scanRoot();
        for (const char* path : {"a/talk.mkv", "b/talk.mkv", "a/notes.txt"})
            model.cleanup().enqueue(testing::nodeAt(root, path));
        return root;
    };
    const NodeRef firstRoot = show(first);
    const NodeRef secondRoot = show(second);
    EXPECT_NE(&first.model().linkIndexBuilds(), &second.model().linkIndexBuilds());
    // Only the first session's build is held.
    EXPECT_EQ(held.count(), 1u);
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_NE(secondRoot->tree()->builtLinkIndex(), nullptr);
    EXPECT_EQ(second.model().cleanup().queueSizeSummary(), "51 MB");
    EXPECT_EQ(firstRoot->tree()->builtLinkIndex(), nullptr);
    EXPECT_EQ(first.model().cleanup().queueSizeSummary(), "1 MB");

    held.release();
    EXPECT_EQ(first.model().cleanup().queueSizeSummary(), "51 MB");
    second.model().shutDown();
}

// Every command the menus offer, triggered once in a session with a scanned
// tree, a focus below the root and a selected file, shows its effect: a
// window, a panel or alert asked of the presenter, a desktop call, or the
// model's state. A command enabled here that has no known effect fails the
// test, so that no enabled command is wired to nothing. The commands are
// checked in four shards, each in a session of its own, so that no one test
// runs long.
constexpr int kCommandShards = 4;
class AppSessionCommands : public AppSessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(AppSessionCommands, EveryEnabledCommandShowsItsEffect) {
    int quits = 0;
    int settingsOpened = 0;
    StartupHooks hooks;
    hooks.quit = [&] { ++quits; };
    hooks.openSettings = [&](AppModel&) { ++settingsOpened; };
    AppSession& s = start(hooks);
    AppModel& model = s.model();
    testing::TempDir tree;
    tree.writeSize("docs/sub/a.txt", 100);
    tree.writeSize("b.bin", 10);
    auto at = [&](const std::string& relative) { return testing::nodeAt(model.scanRoad().scanRoot(), relative); };

    // Back to the tree, the focus on "docs", "docs/sub/a.txt" selected.
    auto reset = [&] {
        if (model.scanRoad().scanTarget() != ScanTarget::folder(tree.path()) ||
            model.scanRoad().scanState().kind() != ScanState::Kind::complete) {
            model.scanRoad().scan(ScanTarget::folder(tree.path()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.scanRoad().scanState().kind() == ScanState::Kind::complete; },
                                        10000));
        }
        model.navigation().goToRoot();
        model.navigation().setFocus(at("docs"));
        model.navigation().setSelection(at("docs/sub/a.txt"));
        s.context().preview->close();
        s.window().commands()->refresh();
    };
    int checked = 0;
    int index = -1;
    for (const AppCommands::Entry& entry : s.window().commands()->entries()) {
        if (entry.action == nullptr) continue;
        if (++index % kCommandShards != GetParam()) continue;
        reset();
        const AppCommand& command = *entry.command;
        SCOPED_TRACE(command.title.toStdString());
        if (!entry.action->isEnabled()) {
            // Only the editing items wait for something: a focused text field.
            EXPECT_NE(command.standard, StandardEdit::none);
            continue;
        }
        const std::size_t requests = presenter->requests().size();
        const std::size_t desktopCalls = desktop->calls.size();
        const bool quickSearch = model.navigation().showQuickSearch();
        const bool labels = model.mirrors().showLabels();
        const bool inspector = model.navigation().inspectorVisible();
        entry.action->trigger();
        ++checked;
        auto asked = [&](testing::FakePresenter::Request::Kind kind) {
            return presenter->requests().size() == requests + 1 && presenter->requests().back().kind == kind;
        };
        using Kind = testing::FakePresenter::Request::Kind;
        switch (command.id) {
            case CommandId::newScan: EXPECT_TRUE(asked(Kind::folderPanel)); break;
            // The scan started is the effect; it need not walk the real disk.
            case CommandId::scanHome:
                EXPECT_EQ(model.scanRoad().scanTarget(), ScanTarget::home());
                EXPECT_EQ(model.scanRoad().scanState().kind(), ScanState::Kind::scanning);
                model.scanRoad().cancelScan();
                break;
            case CommandId::scanFullComputer:
                EXPECT_EQ(model.scanRoad().scanTarget(), ScanTarget::fullMac());
                EXPECT_EQ(model.scanRoad().scanState().kind(), ScanState::Kind::scanning);
                model.scanRoad().cancelScan();
                break;
            case CommandId::rescan: EXPECT_EQ(model.scanRoad().scanState().kind(), ScanState::Kind::scanning); break;
            case CommandId::exportCSV: EXPECT_TRUE(asked(Kind::savePanel)); break;
            case CommandId::copySummary: EXPECT_EQ(model.cleanup().banner(), std::optional<std::string>("Summary copied.")); break;
            case CommandId::quit: EXPECT_EQ(quits, 1); break;
            case CommandId::find: EXPECT_NE(model.navigation().showQuickSearch(), quickSearch); break;
            case CommandId::settings: EXPECT_EQ(settingsOpened, 1); break;
            case CommandId::vizMode:
                EXPECT_EQ(model.navigation().tab(), WorkspaceTab::explore);
                EXPECT_EQ(utf8Text(caseInfo(model.navigation().vizMode()).title), command.title);
                break;
            case CommandId::sizeMode: EXPECT_TRUE(entry.action->isChecked()); break;
            case CommandId::drawLabels: EXPECT_NE(model.mirrors().showLabels(), labels); break;
            case CommandId::toggleInspector: EXPECT_NE(model.navigation().inspectorVisible(), inspector); break;
            case CommandId::tab: EXPECT_EQ(utf8Text(caseInfo(model.navigation().tab()).title), command.title); break;
            case CommandId::back:
            case CommandId::scanRoot: EXPECT_EQ(model.navigation().focus().get(), model.scanRoad().scanRoot().get()); break;
            case CommandId::parentFolder: EXPECT_EQ(model.navigation().focus().get(), at("docs/sub").get()); break;
            case CommandId::showInFileManager:
                ASSERT_EQ(desktop->calls.size(), desktopCalls + 1);
                EXPECT_EQ(desktop->calls.back(),
                          (testing::FakeDesktopServices::Call{"showInFileManager", {tree / "docs/sub/a.txt"}}));
                break;
            case CommandId::preview:
                // Our Preview window shows the selected file.
                EXPECT_TRUE(s.previewWindow().isVisible());
                EXPECT_EQ(s.context().preview->urls(), std::vector<FileURL>{(FileURL{tree / "docs/sub/a.txt", false})});
                break;
            case CommandId::openInTerminal:
                ASSERT_TRUE(testing::drainBackgroundWork());
                ASSERT_EQ(desktop->calls.size(), desktopCalls + 1);
                EXPECT_EQ(desktop->calls.back(),
                          (testing::FakeDesktopServices::Call{"openInTerminal", {tree / "docs/sub"}}));
                break;
            case CommandId::about: {
                bool shown = false;
                for (auto* box : s.window().findChildren<QMessageBox*>()) {
                    shown = shown || (box->isVisible() && box->windowTitle() == QStringLiteral("About Tarnwick"));
                    box->close();
                }
                EXPECT_TRUE(shown);
                break;
            }
            case CommandId::checkForUpdates:
                ASSERT_TRUE(asked(Kind::alert));
                EXPECT_EQ(presenter->requests().back().title,
                          QStringLiteral("Tarnwick is updated by your system's package manager."));
                EXPECT_EQ(presenter->requests().back().alertRequest.button, QStringLiteral("OK"));
                break;
            default: ADD_FAILURE() << "an enabled command with no known effect"; break;
        }
    }
    // More than thirty commands in all.
    EXPECT_GT(checked, 30 / kCommandShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, AppSessionCommands, ::testing::Range(0, kCommandShards));

}  // namespace
}  // namespace tarnwick
