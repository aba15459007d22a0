/*
 * Runs the scanner against real temporary trees and against a fake listing source, by way of
 * blocking scans, sessions, measurements and jobs. Tests that must catch a walk in the middle
 * share a Hold with it: the walk's thread stops while listing the held path and goes on after the
 * release. The order matters: set the held path, start the work, wait until the path is reached,
 * observe or cancel, release, and only then wait for the outcome. Waiting for the outcome before
 * the release would block for ever, because the walk cannot end while it is held.
 */
#include "TarnwickCore/Scan/DiskScanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>

#include "Support/FakeDirectorySource.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/JobWait.h"
#include "Support/ReferenceCount.h"
#include "Support/RunAsNobody.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeDirectorySource;
using testing::TempDir;

// A fake listing source whose listing of one folder waits until released, so
// that a scan can be held running for as long as a test needs.
class HeldSource final : public testing::ForwardingDirectorySource {
  public:
    // Meeting point of the test thread and the walk's thread. The mutex guards both flags, which
    // only go from false to true, so one Hold serves one stop. The tests write path without the
    // lock, so it has to be set before the scan starts.
    struct Hold {
        std::mutex mutex;
        std::condition_variable cv;
        std::string path;
        bool reached = false;
        bool released = false;

        // The flag stays set, so a release that comes before the walk arrives lets it pass without
        // stopping.
        void release() {
            std::lock_guard lock(mutex);
            released = true;
            cv.notify_all();
        }
        // Has no time limit: it blocks for ever if the held path is never listed, so call it only
        // for a root whose walk gets there.
        void waitUntilReached() {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return reached; });
        }
    };

    // The base forwards to a source made by the fake's factory, while fake_ is kept to turn that
    // source's descriptors back into paths.
    HeldSource(FakeDirectorySource fake, std::shared_ptr<Hold> hold)
        : ForwardingDirectorySource(fake.factory()()), fake_(fake), hold_(std::move(hold)) {}

    // The lambda holds its own copy of the fake and a share of the Hold. Each call makes a new
    // source, but they all stop at the same Hold, so one release frees them all.
    static DirectoryListingSourceFactory factory(const FakeDirectorySource& fake,
                                                 std::shared_ptr<Hold> hold) {
        return [fake, hold] { return std::make_unique<HeldSource>(fake, hold); };
    }

    // Compares the exact path text, then announces the arrival before it waits. The wait gives up
    // the mutex, which lets the test thread take it to set released. The lock's scope ends before
    // the call is forwarded, so the real listing runs without it.
    bool readEntries(int fd, std::uint64_t dev, std::vector<RawDirectoryEntry>& e) override {
        const std::string path = fake_.pathOf(fd);
        {
            std::unique_lock lock(hold_->mutex);
            if (path == hold_->path) {
                hold_->reached = true;
                hold_->cv.notify_all();
                hold_->cv.wait(lock, [&] { return hold_->released; });
            }
        }
        return ForwardingDirectorySource::readEntries(fd, dev, e);
    }

  private:
    FakeDirectorySource fake_;
    // Shared ownership keeps the mutex and the condition variable alive for a walk that is still
    // waiting in them after its session was dropped.
    std::shared_ptr<Hold> hold_;
};

// Waits until `session` has made at least `count` progress values: each
// periodic value is later than the one before, so every change of the newest
// value seen is one more value made (a few may pass unseen between looks).
bool waitForProgressValues(const ScanSession& session, int count) {
    // Starts empty, and an empty optional differs from every number, so the first value seen
    // counts whatever its elapsed time is.
    std::optional<double> last;
    int seen = 0;
    return testing::waitUntil([&] {
        const std::optional<ScanProgress> latest = session.latestProgress();
        if (latest && latest->elapsed != last) {
            last = latest->elapsed;
            ++seen;
        }
        return seen >= count;
    });
}

// Two files of 10 and 20 bytes, so a finished scan reports 2 files and 30 bytes. With /r/slow
// held, only the root's own listing, with f in it, can have been counted.
FakeDirectorySource smallFakeTree() {
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::folder("slow"), FakeDirectorySource::file("f", 10)});
    fake.addFolder("/r/slow", {FakeDirectorySource::file("g", 20)});
    return fake;
}

// ---------------------------------------------------------------------------
// normalize and the interval clamp

