// The Snapshots screen model over a real snapshot folder in a temporary
// directory, with captures and comparisons that wait on gates the test opens,
// so the order in which results land is the test's choice.

#include "Tarnwick/Models/SnapshotsModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "AppSupport/SpaceSaversFakes.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::flushGuiThread;
using testing::TempDir;
using testing::TreeBuilder;
using testing::waitFor;

// Workers pass a gate while it holds; each arrival waits until the test
// releases it by its number, or releases everything.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        if (!holding_) return;
        const std::size_t index = arrived_++;
        changed_.notify_all();
        changed_.wait(lock, [&] { return all_ || released_.count(index) > 0; });
    }
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    bool waitForArrivals(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return arrived_ >= count; });
    }
    void release(std::size_t index) {
        std::lock_guard lock(mutex_);
        released_.insert(index);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        all_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool all_ = false;
    std::size_t arrived_ = 0;
    std::set<std::size_t> released_;
};

// A scan of /data with one folder of `bigBytes` and a file of `otherBytes`.
std::shared_ptr<const ScanResult> scanOf(std::int64_t bigBytes, std::int64_t otherBytes = 2'000'000,
                                         const std::string& root = "/data") {
    TreeBuilder builder(root);
    builder.file("big/blob.bin", bigBytes);
    builder.file("other.bin", otherBytes);
    return std::make_shared<const ScanResult>(builder.buildResult());
}

Date at(int minutes) { return Date(std::chrono::sys_days(std::chrono::year{2024} / 3 / 1)) + std::chrono::minutes(minutes); }

// A stored snapshot of a scan of /data whose folder "big" holds `bigBytes`.
ScanSnapshot storedSnapshot(std::int64_t bigBytes, Date createdAt) {
    ScanSnapshot snapshot = SnapshotsModel::captureOf(*scanOf(bigBytes));
    snapshot.createdAt = createdAt;
    return snapshot;
}

class SnapshotsModelTest : public ::testing::Test {
  protected:
    void SetUp() override { pool.setMaxThreadCount(8); }

    void TearDown() override {
        captureGate.releaseAll();
        compareGate.releaseAll();
        model.reset();
        EXPECT_TRUE(pool.waitForDone(5000));
        flushGuiThread();
    }

    // Stores snapshots of 10, 30 and 60 MB taken one hour apart (A oldest)
    // before the model is made.
    void seedThree() {
        auto store = SnapshotStore::open(path()).value();
        a = storedSnapshot(10'000'000, at(0));
        b = storedSnapshot(30'000'000, at(60));
        c = storedSnapshot(60'000'000, at(120));
        for (const ScanSnapshot* s : {&a, &b, &c}) ASSERT_TRUE(store->save(*s));
    }

    SnapshotsModel& make(std::optional<std::string> directory = std::nullopt) {
        SnapshotsModel::Services services;
        services.directory = directory ? directory : std::optional<std::string>(path());
        services.pool = &pool;
        services.capture = [this](const ScanResult& result) {
            captureGate.pass();
            ++captures;
            ScanSnapshot snapshot = SnapshotsModel::captureOf(result);
            std::lock_guard lock(mutex);
            if (captureDate) snapshot.createdAt = *captureDate;
            return snapshot;
        };
        services.compare = [this](const ScanSnapshot& before, const ScanSnapshot& after, std::int64_t threshold,
                                  SizeMode mode) {
            compareGate.pass();
            {
                std::lock_guard lock(mutex);
                compareCalls.push_back({threshold, mode});
            }
            return SnapshotDelta::compare(before, after, threshold, mode);
        };
        model = std::make_unique<SnapshotsModel>(std::move(services));
        return *model;
    }

    // Lets every worker end and applies what it answered, round after round,
    // so that chained store jobs (open, list, save, delete) all land.
    void drain() {
        for (int round = 0; round < 8; ++round) {
            ASSERT_TRUE(pool.waitForDone(5000));
            flushGuiThread();
        }
    }

    std::size_t compareCount() {
        std::lock_guard lock(mutex);
        return compareCalls.size();
    }

    // What a fresh store (as the command-line tool would open it) lists.
    std::vector<ScanSnapshot> listedOnDisk() {
        auto store = SnapshotStore::open(path());
        if (!store) return {};
        auto listed = store.value()->list();
        return listed ? listed.value() : std::vector<ScanSnapshot>{};
    }

    // The snapshot folder, inside the temporary one.
    std::string path() const { return folder / "Snapshots"; }

    const ScanSnapshot& byName(char name) const { return name == 'A' ? a : name == 'B' ? b : c; }

