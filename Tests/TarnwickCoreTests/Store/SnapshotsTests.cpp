// Tests of scan snapshots: capture from a tree, the file format (dates,
// defaults, undecodable files), the store on a real folder (atomic saves,
// modes, what a listing opens and skips, order), and the comparison (kinds,
// thresholds, nesting, order).
#include "TarnwickCore/Store/Snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Store/internal/JsonValues.h"
#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing::TempDir;
using testing::TreeBuilder;
using Entry = ScanSnapshot::Entry;
using Kind = SnapshotDelta::Change::Kind;

// A whole-second time survives a trip through the file format, which stores no fraction, so tests
// can compare such dates for equality after decoding.
Date at(long long secondsSince1970) {
    return Date(std::chrono::seconds(secondsSince1970));
}

// The paths come out in the order of the entries, so a check with ElementsAre tests the capture's
// order as well as its selection.
std::vector<std::string> pathsOf(const ScanSnapshot& snapshot) {
    std::vector<std::string> paths;
    for (const Entry& entry : snapshot.entries) paths.push_back(entry.path);
    return paths;
}

// The directory iterator gives names in no fixed order, hence the sort. It also yields names that
// begin with a dot, so a temporary file left behind by a save shows up in the result.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the name itself and does not follow a symbolic link. The mask drops the file type
// bits and keeps the permission, set-id and sticky bits. If the call fails, the expectation
// reports the path and the zeroed struct makes the result 0.
unsigned modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// ---------------------------------------------------------------------------
// Dates

