// The Explore screen: its faces, the result layout, the idle hero and the
// scanning and failed views.
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Views/Explore/ExploreView.h"

#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "AppSupport/ModelInputs.h"
#include "Support/TempDir.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/ProgressCard.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Visualizations/VisualizationCanvas.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

using ExploreViewTest = ExploreFixture;

// The tree is built in memory, so the root path need not exist on disk. It totals 110 bytes, 100
// of them in folder a.
void smallTree(ExploreFixture& fixture, const std::string& root = "/scans/r") {
    TreeBuilder b(root);
    b.file("a/x.bin", 100);
    b.file("y.txt", 10);
    fixture.adopt(b);
}

TEST_F(ExploreViewTest, FollowsTheScanStateWithOneFaceEach) {
    // The temporary folder itself exists and serves the scanning case. Only the path below it is
    // never created, and that makes the failing case fail.
    TempDir missing;
    const std::string gone = missing / "gone";
    // Each case names the step that brings a fresh model into a state, and the face the view must
    // then show.
    const struct {
        const char* name;
        std::function<void()> enter;
        ExploreView::Face face;
    } cases[] = {
        {"idle", [] {}, ExploreView::Face::idle},
        {"complete with a focus", [&] { smallTree(*this); }, ExploreView::Face::result},
        {"scanning", [&] { model->scanRoad().scan(ScanTarget::folder(missing.path())); },
         ExploreView::Face::scanning},
        {"failed",
         [&] {
             model->scanRoad().scan(ScanTarget::folder(gone));
             // The failure is reported later, so this case waits for it. The scanning case does
             // not wait: its state changes within the call, and no events are processed before the
             // face is checked.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return model->scanRoad().scanState().kind() == ScanState::Kind::failed; }, 5000));
         },
         ExploreView::Face::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own model. The view is made after build(), because build() replaces
        // the context, and it is destroyed at the end of the pass, before the next build() removes
        // the model it refers to.
        build();
        ExploreView view(context, exploreParts());
        c.enter();
        EXPECT_EQ(view.face(), c.face);
        // The result layout exists exactly while the result face shows; in the other three cases
        // the pointer must be null.
        EXPECT_EQ(view.resultLayout() != nullptr, c.face == ExploreView::Face::result);
        if (c.face == ExploreView::Face::failed) {
            EXPECT_EQ(view.failedView()->message(),
                      QString::fromStdString(gone + " does not exist."));
        }
        // Ends the scan that the scanning case leaves running; the other cases pass through here
        // too.
        model->scanRoad().cancelScan();
    }
}

// The choice of face is a static function of state and focus, so this test needs no model and no
// fixture.
TEST(ExploreViewFaces, TheFaceComesFromTheStateAndTheFocus) {
    TreeBuilder b("/r");
    b.file("x", 1);
    const auto result = std::make_shared<const ScanResult>(b.buildResult());
    // Idle and scanning come with a focus and must ignore it. Only a complete scan looks at the
    // focus, which is why that state appears twice with different faces.
    const struct {
        ScanState state;
        bool focus;
        ExploreView::Face face;
    } cases[] = {
        {ScanState::idle(), true, ExploreView::Face::idle},
        {ScanState::scanning(), true, ExploreView::Face::scanning},
        {ScanState::failed("x"), false, ExploreView::Face::failed},
        {ScanState::complete(result), true, ExploreView::Face::result},
        {ScanState::complete(result), false, ExploreView::Face::idle},  // complete without a focus
    };
    for (const auto& c : cases) EXPECT_EQ(ExploreView::faceFor(c.state, c.focus), c.face);
}

TEST_F(ExploreViewTest, WhileScanningNeitherInspectorNorBarShowsAndInspectorVisibleKeepsItsValue) {
    ExploreView view(context, exploreParts());
    smallTree(*this);
    model->cleanup().enqueue(node("y.txt"));
    // The bar must be there before the scan starts, or its absence afterwards would prove nothing.
    ASSERT_NE(view.resultLayout()->cleanupBar(), nullptr);
    // Set to false so that a scan which reset the setting to true would be noticed at the end.
    model->navigation().setInspectorVisible(false);
    TempDir folder;
    model->scanRoad().scan(ScanTarget::folder(folder.path()));
    EXPECT_EQ(view.face(), ExploreView::Face::scanning);
    EXPECT_EQ(view.resultLayout(), nullptr);
    // Searches the whole view, so a retired inspector or bar that was only hidden would still be
    // found.
    EXPECT_TRUE(view.findChildren<InspectorView*>().isEmpty());
    EXPECT_TRUE(view.findChildren<CleanupBar*>().isEmpty());
    EXPECT_FALSE(model->navigation().inspectorVisible());
    model->scanRoad().cancelScan();
}

TEST_F(ExploreViewTest, ANewScanFromTheResultLayoutFreesTheOldTreeWhileItRuns) {
    ExploreView view(context, exploreParts());
    view.resize(1200, 800);
    view.show();
    // A weak pointer watches the old root without keeping it alive; it expires once the last owner
    // lets go.
    std::weak_ptr<const FileNode> oldRoot;
    {
        // The scope ends the builder's life here, so the builder cannot be what keeps the nodes
        // alive later.
        TreeBuilder b("/scans/old");
        // Five thousand files give the background pass over the selected folder real work.
        for (int i = 0; i < 5000; ++i) b.file("big/f" + std::to_string(i), i);
        b.file("z.txt", 3);
        oldRoot = adopt(b);
    }
    // Everything that can hold a node: a selection with its inspector and a
    // background pass, a queue with its bar and its open review list.
    model->navigation().setSelection(node("big"));
    model->cleanup().enqueue(node("z.txt"));
    model->cleanup().enqueueURLs({FileURL{"/elsewhere", false}});
    ResultLayout* layout = view.resultLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(layout->cleanupBar(), nullptr);
    // The pass's result is applied, so no queued delivery holds the tree.
    NodeInspector* inspector = layout->inspector()->nodeInspector();
    ASSERT_NE(inspector, nullptr);
    // The breakdown appears once the pass has delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->showsBreakdown(); }, 5000));
    layout->cleanupBar()->reviewButton()->click();
    ASSERT_TRUE(layout->cleanupBar()->showsReview());
    // The visualization's picture is laid out on a worker: it has arrived,
    // so no queued delivery holds the tree either.
    for (VisualizationCanvas* canvas : view.findChildren<VisualizationCanvas*>()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->rebuildPending(); }, 5000));
    }

    TempDir folder;
    model->scanRoad().scan(ScanTarget::folder(folder.path()));
    EXPECT_EQ(view.face(), ExploreView::Face::scanning);
    // Only the pools' jobs (the release of the tree, the stopped pass, a
    // picture the retired canvas had begun) may still run; the scan's own
    // result is not delivered meanwhile.
    QThreadPool::globalInstance()->waitForDone();
    longWorkPool().waitForDone();
    EXPECT_TRUE(oldRoot.expired());
    // Confirms that the tree went away while the scan was still under way.
    EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::scanning);
    model->scanRoad().cancelScan();
}

