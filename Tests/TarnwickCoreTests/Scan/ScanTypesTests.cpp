/*
 * Checks the small value types that a scan passes around, and the result object that owns the node
 * tree. The plain types are built by hand, compared, and in part sent through JSON and back, with
 * distinct values so that a swapped or forgotten field shows up. The result tests build trees with
 * TreeBuilder and look at what copies of one result share: the root, the serial and the effect of
 * releaseTree. The lookup tests pair such a tree with a real temporary folder, because a lookup
 * has to reconcile paths on disk with nodes recorded earlier.
 */
#include "TarnwickCore/Scan/ScanTypes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TempDir;
using testing::TreeBuilder;

// ---------------------------------------------------------------------------
// SizeMode

TEST(SizeModeTest, RawValuesAndLabels) {
    struct Case {
        SizeMode mode;
        const char* raw;
        const char* label;
    };
    // The rows stand in the order of kAllSizeModes, since the loop compares by index; a new mode
    // needs its row at the same position.
    const std::vector<Case> cases = {
        {SizeMode::apparent, "apparent", "Apparent size"},
        {SizeMode::allocated, "allocated", "Size on disk"},
        {SizeMode::reclaimable, "reclaimable", "Reclaimable"},
    };
    // ASSERT, not EXPECT: the loop indexes kAllSizeModes by row number, so a shorter list would be
    // read past its end.
    ASSERT_EQ(kAllSizeModes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kAllSizeModes[i], c.mode);
        EXPECT_EQ(rawValue(c.mode), c.raw);
        EXPECT_EQ(displayName(c.mode), c.label);
        EXPECT_EQ(sizeModeFromRawValue(c.raw), c.mode);
        EXPECT_EQ(nlohmann::json(c.mode), nlohmann::json(c.raw));
        auto decoded = sizeModeFromJson(nlohmann::json(c.raw));
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(*decoded, c.mode);
    }
}

TEST(SizeModeTest, OtherTextsAreNoMode) {
    // Matching is exact. Case and a trailing space both count, so "reclaimable " is refused
    // although "reclaimable" is a mode.
    for (const char* raw : {"Apparent", "", "reclaimable ", "size", "ALLOCATED"}) {
        EXPECT_EQ(sizeModeFromRawValue(raw), std::nullopt) << '"' << raw << '"';
        EXPECT_FALSE(sizeModeFromJson(nlohmann::json(raw)).ok()) << '"' << raw << '"';
    }
    // A number and a JSON null must come back as a failed result; an exception would fail the test
    // as well.
    EXPECT_FALSE(sizeModeFromJson(nlohmann::json(1)).ok());
    EXPECT_FALSE(sizeModeFromJson(nlohmann::json()).ok());
}

// ---------------------------------------------------------------------------
// ScanOptions

TEST(ScanOptionsTest, Defaults) {
    const ScanOptions& options = ScanOptions::defaults();
    EXPECT_FALSE(options.crossFilesystemBoundaries);
    EXPECT_TRUE(options.deduplicateHardlinks);
    EXPECT_TRUE(options.descendIntoPackages);
    EXPECT_TRUE(options.excludedPaths.empty());
    EXPECT_TRUE(options.excludedNames.empty());
    EXPECT_FALSE(options.excludeHidden);
    EXPECT_TRUE(options.applySystemExclusions);
    // 2^63 - 1, the largest signed 64-bit value, a depth that no real folder tree reaches.
    EXPECT_EQ(options.maximumDepth, 9223372036854775807);
    EXPECT_EQ(options.workerCount, std::nullopt);
    // Compared exactly, without a tolerance: the default must be the very double that the literal
    // 0.1 gives.
    EXPECT_EQ(options.progressInterval, 0.1);
    EXPECT_EQ(ScanOptions{}, options);
}

