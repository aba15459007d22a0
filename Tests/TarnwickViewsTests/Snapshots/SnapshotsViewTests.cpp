/*
 * Tests the snapshots screen from its small text and colour helpers up to the whole view driven by
 * mouse clicks. The first tests call the helpers and the changes table directly; the rest share a
 * fixture that joins a SnapshotsModel, a SnapshotsView and a temporary folder. Data goes from
 * seed(), which writes snapshots to that folder, through build(), which creates model and view
 * over it, to click(), which changes the choice of BEFORE and AFTER. Reading and comparing may run
 * on the fixture's thread pool, so drain() has to settle pool and GUI thread before results are
 * checked. Where stored snapshots are needed, seed() comes before build().
 */
#include "Tarnwick/Views/Snapshots/SnapshotsView.h"

#include <gtest/gtest.h>

#include <future>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QAbstractButton>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "AppSupport/Contrast.h"
#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/QuietModel.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Snapshots/SnapshotChanges.h"
#include "Tarnwick/Views/Snapshots/SnapshotList.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickViewsTests/Components/MenuLetters.h"

namespace tarnwick {
namespace {

using testing::flushGuiThread;
using testing::TempDir;
using testing::TreeBuilder;
using Kind = SnapshotDelta::Change::Kind;
using State = SnapshotsView::ComparisonState;

QString q(const std::string& text) { return QString::fromStdString(text); }

using testing::contrast;

// A scan of `root` whose folder "big" holds `bigBytes`, beside 2 MB more.
std::shared_ptr<const ScanResult> scanOf(std::int64_t bigBytes, const std::string& root = "/data") {
    TreeBuilder builder(root);
    builder.file("big/blob.bin", bigBytes);
    // This file has the same size in every scan made here, so it cancels out of a comparison: the
    // total change between two results is the difference of their bigBytes, for example 60 MB - 10
    // MB = 50 MB.
    builder.file("other.bin", 2'000'000);
    return std::make_shared<const ScanResult>(builder.buildResult());
}

// Replaces the creation time with a fixed one, so that order and date texts don't depend on when
// the test runs. hoursAgo counts back from noon on 1 March 2024: 1 gives 11:00 that day, 48 gives
// noon on 28 February. A larger number is therefore an older snapshot and lands lower in the
// newest-first list.
ScanSnapshot snapshotOf(std::int64_t bigBytes, int hoursAgo, const std::string& root = "/data") {
    ScanSnapshot snapshot = SnapshotsModel::captureOf(*scanOf(bigBytes, root));
    snapshot.createdAt = Date(std::chrono::sys_days(std::chrono::year{2024} / 3 / 1)) + std::chrono::hours(12 - hoursAgo);
    return snapshot;
}

// --- Texts and colours --------------------------------------------------------------

TEST(SnapshotTexts, SignedAmountsFilesPathsAndThresholds) {
    struct Row {
        std::int64_t bytes;
        QString expected;
    };
    // Zero takes a plus sign. The smallest 64-bit value has no positive counterpart, so its amount
    // is expected to be that of the largest one instead of an overflowing negation.
    const Row rows[] = {
        {0, QStringLiteral("+0 bytes")},
        {1'500'000'000, QStringLiteral("+") + q(ByteFormatter::string(1'500'000'000))},
        {-2'000'000, QStringLiteral("-") + q(ByteFormatter::string(2'000'000))},
        {-1, QStringLiteral("-") + q(ByteFormatter::string(1))},
        {std::numeric_limits<std::int64_t>::min(),
         QStringLiteral("-") + q(ByteFormatter::string(std::numeric_limits<std::int64_t>::max()))},
    };
    for (const Row& row : rows) EXPECT_EQ(signedSizeText(row.bytes), row.expected) << row.bytes;
    // Guards against a doubled sign, which would appear if the negative number itself were
    // formatted after the minus had been put in front.
    EXPECT_EQ(signedSizeText(-2'000'000).count(QLatin1Char('-')), 1);

