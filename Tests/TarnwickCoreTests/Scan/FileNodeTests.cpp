/*
 * Pins down the behaviour of scan tree nodes, from single values up to whole trees shared between
 * threads. Tests of one node take it straight from an arena, while tests of paths, walks and
 * queries mostly build a small tree by relative paths and look nodes up as counted references. Raw
 * node pointers own nothing: they stay valid as long as an arena, or the tree that absorbed it, is
 * alive. Several expectations depend on the stored order of children, so those tests build in
 * insertion order. The last part checks stored rows and scan serials on built and scanned trees.
 */
#include "TarnwickCore/Scan/FileNode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/FakeDirectorySource.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

using testing::FileOptions;
using testing::nodeAt;
using testing::TreeBuilder;

// Copies the names into strings of their own, in the order given, so a failed comparison prints
// readable names and the result does not depend on the tree's lifetime.
std::vector<std::string> names(const std::vector<const FileNode*>& nodes) {
    std::vector<std::string> result;
    for (const FileNode* node : nodes) result.emplace_back(node->name());
    return result;
}

// ---------------------------------------------------------------------------
// Flags

TEST(FileNodeFlagsTest, MembersHaveTheirStoredValues) {
    // The numbers are spelled out instead of being computed from the flags, so moving a flag to
    // another bit fails here. The JSON form is the bare number, which means data already written
    // would be misread after such a change.
    const std::vector<std::pair<FileNodeFlags, std::uint16_t>> table = {
        {FileNodeFlags::symlink, 1},     {FileNodeFlags::package, 2},
        {FileNodeFlags::hidden, 4},      {FileNodeFlags::hardlinkDuplicate, 8},
        {FileNodeFlags::mountPoint, 16}, {FileNodeFlags::inaccessible, 32},
        {FileNodeFlags::excluded, 64},   {FileNodeFlags::special, 128},
        {FileNodeFlags::collapsed, 256}, {FileNodeFlags::dataless, 512},
    };
    for (const auto& [flag, raw] : table) {
        EXPECT_EQ(flag.rawValue, raw);
        EXPECT_EQ(nlohmann::json(flag), nlohmann::json(raw));
    }
    // Mount point, inaccessible and excluded together, 16 + 32 + 64 = 112. Equality also fails if
    // a further flag joins the constant.
    EXPECT_EQ(kUnreadContentFlags,
              (FileNodeFlags{FileNodeFlags::mountPoint, FileNodeFlags::inaccessible,
                             FileNodeFlags::excluded}));
}

// Starts from hidden (4) and symlink (1), raw value 5. Asking for hidden and package together
// means mask 6: 5 & 6 is 4, so `contains`, which needs all bits, is false, while `intersects`,
// which needs one, is true. The empty set is contained in any set.
TEST(FileNodeFlagsTest, SetOperations) {
    FileNodeFlags flags{FileNodeFlags::hidden, FileNodeFlags::symlink};
    EXPECT_EQ(flags.rawValue, 5);
    EXPECT_TRUE(flags.contains(FileNodeFlags::hidden));
    EXPECT_FALSE(flags.contains(FileNodeFlags::hidden | FileNodeFlags::package));
    EXPECT_TRUE(flags.intersects(FileNodeFlags::hidden | FileNodeFlags::package));
    EXPECT_TRUE(flags.contains(FileNodeFlags{}));
    EXPECT_TRUE(FileNodeFlags{FileNodeFlags::hidden}.isSubset(flags));
    EXPECT_TRUE(flags.isSuperset(FileNodeFlags::symlink));
    EXPECT_TRUE(flags.isDisjoint(FileNodeFlags::collapsed));

    // 5 with collapsed (256) added is 261, and without hidden 257. Taking symlink out by
    // difference or by exclusive or leaves 256 both times, because symlink is present. On a set
    // without symlink the exclusive or would add it instead.
    flags.insert(FileNodeFlags::collapsed);
    flags.remove(FileNodeFlags::hidden);
    EXPECT_EQ(flags, (FileNodeFlags{FileNodeFlags::symlink, FileNodeFlags::collapsed}));
    EXPECT_EQ(flags - FileNodeFlags::symlink, FileNodeFlags::collapsed);
    EXPECT_EQ(flags & FileNodeFlags::symlink, FileNodeFlags::symlink);
    EXPECT_EQ((flags ^ FileNodeFlags::symlink), FileNodeFlags::collapsed);
    EXPECT_TRUE(FileNodeFlags{}.isEmpty());

    // A set built from the raw number 4 equals `hidden` and hashes alike, so the second element is
    // a duplicate.
    std::unordered_set<FileNodeFlags> set{FileNodeFlags::hidden, FileNodeFlags(4)};
    EXPECT_EQ(set.size(), 1u);
}

// ---------------------------------------------------------------------------
// Factories and per-node values

TEST(FileNodeFactoryTest, ReclaimableBytesRule) {
    // The order of the rules matters: dataless gives 0 whatever the sizes say, then a reported
    // private size is used, then the allocated size, and a negative result becomes 0. With
    // `reports` false the private size is ignored, so 1000 beside 4096 still yields 4096.
    struct Case {
        std::int64_t allocated, privateSize;
        bool reports, dataless;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {4096, 1000, false, false, 4096},                            // no private size: allocated
        {4096, 1000, true, false, 1000},                             // private size reported
        {4096, 1000, true, true, 0},                                 // dataless wins
        {4096, 0, false, true, 0},        {-5, 0, false, false, 0},  // never negative
        {4096, -5, true, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNode::reclaimableBytes(c.allocated, c.privateSize, c.reports, c.dataless),
                  c.expected)
            << c.allocated << " " << c.privateSize << " " << c.reports << " " << c.dataless;
    }
}

