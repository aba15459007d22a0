// The main window: its frame, the menus built from the command table and kept
// in step with the model, the editing items, and the start-up tasks on show.
#include "Tarnwick/Views/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <set>
#include <vector>

#include "AppSupport/QuietModel.h"
#include "Support/TempDir.h"
#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Views/Components/ApplicationStyle.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Views/Shell/AppMenus.h"

namespace tarnwick {
namespace {

// A menu text as it reads, without its mnemonic mark ("&&" is an "&").
QString shown(QString text) {
    // The doubled mark is parked as \x01 while single marks are removed; removing first would lose
    // the real ampersand too. "&Copy && Move" becomes "&Copy \x01 Move", then "Copy \x01 Move",
    // then "Copy & Move".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

// A separator reads as "-" whatever text it carries, and a submenu counts as one entry under its
// own title; its items are not listed.
QStringList titles(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : shown(a->text()));
    return out;
}

// Titles are compared without their mnemonic marks, so callers pass "File" wherever the mark
// stands. The result is null when no title matches.
QMenu* menuNamed(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions()) {
        if (shown(a->text()) == title) return a->menu();
    }
    return nullptr;
}

// The letter a menu text marks, case folded; null for none.
QChar mnemonicOf(const QString& text) {
    // The bound leaves room for the character after the mark, so a lone "&" at the end of a text
    // marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toCaseFolded();
        // Steps over the second half of an "&&" pair. In "A&&B" the pair starts at index 1 and the
        // scan goes on at 3; without this step the "&" at index 2 would be taken as marking B.
        ++i;
    }
    return {};
}