TEST(DiskScannerNormalize, CanonicalRootPaths) {
    TempDir dir;
    dir.mkdir("real/inner");
    dir.symlink(dir / "real", "via");
    struct Case {
        std::string input;
        std::string expected;
    };
    // Empty text means the root, trailing slashes go, and links are resolved. A path that does not
    // exist still has its dots worked out: missing/x/../y/ becomes missing/y. The expected values
    // are built on the temporary folder's path as it stands, so that path must itself be free of
    // links.
    const std::vector<Case> cases = {
        {"/", "/"},
        {"", "/"},
        {"///", "/"},
        {dir / "real/", dir / "real"},
        {dir / "real///", dir / "real"},
        {dir / "via", dir / "real"},
        {dir / "via/inner/", dir / "real/inner"},
        {dir / "real/./inner/../inner", dir / "real/inner"},
        {dir / "missing/x/../y/", dir / "missing/y"},
    };
    for (const Case& c : cases) EXPECT_EQ(DiskScanner::normalize(c.input), c.expected) << c.input;
}

TEST(DiskScannerNormalize, IntervalsAreClampedBeforeBecomingDurations) {
    struct Case {
        double seconds;
        std::chrono::nanoseconds expected;
    };
    // NaN and everything under 0.02 s give the lower bound, everything above an hour the upper
    // one. The clamp has to come before the conversion: a 64-bit count of nanoseconds ends near
    // 9.2e9 seconds, so 1e300 would overflow it.
    const std::vector<Case> cases = {
        {std::nan(""), 20ms},
        {-1, 20ms},
        {0, 20ms},
        {0.001, 20ms},
        {0.1, 100ms},
        {2.5, 2500ms},
        {3600, 3600s},
        {1e300, 3600s},
        {std::numeric_limits<double>::infinity(), 3600s},
        {-std::numeric_limits<double>::infinity(), 20ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskScanner::clampedInterval(c.seconds), c.expected) << c.seconds;
}

// ---------------------------------------------------------------------------
// scan

TEST(DiskScannerScan, ScansTheNormalizedRootOfARealTree) {
    TempDir dir;
    dir.writeSize("a/b", 123);
    // A link back to the root of the tree. The total of 123 below shows that it is not followed,
    // which would count a/b again, and that its own length is not added.
    dir.symlink(dir.path(), "self");
    DiskScanner scanner;
    auto result = scanner.scan(dir.path() + "//", ScanOptions{});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->rootPath(), dir.path());
    EXPECT_EQ(result->stats.totalSize, 123);
    const auto count = testing::countTree(dir.path());
    EXPECT_TRUE(testing::differencesFromTree(*result->root, count).empty());

    // The error carries the normalized path, without the slash that was passed in.
    auto missing = scanner.scan(dir / "gone/", ScanOptions{});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ScanError::rootNotFound(dir / "gone"));
}

// A "~/..." exclusion the user typed, with the home reached through a link:
// on every road (the home scanned through the link or by its real path, $HOME
// either way) the folder is left out, as when nothing is a link.
TEST(DiskScannerScan, AnExclusionBelowAHomeReachedThroughALinkExcludesOnEveryRoad) {
    testing::TempDir base;
    base.writeSize("real/VMs/disk.qcow2", 4096);
    base.writeSize("real/notes.txt", 10);
    base.symlink(base / "real", "home");
    struct Road {
        const char* what;
        std::string home;
        std::string root;
    };
    // Both spellings of the home are crossed with both spellings of the root, so the text of the
    // exclusion and the text of the root differ in the two middle rows.
    const Road roads[] = {
        {"Scan Home with $HOME a link", base / "home", base / "home"},
        {"the real path opened, $HOME a link", base / "home", base / "real"},
        {"the link opened, $HOME the real path", base / "real", base / "home"},
        {"the real path everywhere", base / "real", base / "real"},
    };
    for (const Road& road : roads) {
        ScanOptions options = ScanOptions::defaults();
        // With the built-in exclusions off, the user's entry is the only one that can mark the
        // folder.
        options.applySystemExclusions = false;
        options.excludedPaths = AppSettings::excludedPaths({"~/VMs/"}, road.home);
        auto scanned = DiskScanner().scan(road.root, options);
        ASSERT_TRUE(scanned.ok()) << road.what;
        // The lookup uses the real path on every road, since the tree is rooted at the normalized
        // path even when the scan was given the link.
        const FileNode* vms = scanned.value().root->node(base / "real/VMs");
        ASSERT_NE(vms, nullptr) << road.what;
        EXPECT_TRUE(vms->flags().contains(FileNodeFlags::excluded)) << road.what;
        // An excluded folder stays in the tree as a flagged node without children, so disk.qcow2
        // must not show up below it.
        EXPECT_TRUE(vms->children().empty()) << road.what;
    }
}

