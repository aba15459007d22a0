#include "TarnwickCore/Store/SettingsStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/ChildProcess.h"
#include "Support/JobWait.h"
#include "Support/LinkedFiles.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/FileLock.h"
#include "TarnwickCore/Platform/Process.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A delay no test run reaches: writes happen only when a test asks for them.
constexpr std::chrono::milliseconds kNever = std::chrono::hours(1);

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsStoreWriterTest : public ::testing::Test {
  protected:
    std::string file() const { return temp.path() + "/config/settings.json"; }

    // The file as another program sees it: read by /bin/cat in a child process.
    json readByAnotherProcess() const {
        const auto outcome = platform::runProcess("/bin/cat", {file()}, {});
        if (!outcome || outcome->status != 0) return nullptr;
        return json::parse(outcome->standardOutput, nullptr, false);
    }

    testing::TempDir temp;
};

TEST_F(SettingsStoreWriterTest, ABurstOfAssignmentsIsReadAtOnceAndWrittenTogether) {
    SettingsStore store(file(), kNever);
    for (int round = 0; round < 200; ++round) {
        store.set("k" + std::to_string(round % 10), round);
        // Every read of the store sees the assignment at once.
        ASSERT_EQ(store.integerValue("k" + std::to_string(round % 10)), round);
    }
    store.remove("k0");
    EXPECT_FALSE(store.storedValue("k0"));
    EXPECT_EQ(store.storedObject().size(), 9u);
    EXPECT_EQ(store.writeCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file()));

    ASSERT_TRUE(store.flush().ok());
    EXPECT_EQ(store.writeCount(), 1u);
    json expected = json::object();
    for (int key = 1; key < 10; ++key) expected["k" + std::to_string(key)] = 190 + key;
    EXPECT_EQ(readByAnotherProcess(), expected);
    // Nothing waiting: a flush writes nothing more.
    ASSERT_TRUE(store.flush().ok());
    EXPECT_EQ(store.writeCount(), 1u);
}

TEST_F(SettingsStoreWriterTest, TheWriterWritesByItselfShortlyAfterTheLastAssignment) {
    constexpr auto kDelay = 200ms;
    SettingsStore store(file(), kDelay);
    // Assignments spaced a little apart, each long enough for a write: a
    // writer that did not wait out the delay would write most of them one by
    // one. One that waits writes at most once per delay while the burst
    // lasts (its first write comes a delay after the first assignment), then
    // once for what came last; the burst's span is measured around it.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 50; ++round) {
        store.set("burst", round);
        std::this_thread::sleep_for(2ms);
    }
    const auto span = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(testing::waitUntil([&] { return store.writeCount() >= 1; }));
    ASSERT_TRUE(store.flush().ok());
    // A second store (its own cache) and another program see the last value.
    EXPECT_EQ(SettingsStore(file()).integerValue("burst"), 49);
    EXPECT_EQ(readByAnotherProcess(), json({{"burst", 49}}));
    const auto delaysInSpan = static_cast<std::size_t>(span / kDelay);
    EXPECT_LE(store.writeCount(), delaysInSpan + 1)
        << "the burst took " << std::chrono::duration<double>(span).count() << " s";
}

TEST_F(SettingsStoreWriterTest, FlushAsyncWritesWithoutWaitingForTheDelay) {
    SettingsStore store(file(), kNever);
    store.set("a", "x");
    store.flushAsync();
    ASSERT_TRUE(testing::waitUntil([&] { return store.writeCount() >= 1; }));
    EXPECT_EQ(store.writeCount(), 1u);
    EXPECT_EQ(readByAnotherProcess(), json({{"a", "x"}}));
}

TEST_F(SettingsStoreWriterTest, TheDestructorWritesWhatIsWaiting) {
    {
        SettingsStore store(file(), kNever);
        store.set("kept", true);
        store.set("gone", 1);
        store.remove("gone");
    }
    EXPECT_EQ(readByAnotherProcess(), json({{"kept", true}}));
}

TEST_F(SettingsStoreWriterTest, AFailedWriteIsReportedKeptInMemoryAndRetried) {
    // A folder in the file's place cannot be read as settings (even by root).
    std::filesystem::create_directories(file());
    SettingsStore store(file(), kNever);
    store.set("theme", "dark");
    const auto failed = store.flush();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().errorNumber, EISDIR);
    ASSERT_TRUE(store.lastWriteError().has_value());
    EXPECT_EQ(store.lastWriteError()->errorNumber, EISDIR);
    EXPECT_EQ(store.lastWriteError()->message.rfind("Could not save the settings (", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(file()));  // never replaced
    EXPECT_EQ(store.stringValue("theme"), "dark");       // still assigned
    EXPECT_EQ(store.writeCount(), 0u);

    // Once the obstacle is gone the next flush writes the kept value.
    std::filesystem::remove(file());
    store.set("depth", 3);
    ASSERT_TRUE(store.flush().ok());
    EXPECT_FALSE(store.lastWriteError().has_value());
    EXPECT_EQ(readByAnotherProcess(), json({{"depth", 3}, {"theme", "dark"}}));
}