TEST_F(ExploreViewTest, TheInspectorTakesItsWidthFromTheVisualizationNotFromTheBar) {
    ExploreView view(context, exploreParts());
    view.resize(1000, 700);
    view.show();
    smallTree(*this);
    model->cleanup().enqueue(node("y.txt"));
    ResultLayout* layout = view.resultLayout();
    ASSERT_NE(layout, nullptr);
    CleanupBar* bar = layout->cleanupBar();
    ASSERT_NE(bar, nullptr);
    // The layout settles through events, so the test waits until the bar spans the full width
    // before it measures the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() == 1000; }, 5000));
    EXPECT_EQ(layout->inspector()->width(), InspectorView::kWidth);
    // The visualization gets 699 pixels: the view's 1000 less 300 for the inspector and 1 more.
    // The bar keeps all 1000, since it does not share the inspector's row.
    EXPECT_EQ(layout->visualization()->width(), 1000 - 300 - 1);
    EXPECT_EQ(bar->width(), 1000);

    model->navigation().setInspectorVisible(false);
    // Hiding removes the inspector from the layout at once, while the visualization grows to 1000
    // only when the layout has run again, hence the wait below.
    EXPECT_EQ(layout->inspector(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->visualization()->width() == 1000; }, 5000));
    EXPECT_EQ(bar->width(), 1000);
}

