/*
 * Checks the history of scans: the JSON form of one entry, and the store that keeps a capped list
 * of entries in a single file. An append reads the file, puts the new entry first, cuts the list
 * to the cap and writes it back, while load sorts what it reads by date. Most store tests use a
 * folder below a temporary directory and compare ids, bytes, modes or error numbers afterwards.
 * Several run the append under harder conditions: without /proc, through symbolic links, on
 * read-only files, or from many threads and a second process at once. Helpers that may run in a
 * child process report by returning a text, where empty means success.
 */
#include "TarnwickCore/Store/ScanHistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/ChildProcess.h"
#include "Support/LinkedFiles.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Support/Uuid.h"
#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A whole second, because the stored date has no fraction; with one, an entry would not come back
// equal.
const Date kBase = Date(std::chrono::seconds(1738314902));  // 2025-01-31T09:15:02Z

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Each call draws a new id, so two entries with the same root and date remain distinct to the
// store. The allocated size is twice the size, which would expose a mix-up of the two fields.
ScanHistoryEntry entryAt(const std::string& root, Date date, std::int64_t size = 100) {
    ScanHistoryEntry entry;
    entry.id = platform::randomUuid();
    entry.rootPath = root;
    entry.date = date;
    entry.duration = 1.25;
    entry.totalSize = size;
    entry.totalAllocatedSize = size * 2;
    entry.fileCount = 3;
    entry.directoryCount = 1;
    entry.topLevel = {{"a.txt", size, size * 2, false, FileCategory::documents}};
    entry.categoryTotals = {{FileCategory::documents, size}};
    return entry;
}

// Keeps the order of the entries, so comparing two id lists checks both which entries are there
// and how they are sorted.
std::vector<Uuid> idsOf(const std::vector<ScanHistoryEntry>& entries) {
    std::vector<Uuid> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
}

// GoogleTest builds a new fixture for each test, so no history carries over. Neither level of
// folder() exists at first, which lets tests see when the store creates it.
class ScanHistoryTest : public ::testing::Test {
  protected:
    std::string folder() const { return temp.path() + "/data/Tarnwick"; }
    testing::TempDir temp;
};

TEST(ScanHistoryEntryTest, JsonRoundTripAndOptionalKeys) {
    ScanHistoryEntry entry = entryAt("/srv", kBase);
    entry.categoryTotals = {{FileCategory::documents, 100}, {FileCategory::video, 5}};
    const json object = entry.toJson();
    // The totals are a flat list of category number and size in turn, ordered by number: video is
    // 0 with 5 bytes, documents is 3 with 100.
    EXPECT_EQ(object["categoryTotals"], json::parse("[0,5,3,100]"));
    EXPECT_EQ(object["date"], "2025-01-31T09:15:02Z");
    EXPECT_FALSE(object.contains("volumeTotalCapacity"));
    EXPECT_FALSE(object.contains("volumeAvailableCapacity"));
    auto decoded = ScanHistoryEntry::fromJson(object);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, entry);

    entry.volumeTotalCapacity = 1000;
    entry.volumeAvailableCapacity = 10;
    EXPECT_EQ(*ScanHistoryEntry::fromJson(entry.toJson()), entry);

    json withoutOptional = object;
    // The inaccessible count falls back to 0 when its key is missing, and a null capacity reads
    // the same as an absent one.
    withoutOptional.erase("inaccessibleEntryCount");
    withoutOptional["volumeTotalCapacity"] = nullptr;
    auto lenient = ScanHistoryEntry::fromJson(withoutOptional);
    ASSERT_TRUE(lenient.ok()) << lenient.error();
    EXPECT_EQ(lenient->inaccessibleEntryCount, 0);
    EXPECT_EQ(lenient->volumeTotalCapacity, std::nullopt);
}

