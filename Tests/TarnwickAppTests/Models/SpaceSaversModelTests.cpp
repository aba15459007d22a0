/*
 * Runs the model behind the space-savers screen against fakes and, in two tests, real folders on
 * disk, and checks its state, texts, selections and requests. A test builds the model over fake
 * services, starts a refresh and gets back the index of the probe call it caused; through that
 * index it chooses when and with what the probe answers. The Trash, empty-Trash and cloud
 * questions are held open as stored callbacks, so a test decides what happens between a click and
 * its answer. Probe, rule and cloud results come from pool workers and are applied on the GUI
 * thread, so checks first wait for the state they need or drain both. Later fixtures add stored
 * rules or synced cloud folders to the same base.
 */
#include "Tarnwick/Models/SpaceSaversModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/FakeClock.h"
#include "AppSupport/FakePresenter.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/EnvironmentGuard.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Store/SettingsStore.h"

#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using testing::FakeProbe;
using testing::FakeRuleEvaluation;
using testing::finding;
using testing::flushGuiThread;
using testing::ProbeCall;
using testing::TreeBuilder;
using testing::waitFor;
using Answer = SpaceSaversModel::ProbeAnswer;
using State = SpaceSaversModel::LoadState;

// Several AppSettings objects can be made over one returned store and see each other's writes;
// tests use this to change a setting while the model holds its own AppSettings. The path goes
// through encodeName so that the store gets the file system's bytes, not a QString conversion.
std::shared_ptr<SettingsStore> settingsStore() {
    return std::make_shared<SettingsStore>(
        QFile::encodeName(QDir(testing::testHome()).filePath(QStringLiteral("settings.json"))).toStdString());
}

// The result is const and shared because the test, the model and running workers hold the same
// tree at once. ANewScanLetsGoOfThePreviousTree counts on this shared ownership when it watches
// the scan through a weak pointer.
std::shared_ptr<const ScanResult> scanOf(TreeBuilder& builder) {
    return std::make_shared<const ScanResult>(builder.buildResult());
}

// Each call builds a separate scan, and the model tells scans apart even when they look alike, so
// a test that means "the same scan again" must keep and pass the same pointer.
std::shared_ptr<const ScanResult> smallScan(const std::string& root = "/scan") {
    TreeBuilder builder(root);
    builder.file("a.txt", 10);
    return scanOf(builder);
}

// More paths than the model handles in the call.
std::vector<std::string> manyPaths() {
    // 25'000 is above the 20,000 paths at which a move is built on a worker. The paths are
    // siblings, so none lies inside another and the removal of nested paths leaves their number
    // unchanged: "/big/0" to "/big/24999".
    std::vector<std::string> paths;
    for (int i = 0; i < 25'000; ++i) paths.push_back("/big/" + std::to_string(i));
    return paths;
}

// Base of the fixtures below. A test calls make() first, since `model` is null until then, and
// then normally refresh() followed by load() with the returned index.
class SpaceSaversModelTest : public ::testing::Test {
  protected:
    // A fake call keeps its worker until it is finished or stopped, and tests let refreshes and
    // evaluations overlap. With too few threads a later call would wait in the queue behind an
    // open one and waitForCalls() would time out.
    void SetUp() override { pool.setMaxThreadCount(8); }

    void TearDown() override {
        // The order matters. The model goes first so that no new work starts, then the pool runs
        // dry, then calls already posted to the GUI thread are delivered while the fixture still
        // exists. The explicit wait is needed because members die in reverse order: `probe` is
        // declared after `pool`, so it would be gone before the pool's own destructor waits for
        // workers that still use it.
        model.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // The model over the fakes; `adjust` changes the services first.
    SpaceSaversModel& make(const std::function<void(SpaceSaversModel::Services&)>& adjust = {}) {
        // Every service set here can be replaced through `adjust`, which runs after the defaults
        // and before the services move into the model. A change made to a service later would not
        // reach the model.
        SpaceSaversModel::Services services;
        services.clock = clock;
        services.presenter = presenter;
        services.home = "/home/tester";
        services.pool = &pool;
        // Partial results travel through the stored `partial` function, so a test can send one at
        // any time, even after the refresh it belongs to was cancelled or replaced.
        services.probe = [this](const SpaceSaversModel::ProbeRequest& request,
                                const std::function<void(FindingList)>& partial, std::stop_token stop) {
            return probe.run(ProbeCall{request, partial}, stop);
        };
        // No synced folders by default, so the cloud part settles without items. Tests about cloud
        // files replace this function.
        services.discoverRoots = [](const std::string&) { return std::vector<SyncedRoot>{}; };
        // Nothing is moved here: the request is recorded and the callback kept, which leaves the
        // action open until the test calls trashDone. The model is expected to ask for a
        // confirmation with every move.
        services.trashAction = [this](std::vector<FileURL> urls, bool confirm, std::function<void(TrashResult)> done) {
            trashRequests.push_back(urls);
            EXPECT_TRUE(confirm);
            trashDone = std::move(done);
        };
        services.emptyTrashAction = [this](std::function<void(EmptyTrashResult)> done) {
            ++emptyRequests;
            emptyDone = std::move(done);
        };
        if (adjust) adjust(services);
        // The new model is built before the assignment destroys an old one. Tests that call make()
        // in a loop therefore reset the model and drain the pool themselves, so that two models
        // never share the fakes.
        model = std::make_unique<SpaceSaversModel>(AppSettings(store), std::move(services));
        return *model;
    }

    // Starts a refresh and waits for its probe call; answers its index.
    std::size_t refresh(const std::shared_ptr<const ScanResult>& scan) {
        // The index must be read before the refresh starts, because the worker may register its
        // call at once. With two calls so far the new one gets index 2, and the wait is for a
        // count of 3.
        const std::size_t index = probe.count();
        model->refresh(scan);
        EXPECT_TRUE(probe.waitForCalls(index + 1));
        return index;
    }

    // Finishes probe call `index` with `findings` and waits for the model to apply it.
    void finish(std::size_t index, FindingList findings, LocalSnapshotList snapshots = {}) {
        // The index picks which call answers, so calls may be finished in a different order from
        // the one they started in. The second wait makes sure that the worker has left the fake.
        EXPECT_TRUE(probe.finish(index, Answer{std::move(findings), std::move(snapshots)}));
        EXPECT_TRUE(probe.waitUntilReturned(index));
    }

    // Finishes the newest refresh and waits until it is loaded and its rule
    // and cloud evaluations have landed.
    void load(std::size_t index, FindingList findings, LocalSnapshotList snapshots = {}) {
        finish(index, std::move(findings), std::move(snapshots));
        // The probe, the rules and the cloud items are worked out separately and may land in any
        // order. Waiting for the state alone would let a test read rule findings or cloud items
        // too early.
        EXPECT_TRUE(waitFor([&] { return model->state() == State::loaded && model->autopilotReady() && model->cloudReady(); }));
    }

    // Declared first and so destroyed last among the members; see TearDown() for the wait this
    // makes necessary.
    QThreadPool pool;
    std::shared_ptr<SettingsStore> store = settingsStore();
    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
    std::shared_ptr<testing::FakePresenter> presenter = std::make_shared<testing::FakePresenter>();
    // Calls are numbered from 0 in the order they arrive and stay readable after they finished. A
    // stored call also keeps the scan of its request alive.
    FakeProbe probe;
    std::vector<std::vector<FileURL>> trashRequests;
    // Holds the callback of the latest move request; a further request overwrites it. Calling it
    // plays the user's or the system's answer, on the test's own thread.
    std::function<void(TrashResult)> trashDone;
    int emptyRequests = 0;
    std::function<void(EmptyTrashResult)> emptyDone;
    std::unique_ptr<SpaceSaversModel> model;
};

// --- State and refresh ---------------------------------------------------------

TEST_F(SpaceSaversModelTest, NeedsRefreshFollowsTheRunningProbeTheStateAndTheScanSerial) {
    // While a probe runs the answer is false for whatever scan is asked about; once it ended, the
    // answer depends on whether the asked scan is the one last refreshed.
    make();
    const auto a = smallScan("/a");
    const auto b = smallScan("/b");
    // A new model: true for any scan or none.
    EXPECT_TRUE(model->needsRefresh(a));
    EXPECT_TRUE(model->needsRefresh(nullptr));

    const std::size_t first = refresh(a);
    EXPECT_FALSE(model->needsRefresh(a));  // a probe runs
    EXPECT_FALSE(model->needsRefresh(b));
    load(first, {});

    struct Case {
        std::shared_ptr<const ScanResult> scan;
        bool expected;
    };
    // After a has loaded, asking for a gives false, while b and even "no scan" give true, because
    // null counts as a change from a.
    for (const Case& c : {Case{a, false}, Case{b, true}, Case{nullptr, true}}) {
        EXPECT_EQ(model->needsRefresh(c.scan), c.expected);
    }

    // Cancelled during a refresh of a: still loading, false for a, true for b.
    refresh(a);
    // With the probe cancelled the running-probe rule no longer hides b. Earlier, while the probe
    // for a was running, b gave false; now the scans are compared and b gives true, although the
    // state reads loading in both cases.
    model->cancelRefresh();
    EXPECT_EQ(model->state(), State::loading);
    EXPECT_FALSE(model->needsRefresh(a));
    EXPECT_TRUE(model->needsRefresh(b));
}

// The model must tell runs apart itself, since a probe may still call `partial` after it was
// stopped. The three parts cover a run replaced by a newer one, a run that already gave its final
// answer, and a cancelled run. Each uses a list that differs from the expected one, so a result
// let through by mistake would show.
TEST_F(SpaceSaversModelTest, LatePartialAndFinalResultsOfOlderCancelledOrFinishedRefreshesAreDropped) {
    make();
    const FindingList olderList = {finding("userCaches", SpaceSaverKind::userCaches, {"/old"})};
    const FindingList newerList = {finding("npmCache", SpaceSaverKind::npmCache, {"/new"})};

    const std::size_t older = refresh(nullptr);
    // Both refreshes pass no scan, so the scan cannot tell the two runs apart; the model has to
    // recognise the run itself.
    const std::size_t newer = refresh(nullptr);
    // The older run was stopped by the newer refresh: it returned already.
    EXPECT_TRUE(probe.waitUntilReturned(older));

    // A partial of the older refresh is dropped; one of the newer lands.
    probe.request(older).partial(olderList);
    flushGuiThread();
    EXPECT_TRUE(model->findings().empty());
    probe.request(newer).partial(newerList);
    flushGuiThread();
    EXPECT_EQ(model->findings(), newerList);

    // The final answer repeats the partial list, which shows that it replaces the partial and is
    // not appended to it: the list still holds one finding.
    load(newer, newerList);
    EXPECT_EQ(model->state(), State::loaded);

    // After the final result a partial changes nothing.
    probe.request(newer).partial(olderList);
    flushGuiThread();
    EXPECT_EQ(model->findings(), newerList);

    // A cancelled refresh's final answer is dropped; the state stays loading.
    const std::size_t cancelled = refresh(nullptr);
    // The refresh had already cleared the list loaded before, so the empty list checked below
    // shows both that the clearing happened at the start and that the late partial did not fill it
    // again.
    model->cancelRefresh();
    EXPECT_TRUE(probe.waitUntilReturned(cancelled));
    probe.request(cancelled).partial(olderList);
    ASSERT_TRUE(testing::settle(pool));
    EXPECT_TRUE(model->findings().empty());
    EXPECT_EQ(model->state(), State::loading);
}

TEST_F(SpaceSaversModelTest, TheProbeIsAskedForTheHomeTheScanAndTheThresholdReadAtEveryRefresh) {
    make();
    const auto scan = smallScan();
    // Written through a separate AppSettings over the shared store, after the model was built. The
    // requests then carry 70'000'000 and, after the second write, 90'000'000; a threshold cached
    // in the constructor would fail both checks.
    AppSettings(store).setLargeFileThresholdBytes(70'000'000);
    const std::size_t first = refresh(scan);
    EXPECT_EQ(probe.request(first).request.home, std::optional<std::string>("/home/tester"));
    EXPECT_EQ(probe.request(first).request.scan, scan);
    EXPECT_EQ(probe.request(first).request.largeFileThreshold, 70'000'000);
    load(first, {});
    AppSettings(store).setLargeFileThresholdBytes(90'000'000);
    const std::size_t second = refresh(scan);
    EXPECT_EQ(probe.request(second).request.largeFileThreshold, 90'000'000);
    load(second, {});
}

TEST_F(SpaceSaversModelTest, ThePerScanResetHappensOnlyWhenTheSerialChanges) {
    // One synced folder inside the first scan. Scan a holds one file below it, so its cloud
    // summary has one item; scan b has nothing there.
    std::vector<SyncedRoot> roots{{CloudProvider::dropbox, "/scan/Dropbox"}};
    make([&](SpaceSaversModel::Services& services) {
        services.discoverRoots = [roots](const std::string&) { return roots; };
    });
    TreeBuilder builder("/scan");
    builder.file("Dropbox/report.pdf", 5000);
    const auto a = scanOf(builder);
    const auto b = smallScan("/b");

    load(refresh(a), {});
    ASSERT_EQ(model->cloudSummary().itemCount, 1);
    model->toggleCloudSection();
    ASSERT_EQ(model->selectedCloudIDs().size(), 1u);

    // The same scan again: the cloud selection and summary stay.
    const std::size_t same = refresh(a);
    EXPECT_EQ(model->selectedCloudIDs().size(), 1u);
    EXPECT_EQ(model->cloudSummary().itemCount, 1);
    EXPECT_TRUE(model->cloudReady());
    load(same, {});

    struct Case {
        const char* name;
        std::shared_ptr<const ScanResult> scan;
    };
    // Going back to a counts as a change too: the model compares with the scan shown last, not
    // with those it has ever seen, so nothing of the first evaluation of a is reused.
    for (const Case& c : {Case{"another scan", b}, Case{"no scan", nullptr}, Case{"back to a", a}}) {
        SCOPED_TRACE(c.name);
        model->toggleCloudSection();
        // The checks come between the start of the refresh and its load, so they see the reset
        // itself. After load() the cloud evaluation of the new scan has landed and would hide
        // whether the old values had been dropped.
        const std::size_t index = refresh(c.scan);
        EXPECT_TRUE(model->selectedCloudIDs().empty());
        EXPECT_EQ(model->cloudSummary(), EvictionSummary::empty());
        EXPECT_FALSE(model->cloudReady());
        EXPECT_FALSE(model->cloudScanAvailable());
        // Roots seen before stay known, so the screen keeps its cloud parts.
        EXPECT_TRUE(model->hasSyncedRoots());
        load(index, {});
    }
}

TEST_F(SpaceSaversModelTest, ARefreshClearsTextsAndRuleFindingsAndPrunesTheSelectionWhenItEnds) {
    make();
    const auto cache = finding("userCaches", SpaceSaverKind::userCaches, {"/c"});
    const auto npm = finding("npmCache", SpaceSaverKind::npmCache, {"/n"});
    load(refresh(nullptr), {cache, npm});
    model->toggleSelection(cache);
    model->toggleSelection(npm);
    // setSelectedIDs replaces the selection and accepts an ID without a finding. That gives three
    // cases for the pruning: "userCaches" is found again, "npmCache" is not, and "autopilot.gone"
    // belongs to no rule finding.
    model->setSelectedIDs({"userCaches", "npmCache", "autopilot.gone"});

    const std::size_t index = refresh(nullptr);
    // The findings go at the start of the refresh, while the selection is pruned only when it
    // ends. Pruned against the empty list in between, each refresh would lose the whole selection.
    EXPECT_TRUE(model->findings().empty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    load(index, {cache});
    // Found again: stays selected; no longer found: leaves.
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"userCaches"}));
}