TEST_F(ExploreViewTest, TheBarFollowsTheDeduplicatedPathsAndStartsFreshEachTime) {
    ExploreView view(context, exploreParts());
    view.show();
    smallTree(*this);
    ResultLayout* layout = view.resultLayout();
    EXPECT_EQ(layout->cleanupBar(), nullptr);

    // Waiting paths alone show the bar.
    model->cleanup().enqueueURLs({FileURL{"/not/scanned", false}});
    ASSERT_NE(layout->cleanupBar(), nullptr);
    // Held as a QPointer because this bar is destroyed further down.
    QPointer<CleanupBar> first = layout->cleanupBar();
    first->reviewButton()->click();
    EXPECT_TRUE(first->showsReview());

    // The last item leaves while the review list is open: both go.
    model->cleanup().dequeuePath("/not/scanned");
    EXPECT_EQ(layout->cleanupBar(), nullptr);
    // Delivers the deferred delete by hand, since no event loop runs here; only then can the
    // pointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // A folder and a file inside it: one path; taking the folder out leaves
    // the file, so the bar stays.
    model->cleanup().enqueue(node("a"));
    model->cleanup().enqueue(node("a/x.bin"));
    CleanupBar* second = layout->cleanupBar();
    ASSERT_NE(second, nullptr);
    // The first bar went away with its review list open. The new one must start closed and idle,
    // so neither state may be carried over.
    EXPECT_FALSE(second->showsReview());
    EXPECT_FALSE(second->isWorking());
    model->cleanup().dequeue(node("a"));
    // The set of paths changes from the folder to the file inside it but never becomes empty, so
    // the same bar object stays.
    EXPECT_EQ(layout->cleanupBar(), second);
}

// --- Idle hero ---------------------------------------------------------------

TEST_F(ExploreViewTest, IdleHeroShowsLocalVolumesAndTheShareLine) {
    // Used space is 100 GB less 40 GB available and 5 GB reserved, which gives the 55 GB expected
    // on the card.
    VolumeInfo root = volumeAt("/", 100'000'000'000, 40'000'000'000);
    root.reservedCapacity = 5'000'000'000;  // neither used nor available, as df counts it
    // Total less available would be -4000 here, so the card must stop at 0 instead of showing a
    // negative size.
    VolumeInfo data = volumeAt("/mnt/data", 1000, 5000);  // more available than total
    VolumeInfo share1 = volumeAt("/net/a", 10, 5);
    share1.isNetwork = true;
    VolumeInfo share2 = volumeAt("/net/b", 10, 5);
    share2.isNetwork = true;
    // The hero is made once and must follow each later change of the volumes.
    IdleHeroView hero(model->scanRoad(), model->environment());

    setVolumes({share1});
    EXPECT_FALSE(hero.showsVolumes());  // network volumes alone: no block
    EXPECT_EQ(hero.networkLine(), QString());

    setVolumes({root, share1, data});
    ASSERT_TRUE(hero.showsVolumes());
    // Two cards for three volumes: the network share gets no card and is counted in the line below
    // them instead.
    ASSERT_EQ(hero.volumeCards().size(), 2u);
    EXPECT_EQ(hero.volumeCards()[0]->volume().path, "/");
    EXPECT_EQ(hero.volumeCards()[0]->usedText(), QStringLiteral("55 GB"));
    EXPECT_EQ(hero.volumeCards()[1]->usedText(), QStringLiteral("0"));
    EXPECT_EQ(hero.volumeCards()[1]->toolTip(), QStringLiteral("/mnt/data"));
    EXPECT_EQ(hero.networkLine(),
              QStringLiteral("1 network share mounted \u2014 scan one from the sidebar."));

    // A second share switches the line to its plural wording.
    setVolumes({root, share1, share2});
    EXPECT_EQ(hero.networkLine(),
              QStringLiteral("2 network shares mounted \u2014 scan one from the sidebar."));

    // A card scans its volume.
    hero.volumeCards()[0]->click();
    // The click starts a scan of the root volume. The test needs only its target and cancels it
    // right away.
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::volume("/"));
    model->scanRoad().cancelScan();
}

TEST_F(ExploreViewTest, IdleHeroTitleStands22BelowTheTile) {
    IdleHeroView hero(model->scanRoad(), model->environment());
    hero.resize(900, 700);
    hero.show();
    QCoreApplication::processEvents();
    // QRect::bottom() is the last row inside the tile, so 1 is added to reach the first row below
    // it. The 22 pixels are measured from there to the title's top.
    EXPECT_EQ(hero.titleBox().top() - (hero.tileSquare().bottom() + 1), 22);
    // One pixel of difference is allowed, because centres of boxes with odd and even widths round
    // differently.
    EXPECT_LE(std::abs(hero.titleBox().center().x() - hero.tileSquare().center().x()), 1);
}

