// Bars: when the rows are ranked again, what they hold in each scope, the
// empty text, double clicks, the selection binding and the queued mark.
#include "AppSupport/QuietModel.h"
#include "Tarnwick/Views/Visualizations/BarsView.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <iomanip>
#include <sstream>

#include "Support/TempDir.h"

#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

// The shared tree has one folder with two files, a plain file, an empty file and an empty folder,
// so that rows, folders to drill and items with nothing to rank are all at hand. A test that needs
// other sizes calls show() with its own builder before makeView().
class BarsViewTest : public testing::VisualizationFixture {
  protected:
    // By logical size big adds up to 800,000 and song.mp3 has 150,000. zero.txt and vacant have no
    // bytes, and the expected rows of the tests leave them out. The movie's allocated size differs
    // from its logical one, so a size mode switch has something to change.
    BarsViewTest() {
        TreeBuilder builder("/scan");
        builder.file("big/movie.mp4", 600'000, {.allocatedSize = 700'000});
        builder.file("big/notes.txt", 200'000);
        builder.file("song.mp3", 150'000);
        builder.file("zero.txt", 0);
        builder.folder("vacant");
        show(builder);
    }

    // A null focus means the current root, read at the time of the call, so a tree shown earlier
    // in the test is the one ranked. The view gets a size and is shown so that its rows have
    // rectangles to click, and it is returned only after its first ranking has arrived.
    std::unique_ptr<BarsView> makeView(NodeRef focus = nullptr) {
        auto view = std::make_unique<BarsView>(context, parts(), focus ? focus : root);
        view->resize(700, 500);
        view->show();
        settle(*view);
        return view;
    }

    // Waits for the ranking of the current key to arrive.
    static void settle(BarsView& view) {
        // Rows belong to the view's state once rowsKey() has caught up with key(). A fatal
        // assertion needs a function returning void, which is why the wait stands apart from
        // makeView(). On a timeout it leaves only this function, and the caller goes on.
        ASSERT_TRUE(waitUntil([&] { return view.rowsKey() == view.key(); })) << view.key().toStdString();
    }

    // Names come in row order, so a comparison checks the ranking as well as the content. Folders
    // are dropped from the names: big/movie.mp4 reads movie.mp4.
    static std::vector<std::string> names(const BarsView& view) {
        std::vector<std::string> result;
        for (const auto& row : view.rowsModel()->rows()) result.emplace_back(row.node->name());
        return result;
    }

    // The point is in viewport coordinates, so a click at it has to go to the list's viewport and
    // not to the list itself.
    QPoint centreOfRow(const BarsView& view, int row) {
        return view.list()->visualRect(view.rowsModel()->index(row)).center();
    }
};

TEST_F(BarsViewTest, KeyHasTheScanTheFocusTheModesAndTheChangeCounter) {
    auto view = makeView();
    model->navigation().setBarsScope(BarsScope::largestFiles);
    model->mirrors().setSizeMode(SizeMode::allocated);
    // The key is compared without settling first: it has to name the new modes whether or not
    // their rows have arrived. The scan's serial and the node's address together tell apart
    // focuses of different scans.
    EXPECT_EQ(view->key(), QStringLiteral("%1:%2|allocated|largestFiles|%3")
                               .arg(root->scanSerial())
                               .arg(reinterpret_cast<quintptr>(root.get()))
                               .arg(model->cleanup().removedNodesChangeCount()));
}

TEST_F(BarsViewTest, RanksAgainOnlyForFocusSizeModeScopeAndRemovals) {
    auto view = makeView();
    // The one ranking is the one makeView() waited for. The cases count from here.
    ASSERT_EQ(view->rankings(), 1);
    const struct {
        const char* change;
        std::function<void()> apply;
        bool ranks;
    } cases[] = {
        {"selection", [&] { model->navigation().setSelection(node("song.mp3")); }, false},
        {"filters", [&] { model->navigation().setEnabledFilters({"node"}); }, false},
        {"queue", [&] { model->cleanup().enqueue(node("song.mp3")); }, false},
        {"size mode", [&] { model->mirrors().setSizeMode(SizeMode::allocated); }, true},
        {"scope", [&] { model->navigation().setBarsScope(BarsScope::largestFiles); }, true},
        {"focus", [&] { view->setFocusNode(node("big")); }, true},
        {"removal", [&] { testing::trashThroughModel(*model, node("big/notes.txt")); }, true},
    };
    // The cases build on each other in one view, so their order matters: each compares with the
    // count taken just before its own change. Where the key does not change, settle() has nothing
    // to wait for.
    for (const auto& c : cases) {
        const int before = view->rankings();
        c.apply();
        settle(*view);
        EXPECT_EQ(view->rankings(), before + (c.ranks ? 1 : 0)) << c.change;
    }
    // By now the focus is big and the scope is largestFiles, so notes.txt would be the second row
    // had its removal not been ranked.
    EXPECT_EQ(names(*view), std::vector<std::string>{"movie.mp4"});
}

TEST_F(BarsViewTest, EachScopeRanksItsOwnItemsFromOne) {
    auto view = makeView();
    const struct {
        BarsScope scope;
        std::vector<std::string> names;
    } cases[] = {
        {BarsScope::children, {"big", "song.mp3"}},
        {BarsScope::largestFiles, {"movie.mp4", "notes.txt", "song.mp3"}},
        {BarsScope::largestFolders, {"big"}},
    };
    // In logical sizes the children are 800,000 and 150,000, the files 600,000, 200,000 and
    // 150,000. Among the folders only big has bytes, and the focus itself is no row.
    for (const auto& c : cases) {
        model->navigation().setBarsScope(c.scope);
        settle(*view);
        EXPECT_EQ(names(*view), c.names) << rawValue(c.scope);
        // Stops the test on an empty ranking, because front() on an empty vector is undefined.
        ASSERT_FALSE(view->rowsModel()->rows().empty());
        EXPECT_EQ(view->rowsModel()->rows().front().rank, 1);
        // The control's segments have to stand in the order of the enum's values, since the index
        // is compared with the value itself.
        EXPECT_EQ(view->scopeControl()->currentIndex(), static_cast<int>(c.scope));
    }
}

// Rows as text, so a table compares and prints them whole: rank, path,
// size and share (and the mark of a named-files row).
std::vector<std::string> described(const std::vector<RankedLayout::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::ostringstream line;
        // Two scans give different node objects, so the path stands for the node. Twelve digits
        // hide differences in the last bits of a share: a third prints as 0.333333333333 on both
        // sides.
        line << row.rank << " " << row.node->path() << (row.namedFiles ? " (named files)" : "") << " "
             << row.size << " " << std::setprecision(12) << row.fraction;
        out.push_back(line.str());
    }
    return out;
}