// --- Sections and selection --------------------------------------------------------

TEST_F(SpaceSaversModelTest, SectionsKeepTheirKindsInTheProbesOrder) {
    make();
    // The kinds are mixed on purpose: the caches section must come out as npmCache, trash,
    // userLogs, the order in this list. For the total, five findings count with the helper's
    // default of 100 and the Trash with its own 5, which makes 505; the snapshots finding, whose
    // last argument marks its size as unknown, adds nothing.
    const FindingList list = {
        finding("npmCache", SpaceSaverKind::npmCache, {"/n"}),
        finding("nodeModules", SpaceSaverKind::nodeModules, {"/m"}),
        finding("trash", SpaceSaverKind::trash, {}, 5, SpaceSaverAction::emptyTrash()),
        finding("largeFiles", SpaceSaverKind::largeFiles, {"/l"}),
        finding("timeMachineSnapshots", SpaceSaverKind::timeMachineSnapshots, {}, 0, SpaceSaverAction::openLocation(), false),
        finding("userLogs", SpaceSaverKind::userLogs, {"/u"}),
        finding("oldLargeFiles", SpaceSaverKind::oldLargeFiles, {"/o"}),
    };
    load(refresh(nullptr), list);
    auto ids = [](const SpaceSaverSection& section) {
        std::vector<std::string> out;
        for (const auto& f : section.findings) out.push_back(f.id);
        return out;
    };
    EXPECT_EQ(ids(model->cachesSection()), (std::vector<std::string>{"npmCache", "trash", "userLogs"}));
    EXPECT_EQ(ids(model->buildArtifactsSection()), (std::vector<std::string>{"nodeModules"}));
    EXPECT_EQ(ids(model->largeFilesSection()), (std::vector<std::string>{"largeFiles", "oldLargeFiles"}));
    EXPECT_EQ(model->timeMachineFinding()->id, "timeMachineSnapshots");
    EXPECT_EQ(model->trashFinding()->id, "trash");
    EXPECT_EQ(model->cachesSection().title, "Caches & developer junk on this computer");
    // The total leaves out the finding of unknown size.
    EXPECT_EQ(model->reclaimableTotal(), 100 + 100 + 5 + 100 + 100 + 100);

    // An empty result leaves texts in the caches and build sections and no text for the large
    // files, so a caller must treat the message as optional.
    load(refresh(nullptr), {});
    EXPECT_EQ(model->cachesSection().emptyMessage, std::optional<std::string>("No known caches found \u2014 clean already."));
    EXPECT_EQ(model->buildArtifactsSection().emptyMessage,
              std::optional<std::string>("No disposable build artifacts found in this scan."));
    EXPECT_EQ(model->largeFilesSection().emptyMessage, std::nullopt);
    EXPECT_EQ(model->trashFinding(), std::nullopt);
}

// Each kind shows in exactly one place: one of the three sections, the
// snapshots card, or the rules list, which shows only the rule findings.
TEST_F(SpaceSaversModelTest, EveryKindShowsInExactlyOnePlace) {
    make();
    FindingList all;
    // Using the raw value of the kind as the ID gives one finding per kind and lets each be found
    // again by its ID. A kind added to the engine later joins the check without a change here.
    for (SpaceSaverKind kind : allSpaceSaverKinds()) {
        const std::string id(rawValue(kind));
        all.push_back(finding(id, kind, {"/" + id}));
    }
    load(refresh(nullptr), all);
    TreeBuilder builder("/r");
    builder.file("a.tmp", 10);
    const NodeRef root = builder.build();
    // A rule finding is made directly from one match, because the probe list above cannot show
    // which kind the rules list carries. Its kind is what puts SpaceSaverPlace::rules into the
    // comparison.
    const auto ruleFindings =
        SpaceSaversModel::autopilotFindings({RuleMatch{CleanupRule{}, {testing::nodeAt(root, "a.tmp")}, 0, 0, 0}}, {});
    ASSERT_EQ(ruleFindings.size(), 1u);

    for (SpaceSaverKind kind : allSpaceSaverKinds()) {
        const std::string id(rawValue(kind));
        auto holds = [&id](const SpaceSaverSection& section) {
            return std::count_if(section.findings.begin(), section.findings.end(),
                                 [&id](const SpaceSaverFinding& f) { return f.id == id; });
        };
        std::vector<SpaceSaverPlace> shown;
        // One entry is added per occurrence rather than per section. A finding listed twice in one
        // section therefore gives two entries, and the comparison with the single expected place
        // fails just as it does for a finding shown in two sections.
        for (std::ptrdiff_t n = holds(model->cachesSection()); n > 0; --n) shown.push_back(SpaceSaverPlace::caches);
        for (std::ptrdiff_t n = holds(model->buildArtifactsSection()); n > 0; --n) {
            shown.push_back(SpaceSaverPlace::buildArtifacts);
        }
        for (std::ptrdiff_t n = holds(model->largeFilesSection()); n > 0; --n) shown.push_back(SpaceSaverPlace::largeFiles);
        // The snapshots card holds a single optional finding instead of a list, so it is compared
        // by ID.
        if (model->timeMachineFinding() && model->timeMachineFinding()->id == id) {
            shown.push_back(SpaceSaverPlace::snapshots);
        }
        if (kind == ruleFindings.front().kind) shown.push_back(SpaceSaverPlace::rules);
        EXPECT_EQ(shown, std::vector<SpaceSaverPlace>{screenPlace(kind)}) << id;
    }
    // The Trash is in the caches section; the screen draws it as its trailing row.
    EXPECT_EQ(screenPlace(SpaceSaverKind::trash), SpaceSaverPlace::caches);
    EXPECT_EQ(model->trashFinding()->id, "trash");
    // The stored group differs: node_modules is developer junk there.
    EXPECT_EQ(screenPlace(SpaceSaverKind::nodeModules), SpaceSaverPlace::buildArtifacts);
    EXPECT_EQ(group(SpaceSaverKind::nodeModules), SpaceSaverGroup::developer);
}

// A kind the engine does not have, placed by the test's own column.
constexpr auto kFakeKind = static_cast<SpaceSaverKind>(kSpaceSaverKindCount);

TEST(SpaceSaversPlaces, AKindRegisteredInAPlaceIsListedThereAndNowhereElse) {
    // The made-up value is answered here and does not reach screenPlace(), which knows nothing of
    // it. Real kinds keep their real place, so the test shows that findingsIn() follows the
    // function it is given and has no list of kinds of its own.
    const SpaceSaversModel::PlaceOfKind placeOf = [](SpaceSaverKind kind) {
        return kind == kFakeKind ? SpaceSaverPlace::largeFiles : screenPlace(kind);
    };
    const FindingList findings = {
        finding("npm", SpaceSaverKind::npmCache, {"/n"}),
        finding("fake", kFakeKind, {"/f"}),
        finding("large", SpaceSaverKind::largeFiles, {"/l"}),
    };
    auto ids = [](const FindingList& list) {
        std::vector<std::string> out;
        for (const auto& f : list) out.push_back(f.id);
        return out;
    };
    // "fake" comes before "large" because the result keeps the order of the input; it is not
    // grouped by kind.
    EXPECT_EQ(ids(SpaceSaversModel::findingsIn(findings, SpaceSaverPlace::largeFiles, placeOf)),
              (std::vector<std::string>{"fake", "large"}));
    EXPECT_EQ(ids(SpaceSaversModel::findingsIn(findings, SpaceSaverPlace::caches, placeOf)),
              (std::vector<std::string>{"npm"}));
    EXPECT_TRUE(SpaceSaversModel::findingsIn(findings, SpaceSaverPlace::buildArtifacts, placeOf).empty());
}