TEST(SnapshotDates, WriteWholeSecondsInUtc) {
    EXPECT_EQ(iso8601String(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso8601String(at(1'700'000'000)), "2023-11-14T22:13:20Z");
    // A fraction is cut off, not rounded: 999 milliseconds past the second still print as :20.
    EXPECT_EQ(iso8601String(at(1'700'000'000) + std::chrono::milliseconds(999)),
              "2023-11-14T22:13:20Z");
    // One second before 1970 belongs to the previous day, so the split into days and seconds has
    // to round down for negative times. Rounding toward zero would give day 0 with a negative time
    // of day.
    EXPECT_EQ(iso8601String(at(-1)), "1969-12-31T23:59:59Z");
    // 2000 is divisible by 400 and so is a leap year, although it is divisible by 100 too.
    EXPECT_EQ(iso8601String(at(951'782'400)), "2000-02-29T00:00:00Z");
}

TEST(SnapshotDates, ReadOnlyTheWrittenForm) {
    EXPECT_EQ(parseIso8601("2023-11-14T22:13:20Z"), at(1'700'000'000));
    EXPECT_EQ(parseIso8601("2000-02-29T00:00:00Z"), at(951'782'400));
    // Most of these differ from the written form in one detail, such as a fraction, an offset, a
    // lower-case z or a leading space, or name a day or time that does not exist, as 29 February
    // 2023. The years 9999 and 0001 are well formed and are refused too; a 64-bit count of
    // nanoseconds from 1970 reaches only from about 1677 to 2262.
    for (const char* text :
         {"2023-11-14T22:13:20.5Z", "2023-11-14T22:13:20+00:00", "2023-11-14",
          "2023-11-14 22:13:20Z", "2023-11-14T22:13:20z", "2023-11-14T22:13:20",
          " 2023-11-14T22:13:20Z", "2023-02-29T00:00:00Z", "2023-13-01T00:00:00Z",
          "2023-11-14T24:00:00Z", "2023-11-14T23:60:00Z", "2023-11-14T23:59:60Z",
          "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", ""}) {
        EXPECT_FALSE(parseIso8601(text).has_value()) << text;
    }
}

// ---------------------------------------------------------------------------
// Capture

// /r: big/a (3 MB), big/small/deep (1.5 MB), big/small/tiny (10 bytes),
// l1/l2/l3/l4/l5 (2 MB, five levels down), exact (1,000,000), less (999,999).
ScanResult captureFixture() {
    // The sums the captures are checked against: big is 3,000,000 + 1,500,000 + 10 = 4,500,010
    // bytes, big/small is 1,500,010, and each folder from l1 to l4 is 2,000,000. The pair exact
    // and less lies on either side of a 1,000,000 byte minimum.
    TreeBuilder builder("/r");
    builder.file("big/a", 3'000'000);
    builder.file("big/small/deep", 1'500'000);
    builder.file("big/small/tiny", 10);
    builder.file("l1/l2/l3/l4/l5", 2'000'000);
    builder.file("exact", 1'000'000);
    builder.file("less", 999'999);
    return builder.buildResult();
}

// With depth 4, l1/l2/l3/l4 is the last folder of its chain to be recorded and l5, at depth 5, is
// left out. The minimum is inclusive: exact stays with 1,000,000 bytes, while less with 999,999
// and tiny with 10 are dropped. A folder comes directly before its contents.
TEST(SnapshotCapture, RecordsTheRootAndLargeItemsToTheDepthInTreeOrder) {
    const ScanResult result = captureFixture();
    // The capture takes its date from the clock, so the test can only bracket it between a reading
    // before and a reading after.
    const auto before = std::chrono::system_clock::now();
    const ScanSnapshot snapshot = ScanSnapshot::capture(result, 4, 1'000'000);
    EXPECT_THAT(pathsOf(snapshot), ElementsAre("", "big", "big/a", "big/small", "big/small/deep",
                                               "l1", "l1/l2", "l1/l2/l3", "l1/l2/l3/l4", "exact"));
    EXPECT_EQ(snapshot.rootPath, "/r");
    EXPECT_EQ(snapshot.minimumSize, 1'000'000);
    EXPECT_GE(snapshot.createdAt, before);
    EXPECT_LE(snapshot.createdAt, std::chrono::system_clock::now());
    // In the text of a UUID, eight digits, a hyphen, four digits and a hyphen precede index 14,
    // which holds the version digit; 4 marks a random id.
    EXPECT_EQ(snapshot.id.text()[14], '4');
    // The arguments are path, logical size, allocated size, file count and whether it is a folder.
    // Without a sixth argument the reclaimable size equals the allocated one. The two files are
    // deep and tiny: tiny has no entry of its own but still counts in its folder.
    EXPECT_EQ(snapshot.entries[3], Entry("big/small", 1'500'010, 1'500'010, 2, true));
    EXPECT_EQ(snapshot.entries[9], Entry("exact", 1'000'000, 1'000'000, 1, false));
    EXPECT_EQ(snapshot.totalSize, result.stats.totalSize);
    // All six files count, although only some have entries, because the totals describe the scan
    // and not the recorded entries.
    EXPECT_EQ(snapshot.totalFiles, 6);
}

// Captured on real hard links: each name of a file with two records that
// deleting it frees nothing; the folder holding both names records the file.
TEST(SnapshotCapture, RecordsWhatDeletingEachItemFreesForAFileWithTwoNames) {
    // The folders form both/a.mkv and both/sub/b.mkv, two names for one file. Deleting one name
    // leaves the data reachable through the other, so space is freed only by deleting something
    // that holds both names.
    TempDir dir;
    dir.allocated("both/a.mkv", 2'000'000);
    dir.hardlink("both/a.mkv", "both/sub/b.mkv");
    ScanEngine engine(dir.path(), ScanOptions::defaults(), true);
    auto scanned = engine.run();
    ASSERT_TRUE(scanned.ok());
    // This reference, and the root taken from it below, point into scanned, which has to stay
    // alive until the last check.
    const ScanResult& result = scanned.value();
    // The minimum of 0 keeps the small folders in the snapshot; their entries are looked up with
    // at(), which throws for a path that was not recorded.
    const ScanSnapshot snapshot = ScanSnapshot::capture(result, 4, 0);
    std::map<std::string, std::int64_t> reclaimable;
    for (const Entry& entry : snapshot.entries) reclaimable[entry.path] = entry.reclaimableSize;
    const FileNode& root = *result.root;
    const std::int64_t file = root.node(dir / "both/a.mkv")->allocatedSize();
    // If the file occupied no blocks, the zeros expected for its two names would prove nothing.
    ASSERT_GT(file, 0);
    EXPECT_EQ(reclaimable.at("both/a.mkv"), 0);
    EXPECT_EQ(reclaimable.at("both/sub/b.mkv"), 0);
    // The folder sub holds only one of the two names, so deleting it frees the space of the folder
    // itself and none of the file's.
    EXPECT_EQ(reclaimable.at("both/sub"), root.node(dir / "both/sub")->ownAllocatedSize());
    // Here both names go at once. The file's blocks are counted once, not once per name, and the
    // folders both and sub add their own space.
    EXPECT_EQ(reclaimable.at("both"), root.node(dir / "both")->ownAllocatedSize() +
                                          root.node(dir / "both/sub")->ownAllocatedSize() + file);
    EXPECT_EQ(snapshot.totalReclaimableSize, root.reclaimableSize());
}

TEST(SnapshotCapture, DepthAndMinimumBoundTheEntries) {
    const ScanResult result = captureFixture();
    EXPECT_THAT(pathsOf(ScanSnapshot::capture(result, 0, 1'000'000)), ElementsAre(""));
    // A negative depth acts like 0. The minimum is 0 here, so it is the depth alone that keeps
    // everything but the root out.
    EXPECT_THAT(pathsOf(ScanSnapshot::capture(result, -3, 0)), ElementsAre(""));
    // Without a minimum, less appears next to the other items at depth 1. A negative minimum, in
    // the next check, selects the same items.
    EXPECT_THAT(pathsOf(ScanSnapshot::capture(result, 1, 0)),
                ElementsAre("", "big", "l1", "exact", "less"));
    EXPECT_THAT(pathsOf(ScanSnapshot::capture(result, 1, -5)),
                ElementsAre("", "big", "l1", "exact", "less"));
    // The 13 entries are the root, big and the four items below it, the five names from l1 to l5,
    // and the files exact and less.
    EXPECT_EQ(ScanSnapshot::capture(result, 100, 0).entries.size(), 13u);
    // The root is recorded even when it is smaller than the minimum.
    EXPECT_THAT(pathsOf(ScanSnapshot::capture(result, 4, 1'000'000'000)), ElementsAre(""));
}

// The walk must not skip a whole folder because the folder itself is too small. As a result an
// entry can stand in a snapshot without its parent, here parent/child without parent, and code
// that reads entries has to cope with that.
TEST(SnapshotCapture, WalksOnBelowItemsTooSmallToRecord) {
    TreeBuilder builder("/r");
    builder.file("parent/child", 5'000'000);
    const ScanResult result = builder.buildResult();
    // A folder whose own figure is below the minimum (as a stale or
    // hand-made tree can have) still has its large child recorded.
    internal::TreeBuilding::mutableRoot(*builder.tree())->mutableChildren()[0]->setSize(10);
    EXPECT_THAT(pathsOf(ScanSnapshot::capture(result, 4, 1'000'000)),
                ElementsAre("", "parent/child"));
}

TEST(SnapshotCapture, TakesTotalsFromTheStatisticsAndKeepsAnEmptyRoot) {
    TreeBuilder builder("/empty");
    ScanResult result = builder.buildResult();
    // Four different values that do not fit the empty tree show two things at once: the totals are
    // copied from the statistics instead of being summed from the nodes, and no two of them are
    // swapped.
    result.stats.totalSize = 11;
    result.stats.totalAllocatedSize = 22;
    result.stats.totalReclaimableSize = 33;
    result.stats.fileCount = 44;
    const ScanSnapshot snapshot = ScanSnapshot::capture(result, 4, 1'000'000);
    EXPECT_THAT(pathsOf(snapshot), ElementsAre(""));
    EXPECT_EQ(snapshot.entries[0], Entry("", 0, 0, 0, true));
    EXPECT_EQ(snapshot.totalSize, 11);
    EXPECT_EQ(snapshot.totalAllocatedSize, 22);
    EXPECT_EQ(snapshot.totalReclaimableSize, 33);
    EXPECT_EQ(snapshot.totalFiles, 44);
}

TEST(SnapshotCapture, StoresPathsAsUtf8Text) {
    // The bytes ff and fe cannot occur in UTF-8, and JSON text has to be valid UTF-8. Each is
    // replaced by U+FFFD, written as ef bf bd, while the valid two-byte é passes unchanged. The
    // root path goes through the same conversion as the entries.
    TreeBuilder builder("/r\xff");
    builder.file("caf\xc3\xa9/bad\xfe", 2'000'000);
    const ScanSnapshot snapshot = ScanSnapshot::capture(builder.buildResult(), 4, 1'000'000);
    EXPECT_EQ(snapshot.rootPath, "/r\xEF\xBF\xBD");
    EXPECT_THAT(pathsOf(snapshot), ElementsAre("", "caf\xc3\xa9", "caf\xc3\xa9/bad\xEF\xBF\xBD"));
}

// ---------------------------------------------------------------------------
// File format

ScanSnapshot sampleSnapshot() {
    // Logical, allocated and reclaimable totals all differ, so a mix-up of two members shows. The
    // root entry gives its reclaimable size of 50,000,000 explicitly; Videos gives none and
    // therefore gets its allocated 40,000,000.
    return ScanSnapshot(*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), at(1'700'000'000),
                        "/home/ann", 51'234'567, 52'000'000, 12,
                        {Entry("", 51'234'567, 52'000'000, 12, true, 50'000'000),
                         Entry("Videos", 39'999'000, 40'000'000, 3, true)},
                        1'000'000, 50'000'000);
}

// Separate expectations name the member that differs. The dates must match exactly, so a snapshot
// that went through a file has to be compared with one whose date is in whole seconds.
void expectSameSnapshot(const ScanSnapshot& actual, const ScanSnapshot& expected) {
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.createdAt, expected.createdAt);
    EXPECT_EQ(actual.rootPath, expected.rootPath);
    EXPECT_EQ(actual.totalSize, expected.totalSize);
    EXPECT_EQ(actual.totalAllocatedSize, expected.totalAllocatedSize);
    EXPECT_EQ(actual.totalReclaimableSize, expected.totalReclaimableSize);
    EXPECT_EQ(actual.totalFiles, expected.totalFiles);
    EXPECT_EQ(actual.entries, expected.entries);
    EXPECT_EQ(actual.minimumSize, expected.minimumSize);
}

TEST(SnapshotFormat, WritesAllMembersSortedAndPretty) {
    // The comparison is byte for byte: keys in alphabetical order, two spaces of indentation, an
    // upper-case id and one newline after the closing brace. Any change to the writer's layout
    // fails here.
    EXPECT_EQ(sampleSnapshot().encode(), R"({
  "createdAt": "2023-11-14T22:13:20Z",
  "entries": [
    {
      "allocatedSize": 52000000,
      "fileCount": 12,
      "isDirectory": true,
      "path": "",
      "reclaimableSize": 50000000,
      "size": 51234567
    },
    {
      "allocatedSize": 40000000,
      "fileCount": 3,
      "isDirectory": true,
      "path": "Videos",
      "reclaimableSize": 40000000,
      "size": 39999000
    }
  ],
  "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
  "minimumSize": 1000000,
  "rootPath": "/home/ann",
  "totalAllocatedSize": 52000000,
  "totalFiles": 12,
  "totalReclaimableSize": 50000000,
  "totalSize": 51234567
}
)");
}

TEST(SnapshotFormat, ReadsBackWhatItWrites) {
    ScanSnapshot original = sampleSnapshot();
    // The 750 milliseconds are there to be lost: the writer stores whole seconds, so the decoded
    // date is expected at the second itself.
    original.createdAt += std::chrono::milliseconds(750);
    const auto decoded = ScanSnapshot::decode(original.encode());
    ASSERT_TRUE(decoded.has_value());
    ScanSnapshot expected = original;
    expected.createdAt = at(1'700'000'000);  // whole seconds only
    expectSameSnapshot(*decoded, expected);
}

// The sample file as JSON, to be changed member by member.
nlohmann::json sampleJson() {
    // The document keeps the members sorted by key and dumps them without spaces or a final
    // newline. The helpers and tests that edit the dumped text rely on the closing brace being its
    // last character.
    return nlohmann::json::parse(sampleSnapshot().encode());
}

// A missing minimum reads as 0, and a missing reclaimable figure falls back to the allocated one
// beside it: 52,000,000 for the total and 40,000,000 for Videos. An explicit null counts as
// missing, unknown members are passed over, and a lower-case id is accepted and printed in upper
// case.
TEST(SnapshotFormat, FillsTheDocumentedDefaults) {
    nlohmann::json file = sampleJson();
    file.erase("minimumSize");
    file.erase("totalReclaimableSize");
    file["entries"][1].erase("reclaimableSize");
    file["entries"][0]["reclaimableSize"] = nullptr;
    file["unknownMember"] = {{"nested", {1, 2, 3}}};
    file["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    const auto decoded = ScanSnapshot::decode(file.dump());  // compact layout
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->minimumSize, 0);
    EXPECT_EQ(decoded->totalReclaimableSize, 52'000'000);
    EXPECT_EQ(decoded->entries[0].reclaimableSize, 52'000'000);
    EXPECT_EQ(decoded->entries[1].reclaimableSize, 40'000'000);
    EXPECT_EQ(decoded->id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(SnapshotFormat, RefusesFilesThatBreakTheForm) {
    using Change = std::function<void(nlohmann::json&)>;
    // Each case spoils one thing in a file that otherwise decodes, so a refusal can be traced to
    // that change. Optional members are included: minimumSize may be absent, but a value of the
    // wrong type still refuses the file.
    const std::vector<std::pair<std::string, Change>> cases = {
        {"fraction of a second", [](auto& f) { f["createdAt"] = "2023-11-14T22:13:20.123Z"; }},
        {"date without time", [](auto& f) { f["createdAt"] = "2023-11-14"; }},
        {"id is no UUID", [](auto& f) { f["id"] = "not-a-uuid"; }},
        {"id missing", [](auto& f) { f.erase("id"); }},
        {"rootPath null", [](auto& f) { f["rootPath"] = nullptr; }},
        {"totalSize as text", [](auto& f) { f["totalSize"] = "5"; }},
        {"totalFiles as 1.0", [](auto& f) { f["totalFiles"] = 1.0; }},
        {"totalAllocatedSize beyond 64 bits",
         [](auto& f) { f["totalAllocatedSize"] = 18446744073709551615ull; }},
        {"minimumSize as true", [](auto& f) { f["minimumSize"] = true; }},
        {"totalReclaimableSize as text", [](auto& f) { f["totalReclaimableSize"] = "0"; }},
        {"entries missing", [](auto& f) { f.erase("entries"); }},
        {"entries an object", [](auto& f) { f["entries"] = nlohmann::json::object(); }},
        {"entry not an object", [](auto& f) { f["entries"][1] = 5; }},
        {"entry without path", [](auto& f) { f["entries"][1].erase("path"); }},
        {"isDirectory as 0", [](auto& f) { f["entries"][0]["isDirectory"] = 0; }},
        {"entry reclaimable as text", [](auto& f) { f["entries"][0]["reclaimableSize"] = "1"; }},
        {"top level an array", [](auto& f) { f = nlohmann::json::array({f}); }},
    };
    for (const auto& [what, change] : cases) {
        nlohmann::json file = sampleJson();
        change(file);
        EXPECT_FALSE(ScanSnapshot::decode(file.dump()).has_value()) << what;
    }
    // These inputs cannot be made by changing a parsed document: an empty text, one that breaks
    // off, a second value after the object, and a byte that is not UTF-8.
    EXPECT_FALSE(ScanSnapshot::decode("").has_value());
    EXPECT_FALSE(ScanSnapshot::decode("{\"id\": ").has_value());
    EXPECT_FALSE(ScanSnapshot::decode(sampleSnapshot().encode() + "{}").has_value());
    EXPECT_FALSE(ScanSnapshot::decode("{\"rootPath\": \"\xff\"}").has_value());
}

TEST(SnapshotFormat, RefusesDeepNestingBeforeBuildingIt) {
    nlohmann::json file = sampleJson();
    std::string text = file.dump();
    text.pop_back();  // the closing brace
    // The arrays are added as text, 100,000 deep and correctly closed, so nesting is the only
    // reason to refuse them. The limit has to apply while reading, since a reader that recursed
    // for each level could run out of stack first.
    text += ",\"deep\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_FALSE(ScanSnapshot::decode(text).has_value());
}

// One object's members read under the format's rules: absent (missing or
// null) answers no value; so does a wrong type, which also clears `ok`.
struct Reader {
    // Only a reference is kept, so the JSON object must outlive the reader.
    const nlohmann::json& object;
    // Once cleared, the flag stays cleared. Callers read all members first and test it once, which
    // tells an optional member that is absent from one that is present with the wrong type.
    bool ok = true;
    std::optional<std::int64_t> integer(const char* key) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return std::nullopt;
        // The library reports both signed and unsigned numbers as integers and converts between
        // them without a check. A value such as 9223372036854775808 fits only the unsigned type
        // and would turn negative, so it is compared with the signed maximum before the
        // conversion.
        const bool whole = it->is_number_integer() &&
                           (!it->is_number_unsigned() ||
                            it->get<std::uint64_t>() <=
                                std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        if (!whole) ok = false;
        return whole ? std::optional(it->get<std::int64_t>()) : std::nullopt;
    }
    // The caller passes the type test as a pointer to a member function, such as is_string or
    // is_boolean. The test has to precede get, because the library would convert some other types
    // silently, for instance a number to bool.
    template <typename T>
    std::optional<T> scalar(const char* key, bool (nlohmann::json::*is)() const noexcept) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return std::nullopt;
        if (!((*it).*is)()) {
            ok = false;
            return std::nullopt;
        }
        return it->get<T>();
    }
};

// The reading of a snapshot file through a whole JSON document, member by
// member under the format's rules: the reference that the one-pass reading
// must agree with on every input.
std::optional<ScanSnapshot> decodeThroughDocument(std::string_view bytes) {
    using nlohmann::json;
    const std::optional<json> parsed = parseStoredJson(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Reader top{*parsed};
    const auto id = top.scalar<std::string>("id", &json::is_string);
    const auto createdAt = top.scalar<std::string>("createdAt", &json::is_string);
    const auto rootPath = top.scalar<std::string>("rootPath", &json::is_string);
    const auto totalSize = top.integer("totalSize");
    const auto totalAllocated = top.integer("totalAllocatedSize");
    const auto totalFiles = top.integer("totalFiles");
    const auto minimumSize = top.integer("minimumSize");
    const auto totalReclaimable = top.integer("totalReclaimableSize");
    // The two optional members are missing from this list on purpose: absent, they get defaults
    // below, and with a wrong type they have already cleared the flag. The id and the date are
    // checked here so that the later parses can be dereferenced.
    if (!top.ok || !id || !createdAt || !rootPath || !totalSize || !totalAllocated ||
        !totalFiles || !Uuid::parse(*id) || !parseIso8601(*createdAt))
        return std::nullopt;
    // When a member is repeated, the document holds only the last value, so this sees the last
    // entries array and whatever an earlier one contained has no effect.
    const auto entries = parsed->find("entries");
    if (entries == parsed->end() || !entries->is_array()) return std::nullopt;
    std::vector<Entry> records;
    for (const json& item : *entries) {
        if (!item.is_object()) return std::nullopt;
        Reader member{item};
        const auto path = member.scalar<std::string>("path", &json::is_string);
        const auto size = member.integer("size");
        const auto allocated = member.integer("allocatedSize");
        const auto fileCount = member.integer("fileCount");
        const auto isDirectory = member.scalar<bool>("isDirectory", &json::is_boolean);
        const auto reclaimable = member.integer("reclaimableSize");
        if (!member.ok || !path || !size || !allocated || !fileCount || !isDirectory)
            return std::nullopt;
        // The reclaimable size is passed on as an optional. An empty one lets the entry take its
        // allocated size, the same fallback that the snapshot applies to its total below.
        records.emplace_back(*path, *size, *allocated, *fileCount, *isDirectory, reclaimable);
    }
    return ScanSnapshot(*Uuid::parse(*id), *parseIso8601(*createdAt), *rootPath, *totalSize,
                        *totalAllocated, *totalFiles, std::move(records), minimumSize.value_or(0),
                        totalReclaimable);
}

// Whether the one-pass reading answers exactly what the document reading does.
::testing::AssertionResult readsAsTheDocumentDoes(std::string_view bytes) {
    // Both readings get the same bytes. Agreement means that both refuse, or that both answer with
    // equal members; a file accepted by one side only is reported with the direction of the
    // difference.
    const auto expected = decodeThroughDocument(bytes);
    const auto actual = ScanSnapshot::decode(bytes);
    if (expected.has_value() != actual.has_value()) {
        return ::testing::AssertionFailure()
               << (expected ? "refused a file the document reads: " : "read a refused file: ")
               << bytes;
    }
    // Past the check above both sides have the same outcome, so a missing expected value means
    // that both refused the file.
    if (!expected) return ::testing::AssertionSuccess();
    const bool same =
        actual->id == expected->id && actual->createdAt == expected->createdAt &&
        actual->rootPath == expected->rootPath && actual->totalSize == expected->totalSize &&
        actual->totalAllocatedSize == expected->totalAllocatedSize &&
        actual->totalReclaimableSize == expected->totalReclaimableSize &&
        actual->totalFiles == expected->totalFiles && actual->minimumSize == expected->minimumSize &&
        actual->entries == expected->entries;
    if (!same) return ::testing::AssertionFailure() << "read differently: " << bytes;
    return ::testing::AssertionSuccess();
}

// The sample's compact text with `members` (text of `"key": value` pairs)
// added after the snapshot's own members, or after those of its first entry,
// so that they count over members of the same name.
std::string withTopMembers(const std::string& members) {
    std::string text = sampleJson().dump();
    // The insertion point is directly before the last character, the closing brace. The comma is
    // supplied here, so callers pass the members without one.
    return text.insert(text.size() - 1, "," + members);
}
std::string withEntryMembers(const std::string& members) {
    std::string text = sampleJson().dump();
    // The search starts at the opening of the entries array and stops at the first closing brace,
    // which ends the first entry. This holds as long as the sample's first entry contains no
    // nested object and no brace in its path.
    return text.insert(text.find('}', text.find("[{")), "," + members);
}

TEST(SnapshotFormat, OnePassReadingAgreesWithTheDocumentOnATableOfFiles) {
    // The nesting limit is 32 levels and the top object is one of them: 31 arrays below it reach
    // 32, and 32 arrays make 33. Inside an entry three levels are already in use, the object, the
    // entries array and the entry, so 29 arrays still read and 30 do not.
    const std::string deep31 = std::string(31, '[') + std::string(31, ']');
    const std::string deep32 = std::string(32, '[') + std::string(32, ']');
    // The expected outcome stands beside each text because agreement alone is not enough: two
    // readings that wrongly accept or refuse the same file would still agree.
    const std::vector<std::pair<std::string, bool>> files = {  // text, whether it decodes
        {sampleSnapshot().encode(), true},
        {sampleJson().dump(), true},
        // Escapes, surrogate pairs, and what the writer stores for names
        // that are not UTF-8 (the replacement character).
        {withEntryMembers(R"("path": "a\"b\\c\/d\u00e9\ud83d\ude00\n\u0000")"), true},
        {withEntryMembers("\"path\": \"caf\xc3\xa9 \xef\xbf\xbd\""), true},
        {withEntryMembers("\"path\": \"bad \xff byte\""), false},
        {withTopMembers(R"("r\u006ftPath": "/escaped/key")"), true},
        // Members given twice: the last one counts, whatever came before.
        {withTopMembers(R"("rootPath": 5, "rootPath": "/x")"), true},
        {withTopMembers(R"("rootPath": "/x", "rootPath": [1])"), false},
        {withTopMembers(R"("totalSize": {"a": 1}, "totalSize": 7)"), true},
        {withEntryMembers(R"("size": "big", "size": 9)"), true},
        {withEntryMembers(R"("size": 9, "size": {})"), false},
        {withEntryMembers(R"("isDirectory": [true], "isDirectory": false)"), true},
        {withEntryMembers(R"("path": null)"), false},
        {withTopMembers(R"("entries": [{"path": 1}], "entries": 3)"), false},
        // An entries array replaced by a later one: good by good, spoiled
        // by good, and good by spoiled.
        {[] {
             // Position 1 lies just after the opening brace, so this array comes before the
             // sample's own. It is complete and valid, and its entry named old must still be gone
             // at the end, otherwise three entries remain instead of two.
             std::string text = sampleJson().dump();
             return text.insert(1, R"("entries": [{"allocatedSize": 1, "fileCount": 1,)"
                                   R"( "isDirectory": false, "path": "old", "size": 1}],)");
         }(),
         true},
        {[] {
             std::string text = sampleJson().dump();
             // The earlier array holds a number and an entry without its required members. The
             // error may not be final when it is met, because the valid array that follows
             // replaces it.
             return text.insert(1, R"("entries": [7, {"path": "x"}],)");
         }(),
         true},
        {withTopMembers(R"("entries": [{"path": "x"}])"), false},
        // Optional members absent, null or of the wrong type; numbers at the
        // edges of the 64-bit range.
        {withEntryMembers(R"("reclaimableSize": null)"), true},
        {withEntryMembers(R"("reclaimableSize": 1.5)"), false},
        {withTopMembers(R"("minimumSize": null, "totalReclaimableSize": null)"), true},
        {withTopMembers(R"("minimumSize": -9223372036854775808)"), true},
        {withTopMembers(R"("totalSize": 9223372036854775807)"), true},
        {withTopMembers(R"("totalSize": 9223372036854775808)"), false},
        {withEntryMembers(R"("size": 9223372036854775807, "fileCount": -1)"), true},
        {withEntryMembers(R"("size": 9223372036854775808)"), false},
        {withEntryMembers(R"("size": 1e3)"), false},
        {withEntryMembers(R"("size": -0)"), true},
        {withEntryMembers(R"("isDirectory": 1)"), false},
        {withEntryMembers(R"("path": true)"), false},
        // Unknown members, nested or not, at every level, up to the
        // nesting limit and one beyond it.
        {withTopMembers(R"("extra": {"entries": 5, "id": [null]})"), true},
        {withEntryMembers(R"("extra": {"path": 5}, "more": [1, [2]])"), true},
        {withTopMembers("\"deep\": " + deep31), true},
        {withTopMembers("\"deep\": " + deep32), false},
        {withEntryMembers("\"deep\": " + std::string(29, '[') + std::string(29, ']')), true},
        {withEntryMembers("\"deep\": " + std::string(30, '[') + std::string(30, ']')), false},
        // Elements of the entries array that are no objects.
        {R"({"entries": [[]], "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})", false},
        {[] {
             nlohmann::json file = sampleJson();
             // The two entries before it are valid, so the refusal has to come from the last
             // element, an array where an object belongs.
             file["entries"].push_back(nlohmann::json::array({1}));
             return file.dump();
         }(),
         false},
        {[] {
             nlohmann::json file = sampleJson();
             // An empty array is a valid list of no entries, unlike a missing one. The indented
             // layout checks that whitespace makes no difference.
             file["entries"] = nlohmann::json::array();
             return file.dump(4);
         }(),
         true},
        // Not an object at the top; text after the object.
        {"[" + sampleJson().dump() + "]", false},
        {"\"text\"", false},
        {"null", false},
        {"{}", false},
        {sampleJson().dump() + " x", false},
        {sampleJson().dump() + "\n\t ", true},
    };
    for (const auto& [file, decodes] : files) {
        EXPECT_TRUE(readsAsTheDocumentDoes(file));
        EXPECT_EQ(ScanSnapshot::decode(file).has_value(), decodes) << file;
    }
}

TEST(SnapshotFormat, OnePassReadingAgreesOnEveryCutAndChangedByte) {
    nlohmann::json file = sampleJson();
    // The quotes in the path put escape sequences into the text, and the extra member adds a
    // nested list with a null. Cuts and changed bytes can then fall inside escapes, literals and
    // unknown members.
    file["entries"][1]["path"] = "a/\"b\"";
    file["extra"] = {{"list", {1, nullptr, "x"}}};
    const std::string text = file.dump();
    // The last length is the full size, so the undamaged text is compared as well.
    for (std::size_t length = 0; length <= text.size(); ++length)
        EXPECT_TRUE(readsAsTheDocumentDoes(text.substr(0, length)));
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The replacements are characters with a meaning in JSON: quotes, brackets, separators, a
        // digit, the first letter of null, a sign, a space and the backslash. They turn structure
        // into content and the other way round. Some changed texts remain valid files, so the
        // check asks for agreement and not for refusal.
        for (const char replacement : std::string("\"[]{},:1n- \\")) {
            std::string changed = text;
            changed[at] = replacement;
            EXPECT_TRUE(readsAsTheDocumentDoes(changed));
        }
    }
}

// A summary passes over the entries without reading their members, yet has to find where the array
// ends and how many elements it has. It is tried on the indented layout and on the compact one.
TEST(SnapshotSummary, ReadsEveryMemberButTheEntriesAndCountsThem) {
    const ScanSnapshot sample = sampleSnapshot();
    nlohmann::json compact = sampleJson();
    // The string holds closing brackets, a backslash and a quote. Code that skips a value by
    // counting brackets must recognise strings and their escapes, or it would stop too early; the
    // odd path below sets the same trap inside the entries.
    compact["unknown"] = {{"nested", {1, {{"x", "]}\\\""}}}}};
    compact["entries"][1]["path"] = "odd ] } , \" \\ [ {";
    for (const std::string& text : {sample.encode(), compact.dump()}) {
        const auto summary = SnapshotSummary::decode(text);
        ASSERT_TRUE(summary.has_value()) << text;
        EXPECT_EQ(summary->id, sample.id);
        EXPECT_EQ(summary->createdAt, sample.createdAt);
        EXPECT_EQ(summary->rootPath, sample.rootPath);
        EXPECT_EQ(summary->totalSize, sample.totalSize);
        EXPECT_EQ(summary->totalAllocatedSize, sample.totalAllocatedSize);
        EXPECT_EQ(summary->totalReclaimableSize, sample.totalReclaimableSize);
        EXPECT_EQ(summary->totalFiles, sample.totalFiles);
        EXPECT_EQ(summary->minimumSize, sample.minimumSize);
        EXPECT_EQ(summary->entryCount, 2);
    }
    // An escaped key names the same member.
    nlohmann::json escaped = sampleJson();
    // The plain id is removed first, so the file has an id only if the reader decodes the key
    // before comparing it.
    escaped.erase("id");
    std::string text = escaped.dump();
    text.insert(1, R"("\u0069d": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)");
    ASSERT_TRUE(SnapshotSummary::decode(text).has_value()) << text;
    nlohmann::json empty = sampleJson();
    empty["entries"] = nlohmann::json::array();
    EXPECT_EQ(SnapshotSummary::decode(empty.dump(2))->entryCount, 0);
}

TEST(SnapshotSummary, RefusesWhatTheFullReadingRefusesOutsideTheEntries) {
    using Change = std::function<void(nlohmann::json&)>;
    const std::vector<std::pair<std::string, Change>> cases = {
        {"id is no UUID", [](auto& f) { f["id"] = "not-a-uuid"; }},
        {"createdAt with a fraction", [](auto& f) { f["createdAt"] = "2023-11-14T22:13:20.1Z"; }},
        {"totalFiles as 1.0", [](auto& f) { f["totalFiles"] = 1.0; }},
        {"rootPath missing", [](auto& f) { f.erase("rootPath"); }},
        {"entries missing", [](auto& f) { f.erase("entries"); }},
        {"entries an object", [](auto& f) { f["entries"] = nlohmann::json::object(); }},
        {"top level an array", [](auto& f) { f = nlohmann::json::array({f}); }},
    };
    for (const auto& [what, change] : cases) {
        nlohmann::json file = sampleJson();
        change(file);
        EXPECT_FALSE(SnapshotSummary::decode(file.dump()).has_value()) << what;
    }
    const std::string good = sampleSnapshot().encode();
    // In turn: nothing at all, an object that never closes, a second value after the snapshot, a
    // file that breaks off halfway, and an array closed by a brace. The last shows that skipped
    // values still have to be well formed.
    for (const std::string& text :
         {std::string(), std::string("{"), good + "{}", good.substr(0, good.size() / 2),
          std::string("{\"entries\": [1, 2}")}) {
        EXPECT_FALSE(SnapshotSummary::decode(text).has_value()) << text;
    }
    // Nesting deeper than a snapshot has, inside the entries or elsewhere.
    for (const char* member : {"entries", "deep"}) {
        // The nesting is appended as a further member, once under the known name entries and once
        // under an unknown one, because the summary passes over both and the limit has to hold for
        // each.
        nlohmann::json file = sampleJson();
        std::string text = file.dump();
        text.pop_back();
        text += std::string(",\"") + member + "\":" + std::string(100'000, '[') +
                std::string(100'000, ']') + "}";
        EXPECT_FALSE(SnapshotSummary::decode(text).has_value()) << member;
    }
    // Exactly as deep as the full reading allows still reads.
    nlohmann::json file = sampleJson();
    std::string text = file.dump();
    text.pop_back();
    // 31 arrays inside the top object make 32 levels. Both readings are tried with the same text,
    // since a summary with a lower limit would hide a snapshot that can be loaded.
    text += ",\"deep\":" + std::string(31, '[') + std::string(31, ']') + "}";
    EXPECT_TRUE(ScanSnapshot::decode(text).has_value());
    EXPECT_TRUE(SnapshotSummary::decode(text).has_value());
}

TEST(SnapshotSummary, ARepeatedEntriesMemberCountsAsItsLastOccurrenceLikeTheFullReading) {
    // Whatever reads in full has a summary, and the summary counts the
    // entries the full reading keeps.
    const std::string good = sampleSnapshot().encode();
    // One text goes through both readings, and both must have the same expected outcome.
    struct Case {
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"{\"entries\": 1," + good.substr(1), true},
        {"{\"entries\": {\"a\": [1]}," + good.substr(1), true},
        {"{\"entries\": [[], []]," + good.substr(1), true},
        {good.substr(0, good.size() - 1) + ", \"entries\": 1}", false},
        {good.substr(0, good.size() - 1) + ", \"entries\": null}", false},
    };
    for (const Case& c : cases) {
        const auto full = ScanSnapshot::decode(c.text);
        const auto summary = SnapshotSummary::decode(c.text);
        EXPECT_EQ(full.has_value(), c.reads) << c.text;
        EXPECT_EQ(summary.has_value(), c.reads) << c.text;
        // The counts can be compared only if both readings succeeded. A summary that added up all
        // the arrays it met would give a higher number than the full reading keeps.
        if (full && summary) {
            EXPECT_EQ(summary->entryCount, static_cast<std::int64_t>(full->entries.size()))
                << c.text;
        }
    }
}

// ---------------------------------------------------------------------------
// Store

class SnapshotStoreTest : public ::testing::Test {
  protected:
    // The result is null after a failed opening, and the failure is already reported with the
    // store's message. Tests that use the pointer unchecked count on the opening having worked.
    std::shared_ptr<SnapshotStore> open() {
        auto store = SnapshotStore::open(folder());
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
        return store.ok() ? *store : nullptr;
    }
    // None of these folders exists at the start of a test. The part below data matches the store's
    // default layout, so a test can point XDG_DATA_HOME at data and expect the very same path.
    std::string folder() const { return temp.path() + "/data/Tarnwick/Snapshots"; }

    // Snapshots made here differ only in id and date, so the order and choice in a listing can
    // depend only on these two and on the files themselves.
    static ScanSnapshot snapshotAt(const char* id, long long seconds) {
        ScanSnapshot snapshot = sampleSnapshot();
        snapshot.id = *Uuid::parse(id);
        snapshot.createdAt = at(seconds);
        return snapshot;
    }

    // The ids keep the order of the listing. This goes through list, which reads each snapshot in
    // full, whereas summaries and listing return summaries.
    std::vector<std::string> listedIds(SnapshotStore& store) {
        auto listed = store.list();
        EXPECT_TRUE(listed.ok());
        std::vector<std::string> ids;
        if (listed.ok())
            for (const ScanSnapshot& snapshot : *listed) ids.push_back(snapshot.id.text());
        return ids;
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own folder.
    TempDir temp;
};

// The three ids sort as A, B, C in their text, which the tests on ordering by id make use of.
constexpr const char* kIdA = "AAAAAAAA-0000-4000-8000-000000000000";
constexpr const char* kIdB = "BBBBBBBB-0000-4000-8000-000000000000";
constexpr const char* kIdC = "CCCCCCCC-0000-4000-8000-000000000000";

TEST_F(SnapshotStoreTest, CreatesPrivateFoldersAndKeepsExistingOnes) {
    // The folder data exists beforehand with mode 0755 and keeps it; only the two folders that the
    // store creates below it get 0700.
    temp.mkdir("data", 0755);
    const auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->directory(), folder());
    EXPECT_EQ(modeOf(temp.path() + "/data"), 0755u);
    EXPECT_EQ(modeOf(temp.path() + "/data/Tarnwick"), 0700u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    // Opening again must not tighten or reset a mode that was changed after the folder was
    // created.
    ASSERT_EQ(::chmod(folder().c_str(), 0750), 0);
    ASSERT_TRUE(open());
    EXPECT_EQ(modeOf(folder()), 0750u);
}

TEST_F(SnapshotStoreTest, OpeningFailsWithAMessageWhenNoFolderCanBeMade) {
    // With a plain file named data in the path, no folder can be created below it, and the system
    // answers ENOTDIR. The test expects that number in the error and its text in the message.
    temp.write("data", "a file in the way");
    const auto store = SnapshotStore::open(folder());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message,
              "The snapshot folder " + folder() + " could not be created: Not a directory.");
    EXPECT_EQ(store.error().errorNumber, ENOTDIR);
}

TEST_F(SnapshotStoreTest, OpensTheDefaultFolderFromTheEnvironment) {
    // The last argument makes setenv replace a value the variable may already have, so the test
    // does not depend on the user's environment.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (temp.path() + "/data").c_str(), 1), 0);
    const auto store = SnapshotStore::open();
    ASSERT_TRUE(store.ok());
    EXPECT_EQ((*store)->directory(), folder());
    EXPECT_TRUE(fs::is_directory(folder()));
}

TEST_F(SnapshotStoreTest, SavesOneAtomicPrivateFilePerId) {
    const auto store = open();
    // Id A is saved twice, and the second save replaces the first file. Two files remain for three
    // saves, and the listing starts with A at its new date of 200, ahead of B at 150.
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 100)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 200)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdB, 150)).ok());
    // No temporary file is left behind.
    EXPECT_THAT(namesIn(folder()),
                ElementsAre(std::string(kIdA) + ".json", std::string(kIdB) + ".json"));
    EXPECT_EQ(modeOf(folder() + "/" + kIdA + ".json"), 0600u);
    auto listed = store->list();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    expectSameSnapshot((*listed)[0], snapshotAt(kIdA, 200));
}

// B has the latest date. A and C share the date 500, and A comes first by both possible tie rules:
// its file is written after C's, and its id is the smaller one.
TEST_F(SnapshotStoreTest, ListsNewestFirstAndEqualDatesById) {
    const auto store = open();
    ASSERT_TRUE(store->save(snapshotAt(kIdC, 500)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdB, 900)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 500)).ok());
    EXPECT_THAT(listedIds(*store), ElementsAre(kIdB, kIdA, kIdC));
}

// Sets a file's modification time, as an earlier or later write would have.
void setModified(const std::string& path, long long seconds, long nanoseconds) {
    // The call takes two times, first access and then modification; both get the same value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(SnapshotStoreTest, SnapshotsOfOneSecondGoInTheOrderTheirFilesWereWritten) {
    const auto store = open();
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 500)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdB, 500)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdC, 400)).ok());
    const std::string fileA = folder() + "/" + kIdA + ".json";
    const std::string fileB = folder() + "/" + kIdB + ".json";
    // Either file may be the later one; the id must not decide.
    for (const bool aIsLater : {true, false}) {
        setModified(fileA, 1'700'000'000, aIsLater ? 5 : 4);
        setModified(fileB, 1'700'000'000, aIsLater ? 4 : 5);
        const char* later = aIsLater ? kIdA : kIdB;
        const char* earlier = aIsLater ? kIdB : kIdA;
        EXPECT_THAT(listedIds(*store), ElementsAre(later, earlier, kIdC));
        auto summaries = store->summaries();
        ASSERT_TRUE(summaries.ok());
        std::vector<std::string> ids;
        for (const SnapshotSummary& summary : *summaries) ids.push_back(summary.id.text());
        EXPECT_THAT(ids, ElementsAre(later, earlier, kIdC));
    }
}

TEST_F(SnapshotStoreTest, SummariesListWhatListReadsAndLoadReadsOneInFull) {
    const auto store = open();
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 100)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdB, 200)).ok());
    // The broken file may neither make the listing fail nor appear in it.
    temp.write("data/Tarnwick/Snapshots/broken.json", "{");
    auto summaries = store->summaries();
    ASSERT_TRUE(summaries.ok());
    ASSERT_EQ(summaries->size(), 2u);
    EXPECT_EQ((*summaries)[0].id.text(), kIdB);
    EXPECT_EQ((*summaries)[0].fileName, std::string(kIdB) + ".json");
    EXPECT_EQ((*summaries)[0].entryCount, 2);

    // Index 1 is A, the older of the two. A summary also carries the name of the file it was read
    // from.
    auto loaded = store->load((*summaries)[1]);
    ASSERT_TRUE(loaded.ok());
    expectSameSnapshot(*loaded, snapshotAt(kIdA, 100));

    // A file whose entries turn out malformed has a summary but no full reading.
    nlohmann::json bad = nlohmann::json::parse(snapshotAt(kIdC, 300).encode());
    // The summary only counts entries and does not look at their members, so this damage shows
    // only when the snapshot is loaded. Dated 300, C is the newest and stands at index 0 of the
    // new listing.
    bad["entries"][1]["size"] = "large";
    temp.write("data/Tarnwick/Snapshots/" + std::string(kIdC) + ".json", bad.dump());
    summaries = store->summaries();
    ASSERT_TRUE(summaries.ok());
    ASSERT_EQ(summaries->size(), 3u);
    auto failed = store->load((*summaries)[0]);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "The snapshot " + std::string(kIdC) + " could not be read.");
    // The list was taken before the deletion, so its last summary, A at index 2, names a file that
    // is gone. Loading it has to return an error.
    ASSERT_TRUE(store->deleteSnapshot(*Uuid::parse(kIdA)).ok());
    EXPECT_FALSE(store->load((*summaries)[2]).ok());
}

