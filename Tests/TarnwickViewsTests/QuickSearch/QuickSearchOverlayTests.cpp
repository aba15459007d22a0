/*
 * Drives the quick search panel through its field, its keys and its model, with file searches
 * replaced by a fake that answers at once or not at all. Text typed into the field waits for a
 * debounce on the fixture's clock, then the model launches a walk and combines its hits with those
 * of the scanned tree. A chip starts a search without that wait. The fixture records what the keys
 * cause: desktop calls, copied text, previews and the navigation flag that says whether the panel
 * is open. Tests set up the fake and adopt a tree before the step that searches, because an answer
 * is taken from the fake at launch.
 */
#include "Tarnwick/Views/QuickSearch/QuickSearchOverlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "AppSupport/BackgroundDrain.h"
#include "Tarnwick/Views/Components/Chip.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Shell/ContentView.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

// File searches that answer at once with `hits`, or wait while `hold`.
struct FakeFileSearch {
    // Copied into the answer when a walk starts, so a change reaches the next search and not an
    // earlier one.
    std::vector<MetadataHit> hits;
    // A held walk drops its finish callback, so it never answers, even after this is set back to
    // false. Only a new search or a cancel ends the wait.
    bool hold = false;
    // One token for each walk, in launch order, so that a test can see whether that walk was told
    // to stop.
    std::vector<std::stop_token> stops;
    int walks = 0;

    // The launcher captures this object, which must therefore outlive the panel that holds it.
    // When not held, finish runs inside the launch call itself, before the launcher returns.
    SpotlightSearchService::WalkLauncher launcher() {
        return [this](SpotlightSearchService::WalkRequest, std::stop_token stop, std::stop_token,
                      std::function<void(MetadataSearchAnswer)> finish) {
            ++walks;
            stops.push_back(stop);
            if (!hold) finish(MetadataSearchAnswer{hits, MetadataSearchEnd::complete, 0});
        };
    }
};

// The name is what follows the last slash: "/d/alpha.txt" gives "alpha.txt". A path without a
// slash would be its own name, since npos + 1 wraps to 0.
MetadataHit diskHit(const std::string& path) {
    MetadataHit hit;
    hit.path = path;
    hit.name = path.substr(path.rfind('/') + 1);
    hit.size = 7;
    return hit;
}

class QuickSearchOverlayTests : public ExploreFixture {
  protected:
    // Copying and previewing end in lists the tests can read. The navigation flag is set here
    // because the tests take its clearing as the sign that the panel closed.
    QuickSearchOverlayTests() {
        FileActions::Services actions;
        actions.presenter = presenter;
        actions.desktop = desktop;
        actions.clipboard = [this](const QString& text) { clipboard.push_back(text); };
        actions.preview = [this](const std::vector<FileURL>& urls) { previews.push_back(urls); };
        context.fileActions = std::make_shared<FileActions>(std::move(actions));
        model->navigation().setShowQuickSearch(true);
    }
    // The panel goes first, while the search and the preview list are still alive: its services
    // and file actions hold callbacks into both, and the preview list would otherwise be destroyed
    // before it.
    ~QuickSearchOverlayTests() override { panel.reset(); }

    // Builds the panel without showing it. Kinds and scope folders resolve to nothing, so no
    // lookup on the machine running the test can influence a search. A test adopts its first tree
    // before this call when the panel should start with one.
    QuickSearchOverlay& open() {
        QuickSearchModel::Services services;
        services.spotlight.launcher = search.launcher();
        services.spotlight.kindLookup = [](std::string_view, bool) { return std::optional<std::string>(); };
        services.scopeFolder = [](SearchScope) { return std::optional<std::string>(); };
        panel = std::make_unique<QuickSearchOverlay>(context, model->navigation(),
                                                     model->scanRoad(), std::move(services));
        panel->resize(700, 460);
        return *panel;
    }

    // Types `text` and lets the debounce and the search run out.
    void type(const QString& text) {
        panel->searchField()->setText(text);
        // The debounce runs on the fixture's clock, so 200 ms pass without real waiting. The text
        // has to be set first, since that is what starts the debounce.
        clock->advance(std::chrono::milliseconds(200));
        waitForSearch();
    }

    // Delivers queued answers first and waits for the signal only if the model is still searching.
    // With a held search it returns at once, because that answer would never come and the wait
    // would time out.
    void waitForSearch() {
        QCoreApplication::sendPostedEvents();
        if (panel->model().isSearching() && !search.hold) {
            QSignalSpy spy(&panel->model(), &QuickSearchModel::isSearchingChanged);
            ASSERT_TRUE(spy.wait(8000));
        }
    }