// Nothing exists until a test calls build(), so a test can also work with a window of its own. The
// leading :: is needed because plain testing, inside this namespace, means tarnwick::testing.
class MainWindowTest : public ::testing::Test {
  protected:
    // Takes things down from the outside in: the window was given a raw pointer to the commands,
    // and the commands reach the model through the context. Both are gone before the model shuts
    // down. The model is null in a test that never called build().
    ~MainWindowTest() override {
        window.reset();
        commands.reset();
        if (model) model->shutDown();
    }
    // As the composition root builds it: the commands over the context, the
    // editing items on the focused widget, handed to the window.
    void build() {
        model = testing::makeQuietModel();
        context.model = model.get();
        CommandContext commandContext;
        // The context is passed by address, which is why it is a fixture member and not a local of
        // build().
        commandContext.app = &context;
        // Has to come before the move below, which hands the filled-in command context over to the
        // commands.
        editFocusedWidget(commandContext);
        commands = std::make_unique<AppCommands>(std::move(commandContext));
        window = std::make_unique<MainWindow>(commands.get());
        window->setLaunchBridge(&launch);
    }
    // Members are destroyed in reverse order, so the bridge, declared first, outlives the window
    // that was given its address.
    AppLaunchBridge launch;
    std::unique_ptr<AppModel> model;
    AppContext context;
    std::unique_ptr<AppCommands> commands;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, IsTitledTarnwickInAFusionApplication) {
    // Built without commands, so the title, opening geometry and painting checked here need
    // neither a model nor a command table.
    MainWindow bare;
    bare.show();
    EXPECT_EQ(bare.windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(bare.geometry(), MainWindow::openingGeometry(bare.screen()->availableGeometry()));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.tarnwick.app"));
    // Fusion itself, or our proxy over it once an appearance was applied
    // (earlier tests in the same process may have done so).
    QStyle* style = QApplication::style();
    // The cast relies on isApplicationStyle having recognised the proxy; any other style is
    // compared by its own name.
    if (isApplicationStyle(style)) style = static_cast<QProxyStyle*>(style)->baseStyle();
    EXPECT_EQ(style->name(), QStringLiteral("fusion"));
    EXPECT_FALSE(bare.grab().isNull());
}

// 1400 × 900 where it fits with its frame; otherwise at most 90 % of the
// available area; centred either way. The minimum is 1000 × 700 at most and
// never more than the opening size.
TEST(MainWindowSize, OpensAtItsSizeWhereItFitsElseWithinNinetyPercentCentred) {
    // In the 1366 x 740 case, 90 % is 1229 x 666 and the 137 spare columns split into 68 on the
    // left and 69 on the right. The minimum height then drops from 700 to 666, the opening height.
    // With the top panel, 73 rows are spare: 37 go above, giving 27 + 37 = 64. The corners are
    // exact to the pixel, so a change in how halves are rounded fails here.
    const struct {
        const char* screen;
        QRect available;
        QRect opening;
        QSize minimum;
    } cases[] = {
        {"1920 x 1080", QRect(0, 0, 1920, 1080), QRect(260, 90, 1400, 900), QSize(1000, 700)},
        {"1600 x 1000 with a top panel", QRect(0, 27, 1600, 973), QRect(100, 64, 1400, 900), QSize(1000, 700)},
        {"1366 x 768 laptop with a panel", QRect(0, 0, 1366, 740), QRect(68, 37, 1229, 666), QSize(1000, 666)},
        {"1440 x 900: the frame would not fit", QRect(0, 0, 1440, 900), QRect(72, 45, 1296, 810),
         QSize(1000, 700)},
        {"1600 x 1000 at scale factor 2", QRect(0, 0, 800, 500), QRect(40, 25, 720, 450), QSize(720, 450)},
        {"second screen to the right", QRect(1920, 0, 2560, 1440), QRect(2500, 270, 1400, 900), QSize(1000, 700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(MainWindow::openingGeometry(c.available), c.opening);
        EXPECT_EQ(MainWindow::minimumSizeFor(c.available), c.minimum);
        MainWindow window;
        // The area is passed in, so the result does not depend on the screen the tests run on, and
        // the window is never shown, so no window manager can move it.
        window.fitToScreen(c.available);
        EXPECT_EQ(window.geometry(), c.opening);
        EXPECT_EQ(window.minimumSize(), c.minimum);
    }
}

TEST_F(MainWindowTest, TheMenusStandInTheirPlaces) {
    build();
    QMenuBar* bar = window->menuBar();
    EXPECT_EQ(titles(bar->actions()), (QStringList{"File", "Edit", "View", "Go", "Help"}));
    EXPECT_EQ(titles(menuNamed(bar, "File")->actions()),
              (QStringList{"New Scan…", "Scan Home", "Scan Full Computer", "-", "Rescan", "-", "Export CSV…",
                           "Copy Summary", "-", "Quit"}));
    EXPECT_EQ(titles(menuNamed(bar, "Edit")->actions()),
              (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-", "Find…", "Settings…"}));
    // Size is a submenu and shows up here as a single entry.
    EXPECT_EQ(titles(menuNamed(bar, "View")->actions()),
              (QStringList{"Treemap", "Sunburst", "Icicle", "Bars", "Table", "Folders", "-", "Size", "Draw Labels",
                           "Toggle Inspector", "-", "Explore", "Space Savers", "Duplicates", "Applications",
                           "Snapshots", "Monitor"}));
    EXPECT_EQ(titles(menuNamed(bar, "Go")->actions()),
              (QStringList{"Back", "Parent Folder", "Scan Root", "-", "Show in File Manager", "Preview",
                           "Open in Terminal"}));
    EXPECT_EQ(titles(menuNamed(bar, "Help")->actions()), (QStringList{"About Tarnwick", "Check for Updates…"}));
}

// Every menu of the bar, its submenus included, as it is built: each item
// marks a letter and no two items of one menu mark the same.
TEST_F(MainWindowTest, EveryMenuHasAMnemonicPerItemNoTwoAlike) {
    build();
    // A work list stands in for recursion: the bar's menus go in first, and each submenu is added
    // when its parent is read.
    std::vector<QMenu*> pending;
    std::set<QChar> barLetters;
    for (QAction* a : window->menuBar()->actions()) {
        EXPECT_TRUE(barLetters.insert(mnemonicOf(a->text())).second) << a->text().toStdString();
        EXPECT_NE(mnemonicOf(a->text()), QChar()) << a->text().toStdString();
        pending.push_back(a->menu());
    }
    int menus = 0;
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        ++menus;
        // A fresh set for every menu, so the same letter may be used again in another menu or in a
        // submenu.
        std::set<QChar> letters;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const QChar letter = mnemonicOf(a->text());
            EXPECT_NE(letter, QChar()) << a->text().toStdString() << " in " << menu->title().toStdString();
            EXPECT_TRUE(letters.insert(letter).second)
                << a->text().toStdString() << " repeats a letter in " << menu->title().toStdString();
            if (a->menu() != nullptr) pending.push_back(a->menu());
        }
    }
    EXPECT_EQ(menus, 6);  // the five menus and View's Size
}

// Alt and a menu's letter, and F10, open the menus from the keyboard; Shift+F10
// stays the context menu's key.
TEST_F(MainWindowTest, AltLetterAndF10OpenTheMenus) {
    build();
    auto* field = new QLineEdit(window->contentSlot());
    // Makes the field emit a signal instead of opening its own context menu, which would be an
    // active popup and upset the last check.
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    int contextMenus = 0;
    QObject::connect(field, &QWidget::customContextMenuRequested, [&] { ++contextMenus; });
    window->show();
    // Keyboard focus needs an active window; without this the wait below could run out.
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 2000));
    QMenuBar* bar = window->menuBar();
    const struct {
        const char* keys;
        const char* opens;
    } cases[] = {{"Alt+F", "File"}, {"Alt+E", "Edit"}, {"Alt+V", "View"}, {"Alt+G", "Go"}, {"Alt+H", "Help"},
                 {"F10", "File"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Parses the text into a key and its modifiers: "Alt+F" gives F with Alt, "F10" gives F10
        // with none.
        const QKeyCombination keys = QKeySequence(QString::fromLatin1(c.keys))[0];
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        EXPECT_EQ(QApplication::activePopupWidget(), menuNamed(bar, QString::fromLatin1(c.opens)));
        QApplication::activePopupWidget()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        // Clears the bar's highlighted title and gives the focus back, so that the next case
        // starts from the field and not from a menu bar still in use.
        bar->setActiveAction(nullptr);
        field->setFocus();
    }
    QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
    // Exactly one request also shows that the plain F10 sent earlier did not ask for a context
    // menu.
    EXPECT_EQ(contextMenus, 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainWindowTest, EnabledStatesAndChecksFollowTheModelWithoutTheMenuShown) {
    build();
    AppMenus* menus = window->menus();
    // Actions are looked up by their plain title, without the mnemonic mark, and entries of the
    // Size submenu are found under View.
    QAction* rescan = menus->action(CommandMenu::file, QStringLiteral("Rescan"));
    QAction* logical = menus->action(CommandMenu::view, QStringLiteral("Logical Size"));
    QAction* onDisk = menus->action(CommandMenu::view, QStringLiteral("Size on Disk"));
    // Ends the test here if a title is not found, before the pointers are used.
    ASSERT_TRUE(rescan && logical && onDisk);
    EXPECT_FALSE(rescan->isEnabled());
    EXPECT_TRUE(onDisk->isChecked());  // sizes on disk by default

    testing::TempDir tree;
    model->scanRoad().scan(ScanTarget::folder(tree.path()));
    // Checked without waiting: Rescan is enabled as soon as the scan has a target, not when it
    // completes.
    EXPECT_TRUE(rescan->isEnabled());
    logical->trigger();
    EXPECT_EQ(model->mirrors().sizeMode(), SizeMode::apparent);
    // The other direction: a change made in the model moves the check mark, and the entry checked
    // before loses it.
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_TRUE(onDisk->isChecked());
    EXPECT_FALSE(logical->isChecked());

    menus->action(CommandMenu::view, QStringLiteral("Icicle"))->trigger();
    EXPECT_EQ(model->navigation().vizMode(), VizMode::icicle);
    // The temporary folder goes away when the test body ends, before the fixture shuts the model
    // down, so the scan is left to finish first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }, 10000));
}

TEST_F(MainWindowTest, EditingItemsActOnTheFocusedTextField) {
    build();
    auto* field = new QLineEdit(QStringLiteral("some text"), window->contentSlot());
    window->show();
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 2000));
    // Starts from no selection, so the selected text found below can come only from the menu item.
    field->deselect();
    window->menus()->action(CommandMenu::edit, QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
}

TEST_F(MainWindowTest, EditingItemsAreDisabledWithoutAFocusedTextField) {
    build();
    window->show();
    for (const char* title : {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}) {
        EXPECT_FALSE(window->menus()->action(CommandMenu::edit, QString::fromLatin1(title))->isEnabled()) << title;
    }
}

// What each editing item can do in the focused widget.
TEST(EditingReachTest, EachItemAsksWhatTheWidgetCanDo) {
    // Paste depends on the clipboard as well as the widget, so the rows that expect it need text
    // there.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QLineEdit empty;
    QLineEdit selected(QStringLiteral("abc"));
    selected.setSelection(0, 2);
    QLineEdit readOnly(QStringLiteral("abc"));
    readOnly.setReadOnly(true);
    readOnly.selectAll();
    QLineEdit password(QStringLiteral("secret"));
    // The text is selected, yet cut and copy are expected to be off, because the field does not
    // show its content; paste and select all remain.
    password.setEchoMode(QLineEdit::Password);
    password.selectAll();
    QLineEdit typed;
    // Text inserted after construction can be undone, while text given to the constructor cannot,
    // so this is the one row that expects undo. Nothing is selected afterwards, hence no cut or
    // copy.
    typed.insert(QStringLiteral("x"));
    QLineEdit disabled(QStringLiteral("abc"));
    // Selected before it is disabled, so the row of refusals comes from the disabled state and not
    // from a missing selection.
    disabled.selectAll();
    disabled.setEnabled(false);
    QPushButton button(QStringLiteral("Button"));

    struct Row {
        const char* name;
        const QWidget* widget;
        bool undo, cut, copy, paste, selectAll;
    };
    // Select all depends on there being text, not on what is already selected: it is on for the
    // fully selected read-only field and off for the empty one. A null widget stands for no focus
    // and can do nothing.
    const Row rows[] = {
        {"empty field", &empty, false, false, false, true, false},
        {"selected text", &selected, false, true, true, true, true},
        {"read-only field", &readOnly, false, false, true, false, true},
        {"password field", &password, false, false, false, true, true},
        {"typed text", &typed, true, false, false, true, true},
        {"disabled field", &disabled, false, false, false, false, false},
        {"button", &button, false, false, false, false, false},
        {"no focus", nullptr, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(canEditWidget(row.widget, StandardEdit::undo), row.undo);
        EXPECT_EQ(canEditWidget(row.widget, StandardEdit::cut), row.cut);
        EXPECT_EQ(canEditWidget(row.widget, StandardEdit::copy), row.copy);
        EXPECT_EQ(canEditWidget(row.widget, StandardEdit::paste), row.paste);
        EXPECT_EQ(canEditWidget(row.widget, StandardEdit::selectAll), row.selectAll);
    }
    QGuiApplication::clipboard()->clear();
    // The same field accepted a paste a moment ago, so the clipboard is consulted at each call.
    EXPECT_FALSE(canEditWidget(&empty, StandardEdit::paste));
}

TEST_F(MainWindowTest, ShowingTheWindowHandsOverTheModelAndScansAWaitingFolder) {
    build();
    testing::TempDir tree;
    // Set before the window is shown, because showing it is what picks the path up.
    launch.setPendingScanPath(tree.path());
    window->show();
    // No events are processed after show(), so the handover, the clearing of the waiting path and
    // the start of the scan all happen within that call.
    EXPECT_EQ(launch.model(), model.get());
    EXPECT_FALSE(launch.pendingScanPath());
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::folder(tree.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }, 10000));
}

}  // namespace
}  // namespace tarnwick