TEST(DiskScannerScan, ProgressIsReportedWhileRunningAndNeverAfterReturning) {
    FakeDirectorySource fake = smallFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/slow";
    DiskScanner scanner(HeldSource::factory(fake, hold));
    ScanOptions o;
    o.progressInterval = 0;  // clamped to 0.02 s

    // These are atomic because the progress callback, the releaser and the test thread share them
    // without a lock.
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> lateCall{false};
    std::atomic<bool> finishedValue{false};
    std::atomic<bool> oddValue{false};
    std::atomic<bool> reportedWhileHeld{false};
    // Has to be started before the scan, which blocks this thread until the held folder is
    // released.
    std::thread releaser([&] {
        hold->waitUntilReached();
        // Released in any case: a scan that reports nothing then fails below
        // instead of waiting for ever.
        reportedWhileHeld = testing::waitUntil([&] { return calls.load() >= 3; });
        hold->release();
    });
    auto result = scanner.scan("/r", o, [&](const ScanProgress& p) {
        // The flag is set right after scan returns, so a callback that finds it true came too
        // late.
        if (returned.load()) lateCall = true;
        if (p.isFinished) finishedValue = true;
        // While /r/slow is held, the counters hold the root's batch. On a busy
        // machine the first tick may come before the root was listed: then
        // nothing is counted and no path is named yet.
        const bool beforeTheRoot = p.currentPath.empty() && p.fileCount == 0;
        // Once something is counted, only the two folders of the tree may be named, and no value
        // may exceed the tree's two files. The time must be above zero even in the first value.
        if ((!beforeTheRoot && p.currentPath != "/r" && p.currentPath != "/r/slow") ||
            p.elapsed <= 0 || p.fileCount > 2)
            oddValue = true;
        ++calls;
    });
    // Set before the join, so that the whole time after the return is watched for late calls.
    returned = true;
    releaser.join();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(reportedWhileHeld.load()) << "fewer than 3 progress values while the scan was held";
    // Taken before the second scan starts, to be compared once that scan has shown that enough
    // time has passed.
    const int atReturn = calls.load();
    // A ticker left running would call again within an interval. A second
    // scan's ticker, started now with the same interval, shows when three
    // intervals have passed for the threads of this process.
    auto witnessHold = std::make_shared<HeldSource::Hold>();
    witnessHold->path = "/r/slow";
    auto witness = DiskScanner(HeldSource::factory(fake, witnessHold)).session("/r", o);
    // The witness has its own Hold and no callback, so its values do not add to calls.
    EXPECT_TRUE(waitForProgressValues(*witness, 3));
    witnessHold->release();
    ASSERT_TRUE(witness->result().ok());
    EXPECT_GE(atReturn, 3);
    EXPECT_EQ(calls.load(), atReturn);
    EXPECT_FALSE(lateCall.load());
    // The callback of scan gets periodic values only. The closing value marked as finished belongs
    // to the stream of a session.
    EXPECT_FALSE(finishedValue.load());
    EXPECT_FALSE(oddValue.load());
}

TEST(DiskScannerScan, AStopRequestCancelsTheScan) {
    FakeDirectorySource fake = smallFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/slow";
    DiskScanner scanner(HeldSource::factory(fake, hold));
    std::stop_source stop;
    // The stop is requested while the walk is held and before the release. In the other order the
    // small tree could be finished before the request arrived.
    std::thread canceller([&] {
        hold->waitUntilReached();
        stop.request_stop();
        hold->release();
    });
    auto result = scanner.scan("/r", ScanOptions{}, {}, stop.get_token());
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScanError::cancelled());

    // Already stopped before the call: cancelled, unless the root checks fail first.
    std::stop_source early;
    early.request_stop();
    DiskScanner plain(fake.factory());
    auto cancelled = plain.scan("/r", ScanOptions{}, {}, early.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), ScanError::cancelled());
    // The same stopped token with a root that does not exist: the missing root wins over the
    // cancellation.
    auto missing = plain.scan("/none", ScanOptions{}, {}, early.get_token());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ScanError::rootNotFound("/none"));
}

