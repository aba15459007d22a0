// The main toolbar and its breadcrumb: what each control calls, its help
// text, and when it is enabled or present; the crumbs' fitting and menu.
#include "Tarnwick/Views/Shell/MainToolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "TarnwickViewsTests/Shell/ShellFixture.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Shell/AppMenus.h"
#include "Tarnwick/Views/Shell/BreadcrumbBar.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {
namespace {

using testing::ShellFixture;
using testing::nodeAt;

QStringList texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("[") + a->text() + "]" : a->text());
    return out;
}

class MainToolbarTest : public ShellFixture {
  protected:
    void SetUp() override { build(); }
    MainToolbar& bar() { return *content.toolbar; }

    // back enabled, Rescan enabled, picker present.
    std::tuple<bool, bool, bool> state() {
        return {bar().backButton()->isEnabled(), bar().rescanButton()->isEnabled(), bar().isVizPickerPresent()};
    }
    void expectAlwaysUsable() {
        EXPECT_TRUE(bar().searchField()->isEnabled());
        EXPECT_TRUE(bar().sizeMenuButton()->isEnabled());
        EXPECT_TRUE(bar().shareMenuButton()->isEnabled());
        EXPECT_TRUE(bar().inspectorButton()->isEnabled());
    }
};

TEST_F(MainToolbarTest, ControlsFollowTheScanTheFocusAndTheTab) {
    using State = std::tuple<bool, bool, bool>;
    // Before any scan.
    EXPECT_EQ(state(), State(false, false, false));
    expectAlwaysUsable();

    // While the first scan runs: the target is known, no root yet.
    ::tarnwick::testing::TempDir folder;
    folder.write("sub/file.txt", "hello");
    model->scanRoad().scan(ScanTarget::folder(folder.path()));
    EXPECT_EQ(state(), State(false, true, false));
    expectAlwaysUsable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }, 10000));

    // At the root, then one level down, then back.
    EXPECT_EQ(state(), State(false, true, true));
    model->navigation().drill(nodeAt(model->scanRoad().scanRoot(), "sub"));
    EXPECT_EQ(state(), State(true, true, true));
    bar().backButton()->click();
    EXPECT_EQ(model->navigation().focus().get(), model->scanRoad().scanRoot().get());
    EXPECT_EQ(state(), State(false, true, true));

    // Another tab hides the picker, Explore brings it back with the mode.
    model->navigation().setVizMode(VizMode::bars);
    model->navigation().setTab(WorkspaceTab::duplicates);
    EXPECT_EQ(state(), State(false, true, false));
    expectAlwaysUsable();
    model->navigation().setTab(WorkspaceTab::explore);
    EXPECT_TRUE(bar().isVizPickerPresent());
    EXPECT_EQ(bar().vizPicker()->currentIndex(), static_cast<int>(VizMode::bars));
}

// The toolbar's symbols are drawn in the palette's text colour: they change
// with the palette and come back with it.
TEST_F(MainToolbarTest, SymbolsAreRedrawnForEachPalette) {
    const auto picture = [this] {
        return bar().inspectorButton()->icon().pixmap(QSize(16, 16)).toImage();
    };
    bar().setPalette(lightPalette());
    const QImage light = picture();
    bar().setPalette(darkPalette());
    const QImage dark = picture();
    bar().setPalette(lightPalette());
    EXPECT_NE(light, dark);
    EXPECT_EQ(picture(), light);
}

