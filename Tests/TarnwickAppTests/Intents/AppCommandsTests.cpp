// The menu commands: enabled states in each model state, the actions' model
// calls, and the start-up tasks' waiting folder.

#include "Tarnwick/Intents/AppCommands.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>

#include <map>
#include <set>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "Support/TempDir.h"
#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Models/PreviewController.h"
#include "Tarnwick/Services/DiskAlertService.h"
#include "Tarnwick/Services/FileActions.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"

namespace tarnwick::testing {
namespace {

// These tests check the table of menu commands that appCommands() answers, and the QAction objects
// AppCommands builds from it, against a model and a small folder tree on disk. A test finds an
// entry by its plain title, asks whether it is enabled or runs its action with a CommandContext,
// and then reads the outcome from the model, the desktop fake's recorded calls, the preview or the
// clipboard. makeModel() has to come before any helper that reads the model, and a scan has to end
// before nodes can be looked up. The last tests cover the start-up tasks and the low-disk
// settings, which work on the model without the table.
class AppCommandsTest : public AppModelFixture {
  protected:
    AppCommandsTest() {
        tree.writeSize("a/b/file.bin", 4000);
        tree.writeSize("a/other.bin", 100);
    }

    // Answers the first entry whose title matches. A wrong title fails the test at this point but
    // lets it run on with an empty entry.
    const AppCommand& command(const char* title) {
        for (const AppCommand& c : appCommands()) {
            // Titles hold characters beyond ASCII, such as the ellipsis in "Find…", so the literal
            // has to be read as UTF-8.
            if (c.title == QString::fromUtf8(title)) return c;
        }
        ADD_FAILURE() << "no command " << title;
        // Static, because the caller gets a reference that must outlive this call.
        static const AppCommand none;
        return none;
    }
    // Asks with the model alone. What depends on the context, such as a settings opener or the
    // file actions, is tested through the other isEnabled, which takes a CommandContext.
    bool enabled(const char* title) { return command(title).isEnabled(*model); }
    // Fills the fixture's one AppContext anew and answers a context that points at it, so the
    // context is good only as long as the fixture. The callbacks (openSettings, quit, canEdit,
    // edit) stay unset, and a test that needs one sets it on its own copy.
    CommandContext context() {
        app.model = model.get();
        app.fileActions = fileActions;
        CommandContext context;
        context.app = &app;
        return context;
    }
    // Calls the action directly without asking isEnabled first; only the QAction test below goes
    // through the enabled state.
    void run(const char* title) { command(title).action(context()); }
    // The scan goes on after scan() returns, so this waits for the complete state before a test
    // uses the root or its nodes.
    void scanTree() {
        model->scanRoad().scan(ScanTarget::folder(tree.path()));
        ASSERT_TRUE(waitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    }
    // Looks the node up by its full path, the fixture's folder joined with `relative`; null while
    // the model has no scan root.
    NodeRef nodeAt(const std::string& relative) {
        return model->scanRoad().scanRoot() ? NodeRef(model->scanRoad().scanRoot(), model->scanRoad().scanRoot()->node(tree / relative))
                                 : nullptr;
    }

    std::shared_ptr<FileActions> makeFileActions() {
        FileActions::Services services;
        // The deleter does nothing because `desktop` is a member of the fixture; a usual
        // shared_ptr would delete an object that was never allocated on its own.
        services.desktop = std::shared_ptr<DesktopServices>(&desktop, [](DesktopServices*) {});
        services.preview = [this](const std::vector<FileURL>& urls) { preview.toggle(urls); };
        return std::make_shared<FileActions>(std::move(services));
    }

    TempDir tree;
    FakeDesktopServices desktop;
    PreviewController preview;
    // Declared after `desktop` and `preview`, since its initializer takes the address of one and
    // its preview callback reaches the other through `this`. Members are destroyed in reverse
    // order, so both are still there when this one goes.
    std::shared_ptr<FileActions> fileActions = makeFileActions();
    // The context the commands act in: the model and the file actions.
    AppContext app;
    // Shared, so that a test can hand it to the model and still read the requests it recorded.
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
};

// Enabled only once the focus has moved below the scan's root.
const char* const kRootGated[] = {"Back", "Scan Root"};
// These need a finished scan but no selection: at the root, with nothing selected, they are
// already enabled.
const char* const kFocusGated[] = {"Export CSV…", "Copy Summary", "Show in File Manager", "Preview",
                                   "Open in Terminal"};
// Enabled in every state the test walks through, even before a scan. "Settings…" is left out
// because it depends on the context's opener and has a test of its own.
const char* const kAlwaysOn[] = {"New Scan…", "Scan Home", "Scan Full Computer", "Parent Folder",
                                 "Find…", "Quit", "Treemap", "Folders", "Explore",
                                 "Monitor", "Logical Size", "Draw Labels", "Toggle Inspector",
                                 "About Tarnwick", "Check for Updates…"};

// One model is taken through four states in turn, each built on the one before, so the order of
// the checks matters.
TEST_F(AppCommandsTest, EnabledStatesFollowTheModelsState) {
    makeModel();
    struct Row {
        const char* state;
        bool rescan, focusGated, rootGated;
    };
    auto check = [&](const Row& row) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(enabled("Rescan"), row.rescan);
        for (const char* title : kFocusGated) EXPECT_EQ(enabled(title), row.focusGated) << title;
        for (const char* title : kRootGated) EXPECT_EQ(enabled(title), row.rootGated) << title;
        for (const char* title : kAlwaysOn) EXPECT_TRUE(enabled(title)) << title;
    };
    check({"before any scan", false, false, false});
    model->scanRoad().scan(ScanTarget::folder(tree.path()));
    // Checked straight after scan(), before anything waits, so the scan still counts as running.
    // Rescan is enabled by then, while the commands that need a focus are not.
    check({"while scanning", true, false, false});
    ASSERT_TRUE(waitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    check({"at the root", true, true, false});
    model->navigation().setFocus(nodeAt("a/b"));
    model->navigation().setSelection(nodeAt("a/b/file.bin"));
    check({"deeper with a file selected", true, true, true});
}

TEST_F(AppCommandsTest, ParentFolderFocusesTheSelectionsParentElseGoesBack) {
    makeModel();
    scanTree();
    // At the root with nothing selected it goes back, which does nothing.
    run("Parent Folder");
    EXPECT_EQ(model->navigation().focus(), model->scanRoad().scanRoot());

    model->navigation().setFocus(nodeAt("a"));
    model->navigation().setSelection(nodeAt("a/b/file.bin"));
    run("Parent Folder");
    // The selected file's parent is a/b, so the focus moves down from a, although the command is
    // named for going up.
    EXPECT_EQ(model->navigation().focus()->path(), (tree / "a/b"));

    // Without a selection the command goes back instead: from a/b to a, the focus before the last
    // run.
    model->navigation().setSelection(nullptr);
    run("Parent Folder");
    EXPECT_EQ(model->navigation().focus()->path(), (tree / "a"));
}

TEST_F(AppCommandsTest, AModeShortcutOnAnotherTabShowsExploreWithThatMode) {
    makeModel();
    // Starting on another tab makes the switch to Explore visible; the one command has to change
    // both the tab and the mode.
    model->navigation().setTab(WorkspaceTab::duplicates);
    const AppCommand& icicle = command("Icicle");
    EXPECT_EQ(icicle.shortcut, QKeySequence(QStringLiteral("Ctrl+3")));
    run("Icicle");
    EXPECT_EQ(model->navigation().tab(), WorkspaceTab::explore);
    EXPECT_EQ(model->navigation().vizMode(), VizMode::icicle);
}

TEST_F(AppCommandsTest, ShortcutsFollowTheLinuxMapping) {
    const std::pair<const char*, const char*> table[] = {
        {"New Scan…", "Ctrl+O"},        {"Scan Home", "Ctrl+Shift+H"},
        {"Rescan", "Ctrl+R"},           {"Find…", "Ctrl+F"},
        {"Settings…", "Ctrl+,"},        {"Quit", "Ctrl+Q"},
        {"Treemap", "Ctrl+1"},          {"Folders", "Ctrl+6"},
        {"Toggle Inspector", "Ctrl+Alt+I"}, {"Explore", "Ctrl+Alt+1"},
        {"Monitor", "Ctrl+Alt+6"},      {"Back", "Ctrl+["},
        {"Parent Folder", "Ctrl+Up"}, {"Show in File Manager", "Ctrl+Shift+R"},
        {"Preview", "Ctrl+Y"},
    };
    for (const auto& [title, keys] : table) {
        EXPECT_EQ(command(title).shortcut, QKeySequence(QString::fromLatin1(keys))) << title;
    }
    // The file managers' keys answer beside them.
    EXPECT_EQ(command("Back").alternateShortcut, QKeySequence(QKeySequence::Back));
    // QKeySequence::Back stands for whatever the platform uses, so this pins the keys it means
    // here.
    EXPECT_EQ(QKeySequence(QKeySequence::Back), QKeySequence(QStringLiteral("Alt+Left")));
    EXPECT_EQ(command("Parent Folder").alternateShortcut, QKeySequence(QStringLiteral("Alt+Up")));
    // No two entries share a shortcut.
    std::set<QString> seen;
    // Main and alternate shortcuts go into the same set, so one entry's alternate may not repeat
    // another's main one. Empty sequences are skipped, as they would all look alike.
    for (const AppCommand& c : appCommands()) {
        for (const QKeySequence& keys : {c.shortcut, c.alternateShortcut}) {
            if (keys.isEmpty()) continue;
            EXPECT_TRUE(seen.insert(keys.toString()).second) << c.title.toStdString();
        }
    }
}

// Every menu and submenu of the table: each item shows its title with one
// mnemonic, no two alike in one menu (a submenu's title counts in its menu).
TEST(Mnemonics, EveryMenuEntryHasItsOwnLetter) {
    // The letters taken so far in each menu, keyed by menu and submenu; an empty submenu name
    // stands for the menu's own level.
    std::map<std::pair<CommandMenu, QString>, std::set<QChar>> letters;
    // The submenus whose title has already claimed its letter. Each entry of a submenu names it,
    // and without this the second one would report the title as a repeat of itself.
    std::map<std::pair<CommandMenu, QString>, std::set<QString>> submenus;
    auto claim = [&](CommandMenu menu, const QString& submenu, const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(at, 0) << text.toStdString() << " has no mnemonic";
        // An ampersand at the very end would mark no letter, and the next line would read past the
        // text.
        ASSERT_LT(at + 1, text.size());
        std::set<QChar>& taken = letters[std::make_pair(menu, submenu)];
        // Letters are compared without case: "&Rescan" claims r, and a later entry marking R in
        // the same menu would fail.
        EXPECT_TRUE(taken.insert(text[at + 1].toCaseFolded()).second)
            << text.toStdString() << " repeats a letter of its menu";
    };
    for (const AppCommand& c : appCommands()) {
        if (c.isSeparator()) continue;
        QString shown = c.menuText;
        shown.remove(QLatin1Char('&'));
        // The menu text may differ from the title only by its mnemonic: "&Rescan" without the
        // ampersand has to be "Rescan".
        EXPECT_EQ(shown, c.title);
        EXPECT_FALSE(c.title.contains(QLatin1Char('&'))) << "lookups compare plain titles";
        claim(c.menu, c.submenu, c.menuText);
        if (!c.submenu.isEmpty() && submenus[std::make_pair(c.menu, QString())].insert(c.submenu).second) {
            claim(c.menu, {}, submenuText(c.menu, c.submenu));
        }
    }
    // In the menu bar the mnemonic is the title's first letter, so the five titles have to begin
    // with different letters.
    std::set<QChar> bar;
    for (CommandMenu menu : {CommandMenu::file, CommandMenu::edit, CommandMenu::view, CommandMenu::go,
                             CommandMenu::help}) {
        EXPECT_EQ(menuBarText(menu), QLatin1Char('&') + menuTitle(menu));
        EXPECT_TRUE(bar.insert(menuTitle(menu)[0]).second);
    }
}

TEST_F(AppCommandsTest, FileActionsTargetTheSelectionElseTheFocus) {
    makeModel();
    scanTree();
    struct Row {
        const char* focus;
        const char* selection;
        const char* terminal;
    };
    const Row rows[] = {
        {"a", nullptr, "a"},            // nothing selected: the focused folder
        {"a", "a/b", "a/b"},            // a folder: itself
        {"a", "a/other.bin", "a"},      // a file: its folder
        {"a/b", "a/b/file.bin", "a/b"},
    };
    for (const Row& row : rows) {
        model->navigation().setFocus(nodeAt(row.focus));
        model->navigation().setSelection(row.selection ? nodeAt(row.selection) : nullptr);
        // Forgets the previous row's call, so that the count below belongs to this row alone.
        desktop.calls.clear();
        run("Open in Terminal");
        // The terminal is opened from background work, so the recorded calls are complete only
        // after it has drained.
        ASSERT_TRUE(testing::drainBackgroundWork());
        ASSERT_EQ(desktop.calls.size(), 1u) << row.focus;
        EXPECT_EQ(desktop.calls[0], (FakeDesktopServices::Call{"openInTerminal", {(tree / row.terminal)}}));
    }
    // The last row set the focus to a/b, so a/other.bin can be the target only through the
    // selection. Unlike the terminal, these two commands take the file itself and not its folder.
    model->navigation().setSelection(nodeAt("a/other.bin"));
    desktop.calls.clear();
    run("Show in File Manager");
    run("Preview");
    // Two commands ran but one call is expected: Preview goes through the preview callback and not
    // through the desktop services.
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0], (FakeDesktopServices::Call{"showInFileManager", {(tree / "a/other.bin")}}));
    EXPECT_EQ(preview.urls(), std::vector<FileURL>{(FileURL{(tree / "a/other.bin"), false})});
    EXPECT_TRUE(preview.isVisible());
}

TEST_F(AppCommandsTest, ExportAndCopySummaryActOnTheFocusThroughTheModel) {
    makeModel({.presenter = presenter});
    scanTree();
    model->navigation().setFocus(nodeAt("a"));

    // Export asks for the file with the focus's name; a cancelled panel ends it.
    presenter->script({std::optional<std::string>()});
    run("Export CSV…");
    // One request in all: after the cancelled panel nothing else is asked or reported through the
    // presenter.
    ASSERT_EQ(presenter->requests().size(), 1u);
    EXPECT_EQ(presenter->requests()[0].kind, FakePresenter::Request::Kind::savePanel);
    EXPECT_EQ(presenter->requests()[0].savePanel.title, "Export CSV");
    EXPECT_EQ(presenter->requests()[0].savePanel.suggestedName, "a.csv");

    // The clipboard belongs to the whole process, so text left by an earlier test has to go first.
    QGuiApplication::clipboard()->clear();
    run("Copy Summary");
    EXPECT_EQ(model->cleanup().banner(), "Summary copied.");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *model->summaryText());
}

