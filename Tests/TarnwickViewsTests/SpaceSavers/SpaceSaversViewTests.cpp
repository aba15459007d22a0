/*
 * Drives the Space Savers screen and its rule editor through their real widgets. The fixture puts
 * a SpaceSaversModel over fake probe, presenter, trash and desktop services, and the tests click
 * children found by object name, then read back the model, the recorded calls or the shown texts.
 * The usual path is build(), which wires the objects, then showLoaded(), which shows the view,
 * answers its probe and waits for the model. Model results land later from a thread pool, so tests
 * wait for a state and call syncNow() to bring the widgets up to it before reading them. The
 * editor tests need no model: they fill the fields and compare what makeRule() returns.
 */
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/QuietModel.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/PathText.h"
#include "Tarnwick/Views/Components/ProgressCard.h"
#include "Tarnwick/Views/Components/StepperRow.h"
#include "Tarnwick/Views/SpaceSavers/CleanupRuleEditor.h"
#include "Tarnwick/Views/SpaceSavers/FindingPathList.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickViewsTests/Components/LiveLook.h"

namespace tarnwick {
namespace {

using testing::FakeProbe;
using testing::finding;
using testing::flushGuiThread;
using testing::ProbeCall;
using testing::waitFor;
using State = SpaceSaversModel::LoadState;
using FakeDiscovery = testing::BlockingCalls<std::string, std::vector<SyncedRoot>>;

QString q(const char* text) { return QString::fromUtf8(text); }

// Owns everything one screen needs. A test may call TearDown() and then build() again to get a
// second, fresh screen over the same fakes.
class SpaceSaversViewTest : public ::testing::Test {
  protected:
    // A faked probe or discovery call holds its worker until the test finishes it, and the cloud
    // test has one of each open at once. A fixed count leaves room for them even on a machine with
    // few cores, where the default limit could be one thread.
    void SetUp() override { pool.setMaxThreadCount(8); }