    // The model's row of a stored snapshot (a copy, as the screen passes it).
    SnapshotSummary row(const ScanSnapshot& snapshot) const {
        for (const SnapshotSummary& summary : model->snapshots()) {
            if (summary.id == snapshot.id) return summary;
        }
        ADD_FAILURE() << "not listed: " << snapshot.id.text();
        return {};
    }

    TempDir folder;
    QThreadPool pool;
    Gate captureGate;
    Gate compareGate;
    std::mutex mutex;
    std::optional<Date> captureDate;
    std::atomic<int> captures{0};
    std::vector<std::pair<std::int64_t, SizeMode>> compareCalls;
    ScanSnapshot a, b, c;
    std::unique_ptr<SnapshotsModel> model;
};

template <typename Snapshot>
std::vector<Uuid> idsOf(const std::vector<Snapshot>& snapshots) {
    std::vector<Uuid> ids;
    for (const Snapshot& s : snapshots) ids.push_back(s.id);
    return ids;
}

// --- Loading --------------------------------------------------------------------

TEST_F(SnapshotsModelTest, LoadsTheFolderNewestFirstOnAWorker) {
    seedThree();
    SnapshotsModel& m = make();
    EXPECT_TRUE(m.isLoading());
    EXPECT_TRUE(m.snapshots().empty());
    drain();
    EXPECT_FALSE(m.isLoading());
    EXPECT_EQ(idsOf(m.snapshots()), (std::vector<Uuid>{c.id, b.id, a.id}));
    EXPECT_FALSE(m.errorMessage());

    // Read once: a snapshot another program saves now shows at the next start.
    ASSERT_TRUE(SnapshotStore::open(path()).value()->save(storedSnapshot(1, at(500))));
    m.select(row(a));
    drain();
    EXPECT_EQ(m.snapshots().size(), 3u);
}

