// The table: rows, sorting, removed children, size modes, the cells' texts,
// the selection of several rows and the one the model keeps, double clicks, the flag without a rebuild, and late
// icons after a re-sort.
#include "AppSupport/QuietModel.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <set>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Visualizations/FileTableDelegate.h"
#include "TarnwickViewsTests/Components/MenuLetters.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

class FileTableViewTest : public testing::VisualizationFixture {
  protected:
    FileTableViewTest() {
        TreeBuilder builder("/scan");
        builder.file("alpha.txt", 100, {.allocatedSize = 8192, .modificationSeconds = 700'000'000});
        builder.file("Zeta.txt", 100, {.allocatedSize = 4096});
        builder.file("beta/inner.txt", 300, {.allocatedSize = 4096});
        builder.file("beta/more.txt", 10, {.allocatedSize = 4096});
        builder.file("gamma.bin", 50, {.allocatedSize = 100'000});
        show(builder);
        view = std::make_unique<FileTableView>(context, parts(), root);
        view->resize(900, 400);
        view->show();
    }

    QStringList names() const {
        QStringList result;
        for (const auto& row : view->tableModel()->rows()) {
            result << QString::fromStdString(view->tableModel()->nameText(row));
        }
        return result;
    }
    QString cell(const std::string& relative, int column) const {
        FileTableModel* rows = view->tableModel();
        return rows->index(rows->rowOf(node(relative).get()), column).data().toString();
    }
    void clickHeader(int column) {
        QHeaderView* header = view->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }

  public:
    void resizeColumn(int column, int width) { view->horizontalHeader()->resizeSection(column, width); }
    void sortByName() { clickHeader(FileTableModel::name); }
    // The queue's record of a move, with no event turned in between, so that
    // the kept cells are those of the moment of the move.
    void removeBeta() { model->cleanup().recordMoved({FileURL{node("beta")->path(), true}}, {node("beta")}); }
    void enableFilter() { model->navigation().setEnabledFilters({"node"}); }
    void grabView() { view->grab(); }
    void advanceClock(std::chrono::hours by) { clock->advance(by); }

  protected:
    std::unique_ptr<FileTableView> view;
};

TEST_F(FileTableViewTest, SizeOrderWithTiesInTreeOrder) {
    // "Zeta.txt" comes before "alpha.txt" in the tree (plain order).
    EXPECT_EQ(names(), (QStringList{"beta", "Zeta.txt", "alpha.txt", "gamma.bin"}));
}

TEST_F(FileTableViewTest, NameSortsByPlainOrderAndASecondClickReverses) {
    clickHeader(FileTableModel::name);
    EXPECT_EQ(names(), (QStringList{"Zeta.txt", "alpha.txt", "beta", "gamma.bin"}));
    clickHeader(FileTableModel::name);
    EXPECT_EQ(names(), (QStringList{"gamma.bin", "beta", "alpha.txt", "Zeta.txt"}));
    EXPECT_EQ(view->horizontalHeader()->sortIndicatorSection(), FileTableModel::name);
    // The bar does not sort.
    clickHeader(FileTableModel::bar);
    EXPECT_EQ(names(), (QStringList{"gamma.bin", "beta", "alpha.txt", "Zeta.txt"}));
}

TEST_F(FileTableViewTest, ARemovedChildReadsZeroAndSortsLast) {
    testing::trashThroughModel(*model, node("beta"));
    EXPECT_EQ(names().back(), "beta");
    EXPECT_EQ(cell("beta", FileTableModel::size), "0 bytes");
    EXPECT_EQ(cell("beta", FileTableModel::percent), "0.0%");
}

// A folder's Items count what is left in it: each moved child leaves the
// count, and an emptied folder reads 0.
TEST_F(FileTableViewTest, TheItemsColumnCountsWhatIsLeftAfterEachMove) {
    const struct {
        const char* moved;  // null: nothing yet
        const char* items;  // beta's Items
    } steps[] = {
        {nullptr, "2"},
        {"beta/inner.txt", "1"},
        {"beta/more.txt", "0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.moved != nullptr ? step.moved : "nothing moved");
        if (step.moved != nullptr) testing::trashThroughModel(*model, node(step.moved));
        EXPECT_EQ(cell("beta", FileTableModel::items).toStdString(), step.items);
    }
}

TEST_F(FileTableViewTest, ASizeModeSwitchResorts) {
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(names(), (QStringList{"gamma.bin", "beta", "alpha.txt", "Zeta.txt"}));
}

TEST_F(FileTableViewTest, CellsShowDashesAndRelativeDates) {
    EXPECT_EQ(cell("alpha.txt", FileTableModel::items), "—");
    EXPECT_EQ(cell("beta", FileTableModel::items), "2");
    EXPECT_EQ(cell("Zeta.txt", FileTableModel::modified), "—");
    EXPECT_NE(cell("alpha.txt", FileTableModel::modified), "—");
    EXPECT_FALSE(cell("alpha.txt", FileTableModel::modified).isEmpty());
    EXPECT_EQ(cell("beta", FileTableModel::kind), "Folder");
    EXPECT_EQ(view->tableModel()->headerData(FileTableModel::bar, Qt::Horizontal).toString(), "");
}

// A name is shown as written, on one line: a control that would reorder it
// ("\u202Enoitacilppa-dlo" reads "old-application") or break it shows as a
// mark, in the cell and in its tooltip.
class FileTableNamesTest : public testing::VisualizationFixture {};

TEST_F(FileTableNamesTest, ControlsInANameShowAsMarks) {
    TreeBuilder builder("/scan");
    builder.file("\u202Enoitacilppa-dlo", 20);
    builder.file("a\u2067b\u200Fc", 15);
    builder.file("two\nlines", 10);
    show(builder);
    FileTableView view(context, parts(), root);
    const struct {
        std::string name;
        QString shown;
    } cases[] = {
        {"\u202Enoitacilppa-dlo", "\uFFFDnoitacilppa-dlo"},
        {"a\u2067b\u200Fc", "a\uFFFDb\uFFFDc"},
        {"two\nlines", "two\u240Alines"},
    };
    FileTableModel* rows = view.tableModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QModelIndex index = rows->index(rows->rowOf(node(c.name).get()), FileTableModel::name);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.shown);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), c.shown);
    }
}