TEST_F(SettingsStoreWriterTest, ValuesWrittenByAnotherStoreMeanwhileAreKept) {
    SettingsStore mine(file(), kNever);
    SettingsStore theirs(file(), kNever);
    mine.set("mine", 1);
    theirs.set("theirs", 2);
    ASSERT_TRUE(theirs.flush().ok());
    ASSERT_TRUE(mine.flush().ok());
    EXPECT_EQ(readByAnotherProcess(), json({{"mine", 1}, {"theirs", 2}}));
    // Each store reads the other's value from the file.
    EXPECT_EQ(mine.integerValue("theirs"), 2);
}

TEST_F(SettingsStoreWriterTest, SubscribersHearTheKeyOnTheAssigningThread) {
    SettingsStore store(file(), kNever);
    std::vector<std::pair<std::string, std::thread::id>> heard;
    store.subscribe([&](std::string_view key) {
        heard.emplace_back(key, std::this_thread::get_id());
        // The assignment is visible to the subscriber.
        EXPECT_EQ(store.storedValue(key).has_value(), key != "a" || heard.size() == 1);
    });
    store.set("a", 1);
    store.remove("missing");  // nothing to remove: nobody hears
    store.remove(std::vector<std::string>{"a", "missing"});
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, "a");
    EXPECT_EQ(heard[1].first, "a");
    EXPECT_EQ(heard[0].second, std::this_thread::get_id());
}

// The program's own notes never replace a file the store did not read: they
// stay in memory (reads see them), and a flush of them alone succeeds
// without a write. The user's change then goes as it always did: over an
// undecodable file after keeping it aside (its path told), never over one
// that cannot be read at all. Over a file that reads, the notes are written.
TEST_F(SettingsStoreWriterTest, BookkeepingNeverReplacesAFileTheStoreDidNotRead) {
    using Origin = SettingsStore::Origin;
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        bool read;      // the store reads the file
        bool keptAside; // the user's change keeps it aside (else it fails)
    } cases[] = {
        {"a valid file", [](const std::string& path) { writeText(path, "{\"theme\": \"dark\"}"); }, true, false},
        {"not JSON", [](const std::string& path) { writeText(path, "{oops"); }, false, true},
        {"over the limit",
         [](const std::string& path) { writeText(path, "{\"x\": \"" + std::string(1 << 20, '0') + "\"}"); }, false,
         true},
        {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir own;
        const std::string path = own / "settings.json";
        c.make(path);
        const auto before = platform::fileStamp(path);
        SettingsStore store(path, kNever);
        store.set("lastScanPath", "/scanned", Origin::bookkeeping);
        store.remove("theme", Origin::bookkeeping);
        ASSERT_TRUE(store.flush().ok());
        EXPECT_EQ(store.stringValue("lastScanPath"), "/scanned");
        EXPECT_FALSE(store.lastKeptAside());
        if (c.read) {
            EXPECT_EQ(json::parse(readText(path)), json({{"lastScanPath", "/scanned"}}));
            continue;
        }
        EXPECT_EQ(platform::fileStamp(path), before);
        EXPECT_EQ(store.writeCount(), 0u);

        store.set("depth", 6);
        const auto written = store.flush();
        EXPECT_EQ(written.ok(), c.keptAside);
        if (!c.keptAside) {
            EXPECT_TRUE(std::filesystem::is_directory(path));
            continue;
        }
        ASSERT_TRUE(store.lastKeptAside());
        EXPECT_TRUE(store.lastKeptAside()->starts_with(path + ".corrupt-"));
        EXPECT_EQ(platform::fileStamp(*store.lastKeptAside())->inode, before->inode);
        EXPECT_EQ(json::parse(readText(path)), json({{"depth", 6}, {"lastScanPath", "/scanned"}}));
    }
}