TEST_F(AppCommandsTest, SettingsIsEnabledOnlyWithAnOpenerAndCallsIt) {
    makeModel();
    const AppCommand& settings = command("Settings…");
    CommandContext without = context();
    EXPECT_FALSE(settings.isEnabled(without));

    int opened = 0;
    CommandContext with = context();
    with.openSettings = [&] { ++opened; };
    EXPECT_TRUE(settings.isEnabled(with));
    settings.action(with);
    EXPECT_EQ(opened, 1);

    // Every other entry but the editing items needs nothing beyond the model.
    for (const AppCommand& c : appCommands()) {
        // Comparing addresses works because command() answers a reference into the same table this
        // loop walks. The editing items are left out since they need canEdit, which this context
        // lacks.
        if (&c != &settings && c.standard == StandardEdit::none) {
            EXPECT_EQ(c.isEnabled(without), c.isEnabled(*model)) << c.title.toStdString();
        }
    }
}

TEST_F(AppCommandsTest, EditingItemsAreEnabledOnlyWhenTheFocusedWidgetCanDoThem) {
    makeModel();
    // Plays the part of the focused widget: the edits it can do now. The lambda reads it at each
    // call, so changing the set changes the enabled state without a new context.
    std::set<StandardEdit> possible;
    std::vector<StandardEdit> done;
    CommandContext x = context();
    x.canEdit = [&](StandardEdit edit) { return possible.count(edit) != 0; };
    x.edit = [&](StandardEdit edit) { done.push_back(edit); };
    const std::pair<const char*, StandardEdit> items[] = {
        {"Undo", StandardEdit::undo},   {"Redo", StandardEdit::redo},   {"Cut", StandardEdit::cut},
        {"Copy", StandardEdit::copy},   {"Paste", StandardEdit::paste}, {"Select All", StandardEdit::selectAll}};
    for (const auto& [title, edit] : items) {
        SCOPED_TRACE(title);
        // Leaves no edit of an earlier item possible, so each command is shown to ask about its
        // own edit and not just whether any is possible.
        possible.clear();
        EXPECT_FALSE(command(title).isEnabled(x));
        EXPECT_FALSE(command(title).isEnabled(context()));  // no reach into the focus at all
        possible.insert(edit);
        EXPECT_TRUE(command(title).isEnabled(x));
        command(title).action(x);
        EXPECT_EQ(done.back(), edit);
    }
}

