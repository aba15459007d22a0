/*
 * Runs the metadata search, a folder walk that filters entries by name, size, date or kind, and
 * checks which hits come back, in what order and how the walk says it ended. The tests turn a
 * query line into options with optionsFor, call runMetadataSearch and mostly reduce the answer to
 * names or paths. Real temporary folders serve for filters, links and permissions. Fake listing
 * sources serve where the listing order, the mounts or the timing must be exact.
 */
#include "TarnwickCore/Search/MetadataSearch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/FakeDirectorySource.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/RunAsNobody.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/UserDirectories.h"

namespace tarnwick {
namespace {

using testing::FakeDirectorySource;
using testing::TempDir;

// Takes a query line through parsing, formatting and compiling to a predicate, so the tests cover
// that chain as well as the walk. Callers pass lines that yield a predicate, since the formatted
// result is dereferenced directly.
MetadataSearchOptions optionsFor(const std::string& line, std::vector<std::string> roots) {
    const SearchQuery query = SearchQuery::parse(line);
    MetadataSearchOptions options;
    options.roots = std::move(roots);
    options.predicate = MetadataPredicate::make(*SpotlightPredicate::format(query));
    options.needsContentTypes = !query.kinds.empty();
    // Zero switches a bound off: with limit and entryCap both at 0, all 21 matches of
    // wideFolder(20) come back.
    options.limit = 0;
    options.entryCap = 0;
    // Names no real file, so the machine's own mount table has no influence on which folders are
    // entered. Tests about mounts put a table of their own here.
    options.mountInfoPath = "/nonexistent/mountinfo";
    return options;
}

// Sorted because a real folder lists its entries in no fixed order. The sort goes by byte value,
// so capitals come first and "Report.pdf" stands before "Reports", as '.' is below 's'.
std::vector<std::string> names(const MetadataSearchAnswer& answer) {
    std::vector<std::string> result;
    for (const MetadataHit& hit : answer.hits) result.push_back(hit.name);
    std::sort(result.begin(), result.end());
    return result;
}

// Keeps the order of the answer, for tests in which that order is the thing checked.
std::vector<std::string> paths(const MetadataSearchAnswer& answer) {
    std::vector<std::string> result;
    for (const MetadataHit& hit : answer.hits) result.push_back(hit.path);
    return result;
}

// Sets the modification time back 24 * 400 hours, that is 400 days, far outside "today".
void makeOld(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

// ---------------------------------------------------------------------------
// Filters over a real tree

TEST(MetadataSearchTests, EachFilterKeepsOnlyWhatItAsksFor) {
    TempDir dir;
    // 2,000,000 bytes is above 1 MB whether that means 1,000,000 or 1,048,576, so the size rows do
    // not hang on the unit.
    dir.writeSize("Report.pdf", 2'000'000);
    dir.writeSize("docs/old-report.txt", 10);
    dir.writeSize("docs/photo.jpg", 300);
    dir.mkdir("docs/Reports");
    dir.writeSize("music/song.mp3", 5'000'000);
    // Only these two files are aged, so "report today" loses old-report.txt but keeps the newly
    // made folder Reports.
    makeOld(dir / "docs/old-report.txt");
    makeOld(dir / "music/song.mp3");

    struct Case {
        const char* line;
        std::vector<std::string> expected;
    };
    // "REPORT >1mb" shows that case is ignored and that the conditions combine: of three matching
    // names only the 2,000,000-byte file is left. "song <1mb" is empty because song.mp3 has
    // 5,000,000 bytes. "folders" carries no name, so docs and music appear beside Reports.
    const std::vector<Case> cases = {
        {"report", {"Report.pdf", "Reports", "old-report.txt"}},
        {"REPORT >1mb", {"Report.pdf"}},
        {"report today", {"Report.pdf", "Reports"}},
        {"images", {"photo.jpg"}},
        {"folders", {"Reports", "docs", "music"}},
        {"song <1mb", {}},
        {"nothing-like-this", {}},
    };
    for (const Case& item : cases) {
        const MetadataSearchAnswer answer = runMetadataSearch(optionsFor(item.line, {dir.path()}));
        EXPECT_EQ(names(answer), item.expected) << item.line;
        // Finding nothing is still a complete walk, not one that was cut short.
        EXPECT_EQ(answer.end, MetadataSearchEnd::complete) << item.line;
    }
}

TEST(MetadataSearchTests, HitsCarryJoinedPathsAndTheScopeFolderIsNoHit) {
    TempDir dir;
    dir.mkdir("match");
    dir.writeSize("match/match.txt", 42);
    const MetadataSearchAnswer answer = runMetadataSearch(optionsFor("match", {dir / "match"}));
    // ASSERT, because hits[0] is read next and must exist.
    ASSERT_EQ(answer.hits.size(), 1u);
    EXPECT_EQ(answer.hits[0].path, dir / "match/match.txt");
    EXPECT_EQ(answer.hits[0].size, 42);
    EXPECT_FALSE(answer.hits[0].isDirectory);
    EXPECT_TRUE(answer.hits[0].modified.has_value());
    // Listed by name only, the hit is looked up afterwards: the same figures as lstat's.
    EXPECT_EQ(answer.hits[0].modified, PathMetadata::lstat(dir / "match/match.txt")->modificationDate);
}

// Entries a source lists by name and type only (as the reader does for a
// name query): hits are looked up for their size and date, a size test looks
// entries up before deciding, and mounts are found by their mount points.
TEST(MetadataSearchTests, EntriesListedByNameOnlyAreLookedUpWhereNeeded) {
    TempDir dir;
    // Lines in the layout of /proc/self/mountinfo: the fifth field is the mount point and the type
    // follows the dash. The tmpfs at /r/tmp will be skipped and the ext4 disk at /r/disk entered.
    dir.write("mountinfo",
              "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "31 20 0:41 / /r/tmp rw - tmpfs tmpfs rw\n"
              "32 20 8:2 / /r/disk rw - ext4 /dev/sda2 rw\n");
    // Leaves only name and type. With the device ID cleared as well, a change of device cannot
    // reveal a mount, so the path in the mount table has to.
    auto unexamined = [](RawDirectoryEntry entry) {
        entry.examined = false;
        entry.deviceID = 0;
        entry.logicalSize = 0;
        entry.modificationSeconds = kMissingTime;
        return entry;
    };
    FakeDirectorySource source;
    // x-gone gets no metadata below, like a file that vanishes between being listed and being
    // looked up.
    source.addFolder("/r", {unexamined(FakeDirectorySource::file("x-big", 1)),
                            unexamined(FakeDirectorySource::file("x-gone", 1)),
                            unexamined(FakeDirectorySource::folder("tmp")),
                            unexamined(FakeDirectorySource::folder("disk")),
                            unexamined(FakeDirectorySource::folder("plain"))});
    // x-in-tmp matches the name query, so its absence from the answer shows that /r/tmp was not
    // entered.
    source.addFolder("/r/tmp", {FakeDirectorySource::file("x-in-tmp", 1)}, 3);
    source.addFolder("/r/disk", {unexamined(FakeDirectorySource::file("x-on-disk", 1))}, 4);
    source.addFolder("/r/plain", {unexamined(FakeDirectorySource::file("x-plain", 1))});
    PathMetadata big;
    big.logicalSize = 5'000'000;
    big.modificationDate = dateFromReferenceSeconds(1'000'000);
    source.setMetadata("/r/x-big", big);
    PathMetadata small;
    small.logicalSize = 7;
    small.modificationDate = dateFromReferenceSeconds(2'000'000);
    source.setMetadata("/r/disk/x-on-disk", small);
    source.setMetadata("/r/plain/x-plain", small);

    // A name query: every hit looked up; "x-gone" cannot be and keeps size 0.
    MetadataSearchOptions byName = optionsFor("x", {"/r"});
    byName.sources = source.factory();
    byName.mountInfoPath = dir / "mountinfo";
    const MetadataSearchAnswer named = runMetadataSearch(byName);
    // The files of /r come first, then those of its folders in listing order. ASSERT guards the
    // indexed reads below.
    ASSERT_EQ(paths(named), (std::vector<std::string>{"/r/x-big", "/r/x-gone", "/r/disk/x-on-disk",
                                                      "/r/plain/x-plain"}));
    EXPECT_EQ(named.hits[0].size, 5'000'000);
    EXPECT_EQ(named.hits[0].modified, big.modificationDate);
    EXPECT_EQ(named.hits[1].size, 0);
    EXPECT_FALSE(named.hits[1].modified.has_value());
    EXPECT_EQ(named.hits[2].size, 7);

    // A size test needs the figures before it can decide.
    MetadataSearchOptions bySize = optionsFor("x >1mb", {"/r"});
    bySize.sources = source.factory();
    bySize.mountInfoPath = dir / "mountinfo";
    // Looked up at 5,000,000 bytes, x-big passes; the two files of 7 bytes fail, and x-gone has no
    // size to pass with. Deciding on the listed size of 0 would have lost x-big too.
    EXPECT_EQ(paths(runMetadataSearch(bySize)), (std::vector<std::string>{"/r/x-big"}));
}

TEST(MetadataSearchTests, ALinkLoopIsListedNotFollowed) {
    TempDir dir;
    dir.writeSize("a/loop-file", 1);
    // Leads back to the temporary folder, so following it would give a/loop/a/loop and so on
    // without end. The absolute link below closes the same circle.
    dir.symlink("..", "a/loop");
    dir.symlink(dir.path(), "loop-abs");
    const MetadataSearchAnswer answer = runMetadataSearch(optionsFor("loop", {dir.path()}));
    // Each name appears once; following a link would have listed loop-file again beneath it.
    EXPECT_EQ(names(answer), (std::vector<std::string>{"loop", "loop-abs", "loop-file"}));
    EXPECT_EQ(answer.end, MetadataSearchEnd::complete);
}

TEST(MetadataSearchTests, AnUnreadableFolderIsSkippedSilently) {
    // Root is not held back by permission bits, so the search itself has to run as an unprivileged
    // user, and only root can switch to one.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges to nobody";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The modes work as a pair: 0755 lets other users into the temporary folder, while 0700 leaves
    // locked to its owner, root. With the outer folder closed too, secret-b would be out of reach
    // and the test would prove nothing.
    dir.writeSize("locked/secret-a", 1);
    dir.writeSize("open/secret-b", 1);
    ::chmod((dir / "locked").c_str(), 0700);
    // The body reports by returning a text, which comes back in run.failure, instead of using the
    // test macros.
    const testing::NobodyRun run = testing::runAsNobody([&]() -> std::string {
        const MetadataSearchAnswer answer = runMetadataSearch(optionsFor("secret", {dir.path()}));
        if (names(answer) != std::vector<std::string>{"secret-b"}) return "wrong hits";
        if (answer.end != MetadataSearchEnd::complete) return "did not complete";
        return "";
    });
    if (!run.dropped) GTEST_SKIP() << "could not drop privileges to nobody";
    EXPECT_EQ(run.failure, "");
}

// ---------------------------------------------------------------------------
// Scopes and mounts

TEST(MetadataSearchTests, NetworkAndPseudoMountsAreNotEntered) {
    TempDir dir;
    // The type of the file system decides, not the change of device: /r/disk is a separate device
    // and is entered, while the nfs4 and tmpfs mounts are not.
    dir.write("mountinfo",
              "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "30 20 0:40 / /r/net rw - nfs4 server:/x rw\n"
              "31 20 0:41 / /r/tmp rw - tmpfs tmpfs rw\n"
              "32 20 8:2 / /r/disk rw - ext4 /dev/sda2 rw\n"
              "33 20 0:42 / /t rw - tmpfs tmpfs rw\n");
    FakeDirectorySource source;
    // Puts a folder's entry on another device than its parent, as a mount point would be.
    auto onDevice = [](RawDirectoryEntry entry, std::uint64_t device) {
        entry.deviceID = device;
        return entry;
    };
    source.addFolder("/r", {FakeDirectorySource::file("x0", 1), onDevice(FakeDirectorySource::folder("net"), 2),
                            onDevice(FakeDirectorySource::folder("tmp"), 3),
                            onDevice(FakeDirectorySource::folder("disk"), 4)});
    source.addFolder("/r/net", {FakeDirectorySource::file("x1", 1)}, 2);
    source.addFolder("/r/tmp", {FakeDirectorySource::file("x2", 1)}, 3);
    source.addFolder("/r/disk", {FakeDirectorySource::file("x3", 1)}, 4);
    // /t is a search root and a tmpfs mount at once. Being named as a root does not exempt it, so
    // x4 stays out.
    source.addFolder("/t", {FakeDirectorySource::file("x4", 1)}, 5);

    MetadataSearchOptions options = optionsFor("x", {"/r", "/t"});
    options.sources = source.factory();
    options.mountInfoPath = dir / "mountinfo";
    const MetadataSearchAnswer answer = runMetadataSearch(options);
    EXPECT_EQ(paths(answer), (std::vector<std::string>{"/r/x0", "/r/disk/x3"}));
}

TEST(MetadataSearchTests, AScopeFolderDoesNotTakeItsLookalikeSiblings) {
    TempDir dir;
    dir.writeSize("home/Downloads/a-hit", 1);
    // Both lookalikes begin with the text "Downloads", so a scope test by bare string prefix would
    // let b-hit and Downloads.zip-hit in.
    dir.writeSize("home/Downloads-old/b-hit", 1);
    dir.writeSize("home/Downloads.zip-hit", 1);
    // The second path does not exist, and the downloads folder then comes out as Downloads under
    // the given home.
    const UserDirectories directories = UserDirectories::load(dir / "home", dir / "no-user-dirs");
    const std::vector<std::string> roots = metadataSearchRoots(SearchScope::downloads, directories);
    EXPECT_EQ(roots, (std::vector<std::string>{dir / "home/Downloads"}));
    const MetadataSearchAnswer answer = runMetadataSearch(optionsFor("hit", roots));
    EXPECT_EQ(names(answer), (std::vector<std::string>{"a-hit"}));

    EXPECT_EQ(metadataSearchRoots(SearchScope::home, directories), (std::vector<std::string>{dir / "home"}));
    EXPECT_EQ(metadataSearchRoots(SearchScope::everywhere, directories),
              (std::vector<std::string>{dir / "home", "/"}));
}

TEST(MetadataSearchTests, EverywhereWalksTheHomeFolderFirstAndOnce) {
    FakeDirectorySource source;
    // h-old is listed before h and shares its first letter, so leaving out the home folder must
    // rest on the whole name.
    source.addFolder("/", {FakeDirectorySource::folder("h-old"), FakeDirectorySource::file("f", 1),
                           FakeDirectorySource::folder("h")});
    source.addFolder("/h", {FakeDirectorySource::file("f", 1)});
    source.addFolder("/h-old", {FakeDirectorySource::file("f", 1)});
    MetadataSearchOptions options = optionsFor("f", {"/h", "/"});
    options.sources = source.factory();
    for (int workers : {1, 8}) {
        options.workerCount = workers;
        // /h/f leads because /h is the first root, then "/" gives its own f and the one in /h-old.
        // Walking /h again from "/" would report /h/f twice.
        EXPECT_EQ(paths(runMetadataSearch(options)), (std::vector<std::string>{"/h/f", "/f", "/h-old/f"}))
            << workers << " workers";
    }
}

// ---------------------------------------------------------------------------
// Bounds and order

// A root with `count` matching files "m0", "m1", ... and a sub-folder.
FakeDirectorySource wideFolder(int count) {
    FakeDirectorySource source;
    std::vector<RawDirectoryEntry> entries;
    for (int index = 0; index < count; ++index) {
        entries.push_back(FakeDirectorySource::file("m" + std::to_string(index), 1));
    }
    // Listed last, with its file one level further down, so m-deep comes after the numbered files.
    // A full walk finds count + 1 matches.
    entries.push_back(FakeDirectorySource::folder("sub"));
    source.addFolder("/w", entries);
    source.addFolder("/w/sub", {FakeDirectorySource::file("m-deep", 1)});
    return source;
}

TEST(MetadataSearchTests, TheDefaultCapReachesAFileDeepInALargeHome) {
    // A home of 250,000 entries with a file seven folders deep: a walk with
    // the default cap lists them all and finds it.
    FakeDirectorySource source;
    std::vector<RawDirectoryEntry> top;
    for (int folder = 0; folder < 25; ++folder) {
        const std::string name = "wide" + std::to_string(folder);
        top.push_back(FakeDirectorySource::folder(name));
        std::vector<RawDirectoryEntry> files;
        files.reserve(10'000);
        for (int index = 0; index < 10'000; ++index) {
            files.push_back(FakeDirectorySource::file("f" + std::to_string(index), 1));
        }
        source.addFolder("/home/" + name, std::move(files));
    }
    top.push_back(FakeDirectorySource::folder("d1"));
    source.addFolder("/home", std::move(top));
    std::string path = "/home/d1";
    // Each round lists the next folder inside the current one and steps into it. After depth 7,
    // path ends in /d6/d7, and that last folder still has no listing, which the needle then
    // supplies.
    for (int depth = 2; depth <= 7; ++depth) {
        source.addFolder(path, {FakeDirectorySource::folder("d" + std::to_string(depth))});
        path += "/d" + std::to_string(depth);
    }
    source.addFolder(path, {FakeDirectorySource::file("needle.txt", 1)});

    MetadataSearchOptions options = optionsFor("needle", {"/home"});
    // optionsFor turned the cap off; this brings back the real default, so the test follows that
    // value if it changes.
    options.entryCap = MetadataSearchOptions{}.entryCap;
    options.sources = source.factory();
    options.workerCount = 2;
    const MetadataSearchAnswer answer = runMetadataSearch(options);
    EXPECT_EQ(answer.end, MetadataSearchEnd::complete);
    // 25 * 10,000 files, 26 folders in /home, six nested folders and the needle make 250,033
    // entries.
    EXPECT_GT(answer.entryCount, 250'000u);
    EXPECT_EQ(paths(answer), (std::vector<std::string>{path + "/needle.txt"}));
}

TEST(MetadataSearchTests, EachBoundEndsTheWalkWithAnAnswer) {
    FakeDirectorySource source = wideFolder(20);
    {
        MetadataSearchOptions options = optionsFor("m", {"/w"});
        options.sources = source.factory();
        // The first three in listing order are expected, not whichever three were found first.
        options.limit = 3;
        const MetadataSearchAnswer answer = runMetadataSearch(options);
        EXPECT_EQ(answer.end, MetadataSearchEnd::limit);
        EXPECT_EQ(paths(answer), (std::vector<std::string>{"/w/m0", "/w/m1", "/w/m2"}));
    }
    {
        MetadataSearchOptions options = optionsFor("m", {"/w"});
        options.sources = source.factory();
        // /w alone lists 21 entries, so the cap of 5 is crossed within the first folder.
        options.entryCap = 5;
        const MetadataSearchAnswer answer = runMetadataSearch(options);
        EXPECT_EQ(answer.end, MetadataSearchEnd::entryCap);
        // The folder that crossed the cap still counts; its sub-folder is
        // never listed.
        EXPECT_EQ(answer.hits.size(), 20u);
    }
    {
        std::stop_source budget;
        // Stopped before the walk begins, so there are no hits. The answer must still name the
        // budget as the reason, which is kept apart from a stop by the caller.
        budget.request_stop();
        MetadataSearchOptions options = optionsFor("m", {"/w"});
        options.sources = source.factory();
        options.budget = budget.get_token();
        const MetadataSearchAnswer answer = runMetadataSearch(options);
        EXPECT_EQ(answer.end, MetadataSearchEnd::budget);
        EXPECT_TRUE(answer.hits.empty());
    }
    {
        MetadataSearchOptions options = optionsFor("m", {"/w"});
        options.sources = source.factory();
        const MetadataSearchAnswer answer = runMetadataSearch(options);
        EXPECT_EQ(answer.end, MetadataSearchEnd::complete);
        // The 20 files of /w and m-deep, which comes last because its folder lies one level down.
        EXPECT_EQ(answer.hits.size(), 21u);
        EXPECT_EQ(answer.hits.back().path, "/w/sub/m-deep");
    }
}

TEST(MetadataSearchTests, TiesComeInBreadthFirstWalkOrderWhateverTheWorkerCount) {
    // Depth 0: /t lists b, f1, a; depth 1: /t/b lists f2, c; /t/a lists f3;
    // depth 2: /t/b/c lists f4. Breadth first by listing place: /t, then
    // /t/b before /t/a (b is listed first), then /t/b/c.
    FakeDirectorySource source;
    source.addFolder("/t", {FakeDirectorySource::folder("b"), FakeDirectorySource::file("f1", 1),
                            FakeDirectorySource::folder("a")});
    source.addFolder("/t/b", {FakeDirectorySource::file("f2", 1), FakeDirectorySource::folder("c")});
    source.addFolder("/t/a", {FakeDirectorySource::file("f3", 1), FakeDirectorySource::file("f5", 1)});
    source.addFolder("/t/b/c", {FakeDirectorySource::file("f4", 1)});
    const std::vector<std::string> expected = {"/t/f1", "/t/b/f2", "/t/a/f3", "/t/a/f5", "/t/b/c/f4"};
    for (int workers : {1, 8}) {
        // Thread timing varies between runs; repeating gives a wrongly merged set of parallel
        // listings a chance to show.
        for (int round = 0; round < 20; ++round) {
            MetadataSearchOptions options = optionsFor("f", {"/t"});
            options.sources = source.factory();
            options.workerCount = workers;
            ASSERT_EQ(paths(runMetadataSearch(options)), expected) << workers << " workers";
        }
    }
}

// A source whose listing of one folder waits until the test opens a gate.
struct Gate {
    // Guards both flags. entered tells the test that the listing has begun, open lets the worker
    // go on, and one condition variable carries both signals.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

class BlockingSource final : public testing::ForwardingDirectorySource {
  public:
    BlockingSource(std::unique_ptr<DirectoryListingSource> inner, std::shared_ptr<Gate> gate, std::string folder)
        : ForwardingDirectorySource(std::move(inner)), gate_(std::move(gate)), folder_(std::move(folder)) {}

    // Announces itself before it waits, so the test knows the worker is inside. The wait gives up
    // the mutex and tests open first, which covers stray wake-ups and a gate that is already open.
    // The lock ends with the block, so the forwarded call runs without it.
    Result<int, DirectoryReadError> openFolder(const std::string& path) override {
        if (path == folder_) {
            std::unique_lock lock(gate_->mutex);
            gate_->entered = true;
            gate_->changed.notify_all();
            gate_->changed.wait(lock, [&] { return gate_->open; });
        }
        return ForwardingDirectorySource::openFolder(path);
    }

  private:
    // Shared, because the search returns before the held worker does, and that worker may still
    // touch the gate while the test is ending.
    std::shared_ptr<Gate> gate_;
    std::string folder_;
};

TEST(MetadataSearchTests, AStopWhileAListingBlocksReturnsAtOnce) {
    FakeDirectorySource fake;
    // hit-1 lies beside the slow folder, so it is already found when the worker gets stuck.
    fake.addFolder("/s", {FakeDirectorySource::file("hit-1", 1), FakeDirectorySource::folder("slow")});
    fake.addFolder("/s/slow", {FakeDirectorySource::file("hit-2", 1)});
    auto gate = std::make_shared<Gate>();
    MetadataSearchOptions options = optionsFor("hit", {"/s"});
    const DirectoryListingSourceFactory inner = fake.factory();
    // The factory keeps its own copies of the inner factory and the gate pointer, so each source
    // it makes waits at the same gate.
    options.sources = [inner, gate] {
        return std::unique_ptr<DirectoryListingSource>(new BlockingSource(inner(), gate, "/s/slow"));
    };
    std::stop_source stop;
    // launch::async forces a thread of its own. A deferred call would not start before get(), and
    // the wait for entered below would never end.
    auto answer = std::async(std::launch::async, [&] { return runMetadataSearch(options, stop.get_token()); });
    {
        // A stop requested before the worker is inside could end the walk without /s/slow ever
        // being opened, and the blocking case would go untested.
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->entered; });
    }
    stop.request_stop();
    // Returns while the worker is still held in its listing.
    const MetadataSearchAnswer result = answer.get();
    EXPECT_EQ(result.end, MetadataSearchEnd::stopped);
    // What was found before the stop is kept; hit-2 lies in the folder still being held.
    EXPECT_EQ(paths(result), (std::vector<std::string>{"/s/hit-1"}));
    // Opened only after the answer has arrived, which proves that the search did not wait for the
    // listing. Left shut, the gate would hold the worker for ever.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
}

}  // namespace
}  // namespace tarnwick
