// Tests of the runner with injected services: exit codes and the split between
// standard output and standard error, path expansion, and the snapshot
// commands over a real store in a temporary folder with a fake scanner.
#include "TarnwickCLIKit/CLIRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCLIKit/CLICommand.h"

namespace tarnwick {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TreeBuilder;

// /r: docs/a.txt (20 MB on disk), b.bin (3 MB on disk).
ScanResult sampleScan() {
    TreeBuilder builder("/r");
    builder.file("docs/a.txt", 19'999'000, {.allocatedSize = 20'000'000});
    builder.file("b.bin", 2'999'000, {.allocatedSize = 3'000'000});
    return builder.buildResult();
}

// A fake scanner that records the paths it was asked for, and a real store
// in a temporary folder.
class RunnerTest : public ::testing::Test {
  protected:
    CLIResult run(std::vector<std::string> arguments) {
        return CLIRunner::run(arguments, services);
    }

    std::vector<ScanSnapshot> storedSnapshots() {
        auto store = SnapshotStore::open(folder.path() + "/Snapshots");
        EXPECT_TRUE(store.ok());
        auto listed = (*store)->list();
        EXPECT_TRUE(listed.ok());
        return listed.ok() ? *listed : std::vector<ScanSnapshot>{};
    }

    void store(const ScanSnapshot& snapshot) {
        auto opened = SnapshotStore::open(folder.path() + "/Snapshots");
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE((*opened)->save(snapshot).ok());
    }

    TempDir folder;
    std::vector<std::string> scannedPaths;
    int storeOpenings = 0;
    std::function<Result<ScanResult, std::string>(const std::string&)> scanner =
        [](const std::string&) -> Result<ScanResult, std::string> { return sampleScan(); };
    CLIServices services{[this](const std::string& path) {
                             scannedPaths.push_back(path);
                             return scanner(path);
                         },
                         [this]() -> Result<std::shared_ptr<SnapshotStore>, std::string> {
                             ++storeOpenings;
                             auto store = SnapshotStore::open(folder.path() + "/Snapshots");
                             if (!store) return fail(store.error().message);
                             return *store;
                         }};
};

TEST_F(RunnerTest, UsageErrorsExitTwoWithTheMessageOnStandardErrorOnly) {
    EXPECT_EQ(run({}),
              (CLIResult{2, "", "tarnwick: no command given\nSee `tarnwick --help` for usage.\n"}));
    EXPECT_EQ(run({"scan", "/a", "--top"}),
              (CLIResult{2, "",
                         "tarnwick: --top needs a non-negative integer\n"
                         "See `tarnwick --help` for usage.\n"}));
    EXPECT_TRUE(scannedPaths.empty());
}

TEST_F(RunnerTest, HelpPrintsTheUsageTextOnStandardOutput) {
    for (const char* help : {"--help", "-h", "help"})
        EXPECT_EQ(run({help}), (CLIResult{0, std::string(cliUsageText()), ""})) << help;
}

TEST_F(RunnerTest, ScanFailuresExitOneWithOneNewline) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/nope does not exist.", "/nope does not exist.\n"},
        {"already ends\n", "already ends\n"},
        {"", "\n"},
        {"/a\x1b[31m is not a folder.", "/a\\x1B[31m is not a folder.\n"},
    };
    for (const auto& [message, shown] : cases) {
        scanner = [message = message](const std::string&) -> Result<ScanResult, std::string> {
            return fail(message);
        };
        EXPECT_EQ(run({"scan", "/x", "--json"}), (CLIResult{1, "", shown})) << message;
    }
}

