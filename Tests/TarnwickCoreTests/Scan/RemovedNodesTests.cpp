#include "TarnwickCore/Scan/RemovedNodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

// /r
//   a/ b/ c/ d.txt        (a file three levels below a)
//   a/ x.txt
//   s/ y.txt               (a sibling folder of a)
class RemovedNodesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TreeBuilder builder("/r");
        builder.file("a/b/c/d.txt", 10);
        builder.file("a/x.txt", 5);
        builder.file("s/y.txt", 7);
        root = builder.build();
        a = nodeAt(root, "a");
        b = nodeAt(root, "a/b");
        c = nodeAt(root, "a/b/c");
        d = nodeAt(root, "a/b/c/d.txt");
        x = nodeAt(root, "a/x.txt");
        s = nodeAt(root, "s");
        y = nodeAt(root, "s/y.txt");
        ASSERT_TRUE(d && x && s && y);
    }

    NodeRef root, a, b, c, d, x, s, y;
};

TEST_F(RemovedNodesTest, EmptySetRemovesNothingAndAncestorIsTheParent) {
    const RemovedNodes removed;
    for (const NodeRef& node : {root, a, b, c, d, x, s, y}) {
        EXPECT_FALSE(removed.contains(*node));
        EXPECT_FALSE(removed.containsExactly(*node));
        EXPECT_FALSE(removed.intersectsSubtree(*node));
    }
    EXPECT_EQ(removed.nearestSurvivingAncestor(d).get(), c.get());
    EXPECT_EQ(removed.nearestSurvivingAncestor(root).get(), root.get());
    EXPECT_TRUE(RemovedNodes::none().isEmpty());
    EXPECT_EQ(RemovedNodes::none(), removed);
}

TEST_F(RemovedNodesTest, InsertedFolderRemovesItsWholeSubtreeButCountsOnce) {
    RemovedNodes removed;
    removed.insert(a);
    EXPECT_TRUE(removed.contains(*d));
    EXPECT_FALSE(removed.containsExactly(*d));
    EXPECT_TRUE(removed.containsExactly(*a));
    EXPECT_FALSE(removed.contains(*root));
    EXPECT_FALSE(removed.contains(*s));
    EXPECT_EQ(removed.count(), 1u);
    EXPECT_FALSE(removed.isEmpty());
}

TEST_F(RemovedNodesTest, IntersectsSubtreeLooksBothUpAndDown) {
    RemovedNodes removed{c};
    EXPECT_TRUE(removed.intersectsSubtree(*root));  // c lies below the root
    EXPECT_TRUE(removed.intersectsSubtree(*a));     // ... and below a
    EXPECT_TRUE(removed.intersectsSubtree(*d));     // d's ancestor c is removed
    EXPECT_TRUE(removed.intersectsSubtree(*c));
    EXPECT_FALSE(removed.intersectsSubtree(*s));  // sibling folder
    EXPECT_FALSE(removed.intersectsSubtree(*x));  // sibling file of b
}

TEST_F(RemovedNodesTest, NearestSurvivingAncestorSkipsRemovedAncestors) {
    struct Case {
        const char* label;
        std::vector<NodeRef> removed;
        NodeRef of;
        NodeRef expected;
    };
    const std::vector<Case> cases = {
        {"parent and grandparent removed", {c, b}, d, a},
        {"only the grandparent removed", {b}, d, a},
        {"the node itself removed", {d}, d, c},
        {"removal elsewhere", {s}, d, c},
        {"root removed", {root}, d, root},
        {"root and parent removed", {root, c}, d, root},
        {"root asked", {a}, root, root},
    };
    for (const Case& testCase : cases) {
        const RemovedNodes removed(testCase.removed);
        const NodeRef answer = removed.nearestSurvivingAncestor(testCase.of);
        EXPECT_EQ(answer.get(), testCase.expected.get()) << testCase.label;
    }
}

