/*
 * Drives the duplicates model through searches, selection, staging for the cleanup queue and moves
 * to the Trash, with fakes for the finder, the Trash and, but for the last test, the disk. A
 * search occupies a worker of the test's own pool and blocks in the fake finder until the test
 * answers it or the model stops it, so the test decides in which state the model is looked at.
 * Endings and progress arrive through the GUI thread, which is why the helpers settle the pool or
 * flush events before checking. The fake Trash and queue handler record each request and leave its
 * completion to the test.
 */
#include "Tarnwick/Models/DuplicatesModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {
namespace {

using testing::flushGuiThread;
using testing::nodeAt;
using testing::TreeBuilder;
using testing::waitFor;
using Kind = DuplicatesModel::LoadState::Kind;
using Reason = DuplicatesModel::CancelReason;
using FinderOutcome = Result<std::vector<DuplicateGroup>, DuplicateError>;

// One search the model asked for, with its progress callback.
struct FinderCall {
    NodeRef root;
    DuplicateOptions options;
    // Kept with the call so that a test can report progress at a moment of its choice, even after
    // the run has ended.
    DuplicateProgressCallback progress;
};
// Absent: the search ended by its stop token (the fake's answer to a stop).
using FakeFinder = testing::BlockingCalls<FinderCall, std::optional<FinderOutcome>>;

constexpr std::string_view kMinimumSizeKey = "com.tarnwick.duplicateMinimumSizeBytes";

// The identity the fake disk gives the file at `path` (the fixture's sizes:
// 300 bytes for the "two" files, else 100); `changed` makes it a later state
// of the same file.
platform::FileIdentity identityAt(const std::string& path, bool changed = false) {
    // The whole path is searched, so a root with "two" in its name would give every file below it
    // 300 bytes.
    const std::int64_t size = path.find("two") != std::string::npos ? 300 : 100;
    // The hash of the path makes two looks at one path compare equal. Only the last field tells
    // the changed state from the recorded one, while the size stays the same.
    return platform::FileIdentity{1, std::hash<std::string>{}(path), size, true, 1000, changed ? 2000 : 1000};
}

// A tree with three sets of equal files: a pair, a triple and another pair.
struct Fixture {
    NodeRef root;
    std::vector<DuplicateGroup> groups;

    explicit Fixture(const std::string& rootName = "/dup") {
        TreeBuilder builder(rootName);
        // Folder a holds one copy of each content. The test that moves the whole folder away
        // relies on this.
        for (const char* path : {"a/one.bin", "b/one.bin", "a/two.bin", "b/two.bin", "c/two.bin", "a/three.bin",
                                 "c/three.bin"}) {
            builder.file(path, std::string_view(path).find("two") != std::string_view::npos ? 300 : 100);
        }
        root = builder.build();
        // The triple wastes 600 bytes and the pairs 100 each. Many expectations below rely on this
        // order of groups, and on the first path of each group being the copy that staging leaves
        // alone.
        groups.push_back(group("two", 300, {"a/two.bin", "b/two.bin", "c/two.bin"}));
        groups.push_back(group("one", 100, {"a/one.bin", "b/one.bin"}));
        groups.push_back(group("three", 100, {"a/three.bin", "c/three.bin"}));
    }

    DuplicateGroup group(std::string id, std::int64_t size, const std::vector<std::string>& paths) const {
        DuplicateGroup made;
        made.id = std::move(id);
        made.size = size;
        for (const std::string& path : paths) {
            // Files and identities are parallel lists: identities[i] belongs to files[i], so both
            // must grow together.
            made.files.push_back(nodeAt(root, path));
            made.identities.push_back(identityAt(made.files.back()->path()));
        }
        // All copies but one are waste: 300 * (3 - 1) = 600 for the triple, 100 * (2 - 1) = 100
        // for a pair.
        made.wastedBytes = size * static_cast<std::int64_t>(paths.size() - 1);
        return made;
    }

    NodeRef at(std::string_view path) const { return nodeAt(root, path); }
};

std::vector<std::string> pathsOf(const std::vector<FileURL>& urls) {
    std::vector<std::string> paths;
    for (const FileURL& url : urls) paths.push_back(url.path);
    return paths;
}

std::vector<std::string> pathsOf(const std::vector<NodeRef>& files) {
    std::vector<std::string> paths;
    for (const NodeRef& file : files) paths.push_back(file->path());
    return paths;
}

std::vector<std::string> idsOf(const DuplicateGroupList& groups) {
    std::vector<std::string> ids;
    for (const DuplicateGroup& group : groups) ids.push_back(group.id);
    return ids;
}

class DuplicatesModelTest : public ::testing::Test {
  protected:
    // A finder call blocks its worker until it is answered or stopped, so there must be threads
    // left for a restarted search and for the copy checks beside it.
    void SetUp() override { pool.setMaxThreadCount(8); }