    // The order matters: the view goes before the application model it was built from, then the
    // workers get up to five seconds to end, and the last flush delivers what they posted to the
    // GUI thread. Resetting pointers that are already empty does nothing, so a test can call this
    // by hand and the framework's own call afterwards does no harm.
    void TearDown() override {
        view.reset();
        app.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // The view over a quiet application model and a Space Savers model over
    // the fakes; `adjust` changes the model's services first.
    void build(const std::function<void(SpaceSaversModel::Services&)>& adjust = {}) {
        app = testing::makeQuietModel();
        SpaceSaversModel::Services services;
        services.clock = app->clock();
        services.presenter = presenter;
        services.home = "/home/tester";
        services.pool = &pool;
        // Runs on a worker. The request is recorded together with its `partial` callback, so a
        // test can send findings through probe.request(0).partial(...) while the probe itself is
        // still open.
        services.probe = [this](const SpaceSaversModel::ProbeRequest& request,
                                const std::function<void(FindingList)>& partial, std::stop_token stop) {
            return probe.run(ProbeCall{request, partial}, stop);
        };
        // No synced roots, answered at once: the cloud parts stay hidden and no test has to finish
        // a discovery call unless it puts in its own.
        services.discoverRoots = [](const std::string&) { return std::vector<SyncedRoot>{}; };
        // Records the paths and drops the completion callback, so from the model's side the move
        // to the trash has started and never reports a result.
        services.trashAction = [this](std::vector<FileURL> urls, bool, std::function<void(TrashResult)>) {
            trashRequests.push_back(std::move(urls));
        };
        // Drops its callback as well. The emptying therefore stays under way, which is what lets a
        // test see the button disabled for as long as it likes.
        services.emptyTrashAction = [this](std::function<void(EmptyTrashResult)>) { ++emptyRequests; };
        // Runs after the defaults are set and before the services are moved into the model, so
        // `adjust` can replace any of them; a later change would not reach the model.
        if (adjust) adjust(services);
        // The fixture keeps this pointer to look at the model and never deletes it; it is handed
        // to the application's screens under the tab's key.
        model = new SpaceSaversModel(app->settings(), std::move(services));
        app->screens().install(SpaceSaversModel::kTab, model);
        context.model = app.get();
        context.presenter = presenter;
        context.icons = &icons;
        FileActions::Services files;
        files.presenter = presenter;
        files.desktop = desktop;
        files.home = "/home/tester";
        context.fileActions = std::make_shared<FileActions>(files);
        view = std::make_unique<SpaceSaversView>(context, *model, app->scanRoad(), app->mirrors(), app->cleanup());
        // A fixed size gives two builds the same room, so that the widget positions recorded by
        // shownList() can be compared between them.
        view->resize(1000, 800);
    }

    // Shows the view, answers its first probe with `findings` and waits for
    // everything to land.
    void showLoaded(FindingList findings, LocalSnapshotList snapshots = {}) {
        // Calls are numbered from 0, so the count before show() is the index of the probe that
        // showing starts: with none made yet, it waits for one call and answers number 0.
        const std::size_t index = probe.count();
        view->show();
        ASSERT_TRUE(probe.waitForCalls(index + 1));
        finishLoaded(index, std::move(findings), std::move(snapshots));
    }
    // Answers a probe that is already open, for tests that showed the view themselves or pressed
    // Refresh. Findings, rule matches and cloud evaluation land separately, so it waits for all
    // three. A test with its own open discovery call must finish that first, or cloudReady() stays
    // false and the wait fails.
    void finishLoaded(std::size_t index, FindingList findings, LocalSnapshotList snapshots = {}) {
        EXPECT_TRUE(probe.finish(index, SpaceSaversModel::ProbeAnswer{std::move(findings), std::move(snapshots)}));
        ASSERT_TRUE(waitFor([&] {
            return model->state() == State::loaded && model->autopilotReady() && model->cloudReady();
        }));
        view->syncNow();
    }

    // Gives null when no widget has both the name and the type, which tests use to prove that a
    // widget was not made at all. A remade card replaces its widgets, so look a child up again
    // after a sync instead of keeping a plain pointer.
    template <typename T = QWidget>
    T* child(const QString& name) const {
        return view->findChild<T*>(name);
    }
    // A widget that does not exist counts as not shown, so a false result covers both hidden and
    // never made. isVisibleTo() asks whether the widget would show along with the view, so it does
    // not depend on the state of the window itself.
    bool shown(const QString& name) const {
        // A widget added to a shown layout is shown at the next turn of the loop.
        flushGuiThread();
        QWidget* widget = child(name);
        return widget != nullptr && widget->isVisibleTo(view.get());
    }

    // Declared before the app and the view, so it outlives both. The probe comes after it and is
    // destroyed sooner, so the wait in TearDown() is what keeps a late worker from calling a
    // destroyed probe.
    QThreadPool pool;
    FakeProbe probe;
    IconCache icons;
    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    std::shared_ptr<testing::FakeDesktopServices> desktop = std::make_shared<testing::FakeDesktopServices>();
    std::unique_ptr<AppModel> app;
    SpaceSaversModel* model = nullptr;
    AppContext context;
    std::unique_ptr<SpaceSaversView> view;
    // One entry for each call of the trash action, holding all the paths of that call.
    std::vector<std::vector<FileURL>> trashRequests;
    int emptyRequests = 0;
};

// These three are picked to tell cases apart. The trash has no paths and its own action, the
// caches have one path, and the logs have two, the fewest that can be unfolded. Caches and logs
// add up to 3,000,000 bytes, shown as 3 MB.
const SpaceSaverFinding kTrash = finding("trash", SpaceSaverKind::trash, {}, 5'000, SpaceSaverAction::emptyTrash());
const SpaceSaverFinding kCaches = finding("userCaches", SpaceSaverKind::userCaches, {"/home/tester/.cache"}, 2'000'000);
const SpaceSaverFinding kLogs = finding("userLogs", SpaceSaverKind::userLogs, {"/l/1", "/l/2"}, 1'000'000);

TEST_F(SpaceSaversViewTest, WithoutAScanTheNoScanCardShowsAndNeitherSnapshotNorCloudParts) {
    build();
    const LocalSnapshotList none;
    showLoaded({kCaches, finding("timeMachineSnapshots", SpaceSaverKind::timeMachineSnapshots, {}, 0,
                                 SpaceSaverAction::openLocation(), false)},
               none);
    EXPECT_TRUE(view->isShowingList());
    EXPECT_TRUE(shown(q("noScanCard")));
    EXPECT_FALSE(shown(q("buildArtifactsCard")));
    EXPECT_FALSE(shown(q("largeFilesCard")));
    EXPECT_EQ(child<QWidget>(q("noScanCard"))->findChild<EmptyStateView*>()->title(),
              q("Scan a folder to find build artifacts and large old files."));
    // A snapshot finding without snapshots: the card stays hidden.
    EXPECT_FALSE(shown(q("timeMachineCard")));
    // No synced roots: no cloud card, header lines or footer button.
    EXPECT_FALSE(shown(q("cloudCard")));
    EXPECT_FALSE(shown(q("cloudHeaderTotal")));
    EXPECT_FALSE(shown(q("cloudHeaderNote")));
    // Hidden, not absent: the footer test reads the enabled state of this same button with no
    // roots either.
    EXPECT_FALSE(shown(q("removeDownloadButton")));
}

TEST_F(SpaceSaversViewTest, WithAScanTheArtifactAndLargeFileCardsReplaceTheNoScanCard) {
    build();
    testing::TreeBuilder builder("/scans/p");
    builder.file("a.txt", 10);
    // Adopted before the view shows, so the first probe already carries the scan. A scan adopted
    // while the view is showing starts another probe, which the cloud test relies on.
    app->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    showLoaded({kCaches, finding("nodeModules", SpaceSaverKind::nodeModules, {"/scans/p/node_modules"})});
    EXPECT_EQ(probe.request(0).request.scan, app->scanRoad().scanState().result());
    EXPECT_FALSE(shown(q("noScanCard")));
    EXPECT_TRUE(shown(q("buildArtifactsCard")));
    // The answer holds no large-file finding, so it is the scan alone that brings this card up.
    EXPECT_TRUE(shown(q("largeFilesCard")));
    EXPECT_NE(child(q("findingRow:nodeModules")), nullptr);
}

// Walks through the three stages of one probe: nothing yet, partial findings while it is still
// open, and the final answer.
TEST_F(SpaceSaversViewTest, TheProgressCardShowsUntilTheFirstFindingsThenTheStillLookingRowUntilTheEnd) {
    build();
    view->show();
    ASSERT_TRUE(probe.waitForCalls(1));
    view->syncNow();
    EXPECT_FALSE(view->isShowingList());
    EXPECT_TRUE(shown(q("loadingCard")));

    // Called while the worker is still held in the probe, so the model has findings without being
    // loaded. They reach the model later, hence the wait.
    probe.request(0).partial({kCaches});
    ASSERT_TRUE(waitFor([&] { return !model->findings().empty(); }));
    view->syncNow();
    EXPECT_TRUE(view->isShowingList());
    EXPECT_TRUE(shown(q("stillLooking")));

    // The final answer equals the partial one, so the row goes because the probe ended and not
    // because the findings changed.
    finishLoaded(0, {kCaches});
    EXPECT_TRUE(view->isShowingList());
    EXPECT_FALSE(shown(q("stillLooking")));
}

TEST_F(SpaceSaversViewTest, TheFooterReadsZeroWithEveryButtonDisabledAndFollowsTheSelection) {
    build();
    showLoaded({kCaches, kLogs, kTrash});
    // Nothing selected reads "0 bytes", the text that the byte formatter is given for zero
    // elsewhere in these tests.
    EXPECT_EQ(view->footerText(), q("0 selected \u00b7 0 bytes"));
    EXPECT_FALSE(child<QPushButton>(q("addToCleanupButton"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(q("moveToTrashButton"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(q("removeDownloadButton"))->isEnabled());

    // The section box takes the two plain findings and leaves out the trash, which is in the same
    // card but has its own button. The footer then shows 2,000,000 + 1,000,000 bytes as 3 MB.
    child<QCheckBox>(q("sectionCheck:caches"))->click();
    // The click changes the model; the sync then carries the new selection to the footer, the
    // buttons and the other check boxes.
    view->syncNow();
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"userCaches", "userLogs"}));
    EXPECT_TRUE(child<QCheckBox>(q("findingCheck:userCaches"))->isChecked());
    EXPECT_EQ(view->footerText(), q("2 selected \u00b7 3 MB"));
    EXPECT_TRUE(child<QPushButton>(q("moveToTrashButton"))->isEnabled());

    // Clicking a ticked box takes its finding out. One unselected finding is enough to untick the
    // section box.
    child<QCheckBox>(q("findingCheck:userLogs"))->click();
    view->syncNow();
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"userCaches"}));
    EXPECT_FALSE(child<QCheckBox>(q("sectionCheck:caches"))->isChecked());
}

TEST_F(SpaceSaversViewTest, TheTrashIsOneRowAtTheEndOfTheCachesCardWithItsEmptyButton) {
    build();
    // The trash is placed between two cache findings in the answer, yet it must come out as one
    // row of its own kind and not as an ordinary finding row.
    showLoaded({kCaches, kTrash, kLogs});
    const auto rows = view->findChildren<QWidget*>(q("trashRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->parentWidget(), child(q("cachesCard")));
    EXPECT_EQ(child(q("findingRow:trash")), nullptr);
    child<QPushButton>(q("emptyTrashButton"))->click();
    EXPECT_EQ(emptyRequests, 1);
    view->syncNow();
    // Disabled while the emptying runs.
    EXPECT_FALSE(child<QPushButton>(q("emptyTrashButton"))->isEnabled());
}

TEST_F(SpaceSaversViewTest, OnlyTrashFindingsHaveACheckBoxAndACommandCanOnlyBeCopied) {
    build();
    // The action decides the row's controls: a trash action, the default of finding(), gives a
    // check box, a command gives a copy button, and openLocation() gives neither of them.
    const auto command = finding("dockerData", SpaceSaverKind::dockerData, {"/d"}, 10,
                                 SpaceSaverAction::runCommand("docker system prune"));
    const auto open = finding("deviceBackups", SpaceSaverKind::deviceBackups, {"/b"}, 10, SpaceSaverAction::openLocation());
    showLoaded({kCaches, command, open});
    EXPECT_NE(child(q("findingCheck:userCaches")), nullptr);
    EXPECT_EQ(child(q("findingCheck:dockerData")), nullptr);
    EXPECT_EQ(child(q("findingCheck:deviceBackups")), nullptr);
    EXPECT_EQ(child(q("copyCommandButton:deviceBackups")), nullptr);
    child<QToolButton>(q("copyCommandButton:dockerData"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), q("docker system prune"));
    // Copying must not start anything: the desktop services recorded no call.
    EXPECT_TRUE(desktop->calls.empty());
}

TEST_F(SpaceSaversViewTest, UnfoldingNeedsTwoPathsAndAFindingWithoutPathsCannotBeShown) {
    build();
    // No paths at all: the reveal button is there but disabled, and the icon falls back to that of
    // "/".
    const auto none = finding("applicationCaches", SpaceSaverKind::applicationCaches, {}, 10);
    showLoaded({kCaches, kLogs, none});
    EXPECT_EQ(child(q("unfoldButton:userCaches")), nullptr);
    ASSERT_NE(child(q("unfoldButton:userLogs")), nullptr);
    EXPECT_FALSE(child<QToolButton>(q("revealButton:applicationCaches"))->isEnabled());
    EXPECT_EQ(child(q("findingRow:applicationCaches"))->findChild<FileIconView*>()->url().path, "/");

    // After the sync the row lists each path in a PathText of its own, in the order the finding
    // holds them, which the vector comparison checks.
    child<QToolButton>(q("unfoldButton:userLogs"))->click();
    view->syncNow();
    std::vector<std::string> paths;
    for (PathText* text : child(q("findingRow:userLogs"))->findChildren<PathText*>(q("findingPath"))) {
        paths.push_back(text->path());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/l/1", "/l/2"}));

    child<QToolButton>(q("revealButton:userLogs"))->click();
    // Both paths go out in one call, not one call for each path.
    ASSERT_EQ(desktop->calls.size(), 1u);
    EXPECT_EQ(desktop->calls[0], (testing::FakeDesktopServices::Call{"showInFileManager", {"/l/1", "/l/2"}}));
}

TEST_F(SpaceSaversViewTest, TheControlsCallTheirModelOperations) {
    build();
    showLoaded({kCaches, kLogs, kTrash});

    // Refresh probes again at once.
    child<QPushButton>(q("refreshButton"))->click();
    EXPECT_TRUE(probe.waitForCalls(2));
    // The second probe has index 1. It has to be answered before the selection is made, so that
    // the rows clicked below belong to a loaded list.
    finishLoaded(1, {kCaches, kLogs, kTrash});

    // Move to Trash hands the selection's paths over.
    child<QCheckBox>(q("findingCheck:userCaches"))->click();
    view->syncNow();
    // The service is called within the click, so the request can be checked without waiting.
    child<QPushButton>(q("moveToTrashButton"))->click();
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_EQ(trashRequests[0], (std::vector<FileURL>{FileURL{"/home/tester/.cache", false}}));
}

TEST_F(SpaceSaversViewTest, AddToCleanupQueuesEveryPathAndEmptiesTheSelection) {
    build();
    showLoaded({kCaches, kLogs});
    // Selects through the model and not through the boxes. The sync is then needed to enable the
    // button, because click() on a disabled button does nothing.
    model->setSelectedIDs({"userCaches", "userLogs"});
    view->syncNow();
    child<QPushButton>(q("addToCleanupButton"))->click();
    // Without a scan the paths wait in the queue.
    EXPECT_EQ(app->cleanup().pendingURLs(), (TextSet{"/home/tester/.cache", "/l/1", "/l/2"}));
    EXPECT_TRUE(model->selectedIDs().empty());
    view->syncNow();
    EXPECT_EQ(view->footerText(), q("0 selected \u00b7 0 bytes"));
}

// With this many paths the queue may fill after the click has returned, while the selection must
// be empty at once. The expected 25,001 is the 25,000 numbered paths plus the one of the caches.
TEST_F(SpaceSaversViewTest, AddToCleanupOfManyPathsQueuesThemAllLater) {
    build();
    std::vector<std::string> paths;
    for (int i = 0; i < 25'000; ++i) paths.push_back("/big/" + std::to_string(i));
    showLoaded({kCaches, finding("big", SpaceSaverKind::userLogs, paths, 1'000'000)});
    model->setSelectedIDs({"userCaches", "big"});
    view->syncNow();
    child<QPushButton>(q("addToCleanupButton"))->click();
    EXPECT_TRUE(model->selectedIDs().empty());
    ASSERT_TRUE(waitFor([&] { return app->cleanup().pendingURLs().size() == 25'001; }));
    // The last numbered path and the other finding's path are looked up by name, so neither the
    // tail of the long list nor the finding beside it can be lost unnoticed.
    EXPECT_EQ(app->cleanup().pendingURLs().count("/big/24999"), 1u);
    EXPECT_EQ(app->cleanup().pendingURLs().count("/home/tester/.cache"), 1u);
}

TEST_F(SpaceSaversViewTest, TheHeaderTotalsKnownSizesAndItsCaptionFollowsTheSizeMode) {
    build();
    // The last argument marks the size as not known. Its 9,000,000 bytes must stay out of the
    // total, which reads 2 MB and not 11 MB.
    showLoaded({kCaches, finding("unknown", SpaceSaverKind::userLogs, {"/u"}, 9'000'000, SpaceSaverAction::trash(), false)});
    EXPECT_EQ(child<QLabel>(q("headerTotal"))->text(), q("2 MB"));
    struct Case {
        SizeMode mode;
        const char* caption;
    };
    // The sizes listed are what deleting frees, so the two modes that measure something else add a
    // sentence on why the numbers can be smaller.
    const Case cases[] = {
        {SizeMode::reclaimable, "Space deleting each item would free."},
        {SizeMode::allocated, "Space deleting each item would free. Shared clone blocks can make this less than size on disk."},
        {SizeMode::apparent, "Space deleting each item would free. Shared clone blocks can make this less than apparent size."},
    };
    for (const Case& c : cases) {
        // Changing the mode needs no new probe: one sync is enough for the caption to follow.
        app->mirrors().setSizeMode(c.mode);
        view->syncNow();
        EXPECT_EQ(child<QLabel>(q("freedBasis"))->text(), q(c.caption));
    }
    // The finding of unknown size says so instead of a size.
    QStringList texts;
    for (QLabel* label : child(q("findingRow:unknown"))->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(q("size unknown")));
}

TEST_F(SpaceSaversViewTest, CloudPartsShowOnlyWithRootsAndANewScanShowsTheProgressLineUntilItsEvaluationLands) {
    // The lambda below holds this local by reference, so both calls opened in this test are
    // finished before it goes out of scope.
    FakeDiscovery discovery;
    const std::vector<SyncedRoot> roots{{CloudProvider::dropbox, "/scans/c/Dropbox"}};
    build([&](SpaceSaversModel::Services& services) {
        services.discoverRoots = [&discovery](const std::string& home) { return discovery.run(home, {}); };
    });
    view->show();
    ASSERT_TRUE(probe.waitForCalls(1));
    ASSERT_TRUE(discovery.waitForCalls(1));
    // Finished before finishLoaded(), which waits for cloudReady() and would otherwise time out.
    discovery.finish(0, roots);
    finishLoaded(0, {kCaches});
    EXPECT_TRUE(shown(q("cloudCard")));
    EXPECT_TRUE(shown(q("cloudHeaderTotal")));
    EXPECT_TRUE(shown(q("removeDownloadButton")));
    // Roots without a scan: the card shows, but it can only ask for a scan.
    EXPECT_EQ(child<QLabel>(q("cloudMessage"))->text(), q("Scan a folder to find files downloaded from the cloud."));

    testing::TreeBuilder builder("/scans/c");
    // The path is relative to the scan root, so the file is /scans/c/Dropbox/movie.mov and lies
    // under the synced root given above.
    builder.file("Dropbox/movie.mov", 4'000'000);
    app->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    ASSERT_TRUE(probe.waitForCalls(2));
    ASSERT_TRUE(discovery.waitForCalls(2));
    // The findings land first: the list shows, its cloud card still looking.
    ASSERT_TRUE(probe.finish(1, SpaceSaversModel::ProbeAnswer{{kCaches}, {}}));
    // finishLoaded() cannot be used here: it waits for cloudReady(), and the point of this step is
    // a loaded list whose cloud evaluation is still open.
    ASSERT_TRUE(waitFor([&] { return model->state() == State::loaded && model->autopilotReady(); }));
    view->syncNow();
    ASSERT_TRUE(view->isShowingList());
    EXPECT_FALSE(model->cloudReady());
    EXPECT_TRUE(shown(q("cloudCard")));
    EXPECT_TRUE(shown(q("cloudProgress")));
    // Row and total are absent while the evaluation runs, so no result of the time before the scan
    // is left beside the progress line.
    EXPECT_EQ(child(q("cloudRow")), nullptr);
    EXPECT_EQ(child(q("cloudSectionTotal")), nullptr);

    discovery.finish(1, roots);
    ASSERT_TRUE(waitFor([&] { return model->cloudReady(); }));
    view->syncNow();
    EXPECT_FALSE(shown(q("cloudProgress")));
    EXPECT_NE(child(q("cloudRow")), nullptr);
    // The one downloaded file has 4,000,000 bytes.
    EXPECT_EQ(child<QLabel>(q("cloudSectionTotal"))->text(), q("Up to 4 MB"));
    child<QCheckBox>(q("cloudSectionCheck"))->click();
    view->syncNow();
    EXPECT_TRUE(child<QPushButton>(q("removeDownloadButton"))->isEnabled());
    EXPECT_EQ(child<QLabel>(q("cloudSelectedCount"))->text(), q("1 selected"));
}

TEST_F(SpaceSaversViewTest, TheRulesCardListsRulesPresetsAndRuleFindingsWithTheirPaths) {
    build();
    testing::TreeBuilder builder("/scans/r");
    for (int i = 0; i < 50; ++i) builder.file("dl/file" + std::to_string(i) + ".dmg", 10);
    app->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    // Nothing stored: the model starts with the presets.
    showLoaded({});

    // All presets are in the list: the menu offers nothing more.
    QMenu* menu = child<QToolButton>(q("addPresetButton"))->menu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), q("All presets added"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    // The preset's identifier is part of the button's name. Removing the rule starts a new
    // evaluation, so the next line waits for it before the card is read.
    child<QToolButton>(QStringLiteral("ruleRemove:") + QString::fromStdString(std::string(CleanupRule::kInstallersPresetID)))->click();
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    view->syncNow();
    menu = child<QToolButton>(q("addPresetButton"))->menu();
    // The count is 1 as before, so it is the enabled state that tells an offered preset from the
    // "All presets added" line.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());

    // A rule matching every .dmg: one finding whose paths are one list view.
    model->saveRule(CleanupRule::make("dmg", "Disk images", true, std::nullopt, {}, {"dmg"}, std::nullopt,
                                      std::nullopt, std::nullopt),
                    app->scanRoad().scanState().result());
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && !model->autopilotFindings().empty(); }));
    view->syncNow();
    QWidget* row = child(q("findingRow:autopilot.dmg"));
    ASSERT_NE(row, nullptr);
    // Fifty paths, but no button to unfold them: unlike a probe finding, a rule finding shows its
    // paths directly, in one list with a model of 50 rows and no PathText widget for each path.
    EXPECT_EQ(row->findChild<QToolButton*>(q("unfoldButton:autopilot.dmg")), nullptr);
    auto* list = row->findChild<FindingPathList*>(q("findingPaths"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pathModel()->rowCount(), 50);
    EXPECT_TRUE(row->findChildren<PathText*>(q("findingPath")).isEmpty());
    EXPECT_NE(child(q("sectionCheck:autopilot")), nullptr);

    // Unticking a rule disables it through the model.
    child<QCheckBox>(q("ruleEnabled:dmg"))->click();
    // saveRule() put the new rule last, so back() is the "dmg" rule. The change is in the model as
    // soon as the click returns.
    EXPECT_FALSE(model->cleanupRules().back().isEnabled);
}

// Switched to dark while it shows, every text of the screen (the Autopilot
// card's matched paths included) reads as on a screen made in dark.
TEST_F(SpaceSaversViewTest, ALiveSwitchToDarkReadsAsAFreshStartInDark) {
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // other tests in the same process would otherwise run in dark.
    const QPalette before = QApplication::palette();
    const auto showScreen = [&] {
        build();
        testing::TreeBuilder builder("/scans/r");
        for (int i = 0; i < 3; ++i) builder.file("dl/file" + std::to_string(i) + ".dmg", 10);
        app->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
        showLoaded({kCaches, kLogs, kTrash});
        model->saveRule(CleanupRule::make("dmg", "Disk images", true, std::nullopt, {}, {"dmg"}, std::nullopt,
                                          std::nullopt, std::nullopt),
                        app->scanRoad().scanState().result());
        ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && !model->autopilotFindings().empty(); }));
        view->syncNow();
        flushGuiThread();
    };
    // Starts from light whatever palette was set before, so that the switch below is a real change
    // for widgets that already exist.
    applyAppearancePalette(Appearance::light);
    showScreen();
    applyAppearancePalette(Appearance::dark);
    flushGuiThread();
    // Taken while the first screen still exists; the next line destroys that screen so that the
    // second one is made entirely under the dark palette.
    const auto live = testing::textLooks(view.get());
    TearDown();
    showScreen();
    const auto fresh = testing::textLooks(view.get());
    // Makes sure that the matched paths are among the compared texts. Without it, two screens that
    // both lack them would still look alike.
    const auto paths = std::find_if(fresh.begin(), fresh.end(),
                                    [](const auto& entry) { return entry.first.contains(q("findingPaths")); });
    ASSERT_NE(paths, fresh.end()) << "the matched paths are shown";
    EXPECT_TRUE(live.contains(paths->first));
    // Two equal looks could be equally hard to read, so the contrast is checked on its own as
    // well.
    EXPECT_GE(paths->second.contrast, 4.5);
    testing::expectLooksAlike(live, fresh);
    QApplication::setPalette(before);
}

TEST_F(SpaceSaversViewTest, NewRuleOpensTheEditorAndSaveAppendsTheRule) {
    build();
    showLoaded({});
    // Counts the presets too, since nothing is stored and the model starts with them; the checks
    // below therefore look at the difference.
    const std::size_t before = model->cleanupRules().size();
    child<QPushButton>(q("newRuleButton"))->click();
    ASSERT_NE(view->ruleEditor(), nullptr);
    EXPECT_GE(view->ruleEditor()->minimumWidth(), 460);
    EXPECT_GE(view->ruleEditor()->minimumHeight(), 560);
    view->ruleEditor()->cancelButton()->click();
    EXPECT_EQ(model->cleanupRules().size(), before);

    child<QPushButton>(q("newRuleButton"))->click();
    // The spaces around the name are there to be dropped: the rule is saved as "Old videos".
    view->ruleEditor()->nameField()->setText(q("  Old videos "));
    // A name alone is no condition: Save waits for one.
    EXPECT_FALSE(view->ruleEditor()->saveButton()->isEnabled());
    view->ruleEditor()->extensionsField()->setText(q("mp4"));
    view->ruleEditor()->saveButton()->click();
    ASSERT_EQ(model->cleanupRules().size(), before + 1);
    EXPECT_EQ(model->cleanupRules().back().name, "Old videos");
}

TEST_F(SpaceSaversViewTest, AStoredRuleWithoutConditionsIsListedAsNeedingOne) {
    build();
    showLoaded({});
    // Saved straight through the model, which accepts a rule that the editor's disabled Save
    // button would hold back. There is no scan to evaluate it against, so null is passed.
    model->saveRule(CleanupRule::make("bare", "Bare", true, std::nullopt, {}, {}, std::nullopt, std::nullopt,
                                      std::nullopt),
                    nullptr);
    view->syncNow();
    QWidget* edit = child(q("ruleEdit:bare"));
    ASSERT_NE(edit, nullptr);
    QStringList summaries;
    for (PathText* summary : view->findChildren<PathText*>(q("ruleSummary"))) summaries << summary->fullText();
    EXPECT_TRUE(summaries.contains(q("Add at least one condition.")));
}

TEST_F(SpaceSaversViewTest, ARuleFindingKeepsItsPathListWhileItsPathsStayTheSame) {
    build();
    testing::TreeBuilder builder("/scans/r");
    // 30 files here and 5 under another folder: a rule on the extension matches 35, and the same
    // rule limited to /scans/r/other matches 5.
    for (int i = 0; i < 30; ++i) builder.file("dl/file" + std::to_string(i) + ".dmg", 10);
    for (int i = 0; i < 5; ++i) builder.file("other/file" + std::to_string(i) + ".dmg", 10);
    auto scan = std::make_shared<const ScanResult>(builder.buildResult());
    app->scanRoad().adopt(scan);
    showLoaded({});
    model->saveRule(CleanupRule::make("dmg", "Disk images", true, std::nullopt, {}, {"dmg"}, std::nullopt,
                                      std::nullopt, std::nullopt),
                    scan);
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && !model->autopilotFindings().empty(); }));
    view->syncNow();
    auto listOf = [this] {
        QWidget* row = child(q("findingRow:autopilot.dmg"));
        return row != nullptr ? row->findChild<FindingPathList*>(q("findingPaths")) : nullptr;
    };
    // A QPointer turns null when the widget is deleted. A plain pointer could compare equal to a
    // new list made at the same address and hide that the old one was lost.
    QPointer<FindingPathList> first = listOf();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pathModel()->rowCount(), 35);