TEST_F(FileTableViewTest, OneRowIsTheModelsSelection) {
    FileTableModel* rows = view->tableModel();
    view->selectionModel()->select(rows->index(rows->rowOf(node("gamma.bin").get()), 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(model->navigation().selection(), node("gamma.bin"));
    model->navigation().setSelection(node("beta"));
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), rows->rowOf(node("beta").get()));
    model->navigation().setSelection(node("beta/inner.txt"));  // not a row: nothing highlighted
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
}

// Ctrl and Shift keep several rows selected; the model keeps the current row
// while it is selected, else the topmost selected row, and a re-sort keeps
// them all.
TEST_F(FileTableViewTest, SeveralRowsStaySelectedAndTheModelKeepsTheCurrentOrTopmost) {
    FileTableModel* rows = view->tableModel();
    const auto rowOf = [&](const char* name) { return rows->rowOf(node(name).get()); };
    const auto click = [&](const char* name, Qt::KeyboardModifiers modifiers) {
        const QRect cell = view->visualRect(rows->index(rowOf(name), FileTableModel::kind));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    const auto selected = [&] {
        std::set<int> result;
        for (const QModelIndex& index : view->selectionModel()->selectedRows()) result.insert(index.row());
        return result;
    };
    // Size order: beta, Zeta.txt, alpha.txt, gamma.bin.
    click("alpha.txt", {});
    click("beta", Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::set<int>{rowOf("alpha.txt"), rowOf("beta")}));
    EXPECT_EQ(model->navigation().selection(), node("beta")) << "the current row";
    // Ctrl+click on the current row unselects it: the topmost selected stays.
    click("beta", Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::set<int>{rowOf("alpha.txt")}));
    EXPECT_EQ(model->navigation().selection(), node("alpha.txt"));
    // Shift extends from the row last clicked alone.
    click("alpha.txt", {});
    click("gamma.bin", Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::set<int>{rowOf("alpha.txt"), rowOf("gamma.bin")}));
    EXPECT_EQ(model->navigation().selection(), node("gamma.bin"));
    // The current row moved off the selection (Ctrl+Up moves without
    // selecting): the topmost selected row.
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(view->currentIndex().row(), rowOf("Zeta.txt"));
    EXPECT_EQ(model->navigation().selection(), node("alpha.txt"));

    // A re-sort keeps the rows selected, on their new places.
    clickHeader(FileTableModel::name);
    EXPECT_EQ(selected(), (std::set<int>{rowOf("alpha.txt"), rowOf("gamma.bin")}));
    EXPECT_EQ(model->navigation().selection(), node("alpha.txt"));
    // Space previews the kept node.
    QTest::keyClick(view.get(), Qt::Key_Space);
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.previewItem(0)->path, "/scan/alpha.txt");
    preview.close();
    // A selection made elsewhere is the table's one selected row.
    model->navigation().setSelection(node("Zeta.txt"));
    EXPECT_EQ(selected(), (std::set<int>{rowOf("Zeta.txt")}));
}