TEST_F(SpaceSaversModelTest, TogglesSelectOnlyTrashFindingsAndSectionsSelectAllOrNothing) {
    make();
    const auto a = finding("a", SpaceSaverKind::userCaches, {"/a"});
    const auto b = finding("b", SpaceSaverKind::userLogs, {"/b"});
    // The two findings below cannot be moved to the Trash: one needs a command, the other opens a
    // location. They stay visible as cards, but must not get into a selection whose one use is a
    // move.
    const auto command = finding("cmd", SpaceSaverKind::dockerData, {"/d"}, 1, SpaceSaverAction::runCommand("docker system prune"));
    const auto open = finding("open", SpaceSaverKind::deviceBackups, {"/x"}, 1, SpaceSaverAction::openLocation());
    load(refresh(nullptr), {a, b, command, open});

    model->toggleSelection(command);
    model->toggleSelection(open);
    EXPECT_TRUE(model->selectedIDs().empty());
    // Nothing here can be selected. "All selectable findings are selected" would hold trivially
    // for such a section, so the model has to answer false, or its check box would show as ticked.
    const SpaceSaverSection unselectable{"s", "S", {command, open}, std::nullopt};
    EXPECT_FALSE(model->isSectionFullySelected(unselectable));
    model->toggleSection(unselectable);
    EXPECT_TRUE(model->selectedIDs().empty());

    // Two findings can be moved and one cannot. The command finding is left out of the check, so a
    // and b alone make the section fully selected.
    const SpaceSaverSection section{"s", "S", {a, b, command}, std::nullopt};
    model->toggleSelection(a);
    EXPECT_FALSE(model->isSectionFullySelected(section));
    EXPECT_TRUE(model->canMoveSelectionToTrash());
    // From a partial selection the toggle completes the section: {a} becomes {a, b}. Only the next
    // toggle, from the full selection, clears it.
    model->toggleSection(section);
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"a", "b"}));
    EXPECT_TRUE(model->isSectionFullySelected(section));
    model->toggleSection(section);
    EXPECT_TRUE(model->selectedIDs().empty());
    EXPECT_FALSE(model->canMoveSelectionToTrash());
}

// Over many paths the unions are made on a worker: the count and kinds
// follow the selection at once, the bytes land with `totalsChanged`, and a
// union made for findings since replaced never lands.
TEST_F(SpaceSaversModelTest, UnionsOfManyPathsLandLaterAndNeverStale) {
    // The two findings have 25,001 paths together, enough to send the union to a worker. Their
    // sizes of 7'000'000 and 3'000 differ so much that a total shows which findings went into it.
    make();
    const std::vector<std::string> paths = manyPaths();
    const auto big = finding("big", SpaceSaverKind::userCaches, paths, 7'000'000);
    const auto small = finding("small", SpaceSaverKind::userLogs, {"/s"}, 3'000);
    QSignalSpy landed(model.get(), &SpaceSaversModel::totalsChanged);
    load(refresh(nullptr), {big, small});
    ASSERT_TRUE(waitFor([&] { return model->reclaimableTotal() == 7'003'000; }));
    EXPECT_GE(landed.count(), 1);

    model->toggleSelection(big);
    // Count and kinds need no union, so they are right before the worker ends. A footer or button
    // may rely on them at once, but must expect the byte total to follow.
    EXPECT_EQ(model->selectionTotals().count, 1u);
    EXPECT_TRUE(model->selectionTotals().anyTrashAction);
    ASSERT_TRUE(waitFor([&] { return model->selectionTotals().reclaimableSize == 7'000'000; }));

    // The deselection starts a union over both findings; the refresh that
    // leaves only the small one makes its own at once, which stays.
    model->toggleSelection(big);
    EXPECT_EQ(model->selectionTotals().count, 0u);
    load(refresh(nullptr), {small});
    EXPECT_EQ(model->reclaimableTotal(), 3'000);
    // Earlier signals are dropped so that the final count covers just what arrives after the new
    // total is in place. Once the pool has run dry and the GUI queue is flushed, a stale union
    // would have had its chance to change the total back to 7'003'000 or to emit the signal.
    landed.clear();
    EXPECT_TRUE(pool.waitForDone(5000));
    flushGuiThread();
    EXPECT_EQ(model->reclaimableTotal(), 3'000);
    EXPECT_EQ(model->selectionTotals().reclaimableSize, 0);
    EXPECT_EQ(landed.count(), 0);
}

// --- Actions -------------------------------------------------------------------------

TEST(SpaceSaversTrashURLs, EachPathOnceAndNothingInsideAnotherListedFolder) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> paths;
        std::vector<std::string> expected;
    };
    // The first row pairs "/x/a" with "/x/a/", which are equal once the trailing slash is gone;
    // the first position is kept. In the second row the inner file comes before its folder, so
    // paths cannot be checked against earlier ones alone. The third row fails if a plain prefix
    // test is used, since "/x/b" is a prefix of "/x/bc" without being its folder.
    const Case cases[] = {
        {"a duplicate goes once", {{"/x/a", "/x/b"}, {"/x/a/"}}, {"/x/a", "/x/b"}},
        {"an item inside a listed folder is dropped", {{"/x/a/inner.txt"}, {"/x/a"}}, {"/x/a"}},
        {"b and bc are both kept", {{"/x/b", "/x/bc"}}, {"/x/b", "/x/bc"}},
        {"deep nesting", {{"/x", "/x/y/z", "/w"}}, {"/x", "/w"}},
        {"no paths", {{}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindingList findings;
        int n = 0;
        // The inner lists become separate findings f0, f1 and so on, so duplicates and nesting are
        // tested across findings as well as within one.
        for (const auto& paths : c.paths) findings.push_back(finding("f" + std::to_string(n++), SpaceSaverKind::userCaches, paths));
        std::vector<std::string> got;
        for (const FileURL& url : SpaceSaversModel::trashURLs(findings)) got.push_back(url.path);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SpaceSaversModelTest, TrashSelectedAsksNothingWithoutPathsAndLeavesEverythingWhenDeclined) {
    make();
    const auto empty = finding("empty", SpaceSaverKind::userCaches, {});
    const auto a = finding("a", SpaceSaverKind::userLogs, {"/a"});
    load(refresh(nullptr), {empty, a});
    // Two ways to have nothing to move: no selection, and a selected finding without paths.
    // Neither may open a question or leave the action flag raised, since no callback would come to
    // lower it.
    model->trashSelected(nullptr);
    model->toggleSelection(empty);
    model->trashSelected(nullptr);
    EXPECT_TRUE(trashRequests.empty());
    EXPECT_FALSE(model->isPerformingAction());

    model->toggleSelection(a);
    model->trashSelected(nullptr);
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_TRUE(model->isPerformingAction());
    TrashResult declined;
    // Declining is an ordinary answer through the same callback. The flag falls, and because
    // nothing changed on disk, the selection stays and no probe starts.
    declined.cancelled = true;
    trashDone(declined);
    EXPECT_FALSE(model->isPerformingAction());
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"empty", "a"}));
    EXPECT_EQ(model->state(), State::loaded);
    EXPECT_EQ(probe.count(), 1u);  // no refresh
}

TEST_F(SpaceSaversModelTest, APartialMoveKeepsWhatStayedSelectedAndListsFiveFailuresAfterTheRefresh) {
    make();
    const auto both = finding("both", SpaceSaverKind::userCaches, {"/t/1", "/t/2"});
    const auto one = finding("one", SpaceSaverKind::userLogs, {"/t/3"});
    // Seven failures, two more than the five the message lists, so the text must end with item4.
    // The paths lie in their own folder and share nothing with the two other findings.
    std::vector<std::string> sevenPaths;
    for (int i = 0; i < 7; ++i) sevenPaths.push_back("/f/item" + std::to_string(i));
    const auto failing = finding("failing", SpaceSaverKind::npmCache, sevenPaths);
    const auto scan = smallScan();
    load(refresh(scan), {both, one, failing});
    model->setSelectedIDs({"both", "one", "failing"});

    model->trashSelected(scan);
    ASSERT_EQ(trashRequests.size(), 1u);
    TrashResult result;
    // One of the two paths of "both" moved, and the single path of "one" did. The second URL has a
    // trailing slash and the folder flag, as a result may report it, and must still match "/t/3".
    result.succeeded = {FileURL{"/t/1", false}, FileURL{"/t/3/", true}};
    for (int i = 0; i < 7; ++i) result.failed.emplace_back(FileURL{"/f/item" + std::to_string(i), false}, "Locked");
    const std::size_t before = probe.count();
    // With so few paths the outcome is tallied inside this call, so the checks below need no wait.
    // AMoveOfManyPathsIsOneActionFromTheClickToItsTally covers the case where it is not.
    trashDone(result);

    // One of two paths moved: stays selected; the only path moved: leaves.
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"both", "failing"}));
    EXPECT_EQ(model->errorMessage(),
              std::optional<std::string>("item0: Locked\nitem1: Locked\nitem2: Locked\nitem3: Locked\nitem4: Locked"));
    EXPECT_FALSE(model->isPerformingAction());
    ASSERT_TRUE(probe.waitForCalls(before + 1));
    EXPECT_EQ(probe.request(before).request.scan, scan);
    // The closing refresh does not take the text away when it lands.
    load(before, {both, failing});
    EXPECT_TRUE(model->errorMessage().has_value());
}

// A new scan: the screen lets go of the previous tree at once, not when it is
// next shown, so that the two trees are never held together.
TEST_F(SpaceSaversModelTest, ANewScanLetsGoOfThePreviousTree) {
    // The shared FakeProbe cannot serve here: it keeps each request for later reading, and with it
    // the scan, so the weak pointer would never expire. This probe answers at once and keeps
    // nothing. As the fake then sees no call, the test refreshes the model directly and waits for
    // the three flags itself.
    make([](SpaceSaversModel::Services& services) {
        services.probe = [](const SpaceSaversModel::ProbeRequest&,
                            const std::function<void(FindingList)>&,
                            std::stop_token) { return Answer{}; };
    });
    auto scan = smallScan();
    const std::weak_ptr<const ScanResult> held = scan;
    model->refresh(scan);
    ASSERT_TRUE(waitFor([&] {
        return model->state() == State::loaded && model->autopilotReady() && model->cloudReady();
    }));
    // From here on the model holds the last reference, once the workers have dropped their copies.
    // The check that the scan is still alive proves that its later end comes from stopWork() and
    // not from an earlier release.
    scan.reset();
    ASSERT_TRUE(testing::settle(pool));
    ASSERT_FALSE(held.expired());  // the screen's scan, while it is the newest

    model->stopWork(StopReason::newScan);
    ASSERT_TRUE(testing::settle(pool));
    EXPECT_TRUE(held.expired());
}