TEST(ScanOptionsTest, EqualityComparesEveryFieldAndSetsAsSets) {
    // An absent worker count and a count of zero are different settings, so the optional must not
    // be collapsed into a plain number.
    ScanOptions absent;
    ScanOptions zero;
    zero.workerCount = 0;
    EXPECT_NE(absent, zero);

    ScanOptions first;
    // The same three paths in two insertion orders, so equality must not depend on the order in
    // which a set was filled.
    first.excludedPaths = {"/a", "/b", "/c"};
    ScanOptions second;
    second.excludedPaths = {"/c", "/a", "/b"};
    EXPECT_EQ(first, second);
    // "/a" is already among the excluded paths; as an excluded name it is a different setting and
    // makes the options differ.
    second.excludedNames = {"/a"};
    EXPECT_NE(first, second);

    ScanOptions depth;
    depth.maximumDepth = 3;
    EXPECT_NE(depth, ScanOptions{});
    ScanOptions interval;
    interval.progressInterval = 0.5;
    EXPECT_NE(interval, ScanOptions{});

    // The sets answer raw-byte lookups without building a string.
    EXPECT_TRUE(first.excludedPaths.contains(std::string_view("/b")));
}

TEST(ScanOptionsTest, SystemExclusionsAreTheLinuxPseudoAndMountFolders) {
    // The whole set is compared, so an added folder fails the test just as a dropped one does.
    const StringSet expected = {"/dev", "/net", "/proc", "/sys", "/run", "/media", "/mnt"};
    EXPECT_EQ(ScanOptions::systemExclusions(), expected);
    EXPECT_FALSE(ScanOptions::systemExclusions().contains(std::string_view("/home")));
}

// ---------------------------------------------------------------------------
// ScanProgress

TEST(ScanProgressTest, BytesForModeAndRate) {
    // Initialised by position: 10 files in 4.0 seconds give the rate of 2.5 tested below, and 100,
    // 200 and 300 are the bytes of the three modes. Reordering the fields of ScanProgress would
    // shift these values.
    ScanProgress progress{10, 2, 100, 200, 300, "/x", 4.0, false};
    EXPECT_EQ(progress.bytes(SizeMode::apparent), 100);
    EXPECT_EQ(progress.bytes(SizeMode::allocated), 200);
    EXPECT_EQ(progress.bytes(SizeMode::reclaimable), 300);
    EXPECT_DOUBLE_EQ(progress.filesPerSecond(), 2.5);

    // NaN is the subtle case. Ordered comparisons with it are false, so a guard written as
    // "elapsed <= 0" would let it through to the division.
    for (double elapsed : {0.0, -1.0, std::nan("")}) {
        progress.elapsed = elapsed;
        EXPECT_EQ(progress.filesPerSecond(), 0.0) << elapsed;
    }
    // Restored before the copy is compared: the loop leaves NaN behind, which is not equal even to
    // itself.
    progress.elapsed = 4.0;

    ScanProgress other = progress;
    EXPECT_EQ(other, progress);
    other.currentPath = "/y";
    EXPECT_NE(other, progress);
}

// ---------------------------------------------------------------------------
// ScanStats

ScanStats distinctStats() {
    // Each field gets a different value, so a getter or a JSON key wired to the wrong field cannot
    // pass by luck.
    ScanStats stats;
    stats.totalSize = 1;
    stats.totalAllocatedSize = 2;
    stats.totalReclaimableSize = 3;
    stats.fileCount = 4;
    stats.directoryCount = 5;
    stats.symlinkCount = 6;
    stats.packageCount = 7;
    stats.hardlinkDuplicateCount = 8;
    // 2^63 - 1 has no exact double and would round to 2^63, so the JSON round trip also proves
    // that the value never passes through floating point.
    stats.hardlinkSavedBytes = std::numeric_limits<std::int64_t>::max();
    stats.inaccessibleCount = 10;
    stats.inaccessibleEntryCount = 11;
    stats.mountPointCount = 12;
    stats.maximumDepth = 13;
    return stats;
}