    // The word stays "files" for one as well, and large counts carry no digit grouping.
    EXPECT_EQ(filesText(1), QStringLiteral("1 files"));
    EXPECT_EQ(filesText(0), QStringLiteral("0 files"));
    EXPECT_EQ(filesText(12345), QStringLiteral("12345 files"));
    // An empty path stands for the scanned root itself, which is shown as a slash so that its row
    // is not blank.
    EXPECT_EQ(changePathText(""), QStringLiteral("/"));
    EXPECT_EQ(changePathText("big/blob.bin"), QStringLiteral("big/blob.bin"));
    EXPECT_EQ(thresholdLabel(SnapshotThresholdOption::tenMB), QStringLiteral("10 MB"));
    EXPECT_EQ(thresholdLabel(SnapshotThresholdOption::hundredMB), QStringLiteral("100 MB"));
    EXPECT_EQ(thresholdLabel(SnapshotThresholdOption::oneGB), QStringLiteral("1 GB"));
}

TEST(SnapshotTexts, KindsHaveTheirSymbolsAndColours) {
    struct Row {
        Kind kind;
        std::string_view symbol;
        QColor icon;
        QColor text;
    };
    // Added is the one kind whose icon and text colours differ: a red icon beside orange text. The
    // other four use the same colour for both.
    const Row rows[] = {
        {Kind::grew, "arrow.up.right", Theme::warning(), Theme::warning()},
        {Kind::shrank, "arrow.down.right", Theme::safe(), Theme::safe()},
        {Kind::added, "plus.circle.fill", Theme::danger(), Theme::warning()},
        {Kind::removed, "minus.circle.fill", Theme::safe(), Theme::safe()},
        {Kind::belowThreshold, "arrow.left.arrow.right", Theme::info(), Theme::info()},
    };
    for (const Row& row : rows) {
        // Puts the kind into any failure message, since the three checks below look alike for all
        // rows.
        SCOPED_TRACE(std::string(rawValue(row.kind)));
        EXPECT_EQ(changeSymbol(row.kind), row.symbol);
        EXPECT_EQ(changeIconColor(row.kind), row.icon);
        EXPECT_EQ(changeTextColor(row.kind), row.text);
    }
}

TEST(SnapshotTexts, StatusColoursAreMadeReadableInBothPalettes) {
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        // Texts appear both on the window and on the lighter or darker base of lists and tables,
        // so each of the four status colours is checked against both backgrounds in both palettes,
        // sixteen pairs in all.
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
            const QColor background = palette.color(role);
            for (const QColor& colour : {Theme::safe(), Theme::warning(), Theme::danger(), Theme::info()}) {
                // The adjusted colour must reach 4.5 : 1, the usual minimum for normal-sized text,
                // while its hue, measured from 0 to 1, may drift by 0.03 at most, about 11 degrees
                // on the colour wheel.
                const QColor shown = readableTextColor(colour, background);
                EXPECT_GE(contrast(shown, background), 4.5) << colour.name().toStdString() << " on "
                                                            << background.name().toStdString();
                // The hue stays recognisable.
                EXPECT_NEAR(shown.hslHueF(), colour.hslHueF(), 0.03) << colour.name().toStdString();
            }
        }
    }
}

TEST(SnapshotTexts, TheChangesTableShowsSignedColouredRows) {
    SnapshotChangesModel table;
    // The model works out readable text colours against this background, so the expected colours
    // below have to be computed from the same base colour.
    table.setBackground(lightPalette().color(QPalette::Base));
    // Each row gives path, kind, size before, size after and the signed difference; in the first,
    // 60'000'000 - 10 = 59'999'990. The rows come back in the order given here.
    table.setChanges({
        {"", Kind::grew, 10, 60'000'000, 59'999'990, false},
        {"gone", Kind::removed, 30'000'000, 0, -30'000'000, false},
        {"new", Kind::added, 0, 20'000'000, 20'000'000, false},
    });
    ASSERT_EQ(table.rowCount(), 3);
    ASSERT_EQ(table.columnCount(), 4);
    const QStringList headers{"Path", "Before", "After", "Change"};
    for (int column = 0; column < 4; ++column) EXPECT_EQ(table.headerData(column, Qt::Horizontal).toString(), headers[column]);
    EXPECT_EQ(table.index(0, SnapshotChangesModel::pathColumn).data().toString(), QStringLiteral("/"));
    EXPECT_EQ(table.index(1, SnapshotChangesModel::changeColumn).data().toString(),
              QStringLiteral("-") + q(ByteFormatter::string(30'000'000)));
    EXPECT_EQ(table.index(2, SnapshotChangesModel::changeColumn).data().toString(),
              QStringLiteral("+") + q(ByteFormatter::string(20'000'000)));
    const QColor base = lightPalette().color(QPalette::Base);
    EXPECT_EQ(table.index(1, SnapshotChangesModel::changeColumn).data(Qt::ForegroundRole).value<QColor>(),
              readableTextColor(Theme::safe(), base));
    // An added path's change is orange, not red.
    EXPECT_EQ(table.index(2, SnapshotChangesModel::changeColumn).data(Qt::ForegroundRole).value<QColor>(),
              readableTextColor(Theme::warning(), base));
    EXPECT_FALSE(table.index(2, SnapshotChangesModel::pathColumn).data(Qt::DecorationRole).isNull());
}