    // Keys go to the field, where the focus is while typing, so the tests also cover the panel
    // taking them from it.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(panel->searchField(), static_cast<Qt::Key>(code), modifiers);
    }

    int calls(const std::string& operation) const {
        return static_cast<int>(std::count_if(desktop->calls.begin(), desktop->calls.end(),
                                              [&](const auto& call) { return call.operation == operation; }));
    }

    FakeFileSearch search;
    std::unique_ptr<QuickSearchOverlay> panel;
    std::vector<std::vector<FileURL>> previews;
};

// The regular material: the window's colour at 85 %, so what lies below shows
// through the panel where no region paints.
TEST_F(QuickSearchOverlayTests, ThePanelIsTranslucent) {
    QuickSearchOverlay& overlay = open();
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        overlay.setPalette(palette);
        QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
        // Pure red behind the panel adds 255 × 0.15 to the red channel and nothing to the others.
        // A window colour of 200 in each channel would be seen as 208 red, 170 green and 170 blue.
        image.fill(QColor(255, 0, 0));
        // Without render flags neither the window background nor the children are drawn, so the
        // pixel shows the panel's own painting over the red.
        overlay.render(&image, QPoint(), QRegion(overlay.rect()), QWidget::RenderFlags());
        const QColor window = palette.color(QPalette::Window);
        const QColor seen = image.pixelColor(overlay.width() / 2, overlay.height() / 2);
        EXPECT_NEAR(seen.red(), qRound(window.red() * 0.85 + 255 * 0.15), 2);
        EXPECT_NEAR(seen.green(), qRound(window.green() * 0.85), 2);
        EXPECT_NEAR(seen.blue(), qRound(window.blue() * 0.85), 2);
    }
}

TEST_F(QuickSearchOverlayTests, TheKeyTable) {
    search.hits = {diskHit("/d/alpha.txt"), diskHit("/d/alpha2.txt")};
    open();
    type("alpha");
    ASSERT_EQ(panel->model().results().size(), 2u);

    // Up on the first row stays there, as down does on the last: the index is clamped and does not
    // wrap round.
    key(Qt::Key_Up);
    EXPECT_EQ(panel->model().selectedIndex(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(panel->model().selectedIndex(), 1) << "down on the last row stays";

    // Row 1 is selected from here on, so the preview and the copy below must name alpha2.txt.
    // Showing, previewing and copying leave the panel open; plain Return closes it.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(calls("showInFileManager"), 1);
    EXPECT_TRUE(model->navigation().showQuickSearch());

    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0][0].path, "/d/alpha2.txt");
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard, std::vector<QString>{QStringLiteral("/d/alpha2.txt")});
    EXPECT_TRUE(model->navigation().showQuickSearch());

    key(Qt::Key_Return);
    // The opening is background work and is counted only once that has run out.
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_EQ(calls("open"), 1) << "Return opens exactly once";
    EXPECT_FALSE(model->navigation().showQuickSearch());
}

TEST_F(QuickSearchOverlayTests, WithoutResultsTheKeysDoNothingButAreConsumed) {
    open();
    // A chip alone is enough to search, and the fake has no hits, so the list is empty after a
    // real search and not for want of one.
    panel->model().toggleKind(SearchKind::video);
    waitForSearch();
    ASSERT_TRUE(panel->model().results().empty());
    QApplication::clipboard()->setText(QStringLiteral("sentinel"));
    // The text is selected so that the field's own Ctrl+C would have something to copy. The clock
    // stands still, so this text starts no search.
    panel->searchField()->setText(QStringLiteral("abc"));
    panel->searchField()->selectAll();
    key(Qt::Key_Down);
    EXPECT_EQ(panel->model().selectedIndex(), 0);
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    key(Qt::Key_Return);
    // The two clipboards tell the cases apart: the application's would change if the field copied,
    // the recorded one if the panel did.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sentinel")) << "Ctrl+C reached the field";
    EXPECT_TRUE(clipboard.empty());
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(desktop->calls.empty());
    EXPECT_TRUE(model->navigation().showQuickSearch());
}