// An action answered after a new scan reached the screen leaves the screen on
// the new scan: its refresh reads the newest scan.
TEST_F(SpaceSaversModelTest, ALateAnswerNeverPutsTheScreenBackOnAnOlderScan) {
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<const ScanResult>&)> start;
        std::function<void()> answer;
    };
    // The callbacks use the members as they are when called, so each pass works on its own model
    // and on the callback that model stored. The move is started with the older scan as its
    // argument; the emptying takes no scan at all.
    const std::vector<Case> cases = {
        {"a move", [this](const auto& scan) { model->trashSelected(scan); },
         [this] {
             trashDone(TrashResult{.succeeded = {FileURL{"/a/a.txt", false}}});
         }},
        {"an emptying", [this](const auto&) { model->emptyTrash(); },
         [this] { emptyDone(EmptyTrashResult::emptied(1)); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        make();
        const auto a = smallScan("/a");
        const auto b = smallScan("/b");
        const auto item = finding("item", SpaceSaverKind::userCaches, {"/a/a.txt"});
        load(refresh(a), {item});
        model->setSelectedIDs({"item"});
        // The action is started on a and stays open while the screen moves on to b. Its callback
        // was made when a was current, so a scan remembered from the click would send the screen
        // back.
        each.start(a);

        // A new scan, shown before the answer comes.
        model->stopWork(StopReason::newScan);
        load(refresh(b), {finding("other", SpaceSaverKind::userCaches, {"/b/a.txt"})});
        // Counted after b has loaded, so the next call can only be the refresh the answer causes.
        // Its request must carry b, and b must then count as up to date.
        const std::size_t before = probe.count();
        each.answer();
        ASSERT_TRUE(waitFor([&] { return !model->isPerformingAction(); }));
        ASSERT_TRUE(probe.waitForCalls(before + 1));
        EXPECT_EQ(probe.request(probe.count() - 1).request.scan, b);
        EXPECT_FALSE(model->needsRefresh(b));
        load(probe.count() - 1, {});
        model.reset();
        ASSERT_TRUE(testing::settle(pool));
    }
}

// A move answered while a new scan runs, before the screen saw it: nothing is
// refreshed now; the new scan's own refresh comes when it is shown.
TEST_F(SpaceSaversModelTest, AMoveAnsweredBeforeTheNewScanIsShownRefreshesNothing) {
    make();
    const auto a = smallScan("/a");
    load(refresh(a), {finding("item", SpaceSaverKind::userCaches, {"/a/a.txt"})});
    model->setSelectedIDs({"item"});
    model->trashSelected(a);
    // The new scan is announced but no refresh has brought it to the screen. A refresh now could
    // only read the old tree, which the model has just let go.
    model->stopWork(StopReason::newScan);
    const std::size_t before = probe.count();
    trashDone(TrashResult{.succeeded = {FileURL{"/a/a.txt", false}}});
    // Checking that something does not happen needs the pool and the GUI queue to run dry first.
    // Without that, a refresh started late would go unnoticed.
    ASSERT_TRUE(testing::settle(pool));
    EXPECT_EQ(probe.count(), before);
    EXPECT_FALSE(model->isPerformingAction());
    // The outcome is still tallied without a refresh: the one path of "item" moved, so its
    // selection ends here.
    EXPECT_TRUE(model->selectedIDs().empty());
    EXPECT_TRUE(model->needsRefresh(smallScan("/b")));
}

// The removed set the application hands over reaches the probe with every
// refresh, the rule findings leave its nodes out, and a change of it (a move
// from another screen) makes the screen ask for a refresh.
TEST_F(SpaceSaversModelTest, TheRemovedSetReachesTheProbeAndTheRulesAndItsChangeAsksForARefresh) {
    TreeBuilder builder("/scan");
    builder.file("keep.log", 10);
    builder.file("gone.log", 20);
    const auto scan = scanOf(builder);
    // The set starts with gone.log in it, as after an earlier move. snapshot() fixes the contents
    // at one moment, so the insert further down reaches the model only when a new snapshot is
    // assigned.
    RemovedNodes removed;
    removed.insert(testing::nodeAt(scan->root, "gone.log"));
    RemovedNodes::Snapshot snapshot = removed.snapshot();
    std::vector<RuleMatch> matches{RuleMatch{
        CleanupRule{},
        {testing::nodeAt(scan->root, "keep.log"), testing::nodeAt(scan->root, "gone.log")}}};
    make([&](SpaceSaversModel::Services& services) {
        // The reference lets the test swap the snapshot later, and the model sees the new one the
        // next time it asks. The rule function ignores the set it is handed and returns both
        // files; that gone.log is missing from the finding is then the work of the model and not
        // of the evaluator.
        services.removedNodes = [&snapshot] { return snapshot; };
        services.evaluateRules = [matches](const std::vector<CleanupRule>&, const NodeRef&, Date,
                                           const std::string&, const RemovedNodes&, std::stop_token) { return matches; };
    });
    const std::size_t index = refresh(scan);
    EXPECT_EQ(probe.request(index).request.removed, snapshot);
    load(index, {});
    ASSERT_EQ(model->autopilotFindings().size(), 1u);
    EXPECT_EQ(model->autopilotFindings().front().paths, std::vector<std::string>{"/scan/keep.log"});

    // A move from another screen: the screen is out of date for the same scan.
    EXPECT_FALSE(model->needsRefresh(scan));
    removed.insert(testing::nodeAt(scan->root, "keep.log"));
    snapshot = removed.snapshot();
    EXPECT_TRUE(model->needsRefresh(scan));
    // With both files in the set, the match has no node left and the finding disappears as a whole
    // instead of staying as an empty card.
    load(refresh(scan), {});
    EXPECT_TRUE(model->autopilotFindings().empty());
    EXPECT_FALSE(model->needsRefresh(scan));
}

// A finding's path may come from the settings or the environment in any
// spelling; it counts as moved when its normal form moved.
TEST_F(SpaceSaversModelTest, AFindingPathInAnySpellingMatchesWhatMoved) {
    // Each spelling differs from the reported path in one way: none, a double slash, a "." part, a
    // ".." that cancels "x", and a trailing slash. Each has the normal form
    // "/home/tester/.cache/pip"; compared as plain text, four of the five would stay selected.
    for (const char* spelling : {"/home/tester/.cache/pip", "/home/tester//.cache/pip", "/home/tester/./.cache/pip",
                                 "/home/tester/x/../.cache/pip", "/home/tester/.cache/pip/"}) {
        SCOPED_TRACE(spelling);
        make();
        const auto pip = finding("pip", SpaceSaverKind::pipCache, {spelling});
        const auto scan = smallScan();
        load(refresh(scan), {pip});
        model->setSelectedIDs({"pip"});
        model->trashSelected(scan);
        ASSERT_EQ(trashRequests.size(), 1u);
        TrashResult result;
        result.succeeded = {FileURL{"/home/tester/.cache/pip", true}};
        const std::size_t before = probe.count();
        trashDone(result);
        EXPECT_TRUE(model->selectedIDs().empty());
        ASSERT_TRUE(probe.waitForCalls(before + 1));
        load(before, {});
        model.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        // The recorder belongs to the fixture and outlives the model. Left filled, it would hold
        // two requests in the second pass and the size check would fail.
        trashRequests.clear();
    }
}

TEST_F(SpaceSaversModelTest, ASecondActionStartedDuringTheFirstDoesNothing) {
    make();
    const auto a = finding("a", SpaceSaverKind::userLogs, {"/a"});
    load(refresh(nullptr), {a});
    model->toggleSelection(a);
    // One flag covers both kinds of action, so an open move blocks a second move and an emptying
    // alike. The second half tests the same from the other side, with the emptying open.
    model->trashSelected(nullptr);
    model->trashSelected(nullptr);
    model->emptyTrash();
    EXPECT_EQ(trashRequests.size(), 1u);
    EXPECT_EQ(emptyRequests, 0);
    EXPECT_FALSE(model->canMoveSelectionToTrash());
    // An empty result is not a cancellation: the move ended without success or failure. The flag
    // must fall here too.
    trashDone(TrashResult{});
    EXPECT_FALSE(model->isPerformingAction());

    model->emptyTrash();
    model->emptyTrash();
    model->trashSelected(nullptr);
    EXPECT_EQ(emptyRequests, 1);
    EXPECT_EQ(trashRequests.size(), 1u);
    emptyDone(EmptyTrashResult::cancelled());
    EXPECT_FALSE(model->isPerformingAction());
}

// Over 20,000 paths the request is built, and the outcome tallied, on a
// worker; the action holds from the click to the tally's end.
TEST_F(SpaceSaversModelTest, AMoveOfManyPathsIsOneActionFromTheClickToItsTally) {
    make();
    const std::vector<std::string> paths = manyPaths();
    const auto big = finding("big", SpaceSaverKind::userCaches, paths);
    // "/big/7" is in both findings. The request must hold 25'000 + 2 - 1 = 25'001 paths and end
    // with "/s", the one path the first finding does not have.
    const auto small = finding("small", SpaceSaverKind::userLogs, {"/s", "/big/7"});
    const auto scan = smallScan();
    load(refresh(scan), {big, small});
    model->setSelectedIDs({"big", "small"});

    model->trashSelected(scan);
    EXPECT_TRUE(model->isPerformingAction());
    model->trashSelected(scan);
    model->emptyTrash();
    ASSERT_TRUE(waitFor([&] { return trashRequests.size() == 1; }));
    // The flush gives a second request time to arrive, should one of the ignored clicks have
    // started it. The count is then checked again.
    flushGuiThread();
    EXPECT_EQ(trashRequests.size(), 1u);
    EXPECT_EQ(emptyRequests, 0);
    // Each path once, in order.
    ASSERT_EQ(trashRequests[0].size(), 25'001u);
    EXPECT_EQ(trashRequests[0].front().path, "/big/0");
    EXPECT_EQ(trashRequests[0].back().path, "/s");

    TrashResult result;
    // Each moved path gets a trailing slash, so the tally on the worker must compare normal forms
    // as the one on the GUI thread does. "/big/7" moves along with big, but "/s" fails, so "small"
    // stays selected while "big" leaves.
    for (const std::string& path : paths) result.succeeded.push_back(FileURL{path + "/", false});
    result.failed.emplace_back(FileURL{"/s", false}, "Locked");
    const std::size_t before = probe.count();
    trashDone(std::move(result));
    // Unlike with a few paths, the callback returns before the tally is done. If the flag fell
    // now, a second move could start from a selection that still holds what has just moved.
    EXPECT_TRUE(model->isPerformingAction());
    ASSERT_TRUE(waitFor([&] { return !model->isPerformingAction(); }));
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"small"}));
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("s: Locked"));
    ASSERT_TRUE(probe.waitForCalls(before + 1));
    EXPECT_EQ(probe.request(before).request.scan, scan);
    load(before, {small});
}