TEST_F(MainToolbarTest, EveryControlCarriesItsHelpText) {
    EXPECT_EQ(bar().backButton()->toolTip(), QStringLiteral("Back to parent folder"));
    EXPECT_EQ(bar().searchField()->toolTip(), QStringLiteral("Quick Search (Ctrl+F)"));
    EXPECT_EQ(bar().rescanButton()->toolTip(), QStringLiteral("Rescan"));
    EXPECT_EQ(bar().shareMenuButton()->toolTip(), QStringLiteral("Share and export"));
    EXPECT_EQ(bar().inspectorButton()->toolTip(), QStringLiteral("Toggle inspector"));
    EXPECT_EQ(bar().breadcrumb()->toolTip(), QString());
    const QStringList titles{"Treemap", "Sunburst", "Icicle", "Bars", "Table", "Folders"};
    ASSERT_EQ(bar().vizPicker()->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(bar().vizPicker()->segment(i)->toolTip(), titles[i]);
}

// The field reads as the search it opens, its text whole at its own width.
TEST_F(MainToolbarTest, TheSearchFieldReadsItsText) {
    SearchFieldButton* field = bar().searchField();
    EXPECT_EQ(field->text(), QStringLiteral("Search files and folders…"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Quick Search"));
    EXPECT_GT(field->sizeHint().width(), field->minimumSizeHint().width()) << "sized for the text";
}

TEST_F(MainToolbarTest, TheSearchFieldOnlyOpensQuickSearchAndNoKeyIsBound) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(static_cast<QWidget*>(bar().searchField())), nullptr);
    bar().searchField()->click();
    EXPECT_TRUE(model->navigation().showQuickSearch());
    bar().searchField()->click();
    EXPECT_TRUE(model->navigation().showQuickSearch());
    EXPECT_TRUE(bar().findChildren<QShortcut*>().isEmpty());
    for (QAction* action : bar().findChildren<QAction*>()) {
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
}

TEST_F(MainToolbarTest, ChoosingTheCurrentViewWritesNothing) {
    showTree();
    ASSERT_TRUE(bar().isVizPickerPresent());
    QSignalSpy changes(&model->navigation(), &NavigationModel::vizModeChanged);
    bar().vizPicker()->segment(static_cast<int>(VizMode::treemap))->click();
    EXPECT_EQ(changes.count(), 0);
    bar().vizPicker()->segment(static_cast<int>(VizMode::icicle))->click();
    EXPECT_EQ(model->navigation().vizMode(), VizMode::icicle);
    EXPECT_EQ(changes.count(), 1);
    // A change from elsewhere (the View menu) moves the selection.
    model->navigation().setVizMode(VizMode::table);
    EXPECT_EQ(bar().vizPicker()->currentIndex(), static_cast<int>(VizMode::table));
}

TEST_F(MainToolbarTest, TheSizeMenuMarksTheModeAndPassesEveryChoiceToTheSetter) {
    QMenu* menu = bar().sizeMenu();
    EXPECT_EQ(texts(menu->actions()),
              (QStringList{"[Size]", "Show Logical Size", "Show Size on Disk", "Show Reclaimable Size"}));
    EXPECT_TRUE(menu->actions()[2]->isChecked());  // sizes on disk by default
    EXPECT_EQ(bar().sizeMenuButton()->toolTip(), QStringLiteral("Showing size on disk"));

    // The stored setting drifts from the mirror; choosing the current entry
    // still goes through the setter, which stores it again.
    AppSettings stored(store, false);
    stored.setSizeMode(SizeMode::reclaimable);
    QSignalSpy changes(&model->mirrors(), &SettingsMirrors::sizeModeChanged);
    menu->actions()[2]->trigger();
    EXPECT_EQ(stored.sizeMode(), SizeMode::allocated);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(menu->actions()[2]->isChecked());

    const std::tuple<int, SizeMode, const char*> cases[] = {
        {1, SizeMode::apparent, "Showing logical size"},
        {3, SizeMode::reclaimable, "Showing space that would be freed"},
        {2, SizeMode::allocated, "Showing size on disk"},
    };
    for (const auto& [index, mode, help] : cases) {
        menu->actions()[index]->trigger();
        EXPECT_EQ(model->mirrors().sizeMode(), mode);
        EXPECT_TRUE(menu->actions()[index]->isChecked());
        EXPECT_EQ(bar().sizeMenuButton()->toolTip(), QString::fromUtf8(help));
    }
}

TEST_F(MainToolbarTest, TheShareMenuAndTheInspectorSwitchCallTheModel) {
    QMenu* menu = bar().shareMenu();
    ASSERT_EQ(texts(menu->actions()), (QStringList{"&Export CSV…", "&Copy Summary"}));
    // The File menu's own actions, with its rule: they need a focus.
    EXPECT_EQ(menu->actions()[0], window->menus()->action(CommandMenu::file, QStringLiteral("Export CSV…")));
    for (QAction* action : menu->actions()) EXPECT_FALSE(action->isEnabled());
    showTree();
    for (QAction* action : menu->actions()) EXPECT_TRUE(action->isEnabled());
    menu->actions()[1]->trigger();
    EXPECT_EQ(model->cleanup().banner(), std::optional<std::string>("Summary copied."));

    ASSERT_TRUE(model->navigation().inspectorVisible());
    bar().inspectorButton()->click();
    EXPECT_FALSE(model->navigation().inspectorVisible());
    model->navigation().setTab(WorkspaceTab::monitor);
    bar().inspectorButton()->click();
    EXPECT_TRUE(model->navigation().inspectorVisible());
}

// The size, share and "…" buttons are the shared menu button, which hides the
// menu arrow without a style sheet (a style sheet would switch them to
// style-sheet drawing, whose pressed face hides the symbol in dark).
TEST_F(MainToolbarTest, MenuButtonsAreTheSharedMenuButtonWithoutAStyleSheet) {
    ::tarnwick::testing::TreeBuilder builder("/scans/root");
    builder.file("a/b/c/d/e/file", 10);
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    model->navigation().drill(nodeAt(model->scanRoad().scanRoot(), "a/b/c/d/e"));
    BreadcrumbBar breadcrumb(model->navigation(), model->environment());
    breadcrumb.resize(breadcrumb.rowWidth(1), BreadcrumbBar::kHeight);
    ASSERT_NE(breadcrumb.overflowMenu(), nullptr);
    auto* ellipsis = breadcrumb.findChild<QToolButton*>(QStringLiteral("breadcrumbMenuButton"));
    ASSERT_NE(ellipsis, nullptr);
    for (QToolButton* button : {bar().sizeMenuButton(), bar().shareMenuButton(), ellipsis}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        EXPECT_NE(qobject_cast<MenuButton*>(button), nullptr);
        EXPECT_TRUE(button->styleSheet().isEmpty());
        EXPECT_NE(button->menu(), nullptr);
    }
}

// --- Breadcrumb ------------------------------------------------------------

class BreadcrumbBarTest : public ShellFixture {
  protected:
    void SetUp() override { build(); }

    // root > a > b > c > d > e, with names long enough that a crumb takes
    // its full 120 pixels.
    void showDeepTree() {
        ::tarnwick::testing::TreeBuilder builder("/scans/" + longName("root"));
        std::string path;
        for (const char* part : {"a", "b", "c", "d", "e"}) {
            path += (path.empty() ? "" : "/") + longName(part);
        }
        builder.file(path + "/file", 10);
        model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
        NodeRef node = model->scanRoad().scanRoot();
        while (!node->children().empty() && node->children().front()->isDirectory()) {
            node = NodeRef(node, node->children().front());
        }
        model->navigation().setFocus(node);
    }
    static std::string longName(const std::string& tag) { return tag + "-folder-with-a-rather-long-name"; }
};

TEST_F(BreadcrumbBarTest, SixCrumbsWithRoomForTwoGatherTheFirstFourInTheMenu) {
    showDeepTree();
    BreadcrumbBar bar(model->navigation(), model->environment());
    bar.show();
    ASSERT_EQ(bar.crumbs().size(), 6u);
    ASSERT_GT(bar.rowWidth(3), BreadcrumbBar::kMaximumWidth);
    ASSERT_GE(bar.rowWidth(2), BreadcrumbBar::kMinimumWidth);
    bar.resize(bar.rowWidth(2), BreadcrumbBar::kHeight);

    EXPECT_EQ(bar.visibleCount(), 2);
    ASSERT_NE(bar.overflowMenu(), nullptr);
    QStringList expected;
    for (const char* tag : {"root", "a", "b", "c"}) expected << QString::fromStdString(longName(tag));
    EXPECT_EQ(texts(bar.overflowMenu()->actions()), expected);
    const std::vector<CrumbButton*> crumbs = bar.crumbButtons();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0]->fullText(), QString::fromStdString(longName("d")));
    EXPECT_EQ(crumbs[1]->fullText(), QString::fromStdString(longName("e")));
    EXPECT_FALSE(crumbs[0]->isFocus());
    EXPECT_TRUE(crumbs[1]->isFocus());
    // Elided in the middle to 120 pixels; the help text keeps the whole path.
    EXPECT_NE(crumbs[1]->shownText(), crumbs[1]->fullText());
    EXPECT_TRUE(crumbs[1]->shownText().contains(QStringLiteral("…")));
    EXPECT_LE(crumbs[1]->sizeHint().width(), 120);
    EXPECT_EQ(crumbs[1]->toolTip(), QString::fromStdString(model->navigation().focus()->path()));

    // One pixel less fits only the one-crumb row.
    bar.resize(bar.rowWidth(2) - 1, BreadcrumbBar::kHeight);
    EXPECT_EQ(bar.visibleCount(), 1);
    EXPECT_EQ(bar.overflowMenu()->actions().size(), 5);

    // A menu entry focuses its node; so does a crumb.
    bar.overflowMenu()->actions()[1]->trigger();
    EXPECT_EQ(std::string(model->navigation().focus()->name()), longName("a"));
    EXPECT_EQ(bar.crumbs().size(), 2u);
}