TEST_F(QuickSearchOverlayTests, EscapeClearsTheTextKeepingTheChipsThenCloses) {
    open();
    panel->model().toggleScope(SearchScope::downloads);
    type("report");
    key(Qt::Key_Escape);
    EXPECT_EQ(panel->searchField()->text(), QString());
    // The model's text is cleared together with the field's, without waiting for the debounce, as
    // the clock has not moved since.
    EXPECT_EQ(panel->model().text(), "");
    EXPECT_EQ(panel->model().selectedScope(), SearchScope::downloads);
    EXPECT_TRUE(model->navigation().showQuickSearch());
    key(Qt::Key_Escape);
    EXPECT_FALSE(model->navigation().showQuickSearch());
}

TEST_F(QuickSearchOverlayTests, ThePanelKeysWinOverTheWindowShortcuts) {
    open();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
    };
    for (const Case& item : std::vector<Case>{{Qt::Key_Y, Qt::ControlModifier, true},
                                              {Qt::Key_C, Qt::ControlModifier, true},
                                              {Qt::Key_Return, Qt::ControlModifier, true},
                                              {Qt::Key_Escape, Qt::NoModifier, true},
                                              {Qt::Key_Down, Qt::NoModifier, true}}) {
        // Qt sends this event to the focused widget before it tries the shortcuts. Accepting it
        // claims the key, which then arrives as an ordinary key press.
        QKeyEvent event(QEvent::ShortcutOverride, item.key, item.modifiers);
        // Events start out accepted, so without this the check would pass even if nobody handled
        // the key.
        event.ignore();
        QCoreApplication::sendEvent(panel->searchField(), &event);
        EXPECT_EQ(event.isAccepted(), item.accepted) << item.key;
    }
}

TEST_F(QuickSearchOverlayTests, TheFieldTakesTheFocusOnFirstShowWithoutAClearButton) {
    QWidget window;
    window.resize(1000, 700);
    open();
    // The panel joins the window before the window is shown and so appears with it; a child added
    // to a visible window stays hidden until it is shown itself.
    panel->setParent(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus given to the panel as a whole has to land in its field.
    panel->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), panel->searchField());
    EXPECT_FALSE(panel->searchField()->isClearButtonEnabled());
    EXPECT_EQ(panel->searchField()->placeholderText(), QStringLiteral("Search files and folders…"));
    // The panel belongs to the fixture's pointer. It leaves the window before that goes out of
    // scope, because a parent widget deletes its children.
    panel->setParent(nullptr);
}

TEST_F(QuickSearchOverlayTests, TheResultsAreaStatesAndTheCount) {
    using State = QuickSearchOverlay::ResultsState;
    open();
    EXPECT_EQ(panel->resultsState(), State::start);
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("0 results"));

    search.hold = true;
    panel->model().toggleKind(SearchKind::video);
    EXPECT_EQ(panel->resultsState(), State::searching);

    search.hold = false;
    search.hits = {};
    // The held walk never answers, so a second chip starts a new search, which finds the fake
    // empty and answering.
    panel->model().toggleSince(SearchSince::today);
    waitForSearch();
    EXPECT_EQ(panel->resultsState(), State::noResults);

    struct Case {
        std::vector<MetadataHit> hits;
        QString count;
    };
    for (const Case& item : std::vector<Case>{{{diskHit("/d/one")}, QStringLiteral("1 result")},
                                              {{diskHit("/d/one"), diskHit("/d/two")}, QStringLiteral("2 results")}}) {
        search.hits = item.hits;
        // Toggling the same chip in both rounds changes the filters each time, so each round
        // searches again and picks up its own hits.
        panel->model().toggleSince(SearchSince::week);
        waitForSearch();
        EXPECT_EQ(panel->resultsState(), State::list);
        EXPECT_EQ(panel->countLabel()->text(), item.count);
        EXPECT_EQ(panel->resultList()->model()->rowCount(), static_cast<int>(item.hits.size()));
    }
}