// "Add to Cleanup" takes every path of the selection in order: at once when
// few, from a worker when many, every call answered.
TEST_F(SpaceSaversModelTest, TheSelectionsPathsComeAtOnceWhenFewAndLaterWhenMany) {
    make();
    const std::vector<std::string> paths = manyPaths();
    const auto big = finding("big", SpaceSaverKind::userCaches, paths);
    const auto small = finding("small", SpaceSaverKind::userLogs, {"/s", "/big/7"});
    load(refresh(nullptr), {big, small});
    std::vector<std::vector<FileURL>> answers;
    // Answers are collected in the order they arrive; their number shows whether one came inside
    // the call or later.
    auto collect = [&answers](std::vector<FileURL> urls) { answers.push_back(std::move(urls)); };

    model->setSelectedIDs({"small"});
    model->selectedPathURLs(collect);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<FileURL>{FileURL{"/s", false}, FileURL{"/big/7", false}}));

    model->setSelectedIDs({"big", "small"});
    // Two calls are made while the first is still being worked on. Neither may replace the other,
    // so two more answers are expected, and the count of 1 checked below shows that both arrive
    // later.
    model->selectedPathURLs(collect);
    model->selectedPathURLs(collect);
    // What is selected after the call does not change its answer.
    model->setSelectedIDs({});
    EXPECT_EQ(answers.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }));
    for (std::size_t index : {1u, 2u}) {
        // Here 25'000 + 2 = 25'002: the shared "/big/7" is kept twice, unlike in a Trash request.
        // The paths of big come first, so index 24'999 is its last path and index 25'000 is "/s".
        ASSERT_EQ(answers[index].size(), 25'002u);
        EXPECT_EQ(answers[index][24'999].path, "/big/24999");
        EXPECT_EQ(answers[index][25'000].path, "/s");
    }

    // No answer reaches a model that is gone.
    model->setSelectedIDs({"big"});
    model->selectedPathURLs(collect);
    // The model goes away while its worker may still run. After the pool and the GUI queue are
    // drained, a late answer would have raised the count above 3.
    model.reset();
    EXPECT_TRUE(pool.waitForDone(5000));
    flushGuiThread();
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(SpaceSaversModelTest, EmptyingTheTrashRefreshesAndShowsItsText) {
    make();
    load(refresh(nullptr), {});
    model->emptyTrash();
    // Read while the emptying is still open, so the one new call is the refresh that follows the
    // answer. It comes after a failure too, since part of the Trash may be gone by then.
    const std::size_t before = probe.count();
    emptyDone(EmptyTrashResult::failed("Permission denied"));
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("Couldn't empty the Trash: Permission denied"));
    EXPECT_TRUE(probe.waitForCalls(before + 1));
    EXPECT_FALSE(model->isPerformingAction());
}

TEST(SpaceSaversEmptyTrashText, OneTextPerOutcome) {
    struct Case {
        EmptyTrashResult result;
        std::optional<std::string> expected;
    };
    // A success gives no text, whether or not the number of items is known, and neither does a
    // cancellation. A timeout gets a text of its own, without "Couldn't", because the emptying may
    // still be going on.
    const Case cases[] = {
        {EmptyTrashResult::emptied(3), std::nullopt},
        {EmptyTrashResult::emptied(std::nullopt), std::nullopt},
        {EmptyTrashResult::cancelled(), std::nullopt},
        {EmptyTrashResult::failed("disk gone"), "Couldn't empty the Trash: disk gone"},
        {EmptyTrashResult::timedOut(), "Emptying the Trash is taking a while \u2014 some items are still in the Trash."},
    };
    for (const Case& c : cases) EXPECT_EQ(SpaceSaversModel::errorMessage(c.result), c.expected);
}

TEST_F(SpaceSaversModelTest, ThinningReadsTheToolsEnd) {
    struct Case {
        const char* name;
        bool executable;
        std::optional<platform::ProcessOutcome> outcome;
        std::optional<std::string> expected;
    };
    // The number means two things: the exit status, or the signal when killedBySignal is set. The
    // last two rows of the table with an outcome of null stand for a tool that never ran.
    auto exited = [](int status, std::string error, bool signal = false) {
        platform::ProcessOutcome outcome;
        outcome.status = status;
        outcome.standardError = std::move(error);
        outcome.killedBySignal = signal;
        return std::optional<platform::ProcessOutcome>(outcome);
    };
    // The standard error in the second row starts with an empty line, so the text must take the
    // first line with content and leave out "second line". Without any standard error the status
    // itself is shown. A tool that is not executable and one that could not be started get
    // different texts.
    const Case cases[] = {
        {"exit 0", true, exited(0, ""), std::nullopt},
        {"non-zero with standard error", true, exited(1, "\nNo snapshots to thin\nsecond line\n"),
         "Could not thin snapshots: No snapshots to thin"},
        {"non-zero without standard error", true, exited(70, ""), "tmutil exited with status 70"},
        {"ended by a signal", true, exited(9, "", true), "tmutil was ended by signal 9"},
        {"not executable", false, std::nullopt,
         "Could not run tmutil: /usr/bin/tmutil is missing or is not a program this user may run."},
        {"could not be started", true, std::nullopt, "Could not run tmutil: the program could not be started."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> runs;
        // The functions refer to `runs`, which lives for one pass only. That is why the pass ends
        // by resetting the model and waiting for the pool.
        make([&](SpaceSaversModel::Services& services) {
            services.isExecutable = [&c](const std::string& path) {
                EXPECT_EQ(path, "/usr/bin/tmutil");
                return c.executable;
            };
            services.runProcess = [&c, &runs](const std::string&, const std::vector<std::string>& arguments) {
                runs.push_back(arguments);
                return c.outcome;
            };
        });
        const std::size_t before = probe.count();
        // The flag must be up as soon as the call returns, before a worker has looked at the tool.
        // The second call then finds it raised; without that, `runs` would hold two entries.
        model->thinSnapshots(nullptr);
        EXPECT_TRUE(model->isThinningSnapshots());
        model->thinSnapshots(nullptr);  // ignored while thinning runs
        ASSERT_TRUE(waitFor([&] { return !model->isThinningSnapshots(); }));
        EXPECT_EQ(model->errorMessage(), c.expected);
        // The check for an executable comes before the start, so that case never reaches
        // runProcess. The program that could not be started does reach it, and answers with no
        // outcome.
        EXPECT_EQ(runs.size(), c.executable ? 1u : 0u);
        if (!runs.empty()) {
            EXPECT_EQ(runs.front(), SpaceSaversModel::thinningArguments());
        }
        EXPECT_TRUE(probe.waitForCalls(before + 1));  // refreshed
        model.reset();
        ASSERT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }
}

// --- Cleanup rules ---------------------------------------------------------------------

CleanupRule rule(std::string id, std::vector<std::string> extensions, std::vector<FileCategory> categories = {}) {
    // An enabled rule that looks at extensions and categories. The size and age limits stay unset,
    // so small files of a built tree can match whatever their dates are.
    return CleanupRule::make(std::move(id), "Rule", true, std::nullopt, std::move(categories), std::move(extensions),
                             std::nullopt, std::nullopt, std::nullopt);
}

TEST(SpaceSaversAutopilotFindings, BuiltFromTheRemainingNodesOfEachMatch) {
    TreeBuilder builder("/r");
    builder.file("dl/a.dmg", 1000, {.allocatedSize = 4096, .category = FileCategory::diskImages});
    builder.file("dl/b.dmg", 3000, {.allocatedSize = 4096, .category = FileCategory::diskImages});
    builder.file("old/c.dmg", 500, {.category = FileCategory::archives});
    builder.file("keep/d.png", 700, {.category = FileCategory::images});
    const NodeRef root = builder.build();
    auto node = [&](const char* path) { return testing::nodeAt(root, path); };
    // The totals stored in a match are set to 0 on purpose. The sizes and counts expected below
    // can then only come from the nodes themselves, added up after the trashed ones are left out.
    auto match = [](CleanupRule r, std::vector<NodeRef> nodes) { return RuleMatch{std::move(r), std::move(nodes), 0, 0, 0}; };

    // Of the three matches two give a finding. "gone" has just old/c.dmg, which lies in the
    // trashed folder, and a match without remaining nodes gives no finding at all.
    const std::vector<RuleMatch> matches = {
        match(rule("dmgs", {"dmg"}), {node("dl/a.dmg"), node("dl/b.dmg"), node("old/c.dmg")}),
        match(rule("gone", {"zip"}), {node("old/c.dmg")}),
        match(rule(std::string(CleanupRule::kInstallersPresetID), {"png"}, {FileCategory::images, FileCategory::video}),
              {node("keep/d.png")}),
    };
    // A trashed folder drops everything under it; a trashed file itself too.
    const RemovedNodes trashed{node("old"), node("dl/a.dmg")};
    const FindingList findings = SpaceSaversModel::autopilotFindings(matches, trashed);
    ASSERT_EQ(findings.size(), 2u);

    const SpaceSaverFinding& dmgs = findings[0];
    EXPECT_EQ(dmgs.id, "autopilot.dmgs");
    EXPECT_EQ(dmgs.kind, SpaceSaverKind::cleanupRule);
    EXPECT_EQ(dmgs.paths, (std::vector<std::string>{"/r/dl/b.dmg"}));
    EXPECT_EQ(dmgs.subtitle, "1 item \u00b7 review before moving to Trash");
    EXPECT_EQ(dmgs.size, 3000);
    EXPECT_EQ(dmgs.allocatedSize, 4096);
    EXPECT_EQ(dmgs.itemCount, 1);
    EXPECT_EQ(dmgs.category, FileCategory::diskImages);  // no categories: the first node's
    EXPECT_EQ(dmgs.action, SpaceSaverAction::trash());
    EXPECT_EQ(dmgs.safety, CleanupSafety::reviewNeeded);

    const SpaceSaverFinding& preset = findings[1];
    // The model puts "autopilot." in front of the rule's ID, and the preset's ID already starts
    // with that word, so it appears twice. Code that gets the rule ID back must strip the prefix
    // once.
    EXPECT_EQ(preset.id, "autopilot.autopilot.preset.dmg-pkg-180d");
    EXPECT_EQ(preset.category, FileCategory::images);  // the rule's first category

    // Without trashed nodes the same match gives 1000 + 3000 + 500 = 4500 bytes in 3 items, and
    // the subtitle changes to the plural.
    const FindingList all = SpaceSaversModel::autopilotFindings({matches[0]}, {});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].subtitle, "3 items \u00b7 review before moving to Trash");
    EXPECT_EQ(all[0].size, 4500);
}

// Adds two stored rules and a tree in which each matches exactly one file, so "autopilot.dmgs" and
// "autopilot.pngs" are the findings unless a test changes the rules.
class SpaceSaversRulesTest : public SpaceSaversModelTest {
  protected:
    void SetUp() override {
        SpaceSaversModelTest::SetUp();
        // Stored before a test calls make(), so the model finds both rules in its settings from
        // the start.
        AppSettings(store).setCleanupRules({rule("dmgs", {"dmg"}), rule("pngs", {"png"})});
        TreeBuilder builder("/r");
        builder.file("a.dmg", 1000);
        builder.file("b.png", 10);
        scan = scanOf(builder);
    }
    // The order is part of the answer: it follows the stored rules, and tests compare it as a
    // list.
    std::vector<std::string> autopilotIDs() const {
        std::vector<std::string> ids;
        for (const auto& f : model->autopilotFindings()) ids.push_back(f.id);
        return ids;
    }
    std::shared_ptr<const ScanResult> scan;
};

TEST_F(SpaceSaversRulesTest, TheSectionsMessagesFollowReadinessAndTheScan) {
    FakeRuleEvaluation evaluation;
    make([&](SpaceSaversModel::Services& services) {
        // The fake holds each evaluation open until the test finishes it, which makes the time
        // between the start and the result visible. The rules themselves are not applied here.
        services.evaluateRules = [&evaluation](const std::vector<CleanupRule>&, const NodeRef& root, Date,
                                               const std::string&, const RemovedNodes&, std::stop_token stop) {
            return evaluation.run(root, stop);
        };
    });
    const std::size_t index = refresh(nullptr);
    // Without a scan nothing is evaluated; the message asks for a scan.
    load(index, {});
    EXPECT_EQ(model->autopilotSection().emptyMessage,
              std::optional<std::string>("Scan a folder to see matches. Rules do not run on their own."));
    EXPECT_EQ(evaluation.count(), 0u);

    // This is probe call 1, the one without a scan having been call 0. While the evaluation is
    // open there is no message, since "No matches" would be wrong for a moment if matches
    // followed.
    refresh(scan);
    EXPECT_EQ(model->autopilotSection().emptyMessage, std::nullopt);  // evaluating
    ASSERT_TRUE(evaluation.waitForCalls(1));
    evaluation.finish(0, {});
    load(1, {});
    EXPECT_EQ(model->autopilotSection().emptyMessage,
              std::optional<std::string>("No matches in this scan. Nothing is moved until you select it."));
    EXPECT_EQ(model->autopilotSection().id, "autopilot");
    EXPECT_EQ(model->autopilotSection().title, "Autopilot");
}

TEST_F(SpaceSaversRulesTest, OfTwoOverlappingEditEvaluationsOnlyTheSecondPublishes) {
    FakeRuleEvaluation evaluation;
    make([&](SpaceSaversModel::Services& services) {
        services.evaluateRules = [&evaluation](const std::vector<CleanupRule>& rules, const NodeRef& root, Date now,
                                               const std::string& home, const RemovedNodes& removed,
                                               std::stop_token stop) {
            // The fake only sets the moment. Any answer that is not empty lets the real evaluator
            // run with the rules this very call was given, and an empty one, as from a stopped
            // call, is passed on. The two calls therefore give different lists, and the list shown
            // tells which one was published.
            auto answer = evaluation.run(root, stop);
            return answer.empty() ? answer : RuleEvaluator::evaluate(rules, root, now, home, {}, removed);
        };
    });
    // The first edit switches "pngs" off and the second switches it on again. The first
    // evaluation, if it got through, would publish "autopilot.dmgs" alone.
    model->setRuleEnabled("pngs", false, scan);
    ASSERT_TRUE(evaluation.waitForCalls(1));
    model->setRuleEnabled("pngs", true, scan);
    ASSERT_TRUE(evaluation.waitForCalls(2));
    // The first answers last; the generation drops it.
    evaluation.finish(1, {RuleMatch{}});
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    EXPECT_EQ(autopilotIDs(), (std::vector<std::string>{"autopilot.dmgs", "autopilot.pngs"}));
    evaluation.finish(0, {RuleMatch{}});
    ASSERT_TRUE(testing::settle(pool));
    EXPECT_EQ(autopilotIDs(), (std::vector<std::string>{"autopilot.dmgs", "autopilot.pngs"}));
}

TEST_F(SpaceSaversRulesTest, CancelRefreshLeavesAnEditsEvaluationRunning) {
    make();
    load(refresh(scan), {});
    model->removeRule("pngs", scan);
    // An edit's evaluation belongs to the edit and not to a refresh. Stopped here, it would leave
    // the list not ready, with nothing coming later to finish it.
    model->cancelRefresh();
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    EXPECT_EQ(autopilotIDs(), (std::vector<std::string>{"autopilot.dmgs"}));
}

TEST_F(SpaceSaversRulesTest, TheFourEditsStoreTheListAndEvaluate) {
    make();
    load(refresh(scan), {});
    // A fresh AppSettings reads the shared store, so the lists checked below are what was written
    // and not what the model remembers.
    auto storedIDs = [this] {
        std::vector<std::string> ids;
        for (const CleanupRule& r : AppSettings(store).cleanupRules()) ids.push_back(r.id);
        return ids;
    };
    auto evaluated = [this] {
        EXPECT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    };

    model->setRuleEnabled("pngs", false, scan);
    evaluated();
    EXPECT_FALSE(AppSettings(store).cleanupRules()[1].isEnabled);
    EXPECT_EQ(autopilotIDs(), (std::vector<std::string>{"autopilot.dmgs"}));
    // The ready flag is read at once, without a wait: an unknown ID must not start an evaluation,
    // which would lower the flag.
    model->setRuleEnabled("nobody", true, scan);  // nothing stored or evaluated
    EXPECT_TRUE(model->autopilotReady());

    // Saving a rule with a known ID replaces it in its place, so "dmgs" stays first; one with a
    // new ID goes to the end. The order matters because the findings follow it.
    CleanupRule replaced = rule("dmgs", {"png"});
    model->saveRule(replaced, scan);
    evaluated();
    EXPECT_EQ(storedIDs(), (std::vector<std::string>{"dmgs", "pngs"}));
    EXPECT_EQ(AppSettings(store).cleanupRules()[0].extensions, (std::vector<std::string>{"png"}));
    model->saveRule(rule("new", {"txt"}), scan);
    evaluated();
    EXPECT_EQ(storedIDs(), (std::vector<std::string>{"dmgs", "pngs", "new"}));

    model->removeRule("missing", scan);  // still stores and evaluates
    evaluated();
    model->removeRule("new", scan);
    evaluated();
    EXPECT_EQ(storedIDs(), (std::vector<std::string>{"dmgs", "pngs"}));

    const std::string preset(CleanupRule::kDownloadsPresetID);
    // The first call adds the preset at the end. The same preset again and an unknown ID leave the
    // list at three entries.
    model->addPreset(preset, scan);
    evaluated();
    model->addPreset(preset, scan);
    model->addPreset("no-such-preset", scan);
    EXPECT_EQ(storedIDs(), (std::vector<std::string>{"dmgs", "pngs", preset}));
}

TEST_F(SpaceSaversRulesTest, ARuleFoundFolderGoesToTheTrashQuestionWithItsFileCount) {
    // The folder "kit.dmg" matches the extension rule as a whole, so it goes into the request as
    // one URL with the count 3: one, two and sub/three. Its files are not listed on their own. A
    // plain file carries no count.
    TreeBuilder builder("/r");
    builder.file("kit.dmg/one", 10);
    builder.file("kit.dmg/two", 10);
    builder.file("kit.dmg/sub/three", 10);
    builder.file("b.png", 10);
    // Replaces the tree made by SetUp, whose a.dmg is a file, before the model sees a scan.
    scan = scanOf(builder);
    make();
    load(refresh(scan), {});
    model->setSelectedIDs({"autopilot.dmgs", "autopilot.pngs"});
    model->trashSelected(scan);
    ASSERT_EQ(trashRequests.size(), 1u);
    std::vector<FileURL> expected{FileURL{"/r/kit.dmg", false, 3}, FileURL{"/r/b.png", false}};
    EXPECT_EQ(trashRequests[0], expected);
}

// The views read a rule finding's paths through one shared list made with
// the findings, and the section's findings without paths; both follow every
// evaluation.
TEST_F(SpaceSaversRulesTest, SharedPathsAndThePathlessSectionFollowTheEvaluations) {
    make();
    load(refresh(scan), {});
    // The answer is a pointer that is null for an unknown ID and for findings that come from the
    // probe, so callers must check it before they read the list.
    ASSERT_TRUE(model->autopilotPaths("autopilot.dmgs"));
    EXPECT_EQ(*model->autopilotPaths("autopilot.dmgs"), (std::vector<std::string>{"/r/a.dmg"}));
    EXPECT_EQ(*model->autopilotPaths("autopilot.pngs"), (std::vector<std::string>{"/r/b.png"}));
    EXPECT_FALSE(model->autopilotPaths("userCaches"));

    const SpaceSaverSection full = model->autopilotSection();
    const SpaceSaverSection light = model->autopilotSectionWithoutPaths();
    EXPECT_EQ(light.id, full.id);
    EXPECT_EQ(light.title, full.title);
    EXPECT_EQ(light.emptyMessage, full.emptyMessage);
    ASSERT_EQ(light.findings.size(), full.findings.size());
    for (std::size_t i = 0; i < full.findings.size(); ++i) {
        // The expected finding is the full one with its paths and their sizes removed. Comparing
        // whole findings this way means that a field added later must be present in the light
        // section too.
        SpaceSaverFinding expected = full.findings[i];
        expected.paths.clear();
        expected.pathSizes.clear();
        EXPECT_EQ(light.findings[i], expected);
    }

    model->removeRule("dmgs", scan);
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    EXPECT_FALSE(model->autopilotPaths("autopilot.dmgs"));
    EXPECT_TRUE(model->autopilotPaths("autopilot.pngs"));
}

TEST_F(SpaceSaversRulesTest, PruningAfterAnEvaluationTouchesOnlyRuleFindingIDs) {
    make();
    const auto cache = finding("userCaches", SpaceSaverKind::userCaches, {"/c"});
    load(refresh(scan), {cache});
    // One probe finding and two rule findings are selected. The evaluation after the edit no
    // longer has "pngs", so that ID leaves, and "userCaches" must stay although no rule finding
    // bears its ID.
    model->setSelectedIDs({"userCaches", "autopilot.dmgs", "autopilot.pngs"});
    model->removeRule("pngs", scan);
    ASSERT_TRUE(waitFor([&] { return model->autopilotReady(); }));
    EXPECT_EQ(model->selectedIDs(), (IdentifierSet{"userCaches", "autopilot.dmgs"}));
    // Selected rule findings come first.
    std::vector<std::string> order;
    for (const auto& f : model->selectedFindings()) order.push_back(f.id);
    EXPECT_EQ(order, (std::vector<std::string>{"autopilot.dmgs", "userCaches"}));
}

// What moved reaches the screen as the application hands it over: in the
// shown tree's removed set, which the refresh after the move reads.
TEST_F(SpaceSaversRulesTest, ItemsMovedToTheTrashLeaveTheRuleFindingsOfTheSameScan) {
    RemovedNodes removed;
    // Starts empty, which leaves both rule findings in the first load. The model reads it anew
    // through the reference.
    RemovedNodes::Snapshot snapshot;
    make([&](SpaceSaversModel::Services& services) { services.removedNodes = [&snapshot] { return snapshot; }; });
    load(refresh(scan), {});
    model->setSelectedIDs({"autopilot.dmgs"});
    model->trashSelected(scan);
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_EQ(trashRequests[0], (std::vector<FileURL>{FileURL{"/r/a.dmg", false}}));
    TrashResult moved;
    moved.succeeded = trashRequests[0];
    const std::size_t next = probe.count();
    // The set must be updated before the answer, because trashDone starts the next refresh inside
    // the call and that refresh reads the snapshot. The other way round, a.dmg would still be
    // offered.
    removed.insert(testing::nodeAt(scan->root, "a.dmg"));
    snapshot = removed.snapshot();
    trashDone(moved);
    load(next, {});
    EXPECT_EQ(autopilotIDs(), (std::vector<std::string>{"autopilot.pngs"}));
}

// A home reached through a link, whose download folder has its own name and
// whose Trash holds an old large file: one rule "older than 30 days, at least
// 1 MB" offers each old file, never a user folder whole nor what the Trash
// holds.
TEST_F(SpaceSaversModelTest, RulesUnderAHomeReachedThroughALinkOfferNoUserFolderAndNothingInTheTrash) {
    // The canonical path is needed for the final comparison: the test's home may itself lie behind
    // a link, and the findings are expected under the real path.
    const std::string home = std::filesystem::canonical(QFile::encodeName(testing::testHome()).toStdString());
    const std::string link = home + "-link";
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    // Creates the missing folders first. The checks inside stop only this helper, as a fatal check
    // returns from the function it stands in.
    const auto write = [&](const std::string& relative, const QByteArray& content) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(home + "/" + relative));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    };
    const QByteArray twoMegabytes(2'000'000, 'x');
    // Tells the rules that the folder with the localised name is the download folder. Without this
    // entry it would be a folder like others, old and large enough to be offered as a whole.
    write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n");
    write("Documents/report.pdf", twoMegabytes);
    write("T\u00e9l\u00e9chargements/old.iso", twoMegabytes);
    write("notes.bin", twoMegabytes);
    write(".local/share/Trash/files/gone.iso", twoMegabytes);
    write(".local/share/Trash/info/gone.iso.trashinfo", "[Trash Info]\nPath=/gone.iso\n");
    // No extension and no category, only a size of 1'000'000 bytes and an age of 30 days. Each
    // file of 2'000'000 bytes passes, so whatever is missing from the result was left out because
    // of its place.
    AppSettings(store).setCleanupRules({CleanupRule::make("old", "Old and large", true, std::nullopt, {}, {},
                                                          1'000'000, 30, std::nullopt)});
    // Everything, folders included, last changed 60 days ago.
    const auto seconds = static_cast<time_t>(secondsSinceReferenceDate(clock->now()) - 60 * 86'400.0 +
                                             kReferenceDateOffset);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // The stamps come after the last write, because making a file changes the date of its folder.
    // Folders have to look old as well, or their fresh dates alone would keep them out of the
    // result.
    std::vector<std::string> paths{home};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) paths.push_back(entry.path());
    for (const std::string& path : paths) {
        // A link is stamped itself rather than its target.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    ScanOptions options = ScanOptions::defaults();
    options.applySystemExclusions = false;
    auto scanned = DiskScanner().scan(link, options);
    ASSERT_TRUE(scanned.ok());
    const auto scan = std::make_shared<const ScanResult>(std::move(scanned).value());
    // The model gets the home as the link while the expected paths use the real one, so both
    // spellings must be brought to one form before user folders and the Trash are recognised.
    make([&](SpaceSaversModel::Services& services) { services.home = link; });
    load(refresh(scan), {});
    const auto found = model->autopilotPaths("autopilot.old");
    ASSERT_TRUE(found);
    // Sorted because the order of the matches is not the point here. In byte order capitals come
    // before small letters: Documents, then the download folder, then notes.bin.
    std::vector<std::string> sorted = *found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{home + "/Documents/report.pdf",
                                                home + "/T\u00e9l\u00e9chargements/old.iso", home + "/notes.bin"}));
}