    // Switching off a rule that matches nothing remakes the rules card twice
    // (the edit, then its evaluation, which finds the same matches): the list
    // moves into each new row instead of laying out its rows again.
    const QString downloads = QString::fromStdString(std::string(CleanupRule::kDownloadsPresetID));
    child<QCheckBox>(q("ruleEnabled:") + downloads)->click();
    view->syncNow();
    EXPECT_EQ(listOf(), first.data());
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    view->syncNow();
    flushGuiThread();
    EXPECT_FALSE(child<QCheckBox>(q("ruleEnabled:") + downloads)->isChecked());
    EXPECT_EQ(listOf(), first.data());
    ASSERT_TRUE(first);
    // Qt hides a widget when it gets a new parent, so a list moved into another row has to be
    // shown again; being the same object is not enough.
    EXPECT_TRUE(first->isVisibleTo(view.get()));

    // Other matches: a new list over the new paths.
    model->saveRule(CleanupRule::make("dmg", "Disk images", true, "/scans/r/other", {}, {"dmg"}, std::nullopt,
                                      std::nullopt, std::nullopt),
                    scan);
    // There was already one finding before the edit, with 35 items. The item count of 5 is what
    // shows that the new evaluation has landed.
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && model->autopilotFindings().size() == 1 &&
                                     model->autopilotFindings()[0].itemCount == 5; }));
    view->syncNow();
    FindingPathList* second = listOf();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->pathModel()->rowCount(), 5);
    flushGuiThread();
    EXPECT_TRUE(second->isVisibleTo(view.get()));
}