TEST_F(FileTableViewTest, DoubleClickDrillsAFolderRowAndIgnoresAFile) {
    FileTableModel* rows = view->tableModel();
    const QRect file = view->visualRect(rows->index(rows->rowOf(node("gamma.bin").get()), FileTableModel::kind));
    // The view acts on a double click only on the row its press was on.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, file.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, file.center());
    EXPECT_EQ(model->navigation().focus(), root);
    const QRect folder = view->visualRect(rows->index(rows->rowOf(node("beta").get()), FileTableModel::kind));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, folder.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, folder.center());
    EXPECT_EQ(model->navigation().focus(), node("beta"));
    view->setFocusNode(model->navigation().focus());
    EXPECT_EQ(names(), (QStringList{"inner.txt", "more.txt"}));
}

TEST_F(FileTableViewTest, MenuActsOnTheRowUnderThePointer) {
    FileTableModel* rows = view->tableModel();
    model->navigation().setSelection(node("beta"));
    const QRect file = view->visualRect(rows->index(rows->rowOf(node("gamma.bin").get()), FileTableModel::name));
    auto menu = view->makeMenu(file.center());
    QAction* trash = nullptr;
    for (QAction* action : menu->actions()) {
        if (withoutMnemonic(action->text()) == "Drill In") ADD_FAILURE() << "the selection's menu was shown";
        if (withoutMnemonic(action->text()) == "Move to Trash…") trash = action;
    }
    EXPECT_NE(trash, nullptr);
    auto empty = view->makeMenu(QPoint(5, view->viewport()->height() - 2));
    ASSERT_EQ(empty->actions().size(), 1);
    EXPECT_EQ(empty->actions()[0]->text(), "No item under the pointer");
}

TEST_F(FileTableViewTest, SpacePreviewsTheSelection) {
    // With nothing selected Space does nothing, not even select the current
    // row as the item view would.
    view->setCurrentIndex(view->tableModel()->index(1, FileTableModel::name));
    model->navigation().setSelection(nullptr);
    ASSERT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(model->navigation().selection(), nullptr);
    model->navigation().setSelection(node("alpha.txt"));
    QTest::keyClick(view.get(), Qt::Key_Space);
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.previewItem(0)->path, "/scan/alpha.txt");
}

TEST_F(FileTableViewTest, EnablingAFilterRepaintsWithoutARebuild) {
    QSignalSpy resets(view->tableModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view->tableModel(), &QAbstractItemModel::dataChanged);
    model->navigation().setEnabledFilters({"node"});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().column(), FileTableModel::name);
}

TEST_F(FileTableViewTest, ALateIconAfterAResortLandsOnItsPathsRow) {
    FileTableModel* rows = view->tableModel();
    clickHeader(FileTableModel::name);
    EXPECT_EQ(rows->rowOfPath("/scan/gamma.bin"), 3);
    EXPECT_EQ(rows->rowOfPath("/scan/beta"), 2);
    EXPECT_EQ(rows->rowOfPath("/scan/beta/inner.txt"), -1);
    EXPECT_EQ(rows->rowOfPath("/elsewhere/gamma.bin"), -1);
    ASSERT_NE(view->iconRequests(), nullptr);
    // The announcement reaches the row that shows the path now.
    emit view->iconRequests()->iconResolved(QByteArray("/scan/gamma.bin"), 15);
}