// The reclaimable size is derived when the node is made, not passed in: 100 private bytes are
// reported, yet the dataless flag brings it to 0. An access date that is not given is stored as
// `missingTime`. A file counts itself as one file, whereas a new folder counts none.
TEST(FileNodeFactoryTest, MakeNodeDerivesItsFields) {
    NodeArena arena;
    const Date modified = dateFromReferenceSeconds(1000);
    FileNode* node = arena.makeNode("clip.bin", {.size = 10'000,
                                                 .allocatedSize = 12'288,
                                                 .modificationDate = modified,
                                                 .flags = FileNodeFlags::dataless,
                                                 .category = FileCategory::video,
                                                 .privateSize = 100,
                                                 .reportsPrivateSize = true,
                                                 .extFlags = 0x40});
    EXPECT_EQ(node->name(), "clip.bin");
    EXPECT_EQ(node->parent(), nullptr);
    EXPECT_TRUE(node->children().empty());
    EXPECT_EQ(node->size(), 10'000);
    EXPECT_EQ(node->allocatedSize(), 12'288);
    EXPECT_EQ(node->privateSize(), 100);
    EXPECT_EQ(node->reclaimableSize(), 0);  // dataless
    EXPECT_TRUE(node->includesSharedCloneBlocks());
    EXPECT_EQ(node->fileCount(), 1);
    EXPECT_EQ(node->directoryCount(), 0);
    EXPECT_EQ(node->modificationSeconds(), 1000);
    EXPECT_EQ(node->accessSeconds(), FileNode::missingTime);
    EXPECT_EQ(node->category(), FileCategory::video);
    EXPECT_EQ(node->flags(), FileNodeFlags::dataless);

    FileNode* folder = arena.makeNode("dir", {.isDirectory = true});
    EXPECT_EQ(folder->fileCount(), 0);
    EXPECT_TRUE(folder->isDirectory());
}

// With no category in the options, the node is classified by its name and by whether it is a
// folder. Extensions match in any case, so `notes.TXT` is a document, but bare names are matched
// exactly: `Makefile` is code and `MAKEFILE` is not.
TEST(FileNodeFactoryTest, NodeWithoutCategoryClassifiesItself) {
    struct Case {
        const char* name;
        bool isDirectory;
        FileCategory expected;
    };
    const std::vector<Case> cases = {
        {"Foo.app", true, FileCategory::applications},
        {"node_modules", true, FileCategory::developer},
        {"Library", true, FileCategory::folder},
        {"notes.TXT", false, FileCategory::documents},
        {"Makefile", false, FileCategory::code},
        {"MAKEFILE", false, FileCategory::other},
    };
    NodeArena arena;
    for (const Case& c : cases) {
        FileNode* node = arena.makeNode(c.name, {.isDirectory = c.isDirectory});
        EXPECT_EQ(node->category(), c.expected) << c.name;
    }
}

TEST(FileNodeFactoryTest, RawNodeIsEmptyAndKeepsRawBytes) {
    NodeArena arena;
    // The length is 3 + 2 + 5 + 1 + 2 = 13 bytes and must match the literal, because the
    // constructor copies exactly that many. The space after `\xfe` also ends the hex escape. Both
    // invalid bytes, the newline and the dash have to survive unchanged in `name()`.
    const std::string rawName = std::string("bad\xff\xfe name\n-x", 13);
    FileNode* node =
        arena.makeRawNode(rawName, false, FileCategory::other, FileNodeFlags::inaccessible);
    EXPECT_EQ(node->name(), rawName);
    EXPECT_EQ(node->size(), 0);
    EXPECT_EQ(node->allocatedSize(), 0);
    EXPECT_EQ(node->reclaimableSize(), 0);
    EXPECT_EQ(node->extFlags(), 0u);
    EXPECT_FALSE(node->reportsPrivateSize());
    EXPECT_FALSE(node->includesSharedCloneBlocks());
    EXPECT_EQ(node->fileCount(), 1);
    EXPECT_FALSE(node->modificationDate().has_value());
    EXPECT_FALSE(node->accessDate().has_value());
    EXPECT_EQ(node->flags(), FileNodeFlags::inaccessible);
    // Text for people replaces the invalid bytes but keeps the rest.
    EXPECT_EQ(node->utf8Name(), "bad\xEF\xBF\xBD\xEF\xBF\xBD name\n-x");
}

// Shared bytes are allocated minus private, as in 8192 - 4096 = 4096, but just for a file that
// reports its private size and has one of the bits 0x01 or 0x40. When private exceeds allocated,
// the difference 4096 - 8192 is negative and becomes 0.
TEST(FileNodeFactoryTest, SharedWithClones) {
    struct Case {
        const char* label;
        bool isDirectory;
        std::uint32_t extFlags;
        bool reports;
        std::int64_t allocated, privateSize, expected;
    };
    const std::vector<Case> cases = {
        {"clone sharing some blocks", false, 0x01, true, 8192, 4096, 4096},
        {"clone sharing all blocks", false, 0x40, true, 8192, 0, 8192},
        {"folder", true, 0x41, true, 8192, 0, 0},
        {"private size not reported", false, 0x01, false, 8192, 0, 0},
        {"private above allocated", false, 0x01, true, 4096, 8192, 0},
        {"no clone flags", false, 0x02, true, 8192, 0, 0},
    };
    NodeArena arena;
    for (const Case& c : cases) {
        FileNode* node = arena.makeNode("n", {.isDirectory = c.isDirectory,
                                              .allocatedSize = c.allocated,
                                              .category = FileCategory::other,
                                              .privateSize = c.privateSize,
                                              .reportsPrivateSize = c.reports,
                                              .extFlags = c.extFlags});
        EXPECT_EQ(node->sharedWithClones(), c.expected) << c.label;
        // This query looks at the two bits alone. The folder with 0x41 therefore answers true
        // although its shared byte count is 0, so the two methods can't stand in for each other.
        EXPECT_EQ(node->sharesBlocksWithClones(), (c.extFlags & 0x41) != 0) << c.label;
    }
}

// All three sizes differ, so a mode that reads the wrong field is noticed. The private size is
// reported and the node is not dataless, which makes 512 the reclaimable size both here and in the
// measurement.
TEST(FileNodeFactoryTest, SizeForModeAndMeasurement) {
    NodeArena arena;
    FileNode* node = arena.makeNode("f", {.size = 100,
                                          .allocatedSize = 4096,
                                          .category = FileCategory::other,
                                          .privateSize = 512,
                                          .reportsPrivateSize = true});
    EXPECT_EQ(node->size(SizeMode::apparent), 100);
    EXPECT_EQ(node->size(SizeMode::allocated), 4096);
    EXPECT_EQ(node->size(SizeMode::reclaimable), 512);
    EXPECT_EQ(node->measurement(), DirectoryMeasurement(100, 4096, 1, 0, false, 512));
}

// Seconds count from the start of 2001, so 0 is a real date and can't serve as the mark for "no
// date"; `missingTime` alone does that. The value -1e300 lies far outside a 64-bit tick count, and
// converting such a double to an integer directly is undefined in C++, yet the date must still be
// present.
TEST(FileNodeFactoryTest, DatesAreAbsentOnlyForTheMissingTime) {
    NodeArena arena;
    FileNode* node = arena.makeRawNode("f", false, FileCategory::other, {});
    node->setModificationSeconds(0);
    ASSERT_TRUE(node->modificationDate().has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                  node->modificationDate()->time_since_epoch())
                  .count(),
              978307200);                  // 2001-01-01 00:00:00 UTC
    node->setModificationSeconds(-1e300);  // very old, but a time
    EXPECT_TRUE(node->modificationDate().has_value());
    node->setModificationSeconds(FileNode::missingTime);
    EXPECT_FALSE(node->modificationDate().has_value());
}

// ---------------------------------------------------------------------------
// Paths, names and the place in the tree

TEST(FileNodePathTest, PathsFollowTheRootsName) {
    struct Case {
        const char* rootName;
        const char* relative;
        const char* expected;
    };
    // A slash goes between the root's name and the first child unless the name already ends in
    // one: `/x/` and `a` give `/x/a`, not `/x//a`. The root returns its name untouched, trailing
    // slash included. An empty relative path stands for the root itself.
    const std::vector<Case> cases = {
        {"/", "", "/"},
        {"/", "a", "/a"},
        {"/x/", "", "/x/"},
        {"/x/", "a", "/x/a"},
        {"/Users/ann", "a/b", "/Users/ann/a/b"},
    };
    for (const Case& c : cases) {
        TreeBuilder builder(c.rootName);
        builder.folder("a/b");
        const NodeRef root = builder.build();
        const NodeRef node = nodeAt(root, c.relative);
        ASSERT_TRUE(node) << c.relative;
        EXPECT_EQ(node->path(), c.expected) << c.rootName << " + " << c.relative;
    }
}

// A trailing slash is ignored when the last component is taken, so `/x/` shows as `x`, while `/`
// has no component and stays as it is. Display text may differ from the bytes on disk, so a file
// must be opened by `path()` and not by its display name.
TEST(FileNodePathTest, DisplayNameOfTheRootIsItsLastComponent) {
    struct Case {
        const char* rootName;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{"/", "/"}, {"/home/ann", "ann"}, {"/x/", "x"}}) {
        TreeBuilder builder(c.rootName);
        EXPECT_EQ(builder.build()->displayName(), c.expected) << c.rootName;
    }
    TreeBuilder builder("/home/ann");
    builder.file("caf\xe9.txt", 1);  // Latin-1 byte, not UTF-8
    const NodeRef file = nodeAt(builder.build(), "caf\xe9.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->displayName(), "caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(file->path(), "/home/ann/caf\xe9.txt");  // raw bytes for file operations
}

// Depth counts the steps up to the root: f.txt, b, a, /r makes 3. `ancestors` leaves out the node
// and runs from the nearest parent upwards; `breadcrumb` includes the node and runs from the root
// down.
TEST(FileNodePathTest, AncestryQueries) {
    TreeBuilder builder("/r");
    builder.file("a/b/f.txt", 1);
    const NodeRef root = builder.build();
    const NodeRef a = nodeAt(root, "a");
    const NodeRef b = nodeAt(root, "a/b");
    const NodeRef f = nodeAt(root, "a/b/f.txt");

    EXPECT_EQ(f->root(), root.get());
    EXPECT_EQ(root->root(), root.get());
    EXPECT_EQ(f->depth(), 3u);
    EXPECT_EQ(root->depth(), 0u);
    EXPECT_EQ(f->ancestors(), (std::vector<const FileNode*>{b.get(), a.get(), root.get()}));
    EXPECT_TRUE(root->ancestors().empty());
    EXPECT_EQ(f->breadcrumb(),
              (std::vector<const FileNode*>{root.get(), a.get(), b.get(), f.get()}));
    EXPECT_EQ(root->breadcrumb(), (std::vector<const FileNode*>{root.get()}));
}

// The results are fractions of 1 despite the method names. The folder a holds 300 + 100 = 400
// bytes and b adds nothing, so `small` is 100 / 400 = 0.25 of both its parent and the root. A
// parent or root of size 0 yields 0.0 instead of a division by zero, and a root, having no parent,
// yields 0.0 too.
TEST(FileNodePathTest, Percentages) {
    TreeBuilder builder("/r");
    builder.file("a/big", 300);
    builder.file("a/small", 100);
    builder.file("b/empty", 0);
    const NodeRef root = builder.build();
    EXPECT_DOUBLE_EQ(nodeAt(root, "a/small")->percentOfParent(), 0.25);
    EXPECT_DOUBLE_EQ(nodeAt(root, "a/small")->percentOfRoot(), 0.25);
    EXPECT_DOUBLE_EQ(nodeAt(root, "a")->percentOfParent(), 1.0);
    EXPECT_DOUBLE_EQ(nodeAt(root, "b/empty")->percentOfParent(), 0.0);  // parent size 0
    EXPECT_DOUBLE_EQ(root->percentOfParent(), 0.0);
    EXPECT_DOUBLE_EQ(root->percentOfRoot(), 1.0);

    TreeBuilder empty("/e");
    empty.file("f", 0);
    const NodeRef emptyRoot = empty.build();
    EXPECT_DOUBLE_EQ(emptyRoot->percentOfRoot(), 1.0);  // even at size 0
    EXPECT_DOUBLE_EQ(nodeAt(emptyRoot, "f")->percentOfRoot(), 0.0);
}

// A folder's text ends with its item count and a file's does not. The expected size of the file
// comes from the same formatter, so this test fixes the layout of the line and not the way 1500
// bytes are written.
TEST(FileNodePathTest, Description) {
    TreeBuilder builder("/r");
    builder.file("Docs/a", 0);
    builder.file("Docs/b", 0);
    builder.file("Docs/c", 0);
    builder.file("report.pdf", 1500);
    const NodeRef root = builder.build();
    EXPECT_EQ(nodeAt(root, "Docs")->description(), "Docs 0 bytes (3 items)");
    EXPECT_EQ(nodeAt(root, "report.pdf")->description(),
              "report.pdf " + ByteFormatter::string(1500, "0 bytes"));
}

// ---------------------------------------------------------------------------
// Walks and queries

// /r with children in insertion order: a (x, y), b, c (z)
NodeRef walkFixture() {
    // Insertion order is asked for because the walk tests name exact sequences. By size the order
    // would be less obvious, as a (1 + 2) and b are both 3 bytes.
    TreeBuilder builder("/r");
    builder.file("a/x", 1);
    builder.file("a/y", 2);
    builder.file("b", 3);
    builder.file("c/z", 4);
    return builder.build(TreeBuilder::Order::insertion);
}

// The start node comes first, each folder precedes its contents, and siblings run from last to
// first, the order a stack gives when children are pushed in stored order. Returning false from
// the visitor still counts the node as visited but leaves out what lies below it: a appears, y and
// x do not.
TEST(FileNodeWalkTest, ForEachDescendantVisitsDepthFirstFromTheLastChild) {
    const NodeRef root = walkFixture();
    std::vector<const FileNode*> visited;
    root->forEachDescendant([&](const FileNode& node) {
        visited.push_back(&node);
        return true;
    });
    EXPECT_EQ(names(visited), (std::vector<std::string>{"/r", "c", "z", "b", "a", "y", "x"}));

    visited.clear();
    root->forEachDescendant([&](const FileNode& node) {
        visited.push_back(&node);
        return node.name() != "a";  // skip a's subtree
    });
    EXPECT_EQ(names(visited), (std::vector<std::string>{"/r", "c", "z", "b", "a"}));
}

// The visitor returns a result instead of a bool, and the first failure ends the whole walk and is
// handed back. Stopping at b means the subtree of a is never entered, so 4 of the 7 nodes are
// seen. A walk that completes returns an empty optional.
TEST(FileNodeWalkTest, CheckedWalkStopsAtTheFirstError) {
    const NodeRef root = walkFixture();
    int visits = 0;
    std::optional<std::string> error = root->forEachDescendantChecked<std::string>(
        [&](const FileNode& node) -> Result<bool, std::string> {
            ++visits;
            if (node.name() == "b") return fail(std::string("stop at b"));
            return true;
        });
    EXPECT_EQ(error, "stop at b");
    EXPECT_EQ(visits, 4);  // /r, c, z, b

    visits = 0;
    error = root->forEachDescendantChecked<std::string>(
        [&](const FileNode&) -> Result<bool, std::string> {
            ++visits;
            return true;
        });
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(visits, 7);
}

// Unlike the depth-first walk, this goes level by level from the first child and leaves out the
// start node. With a limit of 4 it takes a, b and c, then x as the first node of the next level.
// Zero and negative limits give an empty list, as does a file.
TEST(FileNodeWalkTest, DescendantsAreBreadthFirstUpToTheLimit) {
    const NodeRef root = walkFixture();
    const std::vector<std::pair<std::int64_t, std::vector<std::string>>> cases = {
        {0, {}},
        {-1, {}},
        {2, {"a", "b"}},
        {4, {"a", "b", "c", "x"}},
        {100, {"a", "b", "c", "x", "y", "z"}},
    };
    for (const auto& [limit, expected] : cases) {
        EXPECT_EQ(names(root->descendants(limit)), expected) << "limit " << limit;
    }
    EXPECT_TRUE(nodeAt(root, "b")->descendants(5).empty());
}

TEST(FileNodeWalkTest, LargestFilesKeepsTheFirstMetOfEqualSizes) {
    // Sizes 5, 9, 5, 1 in this order; the walk meets them from the last, so
    // the second 5 ("five-b") is met before the first.
    TreeBuilder builder("/r");
    builder.file("five-a", 5);
    builder.file("nine", 9);
    builder.file("five-b", 5);
    builder.file("one", 1);
    const NodeRef root = builder.build(TreeBuilder::Order::insertion);

    struct Case {
        std::int64_t limit, minimumSize;
        std::vector<std::string> expected;
    };
    // With limit 2 the walk meets one (1), five-b (5), nine (9), five-a (5). Nine pushes out one,
    // and five-a does not displace five-b because it is equal, not larger. The minimum is
    // inclusive: at 5 both fives stay and one is dropped.
    const std::vector<Case> cases = {
        {2, 0, {"nine", "five-b"}},
        {3, 0, {"nine", "five-b", "five-a"}},
        {10, 0, {"nine", "five-b", "five-a", "one"}},
        {2, 10, {}},
        {0, 0, {}},
        {10, 5, {"nine", "five-b", "five-a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(root->largestFiles(c.limit, c.minimumSize)), c.expected)
            << "limit " << c.limit << " minimum " << c.minimumSize;
    }
    const NodeRef nine = nodeAt(root, "nine");
    // The start node takes part in the search, so a file asked about itself returns itself.
    EXPECT_EQ(names(nine->largestFiles(1, 0)), std::vector<std::string>{"nine"});
}

TEST(FileNodeWalkTest, LargestFilesIgnoresFoldersAndSearchesDeep) {
    TreeBuilder builder("/r");
    builder.file("deep/er/est/huge", 1000);
    builder.file("mid/file", 50);
    builder.file("top", 70);
    // Made with 5000, this folder outweighs the largest file, but its bytes belong to no single
    // file and it must not appear in the list.
    builder.collapsedFolder("collapsed", 5000, 10, 2);
    const NodeRef root = builder.build();
    EXPECT_EQ(names(root->largestFiles(2, 0)), (std::vector<std::string>{"huge", "top"}));
}

// A match is reported and not searched further, so the nested folder in `a/node_modules/x` is
// missing from the first result. Sorting keeps the order in which matches are found out of the
// comparison. Names are compared exactly, upper and lower case included.
TEST(FileNodeWalkTest, OutermostDirectoriesStopAtTheFirstMatch) {
    TreeBuilder builder("/r");
    builder.folder("a/node_modules/x/node_modules");
    builder.folder("b/node_modules");
    builder.file("c/node_modules", 10);  // a file of that name is no match
    const NodeRef root = builder.build(TreeBuilder::Order::insertion);

    std::vector<std::string> paths;
    for (const FileNode* node : root->outermostDirectories("node_modules")) {
        paths.push_back(node->path());
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/a/node_modules", "/r/b/node_modules"}));

    // Called on a folder that is itself a match, it looks only inside it.
    const NodeRef outer = nodeAt(root, "a/node_modules");
    // The start folder is not tested against the name. Were it tested, the search would end at
    // once with the folder itself and never reach the inner one.
    const auto inner = outer->outermostDirectories("node_modules");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0]->path(), "/r/a/node_modules/x/node_modules");
    EXPECT_TRUE(root->outermostDirectories("Node_Modules").empty());
}

// Video adds up to 100 + 50 = 150; the hard link duplicate would make it 200 and count the same
// data twice. A file of 0 bytes still creates its entry, hence logs with 0. Neither the collapsed
// folder nor the empty caches folder adds an entry, as folders are not counted.
TEST(FileNodeWalkTest, CategoryBreakdownCountsFilesOnce) {
    TreeBuilder builder("/r");
    builder.file("a.mp4", 100, {.allocatedSize = 4096, .category = FileCategory::video});
    builder.file("dir/b.mp4", 50, {.allocatedSize = 8192, .category = FileCategory::video});
    builder.file("dir/link.mp4", 50,
                 {.flags = FileNodeFlags::hardlinkDuplicate, .category = FileCategory::video});
    builder.file("empty.log", 0, {.category = FileCategory::logs});
    builder.collapsedFolder("packed", 7000, 3, 1);
    builder.folder("cache", {}, FileCategory::caches);
    const NodeRef root = builder.build();

    const std::map<FileCategory, std::int64_t> logical = {{FileCategory::video, 150},
                                                          {FileCategory::logs, 0}};
    EXPECT_EQ(root->categoryBreakdown(false), logical);
    const std::map<FileCategory, std::int64_t> allocated = {{FileCategory::video, 4096 + 8192},
                                                            {FileCategory::logs, 0}};
    EXPECT_EQ(root->categoryBreakdown(true), allocated);

    const NodeRef file = nodeAt(root, "a.mp4");
    EXPECT_EQ(file->categoryBreakdown(false),
              (std::map<FileCategory, std::int64_t>{{FileCategory::video, 100}}));
}

// 5e18 + 5e18 is 1e19, above the 64-bit maximum of about 9.22e18, and overflow of a signed integer
// is undefined in C++. Both variants are checked, since logical and allocated sums read different
// fields.
TEST(FileNodeWalkTest, CategoryBreakdownSaturates) {
    // Two sparse files that claim 5 EB each: the sum must clamp, not wrap.
    constexpr std::int64_t kFiveExabytes = 5'000'000'000'000'000'000;
    TreeBuilder builder("/r");
    builder.file("a.mp4", kFiveExabytes,
                 {.allocatedSize = kFiveExabytes, .category = FileCategory::video});
    builder.file("b.mp4", kFiveExabytes,
                 {.allocatedSize = kFiveExabytes, .category = FileCategory::video});
    const NodeRef root = builder.build();
    for (const bool allocated : {false, true}) {
        EXPECT_EQ(root->categoryBreakdown(allocated).at(FileCategory::video),
                  std::numeric_limits<std::int64_t>::max());
    }
}

TEST(FileNodeWalkTest, NodeAtPath) {
    TreeBuilder builder("/x");
    builder.file("a/b", 1);
    builder.file("a/a", 1);
    const NodeRef root = builder.build();
    const FileNode* b = nodeAt(root, "a/b").get();
    const FileNode* a = nodeAt(root, "a").get();

    struct Case {
        const char* path;
        const FileNode* expected;
    };
    // Extra slashes between names and at the end are ignored. The root's name has to end at a
    // component border, so `/xy/a` does not match root `/x`, and case counts. `/x/a/b/c` finds
    // nothing because b is a file without children.
    const std::vector<Case> cases = {
        {"/x", root.get()},    {"/x/", root.get()}, {"/x/a/b", b},      {"/x/a/b/", b},
        {"/x//a/b", b},        {"/x/a", a},         {"/xy/a", nullptr}, {"/x/a/c", nullptr},
        {"/x/a/b/c", nullptr}, {"/", nullptr},      {"", nullptr},      {"x/a", nullptr},
        {"/X/a", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root->node(c.path), c.expected) << c.path;
    }
    // Asked on an inner node, the path must lie under that node.
    EXPECT_EQ(a->node("/x/a/b"), b);
    // The path lies under the root but not under a. The lookup goes down from the node it is
    // called on and does not climb to the parent.
    EXPECT_EQ(a->node("/x/b"), nullptr);

    TreeBuilder slash("/");
    slash.file("a", 1);
    const NodeRef slashRoot = slash.build();
    // A root named `/` already ends in the separator, so the rest of the path starts right after
    // it, and a doubled slash is skipped as elsewhere.
    EXPECT_EQ(slashRoot->node("/"), slashRoot.get());
    EXPECT_EQ(slashRoot->node("/a"), nodeAt(slashRoot, "a").get());
    EXPECT_EQ(slashRoot->node("//a"), nodeAt(slashRoot, "a").get());

    TreeBuilder trailing("/x/");
    trailing.file("a", 1);
    const NodeRef trailingRoot = trailing.build();
    EXPECT_EQ(trailingRoot->node("/x/a"), nodeAt(trailingRoot, "a").get());
    EXPECT_EQ(trailingRoot->node("/x"), nullptr);  // not the root's own text
}

// References are taken before detaching because afterwards the nodes can't be found from the root.
// The constness is cast away because references give read access only, while the nodes themselves
// were created as mutable objects.
TEST(FileNodeWalkTest, DetachDescendantsEmptiesEveryChildrenList) {
    TreeBuilder builder("/r");
    builder.file("a/b/c", 10);
    builder.file("a/d", 20);
    const NodeRef root = builder.build();
    const NodeRef a = nodeAt(root, "a");
    const NodeRef b = nodeAt(root, "a/b");
    const NodeRef c = nodeAt(root, "a/b/c");

    // A leaf: nothing to do.
    const_cast<FileNode*>(c.get())->detachDescendants();
    EXPECT_EQ(c->size(), 10);
    EXPECT_EQ(b->childCount(), 1u);

    // One call on the root clears the lists of a and b as well, not just its own. Parent links and
    // stored sizes are left alone: c still spells out its full path, and the root keeps its 10 +
    // 20 = 30 bytes though it has no children now.
    const_cast<FileNode*>(root.get())->detachDescendants();
    for (const NodeRef& node : {root, a, b, c}) EXPECT_TRUE(node->children().empty());
    // Nodes held elsewhere keep their own fields and parents.
    EXPECT_EQ(c->size(), 10);
    EXPECT_EQ(c->parent(), b.get());
    EXPECT_EQ(c->path(), "/r/a/b/c");
    EXPECT_EQ(root->size(), 30);
}

TEST(FileNodeWalkTest, VeryDeepTreesNeedNoRecursion) {
    // A chain deeper than any call stack could hold if a walk recursed.
    constexpr int kDepth = 200'000;
    auto tree = FileTree::create();
    NodeArena& arena = internal::TreeBuilding::arena(*tree);
    FileNode* root = internal::TreeBuilding::makeRoot(*tree, "/deep", FileCategory::folder);
    FileNode* parent = root;
    for (int level = 0; level < kDepth; ++level) {
        FileNode* next = arena.makeRawNode("d", true, FileCategory::folder, {});
        // A span over the local pointer is enough here, because the arena copies the list and does
        // not keep the address of `next`, which ends with this pass of the loop.
        arena.attachChildren(parent, std::span<FileNode* const>(&next, 1));
        parent = next;
    }
    FileNode* leaf = arena.makeNode("leaf", {.size = 7, .category = FileCategory::other});
    arena.attachChildren(parent, std::span<FileNode* const>(&leaf, 1));
    const NodeRef rootRef = tree->rootRef();

    std::size_t visited = 0;
    rootRef->forEachDescendant([&](const FileNode&) {
        ++visited;
        return true;
    });
    // The root, 200,000 folders and the leaf make 200,002 visits. Depth and `descendants` both
    // come to 200,001, the first because the root has depth 0, the second because it omits the
    // start node. Looking up the leaf by its path goes through the same chain again, so path
    // building and lookup are held to the same rule.
    EXPECT_EQ(visited, static_cast<std::size_t>(kDepth) + 2);
    EXPECT_EQ(rootRef->largestFiles(1, 0).front(), leaf);
    EXPECT_EQ(leaf->depth(), static_cast<std::size_t>(kDepth) + 1);
    EXPECT_EQ(rootRef->node(leaf->path()), leaf);
    EXPECT_EQ(rootRef->descendants(kDepth + 10).size(), static_cast<std::size_t>(kDepth) + 1);
    internal::TreeBuilding::mutableRoot(*tree)->detachDescendants();
    EXPECT_TRUE(parent->children().empty());
}

// ---------------------------------------------------------------------------
// Arenas and tree ownership

TEST(NodeArenaTest, NamesAreCopiedAndNodesStayPutAcrossBlocks) {
    // The pointers are kept while the arena grows through many blocks. Parents, children and
    // callers all hold raw pointers, so growing must add blocks and not move nodes that already
    // exist.
    auto tree = FileTree::create();
    NodeArena& arena = internal::TreeBuilding::arena(*tree);
    std::vector<FileNode*> nodes;
    for (int i = 0; i < 50'000; ++i) {
        std::string name = "file-" + std::to_string(i);
        nodes.push_back(arena.makeNode(name, {.size = i, .category = FileCategory::other}));
        // `name` dies here; the node must hold its own copy.
    }
    for (int i = 0; i < 50'000; ++i) {
        ASSERT_EQ(nodes[i]->name(), "file-" + std::to_string(i));
        ASSERT_EQ(nodes[i]->size(), i);
    }
    EXPECT_GT(arena.reservedBytes(), 50'000 * sizeof(FileNode));
}

// The caller's vector is emptied and asked to give up its memory before the checks. An arena that
// had kept a view of it would then read stale data, so the comparison goes against a separate
// copy.
TEST(NodeArenaTest, AttachChildrenCopiesTheListAndSetsParents) {
    NodeArena arena;
    FileNode* parent = arena.makeRawNode("p", true, FileCategory::folder, {});
    std::vector<FileNode*> list;
    for (int i = 0; i < 100'000; ++i) {  // a children array larger than a block
        list.push_back(arena.makeRawNode("c", false, FileCategory::other, {}));
    }
    arena.attachChildren(parent, list);
    const std::vector<FileNode*> expected = list;
    list.clear();
    list.shrink_to_fit();
    ASSERT_EQ(parent->childCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(parent->children()[i], expected[i]);
        ASSERT_EQ(expected[i]->parent(), parent);
    }
    EXPECT_EQ(expected[4321]->row(), 4321u);
    // The scanner reorders children in place, then renumbers them.
    std::reverse(parent->mutableChildren().begin(), parent->mutableChildren().end());
    // Rows are stored numbers and do not follow a reorder by themselves; without this call they
    // would still give the old places. After the reversal, the child from index 4321 sits at
    // 99,999 - 4321 = 95,678.
    parent->renumberChildren();
    EXPECT_EQ(parent->children().front(), expected.back());
    EXPECT_EQ(expected.back()->row(), 0u);
    EXPECT_EQ(expected[4321]->row(), expected.size() - 1 - 4321);
}

// The blocks move with the arena, so `kept` is now owned by `second` and keeps its address. The
// source reports no memory and starts afresh with the next node, and its new nodes do not mix with
// the moved ones.
TEST(NodeArenaTest, MovedFromArenaIsEmptyAndUsable) {
    NodeArena first;
    FileNode* kept = first.makeRawNode("kept", false, FileCategory::other, {});
    NodeArena second = std::move(first);
    EXPECT_EQ(first.reservedBytes(), 0u);  // NOLINT(bugprone-use-after-move)
    FileNode* fresh = first.makeRawNode("fresh", false, FileCategory::other, {});
    EXPECT_EQ(fresh->name(), "fresh");
    EXPECT_EQ(kept->name(), "kept");
    EXPECT_GT(second.reservedBytes(), 0u);
}

TEST(FileTreeTest, WorkerArenasAbsorbedConcurrentlyOutliveTheirArenas) {
    // Each worker makes enough nodes to pass from its own small blocks to the
    // slices of the huge pages the tree's arenas share, when they share them.
    for (const bool shared : {false, true}) {
        auto tree = FileTree::create();
        FileNode* root = internal::TreeBuilding::makeRoot(*tree, "/w", FileCategory::folder);
        constexpr int kWorkers = 8;
        constexpr int kPerWorker = 20'000;
        // The outer vector gets its full size before the threads start, so it is not reallocated
        // under them. Each worker touches just its own slot, which is why the writes need no lock.
        std::vector<std::vector<FileNode*>> made(kWorkers);
        {
            std::vector<std::thread> workers;
            for (int w = 0; w < kWorkers; ++w) {
                workers.emplace_back([&, w] {
                    NodeArena arena;  // the worker's own; gone when the thread ends
                    // Done while the arena is still empty, so all of this worker's nodes are made
                    // with sharing in place.
                    if (shared) internal::TreeBuilding::shareLargeBlocks(*tree, arena);
                    for (int i = 0; i < kPerWorker; ++i) {
                        made[w].push_back(
                            arena.makeNode("w" + std::to_string(w) + "-" + std::to_string(i),
                                           {.size = i, .category = FileCategory::other}));
                    }
                    // Several workers may do this at the same moment, so the tree has to order the
                    // calls itself. From here on the tree owns the nodes, and the pointers in
                    // `made` outlive the worker's arena.
                    internal::TreeBuilding::absorb(*tree, std::move(arena));
                });
            }
            // All workers have to finish before the lists are joined and attached to the root,
            // which is done by one thread.
            for (std::thread& worker : workers) worker.join();
        }
        std::vector<FileNode*> all;
        for (const auto& list : made) all.insert(all.end(), list.begin(), list.end());
        internal::TreeBuilding::arena(*tree).attachChildren(root, all);
        EXPECT_GT(tree->reservedBytes(), all.size() * sizeof(FileNode));
        const NodeRef rootRef = tree->rootRef();
        tree.reset();  // the NodeRef alone keeps everything alive

        ASSERT_EQ(rootRef->childCount(), static_cast<std::size_t>(kWorkers * kPerWorker));
        for (int w = 0; w < kWorkers; ++w) {
            for (int i = 0; i < kPerWorker; ++i) {
                // The lists were joined in worker order, so worker w begins at w * 20,000: node 5
                // of worker 2 is child 40,005. The order in which the threads finished plays no
                // part.
                const FileNode* node = rootRef->children()[w * kPerWorker + i];
                ASSERT_EQ(node->name(), "w" + std::to_string(w) + "-" + std::to_string(i));
                ASSERT_EQ(node->size(), i);
            }
        }
    }
}

TEST(FileTreeTest, NodeRefsShareOwnershipOfTheTree) {
    NodeRef leaf;
    {
        TreeBuilder builder("/r");
        builder.file("a/b", 5);
        leaf = nodeAt(builder.build(), "a/b");
    }
    // The builder and the root reference are gone; the leaf still reads its
    // ancestors (AddressSanitizer would report a freed tree).
    EXPECT_EQ(leaf->path(), "/r/a/b");
    EXPECT_EQ(leaf->root()->size(), 5);
    // A null node turns into a null reference, so the result of a failed lookup can be passed on
    // without a check.
    EXPECT_EQ(FileTree::create()->ref(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Rows and the owning tree

// A random folder layout: `folders` folders, each holding up to a dozen files
// of sizes drawn from a small range (so that equal sizes, ordered by name,
// are common), some names not ASCII.
struct RandomLayout {
    struct Entry {
        std::string path;  // relative, "d3/d7/f12"
        std::int64_t size;
        bool isFolder;
    };
    std::vector<Entry> entries;  // parents before their children
};

RandomLayout randomLayout(std::uint32_t seed, int folders) {
    // The seed fixes the layout. The generator's numbers are defined by the C++ standard and
    // reduced with `%` instead of a library distribution, whose results may differ between
    // implementations, so a failure can be repeated elsewhere.
    std::mt19937 random(seed);
    RandomLayout layout;
    // The empty string stands for the root, so the first folder has a parent to be drawn from.
    // Later parents come from folders already made, which puts each parent before its children in
    // `entries`.
    std::vector<std::string> made{""};
    for (int i = 0; i < folders; ++i) {
        const std::string& parent = made[random() % made.size()];
        // The path is completed before `made` grows: `parent` refers into that vector, and the
        // `push_back` below may reallocate it.
        std::string path = (parent.empty() ? "" : parent + "/") + "d" + std::to_string(i);
        layout.entries.push_back({path, 0, true});
        made.push_back(path);
    }
    // The number runs on across folders, so no two files share a name. A folder gets 0 to 12 files
    // of 0, 100, 200 or 300 bytes, which makes equal sizes frequent.
    int file = 0;
    for (const std::string& folder : made) {
        const int count = static_cast<int>(random() % 13);
        for (int j = 0; j < count; ++j, ++file) {
            // The literal is split because `f` is a hex digit: written in one piece, `\xa9f` would
            // be read as a single escape. About one name in five begins with the two-byte letter.
            std::string name = (random() % 5 == 0 ? "\xc3\xa9" "f" : "f") + std::to_string(file);
            layout.entries.push_back({(folder.empty() ? "" : folder + "/") + name,
                                      static_cast<std::int64_t>(random() % 4) * 100, false});
        }
    }
    return layout;
}

// Every node's row is its index in its parent's stored children; the root's
// row is 0.
void expectRowsMatchTheStoredOrder(const FileNode& root) {
    EXPECT_EQ(root.row(), 0u);
    // Counts the children compared, so a tree that came out empty fails at the end instead of
    // passing with nothing checked.
    std::size_t checked = 0;
    root.forEachDescendant([&](const FileNode& node) {
        const auto children = node.children();
        for (std::size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i]->row(), i) << children[i]->path();
            ++checked;
        }
        return true;
    });
    EXPECT_GT(checked, 0u);
}

TEST(FileNodeRowTest, EveryRowIsTheIndexInTheStoredOrderOfABuiltTree) {
    // The row follows the stored order, whichever order that is. With equal sizes frequent in the
    // layout, a row set before the final sort would show up as a mismatch in the first round.
    for (const auto order : {TreeBuilder::Order::bySize, TreeBuilder::Order::insertion}) {
        TreeBuilder builder("/r");
        for (const auto& entry : randomLayout(7, 300).entries) {
            if (entry.isFolder) {
                builder.folder(entry.path);
            } else {
                builder.file(entry.path, entry.size);
            }
        }
        expectRowsMatchTheStoredOrder(*builder.build(order));
    }
}

TEST(FileNodeRowTest, EveryRowIsTheIndexInTheStoredOrderOfAScannedTree) {
    // Enough folders for the engine's parallel totals pass, several workers.
    const RandomLayout layout = randomLayout(11, 3000);
    std::map<std::string, std::vector<RawDirectoryEntry>> listings{{"/s", {}}};
    for (const auto& entry : layout.entries) {
        // Splits at the last slash: `d3/d7/f12` becomes folder `/s/d3/d7` and name `f12`, while
        // `d0` has no slash and goes to `/s` itself.
        const std::size_t slash = entry.path.rfind('/');
        const std::string folder =
            "/s" + (slash == std::string::npos ? "" : "/" + entry.path.substr(0, slash));
        const std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
        listings[folder].push_back(entry.isFolder
                                       ? testing::FakeDirectorySource::folder(name)
                                       : testing::FakeDirectorySource::file(name, entry.size));
        // The lookup creates an empty listing as a side effect, so a folder that received no
        // children is still registered with the fake source below.
        if (entry.isFolder) listings["/s/" + entry.path];
    }
    testing::FakeDirectorySource fake;
    for (auto& [path, entries] : listings) fake.addFolder(path, std::move(entries));
    ScanOptions options;
    options.workerCount = 4;
    ScanEngine engine("/s", options, true, fake.factory());
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    // The root does not count itself, so the number equals the folders in the layout. Checked
    // first, because rows of a scan that missed folders would prove little.
    ASSERT_EQ(result.value().root->directoryCount(), 3000);
    expectRowsMatchTheStoredOrder(*result.value().root);
    // The serial of the result is the one every node reaches.
    EXPECT_EQ(result.value().root->children().back()->scanSerial(), result.value().serial);
}

// Both trees have the same root name and contents, so nothing but the serial tells them apart, and
// the later build must have the larger one. A node reaches its tree through the node itself,
// without being given the reference it was found by.
TEST(FileNodeTreeTest, EveryNodeReachesItsTreeAndItsScanSerial) {
    TreeBuilder first("/one");
    first.file("a/b/c", 1);
    const ScanResult older = first.buildResult();
    TreeBuilder second("/one");
    second.file("a/b/c", 1);
    const ScanResult newer = second.buildResult();

    const NodeRef deep = nodeAt(older.root, "a/b/c");
    EXPECT_EQ(deep->tree(), first.tree().get());
    EXPECT_EQ(deep->scanSerial(), older.serial);
    EXPECT_EQ(older.root->scanSerial(), older.serial);
    EXPECT_EQ(first.tree()->serial(), older.serial);
    // A rescan of the same folder is told apart by its serial.
    EXPECT_GT(nodeAt(newer.root, "a/b/c")->scanSerial(), deep->scanSerial());
    // The tree found from a node hands out references that keep it alive.
    EXPECT_EQ(deep->tree()->ref(deep.get()), deep);

    // A loose node of an arena belongs to no tree.
    NodeArena arena;
    // This node was never placed in a tree, so there is no root through which one could be
    // reached. Its serial is then 0. Row 0 says nothing by itself, since a root and a first child
    // have it too.
    const FileNode* loose = arena.makeRawNode("x", false, FileCategory::other, {});
    EXPECT_EQ(loose->tree(), nullptr);
    EXPECT_EQ(loose->scanSerial(), 0u);
    EXPECT_EQ(loose->row(), 0u);
}

TEST(FileNodeTreeTest, NamesOfEveryLengthSurviveBesideTheRow) {
    // The name begins inside the node's last bytes; short and long
    // names must not overlap the row or the next node.
    TreeBuilder builder("/");
    // Lengths 1 to 5 step across the point where a name outgrows the node's last bytes, and 300
    // goes far past it. The files are made one after another, so a name that ran over would damage
    // a neighbour's name or row. This local vector hides the helper function `names`.
    const std::vector<std::string> names = {"a", "ab", "abc", "abcd", "abcde", std::string(300, 'n')};
    for (const std::string& name : names) builder.file(name, 1);
    const NodeRef root = builder.build(TreeBuilder::Order::insertion);
    ASSERT_EQ(root->childCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(root->children()[i]->name(), names[i]);
        EXPECT_EQ(root->children()[i]->row(), i);
    }
    EXPECT_EQ(root->name(), "/");
    EXPECT_EQ(root->tree()->root(), root.get());
}

}  // namespace
}  // namespace tarnwick