TEST(ScanHistoryEntryTest, RejectsEveryBrokenElement) {
    const json good = entryAt("/srv", kBase).toJson();
    // Each function spoils one thing in a valid entry. "[3,100,0]" has a category without a size
    // and 20 is no known category; a date with a fraction or with an offset other than Z is
    // refused too.
    const std::vector<std::function<void(json&)>> breakers = {
        [](json& o) { o.erase("rootPath"); },
        [](json& o) { o["date"] = "2025-01-31T09:15:02.250Z"; },
        [](json& o) { o["categoryTotals"] = json::parse("[3,100,0]"); },
        [](json& o) { o["categoryTotals"] = json::parse("[20,1]"); },
        [](json& o) { o["topLevel"][0]["category"] = 20; },
        [](json& o) { o["topLevel"][0].erase("isDirectory"); },
        [](json& o) { o["id"] = "not-a-uuid"; },
        [](json& o) { o["date"] = "2025-01-31T10:15:02+01:00"; },
        [](json& o) { o["totalSize"] = 1.5; },
        [](json& o) { o.erase("duration"); },
        [](json& o) { o["fileCount"] = "3"; },
    };
    for (std::size_t index = 0; index < breakers.size(); ++index) {
        // A fresh copy for each breaker, so that a rejection can only come from that one change.
        json broken = good;
        breakers[index](broken);
        EXPECT_FALSE(ScanHistoryEntry::fromJson(broken).ok()) << index << ": " << broken.dump();
    }
}

TEST(ScanHistoryEntryTest, BuildsFromAScan) {
    // The root has three children: big.mov with 500, docs with 300 + 100 = 400 and small.txt with
    // 10. That makes 910 in total, of which 410 are documents.
    testing::TreeBuilder builder("/scan/root");
    builder.file("big.mov", 500, {.category = FileCategory::video});
    builder.file("docs/a.pdf", 300, {.category = FileCategory::documents});
    builder.file("docs/b.pdf", 100, {.category = FileCategory::documents});
    builder.file("small.txt", 10, {.category = FileCategory::documents});
    ScanResult result = builder.buildResult();
    result.startedAt = kBase;
    result.duration = 2.5;

    std::string askedFor;
    // Stands in for the query of the real volume, so the capacities are known in advance, and
    // notes which path was asked for.
    const VolumeCapacityLookup lookup = [&](const std::string& path) {
        askedFor = path;
        return std::optional<VolumeCapacity>(VolumeCapacity{1000, 250});
    };
    const ScanHistoryEntry entry = ScanHistoryEntry::make(result, 2, true, lookup);
    EXPECT_EQ(askedFor, "/scan/root");
    EXPECT_EQ(entry.rootPath, "/scan/root");
    EXPECT_EQ(entry.date, kBase);
    EXPECT_EQ(entry.duration, 2.5);
    EXPECT_EQ(entry.totalSize, 910);
    EXPECT_EQ(entry.fileCount, result.stats.fileCount);
    // The limit of 2 keeps the two largest children, so small.txt is left out here although it
    // still counts in the totals.
    ASSERT_EQ(entry.topLevel.size(), 2u);
    EXPECT_EQ(entry.topLevel[0],
              (ScanHistoryChild{"big.mov", 500, 500, false, FileCategory::video}));
    EXPECT_EQ(entry.topLevel[1].name, "docs");
    EXPECT_TRUE(entry.topLevel[1].isDirectory);
    EXPECT_EQ(entry.categoryTotals,
              (std::map<FileCategory, std::int64_t>{{FileCategory::video, 500},
                                                    {FileCategory::documents, 410}}));
    EXPECT_EQ(entry.volumeTotalCapacity, 1000);
    EXPECT_EQ(entry.volumeAvailableCapacity, 250);
    EXPECT_EQ(entry.toJson()["id"], entry.id.text());

    // A limit of 0 keeps no children, and with the flag off the capacities stay absent even though
    // a lookup is supplied.
    const ScanHistoryEntry bare = ScanHistoryEntry::make(result, 0, false, lookup);
    EXPECT_TRUE(bare.topLevel.empty());
    EXPECT_EQ(bare.volumeTotalCapacity, std::nullopt);
    EXPECT_NE(bare.id, entry.id);
    // The difference is this entry's total minus the other's: 910 - 1000 = -90.
    EXPECT_EQ(entry.delta(entryAt("/scan/root", kBase, 1000)), -90);
}