// ---------------------------------------------------------------------------
// sessions

TEST(DiskScannerSession, ALateReaderGetsAtMostTheFourNewestValuesEndingWithTheFinal) {
    FakeDirectorySource fake = smallFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/slow";
    DiskScanner scanner(HeldSource::factory(fake, hold));
    ScanOptions o;
    o.progressInterval = 0;
    auto session = scanner.session("/r", o);
    hold->waitUntilReached();
    // More periodic values pile up than the stream keeps.
    constexpr int kMoreThanKept = static_cast<int>(ScanSession::kBufferedProgressValues) + 2;
    ASSERT_TRUE(waitForProgressValues(*session, kMoreThanKept));
    hold->release();
    auto result = session->result();
    ASSERT_TRUE(result.ok());

    // Nothing was read while the scan ran, so this loop collects what the stream kept: periodic
    // values first, the final one last.
    std::vector<ScanProgress> values;
    while (auto v = session->nextProgress()) values.push_back(*v);
    EXPECT_EQ(values.size(), ScanSession::kBufferedProgressValues);
    ASSERT_FALSE(values.empty());
    const ScanProgress& last = values.back();
    EXPECT_TRUE(last.isFinished);
    // The final value names the root, not the folder that was listed last.
    EXPECT_EQ(last.currentPath, "/r");
    EXPECT_EQ(last.fileCount, 2);
    EXPECT_EQ(last.bytesScanned, 30);
    // Compared exactly: the final value and the result must give the very same duration.
    EXPECT_EQ(last.elapsed, (*result)->duration);
    for (std::size_t i = 0; i + 1 < values.size(); ++i) EXPECT_FALSE(values[i].isFinished);
    // Checked after the loop has drained the stream, when a poll has nothing left to give.
    EXPECT_TRUE(session->progressEnded());
    EXPECT_FALSE(session->pollProgress().has_value());

    // The same outcome every call.
    auto again = session->result();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), result.value());  // shared, not copied
}

TEST(DiskScannerSession, CancelEndsTheStreamWithoutAFinalValue) {
    FakeDirectorySource fake = smallFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/slow";
    DiskScanner scanner(HeldSource::factory(fake, hold));
    ScanOptions o;
    o.progressInterval = 0;
    auto session = scanner.session("/r", o);
    hold->waitUntilReached();
    // Cancelled while the walk is held, so that it cannot finish first. The second call checks
    // that repeating a cancel does no harm.
    session->cancel();
    session->cancel();
    hold->release();
    auto result = session->result();
    ASSERT_FALSE(result.ok());
    // The values made before the cancel may still be read from the stream, but none of them may
    // claim that the scan finished.
    EXPECT_EQ(result.error(), ScanError::cancelled());
    while (auto v = session->nextProgress()) EXPECT_FALSE(v->isFinished);
    session->cancel();  // after the end: nothing happens
    EXPECT_EQ(session->result().error(), ScanError::cancelled());
}

TEST(DiskScannerSession, AMissingRootFailsAndTheStreamEndsEmpty) {
    TempDir dir;
    DiskScanner scanner;
    // Starting a session on a missing root still returns a session. The failure comes out of
    // result, with the path normalized, and the stream closes without a single value.
    auto session = scanner.session(dir / "nothing/here/", ScanOptions{});
    auto result = session->result();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScanError::rootNotFound(dir / "nothing/here"));
    EXPECT_FALSE(session->nextProgress().has_value());
}

TEST(DiskScannerSession, ATreeOutlivesTheSessionThatMadeIt) {
    TempDir dir;
    dir.writeSize("x/y", 9);
    // Declared outside the block below, so that the node and the lookup are used after the
    // scanner, the session and the result are gone.
    NodeRef root;
    std::function<NodeRef(const std::string&)> lookup;
    {
        DiskScanner scanner;
        auto session = scanner.session(dir.path(), ScanOptions{});
        auto result = session->result();
        ASSERT_TRUE(result.ok());
        root = (*result)->root;
        lookup = (*result)->treeLookup();
    }
    EXPECT_EQ(root->size(), 9);
    NodeRef y;
    // The lookup runs on a thread that had no part in the scan. The join orders its write to y
    // before the reads below.
    std::thread reader([&] { y = lookup(dir / "x/y"); });
    reader.join();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->size(), 9);
}