TEST_F(SnapshotStoreTest, ASaveRemovesTemporaryFilesThatInterruptedWritesLeft) {
    const auto store = open();
    // A temporary name is a dot, the target name, .json.tmp- and twelve lower-case hexadecimal
    // digits. The names in notOurs each miss this form: no leading dot, upper-case digits, ten
    // digits instead of twelve, or an unrelated hidden file.
    const std::string stale = ".AAAA.json.tmp-0123456789ab";
    const std::string fresh = ".BBBB.json.tmp-0123456789ab";
    const std::string notOurs[] = {"AAAA.json.tmp-0123456789ab", ".AAAA.json.tmp-0123456789AB",
                                   ".AAAA.json.tmp-0123456789", ".notes.txt"};
    temp.write("data/Tarnwick/Snapshots/" + stale, "half");
    temp.write("data/Tarnwick/Snapshots/" + fresh, "in progress elsewhere");
    for (const std::string& name : notOurs) temp.write("data/Tarnwick/Snapshots/" + name, "x");
    // Two minutes is old enough for a temporary file to count as left behind. The fresh one keeps
    // its current time and has to survive, because another process could still be writing it;
    // notOurs is aged as well, so only the names protect those files.
    const long long old = static_cast<long long>(std::time(nullptr)) - 120;
    setModified(folder() + "/" + stale, old, 0);
    for (const std::string& name : notOurs) setModified(folder() + "/" + name, old, 0);

    ASSERT_TRUE(store->save(snapshotAt(kIdA, 100)).ok());

    std::vector<std::string> expected = {fresh, std::string(kIdA) + ".json"};
    for (const std::string& name : notOurs) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder()), expected);
}