TEST_F(ScanHistoryTest, EmptyFolderThenFirstAppendCreatesAPrivateFile) {
    ScanHistoryStore store(folder(), 200);
    EXPECT_TRUE(store.load().empty());
    // Loading a history that does not exist gives an empty list and leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    const ScanHistoryEntry entry = entryAt("/srv", kBase);
    auto written = store.append(entry);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(idsOf(*written), std::vector<Uuid>{entry.id});
    EXPECT_EQ(store.load(), std::vector<ScanHistoryEntry>{entry});

    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: the folder and the
    // file are open to their owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(store.filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = readFile(store.filePath());
    EXPECT_EQ(text.find('\n'), std::string::npos);  // no indentation
    EXPECT_EQ(text.front(), '[');
}

TEST_F(ScanHistoryTest, OrderCapAndRepeatedIds) {
    ScanHistoryStore store(folder(), 3);
    std::vector<ScanHistoryEntry> entries;
    // Four entries, an hour apart, go into a store with a cap of 3, so the fourth append pushes
    // out entries[0].
    for (int index = 0; index < 4; ++index) entries.push_back(entryAt("/r", kBase + index * 1h));
    for (const auto& entry : entries) ASSERT_TRUE(store.append(entry).ok());
    EXPECT_EQ(idsOf(store.load()),
              (std::vector<Uuid>{entries[3].id, entries[2].id, entries[1].id}));

    // An older entry appended last still goes first in the file, but readers
    // sort by date.
    ScanHistoryEntry old = entryAt("/r", kBase - 24h);
    auto written = store.append(old);
    ASSERT_TRUE(written.ok());
    // The cap cuts the end of the file, not the oldest date: entries[1] goes although old is
    // older, because old was put in front.
    EXPECT_EQ(idsOf(*written), (std::vector<Uuid>{old.id, entries[3].id, entries[2].id}));
    EXPECT_EQ(idsOf(store.load()), (std::vector<Uuid>{entries[3].id, entries[2].id, old.id}));

    // The same id again replaces the old copy.
    ScanHistoryEntry again = entries[2];
    again.totalSize = 7;
    ASSERT_TRUE(store.append(again).ok());
    const auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(std::count_if(loaded.begin(), loaded.end(),
                            [&](const auto& e) { return e.id == again.id; }),
              1);
    // The repeated entry is now first in the file, but mostRecent goes by date and still finds
    // entries[3].
    EXPECT_EQ(store.mostRecent("/r")->id, entries[3].id);
}

TEST_F(ScanHistoryTest, CapOf200AndOfZero) {
    ScanHistoryStore store(folder(), 200);
    // Fills the file directly, one entry per minute back to kBase - 199min, instead of making 200
    // appends.
    json array = json::array();
    for (int index = 0; index < 200; ++index)
        array.push_back(entryAt("/r", kBase - index * 1min).toJson());
    temp.mkdir("data/Tarnwick");
    temp.write("data/Tarnwick/scan-history.json", array.dump());
    const ScanHistoryEntry newest = entryAt("/r", kBase + 1h);
    auto written = store.append(newest);
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written->size(), 200u);
    EXPECT_EQ(written->front().id, newest.id);
    // The append makes 201 entries and the last one, at -199 minutes, is cut, which leaves -198 at
    // the end.
    EXPECT_EQ(written->back().date, kBase - 198min);

    // With a cap of 0 the append succeeds but keeps nothing, and the file is still a valid, empty
    // list.
    ScanHistoryStore none(temp.path() + "/zero", 0);
    auto empty = none.append(newest);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(readFile(none.filePath()), "[]");
}

TEST_F(ScanHistoryTest, PerRootQueriesCompareExactly) {
    ScanHistoryStore store(folder(), 200);
    const auto a1 = entryAt("/a", kBase);
    const auto b1 = entryAt("/b", kBase + 1h);
    const auto a2 = entryAt("/a", kBase + 2h);
    for (const auto& entry : {a1, b1, a2}) ASSERT_TRUE(store.append(entry).ok());
    EXPECT_EQ(idsOf(store.entries("/a")), (std::vector<Uuid>{a2.id, a1.id}));
    // Roots are compared as plain strings, so a trailing slash makes a different root.
    EXPECT_TRUE(store.entries("/a/").empty());
    EXPECT_EQ(store.mostRecent("/b")->id, b1.id);
    EXPECT_EQ(store.mostRecent("/c"), std::nullopt);
}

