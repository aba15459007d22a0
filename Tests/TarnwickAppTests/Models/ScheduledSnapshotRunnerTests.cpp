// The scheduled snapshot runner on the fake clock with a scripted scan and
// capture, and its wiring into the application model.

#include "Tarnwick/Models/ScheduledSnapshotRunner.h"

#include <filesystem>

#include "Support/TempDir.h"
#include "TarnwickAppTests/Models/AppModelFixture.h"
#include "Tarnwick/Models/SnapshotsModel.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

// A runner whose inputs record what it did; the test answers its scans and
// captures by hand.
struct Harness {
    // The input lambdas capture this, so the harness has to stay at one address: a copied or moved
    // one would leave its runner reading and recording into the old object.
    explicit Harness(std::shared_ptr<FakeClock> fakeClock) : clock(std::move(fakeClock)) {
        ScheduledSnapshotRunner::Inputs inputs;
        inputs.calendar = [] { return Calendar("UTC", "en_US"); };
        inputs.cadence = [this] {
            ++cadenceReads;
            return cadence;
        };
        inputs.lastRun = [this] { return lastRun; };
        inputs.recordAttempt = [this](Date date) {
            // Recording also moves lastRun, so the runner's next check measures from this attempt,
            // as it would with a stored setting.
            lastRun = date;
            attempts.push_back(date);
        };
        inputs.scanRoot = [] { return std::string("/snapshot/root"); };
        inputs.canStartScan = [this] { return canStart; };
        inputs.scan = [this](const std::string& root, std::stop_token token,
                             std::function<void(ScheduledSnapshotRunner::ScanOutcome)> done) {
            scannedRoots.push_back(root);
            scanToken = token;
            // The callback is kept, not called, which holds the runner in the middle of its check
            // until the test answers. That is how tests act between the scan and its result.
            pendingScan = std::move(done);
        };
        inputs.capture = [this](std::shared_ptr<const ScanResult>, std::optional<Date>,
                                std::function<void(std::vector<ScanSnapshot>)> done) {
            ++captures;
            pendingCapture = std::move(done);
        };
        inputs.postDigest = [this](const SnapshotDigest& digest) { digests.push_back(digest.headline); };
        inputs.reportError = [this](const std::string& message) { errors.push_back(message); };
        inputs.sizeMode = [] { return SizeMode::apparent; };
        runner = std::make_shared<ScheduledSnapshotRunner>(std::move(inputs), clock);
    }
    void finishScanWith(ScheduledSnapshotRunner::ScanOutcome outcome) {
        // Emptying the slot before the call means a second answer to the same scan fails the
        // assertion below, and a scan started from inside the callback could store its own
        // callback without losing it.
        auto done = std::exchange(pendingScan, nullptr);
        ASSERT_TRUE(done);
        done(std::move(outcome));
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<ScheduledSnapshotRunner> runner;
    SnapshotCadence cadence = SnapshotCadence::daily;
    std::optional<Date> lastRun;
    bool canStart = true;
    int cadenceReads = 0;
    int captures = 0;
    std::vector<Date> attempts;
    std::vector<std::string> scannedRoots, digests, errors;
    std::stop_token scanToken;
    std::function<void(ScheduledSnapshotRunner::ScanOutcome)> pendingScan;
    std::function<void(std::vector<ScanSnapshot>)> pendingCapture;
};

class ScheduledSnapshotRunnerTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Members are initialised in the order of declaration, so the clock has to stay above the
    // harness that shares it.
    Harness h{clock};
};

TEST_F(ScheduledSnapshotRunnerTest, OffDoesNothingButKeepsCheckingEvery900Seconds) {
    h.cadence = SnapshotCadence::off;
    h.runner->run();
    // The first check happens inside run() itself, before the clock moves. The next falls at
    // exactly 900 s: 899 s still shows one read, and one more second makes two.
    EXPECT_EQ(h.cadenceReads, 1);
    clock->advance(899s);
    EXPECT_EQ(h.cadenceReads, 1);
    clock->advance(1s);
    EXPECT_EQ(h.cadenceReads, 2);
    EXPECT_TRUE(h.attempts.empty());
    EXPECT_TRUE(h.scannedRoots.empty());
}