TEST_F(ExploreViewTest, IdleHeroButtonsCallTheirModelOperations) {
    IdleHeroView hero(model->scanRoad(), model->environment());
    hero.homeButton()->click();
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::home());
    // Each scan is cancelled before the next button is pressed; the target can still be read in
    // between.
    model->scanRoad().cancelScan();
    hero.fullButton()->click();
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::fullMac());
    EXPECT_EQ(hero.fullButton()->text(), QStringLiteral("Scan Full Computer"));
    model->scanRoad().cancelScan();
    hero.chooseButton()->click();
    // Choosing a folder starts no scan by itself: it asks the presenter for a folder panel, and
    // the fake only records that request.
    ASSERT_EQ(presenter->requests().size(), 1u);
    EXPECT_EQ(presenter->requests()[0].kind, FakePresenter::Request::Kind::folderPanel);
}

// --- Scanning and failed --------------------------------------------------------

TEST_F(ExploreViewTest, ScanningDetailLineFollowsThePathOrTheTarget) {
    ScanningView view(model->scanRoad(), model->mirrors());
    EXPECT_EQ(view.card()->detail(), std::nullopt);  // no target, no path

    TempDir folder;
    // The target is given with a trailing slash and the line must show the path without it.
    model->scanRoad().scan(ScanTarget::folder(folder.path() + "/"));
    EXPECT_EQ(view.card()->detail(), QString::fromStdString(folder.path()));
    model->scanRoad().cancelScan();

    model->scanRoad().scan(ScanTarget::fullMac());
    EXPECT_EQ(view.card()->detail(), QStringLiteral("/"));
    ScanProgress progress;
    // The path contains something that looks like markup and must come back character for
    // character.
    progress.currentPath = "/usr/<b>lib";
    model->scanRoad().scanProgress()->setProgress(progress);
    EXPECT_EQ(view.card()->detail(), QStringLiteral("/usr/<b>lib"));
    model->scanRoad().cancelScan();

    model->scanRoad().scan(ScanTarget::home());
    // An empty progress clears the path set above, so the line falls back to the root path of the
    // target, here the home folder.
    model->scanRoad().scanProgress()->setProgress(ScanProgress{});
    EXPECT_EQ(view.card()->detail(),
              QString::fromStdString(ScanRoad::rootPath(ScanTarget::home())));
    model->scanRoad().cancelScan();
}

TEST_F(ExploreViewTest, ScanningFiguresFollowProgressAndSizeMode) {
    // The expected texts use commas between thousands, so the locale is fixed here and put back to
    // C at the end for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    model->mirrors().setSizeMode(SizeMode::apparent);  // from the logical size
    ScanningView view(model->scanRoad(), model->mirrors());
    ScanProgress progress;
    progress.fileCount = 12'345;
    progress.directoryCount = 1'200;
    progress.elapsed = 2.5;
    // The two byte counts differ on purpose: 0 logical and 2,000,000 allocated. The size text thus
    // shows which of them was read.
    progress.bytesScanned = 0;
    progress.allocatedBytesScanned = 2'000'000;
    model->scanRoad().scanProgress()->setProgress(progress);
    EXPECT_EQ(view.figure("Files"), QStringLiteral("12,345"));
    EXPECT_EQ(view.figure("Folders"), QStringLiteral("1,200"));
    // 12,345 files in 2.5 seconds make 4,938 per second.
    EXPECT_EQ(view.figure("Rate"), QStringLiteral("4,938/s"));
    EXPECT_EQ(view.figure("Size"), QStringLiteral("0 bytes"));
    // Changing the mode must update the figure by itself, as no new progress is sent in between.
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(view.figure("Size"), QStringLiteral("2 MB"));
    // With no time elapsed the rate must read 0, not the result of a division by zero.
    progress.elapsed = 0;
    model->scanRoad().scanProgress()->setProgress(progress);
    EXPECT_EQ(view.figure("Rate"), QStringLiteral("0/s"));
    QLocale::setDefault(QLocale::c());
}