TEST_F(ScanHistoryTest, UndecodableFileIsKeptAsideBeforeTheNextWrite) {
    ScanHistoryStore store(folder(), 200);
    json array = json::array({entryAt("/r", kBase).toJson(), entryAt("/r", kBase).toJson()});
    // Only the second entry is spoiled, yet the whole file counts as undecodable and the first
    // entry is not returned either.
    array[1]["categoryTotals"] = json::parse("[20, 1]");
    const std::string damaged = array.dump();
    temp.mkdir("data/Tarnwick");
    temp.write("data/Tarnwick/scan-history.json", damaged);

    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(store.entries("/r").empty());
    EXPECT_EQ(readFile(store.filePath()), damaged);  // reading repairs nothing

    const ScanHistoryEntry fresh = entryAt("/r", kBase + 1h);
    ASSERT_TRUE(store.append(fresh).ok());
    EXPECT_EQ(idsOf(store.load()), std::vector<Uuid>{fresh.id});
    std::vector<std::string> kept;
    for (const auto& item : std::filesystem::directory_iterator(folder())) {
        const std::string name = item.path().filename().string();
        // rfind with position 0 tests for the prefix alone, since the rest of the name is not
        // fixed.
        if (name.rfind("scan-history.json.corrupt-", 0) == 0) kept.push_back(item.path().string());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), damaged);
}

TEST_F(ScanHistoryTest, UnreadableFileFailsTheAppendAndStays) {
    temp.mkdir("data/Tarnwick/scan-history.json");  // a folder in the file's place
    ScanHistoryStore store(folder(), 200);
    EXPECT_TRUE(store.load().empty());
    auto written = store.append(entryAt("/r", kBase));
    ASSERT_FALSE(written.ok());
    // A file that cannot be read differs from one that cannot be decoded: load gives an empty list
    // for both, but here append passes the read error on and moves nothing aside.
    EXPECT_EQ(written.error().errorNumber, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(store.filePath()));
}

// Where /proc is not mounted (in a child whose mount namespace covers it),
// a scan's entry joins every entry of the history: none is lost.
TEST_F(ScanHistoryTest, AnAppendWithoutProcKeepsEveryEntry) {
    ScanHistoryStore store(folder(), 200);
    std::vector<ScanHistoryEntry> entries;
    for (int index = 0; index < 3; ++index) {
        entries.push_back(entryAt("/r" + std::to_string(index), kBase + index * 1h));
        ASSERT_TRUE(store.append(entries.back()).ok());
    }
    const ScanHistoryEntry scan = entryAt("/scanned", kBase + 5h);
    // The lambda runs in the child, where a failed EXPECT would not reach this process, so it
    // returns a description of the failure or an empty string.
    const testing::ChildRun run = testing::runWithoutProc([&]() -> std::string {
        ScanHistoryStore own(folder(), 200);
        if (own.load().size() != 3) return "the history read " + std::to_string(own.load().size()) + " entries";
        auto written = own.append(scan);
        if (!written) return "the append failed: " + written.error().message;
        return "";
    });
    if (!run.setUp) GTEST_SKIP() << "no right to make a mount namespace without /proc";
    ASSERT_EQ(run.failure, "");
    // Read back here, outside the child, to show that its write reached the shared folder. The
    // scan is the newest at +5h, so it comes first.
    EXPECT_EQ(idsOf(store.load()), (std::vector<Uuid>{scan.id, entries[2].id, entries[1].id, entries[0].id}));
}

// The bytes of a history file to which `appended` were appended in turn.
std::string historyBytes(const std::vector<ScanHistoryEntry>& appended) {
    testing::TempDir plain;
    ScanHistoryStore store(plain.path(), 200);
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be used in
    // a function that returns a string.
    for (const auto& entry : appended) EXPECT_TRUE(store.append(entry).ok());
    return readFile(store.filePath());
}