TEST_F(SnapshotStoreTest, ListsAnEmptyFolderAndFailsForAVanishedOne) {
    const auto store = open();
    EXPECT_TRUE(listedIds(*store).empty());
    // The folder disappears while the store is open. The listing then has to report an error,
    // since an empty result would look like a folder without snapshots, and a save fails instead
    // of creating the folder again.
    fs::remove_all(folder());
    const auto listed = store->list();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().message,
              "The snapshot folder " + folder() + " could not be read: No such file or directory.");
    const auto saved = store->save(snapshotAt(kIdA, 1));
    ASSERT_FALSE(saved.ok());
    EXPECT_THAT(saved.error().message, HasSubstr("could not be saved in " + folder()));
}

TEST_F(SnapshotStoreTest, OpensOnlyRegularJsonFilesAndSkipsTheRest) {
    const auto store = open();
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 100)).ok());
    const std::string dir = "data/Tarnwick/Snapshots/";
    // Each of these would hang, flood or mislead a naive reader.
    temp.fifo(dir + "fifo.json");
    temp.symlink("/dev/zero", dir + "zero.json");
    temp.symlink(folder() + "/" + kIdA + ".json", dir + "link.json");
    temp.mkdir(dir + "folder.json");
    temp.sparse(dir + "huge.json", SnapshotStore::kMaximumFileSize + 1);
    // Other extensions and damaged files are left out silently.
    temp.write(dir + "upper.JSON", snapshotAt(kIdB, 300).encode());
    temp.write(dir + "note.txt", snapshotAt(kIdB, 300).encode());
    temp.write(dir + ".json", snapshotAt(kIdB, 300).encode());
    temp.write(dir + "bad.json", "{ not json");
    temp.write(dir + "fraction.json", R"({"createdAt": "2023-11-14T22:13:20.5Z"})");
    // A file named otherwise than its id is listed all the same.
    temp.write(dir + "renamed.json", snapshotAt(kIdC, 200).encode());
    EXPECT_THAT(listedIds(*store), ElementsAre(kIdC, kIdA));
}