// The card takes its 520 whatever the path, shortening a long one on one
// line, and neither the card nor the figures move as the scan reports a
// 10-character path, then a 10,000-character one, and figures that grow.
TEST_F(ExploreViewTest, TheScanningCardAndFiguresKeepTheirPlaceWhateverThePathAndCounts) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ScanningView view(model->scanRoad(), model->mirrors());
    view.resize(900, 600);
    view.show();
    // Takes only the view's direct children, so the labels inside the card are left out of the
    // comparison.
    const auto figureLabels = [&view] { return view.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly); };
    // Derives folders and bytes from the file count, so one call makes the figures grow together,
    // then lets the layout run.
    const auto report = [this](std::string path, std::int64_t files, double elapsed) {
        ScanProgress progress;
        progress.currentPath = std::move(path);
        progress.fileCount = files;
        progress.directoryCount = files / 10;
        progress.bytesScanned = files * 9'000;
        progress.elapsed = elapsed;
        model->scanRoad().scanProgress()->setProgress(progress);
        QCoreApplication::processEvents();
    };
    // The card comes first and the labels follow in child order, so two results can be compared
    // entry by entry.
    const auto geometries = [&] {
        std::vector<QRect> result{view.card()->geometry()};
        for (QLabel* label : figureLabels()) result.push_back(label->geometry());
        return result;
    };

    report("/usr/lib/x", 7, 0.2);
    ASSERT_EQ(view.card()->detail(), QStringLiteral("/usr/lib/x"));
    // The reference with small figures: 7 files, 0 folders and 63,000 bytes.
    const std::vector<QRect> first = geometries();
    EXPECT_EQ(first.front().width(), ScanningView::kCardWidth);
    EXPECT_EQ(first.front().center().x(), view.rect().center().x());

    // The slash and 9,999 letters make exactly 10,000 characters, with no inner separator at which
    // the path could be broken.
    const std::string deep = "/" + std::string(9'999, 'd');
    // These figures are far wider than the first ones: 12,345,678 files, 1,234,567 folders and
    // about 111 GB. The geometry must still match pixel for pixel.
    report(deep, 12'345'678, 3'725);
    EXPECT_EQ(geometries(), first);
    auto* line = view.card()->findChild<ElidedLabel*>();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisible());
    // U+2026 is the ellipsis. Only the drawn text is shortened; the tooltip and the card's detail
    // keep the whole path.
    EXPECT_TRUE(line->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(line->toolTip(), QString::fromStdString(deep));
    EXPECT_EQ(view.card()->detail(), QString::fromStdString(deep));

    // A view narrower than the card: the card takes the view's width.
    view.resize(300, 600);
    QCoreApplication::processEvents();
    // At 300 pixels the fixed card width no longer fits, so the card gets what the layout's
    // margins leave.
    EXPECT_EQ(view.card()->width(), view.width() - view.layout()->contentsMargins().left() -
                                        view.layout()->contentsMargins().right());
    QLocale::setDefault(QLocale::c());
}

TEST_F(ExploreViewTest, CancelTryAgainAndChooseFolderCallTheModel) {
    TempDir folder;
    {
        // This scope destroys the view before build() below replaces the model the view refers to.
        ExploreView view(context, exploreParts());
        model->scanRoad().scan(ScanTarget::folder(folder.path()));
        ASSERT_EQ(view.face(), ExploreView::Face::scanning);
        view.scanningView()->card()->cancelButton()->click();
        EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::idle);
        EXPECT_EQ(view.face(), ExploreView::Face::idle);

        // Try Again without a target does nothing.
    }
    build();
    ExploreView fresh(context, exploreParts());
    // The failed view can be reached while the idle face shows, so its button can be pressed with
    // no target set.
    fresh.failedView()->tryAgainButton()->click();
    EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::idle);
    EXPECT_FALSE(model->scanRoad().scanTarget());

    // With a target it scans the same target again.
    model->scanRoad().scan(ScanTarget::folder(folder.path() + "/missing"));
    // The folder named missing does not exist, so the scan fails, but only after its result has
    // been delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.face() == ExploreView::Face::failed; }, 5000));
    fresh.failedView()->tryAgainButton()->click();
    // The repeated scan starts within the click, and the view has already left the failed face
    // when the click returns.
    EXPECT_EQ(fresh.face(), ExploreView::Face::scanning);
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::folder(folder.path() + "/missing"));
    model->scanRoad().cancelScan();
    fresh.failedView()->chooseButton()->click();
    // The fake presenter is shared across build(), so this count also shows that nothing earlier
    // in the test opened a panel.
    EXPECT_EQ(presenter->requests().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::testing