// One card as the screen lists it: what it is, says and covers.
std::string described(const SpaceSaverFinding& finding) {
    // Leaves out fields such as dates on purpose: just the parts named here have to agree between
    // the roads. The paths go on lines of their own, so a failed comparison can be read.
    std::string text = finding.id + " | " + finding.title + " | " + finding.subtitle + " | " +
                       std::to_string(finding.reclaimableSize);
    for (const std::string& path : finding.paths) text += "\n    " + path;
    return text;
}

// The live probe and rules on the test's home, with a Flatpak application
// (stamped with the time 0), files in the Trash, a wheel in the pip cache that
// is also over 50 MB, an old film and an installer in the download folder
// user-dirs.dirs names. Every road to the home through a link ($HOME and the
// XDG folders written through it, the scan's root either way) shows the cards
// and the headline of the real path everywhere, and nothing of the Trash or
// of Flatpak's installation stands in a card but the Trash card.
TEST_F(SpaceSaversModelTest, TheLiveCardsAndHeadlineOfAHomeThroughALinkAreThoseOfItsRealPath) {
    const std::string home = std::filesystem::canonical(QFile::encodeName(testing::testHome()).toStdString());
    const std::string link = home + "-link";
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    constexpr off_t kSize = 60'000'000;
    // The files get dates around the real present time, unlike in the test before, which dates its
    // files by the fake clock.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto place = [&](const std::string& relative, off_t size, double unixSeconds) {
        const std::string path = home + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        // posix_fallocate refuses a length of 0, so the empty .trashinfo file skips it. For the
        // others it reserves real blocks; a file merely stretched to 60'000'000 bytes would take
        // almost no space on disk and have little to reclaim.
        if (size > 0) {
            ASSERT_EQ(::posix_fallocate(fd, 0, size), 0) << path;
        }
        ::close(fd);
        // Set after the file has its size, since the allocation changes the date too. Both the
        // access and the modification time get the same value.
        const timespec times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    };
    // 400 days back, 34'560'000 seconds, which is more than a year.
    const double old = now - 400 * 86'400.0;
    // Large enough for two cards at once, as a cache entry and as a large file. The headline must
    // come out the same on each road even though such paths are listed more than once.
    place(".cache/pip/wheels/big.whl", kSize, old);
    place(".local/share/flatpak/app/org.videolan.VLC/x86_64/stable/1a2b/files/bin/payload", kSize, 0);
    place(".local/share/Trash/files/vm-backup.qcow2", kSize, old);
    place(".local/share/Trash/info/vm-backup.qcow2.trashinfo", 0, old);
    place("Videos/film.mkv", kSize, old);
    place("T\u00e9l\u00e9chargements/tool_1.0_amd64.deb", kSize, now);
    {
        // The inner scope closes the file, which writes its buffer out before the first scan reads
        // it.
        QFile dirs(QFile::decodeName(QByteArray::fromStdString(home + "/.config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n");
    }

    struct Road {
        const char* what;
        std::string home;  // $HOME, and the base of the XDG folders
        std::string root;  // what the road scans
    };
    // The link may come in through the environment, through the scan's root, through both or
    // through neither. The first road has no link and so supplies the reference for the other
    // three.
    const std::vector<Road> roads = {
        {"the real path everywhere", home, home},
        {"Scan Home with $HOME a link", link, link},
        {"a folder opened by its real path, $HOME a link", link, home},
        {"a folder opened through the link, $HOME the real path", home, link},
    };
    std::vector<std::string> reference;
    std::int64_t referenceHeadline = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        // The guards live for one pass, so each road sets its own values over a clean environment.
        // They must stand until the probe and the rules have finished, which the wait for the
        // three flags ensures.
        const testing::EnvironmentGuard homeVariable("HOME", road.home);
        const testing::EnvironmentGuard config("XDG_CONFIG_HOME", road.home + "/.config");
        const testing::EnvironmentGuard data("XDG_DATA_HOME", road.home + "/.local/share");
        const testing::EnvironmentGuard cache("XDG_CACHE_HOME", road.home + "/.cache");
        auto scanned = DiskScanner().scan(road.root, ScanOptions::defaults());
        ASSERT_TRUE(scanned.ok());
        const auto scan = std::make_shared<const ScanResult>(std::move(scanned).value());
        // The live probe and rule evaluation, with the home of $HOME.
        make([](SpaceSaversModel::Services& services) {
            // An unset home and an empty probe function make the model fall back on $HOME and the
            // live probe. The fake probe sees no call, so load() cannot be used and the refresh is
            // started directly.
            services.home.reset();
            services.probe = nullptr;
        });
        model->refresh(scan);
        ASSERT_TRUE(waitFor(
            [&] { return model->state() == State::loaded && model->autopilotReady() && model->cloudReady(); }));

        std::vector<std::string> cards;
        for (const FindingList* list : {&model->findings(), &model->autopilotFindings()}) {
            for (const SpaceSaverFinding& finding : *list) {
                cards.push_back(described(finding));
                // The Trash card is the one place where such paths belong. For the rest, both the
                // probe's findings and the rules' findings are searched.
                if (finding.kind == SpaceSaverKind::trash) continue;
                for (const std::string& path : finding.paths) {
                    EXPECT_EQ(path.find("/Trash"), std::string::npos) << finding.id << ": " << path;
                    EXPECT_EQ(path.find("/flatpak"), std::string::npos) << finding.id << ": " << path;
                }
            }
        }
        const std::int64_t headline = model->reclaimableTotal();
        // The first road fills the reference, and its cards are also recorded in the test report,
        // so that the texts can be read there. The later roads are compared with it, order
        // included.
        if (reference.empty()) {
            reference = cards;
            referenceHeadline = headline;
            std::string text = "headline " + std::to_string(headline) + "\n";
            for (const std::string& card : cards) text += card + "\n";
            RecordProperty("cards", text);
        } else {
            EXPECT_EQ(cards, reference);
            EXPECT_EQ(headline, referenceHeadline);
        }
        model.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
    }
}