TEST_F(SnapshotStoreTest, DeletingAnIdRemovesEveryFileOfItAndIgnoresMissingFiles) {
    const auto store = open();
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 100)).ok());
    ASSERT_TRUE(store->save(snapshotAt(kIdC, 100)).ok());
    const std::string dir = "data/Tarnwick/Snapshots/";
    temp.write(dir + "renamed.json", snapshotAt(kIdB, 50).encode());
    // The two copies have A's id only in their content. Deleting by file name alone would leave
    // them, and A would appear again in the next listing.
    temp.write(dir + "copy of A.json", snapshotAt(kIdA, 100).encode());
    temp.write(dir + "other copy of A.json", snapshotAt(kIdA, 100).encode());
    ASSERT_TRUE(store->deleteSnapshot(*Uuid::parse(kIdA)).ok());
    // Deleting an id that has no file left is a success, so a repeated deletion is harmless to
    // callers.
    EXPECT_TRUE(store->deleteSnapshot(*Uuid::parse(kIdA)).ok());
    // A snapshot stored under another name is found by its id too.
    EXPECT_TRUE(store->deleteSnapshot(*Uuid::parse(kIdB)).ok());
    EXPECT_THAT(namesIn(folder()), ElementsAre(std::string(kIdC) + ".json"));
}