// A history file whose name is a symbolic link is written through it: the
// link stays, and the file it leads to gets the new entry and keeps its own
// mode; a dangling link, or one into a read-only store, fails the append and
// is left as it is. With /proc and without it.
TEST_F(ScanHistoryTest, AFileThatIsALinkIsWrittenThroughIt) {
    using testing::LinkShape;
    const struct {
        const char* what;
        LinkShape shape;
        int errorNumber = 0;        // 0: written
        bool undecodable = false;  // the file holds no history: kept aside first
        // The target's folder is made read-only for the run, which is where the expected EROFS
        // comes from.
        bool readOnlyTarget = false;
    } cases[] = {
        {"an absolute link", LinkShape::absolute},
        {"a chain of relative links", LinkShape::chain},
        {"a dangling link", LinkShape::dangling, ENOENT},
        {"a link to an undecodable file", LinkShape::chain, 0, true},
        {"a link into a read-only store", LinkShape::absolute, EROFS, false, true},
    };
    const ScanHistoryEntry earlier = entryAt("/r", kBase);
    const ScanHistoryEntry scan = entryAt("/scanned", kBase + 1h);
    const std::string decodable = historyBytes({earlier});
    const std::string undecodable = "[{";
    // Expected contents are made by the store itself from the same entries, ids included, so the
    // files can be compared byte for byte.
    const std::string appended = historyBytes({earlier, scan});
    const std::string alone = historyBytes({scan});
    for (const auto& c : cases) {
        for (const bool withoutProc : {false, true}) {
            // The read-only case already needs a runner of its own, so it runs once and is not
            // combined with a missing /proc.
            if (c.readOnlyTarget && withoutProc) continue;
            SCOPED_TRACE(std::string(c.what) + (withoutProc ? ", without /proc" : ""));
            testing::TempDir own;
            const std::string& before = c.undecodable ? undecodable : decodable;
            const std::string& after = c.undecodable ? alone : appended;
            // 0640 differs from the 0600 of a newly created history, so a write that failed to
            // keep the file's mode would show.
            const testing::LinkedFile file =
                testing::makeLinkedFile(own, "data/Tarnwick", "scan-history.json", c.shape, before, 0640);
            const auto body = [&]() -> std::string {
                ScanHistoryStore store(own / "data/Tarnwick", 200);
                auto written = store.append(scan);
                // Checked before the result of the append. The copy must lie in the folder of the
                // link, under the link's name, and hold the old bytes unchanged.
                if (c.undecodable) {
                    // Kept beside the link, as it was.
                    bool kept = false;
                    for (const auto& entry : std::filesystem::directory_iterator(own / "data/Tarnwick")) {
                        kept = kept || (entry.path().filename().string().starts_with("scan-history.json.corrupt-") &&
                                        testing::readWhole(entry.path()) == undecodable);
                    }
                    if (!kept) return "the undecodable file is not kept beside the link";
                }
                if (c.errorNumber == 0) {
                    if (!written) return "the append failed: " + written.error().message;
                    return testing::checkWrittenThroughLink(file, after, 0640);
                }
                if (written) return "the append succeeded";
                if (written.error().errorNumber != c.errorNumber) return "failed with " + written.error().message;
                // After a failed append the link and its target are compared with the state before
                // it.
                return testing::checkWrittenThroughLink(file, before, 0640);
            };
            // Picks where the body runs: with a read-only target folder, without /proc, or
            // directly in this process, where setup cannot fail.
            const testing::ChildRun run =
                c.readOnlyTarget ? testing::runWithReadOnlyFolder(std::filesystem::path(file.target).parent_path(), body)
                : withoutProc    ? testing::runWithoutProc(body)
                                 : testing::ChildRun{true, body()};
            if (!run.setUp) {
                std::cout << c.what << ": skipped, no right to make a mount namespace here\n";
                // Moves on to the next case; GTEST_SKIP would return from the test and drop the
                // remaining ones.
                continue;
            }
            EXPECT_EQ(run.failure, "");
        }
    }
}