TEST_F(SnapshotsModelTest, AFolderThatCannotBeCreatedLeavesNoStore) {
    folder.write("blocked", "a file where the folder should be");
    SnapshotsModel& m = make(folder / "blocked/Snapshots");
    drain();
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with("Couldn't open the snapshots folder: ")) << *m.errorMessage();
    EXPECT_TRUE(m.snapshots().empty());
    EXPECT_FALSE(m.isLoading());

    // Capturing and the scheduled capture do nothing; the latter answers absent at once.
    m.captureCurrentScan(scanOf(5'000'000));
    std::optional<std::optional<std::vector<ScanSnapshot>>> answer;
    m.captureForSchedule(scanOf(5'000'000), std::nullopt, [&](std::optional<std::vector<ScanSnapshot>> list) { answer = list; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    drain();
    EXPECT_EQ(captures.load(), 0);
    EXPECT_TRUE(m.snapshots().empty());
    EXPECT_TRUE(m.errorMessage()->starts_with("Couldn't open the snapshots folder: "));
}

TEST_F(SnapshotsModelTest, TheListHoldsSummariesAndReadsEntriesOnlyToCompare) {
    seedThree();
    // C's entries are malformed: it lists, but cannot be compared.
    nlohmann::json damaged = nlohmann::json::parse(c.encode());
    damaged["entries"][1]["size"] = "large";
    folder.write("Snapshots/" + c.id.text() + ".json", damaged.dump());
    // A copy of B under another name is named as a duplicate.
    folder.write("Snapshots/copy of b.json", b.encode());
    SnapshotsModel& m = make();
    QSignalSpy skippedSpy(&m, &SnapshotsModel::skippedFilesChanged);
    drain();
    EXPECT_EQ(idsOf(m.snapshots()), (std::vector<Uuid>{c.id, b.id, a.id}));
    EXPECT_EQ(m.snapshots()[0].entryCount, static_cast<std::int64_t>(c.entries.size()));
    ASSERT_EQ(m.skippedFiles().size(), 1u);
    EXPECT_EQ(m.skippedFiles()[0].fileName, "copy of b.json");
    EXPECT_EQ(compareCount(), 0u);

    m.select(row(a));
    m.select(row(c));
    drain();
    EXPECT_FALSE(m.delta());
    EXPECT_EQ(m.errorMessage(), "Couldn't compare the snapshots: The snapshot " + c.id.text() + " could not be read.");
    EXPECT_EQ(compareCount(), 0u);

    m.select(row(c));  // clears AFTER
    m.select(row(b));
    drain();
    ASSERT_TRUE(m.delta());
    EXPECT_EQ(m.delta()->after.entries, b.entries);

    // Deleting B removes its copy too, and the line that named it.
    const int skippedSignals = skippedSpy.count();
    m.deleteSnapshot(row(b));
    drain();
    EXPECT_TRUE(m.skippedFiles().empty());
    EXPECT_EQ(skippedSpy.count(), skippedSignals + 1);
    EXPECT_FALSE(std::filesystem::exists(path() + "/copy of b.json"));
}

// --- Choosing the sides -------------------------------------------------------------

TEST_F(SnapshotsModelTest, SelectPicksTheSidesInTheOrderOfTheClicks) {
    seedThree();
    const auto scan = scanOf(90'000'000);
    struct Row {
        const char* steps;  // a letter clicks that row; "*X" compares X with the current scan
        std::optional<char> before;
        std::optional<char> after;
        bool afterIsCurrent;
        bool hasDelta;
    };
    const Row rows[] = {
        {"A", 'A', std::nullopt, false, false},
        {"AB", 'A', 'B', false, true},
        {"CA", 'C', 'A', false, true},  // a newer snapshot clicked first is BEFORE
        {"ABA", std::nullopt, 'B', false, false},
        {"ABB", 'A', std::nullopt, false, false},
        {"ABC", 'C', std::nullopt, false, false},
        {"*A", 'A', std::nullopt, true, true},
        {"*AB", 'A', 'B', false, true},
        {"*AA", std::nullopt, std::nullopt, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.steps);
        model.reset();
        SnapshotsModel& m = make();
        drain();
        for (const char* step = row.steps; *step != '\0'; ++step) {
            if (*step == '*') {
                ++step;
                m.compareWithCurrentScan(this->row(byName(*step)), scan);
                drain();
            } else {
                m.select(this->row(byName(*step)));
            }
        }
        drain();
        EXPECT_EQ(m.beforeID(), row.before ? std::optional<Uuid>(byName(*row.before).id) : std::nullopt);
        EXPECT_EQ(m.afterID(), row.after ? std::optional<Uuid>(byName(*row.after).id) : std::nullopt);
        EXPECT_EQ(m.afterIsCurrentScan(), row.afterIsCurrent);
        ASSERT_EQ(m.delta().has_value(), row.hasDelta);
        for (const ScanSnapshot* s : {&a, &b, &c}) {
            EXPECT_EQ(m.isBefore(this->row(*s)), row.before && byName(*row.before).id == s->id);
            // With the current scan as AFTER no stored snapshot is AFTER.
            EXPECT_EQ(m.isAfter(this->row(*s)), row.after && byName(*row.after).id == s->id);
        }
        if (row.hasDelta) {
            EXPECT_EQ(m.delta()->before.id, byName(*row.before).id);
            const std::int64_t afterTotal = row.afterIsCurrent ? scan->stats.totalSize
                                                               : byName(*row.after).totalSize;
            EXPECT_EQ(m.delta()->totalChange, afterTotal - byName(*row.before).totalSize);
        }
    }
}

TEST_F(SnapshotsModelTest, ThresholdAndSizeModeRecomputeEvenWhenUnchanged) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    m.select(row(a));
    m.select(row(c));
    drain();
    ASSERT_EQ(compareCount(), 1u);
    QSignalSpy thresholdSpy(&m, &SnapshotsModel::thresholdOptionChanged);
    QSignalSpy modeSpy(&m, &SnapshotsModel::sizeModeChanged);

    m.setThresholdOption(SnapshotThresholdOption::tenMB);  // the same value
    drain();
    m.setSizeMode(SizeMode::allocated);  // the same value (sizes on disk by default)
    drain();
    m.setThresholdOption(SnapshotThresholdOption::oneGB);
    drain();
    m.setSizeMode(SizeMode::apparent);
    drain();
    ASSERT_EQ(compareCount(), 5u);
    EXPECT_EQ(thresholdSpy.count(), 1);
    EXPECT_EQ(modeSpy.count(), 1);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(compareCalls[4], std::make_pair(std::int64_t{1'000'000'000}, SizeMode::apparent));
    }
    // 50 MB of growth is below 1 GB.
    EXPECT_TRUE(m.visibleChanges().empty());
}

TEST_F(SnapshotsModelTest, HideNestedFiltersAtOnceWithoutAComparison) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    m.select(row(a));
    m.select(row(c));
    drain();
    ASSERT_TRUE(m.delta());
    // "", "big" and "big/blob.bin" grew by 50 MB each: the two inner ones are nested.
    ASSERT_EQ(m.visibleChanges().size(), 3u);
    const std::size_t compares = compareCount();
    m.setHideNested(true);
    std::vector<std::string> paths;
    for (const auto& change : m.visibleChanges()) paths.push_back(change.path);
    EXPECT_EQ(paths, std::vector<std::string>{""});
    EXPECT_EQ(compareCount(), compares);
}

TEST_F(SnapshotsModelTest, ALateComparisonIsDroppedAfterASideIsCleared) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    compareGate.hold();
    m.select(row(a));
    m.select(row(b));
    ASSERT_TRUE(compareGate.waitForArrivals(1));
    m.select(row(a));  // clears BEFORE while the comparison runs
    EXPECT_FALSE(m.delta());
    compareGate.release(0);
    drain();
    EXPECT_FALSE(m.delta());
    EXPECT_EQ(m.afterID(), b.id);
}