TEST_F(SnapshotStoreTest, AListingNamesEveryFileItSkipsAndWhy) {
    // The low limit lets a 5,000 byte file count as too large. A saved sample snapshot still has
    // to fit into the 4,096 bytes.
    const auto store = SnapshotStore::open(folder(), 4096).value();
    ASSERT_TRUE(store->save(snapshotAt(kIdA, 100)).ok());
    const std::string dir = "data/Tarnwick/Snapshots/";
    temp.fifo(dir + "fifo.json");
    temp.symlink(folder() + "/" + kIdA + ".json", dir + "link.json");
    temp.mkdir(dir + "folder.json");
    temp.writeSize(dir + "large.json", 5000);
    temp.write(dir + "bad.json", "{ not json");
    temp.write(dir + "note.txt", "not listed, not skipped");
    auto listing = store->listing();
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing->snapshots.size(), 1u);
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const SkippedSnapshotFile& file : listing->skipped) skipped.emplace_back(file.fileName, file.reason);
    const std::string notRegular = "it is not a regular file or could not be opened";
    // The skipped files are expected in order of their names. The text file appears in neither
    // list, because only names with the .json extension are considered at all.
    EXPECT_THAT(skipped, ElementsAre(Pair("bad.json", "it is not a snapshot file"),
                                     Pair("fifo.json", notRegular), Pair("folder.json", notRegular),
                                     Pair("large.json", "it is larger than the limit of 4 KB for a snapshot file (5 KB)"),
                                     Pair("link.json", notRegular)));
}

TEST_F(SnapshotStoreTest, TheWriterNeverWritesWhatAListingWouldSkip) {
    ScanSnapshot large = snapshotAt(kIdA, 100);
    // Resizing keeps the sample's two entries and adds 198 copies, 200 in all. The encoded length
    // is exactly the size of the file, so limits can be set one byte below it and right at it.
    large.entries.resize(200, Entry("a folder with a long name", 5'000'000, 5'000'000, 1, true));
    const std::size_t bytes = large.encode().size();
    const auto store = SnapshotStore::open(folder(), bytes - 1).value();
    const auto saved = store->save(large);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "The snapshot is too large to save: " + ByteFormatter::string(std::int64_t(bytes)) +
                                         " is over the limit of " + ByteFormatter::string(std::int64_t(bytes - 1)) +
                                         " for a snapshot file.");
    // The size is checked before anything reaches the folder, so not even a temporary file
    // remains.
    EXPECT_TRUE(namesIn(folder()).empty());
    // At the limit it is saved and listed.
    const auto roomy = SnapshotStore::open(folder(), bytes).value();
    ASSERT_TRUE(roomy->save(large).ok());
    auto listing = roomy->listing();
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing->snapshots.size(), 1u);
    EXPECT_EQ(listing->snapshots[0].entryCount, 200);
    EXPECT_TRUE(listing->skipped.empty());
}