// Where /proc is not mounted (in a child whose mount namespace covers it),
// the store reads the user's file: a scan's bookkeeping and then a change of
// the user's are written over it with every other key kept.
TEST(SettingsStoreWithoutProcTest, AScanAndASettingsChangeKeepEveryKey) {
    using Origin = SettingsStore::Origin;
    testing::TempDir own;
    const std::string path = own / "settings.json";
    const json users = {{"excludedPaths", {"/home/u/vm", "/home/u/.cache"}},
                        {"theme", "dark"},
                        {"treemapDepth", 6},
                        {"cleanupRules", {{{"id", "old-videos"}, {"olderThanDays", 365}}}}};
    writeText(path, users.dump(2));
    const testing::ChildRun run = testing::runWithoutProc([&]() -> std::string {
        SettingsStore store(path, kNever);
        if (store.stringValue("theme") != "dark") return "the store did not read the file";
        store.set("lastScanPath", "/home/u", Origin::bookkeeping);
        if (!store.flush().ok()) return "the bookkeeping write failed";
        json expected = users;
        expected["lastScanPath"] = "/home/u";
        if (json::parse(readText(path), nullptr, false) != expected) return "after the scan: " + readText(path);
        store.set("theme", "light");
        const auto written = store.flush();
        if (!written.ok()) return "the change failed: " + written.error().message;
        expected["theme"] = "light";
        if (json::parse(readText(path), nullptr, false) != expected) return "after the change: " + readText(path);
        return "";
    });
    if (!run.setUp) GTEST_SKIP() << "no right to make a mount namespace without /proc";
    EXPECT_EQ(run.failure, "");
}

// A settings file whose name is a symbolic link (a dotfile manager's) is
// written through the link, which stays: the file it leads to gets the new
// settings and keeps its own mode. Where that file cannot be written (a
// read-only store of links) or there is none, the write fails as any failed
// write, nothing is replaced and the change stays in memory. With /proc and
// without it.
TEST(SettingsStoreLinkTest, AFileThatIsALinkIsWrittenThroughIt) {
    using testing::LinkShape;
    const struct {
        const char* what;
        LinkShape shape;
        bool readOnlyTarget = false;
        int errorNumber = 0;        // 0: written
        bool undecodable = false;  // the file holds no settings: kept aside first
    } cases[] = {
        {"an absolute link", LinkShape::absolute},
        {"a relative link", LinkShape::relative},
        {"a chain of relative links", LinkShape::chain},
        {"a link into a read-only store", LinkShape::absolute, true, EROFS},
        {"a dangling link", LinkShape::dangling, false, ENOENT},
        // Kept aside as a second name of the file (a hard link)...
        {"a link to an undecodable file", LinkShape::chain, false, 0, true},
        // ... or as a copy, where the file lies on another mount.
        {"a link to an undecodable file in a read-only store", LinkShape::absolute, true, EROFS, true},
    };
    const std::string settings = json({{"depth", 3}}).dump(2) + "\n";
    const std::string undecodable = "{\"depth\": 3,";
    for (const auto& c : cases) {
        for (const bool withoutProc : {false, true}) {
            if (c.readOnlyTarget && withoutProc) continue;
            SCOPED_TRACE(std::string(c.what) + (withoutProc ? ", without /proc" : ""));
            testing::TempDir own;
            const std::string before = c.undecodable ? undecodable : settings;
            const std::string after =
                (c.undecodable ? json({{"theme", "light"}}) : json({{"depth", 3}, {"theme", "light"}})).dump(2) + "\n";
            const testing::LinkedFile file =
                testing::makeLinkedFile(own, "config/Tarnwick", "settings.json", c.shape, before, 0640);
            const auto body = [&]() -> std::string {
                SettingsStore store(file.link, kNever);
                store.set("theme", "light");
                const auto written = store.flush();
                if (c.undecodable) {
                    // Beside the link, holding what the file held.
                    const auto aside = store.lastKeptAside();
                    if (!aside || !aside->starts_with(file.link + ".corrupt-")) return "not kept aside beside the link";
                    if (testing::readWhole(*aside) != undecodable) return "kept aside: " + testing::readWhole(*aside);
                }
                if (c.errorNumber == 0) {
                    if (!written.ok()) return "the write failed: " + written.error().message;
                    return testing::checkWrittenThroughLink(file, after, 0640);
                }
                if (written.ok()) return "the write succeeded";
                if (written.error().errorNumber != c.errorNumber) return "failed with " + written.error().message;
                if (!store.lastWriteError()) return "the failure is not reported";
                if (store.stringValue("theme") != "light") return "the change is not kept in memory";
                return testing::checkWrittenThroughLink(file, before, 0640);
            };
            const testing::ChildRun run =
                c.readOnlyTarget ? testing::runWithReadOnlyFolder(std::filesystem::path(file.target).parent_path(), body)
                : withoutProc    ? testing::runWithoutProc(body)
                                 : testing::ChildRun{true, body()};
            if (!run.setUp) {
                std::cout << c.what << ": skipped, no right to make a mount namespace here\n";
                continue;
            }
            EXPECT_EQ(run.failure, "");
        }
    }
}