// After a move to the Trash, every scope ranks in every size mode what it
// ranks on a fresh scan of the disk: on real hard links, a file with a name
// in V/a (the smaller path, which the scan charges with its bytes) and one in
// V/b, beside plain files. When the carrying name moves, alone or with its
// folder, the name left carries the file's bytes and is listed with them,
// and its folders rank by them; when the other name moves, no folder frees
// the file any more, and V ranks by what it frees now.
TEST_F(BarsViewTest, AfterAMoveEveryScopeRanksAsAFreshScanOfTheDisk) {
    const struct {
        const char* name;
        std::vector<std::string> moves;  // relative to the scanned home, in order
    } cases[] = {
        {"the carrying name moved", {"V/a/film.mkv"}},
        {"the other name moved", {"V/b/film.mkv"}},
        {"the folder holding the carrying name moved", {"V/a"}},
        {"the folder holding the other name moved", {"V/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a disk of its own, so a move made by one case cannot show up in the scan
        // of the next.
        testing::TempDir dir;
        dir.allocated("home/V/a/film.mkv", 300'000);
        dir.hardlink("home/V/a/film.mkv", "home/V/b/film.mkv");
        dir.allocated("home/V/b/note.txt", 20'000);
        dir.allocated("home/C/clip.bin", 200'000);
        dir.allocated("home/D/doc.bin", 100'000);
        dir.mkdir("Trash/files");
        const std::string home = dir / "home";
        auto scanned = ScanEngine(home, ScanOptions{}, true).run();
        ASSERT_TRUE(scanned.ok());
        // What the row before moved went with its tree, as when a scan starts.
        model->cleanup().resetRemoved();
        model->scanRoad().adopt(std::make_shared<const ScanResult>(std::move(*scanned)));
        // The fixture's root has to follow the adopted scan, because makeView() falls back to it
        // and would otherwise rank the tree of the previous case.
        root = model->scanRoad().scanRoot();
        // The link index is built apart from adopt(), so the moves wait until the tree has it. The
        // expected rows depend on which name of film.mkv is left.
        ASSERT_TRUE(waitUntil([&] { return root->tree()->builtLinkIndex() != nullptr; }));
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            testing::trashThroughModel(*model, node(c.moves[i]));
            // The removed set was reset for this case, so the count after move i is i + 1.
            ASSERT_TRUE(waitUntil([&] { return model->cleanup().removedNodes().count() == i + 1; }));
            const std::string from = home + "/" + c.moves[i];
            const std::string to = dir / ("Trash/files/moved-" + std::to_string(i));
            // The rename does on the disk what the model has recorded. The target lies beside
            // home, outside the scanned folder but in the same temporary directory. The file is
            // moved and not deleted, so film.mkv still has two links, of which the fresh scan can
            // find one at most.
            ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
        }
        auto fresh = ScanEngine(home, ScanOptions{}, true).run();
        ASSERT_TRUE(fresh.ok());
        const NodeRef freshRoot = fresh->root;

        // The root and V are both ranked: from V the two folders holding the names are children,
        // from the root they only count towards V's size.
        for (const std::string focus : {"", "V"}) {
            auto view = makeView(focus.empty() ? root : node(focus));
            const NodeRef freshFocus =
                focus.empty() ? freshRoot : NodeRef(freshRoot, freshRoot->node(home + "/" + focus));
            ASSERT_TRUE(freshFocus);
            for (const SizeMode mode : kAllSizeModes) {
                model->mirrors().setSizeMode(mode);
                for (const auto& scope : caseTable<BarsScope>()) {
                    model->navigation().setBarsScope(scope.value);
                    settle(*view);
                    SCOPED_TRACE(::testing::Message() << "focus \"" << focus << "\", " << rawValue(mode) << ", "
                                                      << rawValue(scope.value));
                    // The expected rows come straight from the layout, on the fresh tree with
                    // nothing removed, with the same limit, size mode and scope as the view. The
                    // view has to reach them from the old tree and its removed set.
                    const auto expected = RankedLayout::topItems(freshFocus, BarsView::kLimit, mode,
                                                                 rankedMode(scope.value), RemovedNodes::none());
                    EXPECT_EQ(described(view->rowsModel()->rows()), described(expected));
                }
            }
        }
    }
}

TEST_F(BarsViewTest, FiftyRowsOfALargerFolderAndAWholeFocusIsAFullShare) {
    TreeBuilder builder("/many");
    // The files have 1000 to 1059 bytes and only has 5000, which makes 61 children for 50 rows.
    // Ranked by size, only comes first and f59 down to f11 fill the other 49.
    for (int i = 0; i < 60; ++i) builder.file("f" + std::to_string(i), 1000 + i);
    builder.file("only/one.bin", 5000);
    show(builder);
    auto view = makeView();
    ASSERT_EQ(view->rowsModel()->rows().size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(view->rowsModel()->rows()[i].rank, i + 1);

    view->setFocusNode(node("only"));
    settle(*view);
    ASSERT_EQ(view->rowsModel()->rows().size(), 1u);
    // The folder's one file has all of its 5000 bytes, so its share is 5000 / 5000.
    EXPECT_DOUBLE_EQ(view->rowsModel()->rows()[0].fraction, 1.0);
}

TEST_F(BarsViewTest, EmptyTextWithoutRowsInTheChildrenAndLargestFilesScopes) {
    TreeBuilder builder("/bare");
    builder.folder("a");
    // A folder whose one file is empty has no bytes either, so neither scope finds anything to
    // list.
    builder.file("b/zero", 0);
    show(builder);
    for (BarsScope scope : {BarsScope::children, BarsScope::largestFiles}) {
        model->navigation().setBarsScope(scope);
        auto view = makeView();
        EXPECT_TRUE(view->rowsModel()->rows().empty());
        EXPECT_TRUE(view->showsEmptyText()) << rawValue(scope);
        EXPECT_EQ(BarsView::emptyText(), "Nothing obvious to reclaim here.");
    }
}

TEST_F(BarsViewTest, DoubleClickSelectsAFileDrillsAFolderSelectsAnEmptyFolder) {
    TreeBuilder builder("/dc");
    builder.file("full/x.bin", 5000);
    builder.file("file.bin", 3000);
    // A folder with bytes but no child nodes: an empty folder to drill.
    builder.collapsedFolder("hollow", 1000, 3, 0);
    show(builder);
    auto view = makeView();
    ASSERT_EQ(names(*view), (std::vector<std::string>{"full", "file.bin", "hollow"}));
    // The signal is emitted directly, so the test covers what the view does with a double click
    // and needs no mouse events.
    auto doubleClick = [&](int row) { emit view->list()->doubleClicked(view->rowsModel()->index(row)); };
    doubleClick(1);
    EXPECT_EQ(model->navigation().selection(), node("file.bin"));
    EXPECT_EQ(model->navigation().focus(), root);
    doubleClick(2);
    EXPECT_EQ(model->navigation().selection(), node("hollow"));
    EXPECT_EQ(model->navigation().focus(), root);
    // The drill comes last because it moves the focus the earlier checks expect at the root. It
    // also has a selection to clear, since hollow is still selected from the step before.
    doubleClick(0);
    EXPECT_EQ(model->navigation().focus(), node("full"));
    EXPECT_EQ(model->navigation().selection(), nullptr);
}

TEST_F(BarsViewTest, SelectionBindingBothWays) {
    auto view = makeView();
    model->navigation().setSelection(node("song.mp3"));
    const int songRow = view->rowsModel()->rowOf(node("song.mp3").get());
    // A node without a row gives a negative number, which would make an invalid index below.
    ASSERT_GE(songRow, 0);
    EXPECT_TRUE(view->list()->selectionModel()->isSelected(view->rowsModel()->index(songRow)));
    // A node that is no row: no row selected, the model keeps it.
    model->navigation().setSelection(node("big/notes.txt"));
    EXPECT_TRUE(view->list()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(model->navigation().selection(), node("big/notes.txt"));
    // A click selects the row's node; clearing the list clears the model.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, centreOfRow(*view, 0));
    EXPECT_EQ(model->navigation().selection(), node("big"));
    view->list()->clearSelection();
    EXPECT_EQ(model->navigation().selection(), nullptr);
}

TEST_F(BarsViewTest, TheQueueRepaintsTheRowsWithoutRanking) {
    auto view = makeView();
    // The spy starts after the first ranking has arrived, so it counts only what the queue causes.
    QSignalSpy repaints(view->rowsModel(), &QAbstractItemModel::dataChanged);
    const int rankings = view->rankings();
    model->cleanup().enqueue(node("song.mp3"));
    EXPECT_GE(repaints.count(), 1);
    EXPECT_TRUE(model->cleanup().isQueued(*node("song.mp3")));
    EXPECT_EQ(view->rankings(), rankings);
}

TEST_F(BarsViewTest, TheFlagShowsOnlyWhileAMatchingFilterIsEnabled) {
    TreeBuilder builder("/flags");
    builder.file("node_modules/lib.js", 5000);
    builder.file("plain.bin", 3000);
    show(builder);
    auto view = makeView();
    QWidget* viewport = view->list()->viewport();
    const QImage plain = viewport->grab().toImage();
    const int rankings = view->rankings();

    model->navigation().setEnabledFilters({"node"});
    // Shows that the filter matches the folder, so equal pictures below would mean that the flag
    // was not painted.
    ASSERT_TRUE(model->navigation().highlightIndex().isHighlighted(node("node_modules")));
    const QImage flagged = viewport->grab().toImage();
    EXPECT_NE(flagged, plain);

    model->navigation().setEnabledFilters({});
    // The picture has to return pixel for pixel, and the ranking count shows that painting alone
    // did it.
    EXPECT_EQ(viewport->grab().toImage(), plain);
    EXPECT_EQ(view->rankings(), rankings);
}

TEST_F(BarsViewTest, ANewScanLetsGoOfTheRows) {
    auto view = makeView();
    ASSERT_FALSE(view->rowsModel()->rows().empty());
    // The folder does not exist, so no new rows can arrive to hide old ones. There is no settling
    // either: rows and focus have to be gone as soon as scan() returns.
    model->scanRoad().scan(ScanTarget::folder("/nonexistent-tarnwick-folder"));
    EXPECT_TRUE(view->rowsModel()->rows().empty());
    EXPECT_EQ(view->focusNode(), nullptr);
}

}  // namespace
}  // namespace tarnwick
