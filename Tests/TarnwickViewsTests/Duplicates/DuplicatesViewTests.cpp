/*
 * Checks the duplicates screen from the wording of its texts up to moves of real files into a real
 * Trash. The text functions are tested alone; then a DuplicatesView and a DuplicatesModel run over
 * a fake finder, trash action and desktop, so that a test decides when a search or a move ends and
 * with what result; the last two tests scan files on disk and use the application's own model.
 * Results come back later through the GUI thread, so tests wait on the model's state and then call
 * syncNow before they read widgets. A view refers to models that the application model holds, so
 * it has to be reset before that one.
 */
#include "Tarnwick/Views/Duplicates/DuplicatesView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/QuietModel.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Chip.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/ProgressCard.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Duplicates/DuplicateGroupsView.h"
#include "Tarnwick/Views/Duplicates/DuplicatesTexts.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickViewsTests/Components/MenuLetters.h"

namespace tarnwick {
namespace {

using testing::flushGuiThread;
using testing::nodeAt;
using testing::TreeBuilder;
using testing::waitFor;
using Kind = DuplicatesModel::LoadState::Kind;
using Phase = DuplicateProgress::Phase;
using FinderOutcome = Result<std::vector<DuplicateGroup>, DuplicateError>;

// One search as the finder received it. Tests read the options to see which size was asked for,
// and call the kept progress callback themselves to send reports while the search is still
// blocked.
struct FinderCall {
    DuplicateOptions options;
    DuplicateProgressCallback progress;
};
using FakeFinder = testing::BlockingCalls<FinderCall, std::optional<FinderOutcome>>;

// The expected texts hold characters outside ASCII, such as the middle dot, the long dash and the
// ellipsis, so the literals have to be read as UTF-8; Latin-1 would turn each of these into
// several characters and no comparison would hold.
QString q(const char* text) { return QString::fromUtf8(text); }

// The arguments fill DuplicateProgress by position, so a change in the order of its fields has to
// be followed here. For example, report(Phase::hashing, 15, 10, 2'000'000, 12, 3) is 15 of 10
// hashed, 2 MB read, and 12 candidates in 3 size groups.
DuplicateProgress report(Phase phase, std::int64_t processed, std::int64_t total, std::int64_t bytes = 0,
                         std::int64_t candidates = 0, std::int64_t sizeGroups = 0) {
    return DuplicateProgress{phase, processed, total, bytes, candidates, sizeGroups};
}

// --- Texts ------------------------------------------------------------------------

TEST(DuplicatesTexts, ProgressTitleNamesEachPhaseWithGroupedNumbers) {
    // Both locales are named outright so that the thousands separator does not depend on the
    // machine's settings: the same 16384 has to come out as 16,384 in one and 16.384 in the other.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        std::optional<DuplicateProgress> progress;
        QLocale locale;
        QString expected;
    };
    // Collecting has two wordings. With no candidates yet the title counts what was scanned; with
    // 1234 candidates it counts those, and the 5 processed do not appear. No report at all gives
    // the bare title without a number.
    const Case cases[] = {
        {std::nullopt, english, q("Collecting files")},
        {report(Phase::collecting, 16384, 0), english, q("Collecting files — 16,384 scanned")},
        {report(Phase::collecting, 16384, 0), german, q("Collecting files — 16.384 scanned")},
        {report(Phase::collecting, 5, 2, 0, 1234), english, q("Collected 1,234 candidates")},
        {report(Phase::prehashing, 1200, 3400), english, q("Comparing first 64 KB — 1,200 of 3,400")},
        {report(Phase::hashing, 7, 12000), english, q("Hashing 7 of 12,000")},
        {report(Phase::done, 3, 3), english, q("Finishing…")},
    };
    for (const Case& c : cases) EXPECT_EQ(duplicates::progressTitle(c.progress, c.locale), c.expected);
}

TEST(DuplicatesTexts, FractionDetailAndSizeLabels) {
    struct FractionCase {
        std::optional<DuplicateProgress> progress;
        std::optional<double> expected;
    };
    // A fraction exists for the two comparing phases and a total above zero: 1 of 4 gives 0.25,
    // while 5 of 0 gives none instead of dividing by zero. Collecting has none even with 5 of 10
    // known. The expected values are exact in binary, so plain equality is enough.
    const FractionCase fractions[] = {
        {std::nullopt, std::nullopt},
        {report(Phase::collecting, 5, 10), std::nullopt},
        {report(Phase::prehashing, 5, 0), std::nullopt},
        {report(Phase::prehashing, 1, 4), 0.25},
        {report(Phase::hashing, 3, 4), 0.75},
        {report(Phase::hashing, 15, 10), 1.5},  // not clamped
        {report(Phase::done, 4, 4), std::nullopt},
    };
    for (const FractionCase& c : fractions) EXPECT_EQ(duplicates::progressFraction(c.progress), c.expected);

    // The detail line is left out, not written as zero, while no bytes were read; a single byte
    // takes the singular.
    EXPECT_EQ(duplicates::progressDetail(std::nullopt), std::nullopt);
    EXPECT_EQ(duplicates::progressDetail(report(Phase::hashing, 1, 2, 0)), std::nullopt);
    EXPECT_EQ(duplicates::progressDetail(report(Phase::hashing, 1, 2, 1)), q("1 byte read"));
    // This text rounds, so 1.5 million bytes read as 2 MB, unlike the size labels below, which cut
    // off the rest.
    EXPECT_EQ(duplicates::progressDetail(report(Phase::hashing, 1, 2, 1'500'000)), q("2 MB read"));

    // Size labels drop the fraction: 1'500'000'000 stays 1 GB, 999'999'999 is still 999 MB and
    // does not reach the next unit, and 999'999 falls to 0 MB. Units are decimal, so 1 MB is
    // 1'000'000 bytes.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {1'000'000, "1 MB"},         {10'000'000, "10 MB"},      {500'000'000, "500 MB"},
        {999'999'999, "999 MB"},     {1'000'000'000, "1 GB"},    {1'500'000'000, "1 GB"},
        {2'000'000, "2 MB"},         {12'345'000'000, "12 GB"},  {999'999, "0 MB"},
    };
    for (const auto& [bytes, label] : sizes) EXPECT_EQ(duplicates::sizeLabel(bytes), q(label)) << bytes;
}