TEST_F(BreadcrumbBarTest, ShortPathsShowEveryCrumbWithoutAMenu) {
    showTree("/scans/Downloads");
    BreadcrumbBar bar(model->navigation(), model->environment());
    bar.show();
    bar.resize(BreadcrumbBar::kIdealWidth, BreadcrumbBar::kHeight);
    ASSERT_EQ(bar.visibleCount(), 1);
    EXPECT_EQ(bar.overflowMenu(), nullptr);
    EXPECT_EQ(bar.crumbButtons().front()->fullText(), QStringLiteral("Downloads"));
    EXPECT_TRUE(bar.crumbButtons().front()->isFocus());

    model->navigation().drill(nodeAt(model->scanRoad().scanRoot(), "a/b"));
    EXPECT_EQ(bar.visibleCount(), 3);
    EXPECT_EQ(bar.overflowMenu(), nullptr);
    const std::vector<CrumbButton*> crumbs = bar.crumbButtons();
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[0]->fullText(), QStringLiteral("Downloads"));
    EXPECT_EQ(crumbs[2]->fullText(), QStringLiteral("b"));
    // Clicking the focus's own crumb sets the same focus again.
    QSignalSpy selectionCleared(&model->navigation(), &NavigationModel::selectionChanged);
    model->navigation().setSelection(nodeAt(model->scanRoad().scanRoot(), "a/b/file"));
    crumbs[2]->click();
    EXPECT_EQ(model->navigation().selection(), nullptr);
    crumbs[0]->click();
    EXPECT_EQ(model->navigation().focus().get(), model->scanRoad().scanRoot().get());
}