// The complete key set of ScanStats in JSON. One test compares it with what toJson writes, another
// removes each key in turn, so a newly written field needs an entry here and a value in
// distinctStats.
const std::vector<const char*> kStatsKeys = {
    "totalSize",          "totalAllocatedSize", "totalReclaimableSize",   "fileCount",
    "directoryCount",     "symlinkCount",       "packageCount",           "hardlinkDuplicateCount",
    "hardlinkSavedBytes", "inaccessibleCount",  "inaccessibleEntryCount", "mountPointCount",
    "maximumDepth"};

TEST(ScanStatsTest, FreshStatsAreZero) {
    const ScanStats stats;
    EXPECT_EQ(stats, ScanStats{});
    for (SizeMode mode : kAllSizeModes) EXPECT_EQ(stats.total(mode), 0);
    const nlohmann::json json = stats.toJson();
    // Walks whatever keys toJson wrote, so a field added later is covered without a change here.
    for (const auto& item : json.items()) EXPECT_EQ(item.value(), 0) << item.key();
}

TEST(ScanStatsTest, TotalForMode) {
    const ScanStats stats = distinctStats();
    EXPECT_EQ(stats.total(SizeMode::apparent), 1);
    EXPECT_EQ(stats.total(SizeMode::allocated), 2);
    EXPECT_EQ(stats.total(SizeMode::reclaimable), 3);
}

TEST(ScanStatsTest, JsonHasExactlyTheFieldNamesAndRoundTrips) {
    const ScanStats stats = distinctStats();
    const nlohmann::json json = stats.toJson();
    std::set<std::string> keys;
    for (const auto& item : json.items()) keys.insert(item.key());
    EXPECT_EQ(keys, std::set<std::string>(kStatsKeys.begin(), kStatsKeys.end()));
    EXPECT_EQ(json["hardlinkSavedBytes"], std::numeric_limits<std::int64_t>::max());
    // This conversion goes through the library's own hook for user types; it must not drift apart
    // from the member function.
    EXPECT_EQ(nlohmann::json(stats), json);

    // Through text, as the stores write it.
    auto decoded = ScanStats::fromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, stats);
}

TEST(ScanStatsTest, DecodingFailsWithoutAnyOneKey) {
    for (const char* key : kStatsKeys) {
        // A fresh document each round, so exactly one key is missing at a time.
        nlohmann::json json = distinctStats().toJson();
        json.erase(key);
        auto decoded = ScanStats::fromJson(json);
        ASSERT_FALSE(decoded.ok()) << key;
        // The message has to contain the missing key; find returns npos when it does not.
        EXPECT_NE(decoded.error().find(key), std::string::npos) << decoded.error();
    }
}

TEST(ScanStatsTest, DecodingRejectsValuesThatAreNotIntegers) {
    // Numeric text is still text, and 1.5 has a fraction to lose. 9223372036854775808 is 2^63, one
    // past the int64 maximum, and 1e300 is a whole number far outside the range, so a check for a
    // fraction alone would not be enough.
    const std::vector<nlohmann::json> bad = {
        "12", 1.5, true, nullptr, nlohmann::json::array(), 9223372036854775808ull, 1e300};
    for (const nlohmann::json& value : bad) {
        nlohmann::json json = distinctStats().toJson();
        json["fileCount"] = value;
        EXPECT_FALSE(ScanStats::fromJson(json).ok()) << value.dump();
    }
    EXPECT_FALSE(ScanStats::fromJson(nlohmann::json::array()).ok());

    // An integral number written with a fraction part is still that integer.
    nlohmann::json json = distinctStats().toJson();
    // Held as a floating-point number, yet equal to the 4 that distinctStats set, so decoding must
    // give back the same stats.
    json["fileCount"] = 4.0;
    // An unknown key does not disturb decoding, so documents with additional fields remain
    // readable.
    json["extra"] = "ignored";
    auto decoded = ScanStats::fromJson(json);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, distinctStats());
}