// --- Downloaded cloud files ----------------------------------------------------------

class SpaceSaversCloudTest : public SpaceSaversModelTest {
  protected:
    // Three files lie in the synced Dropbox folder and one outside it. An evaluation that finds 3
    // items has left Documents/local.txt out.
    void SetUp() override {
        SpaceSaversModelTest::SetUp();
        TreeBuilder builder("/home/tester");
        builder.file("Library/CloudStorage/Dropbox-Me/big.mov", 3000);
        builder.file("Library/CloudStorage/Dropbox-Me/mid.pdf", 2000);
        builder.file("Library/CloudStorage/Dropbox-Me/small.txt", 1000);
        builder.file("Documents/local.txt", 500);
        scan = scanOf(builder);
    }

    // Discovery over fakes: the engine's own discovery of a fixed folder tree.
    void makeWithRoots(EvictionService service) {
        // The folder check and the listing are the only fakes in the discovery. The provider is
        // worked out by the engine from the folder name "Dropbox-Me".
        make([&](SpaceSaversModel::Services& services) {
            services.discoverRoots = [](const std::string& home) {
                return SyncedRoots::discover(
                    home, [home](const std::string& path) { return path == home + "/Library/CloudStorage" || path == home + "/Library/CloudStorage/Dropbox-Me"; },
                    [](const std::string&) { return std::vector<std::string>{"Dropbox-Me"}; });
            };
            services.evictionService = std::move(service);
            // The numbers of each question are recorded and the answer is held back, so a test can
            // look at the model while the question is open.
            services.confirmCloudEviction = [this](int count, std::int64_t bytes, int notCurrent, std::function<void(bool)> done) {
                questions.push_back({count, bytes, notCurrent});
                confirmDone = std::move(done);
            };
        });
    }
    struct Question {
        int count;
        std::int64_t bytes;
        int notCurrent;
        bool operator==(const Question&) const = default;
    };
    std::vector<Question> questions;
    std::function<void(bool)> confirmDone;
    std::shared_ptr<const ScanResult> scan;
};

CloudItemStatus fileStatus(std::int64_t allocated, bool ubiquitous = false,
                           std::optional<UbiquitousDownloadingStatus> status = std::nullopt) {
    // By default a provider's file without iCloud state. For a ubiquitous file the third argument
    // decides whether it can go; left empty, the state is unknown.
    CloudItemStatus s;
    s.isRegularFile = true;
    s.allocatedSize = allocated;
    s.isUbiquitous = ubiquitous;
    s.downloadingStatus = status;
    return s;
}

TEST(SpaceSaversCloudBanner, OneTextPerMixOfOutcomes) {
    const auto evicted = [](const char* p, std::int64_t b) { return EvictionOutcome::evicted(p, b); };
    const auto refused = [](const char* p) { return EvictionOutcome::refused(p, EvictionRefusal::of(EvictionRefusal::Kind::dataless)); };
    const auto failed = [](const char* p) { return EvictionOutcome::failed(p, "I/O error"); };
    struct Case {
        std::vector<EvictionOutcome> outcomes;
        std::optional<SpaceSaversModel::CloudBannerText> expected;
    };
    // 2000 bytes read as "2 KB", so the units count in thousands.
    const std::string removedOne =
        "Removed 1 download \u2014 2 KB back on this computer. The files stay in the cloud and will download again when opened.";
    // In the mixed row the refusal is not mentioned, because something was removed and one item
    // failed; refusals get a text only when they are the whole outcome. The flag is true as soon
    // as one item failed, even beside a success. With several failures the number is given and
    // only the first is named, by its file name without the folder.
    const Case cases[] = {
        {{}, std::nullopt},
        {{evicted("/c/a", 2000)}, SpaceSaversModel::CloudBannerText{removedOne, false}},
        {{evicted("/c/a", 2000), refused("/c/b"), failed("/c/x.pdf")},
         SpaceSaversModel::CloudBannerText{removedOne + " 1 failed \u2014 first: x.pdf: I/O error.", true}},
        {{failed("/c/x.pdf")}, SpaceSaversModel::CloudBannerText{"Couldn't remove x.pdf: I/O error.", true}},
        {{failed("/c/x.pdf"), failed("/c/y")},
         SpaceSaversModel::CloudBannerText{"Couldn't remove 2 downloads \u2014 first: x.pdf: I/O error.", true}},
        {{refused("/c/b")}, SpaceSaversModel::CloudBannerText{"Nothing was removed. b: There is no local copy to free.", false}},
    };
    for (const Case& c : cases) EXPECT_EQ(SpaceSaversModel::cloudBannerMessage(c.outcomes), c.expected);
}

TEST(SpaceSaversCloudPreview, CountsEligibleBytesAndNotCurrentItems) {
    // The third value is the size from the scan. Where the probe answers, its own size is used
    // instead, and the two differ in each such row so that a mix-up would show.
    const std::vector<EvictableItem> items = {
        {"/c/icloud-current", "a", 10, CloudProvider::iCloudDrive},
        {"/c/icloud-old", "b", 20, CloudProvider::iCloudDrive},
        {"/c/icloud-unknown", "c", 30, CloudProvider::iCloudDrive},
        {"/c/provider", "d", 40, CloudProvider::dropbox},
        {"/c/probe-fails", "e", 50, CloudProvider::dropbox},
        {"/c/negative", "f", 60, CloudProvider::dropbox},
    };
    const EvictionService::Probe probe = [](const std::string& path) -> Result<CloudItemStatus, CloudEvictionError> {
        if (path == "/c/icloud-current") return fileStatus(100, true, UbiquitousDownloadingStatus::current);
        if (path == "/c/icloud-old") return fileStatus(100, true, UbiquitousDownloadingStatus::downloaded);
        if (path == "/c/icloud-unknown") return fileStatus(100, true);
        if (path == "/c/provider") return fileStatus(400);
        if (path == "/c/negative") return fileStatus(-5);
        return fail(CloudEvictionError::other("gone"));
    };
    // icloud-old and icloud-unknown are not the current download, so they are counted as 2 and
    // left out. The failed probe keeps its item with the scanned 50 bytes, since the removal
    // itself checks again. A negative size counts as 0, so the bytes are 100 + 400 + 50 + 0 = 550.
    const CloudEvictionConfirmation preview = SpaceSaversModel::confirmationPreview(items, probe);
    std::vector<std::string> eligible;
    for (const auto& item : preview.eligible) eligible.push_back(item.path);
    EXPECT_EQ(eligible, (std::vector<std::string>{"/c/icloud-current", "/c/provider", "/c/probe-fails", "/c/negative"}));
    EXPECT_EQ(preview.bytes, 100 + 400 + 50 + 0);
    EXPECT_EQ(preview.notCurrentCount, 2);
}