// Every count the screen writes takes its noun in the singular for one, as
// after a move that left one group.
TEST(DuplicatesTexts, ACountOfOneTakesTheSingular) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Zero counts as plural, as in "0 groups". The footer has two nouns to get right at once, so
    // its case uses one item of one byte.
    const std::pair<QString, const char*> texts[] = {
        {duplicates::summaryTitle(1, 0), "1 group · 0 bytes wasted"},
        {duplicates::summaryTitle(0, 0), "0 groups · 0 bytes wasted"},
        {duplicates::summaryTitle(2, 1'000'000), "2 groups · 1 MB wasted"},
        {duplicates::fileCountText(1), "· 1 file"},
        {duplicates::fileCountText(2), "· 2 files"},
        {duplicates::progressTitle(report(Phase::collecting, 5, 2, 0, 1), english), "Collected 1 candidate"},
        {duplicates::progressTitle(report(Phase::collecting, 5, 2, 0, 2), english), "Collected 2 candidates"},
        {duplicates::otherNamesText(1), "1 other name"},
        {duplicates::otherNamesText(2), "2 other names"},
        {duplicates::footerText(1, 1), "1 selected · 1 byte"},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, q(expected));
}

// --- The screen -------------------------------------------------------------------

class DuplicatesViewTest : public ::testing::Test {
  public:
    // The fake finder blocks the thread it runs on until a test answers or the search is stopped.
    // A fixed number of threads leaves room for a restarted search beside a blocked one, even on a
    // machine with a single core.
    void SetUp() override { pool.setMaxThreadCount(8); }

    // The order matters: the view holds references into the application model, so it goes first.
    // Then the workers, which still use this fixture's finder, get five seconds to end, and what
    // they posted to the GUI thread is delivered here and not in the middle of the next test.
    void TearDown() override {
        view.reset();
        app.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // The screen over a quiet application model (with a complete scan when
    // `withScan`) and a Duplicates model over a fake finder.
    void build(bool withScan = true, std::optional<std::int64_t> storedMinimumSize = std::nullopt) {
        app = testing::makeQuietModel();
        // Written before the Duplicates model is constructed below, since the model is given the
        // settings in its constructor and has to find the stored size there.
        if (storedMinimumSize) app->settings().store()->set("com.tarnwick.duplicateMinimumSizeBytes", *storedMinimumSize);
        TreeBuilder builder("/dup");
        builder.file("a/one.bin", 100);
        builder.file("b/one.bin", 100);
        builder.file("a/two.bin", 300);
        builder.file("b/two.bin", 300);
        builder.file("c/two.bin", 300);
        scan = std::make_shared<const ScanResult>(builder.buildResult());
        // The groups need the scan built above, as at() looks up its nodes. The wasted bytes are
        // those of the copies beyond the first: 3 copies of 300 waste 600 and 2 copies of 100
        // waste 100, which makes the 700 bytes that later tests expect in the summary.
        DuplicateGroup two{"two", 300, {at("a/two.bin"), at("b/two.bin"), at("c/two.bin")}, 600};
        DuplicateGroup one{"one", 100, {at("a/one.bin"), at("b/one.bin")}, 100};
        groups = {two, one};
        if (withScan) app->scanRoad().adopt(scan);

        DuplicatesModel::Services services;
        services.pool = &pool;
        // Blocks in finder.run until the test answers with finish. When the run ends without an
        // answer, a default error is returned, because the model needs some outcome from every
        // call.
        services.finder = [this](const NodeRef&, const DuplicateOptions& options,
                                 const DuplicateProgressCallback& progress, std::stop_token stop) -> FinderOutcome {
            std::optional<FinderOutcome> answer = finder.run(FinderCall{options, progress}, stop);
            if (!answer) return fail(DuplicateError{});
            return std::move(*answer);
        };
        // Records the request and does not report back, so a move stays under way until the test
        // calls trashDone. This lets a test look at the screen during the move and choose which
        // files succeed.
        services.trashAction = [this](std::vector<FileURL> urls, TrashGuards, bool,
                                      std::function<void(TrashResult)> done) {
            trashRequests.push_back(std::move(urls));
            trashDone = std::move(done);
        };
        // Every copy is still on the disk as found (the fixture's sizes).
        services.identify = [](const std::string& path) {
            // The size goes by the text of the path: "/dup/b/two.bin" holds "two" and gives 300,
            // "/dup/a/one.bin" gives 100. A file added to the fixture with another size needs a
            // case here, or its identity would not match its scanned size.
            const std::int64_t size = path.find("two") != std::string::npos ? 300 : 100;
            return std::optional(platform::FileIdentity{.size = size, .isRegular = true});
        };
        model = new DuplicatesModel(app->settings(), std::move(services));
        app->screens().install(DuplicatesModel::kTab, model);
        context.model = app.get();
        context.icons = &icons;
        context.clock = app->clock();
        FileActions::Services files;
        files.desktop = desktop;
        files.home = "/home/tester";
        files.preview = [this](const std::vector<FileURL>& urls) { previews.push_back(urls); };
        files.clipboard = [this](const QString& text) { copied.push_back(text); };
        context.fileActions = std::make_shared<FileActions>(files);
        view = std::make_unique<DuplicatesView>(context, *model, app->scanRoad(), app->cleanup());
        view->resize(1000, 700);
        view->show();
        // Delivers what is waiting for the GUI thread first, and then has the view take in the
        // state, so that a test starts with settled widgets.
        flushGuiThread();
        view->syncNow();
    }

    // Needs build() to have made the scan. The nodes are those of the scan that is adopted, which
    // matters because the model knows a selected file by the address of its node.
    NodeRef at(std::string_view path) const { return nodeAt(scan->root, path); }

    // Starts a search from the header and waits for the finder's call.
    std::size_t startSearch() {
        // Taken before the click, because calls are numbered from zero: with none made yet this
        // search is call 0, and the wait is for a count of 1. The header button cancels while a
        // search runs, so this may be called only when none is running.
        const std::size_t index = finder.count();
        view->headerButton()->click();
        EXPECT_TRUE(finder.waitForCalls(index + 1));
        view->syncNow();
        return index;
    }
    // Answers the blocked call and waits until the model has taken the result in, which happens
    // later than the answer itself. A failed ASSERT leaves this helper but not the test that
    // called it.
    void finish(std::size_t index, std::optional<FinderOutcome> outcome) {
        ASSERT_TRUE(finder.finish(index, std::move(outcome)));
        ASSERT_TRUE(waitFor([&] { return model->state().kind != Kind::running; }));
        view->syncNow();
    }
    void searched() { finish(startSearch(), FinderOutcome(groups)); }

    // Members are destroyed in reverse order, so the pool declared first outlasts the finder, the
    // application model and the view.
    QThreadPool pool;
    FakeFinder finder;
    IconCache icons;
    std::shared_ptr<testing::FakeDesktopServices> desktop = std::make_shared<testing::FakeDesktopServices>();
    std::vector<std::vector<FileURL>> previews;
    QStringList copied;
    std::unique_ptr<AppModel> app;
    std::shared_ptr<const ScanResult> scan;
    std::vector<DuplicateGroup> groups;
    // Handed to the application's screens in build() and not deleted by the fixture. Use it only
    // between build() and the reset of app; the tests that loop over cases get a new one with each
    // build().
    DuplicatesModel* model = nullptr;
    AppContext context;
    std::unique_ptr<DuplicatesView> view;
    // One entry for each move asked for, with its files in the order the model gave them, so
    // [0][1] is the second file of the first move.
    std::vector<std::vector<FileURL>> trashRequests;
    // The completion of the latest move. The model counts the move as running until this is
    // called.
    std::function<void(TrashResult)> trashDone;
};

TEST_F(DuplicatesViewTest, WithoutAScanOnlyTheEmptyStateShows) {
    // The scan is still built and kept in the fixture, just not adopted, so that the same test can
    // hand it over further down and see the controls appear.
    build(false);
    EXPECT_TRUE(view->isShowingNoScan());
    EXPECT_FALSE(view->headerButton()->isVisible());
    EXPECT_FALSE(view->stageButton()->isVisible());
    auto* state = view->findChild<EmptyStateView*>(QStringLiteral("noScanState"));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->title(), q("Run a scan first"));
    EXPECT_EQ(state->subtitle(), q("Duplicates are found within the current scan."));