// --- The screen -------------------------------------------------------------------------

class SnapshotsViewTest : public ::testing::Test {
  protected:
    void SetUp() override { pool.setMaxThreadCount(8); }

    // The view goes first because it was built on references to the model and to the app's scan
    // road. Jobs still running are then awaited, and the last flush handles what they left for the
    // GUI thread before the next test starts.
    void TearDown() override {
        view.reset();
        app.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    std::string folder() const { return temp / "Snapshots"; }

    // Writes through a store of its own, which is released on return, so that build() later meets
    // the files as left by an earlier session. A failed ASSERT in this and the other void helpers
    // ends the helper and not the test that called it.
    void seed(const std::vector<ScanSnapshot>& snapshots) {
        auto store = SnapshotStore::open(folder()).value();
        for (const ScanSnapshot& s : snapshots) ASSERT_TRUE(store->save(s));
    }

    // Wires the parts in order of dependency: app, model with its folder and pool, context, then
    // the view that needs all of them. It can be called again within a test, but the old view must
    // be reset first, because assigning app destroys the AppModel that view refers to.
    void build() {
        app = testing::makeQuietModel();
        SnapshotsModel::Services services;
        services.directory = folder();
        services.pool = &pool;
        model = new SnapshotsModel(std::move(services));
        app->screens().install(SnapshotsModel::kTab, model);
        context.model = app.get();
        context.clock = app->clock();
        view = std::make_unique<SnapshotsView>(context, *model, app->scanRoad());
        // The view gets a size and is shown so that the list lays out its rows; click() depends on
        // their rectangles.
        view->resize(1366, 768);
        view->show();
        drain();
    }

    // One pass is not enough: a finished job can hand its result to the GUI thread, whose handler
    // can start another job. Every round settles one such step, and eight leave room for a chain
    // of them.
    void drain() {
        for (int round = 0; round < 8; ++round) {
            ASSERT_TRUE(pool.waitForDone(5000));
            flushGuiThread();
        }
    }

    // Finds a widget by its object name and gives null when there is none or it has another type.
    // The names are thus a contract between the view and these tests.
    template <typename T = QWidget>
    T* child(const char* name) const {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const {
        QWidget* widget = child(name);
        // isVisibleTo asks whether the widget would show if the view did, so the answer depends on
        // hiding inside the view and not on the state of the window. A missing widget counts as
        // not shown.
        return widget != nullptr && widget->isVisibleTo(view.get());
    }
    QListView* list() const { return child<QListView>("snapshotList"); }
    // The cast holds as long as the list uses a SnapshotListModel directly; a proxy model put in
    // between would break it.
    const SnapshotListModel* rows() const { return static_cast<const SnapshotListModel*>(list()->model()); }

    // Clicks row `row`, on the compare link when `onLink`.
    void click(int row, bool onLink = false) {
        // visualRect answers in viewport coordinates, which is why the click below goes to the
        // viewport and not to the list. A row that doesn't exist gives an invalid rectangle and
        // stops here.
        const QRect rect = list()->visualRect(list()->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        // Takes the link's place from the delegate's own geometry, so the click follows when the
        // row layout changes.
        const QPoint point = onLink ? SnapshotRowDelegate::compareLinkRect(rect).center() : rect.center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, point);
        drain();
    }

    // Reads the colour from the label's palette, so it sees status colours set that way and not
    // ones from a style sheet.
    QColor colourOf(const char* name) const { return child<QLabel>(name)->palette().color(QPalette::WindowText); }

    TempDir temp;
    // Declared ahead of app and view, so it is destroyed after them; the model holds a plain
    // pointer to it.
    QThreadPool pool;
    std::unique_ptr<AppModel> app;
    // Set anew by each build and never deleted by the fixture; use it only while the app it was
    // installed in is alive.
    SnapshotsModel* model = nullptr;
    AppContext context;
    std::unique_ptr<SnapshotsView> view;
};

TEST_F(SnapshotsViewTest, WithoutAScanOrSnapshotsOnlyTheEmptyStateAndTheFirstInstructionShow) {
    build();
    EXPECT_FALSE(child<QAbstractButton>("captureButton")->isEnabled());
    EXPECT_TRUE(shown("runScanFirst"));
    EXPECT_TRUE(shown("snapshotsEmpty"));
    EXPECT_FALSE(shown("snapshotList"));
    EXPECT_FALSE(shown("snapshotError"));
    EXPECT_EQ(view->comparisonState(), State::chooseBefore);
    EXPECT_EQ(view->instructionText(), QStringLiteral("Click one snapshot for the BEFORE side, then another for AFTER."));

    // A click on the disabled button captures nothing.
    QTest::mouseClick(child<QAbstractButton>("captureButton"), Qt::LeftButton);
    drain();
    EXPECT_TRUE(model->snapshots().empty());
}

TEST_F(SnapshotsViewTest, TheEmptyStateWaitsForTheListAndSkippedFilesShowOneLineEach) {
    seed({snapshotOf(10'000'000, 2)});
    // One file holds broken JSON and the other valid JSON of the wrong shape; both must be
    // reported alike. The names are chosen for the display: a line break could split one entry in
    // two, and a tag could be taken for markup.
    temp.write("Snapshots/bad\nname.json", "{");
    temp.write("Snapshots/<i>x.json", "[]");
    // Hold the pool's one worker so that the list is still being read.
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    // Must be queued before the model exists, so that the reading of the list waits behind it. The
    // shared future can be copied, which lets the lambda be stored as a std::function.
    pool.start([gate = release.get_future().share()] { gate.wait(); });
    // The set-up is repeated here because build() ends with drain(), which would wait for the
    // blocked worker until its time runs out.
    app = testing::makeQuietModel();
    SnapshotsModel::Services services;
    services.directory = folder();
    services.pool = &pool;
    model = new SnapshotsModel(std::move(services));
    app->screens().install(SnapshotsModel::kTab, model);
    context.model = app.get();
    context.clock = app->clock();
    view = std::make_unique<SnapshotsView>(context, *model, app->scanRoad());
    view->show();
    // Flushes the GUI thread alone, so the view settles while the list is still unread.
    flushGuiThread();
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(shown("snapshotsEmpty"));
    EXPECT_FALSE(shown("snapshotSkippedFiles"));
    release.set_value();
    drain();
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(shown("snapshotList"));
    ASSERT_TRUE(shown("snapshotSkippedFiles"));
    auto* skipped = child<QLabel>("snapshotSkippedFiles");
    EXPECT_EQ(skipped->textFormat(), Qt::PlainText);
    // The tag appears literally, the line break becomes a visible symbol, and "<" sorts before
    // "b", which fixes the order of the two lines.
    EXPECT_EQ(skipped->text(), QStringLiteral("Skipped <i>x.json: it is not a snapshot file.\n"
                                              "Skipped bad\u240Aname.json: it is not a snapshot file."));
}

TEST_F(SnapshotsViewTest, CaptureWithAScanAddsARowThatOffersTheComparisonWithTheScan) {
    build();
    ASSERT_FALSE(rows()->showCompareWithCurrent());
    // No drain follows: the button, the hint and the rows have to react to the new scan within
    // this call.
    app->scanRoad().adopt(scanOf(40'000'000));
    EXPECT_TRUE(child<QAbstractButton>("captureButton")->isEnabled());
    EXPECT_FALSE(shown("runScanFirst"));
    EXPECT_TRUE(rows()->showCompareWithCurrent());

    QTest::mouseClick(child<QAbstractButton>("captureButton"), Qt::LeftButton);
    drain();
    ASSERT_EQ(model->snapshots().size(), 1u);
    EXPECT_TRUE(shown("snapshotList"));
    EXPECT_FALSE(shown("snapshotsEmpty"));
    EXPECT_EQ(rows()->rowCount(), 1);
}

TEST_F(SnapshotsViewTest, EachRowShowsItsTotalInTheScreensSizeMode) {
    build();
    TreeBuilder builder("/data");
    builder.file("sparse.img", 40'000'000, {.allocatedSize = 4'096});  // logical and on-disk sizes differ
    app->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    QTest::mouseClick(child<QAbstractButton>("captureButton"), Qt::LeftButton);
    drain();
    ASSERT_EQ(rows()->rowCount(), 1);
    const SnapshotSummary& summary = model->snapshots()[0];
    // If the two totals were equal, the checks below would pass in either size mode.
    ASSERT_NE(summary.totalSize, summary.totalAllocatedSize);
    // This index is kept across the change of mode, so the rows must be refreshed by dataChanged
    // and not by a model reset, which would make it invalid.
    const QModelIndex row = rows()->index(0);
    EXPECT_EQ(row.data(SnapshotListModel::totalRole).toLongLong(), summary.totalAllocatedSize);  // on disk by default
    QSignalSpy repaints(rows(), &QAbstractItemModel::dataChanged);
    model->setSizeMode(SizeMode::apparent);
    EXPECT_GE(repaints.count(), 1);
    EXPECT_EQ(row.data(SnapshotListModel::totalRole).toLongLong(), summary.totalSize);
}

TEST_F(SnapshotsViewTest, TheThreeComparisonStatesFollowTheClicks) {
    const ScanSnapshot older = snapshotOf(10'000'000, 48);
    const ScanSnapshot newer = snapshotOf(60'000'000, 1);
    seed({older, newer});
    build();
    ASSERT_EQ(rows()->rowCount(), 2);  // newest first
    EXPECT_EQ(view->comparisonState(), State::chooseBefore);

    click(1);  // the older one
    EXPECT_EQ(model->beforeID(), older.id);
    EXPECT_TRUE(rows()->index(1).data(SnapshotListModel::isBeforeRole).toBool());
    EXPECT_EQ(view->comparisonState(), State::chooseAfter);
    EXPECT_EQ(view->instructionText(), QStringLiteral("Click another snapshot for the AFTER side."));

    click(0);
    ASSERT_EQ(view->comparisonState(), State::result);
    EXPECT_TRUE(rows()->index(0).data(SnapshotListModel::isAfterRole).toBool());
    // The totals are 12 MB and 62 MB, so the change is +50 MB, and growth is coloured as a
    // warning.
    EXPECT_EQ(view->totalText(), QStringLiteral("Total change: +") + q(ByteFormatter::string(50'000'000)));
    EXPECT_EQ(colourOf("totalChange"), readableTextColor(Theme::warning(), view->palette().color(QPalette::Window)));
    EXPECT_EQ(view->comparingText(), QStringLiteral("Comparing ") + q(DateFormatting::absoluteString(older.createdAt)) +
                                         QStringLiteral(" to ") + q(DateFormatting::absoluteString(newer.createdAt)));
    EXPECT_TRUE(view->warningText().isEmpty());
    auto* table = child<QTableView>("changesTable");
    EXPECT_TRUE(table->isVisibleTo(view.get()));
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("/"));

    // Reversed: a loss, in green with a minus sign.
    click(1);  // clears BEFORE
    click(0);  // AFTER cleared, nothing left
    // Both sides are empty again, so the newer row now becomes BEFORE and the older one AFTER: 12
    // MB - 62 MB = -50 MB.
    click(0);
    click(1);
    ASSERT_EQ(view->comparisonState(), State::result);
    EXPECT_EQ(view->totalText(), QStringLiteral("Total change: -") + q(ByteFormatter::string(50'000'000)));
    EXPECT_EQ(colourOf("totalChange"), readableTextColor(Theme::safe(), view->palette().color(QPalette::Window)));
}

// At the width the window of a laptop screen leaves the screen, the
// comparing line gives way to the threshold control beside it: elided, with
// the whole line in its tooltip, and never under the control.
TEST_F(SnapshotsViewTest, TheComparingLineGivesWayToTheThresholdControl) {
    seed({snapshotOf(10'000'000, 48), snapshotOf(60'000'000, 1)});
    build();
    view->resize(920, 640);
    click(1);
    click(0);
    ASSERT_EQ(view->comparisonState(), State::result);
    // Lets the layout act on the new size and texts before positions are measured.
    QCoreApplication::processEvents();
    auto* line = child<ElidedLabel>("comparingLine");
    auto* threshold = child<QWidget>("thresholdButton");
    ASSERT_NE(line, nullptr);
    // Both boxes are mapped to the view's coordinates, because the two widgets may have different
    // parents. right() is the last pixel inside a QRect, so the strict comparison below rules out
    // any overlap.
    const QRect lineBox(line->mapTo(view.get(), QPoint(0, 0)), line->size());
    const QRect thresholdBox(threshold->mapTo(view.get(), QPoint(0, 0)), threshold->size());
    EXPECT_LT(lineBox.right(), thresholdBox.left());
    EXPECT_EQ(line->text(), view->comparingText());
    // Whether the line is cut at this width depends on the font, so the tooltip is checked only
    // when it was; text() keeps the whole line either way.
    if (line->shownText() != line->text()) {
        EXPECT_EQ(line->toolTip(), line->text());
    }

    // With room to spare the line shows whole.
    view->resize(1600, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(line->shownText(), line->text());
}

TEST_F(SnapshotsViewTest, TheCompareLinkMakesTheCurrentScanTheAfterSide) {
    const ScanSnapshot stored = snapshotOf(10'000'000, 2);
    seed({stored});
    build();
    // Without a scan the link is not there: a click on its place selects the row.
    click(0, true);
    EXPECT_EQ(model->beforeID(), stored.id);
    EXPECT_FALSE(model->afterIsCurrentScan());
    // A second click on the BEFORE row clears the choice, which returns the test to its starting
    // point.
    click(0);
    ASSERT_FALSE(model->beforeID());

    app->scanRoad().adopt(scanOf(10'000'000));  // the same total: no change at all
    // One click on the link fills both sides, the row as BEFORE and the scan as AFTER, so the
    // result appears without a second choice.
    click(0, true);
    ASSERT_TRUE(model->afterIsCurrentScan());
    ASSERT_EQ(view->comparisonState(), State::result);
    // The current scan has no row in the list, so no row may carry the AFTER mark.
    EXPECT_FALSE(rows()->index(0).data(SnapshotListModel::isAfterRole).toBool());
    EXPECT_TRUE(view->comparingText().endsWith(QStringLiteral(" to current scan")));
    EXPECT_EQ(view->totalText(), QStringLiteral("Total change: +0 bytes"));
    // Zero is treated like growth, in its plus sign as in its colour.
    EXPECT_EQ(colourOf("totalChange"), readableTextColor(Theme::warning(), view->palette().color(QPalette::Window)));
    EXPECT_EQ(view->instructionText(), QStringLiteral("Nothing moved by more than 10 MB"));
}

TEST_F(SnapshotsViewTest, TwoDifferentRootsShowTheWarning) {
    const ScanSnapshot first = snapshotOf(10'000'000, 5, "/data/a");
    // The ampersand has to come through unchanged in the warning, although Qt widgets can read it
    // as a shortcut mark.
    const ScanSnapshot second = snapshotOf(10'000'000, 1, "/data/b & c");
    seed({first, second});
    build();
    click(1);
    click(0);
    // Different roots don't block the comparison; the warning is shown along with the result.
    ASSERT_EQ(view->comparisonState(), State::result);
    EXPECT_EQ(view->warningText(), QString::fromUtf8("Comparing two different folders: \u201C/data/a\u201D vs "
                                                     "\u201C/data/b & c\u201D. Sizes below are not a like-for-like "
                                                     "comparison."));
    EXPECT_TRUE(shown("rootsWarning"));
}

TEST_F(SnapshotsViewTest, TheThresholdMenuAndTheNestingBoxDriveTheModel) {
    seed({snapshotOf(10'000'000, 5), snapshotOf(60'000'000, 1)});
    build();
    click(1);
    click(0);
    ASSERT_EQ(view->comparisonState(), State::result);
    auto* button = child<QToolButton>("thresholdButton");
    EXPECT_EQ(button->text(), QStringLiteral("Threshold: 10 MB"));
    // The 50 MB change counts at three levels, the root, "big" and the file in it, while other.bin
    // is unchanged. Hiding nested rows leaves one of the three.
    ASSERT_EQ(child<QTableView>("changesTable")->model()->rowCount(), 3);

    auto* nested = child<QCheckBox>("hideNested");
    nested->click();
    EXPECT_TRUE(model->hideNested());
    EXPECT_EQ(child<QTableView>("changesTable")->model()->rowCount(), 1);

    QAction* oneGB = nullptr;
    for (QAction* action : button->menu()->actions()) {
        if (action->text() == QStringLiteral("1 GB")) oneGB = action;
    }
    ASSERT_NE(oneGB, nullptr);
    oneGB->trigger();
    drain();
    EXPECT_EQ(model->thresholdOption(), SnapshotThresholdOption::oneGB);
    EXPECT_EQ(button->text(), QStringLiteral("Threshold: 1 GB"));
    EXPECT_TRUE(oneGB->isChecked());
    // The change of 50 MB stays below the new threshold, so the table gives way to this message.
    EXPECT_EQ(view->instructionText(), QStringLiteral("Nothing moved by more than 1 GB"));
    EXPECT_TRUE(shown("nothingMoved"));
}

TEST_F(SnapshotsViewTest, DeleteFromTheRowMenuRemovesTheRowAtOnce) {
    const ScanSnapshot keep = snapshotOf(10'000'000, 5);
    const ScanSnapshot drop = snapshotOf(20'000'000, 1);
    seed({keep, drop});
    build();
    ASSERT_EQ(rows()->rowCount(), 2);
    // The caller owns the returned menu. Row 0 is the newest snapshot, the one to be dropped.
    std::unique_ptr<QMenu> menu(view->makeRowMenu(0));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(testing::shownTexts(*menu), QStringList{QStringLiteral("Delete")});
    EXPECT_TRUE(testing::hasOwnLetters(*menu));
    menu->actions()[0]->trigger();
    drain();
    ASSERT_EQ(rows()->rowCount(), 1);
    EXPECT_EQ(rows()->snapshotAt(0)->id, keep.id);
    // A row beyond the end gives no menu at all, not an empty one.
    EXPECT_EQ(view->makeRowMenu(5), nullptr);
}

TEST_F(SnapshotsViewTest, TheModelsErrorShowsUnderTheCaptureButton) {
    // A plain file takes the very path that folder() names, so the store can't be opened there.
    temp.write("Snapshots", "a file where the folder should be");
    build();
    ASSERT_TRUE(shown("snapshotError"));
    EXPECT_TRUE(child<QLabel>("snapshotError")->text().startsWith(QStringLiteral("Couldn't open the snapshots folder: ")));
    EXPECT_EQ(colourOf("snapshotError"), readableTextColor(Theme::danger(), view->palette().color(QPalette::Window)));
}


// The marks of the chosen rows and their "Compare with current scan" link,
// measured from the picture: their strongest pixel against the row's tinted
// fill reaches 4.5 : 1 in both palettes.
TEST_F(SnapshotsViewTest, TheMarksAndTheLinkOfChosenRowsAreReadableOnTheirTint) {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette saved = QApplication::palette();
    seed({snapshotOf(10'000'000, 48), snapshotOf(60'000'000, 1)});
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        // Has to come before build(), which replaces the app this view refers to. The new palette
        // is applied in between, so the next view is created under it.
        view.reset();
        applyAppearancePalette(appearance);
        build();
        // Without a scan the rows would not offer the compare link that is measured below.
        app->scanRoad().adopt(scanOf(40'000'000));
        click(1);
        click(0);
        ASSERT_EQ(view->comparisonState(), State::result);
        const QImage picture = list()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row == 0 ? "AFTER" : "BEFORE");
            const QRect rect = list()->visualRect(list()->model()->index(row, 0));
            // Samples the tint just inside the row's inset at half height, a spot that must stay
            // free of text for the measurement to hold.
            const QColor fill = picture.pixelColor(rect.left() + SnapshotRowDelegate::kInset + 3, rect.center().y());
            // Smoothed letter edges blend into the fill, so the strongest pixel stands for the
            // colour of the stroke. The search starts at 1, the contrast of a colour with itself.
            const auto strongest = [&](const QRect& area) {
                double found = 1;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        found = std::max(found, contrast(picture.pixelColor(x, y), fill));
                    }
                }
                return found;
            };
            // The marks sit at the trailing end of the first line.
            const QRect marks(rect.center().x(), rect.top() + 4, rect.right() - SnapshotRowDelegate::kInset - rect.center().x(),
                              16);
            EXPECT_GE(strongest(marks), 4.5);
            EXPECT_GE(strongest(SnapshotRowDelegate::compareLinkRect(rect)), 4.5);
        }
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace tarnwick
