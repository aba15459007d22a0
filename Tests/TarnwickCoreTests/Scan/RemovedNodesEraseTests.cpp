// RemovedNodes::erase: taking nodes back out of the set leaves it as if
// they had never been inserted, whatever was inserted around them.
#include "TarnwickCore/Scan/RemovedNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Support/TreeBuilder.h"
#include "Support/TreeOracle.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;
using testing::expectSameReadings;

NodeRef eraseFixtureTree() {
    TreeBuilder builder("/r");
    builder.file("a/b/c/d.txt", 10);
    builder.file("a/b/e.txt", 3);
    builder.file("a/x.txt", 5);
    builder.file("s/y.txt", 7);
    builder.file("s/t/z.txt", 11);
    // One file with three names: the first carries its bytes, as a scan
    // that merges names leaves them.
    builder.file("l/p/m.bin", 40);
    builder.file("l/q/m.bin", 40, {.flags = FileNodeFlags::hardlinkDuplicate});
    builder.file("s/m.bin", 40, {.flags = FileNodeFlags::hardlinkDuplicate});
    builder.linkGroup(40, {"l/p/m.bin", "l/q/m.bin", "s/m.bin"});
    return builder.build();
}

// Every node's figures under `removed` against those under `expected`.
void expectSameFigures(const NodeRef& root, const RemovedNodes& removed, const RemovedNodes& expected) {
    std::vector<const FileNode*> stack{root.get()};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        for (const SizeMode mode : kAllSizeModes) {
            EXPECT_EQ(removed.removedBelow(*node, mode), expected.removedBelow(*node, mode)) << node->path();
            EXPECT_EQ(removed.remainingSize(*node, mode), expected.remainingSize(*node, mode)) << node->path();
        }
        EXPECT_EQ(removed.contains(*node), expected.contains(*node)) << node->path();
        for (const FileNode* child : node->children()) stack.push_back(child);
    }
    EXPECT_EQ(removed, expected);
}

TEST(RemovedNodesErase, TakingNodesBackLeavesTheSetAsIfTheyHadNeverBeenInserted) {
    struct Case {
        const char* what;
        std::vector<std::string> inserted;
        std::vector<std::string> erased;
    };
    const std::vector<Case> cases = {
        {"a file", {"a/x.txt", "s/y.txt"}, {"a/x.txt"}},
        {"a folder, with a node inside it that stays", {"a", "a/b/c"}, {"a"}},
        {"a node inside a folder that stays", {"a", "a/b/c"}, {"a/b/c"}},
        {"a folder and a file of another folder", {"a/b", "s/t/z.txt", "s"}, {"a/b", "s"}},
        {"everything", {"a/b/e.txt", "s"}, {"a/b/e.txt", "s"}},
        {"a node that is not in the set", {"a/b"}, {"a/x.txt"}},
        // The name carrying a linked file's bytes, taken back: its folder
        // carries them again, and the name that took them over gives them up.
        {"the name carrying a linked file's bytes", {"l/p/m.bin", "a/x.txt"}, {"l/p/m.bin"}},
        {"a folder holding a name of a linked file, another name staying out", {"l/p", "s/m.bin"}, {"l/p"}},
        {"every name of a linked file", {"l/p/m.bin", "l/q", "s/m.bin"}, {"l/p/m.bin", "l/q", "s/m.bin"}},
    };
    const NodeRef root = eraseFixtureTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemovedNodes removed;
        RemovedNodes expected;
        std::vector<const FileNode*> erased;
        for (const std::string& path : c.inserted) {
            removed.insert(nodeAt(root, path));
            if (std::find(c.erased.begin(), c.erased.end(), path) == c.erased.end()) {
                expected.insert(nodeAt(root, path));
            }
        }
        for (const std::string& path : c.erased) erased.push_back(nodeAt(root, path).get());
        const RemovedNodes::Snapshot before = removed.snapshot();
        const std::uint64_t count = removed.changeCount();
        removed.erase(erased);
        expectSameFigures(root, removed, expected);
        // A snapshot taken before keeps its figures.
        expectSameFigures(root, *before, [&] {
            RemovedNodes all;
            for (const std::string& path : c.inserted) all.insert(nodeAt(root, path));
            return all;
        }());
        const bool anyIn = std::any_of(c.erased.begin(), c.erased.end(), [&](const std::string& path) {
            return std::find(c.inserted.begin(), c.inserted.end(), path) != c.inserted.end();
        });
        EXPECT_EQ(removed.changeCount(), anyIn ? count + 1 : count);
        EXPECT_EQ(removed.snapshot() == before, !anyIn);
        // What nothing removes any more reads as the scan read it.
        for (const char* path : {"l", "l/p", "l/q", "s"}) {
            const NodeRef folder = nodeAt(root, path);
            if (expected.intersectsSubtree(*folder)) continue;
            for (const SizeMode mode : kAllSizeModes)
                EXPECT_EQ(removed.remainingSize(*folder, mode), folder->countedSize(mode)) << path;
        }
    }
}