TEST_F(RunnerTest, ScanPrintsTheListingInEachFormat) {
    const CLIResult human = run({"scan", "/r"});
    EXPECT_EQ(human, (CLIResult{0, "20 MB  87.0%  docs\n3 MB  13.0%  b.bin\n23 MB  total\n", ""}));

    const CLIResult csv = run({"scan", "/r", "--csv", "--size-mode", "apparent", "--top", "1"});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.standardError, "");
    EXPECT_EQ(csv.standardOutput,
              "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n"
              "docs,/r/docs,true,19999000,20000000,20000000,0.8695973562918514\n");

    const CLIResult json = run({"scan", "/r", "--json", "--depth", "0"});
    EXPECT_EQ(json.exitCode, 0);
    const auto parsed = nlohmann::json::parse(json.standardOutput);
    EXPECT_EQ(parsed.at("version"), 1);
    EXPECT_EQ(parsed.at("sizeMode"), "allocated");
    EXPECT_EQ(parsed.at("total"), 23'000'000);
    EXPECT_EQ(parsed.at("children"), nlohmann::json::array());
}

TEST_F(RunnerTest, ExpandsTildesAndMakesRelativePathsAbsolute) {
    ASSERT_EQ(::setenv("HOME", "/home/tester", 1), 0);
    const std::string cwd = std::filesystem::current_path().string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"~", "/home/tester"},
        {"~/Music", "/home/tester/Music"},
        {"~root", "/root"},
        {"~root/x", "/root/x"},
        {"/abs/~", "/abs/~"},
        {"rel/dir", cwd + "/rel/dir"},
        {"~no-such-user-here/x", cwd + "/~no-such-user-here/x"},
    };
    for (const auto& [typed, expected] : cases) {
        scannedPaths.clear();
        EXPECT_EQ(run({"scan", typed}).exitCode, 0);
        EXPECT_EQ(scannedPaths, std::vector<std::string>{expected}) << typed;
    }
}

TEST_F(RunnerTest, SnapshotSaveStoresAndReportsTheSnapshot) {
    const CLIResult saved = run({"snapshot", "save", "/r"});
    ASSERT_EQ(saved.exitCode, 0) << saved.standardError;
    EXPECT_EQ(saved.standardError, "");
    const auto snapshots = storedSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(saved.standardOutput,
              "Saved snapshot " + snapshots[0].id.text() + "\n/r\n23 MB on disk\n");
    // Depth 4, minimum 1,000,000: the root and both children.
    EXPECT_EQ(snapshots[0].minimumSize, 1'000'000);
    EXPECT_EQ(snapshots[0].entries.size(), 4u);

    // Date the first one back: dates keep whole seconds, and the order of
    // snapshots taken within one second is by id.
    ScanSnapshot first = snapshots[0];
    first.createdAt -= std::chrono::hours(24);
    store(first);

    const CLIResult json = run({"snapshot", "save", "--json", "/r"});
    ASSERT_EQ(json.exitCode, 0);
    const auto object = nlohmann::json::parse(json.standardOutput);
    EXPECT_EQ(object.size(), 9u);
    EXPECT_EQ(object.at("version"), 1);
    EXPECT_EQ(object.at("rootPath"), "/r");
    EXPECT_EQ(object.at("totalAllocatedSize"), 23'000'000);
    EXPECT_EQ(object.at("totalSize"), 22'998'000);
    EXPECT_EQ(object.at("totalFiles"), 2);
    EXPECT_EQ(object.at("entryCount"), 4);
    // The newest snapshot is listed first.
    const auto listed = storedSnapshots();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id.text(), object.at("id"));
}

TEST_F(RunnerTest, SnapshotSaveScansFirstAndStoresNothingOnFailure) {
    scanner = [](const std::string& path) -> Result<ScanResult, std::string> {
        return fail(path + " does not exist.");
    };
    EXPECT_EQ(run({"snapshot", "save", "/gone"}), (CLIResult{1, "", "/gone does not exist.\n"}));
    EXPECT_EQ(storeOpenings, 0);

    scanner = [](const std::string&) -> Result<ScanResult, std::string> { return sampleScan(); };
    services.snapshotStore = []() -> Result<std::shared_ptr<SnapshotStore>, std::string> {
        return fail(std::string("The snapshot folder /x could not be created: Permission denied."));
    };
    EXPECT_EQ(
        run({"snapshot", "save", "/r"}),
        (CLIResult{1, "", "The snapshot folder /x could not be created: Permission denied.\n"}));
    EXPECT_EQ(scannedPaths.size(), 2u);
}