// --- Captures ---------------------------------------------------------------------

TEST_F(SnapshotsModelTest, ACaptureAndACompareWithTheCurrentScanBothLand) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    captureGate.hold();
    const auto scan = scanOf(80'000'000);
    m.captureCurrentScan(scan);
    ASSERT_TRUE(captureGate.waitForArrivals(1));
    m.compareWithCurrentScan(row(a), scan);
    ASSERT_TRUE(captureGate.waitForArrivals(2));
    // The comparison's capture lands first, then the one to save.
    captureGate.release(1);
    ASSERT_TRUE(waitFor([&] { return m.afterIsCurrentScan() && m.delta().has_value(); }));
    captureGate.release(0);
    ASSERT_TRUE(waitFor([&] { return m.snapshots().size() == 4; }));
    drain();
    EXPECT_EQ(listedOnDisk().size(), 4u);
    EXPECT_EQ(m.beforeID(), a.id);
    EXPECT_TRUE(m.afterIsCurrentScan());
    EXPECT_EQ(m.delta()->totalChange, scan->stats.totalSize - a.totalSize);
}

TEST_F(SnapshotsModelTest, ADoubleCaptureSavesOneSnapshot) {
    SnapshotsModel& m = make();
    drain();
    captureGate.hold();
    m.captureCurrentScan(scanOf(5'000'000));
    m.captureCurrentScan(scanOf(7'000'000));
    ASSERT_TRUE(captureGate.waitForArrivals(2));
    captureGate.releaseAll();
    drain();
    ASSERT_EQ(m.snapshots().size(), 1u);
    EXPECT_EQ(listedOnDisk().size(), 1u);
    // The newer request is the one kept.
    EXPECT_EQ(m.snapshots()[0].totalSize, scanOf(7'000'000)->stats.totalSize);
}

TEST_F(SnapshotsModelTest, ANewSnapshotOfTheSameTimeIsListedFirst) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    {
        std::lock_guard lock(mutex);
        captureDate = c.createdAt;
    }
    m.captureCurrentScan(scanOf(3'000'000));
    drain();
    ASSERT_EQ(m.snapshots().size(), 4u);
    EXPECT_EQ(m.snapshots()[0].createdAt, c.createdAt);
    EXPECT_NE(m.snapshots()[0].id, c.id);
    EXPECT_EQ(m.snapshots()[1].id, c.id);
}