TEST_F(AppCommandsTest, OpenInTerminalIsDisabledWithoutATerminal) {
    makeModel();
    scanTree();
    EXPECT_TRUE(command("Open in Terminal").isEnabled(context()));
    // The file actions stay the same object, so the changed answer shows that the terminal is
    // looked for again at each question.
    desktop.terminalInstalled = false;
    EXPECT_FALSE(command("Open in Terminal").isEnabled(context()));
    // Without file actions none of the Go menu's file commands is enabled.
    AppContext withoutFiles;
    withoutFiles.model = model.get();
    CommandContext bare = context();
    bare.app = &withoutFiles;
    // With the terminal back, the missing file actions are the only reason left for a disabled
    // command.
    desktop.terminalInstalled = true;
    for (const char* title : {"Show in File Manager", "Preview", "Open in Terminal"}) {
        EXPECT_FALSE(command(title).isEnabled(bare)) << title;
    }
}

// The shared actions: one per entry, enabled by the entry's rules in the
// model's current state, so a disabled command's shortcut never fires.
TEST_F(AppCommandsTest, TheSharedActionsFollowTheModelAndRunOnlyWhenEnabled) {
    makeModel();
    int quits = 0;
    CommandContext x = context();
    x.quit = [&] { ++quits; };
    AppCommands commands(x);
    QAction* rescan = commands.action(CommandId::rescan);
    ASSERT_NE(rescan, nullptr);
    // Looking up by id and by menu and title has to give the very same QAction, not two with equal
    // text.
    EXPECT_EQ(rescan, commands.action(CommandMenu::file, QStringLiteral("Rescan")));
    EXPECT_EQ(rescan->text(), QStringLiteral("&Rescan"));
    EXPECT_EQ(rescan->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_FALSE(rescan->isEnabled());
    model->scanRoad().scan(ScanTarget::folder(tree.path()));
    EXPECT_TRUE(rescan->isEnabled());  // from the model's signal, without a refresh
    ASSERT_TRUE(waitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }));

    QAction* back = commands.action(CommandId::back);
    EXPECT_FALSE(back->isEnabled());
    back->trigger();  // ignored while disabled
    EXPECT_EQ(model->navigation().focus(), model->scanRoad().scanRoot());
    commands.action(CommandId::quit)->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(commands.action(CommandId::none), nullptr);
}