    // A finished scan brings the controls; a new scan takes them away again.
    app->scanRoad().adopt(scan);
    view->syncNow();
    EXPECT_FALSE(view->isShowingNoScan());
    EXPECT_EQ(view->bodyName(), q("ready"));
}

TEST_F(DuplicatesViewTest, EachStateShowsItsBodyAndHeaderButton) {
    struct Case {
        const char* name;
        std::function<void(DuplicatesViewTest&, std::size_t)> end;  // absent: still running
        QString body;
        QString headerButton;
        bool summary;
    };
    // The summary goes with a search that ran to its end, even one that found nothing; a cancelled
    // or failed search shows none. The cancelled case leaves the finder unanswered and does not
    // wait: the model changes state on the click itself.
    const Case cases[] = {
        {"running", {}, q("running"), q("Cancel"), false},
        {"results", [](DuplicatesViewTest& t, std::size_t i) { t.finish(i, FinderOutcome(t.groups)); }, q("results"),
         q("Find Duplicates"), true},
        {"nothing found", [](DuplicatesViewTest& t, std::size_t i) { t.finish(i, FinderOutcome(std::vector<DuplicateGroup>{})); },
         q("empty"), q("Find Duplicates"), true},
        {"cancelled", [](DuplicatesViewTest& t, std::size_t) { t.view->progressCard()->cancelButton()->click(); t.view->syncNow(); },
         q("cancelled"), q("Find Duplicates"), false},
        {"failed",
         [](DuplicatesViewTest& t, std::size_t i) {
             t.finish(i, FinderOutcome(fail(DuplicateError::failed("the disk went away"))));
         },
         q("failed"), q("Find Duplicates"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // build() assigns a new application model before it makes a new view, so the old view has
        // to go here first, or it would outlive the models it refers to.
        view.reset();
        app.reset();
        build();
        EXPECT_EQ(view->bodyName(), q("ready"));
        // The fake finder lives through the whole loop and goes on counting, so the call's number
        // differs from case to case and is passed on to the step that answers it.
        const std::size_t call = startSearch();
        if (c.end) c.end(*this, call);
        EXPECT_EQ(view->bodyName(), c.body);
        EXPECT_EQ(view->headerButton()->text(), c.headerButton);
        EXPECT_EQ(view->isShowingSummary(), c.summary);
        // The running case has nothing else to end it: without this its finder call would keep a
        // pool thread blocked.
        model->cancel(DuplicatesModel::CancelReason::stop);
    }
}

TEST_F(DuplicatesViewTest, OpeningWithAScanMakesOnlyTheReadyBody) {
    build();
    EXPECT_EQ(view->bodyName(), q("ready"));
    // Bodies are made when they are first shown. The search covers the whole widget tree, hidden
    // widgets too, so a body made too early would raise the count above one.
    const QList<EmptyStateView*> states = view->findChildren<EmptyStateView*>();
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.front()->title(), q("Ready to search for duplicates"));
    EXPECT_EQ(view->progressCard(), nullptr);
    EXPECT_EQ(view->groupsView(), nullptr);
    EXPECT_EQ(view->failedState(), nullptr);
    EXPECT_EQ(view->findChild<ProgressCard*>(), nullptr);
    EXPECT_EQ(view->findChild<DuplicateGroupsView*>(), nullptr);
}

// The widgets the Tab key reaches now, in its order, each by its object name
// (its class where it has none).
QStringList tabOrder(QWidget* window) {
    QStringList order;
    // Qt's focus chain is a ring through the widgets of the window, so the walk ends when it is
    // back at its start. It has to begin at the top-level window.
    for (QWidget* widget = window->nextInFocusChain(); widget != window; widget = widget->nextInFocusChain()) {
        // The chain also holds widgets that Tab skips, and the bodies that are hidden at the
        // moment; both are left out. Whether a widget is enabled is not looked at, so the footer's
        // buttons are listed even in the ready state, where they are disabled.
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisibleTo(window)) continue;
        order << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                 : widget->objectName());
    }
    return order;
}