// An append sweeps only the leftovers of the history file's own earlier
// writes: the folder it writes in may be the user's (a dotfiles repository),
// where files of theirs may merely look like temporaries.
TEST_F(ScanHistoryTest, AnAppendSweepsOnlyItsOwnLeftovers) {
    using testing::LinkShape;
    const ScanHistoryEntry earlier = entryAt("/r", kBase);
    const ScanHistoryEntry scan = entryAt("/scanned", kBase + 1h);
    const std::string before = historyBytes({earlier});
    const std::string after = historyBytes({earlier, scan});
    for (const LinkShape shape : {LinkShape::plain, LinkShape::absolute, LinkShape::chain}) {
        SCOPED_TRACE(static_cast<int>(shape));
        testing::TempDir own;
        const testing::LinkedFile file =
            testing::makeLinkedFile(own, "data/Tarnwick", "scan-history.json", shape, before, 0640);
        // Planted before the append, so that the sweep finds the history's own leftover next to
        // files that merely resemble one.
        const testing::PlantedTemporaries planted = testing::plantStaleTemporaries(file);
        ScanHistoryStore store(own / "data/Tarnwick", 200);
        ASSERT_TRUE(store.append(scan).ok());
        EXPECT_EQ(testing::checkOnlyOwnTemporarySwept(planted), "");
        EXPECT_EQ(testing::checkWrittenThroughLink(file, after, 0640), "");
    }
}

// What the user made read-only (the file, plain or at the end of a link, or
// the folder it lies in) is never replaced, root or not: the append fails and
// the file stays as it was. A file that is replaced keeps its mode.
TEST_F(ScanHistoryTest, AFileTheUserCannotWriteIsNotReplaced) {
    using testing::LinkShape;
    const ScanHistoryEntry earlier = entryAt("/r", kBase);
    const ScanHistoryEntry scan = entryAt("/scanned", kBase + 1h);
    const std::string before = historyBytes({earlier});
    const std::string after = historyBytes({earlier, scan});
    for (const LinkShape shape : {LinkShape::plain, LinkShape::absolute}) {
        for (const testing::UserFileMode& c : testing::kUserFileModes) {
            SCOPED_TRACE(std::string(c.what) + (shape == LinkShape::plain ? ", plain" : ", through a link"));
            testing::TempDir own;
            const testing::LinkedFile file =
                testing::makeLinkedFile(own, "data/Tarnwick", "scan-history.json", shape, before, c.mode);
            // Must be in place before the append and last until the checks are done. It is
            // declared after own and is therefore destroyed before it.
            const testing::ReadOnlyFolder closed(file, c.readOnlyFolder);
            ScanHistoryStore store(own / "data/Tarnwick", 200);
            const auto written = store.append(scan);
            if (c.written) {
                EXPECT_TRUE(written.ok()) << written.error().message;
                EXPECT_EQ(testing::checkWrittenThroughLink(file, after, c.mode), "");
                continue;
            }
            // Handled apart because error() has a meaning only for a failed result; the loop then
            // goes on with the other modes.
            if (written.ok()) {
                ADD_FAILURE() << "the write succeeded";
                continue;
            }
            EXPECT_EQ(written.error().errorNumber, EACCES) << written.error().message;
            EXPECT_EQ(testing::checkWrittenThroughLink(file, before, c.mode), "");
        }
    }
}