TEST_F(SnapshotsModelTest, TheScheduledCaptureAnswersTheSnapshotsItsDigestCompares) {
    seedThree();
    // Another root's snapshot is never a baseline.
    ScanSnapshot elsewhere = SnapshotsModel::captureOf(*scanOf(5'000'000, 1, "/elsewhere"));
    elsewhere.createdAt = at(30);
    ASSERT_TRUE(SnapshotStore::open(path()).value()->save(elsewhere));
    SnapshotsModel& m = make();
    // Asked before the list has loaded: the save lands after the load. Of the
    // snapshots of /data taken by the cutoff, B is the newest: the new
    // snapshot and B are read in full, nothing else.
    std::optional<std::optional<std::vector<ScanSnapshot>>> answer;
    m.captureForSchedule(scanOf(4'000'000), at(90),
                         [&](std::optional<std::vector<ScanSnapshot>> list) { answer = list; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    ASSERT_EQ((*answer)->size(), 2u);
    EXPECT_EQ(idsOf(**answer), (std::vector<Uuid>{m.snapshots()[0].id, b.id}));
    EXPECT_EQ((**answer)[1].entries, b.entries);
    EXPECT_EQ(m.snapshots().size(), 5u);
    EXPECT_EQ(m.snapshots()[0].totalSize, scanOf(4'000'000)->stats.totalSize);
    // Without a baseline by the cutoff only the latest is answered.
    answer.reset();
    m.captureForSchedule(scanOf(4'000'000), at(-10),
                         [&](std::optional<std::vector<ScanSnapshot>> list) { answer = list; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ(idsOf(**answer), (std::vector<Uuid>{m.snapshots()[0].id}));
    answer.reset();
    // A fresh store, as the command-line tool opens the folder, lists it.
    const auto onDisk = listedOnDisk();
    ASSERT_EQ(onDisk.size(), 6u);
    EXPECT_EQ(onDisk[0].id, m.snapshots()[0].id);
    EXPECT_FALSE(m.errorMessage());
}

TEST_F(SnapshotsModelTest, ASaveAfterTheFolderWasRemovedFails) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    m.select(row(a));
    m.select(row(b));
    drain();
    std::filesystem::remove_all(path());

    struct Row {
        const char* name;
        bool scheduled;
    };
    for (const Row& row : {Row{"from the screen", false}, Row{"scheduled", true}}) {
        SCOPED_TRACE(row.name);
        std::optional<std::optional<std::vector<ScanSnapshot>>> answer;
        if (row.scheduled) {
            m.captureForSchedule(scanOf(4'000'000), std::nullopt,
                                 [&](std::optional<std::vector<ScanSnapshot>> list) { answer = list; });
        } else {
            m.captureCurrentScan(scanOf(4'000'000));
        }
        drain();
        ASSERT_TRUE(m.errorMessage());
        EXPECT_TRUE(m.errorMessage()->starts_with("Couldn't save the snapshot: ")) << *m.errorMessage();
        EXPECT_GT(m.errorMessage()->size(), std::string("Couldn't save the snapshot: ").size());
        if (row.scheduled) {
            ASSERT_TRUE(answer);
            EXPECT_FALSE(*answer);
        }
        // The list and the sides stay.
        EXPECT_EQ(m.snapshots().size(), 3u);
        EXPECT_EQ(m.beforeID(), a.id);
        EXPECT_EQ(m.afterID(), b.id);
    }
}

// --- Deleting -------------------------------------------------------------------

TEST_F(SnapshotsModelTest, DeletingUpdatesTheListTheSidesAndTheFolder) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    m.select(row(a));
    m.select(row(b));
    drain();
    ASSERT_TRUE(m.delta());

    // Neither side: the comparison stays.
    m.deleteSnapshot(row(c));
    drain();
    EXPECT_EQ(idsOf(m.snapshots()), (std::vector<Uuid>{b.id, a.id}));
    EXPECT_TRUE(m.delta());
    EXPECT_EQ(m.beforeID(), a.id);

    // The BEFORE side: cleared with the comparison; AFTER stays.
    m.deleteSnapshot(row(a));
    drain();
    EXPECT_EQ(idsOf(m.snapshots()), (std::vector<Uuid>{b.id}));
    EXPECT_FALSE(m.beforeID());
    EXPECT_EQ(m.afterID(), b.id);
    EXPECT_FALSE(m.delta());
    EXPECT_EQ(idsOf(listedOnDisk()), (std::vector<Uuid>{b.id}));
    EXPECT_FALSE(m.errorMessage());
}

TEST_F(SnapshotsModelTest, AFailedDeleteKeepsEverything) {
    seedThree();
    SnapshotsModel& m = make();
    drain();
    m.select(row(a));
    m.select(row(b));
    drain();
    // A folder in place of A's file cannot be unlinked.
    std::filesystem::remove(path() + "/" + a.id.text() + ".json");
    folder.write("Snapshots/" + a.id.text() + ".json/inside", "x");
    m.deleteSnapshot(row(a));
    drain();
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with("Couldn't delete the snapshot: ")) << *m.errorMessage();
    EXPECT_EQ(m.snapshots().size(), 3u);
    EXPECT_EQ(m.beforeID(), a.id);
    EXPECT_TRUE(m.delta());

    // The next success clears the message.
    m.deleteSnapshot(row(c));
    drain();
    EXPECT_FALSE(m.errorMessage());
}

TEST(SnapshotThresholdOptionTest, OnlyTheThreeByteCountsAreOptions) {
    EXPECT_EQ(snapshotThresholdOption(10'000'000), SnapshotThresholdOption::tenMB);
    EXPECT_EQ(snapshotThresholdOption(100'000'000), SnapshotThresholdOption::hundredMB);
    EXPECT_EQ(snapshotThresholdOption(1'000'000'000), SnapshotThresholdOption::oneGB);
    for (std::int64_t other : {0LL, 1LL, 9'999'999LL, 1'000'000'001LL, -10'000'000LL}) {
        EXPECT_FALSE(snapshotThresholdOption(other)) << other;
    }
}

}  // namespace
}  // namespace tarnwick