    void TearDown() override {
        // The model goes first, which has to end a search still blocked in the fake, or the wait
        // below would run out. The flush then runs what the workers posted, while the fields it
        // may touch still exist.
        model.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // Builds a model over the fakes. The callbacks capture the test object and read its fields
    // when they are called, so `gone` and `changed` may be set before or after this. Tests that
    // build several models reset the old one first, because the assignment below would otherwise
    // destroy it only after the new one is built.
    DuplicatesModel& make() {
        DuplicatesModel::Services services;
        services.pool = &pool;
        services.finder = [this](const NodeRef& root, const DuplicateOptions& options,
                                 const DuplicateProgressCallback& progress, std::stop_token stop) -> FinderOutcome {
            std::optional<FinderOutcome> answer = finder.run(FinderCall{root, options, progress}, stop);
            // No answer means that the stop token ended the call. A default DuplicateError is the
            // cancellation, which the model shows as cancelled and not as failed.
            if (!answer) return fail(DuplicateError{});
            return std::move(*answer);
        };
        services.trashAction = [this](std::vector<FileURL> urls, TrashGuards guards, bool confirm,
                                      std::function<void(TrashResult)> done) {
            // The model must ask for the user's confirmation with each move it requests.
            EXPECT_TRUE(confirm);
            trashRequests.push_back(std::move(urls));
            trashGuards.push_back(std::move(guards));
            // Only the latest completion is kept, which is enough as long as the model has one
            // move under way at a time.
            trashDone = std::move(done);
        };
        services.identify = [this](const std::string& path) -> std::optional<platform::FileIdentity> {
            // An absent identity stands for a file that is no longer on disk.
            if (gone.count(path) != 0) return std::nullopt;
            return identityAt(path, changed.count(path) != 0);
        };
        model = std::make_unique<DuplicatesModel>(AppSettings(store), std::move(services));
        return *model;
    }

    // Starts a search of `root` and waits for the finder's call; answers its index.
    std::size_t start(const NodeRef& root) {
        // Read before the start, since the worker may enter the finder before start() has
        // returned. The new call's index equals the old count.
        const std::size_t index = finder.count();
        model->start(root);
        EXPECT_TRUE(finder.waitForCalls(index + 1));
        return index;
    }

    // Answers call `index` and lets its ending reach the model.
    void finish(std::size_t index, std::optional<FinderOutcome> outcome) {
        // The order matters: the answer is handed over, the worker leaves the fake, and only then
        // is the pool settled. Checking earlier could still see the model running.
        ASSERT_TRUE(finder.finish(index, std::move(outcome)));
        ASSERT_TRUE(finder.waitUntilReturned(index));
        ASSERT_TRUE(testing::settle(pool));
    }

    // A finished search of `fixture` with its groups.
    void searched(const Fixture& fixture) {
        finish(start(fixture.root), FinderOutcome(fixture.groups));
        ASSERT_EQ(model->state().kind, Kind::done);
    }

    // Runs the copy check and answers the Trash request, if one was made.
    void trash(const std::function<TrashResult(const std::vector<FileURL>&)>& answer) {
        // The count tells a new request from those of earlier moves in the same test.
        const std::size_t before = trashRequests.size();
        model->trashSelected();
        // Two ends are possible: the copy check leaves something to move and a request appears, or
        // nothing may move and the model stops trashing by itself. Waiting for the request alone
        // would run into the timeout in the second case.
        ASSERT_TRUE(waitFor([&] { return trashRequests.size() > before || !model->isTrashing(); }));
        if (trashRequests.size() > before) {
            ASSERT_TRUE(model->isTrashing());
            // Moved out of the field before it runs, so that a request made from within it could
            // store its own completion there.
            auto done = std::move(trashDone);
            done(answer(trashRequests.back()));
        }
        // Checked without a flush: the model has to finish the move inside the completion itself.
        EXPECT_FALSE(model->isTrashing());
    }

    // One hand-over of a staging to the queue.
    struct Staged {
        std::vector<FileURL> urls;
        TrashGuards guards;
        std::function<void()> done;
    };
    // Stages the extras and waits until the model hands them over (or ends
    // the staging without a hand-over); the hand-over's `done` is left to the
    // test.
    DuplicatesModel::QueueHandler recordStaged() {
        return [this](std::vector<FileURL> urls, TrashGuards guards, std::function<void()> done) {
            staged.push_back({std::move(urls), std::move(guards), std::move(done)});
        };
    }
    // With `answered`, the queue's answer follows the hand-over at once.
    void stage(bool answered = true) {
        const std::size_t before = staged.size();
        model->stageAllExtras(recordStaged());
        // As for the Trash, a staging may end without a hand-over, for example when there are no
        // groups. The last entry is therefore answered only if the list has grown.
        ASSERT_TRUE(waitFor([&] { return staged.size() > before || !model->isStaging(); }));
        if (answered && staged.size() > before) staged.back().done();
    }
    // Runs `drop` and lets a search it started end with the fixture's groups,
    // then lets every worker end.
    void dropAndSettle(const std::function<void(DuplicatesModel&, const Fixture&)>& drop, const Fixture& fixture) {
        const std::size_t calls = finder.count();
        drop(*model, fixture);
        // The drops are applied to a finished search, and a stop leaves that one done. Running
        // here thus means that the drop started a search, whose blocked call must be answered
        // before the pool can settle.
        if (model->state().kind == Kind::running) {
            ASSERT_TRUE(finder.waitForCalls(calls + 1));
            finish(calls, FinderOutcome(fixture.groups));
        }
        ASSERT_TRUE(testing::settle(pool));
    }

    // Writes to the store behind the model's back, as a change made in the settings would.
    void storeMinimumSize(std::int64_t bytes) { store->set(kMinimumSizeKey, bytes); }

    QThreadPool pool;
    std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>(
        QFile::encodeName(QDir(testing::testHome()).filePath(QStringLiteral("settings.json"))).toStdString());
    FakeFinder finder;
    std::vector<std::vector<FileURL>> trashRequests;
    std::vector<TrashGuards> trashGuards;
    std::function<void(TrashResult)> trashDone;
    // Full paths as the identity check receives them, such as /dup/a/one.bin, not the paths
    // relative to the root that the fixture uses.
    std::set<std::string> gone;
    std::set<std::string> changed;  // rewritten since the search
    std::vector<Staged> staged;
    // Declared last and so destroyed first, because its callbacks use the pool, the finder and the
    // lists above.
    std::unique_ptr<DuplicatesModel> model;
};

// Answers that each requested file moved, with no failure and without the user declining.
TrashResult movedAll(const std::vector<FileURL>& urls) { return TrashResult{urls, {}, false, std::nullopt}; }

// --- Minimum size ------------------------------------------------------------------

TEST_F(DuplicatesModelTest, StoredMinimumSizeReachesEachStartUntilTheUserPicksOneAndIsNeverWritten) {
    // Stored before the model is built, as the model takes its first value at construction.
    storeMinimumSize(2'000'000);
    make();
    const Fixture fixture;
    EXPECT_EQ(model->minimumSize(), 2'000'000);

    // A change in the settings reaches the next start, not as the user's.
    storeMinimumSize(5'000'000);
    // The model does not follow the store by itself: the new value shows only once a search
    // starts.
    EXPECT_EQ(model->minimumSize(), 2'000'000);
    std::size_t call = start(fixture.root);
    EXPECT_EQ(finder.request(call).options.minimumSize, 5'000'000);
    EXPECT_EQ(model->minimumSize(), 5'000'000);
    EXPECT_EQ(finder.count(), call + 1) << "taking the stored size restarts nothing";
    finish(call, FinderOutcome(fixture.groups));

    // A second change proves that the size is read at each start and not just at the first one.
    storeMinimumSize(7'000'000);
    call = start(fixture.root);
    EXPECT_EQ(finder.request(call).options.minimumSize, 7'000'000);
    finish(call, FinderOutcome(fixture.groups));

    // The user's size holds from then on and is not stored.
    model->setMinimumSize(10'000'000);
    storeMinimumSize(50'000'000);
    call = start(fixture.root);
    EXPECT_EQ(finder.request(call).options.minimumSize, 10'000'000);
    EXPECT_EQ(model->minimumSize(), 10'000'000);
    // The store holds the 50,000,000 written by the test and not the 10,000,000 picked in the
    // model, so the pick was never written.
    EXPECT_EQ(store->storedValue(kMinimumSizeKey), nlohmann::json(50'000'000));
    ASSERT_TRUE(store->flush().ok());
    // A second store over the same file checks what reached the disk, not only what the first one
    // holds in memory.
    SettingsStore fresh(store->filePath());
    EXPECT_EQ(fresh.storedValue(kMinimumSizeKey), nlohmann::json(50'000'000));
}

// A new minimum size matters only to a search in progress, which starts over with it. In the other
// four states the model takes the value and leaves its state and results alone.
TEST_F(DuplicatesModelTest, MinimumSizeChangeRestartsOnlyARunningSearch) {
    const Fixture fixture;
    struct Case {
        const char* name;
        Kind state;
        bool restarts;
    };
    for (const Case& c : {Case{"running", Kind::running, true}, Case{"ready", Kind::ready, false},
                          Case{"done", Kind::done, false}, Case{"cancelled", Kind::cancelled, false},
                          Case{"failed", Kind::failed, false}}) {
        SCOPED_TRACE(c.name);
        model.reset();
        make();
        model->prepare(fixture.root);
        if (c.state != Kind::ready) {
            // Each remaining state is reached through a real run: answered with groups, answered
            // with a failure, or cancelled while the finder still blocks.
            const std::size_t call = start(fixture.root);
            if (c.state == Kind::done) finish(call, FinderOutcome(fixture.groups));
            if (c.state == Kind::failed) finish(call, FinderOutcome(fail(DuplicateError::failed("disk"))));
            if (c.state == Kind::cancelled) model->cancel(Reason::user);
        }
        ASSERT_EQ(model->state().kind, c.state);
        const std::size_t calls = finder.count();
        // Setting the current value must not restart even the running search.
        model->setMinimumSize(model->minimumSize());  // the same value: nothing
        EXPECT_EQ(finder.count(), calls);
        model->setMinimumSize(10'000'000);
        if (c.restarts) {
            // The restart shows as one more finder call, for the same root and with the new size.
            ASSERT_TRUE(finder.waitForCalls(calls + 1));
            EXPECT_EQ(finder.request(calls).options.minimumSize, 10'000'000);
            EXPECT_EQ(finder.request(calls).root, fixture.root);
            EXPECT_EQ(model->state().kind, Kind::running);
        } else {
            // Settled before counting, so that a search started by mistake would have had time to
            // reach the finder.
            ASSERT_TRUE(testing::settle(pool));
            EXPECT_EQ(finder.count(), calls);
            EXPECT_EQ(model->state().kind, c.state);
        }
        // Ends the restarted search, whose worker is still blocked in the fake, before the next
        // case replaces the model.
        model->cancel(Reason::stop);
    }
}

// --- The state machine --------------------------------------------------------------------

TEST_F(DuplicatesModelTest, StartAsksForTheDocumentedOptionsAndPublishesTheGroups) {
    make();
    const Fixture fixture;
    model->prepare(fixture.root);
    // Attached after prepare(), so that only signals of the search itself are counted.
    QSignalSpy groupsSpy(model.get(), &DuplicatesModel::groupsChanged);
    const std::size_t call = start(fixture.root);
    EXPECT_EQ(model->state().kind, Kind::running);
    ASSERT_TRUE(model->progress().has_value());
    // A search that has just started has an empty progress, not an absent one. Before the start
    // and after a reset it is absent.
    EXPECT_EQ(*model->progress(), DuplicateProgress{});
    const DuplicateOptions options = finder.request(call).options;
    // The options are compared as a whole, so a changed default in any field shows up here.
    EXPECT_EQ(options, (DuplicateOptions{1'000'000, true, false, true}));
    finish(call, FinderOutcome(fixture.groups));
    EXPECT_EQ(model->state().kind, Kind::done);
    EXPECT_EQ(idsOf(model->groups()), (std::vector<std::string>{"two", "one", "three"}));
    EXPECT_GE(groupsSpy.count(), 2);  // emptied at the start, then filled
}

// Runs each way of preparing or cancelling against a running and a finished search. The state is
// checked twice: right after the call, and again once the stopped run's own ending has been
// delivered.
TEST_F(DuplicatesModelTest, PrepareAndCancelFollowTheTable) {
    const Fixture fixture("/first");
    const Fixture other("/other");
    enum class Setup { running, done };
    // The order counts: the check near the end treats everything from cancelUser on as a cancel,
    // so new prepare actions belong before it.
    enum class Action { prepareSame, prepareOther, prepareNone, cancelUser, cancelNewScan, cancelStop };
    struct Case {
        const char* name;
        Setup setup;
        Action action;
        Kind expected;
        bool keepsResults;  // groups, selection and progress as they were
    };
    // Preparing the same root keeps everything, while another root or none resets to ready. A
    // cancel by the user acts only on a running search, a new scan resets in both setups, and a
    // stop changes nothing at once.
    const Case cases[] = {
        {"same root while done", Setup::done, Action::prepareSame, Kind::done, true},
        {"same root while running", Setup::running, Action::prepareSame, Kind::running, true},
        {"other root while done", Setup::done, Action::prepareOther, Kind::ready, false},
        {"other root while running", Setup::running, Action::prepareOther, Kind::ready, false},
        {"no root while done", Setup::done, Action::prepareNone, Kind::ready, false},
        {"user while running", Setup::running, Action::cancelUser, Kind::cancelled, true},
        {"user while done", Setup::done, Action::cancelUser, Kind::done, true},
        {"new scan while running", Setup::running, Action::cancelNewScan, Kind::ready, false},
        {"new scan while done", Setup::done, Action::cancelNewScan, Kind::ready, false},
        {"stop while running", Setup::running, Action::cancelStop, Kind::running, true},
        {"stop while done", Setup::done, Action::cancelStop, Kind::done, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        make();
        model->prepare(fixture.root);
        const std::size_t call = start(fixture.root);
        if (c.setup == Setup::done) {
            finish(call, FinderOutcome(fixture.groups));
            // One tick, so that a selection that was kept can be told from one that was emptied.
            model->toggleSelection(*fixture.at("b/one.bin"));
        }
        const std::size_t calls = finder.count();
        const std::size_t groupCount = model->groups().size();
        const std::size_t selected = model->selectedFileIDs().size();
        QSignalSpy cancelled(model.get(), &DuplicatesModel::searchCancelled);
        switch (c.action) {
            case Action::prepareSame: model->prepare(fixture.root); break;
            case Action::prepareOther: model->prepare(other.root); break;
            case Action::prepareNone: model->prepare(nullptr); break;
            case Action::cancelUser: model->cancel(Reason::user); break;
            case Action::cancelNewScan: model->cancel(Reason::newScan); break;
            case Action::cancelStop: model->cancel(Reason::stop); break;
        }
        // No event has run since the action, so this is the state that the call itself leaves
        // behind.
        EXPECT_EQ(model->state().kind, c.expected);
        if (c.keepsResults) {
            EXPECT_EQ(model->groups().size(), groupCount);
            EXPECT_EQ(model->selectedFileIDs().size(), selected);
            EXPECT_TRUE(model->progress().has_value());
        } else {
            EXPECT_TRUE(model->groups().empty());
            EXPECT_TRUE(model->selectedFileIDs().empty());
            EXPECT_FALSE(model->progress().has_value());
            EXPECT_FALSE(model->errorMessage().has_value());
        }
        // Preparing never starts a search; the run's own late ending (the
        // fake ends when stopped) changes nothing more, except for `stop`.
        const bool stillRuns = c.setup == Setup::running && c.action == Action::prepareSame;
        if (c.setup == Setup::running && !stillRuns) { ASSERT_TRUE(finder.waitUntilReturned(call)); }
        // Here the finder is still blocked and the pool could not drain, so only the events
        // already posted are run.
        if (stillRuns) {
            flushGuiThread();
        } else {
            ASSERT_TRUE(testing::settle(pool));
        }
        EXPECT_EQ(finder.count(), calls);
        // A stop only asks the run to end. The state stays running until that ending arrives and
        // then becomes cancelled, so "stop while running" expects running above and cancelled
        // here.
        const Kind after = c.action == Action::cancelStop && c.setup == Setup::running ? Kind::cancelled : c.expected;
        EXPECT_EQ(model->state().kind, after);
        // Each cancel signals once, even when no search was running, as in "user while done".
        if (c.action >= Action::cancelUser) { EXPECT_EQ(cancelled.count(), 1); }
        model->cancel(Reason::stop);
    }
}

// Preparing the same root keeps a finished search, so this makes sure that a reset leaves nothing
// behind to be kept: the model stays ready and the finder has been called only once.
TEST_F(DuplicatesModelTest, AfterAResetPreparingTheSameRootKeepsItReady) {
    make();
    const Fixture fixture;
    model->prepare(fixture.root);
    searched(fixture);
    model->cancel(Reason::newScan);
    model->prepare(fixture.root);
    EXPECT_EQ(model->state().kind, Kind::ready);
    EXPECT_EQ(finder.count(), 1u);
    // With no root to restart, a size change while ready starts nothing.
    model->setMinimumSize(50'000'000);
    EXPECT_EQ(finder.count(), 1u);
}

// A start while a search runs stops the old run, and for a while both have something to say.
// Endings and reports of the old run must not show in the new one.
TEST_F(DuplicatesModelTest, ARestartShowsNeitherTheOldRunsEndNorItsProgress) {
    make();
    const Fixture fixture;
    const std::size_t old = start(fixture.root);
    // Taken now and called after the restart, to play a worker whose report comes too late.
    const DuplicateProgressCallback oldProgress = finder.request(old).progress;
    const std::size_t current = start(fixture.root);
    ASSERT_TRUE(finder.waitUntilReturned(old));  // stopped by the restart
    // Whatever of its ending reached the queue has run after one pass.
    flushGuiThread();
    EXPECT_EQ(model->state().kind, Kind::running);

    // The old run's late report is dropped; the new run's arrives.
    DuplicateProgress late;
    late.phase = DuplicateProgress::Phase::hashing;
    late.processed = 9;
    oldProgress(late);
    flushGuiThread();
    // Still the new run's empty progress: had the old report been taken, this would show the
    // hashing phase and 9 files processed.
    EXPECT_EQ(*model->progress(), DuplicateProgress{});
    DuplicateProgress fresh;
    fresh.candidateCount = 4;
    finder.request(current).progress(fresh);
    flushGuiThread();
    EXPECT_EQ(*model->progress(), fresh);

    finish(current, FinderOutcome(fixture.groups));
    EXPECT_EQ(model->state().kind, Kind::done);
    EXPECT_EQ(*model->progress(), fresh) << "the last report stays";
    // A report of the finished run after its end changes nothing either.
    DuplicateProgress after;
    after.phase = DuplicateProgress::Phase::done;
    finder.request(current).progress(after);
    flushGuiThread();
    // The state is done by now, so a report must belong to a run that is still going, not merely
    // to the latest one.
    EXPECT_EQ(*model->progress(), fresh);
}

// Checks which state and message each ending of a run leads to, also when the model was asked to
// stop before the ending arrived.
TEST_F(DuplicatesModelTest, EndingsOfARunMapToTheirStates) {
    const Fixture fixture;
    struct Case {
        const char* name;
        std::optional<FinderOutcome> outcome;
        bool stopFirst;  // cancel for shut-down before the run ends
        Kind expected;
        std::string message;
    };
    // A stop turns a late success into a cancellation and throws its groups away, but a failure is
    // still shown as one. The message puts a fixed beginning before the error's text, so "x" reads
    // "The duplicate search failed: x".
    const Case cases[] = {
        {"groups", FinderOutcome(fixture.groups), false, Kind::done, ""},
        {"failure", FinderOutcome(fail(DuplicateError::failed("out of memory"))), false, Kind::failed,
         "The duplicate search failed: out of memory"},
        {"cancellation", FinderOutcome(fail(DuplicateError{})), false, Kind::cancelled, ""},
        {"groups after a stop", FinderOutcome(fixture.groups), true, Kind::cancelled, ""},
        {"failure after a stop", FinderOutcome(fail(DuplicateError::failed("x"))), true, Kind::failed,
         "The duplicate search failed: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        make();
        const std::size_t call = start(fixture.root);
        if (c.stopFirst) {
            // Answer before the stop reaches the fake, so that it returns this outcome.
            ASSERT_TRUE(finder.finish(call, c.outcome));
            model->cancel(Reason::stop);
            ASSERT_TRUE(finder.waitUntilReturned(call));
            // The worker has left the fake, but its ending reaches the state only when the pool is
            // settled.
            ASSERT_TRUE(testing::settle(pool));
        } else {
            finish(call, c.outcome);
        }
        EXPECT_EQ(model->state().kind, c.expected);
        EXPECT_EQ(model->state().message, c.message);
        if (c.expected != Kind::done) { EXPECT_TRUE(model->groups().empty()); }
    }
}

// An exception that leaves the finder must end the run as a failure carrying its what() text.
// Otherwise the model would show a running search for good.
TEST_F(DuplicatesModelTest, AThrowingFinderEndsAsFailedNotRunning) {
    DuplicatesModel::Services services;
    services.pool = &pool;
    services.finder = [](const NodeRef&, const DuplicateOptions&, const DuplicateProgressCallback&,
                         std::stop_token) -> FinderOutcome { throw std::runtime_error("broken callback"); };
    model = std::make_unique<DuplicatesModel>(AppSettings(store), std::move(services));
    const Fixture fixture;
    model->start(fixture.root);
    // This finder bypasses the blocking fake, so there is no call to answer and the state itself
    // is waited for.
    ASSERT_TRUE(waitFor([&] { return model->state().kind != Kind::running; }));
    EXPECT_EQ(model->state(), DuplicatesModel::LoadState::failed("The duplicate search failed: broken callback"));
}

TEST_F(DuplicatesModelTest, CandidateSummaryCountsCandidatesAndSizeGroups) {
    struct Case {
        std::optional<std::pair<std::int64_t, std::int64_t>> counts;
        std::optional<std::string> expected;
    };
    // No progress and no candidates both give no text, even with three size groups counted. The
    // groups are mentioned only above zero, each noun has its own singular, and large numbers
    // carry no separators.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::pair{0, 3}, std::nullopt},
        {std::pair{1, 0}, "1 candidate"},
        {std::pair{12, 0}, "12 candidates"},
        {std::pair{12, 3}, "12 candidates in 3 size groups"},
        {std::pair{2, 1}, "2 candidates in 1 size group"},
        {std::pair{12345, 0}, "12345 candidates"},
    };
    for (const Case& c : cases) {
        OptionalDuplicateProgress progress;
        if (c.counts) {
            progress.emplace();
            progress->candidateCount = c.counts->first;
            progress->sizeGroupCount = c.counts->second;
        }
        EXPECT_EQ(DuplicatesModel::candidateSummary(progress), c.expected);
    }
}

// --- Selection and staging --------------------------------------------------------------------

TEST_F(DuplicatesModelTest, StagingTicksEveryExtraCopyAndQueuesThemInOneCall) {
    make();
    const Fixture fixture;
    // The model has not searched yet, so the staging ends by itself and the handler is never
    // called.
    stage();
    EXPECT_TRUE(staged.empty()) << "nothing found: nothing is queued";
    EXPECT_FALSE(model->isStaging());

    searched(fixture);
    // This file is the one its group keeps. Staging must neither queue it nor take its tick away,
    // which is why four files are queued below while five are ticked.
    model->toggleSelection(*fixture.at("a/one.bin"));  // a first file ticked by hand
    QSignalSpy stagingChanges(model.get(), &DuplicatesModel::isStagingChanged);
    // Left unanswered, so that the model can be looked at while the queue has not yet confirmed.
    stage(false);
    ASSERT_EQ(staged.size(), 1u);
    const std::vector<FileURL>& queued = staged[0].urls;
    const TrashGuards& guards = staged[0].guards;
    // Everything but the first file of each group goes, in the order of the groups: two of the
    // triple and one of each pair, 2 + 1 + 1 = 4.
    EXPECT_EQ(pathsOf(queued),
              (std::vector<std::string>{"/dup/b/two.bin", "/dup/c/two.bin", "/dup/b/one.bin", "/dup/c/three.bin"}));
    // Each staged copy keeps its own recorded identity and its group's copies,
    // so that the queue's move can check them again.
    ASSERT_EQ(guards.size(), 4u);
    // Guards are matched to files by position, so guard i must carry the identity of file i.
    for (std::size_t i = 0; i < guards.size(); ++i) {
        ASSERT_TRUE(guards[i]) << i;
        EXPECT_EQ(guards[i]->item, identityAt(queued[i].path));
    }
    ASSERT_TRUE(guards[0]->copies);
    // Entries 0 and 1 are both copies of the triple, so they must point to the same list and not
    // to two equal ones.
    EXPECT_EQ(guards[0]->copies, guards[1]->copies) << "one list per group, shared";
    std::vector<std::string> copies;
    // Entry 2 is b/one.bin. Its list names every copy in the group, itself included.
    for (const platform::TrashCopy& copy : *guards[2]->copies) {
        copies.push_back(copy.path);
        EXPECT_EQ(copy.identity, identityAt(copy.path));
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"/dup/a/one.bin", "/dup/b/one.bin"}));
    EXPECT_EQ(pathsOf(model->selectedFiles()),
              (std::vector<std::string>{"/dup/b/two.bin", "/dup/c/two.bin", "/dup/a/one.bin", "/dup/b/one.bin",
                                        "/dup/c/three.bin"}));

