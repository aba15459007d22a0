// RemovedNodes::erase: taking nodes back out of the set leaves it as if
// they had never been inserted, whatever was inserted around them.
#include "TarnwickCore/Scan/RemovedNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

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

}  // namespace
}  // namespace tarnwick
