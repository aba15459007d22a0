// Folder columns: the chain of columns a click opens and closes, what a
// column lists under each size mode, which columns list again after a move
// to the Trash, and the marked rows.
#include "AppSupport/QuietModel.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "AppSupport/BackgroundDrain.h"
#include "Support/TempDir.h"
#include "Tarnwick/Views/Visualizations/NodeListView.h"
#include "TarnwickCore/Reclaim/EmptiedNames.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

// Each test starts with the small tree from the constructor already in the model. The helpers turn
// a column's rows or the open chain into plain name lists, so an expectation compares order and
// content in one step.
class FoldersViewTest : public testing::VisualizationFixture {
  protected:
    // The sizes fix the order the tests expect: docs sums to 650,000 (deep 600,000 plus memo.txt
    // 50,000), then media at 300,000 and file.bin at 200,000. The two children without bytes tell
    // the size modes apart.
    FoldersViewTest() {
        TreeBuilder builder("/scan");
        builder.file("docs/deep/report.pdf", 500'000);
        builder.file("docs/deep/old.pdf", 100'000);
        builder.file("docs/memo.txt", 50'000);
        builder.file("media/song.mp3", 300'000);
        builder.file("file.bin", 200'000);
        builder.file("blank.txt", 0, {.allocatedSize = 0});
        builder.folder("vacant");
        show(builder);
    }

    // The view is built on whatever root is at the time of the call, so a test that shows another
    // tree or adopts a scan must do that first. The fixed size and show() give the rows the
    // geometry that the mouse tests click on.
    std::unique_ptr<FoldersView> makeView() {
        auto view = std::make_unique<FoldersView>(context, parts(), root);
        view->resize(900, 400);
        view->show();
        return view;
    }

    static std::vector<std::string> names(const FolderColumn& column) {
        std::vector<std::string> result;
        for (const FileNode* child : column.rowsModel()->children()) result.emplace_back(child->name());
        return result;
    }

    // The scan root's name is its whole path while deeper folders have bare names, so an open docs
    // column reads as "/scan", "docs".
    static std::vector<std::string> chainNames(const FoldersView& view) {
        std::vector<std::string> result;
        for (const NodeRef& folder : view.chain()) result.emplace_back(folder->name());
        return result;
    }
};

TEST_F(FoldersViewTest, ClicksOpenAndCloseColumns) {
    auto view = makeView();
    // The steps share one view, and each starts from the chain the one before it left. Clicking
    // file.bin in column 0 therefore has to close both docs and deep, and a click on the childless
    // vacant must close media without opening a column of its own.
    const struct {
        std::size_t column;
        const char* clicked;
        std::vector<std::string> chain;
    } steps[] = {
        {0, "docs", {"/scan", "docs"}},
        {1, "docs/deep", {"/scan", "docs", "deep"}},
        {0, "file.bin", {"/scan"}},
        {0, "media", {"/scan", "media"}},
        {0, "vacant", {"/scan"}},
    };
    for (const auto& step : steps) {
        FolderColumn* column = view->columnAt(step.column);
        ASSERT_NE(column, nullptr) << step.clicked;
        // A negative row means the column does not list the node. The test stops there, because
        // the click position below is computed from this row.
        const int row = column->rowsModel()->rowOf(node(step.clicked).get());
        ASSERT_GE(row, 0) << step.clicked;
        QTest::mouseClick(column->list()->viewport(), Qt::LeftButton, {},
                          column->list()->visualRect(column->rowsModel()->index(row)).center());
        EXPECT_EQ(chainNames(*view), step.chain) << step.clicked;
        EXPECT_EQ(model->navigation().selection(), node(step.clicked));
        // A chain longer than the clicked column's position plus one means the click opened a
        // column to its right. For docs in column 0 that is 2 > 1. For file.bin it is 1 > 1, so no
        // folder is expected to be chosen.
        if (step.chain.size() > step.column + 1) {
            EXPECT_TRUE(column->isMarked(node(step.clicked).get()));
            EXPECT_EQ(column->chosen(), node(step.clicked));
        }
    }
    // A new focus starts the chain over at that folder: docs becomes the first column instead of
    // following /scan.
    view->setFocusNode(node("docs"));
    EXPECT_EQ(chainNames(*view), std::vector<std::string>{"docs"});
}

TEST_F(FoldersViewTest, ADoubleClickOnAFolderInALaterColumnDrillsIntoIt) {
    auto view = makeView();
    // The host hands the view every new focus.
    QObject::connect(&model->navigation(), &NavigationModel::focusChanged, view.get(), [&] { view->setFocusNode(model->navigation().focus()); });
    view->selectInColumn(0, node("docs"));
    FolderColumn* docs = view->columnAt(1);
    const QModelIndex deep = docs->rowsModel()->index(docs->rowsModel()->rowOf(node("docs/deep").get()));
    // The click goes to a point in the viewport, so the row has to lie wholly inside it first. The
    // layout may need the event loop to run before that is true.
    ASSERT_TRUE(waitUntil([&] { return docs->list()->viewport()->rect().contains(docs->list()->visualRect(deep)); }));
    // Through the list's own event, so the column that drills is let go of
    // while its event is under way.
    QWidget* viewport = docs->list()->viewport();
    // The position is worked out once, before any click, and serves both the plain click and the
    // double click.
    const QPointF at = docs->list()->visualRect(deep).center();
    // As with a real mouse, a plain click comes before the double click. It selects docs/deep,
    // which is why the cleared selection checked at the end is a result of the drill.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at.toPoint());
    QMouseEvent press(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QCoreApplication::sendEvent(viewport, &press);
    // Work put off until after the event runs here. From this point on the test reads only the
    // model and the view, since docs and its viewport belong to a column the drill let go of.
    drainDueTimers();
    EXPECT_EQ(model->navigation().focus(), node("docs/deep"));
    EXPECT_EQ(chainNames(*view), std::vector<std::string>{"deep"});
    EXPECT_EQ(model->navigation().selection(), nullptr);
}

TEST_F(FoldersViewTest, AColumnOfTheSameFolderKeepsItsRows) {
    auto view = makeView();
    view->selectInColumn(0, node("docs"));
    FolderColumn* docs = view->columnAt(1);
    // The count is taken once docs is open, so any later increase would come from the two
    // selections below, which open and then close the column to its right.
    const int rebuilds = docs->rebuilds();
    view->selectInColumn(1, node("docs/deep"));
    view->selectInColumn(1, node("docs/memo.txt"));
    EXPECT_EQ(view->columnAt(1), docs);
    EXPECT_EQ(docs->rebuilds(), rebuilds);
}

TEST_F(FoldersViewTest, ChildrenFollowTheSizeMode) {
    auto view = makeView();
    FolderColumn* first = view->columnAt(0);
    // Apparent, nothing removed: the stored order, zero-byte children last.
    EXPECT_EQ(names(*first), (std::vector<std::string>{"docs", "media", "file.bin", "blank.txt", "vacant"}));
    // Under allocated size the children are ranked and those that count for nothing drop out, so
    // five rows become three. The same column object is read before and after.
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(names(*first), (std::vector<std::string>{"docs", "media", "file.bin"}));

    view->setFocusNode(node("vacant"));
    EXPECT_TRUE(view->columnAt(0)->showsEmptyText());
}

// A large folder is ranked on a worker: the same rows as at once, and a
// newer listing replaces a pending one.
TEST_F(FoldersViewTest, ALargeFolderIsRankedOnAWorker) {
    model->mirrors().setSizeMode(SizeMode::allocated);
    FolderColumn column(context, parts(), root);
    // With the default threshold these few children are ranked during construction, so the names
    // can be read without waiting. They are the reference for the worker's result.
    const std::vector<std::string> atOnce = names(column);
    ASSERT_EQ(atOnce, (std::vector<std::string>{"docs", "media", "file.bin"}));

    // A threshold of zero sends even this small folder to the worker whenever its children need
    // ranking.
    column.setWorkerThreshold(0);
    model->mirrors().setSizeMode(SizeMode::apparent);  // the stored order: at once
    column.rebuildChildren();
    EXPECT_FALSE(column.rowsPending());
    model->mirrors().setSizeMode(SizeMode::allocated);
    column.rebuildChildren();
    EXPECT_TRUE(column.rowsPending());
    // The move happens while a listing that still counts media is pending. The rebuild after it
    // must win, so the final rows may not contain media, whichever ranking finishes first.
    testing::trashThroughModel(*model, node("media"));
    column.rebuildChildren();
    ASSERT_TRUE(waitUntil([&] { return !column.rowsPending(); }));
    EXPECT_EQ(names(column), (std::vector<std::string>{"docs", "file.bin"}));
    EXPECT_FALSE(column.showsEmptyText());
}

TEST_F(FoldersViewTest, FiveHundredRowsOfALargerFolder) {
    TreeBuilder builder("/wide");
    // The sizes run from 100 to 619, so f519 is the largest and 20 files fall beyond the 500 rows.
    // Cutting to 500 in build order before ranking would lose f519, which the last check expects
    // in front.
    for (int i = 0; i < 520; ++i) builder.file("f" + std::to_string(i), 100 + i);
    show(builder);
    auto view = makeView();
    EXPECT_EQ(view->columnAt(0)->rowsModel()->children().size(), 500u);
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(view->columnAt(0)->rowsModel()->children().size(), 500u);
    EXPECT_EQ(view->columnAt(0)->rowsModel()->children().front()->name(), "f519");
}

TEST_F(FoldersViewTest, ASizeModeSwitchRelistsEveryColumnAndKeepsTheChain) {
    auto view = makeView();
    view->selectInColumn(0, node("docs"));
    view->selectInColumn(1, node("docs/deep"));
    std::vector<int> before;
    for (FolderColumn* column : view->columns()) before.push_back(column->rebuilds());
    model->mirrors().setSizeMode(SizeMode::allocated);
    ASSERT_EQ(view->chain().size(), 3u);
    // Exactly one more rebuild per column: none would leave old figures on screen, and two would
    // mean the same listing was made twice.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(view->columnAt(i)->rebuilds(), before[i] + 1) << i;
}

TEST_F(FoldersViewTest, ATrashedItemRelistsOnlyTheColumnsItReaches) {
    auto view = makeView();
    view->selectInColumn(0, node("docs"));
    view->selectInColumn(1, node("docs/deep"));
    // Selecting a file opens no further column, so the chain stays at three, with the selected
    // item inside the folder that is about to go.
    view->selectInColumn(2, node("docs/deep/old.pdf"));
    ASSERT_EQ(view->chain().size(), 3u);
    const QString docsSize = view->columnAt(1)->headerSizeText();
    auto rebuilds = [&] {
        std::vector<int> counts;
        for (FolderColumn* column : view->columns()) counts.push_back(column->rebuilds());
        return counts;
    };

    // Trash the deep folder: its own column and those above it list again.
    const std::vector<int> start = rebuilds();
    testing::trashThroughModel(*model, node("docs/deep"));
    EXPECT_EQ(rebuilds(), (std::vector<int>{start[0] + 1, start[1] + 1, start[2] + 1}));
    EXPECT_EQ(names(*view->columnAt(1)), std::vector<std::string>{"memo.txt"});
    // The folder shrinks by what went, as a rescan would show it.
    EXPECT_NE(view->columnAt(1)->headerSizeText(), docsSize);
    EXPECT_EQ(view->columnAt(1)->headerSizeText(),
              QString::fromStdString(ByteFormatter::compact(model->size(*node("docs")))));
    EXPECT_TRUE(view->columnAt(2)->showsEmptyText());
    EXPECT_EQ(view->columnAt(2)->headerSizeText(), "0");

    // A later removal elsewhere changes nothing of docs and deep: only the
    // root's column, whose figures it moved, lists again.
    const std::vector<int> next = rebuilds();
    // media has no open column, so the root's is the only one in the chain that holds the song.
    testing::trashThroughModel(*model, node("media/song.mp3"));
    EXPECT_EQ(rebuilds(), (std::vector<int>{next[0] + 1, next[1], next[2]}));
}

// B holds one name of a file whose other name, in A, carries its bytes (the
// scan charges the smaller path). Nothing of B's moves, yet what happens to
// A's name changes what B counts for: its column reads it as the model and a
// fresh scan of the disk do, header and rows.
TEST_F(FoldersViewTest, AColumnReadsWhatANameElsewhereLeftIt) {
    const struct {
        const char* label;
        SizeMode mode;
        bool emptied;  // the Trash is emptied after the move
    } cases[] = {
        {"A's name moves: B's name takes the bytes", SizeMode::apparent, false},
        {"A's name moves: B's name takes the blocks", SizeMode::allocated, false},
        {"Empty Trash deletes A's name: B's name frees the file", SizeMode::reclaimable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDir dir;
        dir.allocated("home/A/film.mkv", 400'000);
        dir.hardlink("home/A/film.mkv", "home/B/film.mkv");
        dir.allocated("home/B/notes.txt", 4'000);
        // The Trash lies beside home, outside the scanned folder, so a later scan no longer meets
        // the moved name. The rename keeps the file itself, so its link in B still shares the same
        // data.
        dir.mkdir("Trash");
        // A fatal assertion cannot be used in a lambda that returns a value, so a failed scan is
        // reported here and returned as null, and the callers stop on it.
        const auto scan = [&] {
            auto result = ScanEngine(dir / "home", ScanOptions{}, true).run();
            EXPECT_TRUE(result.ok());
            return result.ok() ? std::make_shared<const ScanResult>(std::move(*result)) : nullptr;
        };
        const auto scanned = scan();
        ASSERT_TRUE(scanned);
        model->scanRoad().adopt(scanned);
        // root has to follow the adopted scan before makeView, which builds the view from it.
        root = model->scanRoad().scanRoot();
        model->mirrors().setSizeMode(c.mode);
        auto view = makeView();
        view->selectInColumn(0, node("B"));
        ASSERT_TRUE(testing::drainBackgroundWork());

        // The move as the queue records a move's answer.
        ASSERT_EQ(::rename((dir / "home/A/film.mkv").c_str(), (dir / "Trash/film.mkv").c_str()), 0);
        model->cleanup().recordMoved({}, {node("A/film.mkv")});
        ASSERT_TRUE(testing::drainBackgroundWork());
        ASSERT_TRUE(model->cleanup().removedNodes().containsExactly(*node("A/film.mkv")));
        if (c.emptied) {
            std::filesystem::remove(dir / "Trash/film.mkv");
            // The count is read before the names are counted again, so the wait below notices the
            // change even if it arrives at once.
            const std::uint64_t before = model->cleanup().removedNodesChangeCount();
            model->cleanup().countNames(namesCountedAgain(root, model->cleanup().removedNodes(), {}));
            ASSERT_TRUE(waitUntil([&] { return model->cleanup().removedNodesChangeCount() != before; }));
        }

        const auto fresh = scan();
        ASSERT_TRUE(fresh);
        // The fresh scan has its own nodes, separate from those the view shows, so the comparison
        // goes by name and size and not by pointer.
        const FileNode* freshB = fresh->root->node(dir / "home/B");
        ASSERT_NE(freshB, nullptr);
        FolderColumn* column = view->columnAt(1);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->headerSizeText().toStdString(), ByteFormatter::compact(freshB->countedSize(c.mode)));
        EXPECT_EQ(column->headerSizeText().toStdString(), ByteFormatter::compact(model->size(*node("B"))));
        // The rows, largest first, with what each counts for.
        std::vector<std::pair<std::string, std::int64_t>> rows;
        for (const FileNode* child : column->rowsModel()->children())
            rows.emplace_back(child->name(), model->size(*child));
        std::vector<std::pair<std::string, std::int64_t>> expected;
        for (const FileNode* child : freshB->children())
            expected.emplace_back(child->name(), child->countedSize(c.mode));
        // Stable sorting keeps children of equal size in the scan's order. Under apparent size
        // film.mkv, now charged to B with 400,000, comes before notes.txt with 4,000.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        EXPECT_EQ(rows, expected);
    }
}

TEST_F(FoldersViewTest, ARemovalOutsideAColumnLeavesItAlone) {
    auto view = makeView();
    view->selectInColumn(0, node("media"));
    const int media = view->columnAt(1)->rebuilds();
    testing::trashThroughModel(*model, node("file.bin"));
    EXPECT_EQ(view->columnAt(1)->rebuilds(), media);
    // A removed child: the column is ranked, so the zero-byte ones go too.
    EXPECT_EQ(names(*view->columnAt(0)), (std::vector<std::string>{"docs", "media"}));
}

TEST_F(FoldersViewTest, TheNextFolderStaysMarkedWhileTheModelSelectsAnother) {
    auto view = makeView();
    view->selectInColumn(0, node("docs"));
    // song.mp3 has no row in column 0, where docs is the folder the next column shows. The mark
    // stays on docs and does not move to the song's parent.
    model->navigation().setSelection(node("media/song.mp3"));
    EXPECT_TRUE(view->columnAt(0)->isMarked(node("docs").get()));
    EXPECT_FALSE(view->columnAt(0)->isMarked(node("media").get()));
    // file.bin does have a row in column 0, so here the selection itself is marked.
    model->navigation().setSelection(node("file.bin"));
    EXPECT_TRUE(view->columnAt(0)->isMarked(node("file.bin").get()));
}

TEST_F(FoldersViewTest, TheLastColumnIsBroughtIntoView) {
    TreeBuilder builder("/chain");
    builder.file("a/b/c/d/e/f.bin", 10);
    show(builder);
    auto view = makeView();
    for (const char* next : {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e"}) {
        // The last open column is the one to select in: index 0 for "a", then one further on each
        // pass, up to six columns with the root's.
        view->selectInColumn(view->chain().size() - 1, node(next));
    }
    ASSERT_EQ(view->chain().size(), 6u);
    ASSERT_TRUE(waitUntil([&] { return view->horizontalScrollBar()->value() > 0; }));
    // The column's geometry does not include scrolling, so the scroll offset is subtracted to get
    // its place in the viewport before its right edge is compared with the width.
    const QRect last = view->columnAt(5)->geometry().translated(-view->horizontalScrollBar()->value(), 0);
    EXPECT_LE(last.right(), view->viewport()->width());
}

}  // namespace
}  // namespace tarnwick