TEST_F(ScheduledSnapshotRunnerTest, TheFirstCheckOnlyRecordsAndTheFirstScanComesADayLater) {
    const Date start = clock->now();
    h.runner->run();
    // With no last run stored, the check records the present time instead of scanning, which gives
    // the daily cadence a point to count from.
    ASSERT_EQ(h.attempts.size(), 1u);
    EXPECT_EQ(h.attempts[0], start);
    EXPECT_TRUE(h.scannedRoots.empty());
    clock->advance(23h + 45min);  // the checks of the first day
    EXPECT_TRUE(h.scannedRoots.empty());
    // 23 h 45 min holds 95 intervals of 15 minutes without a scan. This step reaches the 96th,
    // exactly 24 h after the recorded start, so a snapshot is due at the full day and not only
    // past it.
    clock->advance(15min);
    ASSERT_EQ(h.scannedRoots, std::vector<std::string>{"/snapshot/root"});
}

TEST_F(ScheduledSnapshotRunnerTest, ADueCheckWaitsWhileTheApplicationScans) {
    // 25 h is more than the daily cadence, so the first check is already due. The other tests here
    // use the same offset to get straight to a scan.
    h.lastRun = clock->now() - 25h;
    h.canStart = false;
    h.runner->run();
    EXPECT_TRUE(h.scannedRoots.empty());
    // Being held back isn't recorded as an attempt. Otherwise the schedule would count from now,
    // and the check 900 s later would find nothing due.
    EXPECT_EQ(h.attempts.size(), 0u);
    h.canStart = true;
    clock->advance(900s);
    EXPECT_EQ(h.scannedRoots.size(), 1u);
}

TEST_F(ScheduledSnapshotRunnerTest, ScanOutcomesDecideWhatIsRecordedAndReported) {
    // One way for a scan to end without a result, with the number of attempts and the error texts
    // it should leave. A failure counts as an attempt and is reported; a cancellation does
    // neither, so the snapshot stays due.
    struct Row {
        const char* name;
        std::optional<ScanError> error;
        std::size_t attempts;
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"failed", ScanError::rootNotFound("/gone"), 1,
         {"Scheduled snapshot didn't finish: /gone does not exist."}},
        {"cancelled by a user scan", ScanError::cancelled(), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own harness, since a recorded attempt would make the next row's check
        // not due. The clock is shared and doesn't move here.
        Harness fresh(clock);
        fresh.lastRun = clock->now() - 25h;
        fresh.runner->run();
        ASSERT_TRUE(fresh.pendingScan);
        EXPECT_TRUE(fresh.runner->isChecking());
        fresh.finishScanWith(fail(*row.error));
        EXPECT_FALSE(fresh.runner->isChecking());
        EXPECT_EQ(fresh.attempts.size(), row.attempts);
        EXPECT_EQ(fresh.errors, row.errors);
        EXPECT_EQ(fresh.captures, 0);
    }
}

TEST_F(ScheduledSnapshotRunnerTest, ACaptureWithoutSnapshotsStillCountsButPostsNoDigest) {
    h.lastRun = clock->now() - 25h;
    h.runner->run();
    // A null result is enough to stand for success, because the scripted capture ignores the scan
    // it is given.
    h.finishScanWith(std::shared_ptr<const ScanResult>());
    ASSERT_EQ(h.captures, 1);
    // Time passes between the scan's end and the capture's answer, so the expectation below can
    // tell that the attempt carries the time the capture ended, not the time the check began.
    clock->advance(1h);
    h.pendingCapture({});
    ASSERT_EQ(h.attempts.size(), 1u);
    EXPECT_EQ(h.attempts[0], clock->now());
    EXPECT_TRUE(h.digests.empty());
    EXPECT_TRUE(h.errors.empty());
}

TEST_F(ScheduledSnapshotRunnerTest, ACheckDuringAnotherReturnsAtOnce) {
    h.lastRun = clock->now() - 25h;
    h.runner->run();
    ASSERT_TRUE(h.runner->isChecking());
    // The cadence read count shows how early the second call gives up: it returns before reading
    // the cadence, so it can't start a second scan either.
    const int reads = h.cadenceReads;
    h.runner->check();
    EXPECT_EQ(h.cadenceReads, reads);
    EXPECT_EQ(h.scannedRoots.size(), 1u);
}

