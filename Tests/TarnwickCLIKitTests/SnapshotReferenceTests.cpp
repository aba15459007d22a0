// Tests of snapshot references: keywords, prefixes in any letter case, the
// order that decides "latest" and "previous", and the error texts.
#include "TarnwickCLIKit/SnapshotReference.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwick {
namespace {

// The id has to be text that Uuid::parse accepts, because its result is dereferenced at once.
ScanSnapshot snapshotOf(const char* id, long long secondsSince1970) {
    ScanSnapshot snapshot;
    snapshot.id = *Uuid::parse(id);
    snapshot.createdAt = Date(std::chrono::seconds(secondsSince1970));
    snapshot.rootPath = "/r";
    return snapshot;
}

// The ids are chosen for their prefixes: '1' singles out kOld, while kNewA and kNewB share their
// first seven characters and part at the eighth, so 'aaaaaaa' fits both and 'aaaaaaab' only kNewB.
constexpr const char* kOld = "11111111-0000-4000-8000-000000000000";
constexpr const char* kNewA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kNewB = "AAAAAAAB-0000-4000-8000-000000000002";

// Listed in an order that is none of the ones the resolver must use.
std::vector<ScanSnapshot> stored() {
    return {snapshotOf(kNewB, 2000), snapshotOf(kOld, 1000), snapshotOf(kNewA, 2000)};
}

// Folds both outcomes into one string so that a table can compare either; the 'error: ' prefix
// keeps a message from being taken for an id.
std::string resolvedId(std::string_view reference, const std::vector<ScanSnapshot>& snapshots) {
    const auto result = SnapshotReference::resolve(reference, snapshots);
    return result.ok() ? result->id.text() : "error: " + result.error().message();
}

TEST(SnapshotReference, ResolvesKeywordsAndPrefixesInAnyLetterCase) {
    const auto snapshots = stored();
    // Equal dates are ordered by UUID text: A...1 is the newest, A...2 the next.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"latest", kNewA},
        {"LATEST", kNewA},
        {"Previous", kNewB},
        {"1", kOld},
        {"11111111-0000", kOld},
        {"aaaaaaab", kNewB},
        {"aaaaaaaa-0000-4000-8000-000000000001", kNewA},
        {"AAAAAAAB-0000-4000-8000-000000000002", kNewB},
    };
    for (const auto& [reference, id] : cases)
        EXPECT_EQ(resolvedId(reference, snapshots), id) << reference;
}

TEST(SnapshotReference, FailsWithTheDocumentedMessages) {
    const auto snapshots = stored();
    // An empty reference begins every id, yet has to match none. The trailing x makes a reference
    // one character longer than the id it starts with. The ambiguous ids are listed A before B
    // although stored() gives B first, and the escape byte 0x1B has to come out as printable text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "No snapshot matches ''."},
        {"2", "No snapshot matches '2'."},
        {"AAAAAAAA-0000-4000-8000-000000000001x",
         "No snapshot matches 'AAAAAAAA-0000-4000-8000-000000000001x'."},
        {"aaaaaaa",
         "Snapshot prefix 'aaaaaaa' matches more than one snapshot: "
         "AAAAAAAA-0000-4000-8000-000000000001, AAAAAAAB-0000-4000-8000-000000000002."},
        {"\x1b[1m", "No snapshot matches '\\x1B[1m'."},
    };
    for (const auto& [reference, message] : cases)
        EXPECT_EQ(resolvedId(reference, snapshots), "error: " + message) << reference;
}

TEST(SnapshotReference, KeywordsNeedEnoughSnapshots) {
    EXPECT_EQ(resolvedId("latest", {}), "error: No snapshots are stored.");
    EXPECT_EQ(resolvedId("previous", {}),
              "error: There is no previous snapshot. `previous` is the second newest, so at "
              "least two snapshots have to be stored.");
    EXPECT_EQ(resolvedId("PREVIOUS", {snapshotOf(kOld, 5)}),
              "error: There is no previous snapshot. `previous` is the second newest, so at "
              "least two snapshots have to be stored.");
    // Two snapshots are enough. kNewA at 1 second is older than kOld at 5, so it is the second
    // newest despite its name.
    EXPECT_EQ(resolvedId("previous", {snapshotOf(kOld, 5), snapshotOf(kNewA, 1)}), kNewA);
}

TEST(SnapshotReference, AFullUuidWinsOverOtherCopiesAndLongerMatches) {
    // Two files can carry the same id; the full id answers the newer copy.
    ScanSnapshot older = snapshotOf(kNewA, 100);
    older.rootPath = "/older";
    ScanSnapshot newer = snapshotOf(kNewA, 200);
    newer.rootPath = "/newer";
    // The older copy comes first, so taking the first match in the list would answer /older.
    const auto result = SnapshotReference::resolve(kNewA, {older, newer});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->rootPath, "/newer");

    // Ambiguity counts snapshots, not distinct ids: the prefix fits both copies, so the same id is
    // expected twice.
    const auto ambiguous = SnapshotReference::resolve("aaaaaaaa", {older, newer});
    ASSERT_FALSE(ambiguous.ok());
    EXPECT_EQ(ambiguous.error(), SnapshotReferenceError::ambiguous("aaaaaaaa", {kNewA, kNewA}));
}

}  // namespace
}  // namespace tarnwick