// ---------------------------------------------------------------------------
// DirectoryMeasurement

TEST(DirectoryMeasurementTest, ReclaimableDefaultsToAllocated) {
    // Without a sixth argument the reclaimable size takes the allocated 4096. An explicit 0 has to
    // stay 0, so zero cannot serve as the marker for "not given".
    const DirectoryMeasurement measured(10, 4096, 1, 0, false);
    EXPECT_EQ(measured.reclaimableSize, 4096);
    const DirectoryMeasurement given(10, 4096, 1, 0, false, 0);
    EXPECT_EQ(given.reclaimableSize, 0);
    EXPECT_NE(measured, given);

    EXPECT_EQ(given.size(SizeMode::apparent), 10);
    EXPECT_EQ(given.size(SizeMode::allocated), 4096);
    EXPECT_EQ(given.size(SizeMode::reclaimable), 0);

    // A missing folder and a default value both hold zeros; only the flag tells them apart.
    const DirectoryMeasurement missing = DirectoryMeasurement::missing();
    EXPECT_TRUE(missing.isMissing);
    EXPECT_EQ(missing, DirectoryMeasurement(0, 0, 0, 0, true));
    EXPECT_EQ(DirectoryMeasurement(), DirectoryMeasurement(0, 0, 0, 0, false));
}

TEST(DirectoryMeasurementTest, JsonRoundTripAndRequiredKeys) {
    // Reclaimable comes last in the constructor, so the arguments run 1, 2, 4, 5, true, 3 while
    // the JSON sizes and counts run 1 to 5. Mixing up two of them breaks the comparison.
    const DirectoryMeasurement measured(1, 2, 4, 5, true, 3);
    const nlohmann::json json = measured.toJson();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"logicalSize":1,"allocatedSize":2,
        "reclaimableSize":3,"fileCount":4,"directoryCount":5,"isMissing":true})"));
    auto decoded = DirectoryMeasurement::fromJson(json);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, measured);

    for (const char* key : {"logicalSize", "allocatedSize", "reclaimableSize", "fileCount",
                            "directoryCount", "isMissing"}) {
        nlohmann::json incomplete = json;
        incomplete.erase(key);
        EXPECT_FALSE(DirectoryMeasurement::fromJson(incomplete).ok()) << key;
    }
    nlohmann::json wrongType = json;
    // Only a JSON boolean is accepted here; the number 1 does not count as true.
    wrongType["isMissing"] = 1;
    EXPECT_FALSE(DirectoryMeasurement::fromJson(wrongType).ok());
}

// ---------------------------------------------------------------------------
// ScanError