TEST_F(ScheduledSnapshotRunnerTest, CancellingDuringTheScanCaptureOrSleepRecordsNothing) {
    // During the scan: the scan is told to stop, and its late answer changes nothing.
    h.lastRun = clock->now() - 25h;
    // A copy taken before the run, because recordAttempt would overwrite lastRun.
    const auto before = h.lastRun;
    h.runner->run();
    h.runner->cancel();
    EXPECT_TRUE(h.scanToken.stop_requested());
    h.finishScanWith(std::shared_ptr<const ScanResult>());
    EXPECT_EQ(h.captures, 0);
    EXPECT_EQ(h.lastRun, before);

    // During the capture.
    Harness capturing(clock);
    capturing.lastRun = before;
    capturing.runner->run();
    capturing.finishScanWith(std::shared_ptr<const ScanResult>());
    capturing.runner->cancel();
    capturing.pendingCapture({});
    EXPECT_TRUE(capturing.attempts.empty());

    // During the sleep: no further check.
    Harness sleeping(clock);
    // With the cadence off, the first check ends at once and leaves the runner waiting for its
    // next one. The 3600 s below would span four more checks if cancelling didn't end the wait.
    sleeping.cadence = SnapshotCadence::off;
    sleeping.runner->run();
    sleeping.runner->cancel();
    clock->advance(3600s);
    EXPECT_EQ(sleeping.cadenceReads, 1);
}

// The model's wiring.
class ScheduledSnapshotsModel : public AppModelFixture {
  protected:
    // The folder the fixture gives the Snapshots model.
    static std::string snapshotsFolder() {
        return QFile::encodeName(QDir(testHome()).filePath(QStringLiteral("Snapshots"))).toStdString();
    }
};

TEST_F(ScheduledSnapshotsModel, ADueScheduleScansTheStoredRootAndSavesASnapshot) {
    TempDir root;
    root.writeSize("big.bin", 2'000'000);
    root.writeSize(".hidden.bin", 3'000'000);
    store()->set("com.tarnwick.snapshotCadence", "daily");
    store()->set("com.tarnwick.snapshotScheduleRoot", root.path());
    // Old enough against the fake clock for the daily cadence to be due at the first check. With
    // no value stored, that check would only record the time.
    store()->set("com.tarnwick.lastScheduledSnapshotAt", 1.0e9);
    store()->set("com.tarnwick.showHiddenFiles", false);
    AppModel& m = makeModel();
    EXPECT_EQ(m.scheduledSnapshotRoot(), (FileURL{root.path(), true}));
    m.startScheduledSnapshots();
    const auto runner = m.scheduledSnapshotRunner();
    m.startScheduledSnapshots();
    EXPECT_EQ(m.scheduledSnapshotRunner(), runner);  // no second loop

    // This wait relies on the first check beginning inside startScheduledSnapshots(); if it began
    // later, the condition would hold at once and the expectations below would run too early.
    ASSERT_TRUE(waitFor([&] { return !m.scheduledSnapshotRunner()->isChecking(); }));
    EXPECT_EQ(m.settings().lastScheduledSnapshotAt(), clock->now());
    // Listed by a store of its own, as the command-line tool reads the folder.
    auto listed = SnapshotStore::open(snapshotsFolder()).value()->list();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0].rootPath, root.path());
    // Hidden files were left out, as the setting says.
    EXPECT_EQ(listed.value()[0].totalSize, 2'000'000);
    EXPECT_FALSE(m.cleanup().banner());
    m.shutDown();
    EXPECT_TRUE(m.scheduledSnapshotRunner()->isCancelled());
}