TEST_F(AppCommandsTest, AWaitingFolderIsScannedOnceByTheStartUpTasks) {
    makeModel();
    AppLaunchBridge launch;
    launch.setPendingScanPath(tree.path());
    runMainWindowStartupTasks(*model, &launch);
    EXPECT_EQ(launch.model(), model.get());
    // The tasks take the folder out of the bridge as they start its scan, which is what keeps a
    // later window from scanning it again.
    EXPECT_FALSE(launch.pendingScanPath());
    EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::scanning);
    ASSERT_TRUE(waitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    // The serial tells one scan's result from another's; if it is unchanged after the second run,
    // no new scan has replaced the result.
    const auto serial = model->scanRoad().scanState().result()->serial;
    runMainWindowStartupTasks(*model, &launch);  // a second window
    EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::complete);
    EXPECT_EQ(model->scanRoad().scanState().result()->serial, serial);
}

TEST_F(AppCommandsTest, LowDiskSettingsChangesReachTheAlertsWithTheStoredValues) {
    reading.volumes = {testVolume("/", 3'000'000'000, true), testVolume("/mnt/data", 9'000'000'000)};
    makeModel();
    // The volumes reach the model some time after it is made, and the alerts below need both.
    ASSERT_TRUE(waitFor([&] { return model->environment().volumes().size() == 2; }));
    std::vector<std::string> posted;
    // Replaces the posting of notifications with a recorder. The list is never cleared, so each
    // check sees all posts so far.
    model->environment().diskAlerts().setPost(
        [&](const DiskAlertNotification& n) { posted.push_back(n.volumePath.toStdString()); });
    store()->set("com.tarnwick.lowDiskAlertsEnabled", true);
    store()->set("com.tarnwick.lowDiskAlertThresholdBytes", 5'000'000'000);
    onLowDiskSettingsChanged(*model);
    // With the threshold at 5,000,000,000 bytes only "/" is below it, at 3,000,000,000; /mnt/data
    // has 9,000,000,000.
    EXPECT_EQ(posted, std::vector<std::string>{"/"});
    store()->set("com.tarnwick.lowDiskAlertThresholdBytes", 10'000'000'000);
    onLowDiskSettingsChanged(*model);
    // At 10,000,000,000 both volumes are below, yet only /mnt/data is added: "/" was already
    // reported and is not posted a second time.
    EXPECT_EQ(posted, (std::vector<std::string>{"/", "/mnt/data"}));
}

}  // namespace
}  // namespace tarnwick::testing