TEST(ScanErrorTest, Descriptions) {
    struct Case {
        ScanError error;
        std::string expected;
    };
    // The words in brackets are the C library's text for the error number, so these rows hold for
    // its untranslated messages.
    const std::vector<Case> cases = {
        {ScanError::rootNotFound("/nope"), "/nope does not exist."},
        {ScanError::rootNotADirectory("/etc/hosts"), "/etc/hosts is not a folder."},
        {ScanError::rootNotReadable("/root", EPERM),
         "/root could not be opened (Operation not permitted). Tarnwick may need Full Disk "
         "Access."},
        {ScanError::rootNotReadable("/x", EACCES),
         "/x could not be opened (Permission denied). Tarnwick may need Full Disk Access."},
        {ScanError::cancelled(), "The scan was cancelled."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.errorDescription(), c.expected);

    // An unknown number still gives the C library's text, never garbage.
    const std::string unknown = ScanError::rootNotReadable("/x", 99999).errorDescription();
    // glibc answers a number it does not know with "Unknown error" and that number; other C
    // libraries may word it differently.
    EXPECT_NE(unknown.find("Unknown error 99999"), std::string::npos) << unknown;
}

TEST(ScanErrorTest, EqualityComparesKindAndValues) {
    EXPECT_EQ(ScanError::rootNotFound("/a"), ScanError::rootNotFound("/a"));
    EXPECT_NE(ScanError::rootNotFound("/a"), ScanError::rootNotFound("/b"));
    // Same path, different kind: comparing the stored path alone would call these two equal.
    EXPECT_NE(ScanError::rootNotFound("/a"), ScanError::rootNotADirectory("/a"));
    EXPECT_NE(ScanError::rootNotReadable("/a", EPERM), ScanError::rootNotReadable("/a", EACCES));
    EXPECT_EQ(ScanError::cancelled(), ScanError::cancelled());
}

// ---------------------------------------------------------------------------
// Counters and serials

TEST(SaturatingAddTest, ClampsInsteadOfWrapping) {
    constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(saturatingAdd<std::int32_t>(max32, 1), max32);
    // The exact boundary: max32 - 1 plus 1 reaches the maximum without overflowing, so the limit
    // itself is an ordinary sum.
    EXPECT_EQ(saturatingAdd<std::int32_t>(max32 - 1, 1), max32);
    EXPECT_EQ(saturatingAdd<std::int32_t>(min32, -1), min32);
    EXPECT_EQ(saturatingAdd<std::int32_t>(5, -7), -2);
    EXPECT_EQ(saturatingAdd<std::int64_t>(max64, max64), max64);
    EXPECT_EQ(saturatingAdd<std::uint64_t>(std::numeric_limits<std::uint64_t>::max(), 1),
              std::numeric_limits<std::uint64_t>::max());
    // Evaluated while compiling. Signed overflow is not allowed in a constant expression, so the
    // build fails if the function lets a signed sum overflow before clamping it.
    static_assert(saturatingAdd<std::int32_t>(max32, 10) == max32);
}

TEST(ScanSerialTest, SerialsAreUniqueAndIncreasingAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    // Sized up front, and each thread appends only to its own inner vector, so no lock is needed.
    std::vector<std::vector<std::uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable goes on changing while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) taken[t].push_back(nextScanSerial());
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::uint64_t> all;
    for (const auto& list : taken) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    // A serial handed out twice would be merged by the set and leave fewer than 4 * 1000 = 4000
    // members.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // The threads have been joined, so a new serial must exceed the largest one taken, which is
    // the last in the ordered set.
    EXPECT_GT(nextScanSerial(), *all.rbegin());
    EXPECT_GT(*all.begin(), 0u);
}

// ---------------------------------------------------------------------------
// ScanResult

TEST(ScanResultTest, CopiesShareTheTreeAndTheSerial) {
    TreeBuilder builder("/r/");
    builder.file("a/b", 10);
    ScanResult result = builder.buildResult();
    const ScanResult copy = result;
    // Pointer equality: a copied result refers to the same root node, not to a copy of the tree.
    EXPECT_EQ(copy.root.get(), result.root.get());
    EXPECT_EQ(copy.serial, result.serial);
    EXPECT_EQ(result.rootPath(), "/r/");  // the name unchanged
    EXPECT_EQ(result.stats.fileCount, 1);

    TreeBuilder other("/r/");
    // A later build gets a larger serial even for the same root path, so the serial tells two
    // results for one folder apart.
    EXPECT_GT(other.buildResult().serial, result.serial);
}

TEST(ScanResultTest, ReleaseTreeEmptiesTheTreeForEveryCopy) {
    TreeBuilder builder("/r");
    builder.file("a/b/c", 10);
    ScanResult result = builder.buildResult();
    const ScanResult copy = result;
    // Holds b by a reference of its own, so the node outlives its removal from the tree and can
    // still be examined.
    const NodeRef b = nodeAt(result.root, "a/b");
    result.releaseTree();
    EXPECT_TRUE(result.root->children().empty());
    EXPECT_TRUE(copy.root->children().empty());
    // The release reaches below the root: b loses its child c although b itself is still held.
    EXPECT_TRUE(b->children().empty());
    EXPECT_EQ(b->path(), "/r/a/b");  // held nodes stay readable
    // Still the 10 bytes of the removed file c, so the size is not summed from the children on
    // demand.
    EXPECT_EQ(result.root->size(), 10);
}