// A re-sort of the same folder moves the rows (a layout change): the view
// keeps its selection on the node, now on its new row, without a reset.
TEST_F(FileTableViewTest, AResortMovesTheSelectionWithItsRowWithoutAReset) {
    FileTableModel* rows = view->tableModel();
    model->navigation().setSelection(node("gamma.bin"));
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(rows, &QAbstractItemModel::layoutChanged);
    clickHeader(FileTableModel::name);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(layouts.count(), 1);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), rows->rowOf(node("gamma.bin").get()));
    EXPECT_EQ(model->navigation().selection(), node("gamma.bin"));
    // Removing a child changes its numbers with the order: the cells follow.
    testing::trashThroughModel(*model, node("beta"));
    EXPECT_EQ(cell("beta", FileTableModel::size), "0 bytes");
}

// The cells keep their texts, cut and laid out, between paints; whatever
// happened since (a narrower or wider column, a re-sort, a removal, a
// filter's flags, a later clock that changes the dates' texts, another font,
// the dark palette), they paint what a table made anew for that state
// paints.
// A change the kept cells must follow, named for the test's name.
struct KeptCellsChange {
    const char* name;
    void (*apply)(FileTableViewTest&);
};

class FileTableKeptCellsTest : public FileTableViewTest, public ::testing::WithParamInterface<KeptCellsChange> {};

TEST_P(FileTableKeptCellsTest, PaintAsAFreshTable) {
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    view->grab();  // the rows are kept from here on
    ASSERT_GT(qobject_cast<FileTableDelegate*>(view->itemDelegate())->laidOutRows(), 0u);
    GetParam().apply(*this);
    QCoreApplication::sendPostedEvents();  // font and palette changes reach the widgets
    const QImage kept = view->grab().toImage();
    FileTableView fresh(context, parts(), root);
    fresh.resize(view->size());
    fresh.show();
    for (int c = 0; c < FileTableModel::columnCount_; ++c) {
        fresh.horizontalHeader()->resizeSection(c, view->horizontalHeader()->sectionSize(c));
    }
    if (view->tableModel()->sortOrder() != fresh.tableModel()->sortOrder()) {
        emit fresh.horizontalHeader()->sectionClicked(view->tableModel()->sortOrder().front().column);
    }
    EXPECT_EQ(kept, fresh.grab().toImage());
    QApplication::setFont(font);
    QApplication::setPalette(palette);
}

INSTANTIATE_TEST_SUITE_P(
    FileTable, FileTableKeptCellsTest,
    ::testing::Values(
        KeptCellsChange{"NarrowerName", [](FileTableViewTest& t) { t.resizeColumn(FileTableModel::name, 70); }},
        KeptCellsChange{"NarrowerKind", [](FileTableViewTest& t) { t.resizeColumn(FileTableModel::kind, 40); }},
        KeptCellsChange{"NarrowerThenWiderName",
                        [](FileTableViewTest& t) {
                            t.resizeColumn(FileTableModel::name, 70);
                            t.grabView();
                            t.resizeColumn(FileTableModel::name, 400);
                        }},
        KeptCellsChange{"LaterClock", [](FileTableViewTest& t) { t.advanceClock(std::chrono::hours(24 * 365 * 3)); }},
        KeptCellsChange{"ItalicFont",
                        [](FileTableViewTest&) {
                            QFont italic = QApplication::font();
                            italic.setItalic(true);
                            QApplication::setFont(italic);
                        }},
        KeptCellsChange{"DarkPalette", [](FileTableViewTest&) { QApplication::setPalette(darkPalette()); }},
        KeptCellsChange{"SortByName", [](FileTableViewTest& t) { t.sortByName(); }},
        KeptCellsChange{"Removal", [](FileTableViewTest& t) { t.removeBeta(); }},
        KeptCellsChange{"Filter", [](FileTableViewTest& t) { t.enableFilter(); }}),
    [](const ::testing::TestParamInfo<KeptCellsChange>& info) { return std::string(info.param.name); });