TEST_F(SpaceSaversViewTest, ASelectedRuleFindingCountsInTheFooterAndItsCheckOutlivesAnotherCardsRemake) {
    build();
    testing::TreeBuilder builder("/scans/r");
    for (int i = 0; i < 4; ++i) builder.file("dl/file" + std::to_string(i) + ".dmg", 1'000);
    auto scan = std::make_shared<const ScanResult>(builder.buildResult());
    app->scanRoad().adopt(scan);
    showLoaded({kCaches, kLogs});
    model->saveRule(CleanupRule::make("dmg", "Disk images", true, std::nullopt, {}, {"dmg"}, std::nullopt,
                                      std::nullopt, std::nullopt),
                    scan);
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && !model->autopilotFindings().empty(); }));
    view->syncNow();
    const SpaceSaverFinding& rule = model->autopilotFindings().front();
    child<QCheckBox>(q("findingCheck:autopilot.dmg"))->click();
    child<QCheckBox>(q("findingCheck:userCaches"))->click();
    view->syncNow();
    // The size of the matches is read from the model, so the test does not depend on how the four
    // files' sizes are worked out. The 2,000,000 bytes of the caches are added by hand.
    EXPECT_EQ(view->footerText(), QString::fromStdString("2 selected \u00b7 " +
                                                         ByteFormatter::string(rule.reclaimableSize + 2'000'000, "0 bytes")));
    EXPECT_TRUE(child<QPushButton>(q("moveToTrashButton"))->isEnabled());
    EXPECT_TRUE(child<QPushButton>(q("addToCleanupButton"))->isEnabled());

    // Unfolding a probe finding remakes only its card: the rule finding's
    // check box stays and still follows the selection.
    QPointer<QCheckBox> ruleCheck = child<QCheckBox>(q("findingCheck:autopilot.dmg"));
    child<QToolButton>(q("unfoldButton:userLogs"))->click();
    view->syncNow();
    ASSERT_FALSE(child<QWidget>(q("findingRow:userLogs"))->findChildren<PathText*>(q("findingPath")).isEmpty());
    // The same widget as before the unfolding, not one that only has the same name.
    EXPECT_EQ(child<QCheckBox>(q("findingCheck:autopilot.dmg")), ruleCheck.data());
    // Changes the selection behind the widgets' back, to show that the kept check box is still
    // updated along with those that were remade.
    model->setSelectedIDs({});
    view->syncNow();
    ASSERT_TRUE(ruleCheck);
    EXPECT_FALSE(ruleCheck->isChecked());
    EXPECT_FALSE(child<QCheckBox>(q("findingCheck:userCaches"))->isChecked());
    EXPECT_EQ(view->footerText(), q("0 selected \u00b7 0 bytes"));
}