// ---------------------------------------------------------------------------
// measure

TEST(DiskScannerMeasure, MissingPathsFilesAndFolders) {
    TempDir dir;
    dir.writeSize("ten", 10);
    dir.writeSize("folder/a", 1000);
    // A second name for the same 1000 bytes. Sizes count the file once, 1000 + 30 = 1030, while
    // the file count takes each name: a, b and sub/c make 3.
    dir.hardlink("folder/a", "folder/b");
    dir.writeSize("folder/sub/c", 30);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "ten").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    const std::int64_t tenAllocated = static_cast<std::int64_t>(st.st_blocks) * 512;

    DiskScanner scanner;
    EXPECT_EQ(scanner.measure(dir / "absent", ScanOptions{}), DirectoryMeasurement::missing());

    const DirectoryMeasurement ten = scanner.measure(dir / "ten", ScanOptions{});
    EXPECT_EQ(ten, DirectoryMeasurement(10, tenAllocated, 1, 0, false, tenAllocated));

    const DirectoryMeasurement folder = scanner.measure(dir / "folder/", ScanOptions{});
    const auto count = testing::countTree(dir / "folder");
    EXPECT_EQ(folder.logicalSize, 1030);  // the linked file once
    EXPECT_EQ(folder.logicalSize, count.total.size);
    EXPECT_EQ(folder.allocatedSize, count.total.allocated);
    // Both names of the linked file lie inside the folder, so removing the folder would free its
    // blocks too, and the reclaimable size equals the allocated one.
    EXPECT_EQ(folder.reclaimableSize, count.total.allocated);
    EXPECT_EQ(folder.fileCount, 3);  // both links count as files
    // Only sub is counted; the measured folder does not count itself.
    EXPECT_EQ(folder.directoryCount, 1);
    EXPECT_FALSE(folder.isMissing);

    // Results are keyed by path, so naming ten twice gives one entry. A missing path gets an entry
    // marked as missing instead of being left out.
    const auto many = scanner.measure(
        std::vector<std::string>{dir / "ten", dir / "absent", dir / "ten"}, ScanOptions{});
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many.at(dir / "ten"), ten);
    EXPECT_TRUE(many.at(dir / "absent").isMissing);
    EXPECT_TRUE(scanner.measure(std::vector<std::string>{}, ScanOptions{}).empty());
}

TEST(DiskScannerMeasure, AFolderThatCannotBeOpenedMeasuresItsOwnBlocksButPresentAndUnread) {
    // Root can open a folder whatever its mode, so the refusal can only be seen after switching to
    // an account without privileges.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges to nobody";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The folder holds a file, so that a count of zero comes from the refusal and not from there
    // being nothing to count.
    dir.writeSize("locked/file", 500);
    dir.mkdir("locked", 0000);
    dir.mkdir("empty", 0755);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "locked").c_str(), &st), 0);
    // The expected blocks are read here, before privileges are dropped. They come from lstat,
    // which does not have to open the folder.
    const std::int64_t own = static_cast<std::int64_t>(st.st_blocks) * 512;
    ASSERT_EQ(::lstat((dir / "empty").c_str(), &st), 0);
    const std::int64_t ownEmpty = static_cast<std::int64_t>(st.st_blocks) * 512;
    // The body hands its verdict back as text, and the check on run.failure below reports it.
    const testing::NobodyRun run = testing::runAsNobody([&]() -> std::string {
        // Only the folder's own blocks, as a scan above it counts the folder.
        DirectoryMeasurement unread(0, own, 0, 0, false, own);
        unread.isUnreadable = true;
        const DirectoryMeasurement empty(0, ownEmpty, 0, 0, false, ownEmpty);
        // The figures are the same; only the flag tells the two apart.
        const DirectoryMeasurement locked = DiskScanner().measure(dir / "locked", ScanOptions{});
        if (locked != unread) {
            return "measured " + std::to_string(locked.logicalSize) + " bytes, " +
                   std::to_string(locked.fileCount) + " files, unreadable " +
                   (locked.isUnreadable ? "yes" : "no");
        }
        if (DiskScanner().measure(dir / "empty", ScanOptions{}) != empty) {
            return "the empty folder did not measure as an empty folder";
        }
        return "";
    });
    if (!run.dropped) GTEST_SKIP() << "could not drop privileges to nobody";
    EXPECT_EQ(run.failure, "");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::CompletionLog;