// Folders shrink by what went, whatever the order of the moves: a file
// and then its folder, or a folder and then a file inside it, count once.
TEST_F(RemovedNodesTest, FoldersAboveAMoveShrinkByItOnce) {
    struct Case {
        const char* name;
        std::vector<NodeRef*> moves;
        std::int64_t root, a, b, s;
    };
    const std::vector<Case> cases = {
        {"a file deep down", {&d}, 12, 5, 0, 7},
        {"a file, then its folder", {&d, &b}, 12, 5, 0, 7},
        {"a folder, then a file inside it", {&b, &d}, 12, 5, 0, 7},
        {"files in two branches", {&x, &y}, 10, 10, 10, 0},
        {"a file, then the folder above it", {&d, &a}, 7, 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemovedNodes removed;
        for (NodeRef* node : c.moves) removed.insert(*node);
        for (const SizeMode mode : {SizeMode::apparent, SizeMode::allocated}) {
            EXPECT_EQ(removed.remainingSize(*root, mode), c.root);
            EXPECT_EQ(removed.remainingSize(*a, mode), c.a);
            EXPECT_EQ(removed.remainingSize(*b, mode), c.b);
            EXPECT_EQ(removed.remainingSize(*s, mode), c.s);
            // A snapshot reads the same figures.
            EXPECT_EQ(RemovedNodes::orNone(removed.snapshot()).remainingSize(*root, mode), c.root);
        }
    }
    RemovedNodes removed;
    removed.insert(d);
    removed.removeAll();
    EXPECT_EQ(removed.remainingSize(*root, SizeMode::apparent), 22);
}

// An entry the scan could not read (here one that was gone between the
// listing and its stat, as a settings file's temporary name can be) counts
// for nothing in its folder's totals: leaving, it takes nothing from them,
// and the folder reads what a scan without it reads.
TEST(RemovedNodesUnreadTest, AnUnreadFileLeavesItsFolderAsAScanWithoutItReadsIt) {
    TreeBuilder builder("/r");
    builder.file("f/kept.txt", 10);
    builder.file("f/gone.tmp", 0, {.flags = FileNodeFlags::inaccessible});
    builder.file("f/moved.txt", 5);
    const NodeRef root = builder.build();
    TreeBuilder without("/r");
    without.file("f/kept.txt", 10);
    const NodeRef fresh = without.build();
    const NodeRef f = nodeAt(root, "f");
    ASSERT_EQ(f->fileCount(), 2);
    RemovedNodes removed;
    removed.insert(nodeAt(root, "f/gone.tmp"));
    removed.insert(nodeAt(root, "f/moved.txt"));
    for (const NodeRef& node : {root, f}) {
        const FileNode* same = fresh->node(node->path());
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(removed.remainingFileCount(*node), same->fileCount()) << node->path();
        EXPECT_EQ(removed.remainingDirectoryCount(*node), same->directoryCount()) << node->path();
        for (const SizeMode mode : kAllSizeModes)
            EXPECT_EQ(removed.remainingSize(*node, mode), same->countedSize(mode)) << node->path();
        EXPECT_EQ(removed.remainingMeasurement(*node), same->measurement()) << node->path();
    }
    EXPECT_TRUE(removed.intersectsSubtree(*f));
}

TEST_F(RemovedNodesTest, DuplicatesCollapseAndEqualityIsByIdentity) {
    RemovedNodes once;
    once.insert(a);
    RemovedNodes twice = once;
    twice.insert(a);
    EXPECT_EQ(twice.count(), 1u);
    EXPECT_EQ(once, twice);

    RemovedNodes other;
    other.formUnion(std::vector<NodeRef>{s, a});
    EXPECT_NE(once, other);
    once.insert(s);
    EXPECT_EQ(once, other);

    // A second tree with the same names and paths holds different nodes.
    TreeBuilder builder("/r");
    builder.file("a/b/c/d.txt", 10);
    const NodeRef otherRoot = builder.build();
    const RemovedNodes sameLooking{nodeAt(otherRoot, "a")};
    const RemovedNodes original{a};
    EXPECT_NE(original, sameLooking);
    EXPECT_FALSE(sameLooking.contains(*d));
}

TEST_F(RemovedNodesTest, RemoveAllEmptiesAndNullReferencesAreIgnored) {
    RemovedNodes removed{a, nullptr, s};
    EXPECT_EQ(removed.count(), 2u);
    removed.removeAll();
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_FALSE(removed.contains(*d));
    EXPECT_EQ(removed.nearestSurvivingAncestor(nullptr), nullptr);
}

TEST(RemovedNodesOwnershipTest, TheSetKeepsItsTreeAlive) {
    RemovedNodes removed;
    const FileNode* file = nullptr;
    {
        TreeBuilder builder("/gone");
        builder.file("dir/file.bin", 42);
        const NodeRef root = builder.build();
        const NodeRef dir = nodeAt(root, "dir");
        file = nodeAt(root, "dir/file.bin").get();
        removed.insert(dir);
    }
    // Every other owner of the tree is gone; reading through the set's node
    // must still be valid (AddressSanitizer reports otherwise).
    ASSERT_EQ(removed.count(), 1u);
    EXPECT_TRUE(removed.contains(*file));
    EXPECT_EQ((*removed.explicitNodes().begin())->name(), "dir");
}

TEST(RemovedNodesOwnershipTest, NodesOfTwoTreesKeepBothTreesAliveWithOneHoldEach) {
    RemovedNodes removed;
    const FileNode* first = nullptr;
    const FileNode* second = nullptr;
    long firstHolders = 0;
    {
        TreeBuilder one("/one");
        one.file("a", 1);
        one.file("b", 2);
        const NodeRef rootOne = one.build();
        TreeBuilder two("/two");
        two.file("c", 3);
        const NodeRef rootTwo = two.build();
        first = nodeAt(rootOne, "a").get();
        second = nodeAt(rootTwo, "c").get();
        const long before = rootOne.use_count();
        removed.insert(nodeAt(rootOne, "a"));
        removed.insert(nodeAt(rootOne, "b"));
        removed.insert(nodeAt(rootTwo, "c"));
        // Two nodes of one tree: the set holds that tree once.
        firstHolders = rootOne.use_count() - before;
    }
    EXPECT_EQ(firstHolders, 1);
    EXPECT_EQ(removed.count(), 3u);
    EXPECT_EQ(first->path(), "/one/a");  // both trees still alive
    EXPECT_EQ(second->path(), "/two/c");
}

TEST_F(RemovedNodesTest, ChangeCountMovesWithEveryInsertionAndReset) {
    RemovedNodes removed;
    struct Step {
        const char* what;
        std::function<void(RemovedNodes&)> apply;
        std::uint64_t expected;
    };
    const std::vector<Step> steps = {
        {"new node", [&](RemovedNodes& r) { r.insert(a); }, 1},
        {"same node again", [&](RemovedNodes& r) { r.insert(a); }, 1},
        {"null node", [&](RemovedNodes& r) { r.insert(nullptr); }, 1},
        {"node below one present", [&](RemovedNodes& r) { r.insert(d); }, 2},
        {"union of one new and one old",
         [&](RemovedNodes& r) {
             r.formUnion(std::vector{a, s});
         },
         3},
        {"reset", [&](RemovedNodes& r) { r.removeAll(); }, 4},
        {"reset of an empty set", [&](RemovedNodes& r) { r.removeAll(); }, 5},
        {"insert after reset", [&](RemovedNodes& r) { r.insert(a); }, 6},
    };
    for (const Step& step : steps) {
        step.apply(removed);
        EXPECT_EQ(removed.changeCount(), step.expected) << step.what;
    }
    const RemovedNodes copy = removed;
    EXPECT_EQ(copy.changeCount(), removed.changeCount());
}

TEST_F(RemovedNodesTest, SnapshotIsSharedUntilTheSetChangesAndNeverChangesItself) {
    RemovedNodes removed;
    // Nothing removed yet: every empty set answers one shared empty snapshot.
    EXPECT_EQ(removed.snapshot(), RemovedNodes().snapshot());
    EXPECT_TRUE(removed.snapshot()->isEmpty());

    removed.insert(b);
    const RemovedNodes::Snapshot first = removed.snapshot();
    EXPECT_EQ(removed.snapshot(), first);  // unchanged: the same copy again
    removed.insert(b);                     // no change
    EXPECT_EQ(removed.snapshot(), first);

    removed.insert(s);
    const RemovedNodes::Snapshot second = removed.snapshot();
    EXPECT_NE(second, first);
    // The earlier snapshot still shows the set as it was when taken.
    EXPECT_TRUE(first->contains(*d));
    EXPECT_FALSE(first->contains(*y));
    EXPECT_EQ(first->changeCount(), 1u);
    EXPECT_TRUE(second->contains(*y));
    EXPECT_EQ(second->changeCount(), removed.changeCount());

    removed.removeAll();
    EXPECT_TRUE(removed.snapshot()->isEmpty());
    EXPECT_EQ(removed.snapshot()->changeCount(), removed.changeCount());
    EXPECT_EQ(second->count(), 2u);
    EXPECT_EQ(&RemovedNodes::orNone(nullptr), &RemovedNodes::none());
}

// Snapshots and copies share what the set has recorded of the folders'
// sizes; a later move, in the set or in a copy, must reach none of the
// others.
TEST_F(RemovedNodesTest, SnapshotsAndCopiesKeepTheirSizesWhenAnotherOneChanges) {
    const auto sizes = [&](const RemovedNodes& set) {
        return std::vector<std::int64_t>{set.remainingSize(*root, SizeMode::apparent),
                                         set.remainingSize(*a, SizeMode::apparent),
                                         set.remainingSize(*s, SizeMode::allocated)};
    };
    const std::vector<std::int64_t> afterD{12, 5, 7};
    const std::vector<std::int64_t> afterDX{7, 0, 7};
    const std::vector<std::int64_t> afterDY{5, 5, 0};

    RemovedNodes removed;
    removed.insert(d);
    const RemovedNodes::Snapshot first = removed.snapshot();
    const RemovedNodes copied = removed;
    RemovedNodes fromSnapshot = *first;
    removed.insert(x);
    EXPECT_EQ(sizes(removed), afterDX);
    EXPECT_EQ(sizes(*first), afterD);
    EXPECT_EQ(sizes(copied), afterD);
    EXPECT_EQ(sizes(fromSnapshot), afterD);

    // A copy of a snapshot, changed on another thread, leaves the snapshot
    // and the set as they were.
    std::thread worker([&] { fromSnapshot.insert(y); });
    worker.join();
    EXPECT_EQ(sizes(fromSnapshot), afterDY);
    EXPECT_EQ(sizes(*first), afterD);
    EXPECT_EQ(sizes(removed), afterDX);

    // A copy of a set that was never shared changes apart from it too.
    RemovedNodes unshared;
    unshared.insert(d);
    RemovedNodes other = unshared;
    other.insert(y);
    EXPECT_EQ(sizes(unshared), afterD);
    EXPECT_EQ(sizes(other), afterDY);
    const RemovedNodes moved = std::move(other);
    EXPECT_EQ(sizes(moved), afterDY);
}

TEST(RemovedNodesOwnershipTest, ASnapshotKeepsTheTreeAliveAfterTheSetIsEmptied) {
    RemovedNodes removed;
    const FileNode* file = nullptr;
    {
        TreeBuilder builder("/snap");
        builder.file("f", 9);
        const NodeRef root = builder.build();
        file = nodeAt(root, "f").get();
        removed.insert(nodeAt(root, "f"));
    }
    const RemovedNodes::Snapshot snapshot = removed.snapshot();
    removed.removeAll();
    // A layout on another thread still reads through the snapshot.
    std::thread reader([&] {
        EXPECT_TRUE(snapshot->containsExactly(*file));
        EXPECT_EQ(file->path(), "/snap/f");
    });
    reader.join();
}

}  // namespace
}  // namespace tarnwick