// A crumb's click rebuilds the row the crumb sits in: the crumb outlives its
// own click, leaves the bar at once and is deleted later.
TEST_F(BreadcrumbBarTest, ACrumbOutlivesTheClickThatReplacesItsRow) {
    showTree("/scans/Downloads");
    BreadcrumbBar bar(model->navigation(), model->environment());
    bar.show();
    bar.resize(BreadcrumbBar::kIdealWidth, BreadcrumbBar::kHeight);
    model->navigation().drill(nodeAt(model->scanRoad().scanRoot(), "a/b"));
    QPointer<CrumbButton> clicked = bar.crumbButtons().front();
    bool aliveAfterItsSignal = false;
    QObject::connect(clicked.data(), &QAbstractButton::clicked, &bar, [&] { aliveAfterItsSignal = !clicked.isNull(); },
            Qt::DirectConnection);
    clicked->click();
    EXPECT_TRUE(aliveAfterItsSignal);
    ASSERT_FALSE(clicked.isNull());
    EXPECT_FALSE(clicked->isVisible());
    EXPECT_EQ(bar.crumbButtons().size(), 1u);
    EXPECT_FALSE(bar.isAncestorOf(clicked));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clicked.isNull());
}

TEST_F(BreadcrumbBarTest, WithoutAFocusTheBarIsEmptyButKeepsItsSize) {
    BreadcrumbBar bar(model->navigation(), model->environment());
    bar.show();
    EXPECT_TRUE(bar.crumbs().empty());
    EXPECT_EQ(bar.visibleCount(), 0);
    EXPECT_TRUE(bar.crumbButtons().empty());
    EXPECT_EQ(bar.sizeHint(), QSize(205, 28));
    EXPECT_EQ(bar.minimumWidth(), 200);
    EXPECT_EQ(bar.maximumWidth(), 360);
    EXPECT_EQ(bar.height(), 28);
}

TEST_F(BreadcrumbBarTest, AFileSystemRootIsNamedAfterTheBootVolume) {
    showTree("/");
    BreadcrumbBar bar(model->navigation(), model->environment());
    bar.show();
    bar.resize(BreadcrumbBar::kIdealWidth, BreadcrumbBar::kHeight);
    ASSERT_EQ(bar.crumbButtons().size(), 1u);
    // No boot volume is known to the quiet model.
    EXPECT_EQ(bar.crumbButtons().front()->fullText(), QStringLiteral("Root"));
}

}  // namespace
}  // namespace tarnwick