using testing::FakeDirectorySource;
using testing::TempDir;

// A tree of three folders, the last one held: the root's and the first
// folder's counts are in before the walk waits.
FakeDirectorySource heldFakeTree() {
    // Three files of 10, 20 and 40 bytes, 70 in all. With /r/a/slow held, at most f and g can be
    // counted, which makes 2 files and 30 bytes.
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::folder("a"), FakeDirectorySource::file("f", 10)});
    fake.addFolder("/r/a",
                   {FakeDirectorySource::folder("slow"), FakeDirectorySource::file("g", 20)});
    fake.addFolder("/r/a/slow", {FakeDirectorySource::file("h", 40)});
    return fake;
}

TEST(DiskScannerJobs, ADroppedSessionIsCancelledWithoutWaitingAndLeavesNoThread) {
    // Taken before the session starts its thread, as the level to which the process must come
    // back.
    const int threadsBefore = testing::processThreadCount();
    FakeDirectorySource fake = smallFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/slow";
    CompletionLog log;
    {
        // The scanner is a temporary that is gone at the end of this statement, so the session
        // must be able to run without it. The recorder is given no handle, since the session is
        // dropped before the completion comes.
        std::shared_ptr<ScanSession> session =
            DiskScanner(HeldSource::factory(fake, hold))
                .session("/r", ScanOptions{}, log.recorder<std::shared_ptr<ScanSession>>(nullptr));
        log.handleStored.count_down();
        // Makes sure that the drop at the end of the block hits a walk in progress and not one
        // that has yet to begin.
        hold->waitUntilReached();
        // The walk is held: a destructor that waited for it would never return.
    }
    // Only now can the walk go on, see the cancellation and report it, although nobody holds the
    // session any more.
    hold->release();
    EXPECT_EQ(log.waitForCall(), JobOutcome::cancelled());
    EXPECT_TRUE(testing::waitForJobsToEnd());
    // At most, not exactly: other threads that were counted at the start may have ended in the
    // meantime.
    EXPECT_LE(testing::waitForThreadCountAtMost(threadsBefore), threadsBefore);
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls, 1);
}

TEST(DiskScannerJobs, TheCompletionRunsOnceOnTheSessionThreadForEveryOutcome) {
    struct Case {
        std::string name;
        std::string root;
        bool cancel;
        JobOutcome::Kind expected;
    };
    const std::vector<Case> cases = {
        {"success", "/r", false, JobOutcome::Kind::succeeded},
        {"cancelled", "/r", true, JobOutcome::Kind::cancelled},
        {"missing root", "/nowhere", false, JobOutcome::Kind::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDirectorySource fake = smallFakeTree();
        auto hold = std::make_shared<HeldSource::Hold>();
        hold->path = "/r/slow";
        CompletionLog log;
        std::shared_ptr<ScanSession> session;
        // The recorder gets the address of session, and the completion may come before this
        // assignment is done. The count-down on the next line marks the handle as ready to be
        // read.
        session = DiskScanner(HeldSource::factory(fake, hold))
                      .session(c.root, ScanOptions{}, log.recorder(&session));
        log.handleStored.count_down();
        // With a missing root no folder is ever listed, so waiting here would never end. The
        // release below is harmless in that case.
        if (c.root == "/r") hold->waitUntilReached();
        if (c.cancel) session->cancel();
        hold->release();
        const JobOutcome outcome = log.waitForCall();
        EXPECT_EQ(outcome.kind, c.expected);
        // The session must report the same outcome that was handed to the completion.
        EXPECT_EQ(session->outcome(), outcome);
        const auto result = session->result();
        std::lock_guard lock(log.mutex);
        EXPECT_NE(log.thread, std::this_thread::get_id());
        // On success the result must already be readable from inside the completion. A cancelled
        // or failed session has none to show.
        EXPECT_EQ(log.resultVisible, c.expected == JobOutcome::Kind::succeeded);
        if (c.expected == JobOutcome::Kind::failed) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(outcome.message, result.error().errorDescription());
        }
        if (result.ok()) {
            EXPECT_EQ(result.value(), session->tryResult());  // the same tree
        }
        EXPECT_TRUE(testing::waitForJobsToEnd());
        EXPECT_EQ(log.calls, 1);
    }
}