TEST_F(RunnerTest, SnapshotListNamesEachSkippedFileOnStandardError) {
    const std::string dir = folder.path() + "/Snapshots/";
    ASSERT_EQ(SnapshotStore::open(dir).ok(), true);
    ScanSnapshot kept(*Uuid::parse("22222222-0000-4000-8000-000000000000"),
                      Date(std::chrono::seconds(1'700'000'000)), "/home/ann", 5, 1'500'000, 1,
                      {ScanSnapshot::Entry("", 5, 1'500'000, 1, true)}, 1'000'000);
    folder.write("Snapshots/bad\nname.json", "{");
    folder.write("Snapshots/copy.json", kept.encode());
    const std::string skipped = "Skipped bad\\nname.json: it is not a snapshot file.\n";
    // With nothing listed the output still says so; the files go to standard error.
    EXPECT_EQ(run({"snapshot", "list"}),
              (CLIResult{0, "22222222-0000-4000-8000-000000000000  2023-11-14T22:13:20Z  2 MB  /home/ann\n", skipped}));
    store(kept);
    const std::string both = skipped + "Skipped copy.json: it is a duplicate of "
                                       "22222222-0000-4000-8000-000000000000.json (snapshot "
                                       "22222222-0000-4000-8000-000000000000).\n";
    EXPECT_EQ(run({"snapshot", "list"}).standardError, both);
    EXPECT_EQ(run({"snapshot", "list", "--json"}).standardError, both);
    ASSERT_TRUE(SnapshotStore::open(dir).value()->deleteSnapshot(kept.id).ok());
    EXPECT_EQ(run({"snapshot", "list"}), (CLIResult{0, "No snapshots.\n", skipped}));
}

TEST_F(RunnerTest, SnapshotListPrintsEachSnapshotOrSaysThereAreNone) {
    EXPECT_EQ(run({"snapshot", "list"}), (CLIResult{0, "No snapshots.\n", ""}));
    EXPECT_EQ(run({"snapshot", "list", "--json"}),
              (CLIResult{0, "{\n  \"entries\": [],\n  \"version\": 1\n}\n", ""}));

    ScanSnapshot older(*Uuid::parse("22222222-0000-4000-8000-000000000000"),
                       Date(std::chrono::seconds(1'700'000'000)), "/home/ann", 5, 1'500'000, 1,
                       {ScanSnapshot::Entry("", 5, 1'500'000, 1, true)}, 1'000'000);
    ScanSnapshot newer(*Uuid::parse("11111111-0000-4000-8000-000000000000"),
                       Date(std::chrono::seconds(1'700'086'400)), "/srv/new\nline", 0, 0, 0, {}, 0);
    store(older);
    store(newer);
    EXPECT_EQ(run({"snapshot", "list"}),
              (CLIResult{0,
                         "11111111-0000-4000-8000-000000000000  2023-11-15T22:13:20Z  0 bytes  "
                         "/srv/new\\nline\n"
                         "22222222-0000-4000-8000-000000000000  2023-11-14T22:13:20Z  2 MB  "
                         "/home/ann\n",
                         ""}));
    const auto json = nlohmann::json::parse(run({"snapshot", "list", "--json"}).standardOutput);
    EXPECT_EQ(json.at("entries").size(), 2u);
    EXPECT_EQ(json.at("entries").at(1),
              (nlohmann::json{{"id", "22222222-0000-4000-8000-000000000000"},
                              {"createdAt", "2023-11-14T22:13:20Z"},
                              {"rootPath", "/home/ann"},
                              {"totalSize", 5},
                              {"totalAllocatedSize", 1'500'000},
                              {"totalReclaimableSize", 1'500'000},
                              {"totalFiles", 1},
                              {"entryCount", 1}}));
}

TEST_F(RunnerTest, StoreFailuresExitOne) {
    services.snapshotStore = []() -> Result<std::shared_ptr<SnapshotStore>, std::string> {
        return fail(std::string("The snapshot folder could not be located."));
    };
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"snapshot", "list"}, {"snapshot", "diff", "latest", "previous", "--json"}}) {
        EXPECT_EQ(run(arguments),
                  (CLIResult{1, "", "The snapshot folder could not be located.\n"}));
    }
}

// Two snapshots of /r a day apart with the changes of every kind.
class DiffTest : public RunnerTest {
  protected:
    static constexpr std::int64_t MB = 1'000'000;
    using Entry = ScanSnapshot::Entry;

    void SetUp() override {
        before = ScanSnapshot(
            *Uuid::parse(kBefore), Date(std::chrono::seconds(1'700'000'000)), "/r", 100 * MB,
            100 * MB, 40,
            {Entry("", 100 * MB, 100 * MB, 40, true), Entry("docs", 40 * MB, 40 * MB, 10, true),
             Entry("old", 30 * MB, 30 * MB, 10, true), Entry("gone", 15 * MB, 15 * MB, 1, false)},
            0);
        after = ScanSnapshot(
            *Uuid::parse(kAfter), Date(std::chrono::seconds(1'700'086'400)), "/r", 130 * MB,
            130 * MB, 45,
            {Entry("", 130 * MB, 130 * MB, 45, true), Entry("docs", 90 * MB, 90 * MB, 20, true),
             Entry("old", 10 * MB, 10 * MB, 5, true), Entry("new", 25 * MB, 25 * MB, 2, false)},
            0);
        store(before);
        store(after);
    }

    static constexpr const char* kBefore = "BBBBBBBB-0000-4000-8000-000000000000";
    static constexpr const char* kAfter = "AAAAAAAA-0000-4000-8000-000000000000";
    ScanSnapshot before;
    ScanSnapshot after;
};

TEST_F(DiffTest, PrintsTheChangesLargestFirst) {
    const std::string expected =
        "Before BBBBBBBB-0000-4000-8000-000000000000  /r\n"
        "After AAAAAAAA-0000-4000-8000-000000000000  /r\n"
        "Changes of at least 10 MB (allocated size):\n"
        "+50 MB  grew  docs\n"
        "+30 MB  grew  (root)\n"
        "+25 MB  added  new\n"
        "-20 MB  shrank  old\n"
        "-15 MB  removed  gone\n"
        "Total change: +30 MB\n";
    EXPECT_EQ(run({"snapshot", "diff", "previous", "latest"}), (CLIResult{0, expected, ""}));
    EXPECT_EQ(run({"snapshot", "diff", "bbbb", "AAAA"}), (CLIResult{0, expected, ""}));
}

TEST_F(DiffTest, ComparesInTheOrderGivenAndWithItself) {
    const CLIResult reversed = run({"snapshot", "diff", "latest", "previous"});
    EXPECT_THAT(reversed.standardOutput, HasSubstr("-50 MB  shrank  docs\n"));
    EXPECT_THAT(reversed.standardOutput, HasSubstr("+15 MB  added  gone\n"));
    EXPECT_THAT(reversed.standardOutput, HasSubstr("Total change: -30 MB\n"));

    EXPECT_EQ(run({"snapshot", "diff", "latest", "latest"}),
              (CLIResult{0,
                         "Before AAAAAAAA-0000-4000-8000-000000000000  /r\n"
                         "After AAAAAAAA-0000-4000-8000-000000000000  /r\n"
                         "No changes of at least 10 MB.\n"
                         "Total change: 0 bytes\n",
                         ""}));
}

TEST_F(DiffTest, WritesTheComparisonAsJson) {
    const CLIResult result = run({"snapshot", "diff", "previous", "latest", "--json"});
    ASSERT_EQ(result.exitCode, 0);
    const auto json = nlohmann::json::parse(result.standardOutput);
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_EQ(json.at("rootsMatch"), true);
    EXPECT_EQ(json.at("sizeMode"), "allocated");
    EXPECT_EQ(json.at("totalChange"), 30 * MB);
    EXPECT_EQ(json.at("before"), (nlohmann::json{{"id", kBefore}, {"rootPath", "/r"}}));
    EXPECT_EQ(json.at("after"), (nlohmann::json{{"id", kAfter}, {"rootPath", "/r"}}));
    ASSERT_EQ(json.at("changes").size(), 5u);
    EXPECT_EQ(json.at("changes").at(1), (nlohmann::json{{"path", ""},
                                                        {"kind", "grew"},
                                                        {"before", 100 * MB},
                                                        {"after", 130 * MB},
                                                        {"delta", 30 * MB},
                                                        {"isNested", false}}));
    // 0.8 x 25 MB is within the root's 30 MB of growth.
    EXPECT_EQ(json.at("changes").at(2).at("path"), "new");
    EXPECT_EQ(json.at("changes").at(2).at("isNested"), true);
    EXPECT_EQ(json.at("changes").at(0).at("isNested"), false);
}

TEST_F(DiffTest, SaysWhenTheRootsDiffer) {
    ScanSnapshot elsewhere = after;
    elsewhere.id = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000000");
    elsewhere.rootPath = "/elsewhere";
    elsewhere.createdAt += std::chrono::hours(1);
    store(elsewhere);
    const CLIResult result = run({"snapshot", "diff", "bbbbbbbb", "latest"});
    EXPECT_THAT(result.standardOutput,
                StartsWith("Before BBBBBBBB-0000-4000-8000-000000000000  /r\n"
                           "After CCCCCCCC-0000-4000-8000-000000000000  /elsewhere\n"
                           "These snapshots were captured from different roots.\n"
                           "Changes of at least 10 MB (allocated size):\n"));
    const auto json = nlohmann::json::parse(
        run({"snapshot", "diff", "bbbbbbbb", "latest", "--json"}).standardOutput);
    EXPECT_EQ(json.at("rootsMatch"), false);
}

TEST_F(DiffTest, UnresolvedReferencesExitOneBeforeLookingFurther) {
    EXPECT_EQ(run({"snapshot", "diff", "", "latest"}),
              (CLIResult{1, "", "No snapshot matches ''.\n"}));
    EXPECT_EQ(run({"snapshot", "diff", "latest", "dddd"}),
              (CLIResult{1, "", "No snapshot matches 'dddd'.\n"}));
    ScanSnapshot twin = after;
    twin.id = *Uuid::parse("AAAAAAAA-1111-4000-8000-000000000000");
    store(twin);
    EXPECT_EQ(run({"snapshot", "diff", "aaaa", "zzz"}),
              (CLIResult{1, "",
                         "Snapshot prefix 'aaaa' matches more than one snapshot: "
                         "AAAAAAAA-0000-4000-8000-000000000000, "
                         "AAAAAAAA-1111-4000-8000-000000000000.\n"}));
}

TEST_F(RunnerTest, KeywordDiffsNeedStoredSnapshots) {
    EXPECT_EQ(run({"snapshot", "diff", "latest", "previous"}),
              (CLIResult{1, "", "No snapshots are stored.\n"}));
    ASSERT_EQ(run({"snapshot", "save", "/r"}).exitCode, 0);
    EXPECT_EQ(run({"snapshot", "diff", "latest", "previous"}),
              (CLIResult{1, "",
                         "There is no previous snapshot. `previous` is the second newest, so at "
                         "least two snapshots have to be stored.\n"}));
}

TEST_F(RunnerTest, AnExceptionFromAServiceBecomesARuntimeFailure) {
    scanner = [](const std::string&) -> Result<ScanResult, std::string> {
        throw std::runtime_error("out of luck");
    };
    EXPECT_EQ(run({"scan", "/r"}),
              (CLIResult{1, "", "tarnwick: the command failed: out of luck\n"}));
}

}  // namespace
}  // namespace tarnwick