// The columns start at their ideal widths (836 in all), give way towards
// their minimums (616) as the table narrows, and only then does it scroll
// sideways; the last column takes what is left over.
TEST_F(FileTableViewTest, ColumnsShrinkTowardsTheirMinimumsBeforeTheTableScrollsSideways) {
    const std::vector<int> ideal{280, 90, 56, 110, 60, 110, 130};
    const std::vector<int> minimum{180, 90, 56, 60, 60, 80, 90};
    const auto widths = [this] {
        std::vector<int> result;
        for (int c = 0; c < FileTableModel::columnCount_; ++c) result.push_back(view->columnWidth(c));
        return result;
    };
    const auto resizeViewport = [this](int width) {
        view->resize(width + view->width() - view->viewport()->width(), 400);
        QCoreApplication::processEvents();
        ASSERT_EQ(view->viewport()->width(), width);
    };

    resizeViewport(1000);
    std::vector<int> wide = widths();
    EXPECT_EQ(std::vector<int>(wide.begin(), wide.end() - 1), std::vector<int>(ideal.begin(), ideal.end() - 1));
    EXPECT_EQ(wide.back(), 1000 - 706);  // the last column stretches

    resizeViewport(700);
    const std::vector<int> fitted = widths();
    EXPECT_EQ(std::accumulate(fitted.begin(), fitted.end(), 0), 700);
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        EXPECT_LE(fitted[i], ideal[i]) << i;
        EXPECT_GE(fitted[i], minimum[i]) << i;
    }
    EXPECT_LT(fitted[FileTableModel::name], 280);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);

    resizeViewport(500);
    EXPECT_EQ(widths(), minimum);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 616 - 500);

    // Widening again brings the ideals back.
    resizeViewport(900);
    wide = widths();
    EXPECT_EQ(std::vector<int>(wide.begin(), wide.end() - 1), std::vector<int>(ideal.begin(), ideal.end() - 1));
}

// Names that share their first sixteen bytes, are not ASCII, are equal
// after normalization ("école" composed and decomposed) or are not UTF-8,
// and files without dates, sorted by the table model itself.
class FileTableSortTest : public testing::VisualizationFixture {
  protected:
    FileTableSortTest() {
        TreeBuilder builder("/sort");
        builder.file("Zed", 7, {.modificationSeconds = 500});
        builder.file("shared-prefix-0123456789-a.txt", 10);
        builder.file("shared-prefix-0123456789-b.txt", 10, {.modificationSeconds = 100});
        builder.file("e\xCC\x81" "cole", 20, {.modificationSeconds = 300});
        builder.file("\xC3\xA9" "cole", 5);
        builder.file("\xC3\xA9t\xC3\xA9", 30, {.modificationSeconds = 200});
        builder.file("\xFFraw", 2, {.modificationSeconds = 100});
        show(builder);
    }

    static QStringList namesOf(const FileTableModel& rows) {
        QStringList result;
        for (const auto& row : rows.rows()) result << QString::fromStdString(rows.nameText(row));
        return result;
    }
};