// What the list shows, in the order it shows it: each widget shown with a
// text, a state or a size, at its place in the scrolling column.
struct ShownEntry {
    QRect place;
    QString kind;
    QString name;
    QString text;
    bool operator==(const ShownEntry&) const = default;
};

// Records the visible widgets as plain values, which stay usable after the view is destroyed. Two
// lists are equal when position, size, class, name and text agree for each widget.
std::vector<ShownEntry> shownList(QWidget* view) {
    auto* scroll = view->findChild<QScrollArea*>();
    QWidget* content = scroll->widget();
    // Lays out every card and row as a paint would find them.
    flushGuiThread();
    // Laying out an inner card can change the height its parent needs, which posts a new layout
    // request one level up. Repeating the pass lets such changes travel outwards until the
    // positions settle.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        content->layout()->activate();
    }
    std::vector<ShownEntry> entries;
    for (QWidget* widget : content->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(content)) continue;
        ShownEntry entry{QRect(widget->mapTo(content, QPoint(0, 0)), widget->size()),
                         QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), {}};
        // fullText() gives the whole path, whatever part of it fits the width.
        if (auto* path = qobject_cast<PathText*>(widget)) {
            entry.text = path->fullText();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            entry.text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Packs the button's state into one text: an enabled, unticked button without text or
            // tool tip gives "||off", and a disabled ticked one labelled A gives "A||on|disabled".
            entry.text = button->text() + q("|") + button->toolTip() + q(button->isChecked() ? "|on" : "|off") +
                         q(button->isEnabled() ? "" : "|disabled");
        }
        entries.push_back(std::move(entry));
    }
    // findChildren() follows the order in which children were added, and that differs between a
    // list updated in steps and one built at once. Sorting from top to bottom and left to right
    // removes this; class, name and text settle ties such as a card and a child at the same
    // corner.
    std::sort(entries.begin(), entries.end(), [](const ShownEntry& a, const ShownEntry& b) {
        return std::tuple(a.place.y(), a.place.x(), a.kind, a.name, a.text) <
               std::tuple(b.place.y(), b.place.x(), b.kind, b.name, b.text);
    });
    return entries;
}