// A write sweeps only the leftovers of its own file's earlier writes: the
// folder it writes in may be the user's (a dotfiles repository, the home),
// where files of theirs may merely look like temporaries.
TEST(SettingsStoreLinkTest, AWriteSweepsOnlyItsOwnLeftovers) {
    using testing::LinkShape;
    const std::string before = json({{"depth", 3}}).dump(2) + "\n";
    const std::string after = json({{"depth", 3}, {"theme", "light"}}).dump(2) + "\n";
    for (const LinkShape shape : {LinkShape::plain, LinkShape::absolute, LinkShape::chain}) {
        SCOPED_TRACE(static_cast<int>(shape));
        testing::TempDir own;
        const testing::LinkedFile file =
            testing::makeLinkedFile(own, "config/Tarnwick", "settings.json", shape, before, 0640);
        const testing::PlantedTemporaries planted = testing::plantStaleTemporaries(file);
        SettingsStore store(file.link, kNever);
        store.set("theme", "light");
        ASSERT_TRUE(store.flush().ok());
        EXPECT_EQ(testing::checkOnlyOwnTemporarySwept(planted), "");
        EXPECT_EQ(testing::checkWrittenThroughLink(file, after, 0640), "");
    }
}

// What the user made read-only (the file, plain or at the end of a link, or
// the folder it lies in) is never replaced, root or not: the write fails as
// any failed write, is reported, and the change stays in memory. A file that
// is replaced keeps its mode.
TEST(SettingsStoreLinkTest, AFileTheUserCannotWriteIsNotReplaced) {
    using testing::LinkShape;
    const std::string before = json({{"depth", 3}}).dump(2) + "\n";
    const std::string after = json({{"depth", 3}, {"theme", "light"}}).dump(2) + "\n";
    for (const LinkShape shape : {LinkShape::plain, LinkShape::absolute}) {
        for (const testing::UserFileMode& c : testing::kUserFileModes) {
            SCOPED_TRACE(std::string(c.what) + (shape == LinkShape::plain ? ", plain" : ", through a link"));
            testing::TempDir own;
            const testing::LinkedFile file =
                testing::makeLinkedFile(own, "config/Tarnwick", "settings.json", shape, before, c.mode);
            const testing::ReadOnlyFolder closed(file, c.readOnlyFolder);
            SettingsStore store(file.link, kNever);
            store.set("theme", "light");
            const auto written = store.flush();
            if (c.written) {
                EXPECT_TRUE(written.ok()) << written.error().message;
                EXPECT_EQ(testing::checkWrittenThroughLink(file, after, c.mode), "");
                continue;
            }
            if (written.ok()) {
                ADD_FAILURE() << "the write succeeded";
                continue;
            }
            EXPECT_EQ(written.error().errorNumber, EACCES) << written.error().message;
            EXPECT_TRUE(store.lastWriteError().has_value());
            EXPECT_EQ(store.stringValue("theme"), "light");
            EXPECT_EQ(testing::checkWrittenThroughLink(file, before, c.mode), "");
        }
    }
}

// The undecodable file is the one the store replaces whatever its mode: it is
// first kept under its second name, as it was.
TEST(SettingsStoreLinkTest, AReadOnlyUndecodableFileIsKeptAsideAndReplaced) {
    testing::TempDir own;
    const testing::LinkedFile file =
        testing::makeLinkedFile(own, "config/Tarnwick", "settings.json", testing::LinkShape::plain, "{", 0444);
    SettingsStore store(file.link, kNever);
    store.set("theme", "light");
    ASSERT_TRUE(store.flush().ok());
    const auto aside = store.lastKeptAside();
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(testing::readWhole(*aside), "{");
    EXPECT_EQ(json::parse(readText(file.link)), json({{"theme", "light"}}));
}

// A file that is there but cannot be read holds settings the store cannot
// see, not none: after a good read its values stand while the file cannot be
// read, and each read tries the file again, so that it is read once it can
// be. A file over the limit is undecodable and reads as empty, as documented.
TEST(SettingsStoreUnreadableTest, AFileThatCannotBeReadKeepsTheValuesLastRead) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> spoil;
        std::optional<std::string> theme;  // what a read answers meanwhile
    } cases[] = {
        {"a folder in its place",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "dark"},
        {"over the limit",
         [](const std::string& path) { writeText(path, "{\"x\": \"" + std::string(1 << 20, '0') + "\"}"); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir own;
        const std::string path = own / "settings.json";
        writeText(path, "{\"theme\": \"dark\"}");
        SettingsStore store(path, kNever);
        ASSERT_EQ(store.stringValue("theme"), "dark");
        c.spoil(path);
        EXPECT_EQ(store.stringValue("theme"), c.theme);
        EXPECT_EQ(store.stringValue("theme"), c.theme);
        std::filesystem::remove_all(path);
        writeText(path, "{\"theme\": \"light\"}");
        EXPECT_EQ(store.stringValue("theme"), "light");
    }
}

}  // namespace
}  // namespace tarnwick