TEST(DiskScannerJobs, LatestProgressIsTheNewestValueWhereThePollGivesTheOldest) {
    FakeDirectorySource fake = smallFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/slow";
    ScanOptions o;
    o.progressInterval = 0;
    auto session = DiskScanner(HeldSource::factory(fake, hold)).session("/r", o);
    EXPECT_FALSE(session->tryResult());  // never blocks, null while running
    hold->waitUntilReached();
    // Three periodic values and the final one make at least four, so the stream holds several when
    // it is looked at below.
    ASSERT_TRUE(waitForProgressValues(*session, 3));  // several periodic values pile up
    hold->release();
    ASSERT_TRUE(session->result().ok());
    const std::optional<ScanProgress> latest = session->latestProgress();
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isFinished);
    EXPECT_EQ(latest->fileCount, 2);
    // Read after latestProgress, which shows that looking at the newest value leaves the older
    // ones in the stream. The oldest one kept is still a periodic value.
    const std::optional<ScanProgress> oldest = session->pollProgress();
    ASSERT_TRUE(oldest);
    EXPECT_FALSE(oldest->isFinished);
}

TEST(DiskScannerJobs, AMeasurementCancelledMidRunGivesTheCountsReachedSoFar) {
    FakeDirectorySource fake = heldFakeTree();
    auto hold = std::make_shared<HeldSource::Hold>();
    hold->path = "/r/a/slow";
    const DiskScanner scanner(HeldSource::factory(fake, hold));
    CompletionLog log;
    std::shared_ptr<MeasurementJob> job;
    job = scanner.startMeasurement("/r", ScanOptions{}, log.recorder(&job));
    log.handleStored.count_down();
    hold->waitUntilReached();
    // The cancel has to come before the release, or the walk could count h and finish with the
    // whole tree.
    job->cancel();
    hold->release();
    EXPECT_EQ(log.waitForCall(), JobOutcome::cancelled());
    // Unlike a cancelled scan, which ends in an error, a cancelled measurement still has a result,
    // and the completion could already see it.
    const auto partial = job->tryResult();
    ASSERT_TRUE(partial);
    {
        std::lock_guard lock(log.mutex);
        EXPECT_TRUE(log.resultVisible);
    }
    // Less than the whole (three files, 70 bytes), but not nothing.
    EXPECT_GT(partial->fileCount, 0);
    EXPECT_LT(partial->fileCount, 3);
    EXPECT_LT(partial->logicalSize, 70);
    // Being cut short is neither of these states, so a partial count must not be taken for a
    // missing or unreadable folder.
    EXPECT_FALSE(partial->isMissing);
    EXPECT_FALSE(partial->isUnreadable);

    const DirectoryMeasurement whole = DiskScanner(fake.factory()).measure("/r", ScanOptions{});
    EXPECT_EQ(whole.fileCount, 3);
    EXPECT_EQ(whole.logicalSize, 70);
    EXPECT_TRUE(testing::waitForJobsToEnd());
}

TEST(DiskScannerJobs, AMeasurementStoppedBeforeItStartsCountsNothingAndIsNotUnread) {
    FakeDirectorySource fake = heldFakeTree();
    std::stop_source stop;
    stop.request_stop();
    const DirectoryMeasurement m =
        DiskScanner(fake.factory()).measure("/r", ScanOptions{}, stop.get_token());
    // Nothing was counted, yet neither flag is set: a stop before the start says nothing about the
    // folder itself.
    EXPECT_EQ(m, DirectoryMeasurement(0, 0, 0, 0, false, 0));

    // The contrast: when opening the root is refused, the measurement is marked as unreadable. The
    // failure is set after the first measurement, so that it cannot affect it.
    fake.failOpen("/r", EACCES);
    EXPECT_TRUE(DiskScanner(fake.factory()).measure("/r", ScanOptions{}).isUnreadable);
}

}  // namespace
}  // namespace tarnwick