TEST_F(FileTableSortTest, HeaderClicksSortLongNonAsciiAndUndatedRowsInPlainOrder) {
    const QString zed = "Zed", sharedA = "shared-prefix-0123456789-a.txt", sharedB = "shared-prefix-0123456789-b.txt";
    const QString decomposed = QString::fromUtf8("e\xCC\x81" "cole"), composed = QString::fromUtf8("\xC3\xA9" "cole");
    const QString summer = QString::fromUtf8("\xC3\xA9t\xC3\xA9"), raw = QString::fromUtf8("\xEF\xBF\xBDraw");
    const struct {
        std::vector<FileTableModel::Column> clicks;
        QStringList expected;
    } cases[] = {
        // The two spellings of "école" tie by name: the larger comes first,
        // by the size order behind the name, either way round.
        {{FileTableModel::name}, {zed, sharedA, sharedB, decomposed, composed, summer, raw}},
        {{FileTableModel::name, FileTableModel::name}, {raw, summer, decomposed, composed, sharedB, sharedA, zed}},
        // No date is the oldest; equal dates fall back to the size order.
        {{FileTableModel::modified}, {sharedA, composed, sharedB, raw, summer, decomposed, zed}},
        {{FileTableModel::modified, FileTableModel::modified},
         {zed, decomposed, summer, sharedB, raw, sharedA, composed}},
        // Size first again after a descending name sort: equal sizes in
        // descending name order, not in tree order.
        {{FileTableModel::name, FileTableModel::name, FileTableModel::size, FileTableModel::size},
         {summer, decomposed, sharedB, sharedA, zed, composed, raw}},
    };
    // At once, and on a worker as for a large folder: the same order.
    for (const std::size_t threshold : {FileTableModel::kWorkerAbove, std::size_t{0}}) {
        for (const auto& c : cases) {
            FileTableModel rows(parts());
            rows.setWorkerThreshold(threshold);
            rows.setFocusNode(root);
            for (const FileTableModel::Column column : c.clicks) rows.clickColumn(column);
            ASSERT_TRUE(waitUntil([&] { return !rows.rowsPending(); }));
            EXPECT_EQ(namesOf(rows), c.expected)
                << c.clicks.size() << " clicks, first " << c.clicks.front() << ", threshold " << threshold;
        }
    }
}

// The default threshold sends a folder of 100,000 files to a worker (the other
// sort tests set their own threshold): a sort of that many rows on the GUI
// thread stalls the window.
using FileTableThresholdTest = testing::VisualizationFixture;

TEST_F(FileTableThresholdTest, AHundredThousandFilesSortOnAWorkerByDefault) {
    TreeBuilder builder("/many");
    for (int i = 0; i < 100'000; ++i) builder.file("f" + std::to_string(i), i % 977);
    show(builder);
    FileTableModel rows(parts());
    rows.setFocusNode(root);
    EXPECT_TRUE(rows.rowsPending()) << "sorted on the GUI thread";
    rows.clickColumn(FileTableModel::name);
    EXPECT_TRUE(rows.rowsPending()) << "re-sorted on the GUI thread";
    ASSERT_TRUE(waitUntil([&] { return !rows.rowsPending(); }));
    EXPECT_EQ(rows.rowCount(), 100'000);
}

// A large folder's rows come from a worker: the rows on screen stay until
// the new order arrives, a new folder's rows replace the old folder's at
// once, and the worker reads the removed set and size mode of its request.
TEST_F(FileTableViewTest, ALargeFolderSortsOnAWorker) {
    FileTableModel* rows = view->tableModel();
    rows->setWorkerThreshold(0);
    clickHeader(FileTableModel::name);
    EXPECT_TRUE(rows->rowsPending());
    EXPECT_EQ(names(), (QStringList{"beta", "Zeta.txt", "alpha.txt", "gamma.bin"}));
    ASSERT_TRUE(waitUntil([&] { return !rows->rowsPending(); }));
    EXPECT_EQ(names(), (QStringList{"Zeta.txt", "alpha.txt", "beta", "gamma.bin"}));

    // A newer request replaces a pending one.
    clickHeader(FileTableModel::size);
    clickHeader(FileTableModel::size);
    ASSERT_TRUE(waitUntil([&] { return !rows->rowsPending(); }));
    EXPECT_EQ(names(), (QStringList{"beta", "Zeta.txt", "alpha.txt", "gamma.bin"}));

    model->mirrors().setSizeMode(SizeMode::allocated);
    testing::trashThroughModel(*model, node("gamma.bin"));
    ASSERT_TRUE(waitUntil([&] { return !rows->rowsPending(); }));
    EXPECT_EQ(names(), (QStringList{"alpha.txt", "beta", "Zeta.txt", "gamma.bin"}));
    EXPECT_EQ(cell("gamma.bin", FileTableModel::size), "0 bytes");

    view->setFocusNode(node("beta"));
    EXPECT_TRUE(names().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !rows->rowsPending(); }));
    EXPECT_EQ(names(), (QStringList{"inner.txt", "more.txt"}));
}

}  // namespace
}  // namespace tarnwick