// GoogleTest finds this function through the namespace of the type and uses it in failure
// messages, in the form: 10,20 300x24 QLabel 'headerTotal' 2 MB.
void PrintTo(const ShownEntry& entry, std::ostream* out) {
    *out << entry.place.x() << ',' << entry.place.y() << ' ' << entry.place.width() << 'x' << entry.place.height()
         << ' ' << entry.kind.toStdString() << " '" << entry.name.toStdString() << "' " << entry.text.toStdString();
}

// Compares two ways to the same end state: one screen that is updated through many landings, and
// one that gets the last findings and matches in a single build. Anything the updates leave
// behind, such as an old row, a wrong order or a lost tick, shows up as a difference between the
// two lists.
TEST_F(SpaceSaversViewTest, PartialFindingsAndMatchesLandingOneAfterAnotherShowWhatOneBuildOfTheLastShows) {
    testing::TreeBuilder builder("/scans/r");
    for (int i = 0; i < 4; ++i) builder.file("dl/file" + std::to_string(i) + ".dmg", 1'000);
    builder.file("other/file.dmg", 1'000);
    const auto scan = std::make_shared<const ScanResult>(builder.buildResult());
    // The identifier is always "dmg", so a later save replaces the earlier rule. With the folder
    // "other" it matches one file, without a folder all five.
    const auto rule = [](std::optional<std::string> folder) {
        return CleanupRule::make("dmg", "Disk images", true, std::move(folder), {}, {"dmg"}, std::nullopt,
                                 std::nullopt, std::nullopt);
    };
    SpaceSaverFinding caches = kCaches;
    // Same identifier, other size and subtitle, so the row has to take new contents and not just
    // stay.
    SpaceSaverFinding grownCaches = kCaches;
    grownCaches.reclaimableSize = 3'000'000;
    grownCaches.subtitle = "3 folders";
    SpaceSaverFinding logs = kLogs;
    // Gains a third path while its row is unfolded, so the visible path list has to grow too.
    SpaceSaverFinding moreLogs = kLogs;
    moreLogs.paths.push_back("/l/3");
    const SpaceSaverFinding npm = finding("npmCache", SpaceSaverKind::npmCache, {"/home/tester/.npm"}, 70'000,
                                          SpaceSaverAction::runCommand("npm cache clean --force"));
    const SpaceSaverFinding pip = finding("pipCache", SpaceSaverKind::pipCache, {"/home/tester/.cache/pip"}, 9'000);
    const SpaceSaverFinding modules = finding("nodeModules", SpaceSaverKind::nodeModules, {"/scans/r/node_modules"});
    const SpaceSaverFinding large = finding("largeFiles", SpaceSaverKind::largeFiles, {"/scans/r/dl/file0.dmg"}, 600);
    const FindingList last{modules, grownCaches, moreLogs, npm, kTrash, large};

    // Findings come, change, go and come back in another order while the
    // screen shows them; a finding is unfolded and one selected between.
    build();
    app->scanRoad().adopt(scan);
    view->show();
    ASSERT_TRUE(probe.waitForCalls(1));
    // Sends findings through the callback of the probe that stays open during the whole sequence;
    // finishLoaded() ends it with the last list.
    const auto land = [&](FindingList findings) {
        const std::size_t count = findings.size();
        probe.request(0).partial(std::move(findings));
        ASSERT_TRUE(waitFor([&] { return model->findings().size() == count; }));
        view->syncNow();
        flushGuiThread();
    };
    land({caches, pip});
    land({caches, logs, pip, npm});
    // Unfolded and selected in the middle of the sequence: both states have to survive the later
    // landings.
    child<QToolButton>(q("unfoldButton:userLogs"))->click();
    child<QCheckBox>(q("findingCheck:userCaches"))->click();
    view->syncNow();
    model->saveRule(rule("/scans/r/other"), scan);
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && !model->autopilotFindings().empty(); }));
    land({npm, logs, caches, modules});
    land({modules, grownCaches, moreLogs, npm, kTrash});
    // This finding does not change from here on, so its check box must stay the same object, even
    // though other findings and the rule matches around it change.
    QPointer<QCheckBox> kept = child<QCheckBox>(q("findingCheck:nodeModules"));
    kept->setFocus();
    model->saveRule(rule(std::nullopt), scan);
    // The folder rule had already given one finding, with one item; the count of 5 tells the new
    // matches from the old.
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && model->autopilotFindings().size() == 1 &&
                                     model->autopilotFindings()[0].itemCount == 5; }));
    finishLoaded(0, last);
    flushGuiThread();
    // A row whose finding did not change keeps its widgets, and the focus.
    EXPECT_EQ(child<QCheckBox>(q("findingCheck:nodeModules")), kept.data());
    // The view itself remembers which child was last given the focus, so this holds without the
    // window being active.
    EXPECT_EQ(view->focusWidget(), kept.data());
    const std::vector<ShownEntry> updated = shownList(view.get());

    // The same last findings and matches, shown by one build.
    TearDown();
    build();
    app->scanRoad().adopt(scan);
    model->saveRule(rule(std::nullopt), scan);
    showLoaded(last);
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady() && model->autopilotFindings().size() == 1 &&
                                     model->autopilotFindings()[0].itemCount == 5; }));
    view->syncNow();
    // Repeats by hand what was done in the middle of the first run, so that both screens have the
    // same row unfolded and the same box ticked.
    child<QToolButton>(q("unfoldButton:userLogs"))->click();
    child<QCheckBox>(q("findingCheck:userCaches"))->click();
    view->syncNow();
    flushGuiThread();
    const std::vector<ShownEntry> once = shownList(view.get());

    // "/l/3" is a path of the last version of the logs only. Finding it proves that the row is
    // unfolded with its newest paths; otherwise two folded lists could pass as equal.
    ASSERT_NE(std::find_if(once.begin(), once.end(), [](const ShownEntry& e) { return e.text == q("/l/3"); }),
              once.end())
        << "the unfolded finding lists its paths";
    EXPECT_EQ(updated, once);
}