// A real folder and a hand-built tree named after it, as a scan would give.
class TreeLookupTest : public ::testing::Test {
  protected:
    // The disk and the tree differ in two places: gone/old.txt exists only in the tree,
    // excluded/inner only on disk. That separates answers the tree can give from those that need
    // the disk.
    void SetUp() override {
        dir.write("a/file.txt", "hello");
        dir.mkdir("excluded/inner");
        dir.mkdir("mount");
        dir.mkdir("closed");
        // The relative target is resolved against the link's own folder, so link leads to a.
        dir.symlink("a", "link");
        TreeBuilder builder(dir.path());
        builder.file("a/file.txt", 5);
        builder.file("gone/old.txt", 3);  // in the tree, deleted from disk since
        builder.folder("excluded", FileNodeFlags::excluded);
        builder.folder("mount", FileNodeFlags::mountPoint);
        builder.folder("closed", FileNodeFlags::inaccessible);
        builder.file("link", 0, {.flags = FileNodeFlags::symlink});
        result.emplace(builder.buildResult());
    }

    TempDir dir;
    // Optional because it is built only in SetUp, and because one test resets it to give up its
    // share of the tree.
    std::optional<ScanResult> result;
};

TEST_F(TreeLookupTest, FindsScannedNodesByNormalizedPath) {
    const auto lookup = result->treeLookup();
    const FileNode* file = nodeAt(result->root, "a/file.txt").get();
    const std::string& root = dir.path();

    struct Case {
        std::string path;
        const FileNode* expected;
    };
    // Repeated slashes and dot parts must not matter, and gone/old.txt must be found although the
    // disk can no longer resolve it. root + "x" shares the root's text but names a sibling. The
    // excluded, mount and closed folders give null even though the tree holds flagged nodes for
    // them.
    const std::vector<Case> cases = {
        {root, result->root.get()},
        {root + "/", result->root.get()},
        {root + "///", result->root.get()},
        {root + "/a/file.txt", file},
        {root + "/a/./file.txt", file},
        {root + "/excluded/../a/file.txt", file},
        {root + "/link/file.txt", file},  // through the symbolic link
        {root + "/gone/old.txt", nodeAt(result->root, "gone/old.txt").get()},
        {root + "/gone//old.txt/", nodeAt(result->root, "gone/old.txt").get()},
        {root + "/a/missing", nullptr},
        {root + "x", nullptr},
        {"/", nullptr},
        {"", nullptr},
        {root + "/excluded", nullptr},
        {root + "/excluded/inner", nullptr},
        {root + "/mount", nullptr},
        {root + "/closed", nullptr},
        {root + std::string("/a\0/file.txt", 12), nullptr},
    };
    // The last row passes its length, 12, so the bytes after the NUL stay in the string. Read as a
    // C string it would end at /a, a folder that exists.
    for (const Case& c : cases) {
        // Comparing pointers demands the tree's own node, not an equal copy.
        const NodeRef found = lookup(c.path);
        EXPECT_EQ(found.get(), c.expected) << c.path;
    }
}

TEST_F(TreeLookupTest, LookupKeepsTheTreeAliveAndRunsOnAnyThread) {
    const auto lookup = result->treeLookup();
    const std::string path = dir.path() + "/a/file.txt";
    result.reset();  // the lookup is now the tree's only owner

    std::vector<std::thread> threads;
    // One string per thread, read only after the joins. A thread that never finds the node leaves
    // its string empty, which the final comparison reports.
    std::vector<std::string> found(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                NodeRef node = lookup(path);
                if (node) found[t] = std::string(node->name());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& name : found) EXPECT_EQ(name, "file.txt");
}

}  // namespace
}  // namespace tarnwick