TEST_F(SpaceSaversCloudTest, SectionMessagesAndEvictionWithMixedOutcomes) {
    // The probe reports 1000 bytes for mid.pdf where the scan has 2000, so the question's 5000 is
    // 3000 + 1000 + 1000 and must come from the probe. These files are not ubiquitous, and their
    // removal runs through the last function, which refuses mid.pdf.
    EvictionService service(
        [](const std::string& path) -> Result<CloudItemStatus, CloudEvictionError> { return fileStatus(path.ends_with(".mov") ? 3000 : 1000); },
        {},
        [](const std::string& path) -> std::optional<CloudEvictionError> {
            if (path.ends_with("mid.pdf")) return CloudEvictionError::other("busy");
            return std::nullopt;
        });
    makeWithRoots(service);
    load(refresh(nullptr), {});
    EXPECT_EQ(model->cloudSection().emptyMessage, std::optional<std::string>("Scan a folder to find files downloaded from the cloud."));

    load(refresh(scan), {});
    ASSERT_EQ(model->cloudSection().itemCount, 3);
    EXPECT_EQ(model->cloudSection().emptyMessage, std::nullopt);
    model->toggleCloudSection();
    ASSERT_TRUE(model->isCloudSectionFullySelected());

    model->evictSelected();
    EXPECT_TRUE(model->isPerformingAction());  // raised before the preview
    model->evictSelected();                    // ignored meanwhile
    ASSERT_TRUE(waitFor([&] { return !questions.empty(); }));
    // Exactly one question in spite of the second click. Its last number is 0 because a provider's
    // file has no state that could be out of date.
    EXPECT_EQ(questions, (std::vector<Question>{{3, 5000, 0}}));
    confirmDone(true);
    ASSERT_TRUE(waitFor([&] { return !model->isPerformingAction(); }));
    EXPECT_TRUE(model->cloudBannerIsFailure());
    // big.mov and small.txt went, 3000 + 1000 = 4000 bytes. One failure is enough to mark the
    // banner as a failure.
    EXPECT_EQ(*model->cloudBanner(),
              "Removed 2 downloads \u2014 4 KB back on this computer. The files stay in the cloud and will download again "
              "when opened. 1 failed \u2014 first: mid.pdf: busy.");
    ASSERT_EQ(model->cloudSummary().itemCount, 1);
    // The item that failed stays in the list and stays selected, so the user can try again without
    // picking it anew.
    EXPECT_EQ(model->selectedCloudIDs(), (IdentifierSet{model->cloudSummary().items[0].path}));

    // A refresh of the same scan keeps the removed downloads out.
    load(refresh(scan), {});
    EXPECT_EQ(model->cloudSummary().itemCount, 1);
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(SpaceSaversCloudTest, NoQuestionWhenNothingIsCurrentAndDecliningChangesNothing) {
    // Atomic because the removal functions may run on a worker while the test reads the count.
    // Both functions count, so no way of removing goes unnoticed.
    std::atomic<int> evictions = 0;
    EvictionService service(
        [](const std::string& path) -> Result<CloudItemStatus, CloudEvictionError> {
            return path.ends_with(".mov") ? fileStatus(3000) : fileStatus(10, true, UbiquitousDownloadingStatus::downloaded);
        },
        [&evictions](const std::string&) -> std::optional<CloudEvictionError> { ++evictions; return std::nullopt; },
        [&evictions](const std::string&) -> std::optional<CloudEvictionError> { ++evictions; return std::nullopt; });
    makeWithRoots(service);
    load(refresh(scan), {});
    const auto items = model->cloudSummary().items;
    // The first round selects just the two documents, whose local copy is not the current
    // download. With nothing left to remove there is nothing to ask, and the reason goes straight
    // into the banner.
    model->toggleCloudSelection(items[1]);
    model->toggleCloudSelection(items[2]);
    model->evictSelected();
    ASSERT_TRUE(waitFor([&] { return !model->isPerformingAction(); }));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(model->cloudBanner(),
              std::optional<std::string>("2 items can't be removed because the local copy isn't the current download"));
    EXPECT_FALSE(model->cloudBannerIsFailure());

    // Adds big.mov to the two already selected. The question then covers 1 file of 3000 bytes and
    // mentions the 2 that stay behind.
    model->toggleCloudSelection(items[0]);
    model->evictSelected();
    ASSERT_TRUE(waitFor([&] { return !questions.empty(); }));
    EXPECT_EQ(questions.back(), (Question{1, 3000, 2}));
    // While the question is open, toggles change nothing.
    model->toggleCloudSection();
    EXPECT_EQ(model->selectedCloudIDs().size(), 3u);
    // A refusal ends the action inside the call, so the checks need no wait.
    confirmDone(false);
    EXPECT_FALSE(model->isPerformingAction());
    EXPECT_EQ(model->cloudSummary().itemCount, 3);
    EXPECT_EQ(model->selectedCloudIDs().size(), 3u);
    EXPECT_TRUE(model->cloudBanner().has_value());  // the earlier banner stays
    EXPECT_EQ(evictions.load(), 0);
}

TEST_F(SpaceSaversCloudTest, TheLiveServiceOnLinuxFindsNoRoots) {
    // An empty function makes the model use its live discovery, which is expected to find nothing
    // here. The message then speaks of missing folders and not of a missing scan, although a scan
    // with such folder names is loaded.
    make([](SpaceSaversModel::Services& services) { services.discoverRoots = {}; });
    load(refresh(scan), {});
    EXPECT_FALSE(model->hasSyncedRoots());
    EXPECT_EQ(model->cloudSection().emptyMessage, std::optional<std::string>("No iCloud Drive or File Provider folder was found."));
}

// --- Counting each byte once -----------------------------------------------------------

// A probe finding over `items`, each with its reclaimable bytes.
SpaceSaverFinding measured(std::string id, SpaceSaverKind kind,
                           std::vector<std::pair<std::string, std::int64_t>> items) {
    // Starts with size 0 and adds up the items, so the finding's totals agree with its list.
    // `paths` and `pathSizes` run in parallel and must keep the same length and order, because the
    // union looks up the bytes of a path by its position.
    SpaceSaverFinding made = finding(std::move(id), kind, {}, 0);
    for (const auto& [path, bytes] : items) {
        made.paths.push_back(path);
        made.pathSizes.push_back({bytes, bytes, bytes, 1});
        made.size += bytes;
        made.reclaimableSize += bytes;
    }
    made.allocatedSize = made.size;
    return made;
}

TEST_F(SpaceSaversRulesTest, TheHeadlineAndTheSelectedTotalCountEachPathOnce) {
    make();
    // The size is taken from the tree itself, so the expected sums hold whatever the builder
    // allots to a file of 1000 bytes.
    const NodeRef dmg = scan->treeLookup()("/r/a.dmg");
    ASSERT_TRUE(dmg);
    const std::int64_t dmgBytes = dmg->reclaimableSize();
    // Three kinds of overlap are set up: a rule and a probe finding with the same file, two probe
    // findings with the same file, and a folder with a file inside it. /r/c.iso has no overlap and
    // shows that its card still counts with the rest.
    const FindingList found = {
        // The file the "dmgs" rule matches, found by the installers card too.
        measured("installerArchives", SpaceSaverKind::installerArchives, {{"/r/a.dmg", dmgBytes}, {"/r/c.iso", 700}}),
        // A large old file in two cards.
        measured("largeFiles", SpaceSaverKind::largeFiles, {{"/r/vm.img", 5000}}),
        measured("oldLargeFiles", SpaceSaverKind::oldLargeFiles, {{"/r/vm.img", 5000}}),
        // A folder and a file inside it.
        measured("nodeModules", SpaceSaverKind::nodeModules, {{"/r/web/node_modules", 900}}),
        measured("downloadsClutter", SpaceSaverKind::downloadsClutter, {{"/r/web/node_modules/x.bin", 300}}),
    };
    load(refresh(scan), found);
    ASSERT_EQ(model->autopilotFindings().size(), 2u);  // "dmgs" and "pngs"
    const std::int64_t pngBytes = model->autopilotFindings()[1].reclaimableSize;

    // a.dmg and vm.img count once each, and the 300 bytes of x.bin are already part of the 900 of
    // its folder. Simply adding up the cards would give dmgBytes + 5000 + 300 too much.
    EXPECT_EQ(model->reclaimableTotal(), dmgBytes + 700 + 5000 + 900 + pngBytes);

    // The footer: the rule and the installers card share a.dmg.
    model->setSelectedIDs({"autopilot.dmgs", "installerArchives", "nodeModules", "downloadsClutter"});
    // The count is that of the selected findings, 4, while the bytes are those of the distinct
    // paths: a.dmg once, c.iso with 700 and the folder with 900.
    const SpaceSaversModel::SelectionTotals selected = model->selectionTotals();
    EXPECT_EQ(selected.count, 4u);
    EXPECT_EQ(selected.reclaimableSize, dmgBytes + 700 + 900);
    // Each card keeps its own size.
    EXPECT_EQ(model->largeFilesSection().findings[0].reclaimableSize, 5000);
    EXPECT_EQ(model->largeFilesSection().findings[1].reclaimableSize, 5000);
}

TEST_F(SpaceSaversModelTest, StoredRulesNotOfferedOnLinuxStayThroughEveryWrite) {
    // Rules stored before: the Xcode preset and the installers preset as they
    // were, and one of the user's own.
    const nlohmann::json xcode = {
        {"categories", nlohmann::json::array()}, {"extensions", {"xcarchive"}},
        {"id", "autopilot.preset.xcode-archives-90d"}, {"isEnabled", true},
        {"locationPrefix", "/home/tester/Library/Developer/Xcode/Archives"},
        {"name", "Xcode archives older than 90 days"}, {"olderThanDays", 90}};
    // Holds the extensions dmg and pkg, which differ from what the preset of the same ID offers on
    // Linux. A write that brought stored presets up to date would change them.
    const nlohmann::json installers = {
        {"categories", nlohmann::json::array()}, {"extensions", {"dmg", "pkg"}},
        {"id", "autopilot.preset.dmg-pkg-180d"}, {"isEnabled", true},
        {"name", "Old DMG/PKG installers"}, {"olderThanDays", 180}};
    const nlohmann::json own = {{"categories", nlohmann::json::array()}, {"extensions", {"png"}},
                                {"id", "pngs"}, {"isEnabled", true}, {"name", "Pictures"}};
    const std::string key = AppSettings::keyString(AppSettings::Key::cleanupRules);
    // Set as plain JSON instead of through setCleanupRules(), so the stored form is exactly this
    // and has not passed through the rule type. The comparisons below then show that reading and
    // writing keep each field.
    store->set(key, nlohmann::json::array({xcode, installers, own}));
    ASSERT_TRUE(store->flush().ok());

    make();
    // Shown as stored.
    ASSERT_EQ(model->cleanupRules().size(), 3u);
    EXPECT_EQ(model->cleanupRules()[0].toJson(), xcode);
    EXPECT_EQ(model->cleanupRules()[1].toJson(), installers);

    // Another rule is edited, a preset added; the whole list is written.
    model->setRuleEnabled("pngs", false, nullptr);
    // Two separate edits, and each writes the whole list. A rule that the screen cannot offer
    // would be lost in the first of them if the list were filtered before it is stored.
    model->addPreset(std::string(CleanupRule::kDownloadsPresetID), nullptr);
    ASSERT_TRUE(store->flush().ok());

    // Read from disk after the flush, not through the store, so the test sees what the next start
    // would load.
    QFile file(QString::fromStdString(store->filePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const nlohmann::json written = nlohmann::json::parse(file.readAll().toStdString());
    ASSERT_TRUE(written.contains(key));
    const nlohmann::json& rules = written.at(key);
    // Three stored rules and the added preset. The new one goes to the end and the others keep
    // their places.
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0], xcode);
    EXPECT_EQ(rules[1], installers);  // the stored installers rule keeps what it holds
    EXPECT_EQ(rules[2]["isEnabled"], false);
    EXPECT_EQ(rules[3]["id"], std::string(CleanupRule::kDownloadsPresetID));
}

TEST_F(SpaceSaversModelTest, TheXcodePresetIsNotOfferedOnLinux) {
    // Stored as an explicit empty list, so the count of 0 and then 1 comes from the two calls
    // below and not from rules that were there before.
    store->set(AppSettings::keyString(AppSettings::Key::cleanupRules), nlohmann::json::array());
    make();
    // The ID is known, yet adding it does nothing on this platform. The installers preset is then
    // added to show that the refusal concerns this one preset and not the call.
    model->addPreset(std::string(CleanupRule::kXcodeArchivesPresetID), nullptr);
    EXPECT_TRUE(model->cleanupRules().empty());
    model->addPreset(std::string(CleanupRule::kInstallersPresetID), nullptr);
    ASSERT_EQ(model->cleanupRules().size(), 1u);
    EXPECT_EQ(model->cleanupRules()[0].name, "Old installers (deb, rpm, AppImage)");
}

}  // namespace
}  // namespace tarnwick