// A film with names in Videos and Backup; Backup's name moved and the Trash
// emptied (Videos' name is the file's only one now, and frees it), then
// another item moved and put back. However the set reaches the take-back (the
// set itself, a copy of it, or a copy of its snapshot, which the workers
// change), and whatever is copied after it, every node reads what the set
// that never held the item reads.
TEST(RemovedNodesErase, ACopyOfTheSetOrOfItsSnapshotReadsWhatTheSetReads) {
    constexpr std::int64_t kFilm = 401'408;
    TreeBuilder builder("/h");
    builder.file("Videos/film.mkv", kFilm);
    builder.file("Videos/notes.txt", 4'096);
    builder.file("Backup/film.mkv", kFilm, {.flags = FileNodeFlags::hardlinkDuplicate});
    builder.linkGroup(kFilm, {"Videos/film.mkv", "Backup/film.mkv"});
    builder.file("Docs/letter.txt", 8'192);
    builder.file("Docs/other.txt", 12'288);
    const NodeRef root = builder.build();
    const NodeRef film = nodeAt(root, "Videos/film.mkv");
    const FileTree& tree = *root->tree();
    RemovedNodes::NameCount only{film, RemovedNodes::kSoleName, 1};
    for (std::uint32_t i = 0; i < tree.linkGroups().front().nameCount; ++i) {
        const std::uint32_t name = tree.linkGroups().front().firstName + i;
        if (tree.linkName(name).node == film.get()) only.linkName = name;
    }
    ASSERT_NE(only.linkName, RemovedNodes::kSoleName);
    const auto emptied = [&] {
        RemovedNodes set;
        set.insert(nodeAt(root, "Backup/film.mkv"));
        EXPECT_TRUE(set.countNames({only}));
        return set;
    };
    const RemovedNodes want = emptied();
    // The names counted change what Videos frees: a set that lost them reads
    // otherwise.
    RemovedNodes uncounted;
    uncounted.insert(nodeAt(root, "Backup/film.mkv"));
    ASSERT_EQ(want.remainingSize(*nodeAt(root, "Videos"), SizeMode::reclaimable),
              uncounted.remainingSize(*nodeAt(root, "Videos"), SizeMode::reclaimable) + kFilm);
    const std::vector<const FileNode*> back = {nodeAt(root, "Docs/letter.txt").get(),
                                               nodeAt(root, "Docs/other.txt").get()};

    struct Case {
        const char* what;
        std::function<RemovedNodes(RemovedNodes& set)> takenBack;
    };
    const std::vector<Case> cases = {
        {"the set, then a copy of it",
         [&](RemovedNodes& set) {
             set.erase(back);
             return RemovedNodes(set);
         }},
        {"the set, then a copy of its snapshot",
         [&](RemovedNodes& set) {
             set.erase(back);
             return RemovedNodes(*set.snapshot());
         }},
        {"a copy of its snapshot",
         [&](RemovedNodes& set) {
             RemovedNodes copy = *set.snapshot();
             copy.erase(back);
             return copy;
         }},
        {"a copy of its snapshot, changed, then a copy of that copy's snapshot",
         [&](RemovedNodes& set) {
             RemovedNodes copy = *set.snapshot();
             copy.insert(nodeAt(root, "Docs/other.txt"));
             RemovedNodes again = *copy.snapshot();
             again.erase(back);
             return again;
         }},
    };
    for (const Case& c : cases) {
        RemovedNodes set = emptied();
        set.insert(nodeAt(root, "Docs/letter.txt"));
        (void)set.snapshot();
        const RemovedNodes got = c.takenBack(set);
        expectSameReadings(root, got, want, c.what);
        RemovedNodes copied = got;
        expectSameReadings(root, *copied.snapshot(), want, std::string(c.what) + ", its snapshot");
    }
}

}  // namespace
}  // namespace tarnwick