    // Until the queue has them, a second staging and a move to the Trash do
    // nothing; then staging ends.
    EXPECT_TRUE(model->isStaging());
    // Both calls must be refused: a second hand-over would queue the same files twice, and a move
    // could take files that are on their way to the queue.
    model->stageAllExtras(recordStaged());
    model->trashSelected();
    EXPECT_FALSE(model->isTrashing());
    // Settled first, so that work begun by a refused call would have shown itself by the next
    // line.
    ASSERT_TRUE(testing::settle(pool));
    EXPECT_EQ(staged.size(), 1u);
    staged[0].done();
    EXPECT_FALSE(model->isStaging());
    // One change when the staging begins and one when it ends; the refused calls add none.
    EXPECT_EQ(stagingChanges.count(), 2);

    // Unticking and ticking again flips membership.
    model->toggleSelection(*fixture.at("a/one.bin"));
    EXPECT_EQ(model->selectedFiles().size(), 4u);
}

// A staging is dropped by whatever replaces its groups: a new search, a new
// scan, shut-down. Dropped before the hand-over, nothing is ticked or queued;
// dropped after it, its late `done` changes nothing.
TEST_F(DuplicatesModelTest, ANewSearchOrScanDropsAStagingNotYetDone) {
    struct Case {
        const char* name;
        std::function<void(DuplicatesModel&, const Fixture&)> drop;
    };
    const Case cases[] = {
        {"a new scan", [](DuplicatesModel& m, const Fixture&) { m.cancel(Reason::newScan); }},
        {"a new search", [](DuplicatesModel& m, const Fixture& f) { m.start(f.root); }},
        {"shut-down", [](DuplicatesModel& m, const Fixture&) { m.cancel(Reason::stop); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        // The old model's workers must have ended before the list is cleared and the next case
        // begins.
        ASSERT_TRUE(testing::settle(pool));
        staged.clear();
        make();
        const Fixture fixture;
        searched(fixture);

        // Before the hand-over: the staging's answer is never applied.
        model->stageAllExtras(recordStaged());
        // The model is staging, but no event has run since, so the hand-over cannot have happened
        // yet.
        ASSERT_TRUE(model->isStaging());
        dropAndSettle(
            [&c](DuplicatesModel& m, const Fixture& f) {
                c.drop(m, f);
                // The drop itself ends the staging, before any worker's answer arrives.
                EXPECT_FALSE(m.isStaging());
            },
            fixture);
        EXPECT_TRUE(staged.empty());
        // The ticks belong to the answer that was dropped, so none may appear.
        EXPECT_TRUE(model->selectedFileIDs().empty());

        // After the hand-over: a new staging may start at once, and the
        // dropped one's late answer does not end it.
        if (model->state().kind != Kind::done) searched(fixture);
        stage(false);
        ASSERT_EQ(staged.size(), 1u);
        dropAndSettle(c.drop, fixture);
        // Only the new scan leaves the model without groups here. After the other two drops it is
        // done and can stage at once.
        if (model->state().kind != Kind::done) searched(fixture);
        stage(false);
        // The second hand-over happens although the first one's completion never ran, so the drop
        // has released the staging.
        ASSERT_EQ(staged.size(), 2u);
        ASSERT_TRUE(model->isStaging());
        staged[0].done();
        EXPECT_TRUE(model->isStaging()) << "the dropped staging's answer changes nothing";
        staged[1].done();
        EXPECT_FALSE(model->isStaging());
    }
}

// --- Moving to the Trash ------------------------------------------------------------------------

TEST_F(DuplicatesModelTest, TrashingDropsMovedCopiesFromGroupsAndSelection) {
    make();
    const Fixture fixture;
    // Nothing ticked: nothing is asked.
    searched(fixture);
    // The helper returns because the model is not trashing, and the request list stays empty.
    trash(movedAll);
    EXPECT_TRUE(trashRequests.empty());

    // One copy of the pair and one of the triple.
    model->toggleSelection(*fixture.at("b/one.bin"));
    model->toggleSelection(*fixture.at("c/two.bin"));
    trash(movedAll);
    ASSERT_EQ(trashRequests.size(), 1u);
    // The request follows the order of the groups, not that of the ticks: b/one.bin was ticked
    // first but belongs to the second group.
    EXPECT_EQ(pathsOf(trashRequests[0]), (std::vector<std::string>{"/dup/c/two.bin", "/dup/b/one.bin"}));
    // The pair is left with one file, no longer a duplicate, so its group goes. The triple keeps
    // two files and now wastes 300 * (2 - 1) = 300 bytes.
    EXPECT_EQ(idsOf(model->groups()), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(model->groups()[0].files.size(), 2u);
    EXPECT_EQ(model->groups()[0].wastedBytes, 300);
    EXPECT_TRUE(model->selectedFileIDs().empty());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->state().kind, Kind::done);
}

// Files moved from another screen (or a folder holding them) leave the
// groups and the selection; a group left with one file goes.
TEST_F(DuplicatesModelTest, FilesMovedElsewhereLeaveTheGroupsAndTheSelection) {
    make();
    const Fixture fixture;
    searched(fixture);
    model->toggleSelection(*fixture.at("b/one.bin"));
    model->toggleSelection(*fixture.at("a/three.bin"));
    QSignalSpy groupsChanged(model.get(), &DuplicatesModel::groupsChanged);

    // An empty set changes nothing and must not signal either, which the single change counted
    // below confirms.
    model->leaveRemoved(RemovedNodes{});
    model->leaveRemoved(RemovedNodes{nodeAt(fixture.root, "a")});
    // Folder "a" held one copy of each content.
    EXPECT_EQ(idsOf(model->groups()), (std::vector<std::string>{"two"}));
    EXPECT_EQ(pathsOf(model->groups()[0].files),
              (std::vector<std::string>{"/dup/b/two.bin", "/dup/c/two.bin"}));
    EXPECT_EQ(model->groups()[0].wastedBytes, 300);
    // Although b/one.bin was not moved, its group is gone, and a tick without a group must not
    // remain.
    EXPECT_TRUE(model->selectedFileIDs().empty());
    EXPECT_EQ(groupsChanged.count(), 1);
    EXPECT_TRUE(trashRequests.empty());
}

// A moved path comes back in whatever spelling the Trash answered with; it
// matches the scanned copy by its normal form.
TEST_F(DuplicatesModelTest, AMovedPathMatchesItsCopyWhateverItsSpelling) {
    // A doubled slash, a dot, a step up and back and a trailing slash all name the same file once
    // normalized.
    for (const char* spelling : {"/dup/c/two.bin", "/dup//c/two.bin", "/dup/./c/two.bin", "/dup/b/../c/two.bin",
                                 "/dup/c/two.bin/"}) {
        SCOPED_TRACE(spelling);
        make();
        const Fixture fixture;
        searched(fixture);
        model->toggleSelection(*fixture.at("c/two.bin"));
        trash([spelling](const std::vector<FileURL>&) {
            // Only the answer uses the odd spelling; the request carried the scanned path.
            return TrashResult{{FileURL{spelling, false}}, {}, false, std::nullopt};
        });
        EXPECT_EQ(idsOf(model->groups()), (std::vector<std::string>{"two", "one", "three"}));
        // A missed match would leave three files in the group and the tick in place.
        EXPECT_EQ(model->groups()[0].files.size(), 2u);
        EXPECT_TRUE(model->selectedFileIDs().empty());
        model.reset();
        ASSERT_TRUE(testing::settle(pool));
    }
}

// Eight equal files give seven extras, more than the five lines that the message may hold.
TEST_F(DuplicatesModelTest, FailedCopiesStaySelectedAndFiveFailuresAreListed) {
    make();
    TreeBuilder builder("/many");
    for (int index = 0; index < 8; ++index) builder.file("f" + std::to_string(index) + ".bin", 10);
    const NodeRef root = builder.build();
    DuplicateGroup group;
    group.id = "eight";
    group.size = 10;
    for (int index = 0; index < 8; ++index) {
        group.files.push_back(nodeAt(root, "f" + std::to_string(index) + ".bin"));
        // Taken from the same function that the fake disk uses, so the copy check finds every file
        // unchanged and the failures can come only from the Trash.
        group.identities.push_back(identityAt(group.files.back()->path()));
    }
    group.wastedBytes = 70;
    finish(start(root), FinderOutcome(std::vector<DuplicateGroup>{group}));
    // Staging is used here for its ticks: f1 to f7 are selected and f0 stays as the copy that
    // remains.
    stage();
    ASSERT_EQ(model->selectedFiles().size(), 7u);

    trash([](const std::vector<FileURL>& urls) {
        TrashResult result;
        for (const FileURL& url : urls) result.failed.emplace_back(url, "Permission denied");
        return result;
    });
    ASSERT_TRUE(model->errorMessage().has_value());
    // The first five failures appear in the order of the request, and f6 and f7 are left out
    // without a note.
    EXPECT_EQ(*model->errorMessage(),
              "f1.bin: Permission denied\nf2.bin: Permission denied\nf3.bin: Permission denied\n"
              "f4.bin: Permission denied\nf5.bin: Permission denied");
    EXPECT_EQ(model->selectedFiles().size(), 7u);
    EXPECT_EQ(model->groups()[0].files.size(), 8u);

    // A later move without failures clears the text; a declined one keeps it.
    trash([](const std::vector<FileURL>&) { return TrashResult{{}, {}, true, std::nullopt}; });
    // A declined move says nothing about the files, so the earlier failures stay on show.
    EXPECT_TRUE(model->errorMessage().has_value());
    EXPECT_EQ(model->selectedFiles().size(), 7u);
    trash([](const std::vector<FileURL>& urls) {
        return TrashResult{{urls.front()}, {}, false, std::nullopt};
    });
    // Six of the seven files were neither moved nor reported as failed, and this still counts as a
    // move without failures. Just the moved one loses its tick.
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->selectedFiles().size(), 6u);
}

TEST_F(DuplicatesModelTest, ASecondMoveWaitsForTheFirstToEnd) {
    make();
    const Fixture fixture;
    searched(fixture);
    model->toggleSelection(*fixture.at("b/one.bin"));
    QSignalSpy trashing(model.get(), &DuplicatesModel::isTrashingChanged);
    // The copy check runs on the pool first and the Trash is asked after it. The three calls below
    // fall before the check has answered, during it, and while the Trash holds its answer.
    model->trashSelected();
    EXPECT_TRUE(model->isTrashing()) << "held from the first step";
    model->trashSelected();
    ASSERT_TRUE(waitFor([&] { return !trashRequests.empty(); }));
    model->trashSelected();
    ASSERT_TRUE(testing::settle(pool));
    // Counted after settling, so that a second check would have had time to make its request.
    EXPECT_EQ(trashRequests.size(), 1u);
    auto done = std::move(trashDone);
    done(movedAll(trashRequests[0]));
    EXPECT_FALSE(model->isTrashing());
    EXPECT_EQ(trashing.count(), 2);
}

// A file may move only if a copy that is not moving still exists on disk. If none does, the first
// ticked copy is held back, reported and left ticked, while the rest may go.
TEST_F(DuplicatesModelTest, TheLastCopyOfAContentIsNeverMoved) {
    struct Case {
        const char* name;
        std::vector<std::string> ticked;
        bool stageExtras;
        std::set<std::string> goneOnDisk;
        std::vector<std::string> requested;  // empty: nothing is asked
        std::string message;
        std::vector<std::string> groupsAfter;
    };
    // With a/two.bin gone and b and c ticked, no copy outside the request is left, so b stays and
    // c goes. In the fifth case the missing file belongs to another group, a/two.bin still holds
    // the content, and both ticked copies go.
    const Case cases[] = {
        {"all of a pair", {"a/one.bin", "b/one.bin"}, false, {}, {"/dup/b/one.bin"},
         "one.bin: kept, it is the last copy of this content", {"two", "three"}},
        {"all of a triple", {"a/two.bin", "b/two.bin", "c/two.bin"}, false, {}, {"/dup/b/two.bin", "/dup/c/two.bin"},
         "two.bin: kept, it is the last copy of this content", {"one", "three"}},
        {"a pair whose other copy is gone", {"b/one.bin"}, false, {"/dup/a/one.bin"}, {},
         "one.bin: kept, it is the last copy of this content", {"two", "one", "three"}},
        {"a triple whose first copy is gone", {"b/two.bin", "c/two.bin"}, false, {"/dup/a/two.bin"},
         {"/dup/c/two.bin"}, "two.bin: kept, it is the last copy of this content", {"two", "one", "three"}},
        {"a triple with one other copy left", {"b/two.bin", "c/two.bin"}, false, {"/dup/a/one.bin"},
         {"/dup/b/two.bin", "/dup/c/two.bin"}, "", {"one", "three"}},
        {"staged extras and a hand-ticked first file", {"a/one.bin"}, true, {},
         {"/dup/b/two.bin", "/dup/c/two.bin", "/dup/b/one.bin", "/dup/c/three.bin"},
         "one.bin: kept, it is the last copy of this content", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        trashRequests.clear();
        // Concerns only the copy check: the groups come from the fake finder, so a missing file is
        // still listed, as the expected groups show.
        gone = c.goneOnDisk;
        make();
        const Fixture fixture;
        searched(fixture);
        for (const std::string& path : c.ticked) model->toggleSelection(*fixture.at(path));
        if (c.stageExtras) stage();
        trash(movedAll);
        if (c.requested.empty()) {
            EXPECT_TRUE(trashRequests.empty());
        } else {
            ASSERT_EQ(trashRequests.size(), 1u);
            EXPECT_EQ(pathsOf(trashRequests[0]), c.requested);
        }
        EXPECT_EQ(model->errorMessage().value_or(""), c.message);
        EXPECT_EQ(idsOf(model->groups()), c.groupsAfter);
        // A kept file stays ticked.
        for (const std::string& path : c.ticked) {
            // Ticked paths are relative and requested ones are full, hence the prefix. Whatever
            // was ticked but not requested was held back.
            const bool moved = std::count(c.requested.begin(), c.requested.end(), "/dup/" + path) != 0;
            EXPECT_EQ(model->selectedFileIDs().count(fixture.at(path).get()), moved ? 0u : 1u) << path;
        }
    }
}

// A copy whose identity differs from the recorded one may no longer hold the content. It therefore
// does not move, and it does not count as the copy that remains either.
TEST_F(DuplicatesModelTest, ACopyChangedSinceTheSearchStaysAndOnlyTheOthersGoWithTheirGuards) {
    struct Case {
        const char* name;
        std::vector<std::string> ticked;
        std::set<std::string> changedOnDisk;
        std::vector<std::string> requested;  // empty: nothing is asked
        std::string message;
    };
    // In the third case a/three.bin stays because it changed. That leaves c/three.bin as the last
    // copy with the content, so it stays too, and each file gets a line with its own reason.
    const Case cases[] = {
        {"a ticked copy rewritten", {"b/one.bin", "c/two.bin"}, {"/dup/b/one.bin"}, {"/dup/c/two.bin"},
         "one.bin: kept, it changed since the search"},
        // The only copy left outside the request was rewritten: it no longer
        // holds the content, so the first ticked copy stays.
        {"the kept copy rewritten", {"b/one.bin"}, {"/dup/a/one.bin"}, {},
         "one.bin: kept, it is the last copy of this content"},
        {"every copy ticked, one of them rewritten", {"a/three.bin", "c/three.bin"}, {"/dup/a/three.bin"}, {},
         "three.bin: kept, it changed since the search\nthree.bin: kept, it is the last copy of this content"},
        {"one of two other copies rewritten", {"c/two.bin"}, {"/dup/a/two.bin"}, {"/dup/c/two.bin"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        trashRequests.clear();
        trashGuards.clear();
        // The fixture records its identities in the unchanged state, so exactly these paths differ
        // when the check looks at the disk again.
        changed = c.changedOnDisk;
        make();
        const Fixture fixture;
        searched(fixture);
        for (const std::string& path : c.ticked) model->toggleSelection(*fixture.at(path));
        trash(movedAll);
        EXPECT_EQ(model->errorMessage().value_or(""), c.message);
        if (c.requested.empty()) {
            EXPECT_TRUE(trashRequests.empty());
            continue;
        }
        ASSERT_EQ(trashRequests.size(), 1u);
        EXPECT_EQ(pathsOf(trashRequests[0]), c.requested);
        // Each moving copy goes with the identity recorded for it.
        ASSERT_EQ(trashGuards[0].size(), c.requested.size());
        // The guard must hold the identity recorded by the search, so that a change between this
        // check and the move itself can still be noticed.
        for (std::size_t i = 0; i < c.requested.size(); ++i) {
            ASSERT_TRUE(trashGuards[0][i]);
            EXPECT_EQ(trashGuards[0][i]->item, identityAt(c.requested[i]));
        }
    }
}

// The message has five lines for both kinds of trouble, and the files that the model held back
// come before those that the Trash refused.
TEST_F(DuplicatesModelTest, KeptLinesComeFirstWithinTheFiveLines) {
    make();
    const Fixture fixture;
    searched(fixture);
    // Both pairs are ticked whole, so each keeps one file, and the triple loses one. That makes
    // two kept lines and three refused files, exactly five. The kept ones lead, although two.bin
    // belongs to the first group.
    for (const char* path : {"a/one.bin", "b/one.bin", "a/three.bin", "c/three.bin", "b/two.bin"}) {
        model->toggleSelection(*fixture.at(path));
    }
    trash([](const std::vector<FileURL>& urls) {
        TrashResult result;
        for (const FileURL& url : urls) result.failed.emplace_back(url, "busy");
        return result;
    });
    EXPECT_EQ(model->errorMessage().value_or(""),
              "one.bin: kept, it is the last copy of this content\n"
              "three.bin: kept, it is the last copy of this content\n"
              "two.bin: busy\none.bin: busy\nthree.bin: busy");
}

// The identity service is left unset here, so the model's own check runs against real files in a
// temporary folder.
TEST_F(DuplicatesModelTest, TheDefaultCopyCheckLooksAtTheDisk) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string base = QFile::encodeName(folder.path()).toStdString();
    auto write = [&](const std::string& name, std::size_t bytes) {
        std::ofstream(base + "/" + name, std::ios::binary) << std::string(bytes, 'x');
    };
    TreeBuilder builder(base);
    builder.file("keep.bin", 10);
    builder.file("copy.bin", 10);
    const NodeRef root = builder.build();
    DuplicateGroup group;
    group.id = "pair";
    group.size = 10;
    // No identities are recorded in this group, and copy.bin is never written. The cases below
    // differ only in whether keep.bin exists and how large it is.
    group.files = {nodeAt(root, "copy.bin"), nodeAt(root, "keep.bin")};
    group.wastedBytes = 10;

    DuplicatesModel::Services services;
    services.pool = &pool;
    services.finder = [group](const NodeRef&, const DuplicateOptions&, const DuplicateProgressCallback&,
                              std::stop_token) -> FinderOutcome { return std::vector<DuplicateGroup>{group}; };
    services.trashAction = [this](std::vector<FileURL> urls, TrashGuards, bool, std::function<void(TrashResult)> done) {
        trashRequests.push_back(urls);
        // Declines within the request itself, so the tick and the group are still there for the
        // next case. The trash() helper would not do here, as it expects the model to be trashing
        // after the request.
        done(TrashResult{{}, {}, true, std::nullopt});
    };
    model = std::make_unique<DuplicatesModel>(AppSettings(store), std::move(services));
    model->start(root);
    ASSERT_TRUE(waitFor([&] { return model->state().kind == Kind::done; }));
    model->toggleSelection(*group.files[0]);

    struct Case {
        const char* name;
        std::optional<std::size_t> otherCopyBytes;  // absent: no such file
        bool asked;
    };
    for (const Case& c : {Case{"the other copy is there", 10, true}, Case{"it is gone", std::nullopt, false},
                          Case{"its size changed", 11, false}}) {
        SCOPED_TRACE(c.name);
        // Removed in each case, so that the absent one does not find the file written for the case
        // before it.
        QFile::remove(QString::fromStdString(base + "/keep.bin"));
        if (c.otherCopyBytes) write("keep.bin", *c.otherCopyBytes);
        trashRequests.clear();
        model->trashSelected();
        // The end of the move is the one event common to all cases: two of them never reach the
        // Trash.
        ASSERT_TRUE(waitFor([&] { return !model->isTrashing(); }));
        EXPECT_EQ(trashRequests.size(), c.asked ? 1u : 0u);
    }
}

}  // namespace
}  // namespace tarnwick