TEST_F(DuplicatesViewTest, EachBodyTabsBetweenTheControlsAndTheFooterWhicheverCameFirst) {
    // Each state reached through the others, so that its body is made after
    // theirs, and alone.
    using Step = std::function<void(DuplicatesViewTest&)>;
    const Step search = [](DuplicatesViewTest& t) { t.startSearch(); };
    // While a search runs, the header button is the Cancel button, so this step is valid only
    // straight after a search step.
    const Step cancel = [](DuplicatesViewTest& t) {
        t.view->headerButton()->click();
        t.view->syncNow();
    };
    // The count less one is the number of the latest call: after three searches, call 2 is
    // answered. Going by the count works although the finder carries its count over from the
    // earlier cases.
    const Step fails = [](DuplicatesViewTest& t) {
        t.finish(t.finder.count() - 1, FinderOutcome(fail(DuplicateError::failed("the disk went away"))));
    };
    const Step finds = [](DuplicatesViewTest& t) { t.finish(t.finder.count() - 1, FinderOutcome(t.groups)); };
    const Step findsNone = [](DuplicatesViewTest& t) {
        t.finish(t.finder.count() - 1, FinderOutcome(std::vector<DuplicateGroup>{}));
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QString body;
        QStringList ownStops;  // what Tab reaches in the body
    };
    // A stop without an object name appears by its class, which is why the running body's button
    // reads "QPushButton". The longer step lists make several bodies before the one under test,
    // since Qt puts new widgets at the end of the focus chain unless told otherwise.
    const Case cases[] = {
        {"ready", {}, q("ready"), {q("readyFindButton")}},
        {"running", {search}, q("running"), {q("QPushButton")}},
        {"cancelled after a failure", {search, fails, search, cancel}, q("cancelled"), {q("cancelledFindButton")}},
        {"failed after a cancel", {search, cancel, search, fails}, q("failed"), {q("retryButton")}},
        {"results after nothing found and a failure", {search, findsNone, search, fails, search, finds}, q("results"),
         {q("duplicateGroups")}},
        {"failed alone", {search, fails}, q("failed"), {q("retryButton")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        app.reset();
        build();
        for (const Step& step : c.steps) step(*this);
        ASSERT_EQ(view->bodyName(), c.body);
        // The order wanted is the header button, the chips, the body's own stops and then the
        // footer's two buttons. Chips have no object name, and Qt's class name for them includes
        // the namespace.
        QStringList expected{q("headerButton")};
        for (std::size_t i = 0; i < view->chips().size(); ++i) expected << q("tarnwick::Chip");
        expected << c.ownStops << q("stageButton") << q("trashButton");
        // Compared as one joined string, so that a failure prints both orders in readable form.
        EXPECT_EQ(tabOrder(view->window()).join(q(", ")).toStdString(), expected.join(q(", ")).toStdString());
        model->cancel(DuplicatesModel::CancelReason::stop);
    }
}

TEST_F(DuplicatesViewTest, SummaryAndFailureTextsFollowTheModel) {
    build();
    finish(startSearch(), FinderOutcome(std::vector<DuplicateGroup>{}));
    EXPECT_EQ(view->summaryTitle()->text(), q("0 groups · 0 bytes wasted"));
    EXPECT_EQ(view->summaryCaption()->text(), q("Byte-for-byte identical copies in the current scan"));

    std::size_t call = startSearch();
    // Sent from the test in the finder's place. The report reaches the model later, so the wait
    // below has to come before the search is finished; otherwise the caption could be checked
    // without the 5 candidates in 2 size groups.
    finder.request(call).progress(report(Phase::hashing, 1, 2, 0, 5, 2));
    ASSERT_TRUE(waitFor([&] { return model->candidateSummary().has_value(); }));
    finish(call, FinderOutcome(groups));
    EXPECT_EQ(view->summaryTitle()->text(), q("2 groups · 700 bytes wasted"));
    EXPECT_EQ(view->summaryCaption()->text(), q("Byte-for-byte identical copies · 5 candidates in 2 size groups"));

    call = startSearch();
    finish(call, FinderOutcome(fail(DuplicateError::failed("the disk went away"))));
    EXPECT_EQ(view->failedState()->title(), q("Could not search for duplicates"));
    EXPECT_EQ(view->failedState()->subtitle(), q("The duplicate search failed: the disk went away"));
    // Retry starts again.
    view->retryButton()->click();
    // The failed search was number call, so the retry is call + 1 and the finder has then seen
    // call + 2 calls.
    ASSERT_TRUE(finder.waitForCalls(call + 2));
    model->cancel(DuplicatesModel::CancelReason::stop);
}

TEST_F(DuplicatesViewTest, TheProgressCardFollowsTheReportsAndFillsForFractionsAboveOne) {
    build();
    const std::size_t call = startSearch();
    // The same card is kept through the test: later reports have to update it in place and not
    // replace it.
    ProgressCard* card = view->progressCard();
    EXPECT_EQ(card->title(), q("Collecting files — 0 scanned"));
    EXPECT_EQ(card->subtitle(), q("Byte-for-byte identical copies in the current scan"));
    EXPECT_EQ(card->detail(), std::nullopt);
    // In Qt a progress bar whose minimum and maximum are both zero shows a busy indicator instead
    // of a share.
    EXPECT_EQ(card->progressBar()->maximum(), 0) << "no fraction: the bar moves on its own";

    // 15 of 10 is a fraction of 1.5. QProgressBar ignores a value beyond its maximum and would
    // stay where it was, so the fraction has to be limited on the way to the bar for it to show as
    // full.
    finder.request(call).progress(report(Phase::hashing, 15, 10, 2'000'000, 12, 3));
    ASSERT_TRUE(waitFor([&] { return model->progress() && model->progress()->phase == Phase::hashing; }));
    view->syncNow();
    EXPECT_EQ(card->subtitle(), q("12 candidates in 3 size groups"));
    EXPECT_EQ(card->detail(), q("2 MB read"));
    QProgressBar* bar = card->progressBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    card->cancelButton()->click();
    EXPECT_EQ(model->state().kind, Kind::cancelled);
}

TEST_F(DuplicatesViewTest, AChipWritesOnlyADifferentSize) {
    build(true, 2'000'000);
    // A stored size that is not a choice selects no chip.
    ASSERT_EQ(view->chips().size(), 5u);
    for (Chip* chip : view->chips()) EXPECT_FALSE(chip->isSelected()) << chip->text().toStdString();

    // Counts the changes the model announces. The first click on the second chip gives one; a
    // second click on it has to leave the count at one.
    QSignalSpy changes(model, &DuplicatesModel::minimumSizeChanged);
    view->chips()[1]->click();
    EXPECT_EQ(model->minimumSize(), 10'000'000);
    EXPECT_EQ(changes.count(), 1);
    view->syncNow();
    EXPECT_TRUE(view->chips()[1]->isSelected());
    view->chips()[1]->click();
    EXPECT_EQ(changes.count(), 1) << "the selected chip changes nothing";
    EXPECT_EQ(app->settings().duplicateMinimumSizeBytes(), 2'000'000) << "the choice is not stored";

    // A chip while searching restarts the search with its size.
    const std::size_t call = startSearch();
    EXPECT_EQ(finder.request(call).options.minimumSize, 10'000'000);
    // The first call is never answered by the test, yet a second one has to arrive, with the next
    // number and the new size.
    view->chips()[2]->click();
    ASSERT_TRUE(finder.waitForCalls(call + 2));
    EXPECT_EQ(finder.request(call + 1).options.minimumSize, 50'000'000);
    model->cancel(DuplicatesModel::CancelReason::stop);
}

TEST_F(DuplicatesViewTest, FooterCountsTheSelectionAndEnablesItsButtons) {
    build();
    EXPECT_EQ(view->footerLabel()->text(), q("0 selected · 0 bytes"));
    EXPECT_FALSE(view->stageButton()->isEnabled());
    EXPECT_FALSE(view->trashButton()->isEnabled());

    searched();
    EXPECT_TRUE(view->stageButton()->isEnabled());
    EXPECT_FALSE(view->trashButton()->isEnabled());

    // Staging runs off the GUI thread: both buttons wait until the queue has
    // the extras, and a second click meanwhile stages nothing more.
    view->stageButton()->click();
    view->syncNow();
    EXPECT_FALSE(view->stageButton()->isEnabled());
    EXPECT_FALSE(view->trashButton()->isEnabled());
    view->stageButton()->click();
    ASSERT_TRUE(waitFor([&] { return !model->isStaging(); }));
    view->syncNow();
    EXPECT_TRUE(view->stageButton()->isEnabled());
    // The first file of each group stays and the others are extras: two of 300 bytes and one of
    // 100, which gives the 3 items and the 700 bytes in the footer.
    EXPECT_EQ(app->cleanup().banner(), "3 items queued for reclaim.");
    EXPECT_EQ(view->footerLabel()->text(), q("3 selected · 700 bytes"));
    EXPECT_TRUE(view->trashButton()->isEnabled());
    // A staged file may already be in the queue or still be pending there, so the two counts are
    // added.
    EXPECT_EQ(app->cleanup().queue().size() + app->cleanup().pendingURLs().size(), 3u) << "the extras went to the cleanup queue";

    // Disabled while the move runs, enabled again after.
    view->trashButton()->click();
    ASSERT_TRUE(waitFor([&] { return !trashRequests.empty(); }));
    view->syncNow();
    EXPECT_FALSE(view->trashButton()->isEnabled());
    // Moved out of the member before it is called: if the completion led to another move, the fake
    // would assign trashDone while that same function was running.
    auto done = std::move(trashDone);
    TrashResult result;
    // One file moves and one fails, and the third is in neither list. Only the moved one leaves
    // the selection, so 700 less its 300 bytes leaves the 2 files and 400 bytes expected below,
    // with the failed file still ticked.
    result.succeeded = {trashRequests[0][0]};
    result.failed = {{trashRequests[0][1], "Device busy"}};
    done(result);
    view->syncNow();
    EXPECT_TRUE(view->isShowingError());
    EXPECT_EQ(view->errorLabel()->text(), q("two.bin: Device busy"));
    EXPECT_EQ(view->footerLabel()->text(), q("2 selected · 400 bytes"));
    EXPECT_TRUE(view->trashButton()->isEnabled());
}

TEST_F(DuplicatesViewTest, RowsExpandAndTheirPartsAct) {
    build();
    searched();
    DuplicateGroupsView* list = view->groupsView();
    // The clicks below use positions in the viewport, so the group's header and its file rows have
    // to lie within the visible part of the list.
    list->resize(900, 600);
    DuplicateGroupsModel* rows = list->groupsModel();
    ASSERT_EQ(rows->rowCount(), 2);
    const QModelIndex two = rows->index(0, 0);
    EXPECT_FALSE(list->isExpanded(two)) << "cards start collapsed";

    // A click on the header expands; file rows then show.
    QRect header = list->visualRect(two);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_TRUE(list->isExpanded(two));
    // Files keep the order they have in the group, so row 1 under the first group is b/two.bin,
    // the file the checks below name.
    const QModelIndex second = rows->index(1, 0, two);
    const QRect row = list->visualRect(second);
    ASSERT_TRUE(row.isValid());

    struct Case {
        DuplicateRowDelegate::Part part;
        const char* expect;
    };
    for (const Case& c : {Case{DuplicateRowDelegate::Part::checkBox, "selected"},
                          Case{DuplicateRowDelegate::Part::reveal, "revealed"},
                          Case{DuplicateRowDelegate::Part::preview, "previewed"}}) {
        SCOPED_TRACE(c.expect);
        // The place of each part comes from the delegate's own layout, so the click follows the
        // part if the layout changes. The file row is one item to the view, and the position alone
        // decides which part acts.
        const QPoint point = DuplicateRowDelegate::partRect(row, false, c.part).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    }
    // The selection is a set of node addresses, which is why the node has to come from the same
    // scan.
    EXPECT_EQ(model->selectedFileIDs().count(at("b/two.bin").get()), 1u);
    // Exactly one call: ticking the box and asking for a preview must not reach the desktop
    // services.
    ASSERT_EQ(desktop->calls.size(), 1u);
    EXPECT_EQ(desktop->calls[0].arguments, (std::vector<std::string>{"/dup/b/two.bin"}));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0][0].path, "/dup/b/two.bin");

    // A file row's menu copies and shows its path; a group row has none.
    EXPECT_EQ(list->makeContextMenu(two), nullptr);
    // The caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(list->makeContextMenu(second));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(testing::shownTexts(*menu), (QStringList{q("Copy Path"), q("Show in File Manager")}));
    EXPECT_TRUE(testing::hasOwnLetters(*menu));
    menu->actions()[0]->trigger();
    EXPECT_EQ(copied, (QStringList{q("/dup/b/two.bin")}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(desktop->calls.size(), 2u);

    // The expansion survives new groups; another click collapses.
    model->trashSelected();
    // The box ticked above selected b/two.bin alone, so it is the first and only file of this
    // request.
    ASSERT_TRUE(waitFor([&] { return !trashRequests.empty(); }));
    auto done = std::move(trashDone);
    done(TrashResult{{trashRequests[0][0]}, {}, false, std::nullopt});  // b/two.bin
    view->syncNow();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_TRUE(list->isExpanded(rows->index(0, 0)));
    // Of three copies two are left, which is still a group, so its row stays first and open. A
    // pair would have left the list.
    EXPECT_EQ(rows->rowCount(rows->index(0, 0)), 2);
    // Measured again, as the rows may have been laid out anew since the first click.
    header = list->visualRect(rows->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_FALSE(list->isExpanded(rows->index(0, 0)));
}

TEST_F(DuplicatesViewTest, AnotherScanResetsTheScreen) {
    build();
    searched();
    EXPECT_EQ(view->bodyName(), q("results"));
    // The same scan shown again keeps the results.
    view->hide();
    view->show();
    view->syncNow();
    EXPECT_EQ(view->bodyName(), q("results"));

    // A scan of another folder: the groups and the selection refer to nodes of the old tree, so
    // neither may be carried over.
    TreeBuilder builder("/other");
    builder.file("x.bin", 10);
    app->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    view->syncNow();
    EXPECT_EQ(model->state().kind, Kind::ready);
    EXPECT_EQ(view->bodyName(), q("ready"));
    EXPECT_EQ(view->footerLabel()->text(), q("0 selected · 0 bytes"));
}

// --- A copy with another name ---------------------------------------------------

// A file of `size` bytes, each `fill`, with its parents.
void writeFile(const std::string& path, std::size_t size, char fill) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Real bytes are written, and not just a length set, because a sparse file could take up
    // hardly any room on the disk, while the tests expect its deletion to free at least its size.
    // Equal size and fill make two files identical; the tests use another letter for each set of
    // copies.
    const std::string bytes(size, fill);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
    ::close(fd);
}

// Each group's paths, in order.
std::vector<std::vector<std::string>> groupPaths(const DuplicateGroupList& groups) {
    std::vector<std::vector<std::string>> paths;
    for (const DuplicateGroup& group : groups) {
        paths.emplace_back();
        for (const NodeRef& file : group.files) paths.back().push_back(file->path());
    }
    return paths;
}

std::vector<std::string> pathsOf(const std::vector<NodeRef>& files) {
    std::vector<std::string> paths;
    for (const NodeRef& file : files) paths.push_back(file->path());
    return paths;
}

// What the screen's rows say of each file of the first group, for those
// who cannot see the mark.
QStringList spokenFiles(DuplicatesModel& duplicates) {
    // A row model of its own over the same Duplicates model, so the texts can be read without
    // going through the screen's list. It shows the groups as they are at the time of the call.
    DuplicateGroupsModel rows(&duplicates);
    const QModelIndex group = rows.index(0, 0);
    QStringList texts;
    for (int row = 0; row < rows.rowCount(group); ++row)
        texts << rows.data(rows.index(row, 0, group), Qt::AccessibleTextRole).toString();
    return texts;
}

// The application model over the test home's real Trash: the screens' moves
// go there, and Empty Trash empties it (and nothing else), as the program's
// own actions do.
std::unique_ptr<AppModel> realTrashModel(const std::string& home) {
    return testing::makeQuietModel({}, {}, [home](AppModel::Services& services) {
        // The home is captured by value because these actions live on in the application model
        // after this function has returned. Each file is moved by itself, and a failure is noted
        // without stopping the rest.
        services.guardedTrashAction = [home](std::vector<FileURL> urls, TrashGuards, bool,
                                             std::function<void(TrashResult)> done) {
            TrashResult result;
            for (const FileURL& url : urls) {
                const TrashOutcome outcome = TrashService(home).moveToTrash(url.path);
                if (outcome.succeeded()) {
                    result.succeeded.push_back(url);
                } else {
                    result.failed.emplace_back(url, *outcome.failure);
                }
            }
            // Posted and not called directly, so that the model hears of the result after its own
            // call has returned, as with a move that really takes time. Tests therefore have to
            // wait for isTrashing to end.
            postToGuiThread([result = std::move(result), done = std::move(done)]() mutable { done(result); });
        };
        services.emptyTrashAction = [home](std::function<void(EmptyTrashResult)> done) {
            const EmptyTrashOutcome outcome = testing::homeTrashOnly(home).emptyTrash(30);
            // Every outcome other than emptied is passed on as a failure with its message.
            const EmptyTrashResult result = outcome.kind == EmptyTrashOutcome::Kind::emptied
                                                ? EmptyTrashResult::emptied(std::nullopt)
                                                : EmptyTrashResult::failed(outcome.message);
            postToGuiThread([result, done = std::move(done)] { done(result); });
        };
    });
}

// The screen over the application's own Duplicates model, as the window
// shows it.
struct RealScreen {
    // Takes the model that the application itself registered, not one made for the test. The
    // context has no icons and no file actions here, so the tests with this screen keep to the
    // footer, the summary and the staging button.
    explicit RealScreen(AppModel& app) {
        context.model = &app;
        context.clock = app.clock();
        view = std::make_unique<DuplicatesView>(context, *app.screens().get<DuplicatesModel>(), app.scanRoad(),
                                                app.cleanup());
        view->resize(1000, 700);
        view->show();
        view->syncNow();
    }
    // The footer once the screen has taken in every change.
    QString footer() {
        // The order counts: results that were posted have to reach the model first, or the view
        // would show the state from before them.
        flushGuiThread();
        view->syncNow();
        return view->footerLabel()->text();
    }
    AppContext context;
    std::unique_ptr<DuplicatesView> view;
};

// The bytes a fresh scan of `root` says deleting the file at `path` frees
// (the Trash outside it).
std::int64_t freshlyFreed(const std::string& root, const std::string& path) {
    const Result<ScanResult, ScanError> fresh = DiskScanner().scan(root, ScanOptions::defaults());
    // A failed scan and a path that is not in it both give -1, which cannot be taken for a size:
    // sizes freed are zero or more.
    if (!fresh.ok()) return -1;
    const FileNode* node = fresh.value().root->node(path);
    return node != nullptr ? node->freedSize() : -1;
}

// A photo, its copy under another name, and a hard link to the copy, as a
// photo library or a `cp -l` backup makes them, in a folder of the home
// (its Trash outside the scanned folder). The screen lists the copy by the
// name the scan keeps for it, marked as a file with another name (moving
// that name alone frees nothing); once that name moved from the screen, a
// new search without a rescan finds the name left, as a search of a fresh
// scan does. Once Empty Trash deleted the moved name, the name left is its
// file's only one: it loses the mark and the footer says its move frees the
// photo. Real files, a real scan, the application's own Duplicates model
// and screen, and a real Trash.
TEST(DuplicatesAfterAMove, ACopyWithAnotherNameIsMarkedAndTheNameLeftIsFoundAgain) {
    // The tests compare paths as text, so links in the way to the test home are resolved first;
    // otherwise the expected paths could differ from the scanned ones though they lead to the same
    // place.
    const std::string home = std::filesystem::canonical(QFile::encodeName(testing::testHome()).toStdString());
    const std::string root = home + "/photos";
    // 3,145,728 bytes, well above the minimum of 1'000'000 set below, so the search does not pass
    // the photos over.
    constexpr std::size_t kPhoto = 3 * 1024 * 1024;
    writeFile(root + "/Pictures/p.jpg", kPhoto, 'p');
    writeFile(root + "/Pictures/p copy.jpg", kPhoto, 'p');
    std::filesystem::create_directories(root + "/Documents");
    // A hard link adds a second name to the copy's file and no new data, so there are now three
    // names but two files. The folder has to exist before the link is made.
    ASSERT_EQ(::link((root + "/Pictures/p copy.jpg").c_str(), (root + "/Documents/p-link.jpg").c_str()), 0);
    std::unique_ptr<AppModel> app = realTrashModel(home);
    app->scanRoad().scan(ScanTarget::folder(root));
    ASSERT_TRUE(waitFor([&] { return app->scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    // Kept so that the later search can be given the very same tree, which still holds what was
    // scanned before the move.
    const std::shared_ptr<const ScanResult> scan = app->scanRoad().scanState().result();
    DuplicatesModel& duplicates = *app->screens().get<DuplicatesModel>();
    RealScreen screen(*app);
    duplicates.setMinimumSize(1'000'000);
    // Waits for the search to leave the running state and then asks whether it is done, so that a
    // failed search returns false at once and does not use up the whole wait.
    const auto search = [&] {
        duplicates.start(scan->root);
        return waitFor([&] { return duplicates.state().kind != Kind::running; }) &&
               duplicates.state().kind == Kind::done;
    };

    ASSERT_TRUE(search());
    // Two entries for three names: the linked file is listed once, by its name under Documents.
    // The waste is therefore one photo and not two.
    ASSERT_EQ(groupPaths(duplicates.groups()),
              (std::vector<std::vector<std::string>>{{root + "/Documents/p-link.jpg", root + "/Pictures/p.jpg"}}));
    EXPECT_EQ(duplicates.groups()[0].wastedBytes, static_cast<std::int64_t>(kPhoto));
    EXPECT_EQ(spokenFiles(duplicates),
              (QStringList{q("p-link.jpg, 1 other name keeps this file: moving this name alone frees nothing."),
                           q("p.jpg")}));

    // The linked name moves from the screen; the pair leaves the list.
    duplicates.toggleSelection(*duplicates.groups()[0].files[0]);
    EXPECT_EQ(screen.footer(), q("1 selected · 0 bytes")) << "its other name keeps the photo";
    duplicates.trashSelected();
    ASSERT_TRUE(waitFor([&] { return !duplicates.isTrashing(); }));
    ASSERT_FALSE(std::filesystem::exists(root + "/Documents/p-link.jpg"));
    EXPECT_TRUE(duplicates.groups().empty());

    // A new search without a rescan: the copy's name left stands for it.
    ASSERT_TRUE(search());
    const Result<ScanResult, ScanError> fresh = DiskScanner().scan(root, ScanOptions::defaults());
    ASSERT_TRUE(fresh.ok());
    // The same minimum size as the model's, for a search made directly over a new scan. Its groups
    // are the measure: the model's search over the old tree has to give the same paths in the same
    // order.
    DuplicateOptions options;
    options.minimumSize = 1'000'000;
    options.excludePackages = true;
    options.excludeHardlinkDuplicates = true;
    const auto afresh = DuplicateFinder::find(fresh.value().root, options, TrashService(home), {}, {});
    ASSERT_TRUE(afresh.ok());
    EXPECT_EQ(groupPaths(duplicates.groups()), groupPaths(afresh.value()));
    EXPECT_EQ(groupPaths(duplicates.groups()),
              (std::vector<std::vector<std::string>>{{root + "/Pictures/p copy.jpg", root + "/Pictures/p.jpg"}}));
    // Its other name lies in the Trash: moving it alone frees nothing either.
    EXPECT_EQ(spokenFiles(duplicates),
              (QStringList{q("p copy.jpg, 1 other name keeps this file: moving this name alone frees nothing."),
                           q("p.jpg")}));
    duplicates.toggleSelection(*duplicates.groups()[0].files[0]);
    EXPECT_EQ(screen.footer(), q("1 selected · 0 bytes"));
    EXPECT_EQ(screen.view->summaryTitle()->text(), duplicates::summaryTitle(1, kPhoto));
    EXPECT_TRUE(screen.view->summaryTitle()->text().startsWith(q("1 group · ")));

    // Empty Trash deletes the moved name: the copy keeps one name, which
    // frees the photo, as a fresh scan says.
    bool emptied = false;
    // The callback alone is not enough to wait for: the cleanup model may still be pruning after
    // it, and the number of names left could then be out of date.
    app->emptyTrash([&] { emptied = true; });
    ASSERT_TRUE(waitFor([&] { return emptied && !app->cleanup().isPruning(); }));
    const std::int64_t freed = freshlyFreed(root, root + "/Pictures/p copy.jpg");
    // The freed size may be above the file's length, since disks hand out space in whole blocks,
    // so it is checked as a lower bound. The check also catches the -1 of a failed scan.
    ASSERT_GE(freed, static_cast<std::int64_t>(kPhoto));
    EXPECT_EQ(spokenFiles(duplicates), (QStringList{q("p copy.jpg"), q("p.jpg")})) << "no other name keeps it";
    // The file ticked before the Trash was emptied is still selected; only what its move frees has
    // changed, from 0 bytes to the whole photo.
    EXPECT_EQ(screen.footer(), duplicates::footerText(1, freed));
    app->cleanup().enqueue(duplicates.groups()[0].files[0]);
    // Takes the part of the footer after the first separator: of a text such as "1 selected · 3
    // MB" that is "3 MB", which is what the queue's summary has to say as well.
    EXPECT_EQ(screen.footer().section(q(" · "), 1), utf8Text(app->cleanup().queueSizeSummary()))
        << "the queue counts the same name alike";
    screen.view.reset();
    app.reset();
    flushGuiThread();
}

// A film with two names (the scan keeps the smaller path, Backup's) beside a
// plain copy listed before it, and a pair of documents, as in a home where a
// backup was made with `cp -l`. "Stage all extras" leaves the film's marked
// name out, since its move frees nothing, and queues the plain copy; the
// footer then says what the queue says for the same items, and for the
// marked name alone it says nothing is freed, as the queue does. Real files,
// a real scan, the application's Duplicates model, screen and queue.
TEST(DuplicatesAfterAMove, StagingLeavesOutTheNameThatFreesNothingAndTheFooterCountsAsTheQueue) {
    const std::string home = std::filesystem::canonical(QFile::encodeName(testing::testHome()).toStdString());
    const std::string root = home + "/films";
    constexpr std::size_t kFilm = 3 * 1024 * 1024;
    // 1,048,576 bytes, just above the minimum of 1'000'000, so the documents are found as a group
    // too.
    constexpr std::size_t kDocument = 1024 * 1024;
    // Archive sorts before Backup, so the plain copy is the first file of its group. That is the
    // point of the case: keeping the first and staging the rest would pick the marked name, whose
    // move frees nothing.
    writeFile(root + "/Archive/film copy.mkv", kFilm, 'f');
    writeFile(root + "/Backup/film.mkv", kFilm, 'f');
    std::filesystem::create_directories(root + "/Videos");
    ASSERT_EQ(::link((root + "/Backup/film.mkv").c_str(), (root + "/Videos/film.mkv").c_str()), 0);
    writeFile(root + "/Docs/a.pdf", kDocument, 'd');
    writeFile(root + "/Docs/b.pdf", kDocument, 'd');
    std::unique_ptr<AppModel> app = realTrashModel(home);
    app->scanRoad().scan(ScanTarget::folder(root));
    ASSERT_TRUE(waitFor([&] { return app->scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    const NodeRef tree = app->scanRoad().scanRoot();
    DuplicatesModel& duplicates = *app->screens().get<DuplicatesModel>();
    RealScreen screen(*app);
    duplicates.setMinimumSize(1'000'000);
    duplicates.start(tree);
    ASSERT_TRUE(waitFor([&] { return duplicates.state().kind == Kind::done; }));
    ASSERT_EQ(groupPaths(duplicates.groups()),
              (std::vector<std::vector<std::string>>{{root + "/Archive/film copy.mkv", root + "/Backup/film.mkv"},
                                                     {root + "/Docs/a.pdf", root + "/Docs/b.pdf"}}));

    (void)screen.footer();  // the screen shows the groups: its button is enabled
    screen.view->stageButton()->click();
    // Two steps have to end: the model's staging, and the queue's taking in of what it was given.
    // Reading the queue after the first alone could miss items.
    ASSERT_TRUE(waitFor([&] { return !duplicates.isStaging() && !app->cleanup().isTakingIn(); }));
    std::vector<std::string> queued;
    for (const NodeRef& node : app->cleanup().queue()) queued.push_back(node->path());
    // Sorted because which files are queued is the question here, not the order in which they
    // arrived.
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{root + "/Archive/film copy.mkv", root + "/Docs/b.pdf"}))
        << "the film's name that frees nothing stays out";
    // Staging also ticks the files it queued and no others. Of the documents, a.pdf stays as the
    // first of its pair and b.pdf goes.
    EXPECT_EQ(pathsOf(duplicates.selectedFiles()),
              (std::vector<std::string>{root + "/Archive/film copy.mkv", root + "/Docs/b.pdf"}));
    // Nothing has been moved yet, so new scans still find both files and give the sum that the
    // footer has to show.
    const std::int64_t freed =
        freshlyFreed(root, root + "/Archive/film copy.mkv") + freshlyFreed(root, root + "/Docs/b.pdf");
    EXPECT_EQ(screen.footer(), duplicates::footerText(2, freed));
    EXPECT_EQ(screen.footer().section(q(" · "), 1), utf8Text(app->cleanup().queueSizeSummary()));

    // The marked name alone, ticked by hand and queued by hand.
    for (const NodeRef& file : duplicates.selectedFiles()) duplicates.toggleSelection(*file);
    // The second file of the film's group is Backup/film.mkv, whose data also has the name under
    // Videos; with that name left, moving this one frees 0 bytes.
    const NodeRef marked = duplicates.groups()[0].files[1];
    duplicates.toggleSelection(*marked);
    // Emptied first so that the queue's summary speaks of the marked name alone and can be
    // compared with the footer.
    app->cleanup().clearQueue();
    app->cleanup().enqueue(marked);
    EXPECT_EQ(screen.footer(), q("1 selected · 0 bytes"));
    EXPECT_EQ(utf8Text(app->cleanup().queueSizeSummary()), q("0 bytes"));
    screen.view.reset();
    app.reset();
    flushGuiThread();
}

}  // namespace
}  // namespace tarnwick