TEST_F(SnapshotStoreTest, OfTwoFilesOfOneIdTheNamedOneElseTheNewestIsListed) {
    const auto store = open();
    const std::string dir = "data/Tarnwick/Snapshots/";
    const std::string canonical = std::string(kIdA) + ".json";
    temp.write(dir + canonical, snapshotAt(kIdA, 100).encode());
    temp.write(dir + "copy.json", snapshotAt(kIdA, 100).encode());
    temp.write(dir + "old.json", snapshotAt(kIdB, 100).encode());
    temp.write(dir + "new.json", snapshotAt(kIdB, 100).encode());
    setModified(folder() + "/" + canonical, 1'700'000'000, 0);
    setModified(folder() + "/copy.json", 1'800'000'000, 0);  // newer, but not the id's name
    setModified(folder() + "/old.json", 1'700'000'000, 0);
    setModified(folder() + "/new.json", 1'800'000'000, 0);
    auto listing = store->listing();
    ASSERT_TRUE(listing.ok());
    // A has a file with its own name, which wins although copy.json is newer. B has none, so the
    // later modification time decides and new.json wins. All four snapshots have the same date,
    // and the order of the two winners is left open.
    std::vector<std::string> listed;
    for (const SnapshotSummary& summary : listing->snapshots) listed.push_back(summary.fileName);
    EXPECT_THAT(listed, UnorderedElementsAre(canonical, "new.json"));
    // The losers are reported as skipped, in name order, with the reason naming the file that was
    // kept and duplicateOf holding the shared id.
    ASSERT_EQ(listing->skipped.size(), 2u);
    EXPECT_EQ(listing->skipped[0].fileName, "copy.json");
    EXPECT_EQ(listing->skipped[0].reason, "it is a duplicate of " + canonical + " (snapshot " + kIdA + ")");
    EXPECT_EQ(listing->skipped[1].fileName, "old.json");
    EXPECT_EQ(listing->skipped[1].duplicateOf, Uuid::parse(kIdB));
}

TEST_F(SnapshotStoreTest, AListingReadsLargeFilesThroughItsBufferAsTheWholeReadingDoes) {
    // Members after 300 KB of entries, a root path longer than the buffer, and
    // an unknown member of 2 MB, all across buffer boundaries.
    ScanSnapshot large = snapshotAt(kIdA, 100);
    large.rootPath = "/" + std::string(100'000, 'r');
    // The sample brings two entries of its own, which makes 2,002 in the count below.
    for (int i = 0; i < 2000; ++i) large.entries.emplace_back("item " + std::to_string(i), 2'000'000, 2'000'000, 1, false);
    nlohmann::json document = nlohmann::json::parse(large.encode());
    // The 2 MB string belongs to an unknown member and is passed over without being kept, so its
    // length does not matter. A root path of the same length in the other file is a member that
    // has to be stored, and that one is refused.
    document["unknown"] = std::string(2u << 20, 'u');
    const std::string bytes = document.dump(1);
    temp.write("data/Tarnwick/Snapshots/large.json", bytes);
    // A read member over the bound makes a file undecodable.
    ScanSnapshot hostile = snapshotAt(kIdB, 100);
    hostile.rootPath = "/" + std::string(2u << 20, 'h');
    temp.write("data/Tarnwick/Snapshots/hostile.json", hostile.encode());

    const auto store = open();
    auto listing = store->listing();
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing->snapshots.size(), 1u);
    const std::optional<SnapshotSummary> whole = SnapshotSummary::decode(bytes);
    ASSERT_TRUE(whole);
    const SnapshotSummary& read = listing->snapshots[0];
    EXPECT_EQ(read.id, whole->id);
    EXPECT_EQ(read.rootPath, large.rootPath);
    EXPECT_EQ(read.entryCount, 2002);
    EXPECT_EQ(read.entryCount, whole->entryCount);
    EXPECT_EQ(read.totalReclaimableSize, whole->totalReclaimableSize);
    ASSERT_EQ(listing->skipped.size(), 1u);
    EXPECT_EQ(listing->skipped[0].fileName, "hostile.json");
    // Every cut of the large file is refused as the whole reading refuses it.
    for (std::size_t cut : {std::size_t{1}, std::size_t{65'536}, bytes.size() / 2, bytes.size() - 2}) {
        temp.write("data/Tarnwick/Snapshots/large.json", bytes.substr(0, cut));
        listing = store->listing();
        ASSERT_TRUE(listing.ok());
        EXPECT_TRUE(listing->snapshots.empty()) << cut;
    }
}

// ---------------------------------------------------------------------------
// Comparison

constexpr std::int64_t MB = 1'000'000;

// A snapshot of `root` with the given (path, allocated bytes, file count)
// entries; the logical size is a tenth of the allocated one.
ScanSnapshot snap(std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> items,
                  std::int64_t minimumSize = MB, std::string root = "/r") {
    std::vector<Entry> entries;
    std::int64_t total = 0;
    for (const auto& [path, bytes, files] : items) {
        entries.emplace_back(path, bytes / 10, bytes, files, true);
        if (path.empty()) total = bytes;
    }
    return ScanSnapshot(platform::randomUuid(), at(0), std::move(root), total / 10, total, 0,
                        std::move(entries), minimumSize);
}

// Each line gives path, kind, signed difference in bytes and, where it applies, the nested mark.
// The order is that of the comparison, so expecting the lines in sequence tests the sorting too.
std::vector<std::string> describe(const SnapshotDelta& delta) {
    std::vector<std::string> lines;
    for (const auto& change : delta.changes) {
        lines.push_back((change.path.empty() ? "(root)" : change.path) + " " +
                        std::string(rawValue(change.kind)) + " " + std::to_string(change.delta) +
                        (change.isNested ? " nested" : ""));
    }
    return lines;
}

TEST(SnapshotDelta, ComparingASnapshotWithItselfFindsNothing) {
    const ScanSnapshot one = snap({{"", 100 * MB, 5}, {"a", 60 * MB, 3}});
    const SnapshotDelta delta = SnapshotDelta::compare(one, one, 10 * MB, SizeMode::allocated);
    EXPECT_TRUE(delta.changes.empty());
    EXPECT_EQ(delta.totalChange, 0);
    EXPECT_TRUE(delta.rootsMatch);
}

TEST(SnapshotDelta, ThresholdZeroListsEveryPathAndUnchangedOnesShrank) {
    // Captured without a minimum, so a one-sided path is really new.
    const ScanSnapshot before = snap({{"", 100, 5}, {"a", 60, 3}}, 0);
    const ScanSnapshot after = snap({{"", 100, 5}, {"a", 60, 3}, {"b", 0, 0}}, 0);
    // At threshold 0 a difference of 0 is large enough to be listed. Only a positive difference
    // counts as growth, so unchanged paths appear as shrank 0. They are nested because the root's
    // change of 0 covers four fifths of 0.
    EXPECT_THAT(describe(SnapshotDelta::compare(before, after, 0, SizeMode::allocated)),
                ElementsAre("(root) shrank 0", "a shrank 0 nested", "b added 0 nested"));
}

TEST(SnapshotDelta, ClassifiesEachKindAtTheThreshold) {
    // The file edge grows by exactly 10 MB and is listed, while short misses the threshold by one
    // byte. The path empty drops to 0 bytes but exists on both sides, so it shrank and was not
    // removed. Results go by the size of the change, whatever its sign: 15, 12, 11, 10 MB.
    const ScanSnapshot before = snap({{"", 100 * MB, 10},
                                      {"edge", 20 * MB, 1},
                                      {"short", 20 * MB, 1},
                                      {"empty", 15 * MB, 1},
                                      {"gone", 12 * MB, 1}});
    const ScanSnapshot after = snap({{"", 100 * MB, 10},
                                     {"edge", 30 * MB, 1},
                                     {"short", 30 * MB - 1, 1},
                                     {"empty", 0, 1},
                                     {"new", 11 * MB, 1}});
    EXPECT_THAT(describe(SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated)),
                ElementsAre("empty shrank -15000000",
                            // equal root file counts, both captured with 1 MB minimums
                            "gone belowThreshold -12000000", "new belowThreshold 11000000",
                            "edge grew 10000000"));
}

TEST(SnapshotDelta, OneSidedPathsAreAddedOrRemovedUnlessTheCaptureHidThem) {
    struct Case {
        std::string what;
        std::int64_t beforeMinimum, afterMinimum, beforeParentFiles, afterParentFiles;
        bool parentOnBothSides;
        std::vector<std::string> expected;
    };
    // A path missing from one side is doubtful only if that capture had a minimum and the parent
    // is on both sides with the same file count; the item may then merely have been too small to
    // record. A changed count, a capture without a minimum, or a parent missing from a side makes
    // the change a real addition or removal.
    const std::vector<Case> cases = {
        {"hidden by both captures",
         MB,
         MB,
         7,
         7,
         true,
         {"in/new belowThreshold 20000000", "in/old belowThreshold -20000000"}},
        {"file count changed",
         MB,
         MB,
         7,
         8,
         true,
         {"in/new added 20000000", "in/old removed -20000000"}},
        {"before captured everything",
         0,
         MB,
         7,
         7,
         true,
         {"in/new added 20000000", "in/old belowThreshold -20000000"}},
        {"after captured everything",
         MB,
         0,
         7,
         7,
         true,
         {"in/new belowThreshold 20000000", "in/old removed -20000000"}},
        {"parent on one side only",
         MB,
         MB,
         7,
         7,
         false,
         {"in/new added 20000000", "in/old removed -20000000"}},
    };
    for (const Case& c : cases) {
        ScanSnapshot before = snap(
            {{"", 500 * MB, 100}, {"in", 300 * MB, c.beforeParentFiles}, {"in/old", 20 * MB, 1}},
            c.beforeMinimum);
        ScanSnapshot after = snap(
            {{"", 500 * MB, 100}, {"in", 300 * MB, c.afterParentFiles}, {"in/new", 20 * MB, 1}},
            c.afterMinimum);
        // Giving the parents different names leaves in/old and in/new without a recorded parent on
        // either side. The root still has equal file counts, and the expected result shows that it
        // does not stand in for the missing parent.
        if (!c.parentOnBothSides) {
            before.entries[1].path = "elsewhere";
            after.entries[1].path = "another";
        }
        std::vector<std::string> lines;
        // The temporary result lives until the loop ends, because the range refers to a data
        // member of it. Changes of the root and the renamed parents are filtered out, and the two
        // of equal size left over come in path order.
        for (const auto& change :
             SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated).changes)
            if (change.path.starts_with("in/"))
                lines.push_back(change.path + " " + std::string(rawValue(change.kind)) + " " +
                                std::to_string(change.delta));
        EXPECT_EQ(lines, c.expected) << c.what;
    }
}

TEST(SnapshotDelta, NestsChangesThatAnEnclosingChangeAccountsFor) {
    // The root does not change, so it is not listed and cannot enclose anything; only f can
    // account for f/s. A change is nested when the enclosing one has the same direction and at
    // least 0.8 times its size.
    const auto nestedFlag = [](std::int64_t folderGrowth, std::int64_t subGrowth) {
        const ScanSnapshot before = snap({{"", 0, 1}, {"f", 500 * MB, 1}, {"f/s", 200 * MB, 1}});
        const ScanSnapshot after =
            snap({{"", 0, 1}, {"f", 500 * MB + folderGrowth, 1}, {"f/s", 200 * MB + subGrowth, 1}});
        for (const auto& change :
             SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated).changes)
            if (change.path == "f/s") return change.isNested;
        // Had the comparison not listed f/s at all, the false returned below could pass for a
        // result, so the missing change is reported as a failure.
        ADD_FAILURE() << "no change for f/s";
        return false;
    };
    EXPECT_TRUE(nestedFlag(100 * MB, 90 * MB));
    EXPECT_FALSE(nestedFlag(70 * MB, 90 * MB));    // 0.8 x 90 exceeds 70
    EXPECT_TRUE(nestedFlag(72 * MB, 90 * MB));     // 0.8 x 90 is exactly 72
    EXPECT_FALSE(nestedFlag(-100 * MB, 90 * MB));  // a shrinking folder never nests growth
    EXPECT_TRUE(nestedFlag(-100 * MB, -90 * MB));
}

TEST(SnapshotDelta, TheRootEnclosesEverythingAndSiblingPrefixesNothing) {
    // The name ab begins with a but is not inside it: a path encloses another only up to a slash.
    // The empty root path is the exception and encloses every other path, which the first
    // comparison shows.
    const ScanSnapshot before = snap({{"", 100 * MB, 1}, {"a", 50 * MB, 1}, {"ab", 10 * MB, 1}});
    const ScanSnapshot after = snap({{"", 150 * MB, 1}, {"a", 100 * MB, 1}, {"ab", 50 * MB, 1}});
    EXPECT_THAT(
        describe(SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated)),
        ElementsAre("(root) grew 50000000", "a grew 50000000 nested", "ab grew 40000000 nested"));

    // Without the root change, "ab" does not lie under "a".
    const ScanSnapshot noRootBefore = snap({{"a", 50 * MB, 1}, {"ab", 10 * MB, 1}});
    const ScanSnapshot noRootAfter = snap({{"a", 100 * MB, 1}, {"ab", 50 * MB, 1}});
    EXPECT_THAT(
        describe(SnapshotDelta::compare(noRootBefore, noRootAfter, 10 * MB, SizeMode::allocated)),
        ElementsAre("a grew 50000000", "ab grew 40000000"));
}

TEST(SnapshotDelta, NestingFollowsTheTextRuleForOddPaths) {
    // "a/" + "/" begins "a//b", so "a/" encloses it; "a" encloses "a/" too.
    const ScanSnapshot before = snap({{"a", 0, 1}, {"a/", 0, 1}, {"a//b", 0, 1}, {"/x", 0, 1}});
    // The sizes fall from 100 to 70 MB, which fixes the order, and each is at least 0.8 times the
    // one before, so only the paths decide what nests. The path /x has neither a nor a recorded
    // root around it and stays on its own.
    const ScanSnapshot after =
        snap({{"a", 100 * MB, 1}, {"a/", 90 * MB, 1}, {"a//b", 80 * MB, 1}, {"/x", 70 * MB, 1}});
    EXPECT_THAT(describe(SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated)),
                ElementsAre("a grew 100000000", "a/ grew 90000000 nested",
                            "a//b grew 80000000 nested", "/x grew 70000000"));
}

TEST(SnapshotDelta, HandlesLongChainsOfNestedChanges) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> before, after;
    std::string path = "d";
    // Each path is one level below the previous one, and the last has 3,999 characters. Growth
    // falls by 1 MB per level, from 4,000 to 2,001 MB, so outer folders sort first and each direct
    // parent is large enough to cover its child.
    for (int i = 0; i < 2000; ++i, path += "/d") {
        before.emplace_back(path, 0, 1);
        after.emplace_back(path, (4000 - i) * MB, 1);
    }
    const SnapshotDelta delta =
        SnapshotDelta::compare(snap(before), snap(after), MB, SizeMode::allocated);
    ASSERT_EQ(delta.changes.size(), 2000u);
    EXPECT_EQ(delta.changes[0].path, "d");
    EXPECT_FALSE(delta.changes[0].isNested);
    EXPECT_TRUE(std::all_of(delta.changes.begin() + 1, delta.changes.end(),
                            [](const auto& change) { return change.isNested; }));
}