TEST_F(ScheduledSnapshotsModel, AUserScanStopsTheScheduledScanWhichSavesNothingAndTriesAgainLater) {
    // The gate keeps the scheduled scan in its listing until the test opens it, so the user's scan
    // surely arrives while it is running.
    GatedScanner gated;
    store()->set("com.tarnwick.snapshotCadence", "daily");
    store()->set("com.tarnwick.snapshotScheduleRoot", "/fake");
    store()->set("com.tarnwick.lastScheduledSnapshotAt", 1.0e9);
    AppModel& m = makeModel({.scanner = gated.scanner()});
    const std::optional<Date> before = m.settings().lastScheduledSnapshotAt();
    ASSERT_TRUE(before);
    // Opens the folder afresh on each call, so it counts what is on disk and not what the model
    // holds. A failed listing counts as zero.
    auto snapshotCount = [&] {
        auto listed = SnapshotStore::open(snapshotsFolder()).value()->list();
        return listed ? listed.value().size() : std::size_t{0};
    };
    m.startScheduledSnapshots();
    ASSERT_TRUE(waitFor([&] { return gated.gate->waiting() > 0; }));  // the scheduled scan is listing
    ASSERT_TRUE(m.scheduledSnapshotRunner()->isChecking());

    // The user's scan must start before the gate opens; in the other order the scheduled scan
    // could finish and save first.
    m.scanRoad().scan(ScanTarget::folder("/fake/sub"));
    gated.gate->open();
    ASSERT_TRUE(waitFor([&] { return !m.scheduledSnapshotRunner()->isChecking(); }));
    ASSERT_TRUE(waitFor([&] { return m.scanRoad().scanState().kind() == ScanState::Kind::complete; }));
    // The user's scan went on; the cancelled one is no attempt and saved nothing.
    EXPECT_EQ(m.scanRoad().scanRoot()->path(), "/fake/sub");
    EXPECT_EQ(m.settings().lastScheduledSnapshotAt(), before);
    EXPECT_EQ(snapshotCount(), 0u);
    EXPECT_FALSE(m.cleanup().banner());

    // The next check finds the snapshot still due and takes it.
    clock->advance(ScheduledSnapshotRunner::kCheckInterval);
    // Waits for the file first and then for the runner, since the snapshot can be on disk before
    // the runner has recorded its attempt.
    ASSERT_TRUE(waitFor([&] { return snapshotCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !m.scheduledSnapshotRunner()->isChecking(); }));
    EXPECT_EQ(m.settings().lastScheduledSnapshotAt(), clock->now());
    EXPECT_EQ(m.scanRoad().scanRoot()->path(), "/fake/sub");  // the shown scan stays the user's
}

TEST_F(ScheduledSnapshotsModel, AFailedSaveShowsTheSnapshotsModelsTextInTheBanner) {
    TempDir root;
    root.writeSize("big.bin", 2'000'000);
    store()->set("com.tarnwick.snapshotCadence", "daily");
    store()->set("com.tarnwick.snapshotScheduleRoot", root.path());
    store()->set("com.tarnwick.lastScheduledSnapshotAt", 1.0e9);
    AppModel& m = makeModel();
    // The store opens, then its folder goes away before the scheduled save.
    SnapshotsModel* snapshots = m.screens().get<SnapshotsModel>();
    // The folder may be removed only after loading ends. Opening a store creates the folder, so an
    // earlier removal could be undone and the save would succeed.
    ASSERT_TRUE(waitFor([&] { return !snapshots->isLoading(); }));
    std::filesystem::remove_all(snapshotsFolder());

    m.startScheduledSnapshots();
    ASSERT_TRUE(waitFor([&] { return !m.scheduledSnapshotRunner()->isChecking(); }));
    ASSERT_TRUE(m.cleanup().banner());
    EXPECT_TRUE(m.cleanup().banner()->starts_with("Couldn't save the snapshot: ")) << *m.cleanup().banner();
    // The banner carries the screen model's own message, so both places show the same reason.
    EXPECT_EQ(m.cleanup().banner(), snapshots->errorMessage());
    // A failed capture still counts as an attempt.
    EXPECT_EQ(m.settings().lastScheduledSnapshotAt(), clock->now());
    EXPECT_TRUE(snapshots->snapshots().empty());
}

TEST_F(ScheduledSnapshotsModel, AnEmptyOrAbsentRootMeansTheHomeFolder) {
    AppModel& m = makeModel();
    const std::string home = QFile::encodeName(testHome()).toStdString();
    // Nothing is stored under the root's key yet, so this covers the absent case.
    EXPECT_EQ(m.scheduledSnapshotRoot(), (FileURL{home, true}));
    store()->set("com.tarnwick.snapshotScheduleRoot", "");
    EXPECT_EQ(m.scheduledSnapshotRoot(), (FileURL{home, true}));
}

TEST_F(ScheduledSnapshotsModel, AFailedScheduledScanShowsTheBanner) {
    store()->set("com.tarnwick.snapshotCadence", "weekly");
    store()->set("com.tarnwick.snapshotScheduleRoot", "/nonexistent/scheduled");
    store()->set("com.tarnwick.lastScheduledSnapshotAt", 1.0e9);
    AppModel& m = makeModel();
    m.startScheduledSnapshots();
    ASSERT_TRUE(waitFor([&] { return m.cleanup().banner().has_value(); }));
    // The same wording as in the runner's own test, here passed through the model's wiring from a
    // real scan to the banner.
    EXPECT_EQ(*m.cleanup().banner(), "Scheduled snapshot didn't finish: /nonexistent/scheduled does not exist.");
}

}  // namespace
}  // namespace tarnwick::testing