// --- The rule editor ----------------------------------------------------------------

CleanupRule storedRule(std::optional<std::int64_t> size, std::optional<std::int64_t> older,
                       std::optional<std::int64_t> opened) {
    return CleanupRule::make("R1", "Stored", true, "/data/dl", {FileCategory::video}, {"mov"}, size, older, opened);
}

TEST(CleanupRuleEditorTest, MakeRuleReadsTheFields) {
    struct Case {
        const char* name;
        QString nameText;
        QString extensions;
        QString folder;
        // Clicks on the size stepper. A negative number stands for one step up and one back down,
        // to tell a size returned to 0 from one never touched.
        int sizeSteps;
        CleanupRule expected;
    };
    const CleanupRule draft = CleanupRule::make("ID", "x", true, std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt);
    const Case cases[] = {
        {"blank name", q("   "), QString(), QString(), 0,
         CleanupRule::make("ID", "Untitled rule", true, std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt)},
        {"extensions", q("Images"), q(".dmg, PKG  zip"), QString(), 0,
         CleanupRule::make("ID", "Images", true, std::nullopt, {}, {"dmg", "pkg", "zip"}, std::nullopt, std::nullopt, std::nullopt)},
        {"N MB and a trailing slash", q("Big"), QString(), q("/data/dl/"), 3,
         CleanupRule::make("ID", "Big", true, "/data/dl", {}, {}, 3'000'000, std::nullopt, std::nullopt)},
        {"stepped back to 0", q("Zero"), QString(), QString(), -1,
         CleanupRule::make("ID", "Zero", true, std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupRuleEditor editor(draft, nullptr);
        editor.nameField()->setText(c.nameText);
        editor.extensionsField()->setText(c.extensions);
        editor.folderField()->setText(c.folder);
        if (c.sizeSteps < 0) {
            editor.sizeStepper()->stepBy(1);
            editor.sizeStepper()->stepBy(-1);
        } else {
            for (int i = 0; i < c.sizeSteps; ++i) editor.sizeStepper()->incrementButton()->click();
        }
        EXPECT_EQ(editor.makeRule(), c.expected);
    }
}

TEST(CleanupRuleEditorTest, StoredConditionsSurviveOpeningAndSavingAndAreNamedExactly) {
    struct Case {
        CleanupRule rule;
        const char* sizeLabel;
        const char* olderLabel;
    };
    const Case cases[] = {
        {storedRule(1'500'000, std::nullopt, std::nullopt), "Minimum size: 1.5 MB", "Modified: any time"},
        {storedRule(999'999, std::nullopt, std::nullopt), "Minimum size: 0.999999 MB", "Modified: any time"},
        {storedRule(std::nullopt, 5'000, 5'000), "Minimum size: any", "Modified more than 5000 days ago"},
        {storedRule(std::nullopt, std::nullopt, std::nullopt), "Minimum size: any", "Modified: any time"},
    };
    for (const Case& c : cases) {
        CleanupRuleEditor editor(c.rule, nullptr);
        // Opening and saving without touching anything must return an equal rule, even for values
        // that the steppers cannot reach in whole steps.
        EXPECT_EQ(editor.makeRule(), c.rule);
        EXPECT_EQ(editor.sizeStepper()->label()->text(), q(c.sizeLabel));
        EXPECT_EQ(editor.olderStepper()->label()->text(), q(c.olderLabel));
    }
    // Above the usual range the value is kept, not clamped, and steps from there.
    CleanupRuleEditor editor(storedRule(std::nullopt, 5'000, std::nullopt), nullptr);
    EXPECT_EQ(editor.olderStepper()->value(), 5'000);
    editor.olderStepper()->decrementButton()->click();
    EXPECT_EQ(editor.makeRule().olderThanDays, std::optional<std::int64_t>(4'999));
    // A stepped size saves whole megabytes: the step below or above the stored value.
    struct Step {
        std::int64_t stored;
        bool up;
        std::optional<std::int64_t> saved;
        const char* label;
    };
    // From between two whole megabytes a step goes to the nearest one in its direction: 1.5 MB
    // goes up to 2 and not to 2.5, and down to 1. From 999,999 bytes the step down reaches 0,
    // which is saved as no condition. The last two rows do the same from 100000.5 MB.
    const Step steps[] = {
        {1'500'000, true, 2'000'000, "Minimum size: 2 MB"},
        {1'500'000, false, 1'000'000, "Minimum size: 1 MB"},
        {999'999, true, 1'000'000, "Minimum size: 1 MB"},
        {999'999, false, std::nullopt, "Minimum size: any"},
        {100'000'500'000, true, 100'001'000'000, "Minimum size: 100001 MB"},
        {100'000'500'000, false, 100'000'000'000, "Minimum size: 100000 MB"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.stored);
        CleanupRuleEditor stepped(storedRule(step.stored, std::nullopt, std::nullopt), nullptr);
        QToolButton* button = step.up ? stepped.sizeStepper()->incrementButton() : stepped.sizeStepper()->decrementButton();
        // Checked first because click() on a disabled button is silently ignored, and the failure
        // would then show up further down as a wrong size.
        ASSERT_TRUE(button->isEnabled());
        button->click();
        EXPECT_EQ(stepped.makeRule().minimumSize, step.saved);
        EXPECT_EQ(stepped.sizeStepper()->label()->text(), q(step.label));
    }
}

TEST_F(SpaceSaversViewTest, ARuleWithAValueMatchingEveryFileIsListedWithANote) {
    build();
    showLoaded({});
    // The 0 is the age in days. The folder is a proper condition, but an age of 0 days matches any
    // file, so the rule is listed with a note. Comparing the whole list also proves that none of
    // the other listed rules has a note.
    model->saveRule(CleanupRule::make("zero", "Zero days", false, "~/Downloads", {}, {}, std::nullopt, 0,
                                      std::nullopt),
                    nullptr);
    view->syncNow();
    QStringList notes;
    for (QLabel* note : view->findChildren<QLabel*>(q("ruleNote"))) notes << note->text();
    EXPECT_EQ(notes, QStringList{q("Off: an age under one day or a size under one byte would match every file.")});
}

TEST(CleanupRuleEditorTest, AStoredValueMatchingEveryFileShowsAndSavesAsNoCondition) {
    // The size is 0 and the age is -5 days, both values that rule nothing out. The editor opens
    // them as unset, so saving drops them and the folder is left as the one condition.
    const CleanupRule stored =
        CleanupRule::make("ID", "x", false, "/data/dl", {}, {}, 0, -5, std::nullopt);
    CleanupRuleEditor editor(stored, nullptr);
    EXPECT_EQ(editor.olderStepper()->label()->text(), q("Modified: any time"));
    EXPECT_EQ(editor.sizeStepper()->label()->text(), q("Minimum size: any"));
    const CleanupRule saved = editor.makeRule();
    EXPECT_EQ(saved.olderThanDays, std::nullopt);
    EXPECT_EQ(saved.minimumSize, std::nullopt);
    EXPECT_FALSE(saved.hasValueMatchingEveryFile());
}

TEST(CleanupRuleEditorTest, SaveNeedsAtLeastOneCondition) {
    struct Case {
        const char* name;
        std::function<void(CleanupRuleEditor&)> add;
    };
    // Each entry sets one condition and nothing else, in an editor of its own, so each is proved
    // to be enough by itself.
    const Case cases[] = {
        {"folder", [](CleanupRuleEditor& e) { e.folderField()->setText(q("~/Downloads")); }},
        {"extension", [](CleanupRuleEditor& e) { e.extensionsField()->setText(q("iso")); }},
        {"kind", [](CleanupRuleEditor& e) { e.categoryBox(FileCategory::video)->click(); }},
        {"size", [](CleanupRuleEditor& e) { e.sizeStepper()->incrementButton()->click(); }},
        {"modified", [](CleanupRuleEditor& e) { e.olderStepper()->incrementButton()->click(); }},
        {"opened", [](CleanupRuleEditor& e) { e.openedStepper()->incrementButton()->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupRuleEditor editor(CleanupRule::makeDraft(), nullptr);
        EXPECT_FALSE(editor.saveButton()->isEnabled());
        // The editor is never shown here, so isVisible() would be false for all its widgets.
        // isHidden() reads whether the hint itself was hidden, which works without a window.
        EXPECT_FALSE(editor.conditionHint()->isHidden());
        EXPECT_EQ(editor.conditionHint()->text(), q("Add at least one condition."));
        c.add(editor);
        EXPECT_TRUE(editor.saveButton()->isEnabled());
        EXPECT_TRUE(editor.conditionHint()->isHidden());
    }
    // Taking the last condition away disables Save again.
    CleanupRuleEditor editor(CleanupRule::makeDraft(), nullptr);
    // The first click ticks the kind and the second unticks it, which leaves the rule without a
    // condition again.
    editor.categoryBox(FileCategory::video)->click();
    editor.categoryBox(FileCategory::video)->click();
    EXPECT_FALSE(editor.saveButton()->isEnabled());
}

TEST(CleanupRuleEditorTest, ClearFollowsTheFolderFieldAndKindsKeepTheirSwitchOnOrder) {
    CleanupRuleEditor editor(CleanupRule::makeDraft(), nullptr);
    EXPECT_FALSE(editor.clearButton()->isEnabled());
    editor.folderField()->setText(q("/x"));
    EXPECT_TRUE(editor.clearButton()->isEnabled());
    editor.clearButton()->click();
    EXPECT_TRUE(editor.folderField()->text().isEmpty());
    EXPECT_FALSE(editor.clearButton()->isEnabled());

    editor.categoryBox(FileCategory::video)->click();
    editor.categoryBox(FileCategory::images)->click();
    EXPECT_EQ(editor.makeRule().categories, (std::vector<FileCategory>{FileCategory::video, FileCategory::images}));
    // Switching video off and on again moves it behind images: the saved order is the order of
    // switching on, not the order of the boxes.
    editor.categoryBox(FileCategory::video)->click();
    editor.categoryBox(FileCategory::video)->click();
    EXPECT_EQ(editor.makeRule().categories, (std::vector<FileCategory>{FileCategory::images, FileCategory::video}));
    EXPECT_EQ(editor.sizeStepper()->label()->text(), q("Minimum size: any"));
    EXPECT_EQ(editor.openedStepper()->label()->text(), q("Last opened: any time"));
}

TEST(CleanupRuleEditorTest, ChooseFolderAsksThePresenterAndACancelKeepsTheField) {
    auto presenter = std::make_shared<testing::FakePresenter>();
    CleanupRuleEditor editor(storedRule(std::nullopt, std::nullopt, std::nullopt), presenter);
    // Answers are used up in order: first an empty optional, which stands for a cancelled panel,
    // then a chosen folder.
    presenter->script({std::optional<std::string>(), std::optional<std::string>("/chosen")});
    editor.chooseFolderButton()->click();
    // The answer arrives apart from the click, so the field is read only after it has been
    // delivered.
    testing::FakePresenter::deliver();
    EXPECT_EQ(editor.folderField()->text(), q("/data/dl"));
    editor.chooseFolderButton()->click();
    testing::FakePresenter::deliver();
    EXPECT_EQ(editor.folderField()->text(), q("/chosen"));
    ASSERT_EQ(presenter->requests().size(), 2u);
    // The panel opens at the folder that the field holds at that moment.
    EXPECT_EQ(presenter->requests()[0].folderPanel.directory, "/data/dl");
    EXPECT_EQ(presenter->requests()[0].folderPanel.prompt, q("Choose"));
}

}  // namespace
}  // namespace tarnwick