TEST(SnapshotDelta, OrdersEqualChangesByPathAndLaterDuplicatesWin) {
    // The path a occurs twice in the earlier snapshot, and the later figure of 5 MB counts: 25 - 5
    // = 20 MB, equal to the other two. With the first figure it would have grown by 25 MB. The
    // inputs are deliberately not in path order.
    const ScanSnapshot before = snap({{"c", 0, 1}, {"a", 0, 1}, {"b", 0, 1}, {"a", 5 * MB, 1}});
    const ScanSnapshot after = snap({{"b", 20 * MB, 1}, {"c", 20 * MB, 1}, {"a", 25 * MB, 1}});
    EXPECT_THAT(describe(SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated)),
                ElementsAre("a grew 20000000", "b grew 20000000", "c grew 20000000"));
}

TEST(SnapshotDelta, ComparesInTheChosenModeAndAcrossRoots) {
    const ScanSnapshot before = snap({{"", 100 * MB, 1}}, MB, "/one");
    const ScanSnapshot after = snap({{"", 300 * MB, 1}}, MB, "/two");
    const SnapshotDelta allocated =
        SnapshotDelta::compare(before, after, 10 * MB, SizeMode::allocated);
    // Different root paths only clear the flag; the comparison is still carried out.
    EXPECT_FALSE(allocated.rootsMatch);
    EXPECT_THAT(describe(allocated), ElementsAre("(root) grew 200000000"));
    EXPECT_EQ(allocated.totalChange, 200 * MB);
    // Logical sizes are a tenth: 20 MB of growth, below a 25 MB threshold.
    const SnapshotDelta apparent =
        SnapshotDelta::compare(before, after, 25 * MB, SizeMode::apparent);
    EXPECT_TRUE(apparent.changes.empty());
    // The total comes from the snapshot totals and ignores the threshold: 30 - 10 = 20 MB is
    // reported although no change is listed.
    EXPECT_EQ(apparent.totalChange, 20 * MB);
}

TEST(SnapshotDelta, ReclaimableModeFallsBackToAllocatedSizesOfOldFiles) {
    nlohmann::json file = sampleJson();
    file.erase("totalReclaimableSize");
    for (auto& entry : file["entries"]) entry.erase("reclaimableSize");
    const auto old = ScanSnapshot::decode(file.dump());
    ASSERT_TRUE(old.has_value());
    ScanSnapshot now = sampleSnapshot();
    // The old file has no figure for Videos and falls back to its allocated 40 MB, so 10 MB now
    // means 30 MB less. The root entry falls from the fallback of 52 MB to 50 MB and stays under
    // the threshold.
    now.entries[1].reclaimableSize = 10 * MB;  // Videos: 40 MB allocated before
    now.totalReclaimableSize = 60 * MB;
    const SnapshotDelta delta = SnapshotDelta::compare(*old, now, 10 * MB, SizeMode::reclaimable);
    EXPECT_THAT(describe(delta), ElementsAre("Videos shrank -30000000"));
    // Here too the old side uses its allocated total: 60 - 52 = 8 MB.
    EXPECT_EQ(delta.totalChange, 8 * MB);
}

TEST(SnapshotDelta, SaturatesDifferencesOfExtremeValues) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The true difference between the two extremes does not fit 64 bits, so it is held at the
    // limit of its sign. The lowest value has a magnitude one greater than the highest, which puts
    // x before the root and means its magnitude cannot be had by plain negation. Opposite
    // directions keep x from being nested.
    ScanSnapshot before = snap({{"", min, 1}, {"x", max, 1}});
    ScanSnapshot after = snap({{"", max, 1}, {"x", min, 1}});
    before.totalAllocatedSize = min;
    after.totalAllocatedSize = max;
    const SnapshotDelta delta = SnapshotDelta::compare(before, after, max, SizeMode::allocated);
    EXPECT_THAT(describe(delta), ElementsAre("x shrank " + std::to_string(min),
                                             "(root) grew " + std::to_string(max)));
    EXPECT_EQ(delta.totalChange, max);
}

}  // namespace
}  // namespace tarnwick