TEST_F(ScanHistoryTest, ConcurrentAppendsLoseNothing) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 8;
    // Another program appends at the same time. It is forked before any thread
    // starts, so that it inherits no descriptor of a lock held by a thread.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ScanHistoryStore store(folder(), 1000);
        bool ok = true;
        for (int index = 0; index < kPerThread; ++index) {
            // append stands on the left of &&, so it still runs after an earlier failure and the
            // child makes its full number of attempts.
            ok = store.append(entryAt("/child", kBase)).ok() && ok;
        }
        // Leaves at once with the result as exit status. Returning would carry on with the test in
        // the child and destroy its copy of the fixture, whose folder the parent is still using.
        _exit(ok ? 0 : 1);
    }
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The loop variable is captured by value: a reference would follow the counter while the
        // thread is running.
        threads.emplace_back([&, thread] {
            // Separate stores: only the file lock stands between them.
            ScanHistoryStore store(folder(), 1000);
            for (int index = 0; index < kPerThread; ++index) {
                ASSERT_TRUE(store.append(entryAt("/t" + std::to_string(thread), kBase)).ok());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ScanHistoryStore store(folder(), 1000);
    const auto loaded = store.load();
    // Six threads and the child append 8 entries each, (6 + 1) * 8 = 56, far below the cap of
    // 1000, so a smaller count means a lost write.
    EXPECT_EQ(loaded.size(), static_cast<std::size_t>((kThreads + 1) * kPerThread));
    // The dates are all equal, so the ids tell the entries apart; a repeated id would have
    // replaced an earlier entry.
    std::set<Uuid> ids;
    for (const auto& entry : loaded) ids.insert(entry.id);
    EXPECT_EQ(ids.size(), loaded.size());
}

TEST_F(ScanHistoryTest, RecordAddsTheFiguresOfTheRealVolume) {
    // The root is a folder that really exists, because record is given no lookup and takes the
    // capacities from the volume itself.
    testing::TreeBuilder builder(temp.path());
    builder.file("a.bin", 10);
    const ScanResult result = builder.buildResult();
    ScanHistoryStore store(folder(), 200);
    auto recorded = store.record(result, 25);
    ASSERT_TRUE(recorded.ok()) << recorded.error().message;
    ASSERT_TRUE(recorded->volumeTotalCapacity.has_value());
    ASSERT_TRUE(recorded->volumeAvailableCapacity.has_value());
    EXPECT_GT(*recorded->volumeTotalCapacity, 0);
    EXPECT_LE(*recorded->volumeAvailableCapacity, *recorded->volumeTotalCapacity);
    // record returns the entry it made, whereas append returns the whole list; the same entry must
    // be found in the file.
    EXPECT_EQ(store.load().front().id, recorded->id);
}

TEST_F(ScanHistoryTest, ClearRemovesTheFileOnly) {
    ScanHistoryStore store(folder(), 200);
    // Clearing an absent history succeeds, so callers need not check for the file first.
    EXPECT_TRUE(store.clear().ok());  // nothing there: no error, nothing created
    EXPECT_FALSE(std::filesystem::exists(folder()));
    ASSERT_TRUE(store.append(entryAt("/r", kBase)).ok());
    EXPECT_TRUE(store.clear().ok());
    EXPECT_FALSE(std::filesystem::exists(store.filePath()));
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_TRUE(store.load().empty());
}

TEST_F(ScanHistoryTest, NamesThatAreNotUtf8StillProduceAReadableFile) {
    ScanHistoryStore store(folder(), 200);
    // The bytes ff and fe cannot occur in UTF-8, while JSON text must be UTF-8. Each is stored as
    // U+FFFD, the bytes EF BF BD, so the loaded names differ from those given; the newline comes
    // back intact.
    ScanHistoryEntry entry = entryAt("/r/\xff", kBase);
    entry.topLevel[0].name = "bad\xfe\n";
    ASSERT_TRUE(store.append(entry).ok());
    const auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].rootPath, "/r/\xEF\xBF\xBD");
    EXPECT_EQ(loaded[0].topLevel[0].name, "bad\xEF\xBF\xBD\n");
}

TEST(ScanHistoryStoreTest, DefaultDirectoryIsTheSupportFolder) {
    ::setenv("XDG_DATA_HOME", "/data/", 1);
    // The trailing slash of the variable does not lead to a double slash in the path.
    EXPECT_EQ(ScanHistoryStore::defaultDirectory(), "/data/Tarnwick");
    ::setenv("XDG_DATA_HOME", "rel", 1);
    ::setenv("HOME", "/home/ana", 1);
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share below HOME.
    EXPECT_EQ(ScanHistoryStore::defaultDirectory(), "/home/ana/.local/share/Tarnwick");
}

}  // namespace
}  // namespace tarnwick