// In the panel a 1366 × 768 screen's window gives, every chip shows whole
// and the list shows at least five results.
TEST_F(QuickSearchOverlayTests, OnALaptopScreenEveryChipShowsAndFiveResultsFit) {
    for (int i = 0; i < 8; ++i) search.hits.push_back(diskHit("/d/file" + std::to_string(i)));
    open();
    // 1229 × 691 is nine tenths of the 1366 × 768 screen, rounded; the layer derives the panel's
    // size from that window.
    panel->resize(QuickSearchLayer::panelRect(QSize(1229, 691)).size());
    // A hidden widget has an empty visible region, so the chips can be measured only in a shown
    // panel.
    panel->show();
    type(QStringLiteral("file"));
    ASSERT_EQ(panel->model().results().size(), 8u);
    QCoreApplication::processEvents();

    const auto chips = panel->findChildren<Chip*>();
    // The count guards the loop below, which would pass without checking anything if no chip were
    // found.
    ASSERT_EQ(chips.size(), 22);
    for (Chip* chip : chips) {
        // The visible region is cut by the widgets around a chip, so it equals the whole chip only
        // when nothing clips it. The next check keeps its right edge at least 16 pixels inside the
        // panel.
        EXPECT_EQ(chip->visibleRegion().boundingRect(), chip->rect()) << chip->text().toStdString();
        EXPECT_LE(chip->mapTo(panel.get(), QPoint(chip->width(), 0)).x(), panel->width() - 16)
            << chip->text().toStdString();
    }

    QListView* list = panel->resultList();
    // Index 4 is the fifth row. With the list at its top, that row lying wholly inside the
    // viewport means the four above it do too.
    const QRect fifth = list->visualRect(list->model()->index(4, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(fifth)) << list->viewport()->height();
}

TEST_F(QuickSearchOverlayTests, ShowInTarnwickOnlyForTreeHitsOfTheCurrentTree) {
    TreeBuilder first("/qs-tree");
    first.file("docs/match.txt", 10);
    adopt(first);
    search.hits = {diskHit("/d/match-disk.txt")};
    open();
    type("match");
    // The tree's hit comes first and carries its node; the file search's hit follows at index 1.
    ASSERT_EQ(panel->model().results().size(), 2u);
    ASSERT_NE(panel->model().results()[0].scanNode, nullptr);

    panel->hoverRow(1);
    EXPECT_EQ(panel->hoverButton(QStringLiteral("Show in Tarnwick")), nullptr);
    EXPECT_NE(panel->hoverButton(QStringLiteral("Show in File Manager")), nullptr);
    EXPECT_NE(panel->hoverButton(QStringLiteral("Preview")), nullptr);
    panel->showInTarnwick(panel->model().results()[1]);
    EXPECT_TRUE(model->navigation().showQuickSearch()) << "a file-search hit is not in the tree";

    // A hit of a replaced tree is looked up by its path in the tree on screen.
    const QuickSearchResult stale = panel->model().results()[0];
    // The same paths under new nodes: only a lookup by path can lead from the old result to the
    // new tree, and the selection below must be the new tree's node.
    TreeBuilder second("/qs-tree");
    second.file("docs/match.txt", 10);
    const NodeRef root = adopt(second);
    panel->hoverRow(0);
    ASSERT_NE(panel->hoverButton(QStringLiteral("Show in Tarnwick")), nullptr);
    panel->showInTarnwick(stale);
    EXPECT_FALSE(model->navigation().showQuickSearch());
    EXPECT_EQ(model->navigation().selection().get(), root->node("/qs-tree/docs/match.txt"));
}

TEST_F(QuickSearchOverlayTests, ClosingCancelsTheSearch) {
    open();
    search.hold = true;
    panel->model().toggleKind(SearchKind::audio);
    ASSERT_TRUE(panel->model().isSearching());
    ASSERT_EQ(search.stops.size(), 1u);
    // Closing does not destroy the panel, which the fixture owns, so its model can still be asked
    // whether the search ended.
    panel->close();
    EXPECT_FALSE(model->navigation().showQuickSearch());
    EXPECT_FALSE(panel->model().isSearching());
    EXPECT_TRUE(search.stops[0].stop_requested());
}

TEST_F(QuickSearchOverlayTests, ARootChangeSearchesAgainTheFirstShowingDoesNot) {
    TreeBuilder first("/qs-tree");
    first.file("a.mov", 10);
    adopt(first);
    open();
    // Opening over a tree that is already shown starts no walk, since there is nothing to search
    // for yet.
    EXPECT_EQ(search.walks, 0);
    panel->model().toggleKind(SearchKind::video);
    waitForSearch();
    EXPECT_EQ(search.walks, 1);

    TreeBuilder second("/qs-tree");
    second.file("a.mov", 10);
    second.file("b.mov", 20);
    // The new tree has the same root path, so it is the change of root node that sets off the
    // search. The chip stays on, and as the fake has no hits, both results come from the tree.
    const NodeRef root = adopt(second);
    waitForSearch();
    EXPECT_EQ(panel->model().scanRoot(), root);
    EXPECT_EQ(panel->model().results().size(), 2u);
}

}  // namespace
}  // namespace tarnwick::testing
