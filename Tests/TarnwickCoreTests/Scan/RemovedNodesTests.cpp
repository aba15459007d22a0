#include "TarnwickCore/Scan/RemovedNodes.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(removed.explicitNodes().begin()->second->name(), "dir");
}

}  // namespace
}  // namespace tarnwick
