#include "TarnwickCore/Layout/RankedLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Support/TreeBuilder.h"
#include "TarnwickCore/Layout/TreemapLayout.h"

namespace tarnwick {
namespace {

using testing::FileOptions;
using testing::nodeAt;
using testing::TreeBuilder;
using Mode = RankedLayout::Mode;
using Row = RankedLayout::Row;

std::vector<std::string> names(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& row : rows) out.emplace_back(row.node->name());
    return out;
}

std::vector<Row> top(const NodeRef& focus, std::int64_t limit, Mode mode,
                     const RemovedNodes& removed = RemovedNodes::none(),
                     SizeMode sizeMode = SizeMode::apparent) {
    return RankedLayout::topItems(focus, limit, sizeMode, mode, removed);
}

// ---------------------------------------------------------------------------
// Bounded top-K

TEST(BoundedTopKTests, KeepsTheLargestAndTheEarlierOfEqualValues) {
    struct Element {
        int tag;
        std::int64_t value;
    };
    struct Case {
        std::vector<std::int64_t> values;
        std::int64_t limit;
        std::vector<int> tags;  // positions in the input, in result order
    };
    const Case cases[] = {
        {{5, 7, 5, 9}, 2, {3, 1}},
        {{5, 5, 5}, 2, {0, 1}},
        {{0, -3, 2}, 5, {2}},
        {{4, 8, 8, 1}, 3, {1, 2, 0}},
        {{1, 2, 3}, 0, {}},
        {{1, 2, 3}, -1, {}},
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        std::vector<Element> elements;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            elements.push_back({static_cast<int>(i), c.values[i]});
        int calls = 0;
        const auto result =
            RankedLayout::boundedTopK<Element>(elements, c.limit, [&](const Element& e) {
                ++calls;
                return e.value;
            });
        std::vector<int> tags;
        for (const Element& e : result) tags.push_back(e.tag);
        EXPECT_EQ(tags, c.tags);
        if (c.limit >= 1) {
            EXPECT_EQ(calls, static_cast<int>(c.values.size()));
        }
    }
}

// ---------------------------------------------------------------------------
// Rows

TEST(RankedLayoutTests, LimitBelowOneOrRemovedFocusGivesNoRows) {
    TreeBuilder b("/r");
    b.file("d/x", 10);
    NodeRef root = b.build();
    for (Mode mode : {Mode::immediateChildren, Mode::largestFiles, Mode::largestFolders}) {
        EXPECT_TRUE(top(root, 0, mode).empty());
        EXPECT_TRUE(top(root, -2, mode).empty());
        EXPECT_TRUE(top(nodeAt(root, "d"), 5, mode, RemovedNodes{root}).empty());
        EXPECT_TRUE(top(nullptr, 5, mode).empty());
    }
}

TEST(RankedLayoutTests, ImmediateChildrenBySizeThenNameWithFractionsOfTheWholeFocus) {
    TreeBuilder b("/r");
    b.file("b", 30);
    b.file("a", 30);
    b.file("big", 40);
    b.file("zero", 0);
    NodeRef root = b.build();

    auto rows = top(root, 10, Mode::immediateChildren);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"big", "a", "b"}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].rank, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rows[i].id, rows[i].node.get());
    }
    EXPECT_EQ(rows[0].size, 40);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.4);

    // A removed child is left out, and the focus shrinks by it: the
    // fractions are of the 60 that remain, as after a rescan.
    rows = top(root, 2, Mode::immediateChildren, RemovedNodes{nodeAt(root, "big")});
    EXPECT_EQ(names(rows), (std::vector<std::string>{"a", "b"}));
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.5);
}

// On disk a folder is its own blocks and its children's: a row's fraction is
// of the focus's whole size, so the children's fractions add up to less than
// one, while the picture's cells share the whole area among the children.
TEST(RankedLayoutTests, FractionsAreOfTheFocusSizeItsOwnBlocksIncluded) {
    TreeBuilder b("/r");
    b.folder("")->setOwnAllocatedSize(1'000);
    b.file("a", 3'000);
    b.file("b", 1'000);
    NodeRef root = b.build();
    ASSERT_EQ(root->allocatedSize(), 5'000);
    ASSERT_EQ(root->size(), 4'000);

    auto rows = top(root, 10, Mode::immediateChildren, RemovedNodes::none(), SizeMode::allocated);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.6);
    EXPECT_DOUBLE_EQ(rows[1].fraction, 0.2);
    rows = top(root, 10, Mode::immediateChildren);
    EXPECT_DOUBLE_EQ(rows[0].fraction, 0.75);

    TreemapConfiguration allocated = TreemapConfiguration::exact();
    allocated.sizeMode = SizeMode::allocated;
    const auto items =
        TreemapLayout::layout(root, {0, 0, 100, 100}, allocated, RemovedNodes::none());
    ASSERT_EQ(items.size(), 2u);  // no cell for the folder's own blocks
    double area = 0;
    for (const auto& item : items) area += item.rect.width * item.rect.height;
    EXPECT_NEAR(area, 100.0 * 100.0, 1e-6);
}

TEST(RankedLayoutTests, AHardLinkDuplicateTakesNoRowOfItsFolder) {
    // A hard-link duplicate adds no bytes to its folder (10, though the
    // duplicate is 100): its row would show more than the whole folder, so
    // it takes none, as in the folder's own sum.
    TreeBuilder b("/r");
    b.file("d/a", 10);
    b.file("d/link", 100, {.flags = FileNodeFlags::hardlinkDuplicate});
    b.file("e/dup", 100, {.flags = FileNodeFlags::hardlinkDuplicate});
    NodeRef root = b.build();

    auto rows = top(nodeAt(root, "d"), 5, Mode::immediateChildren);
    ASSERT_EQ(names(rows), (std::vector<std::string>{"a"}));
    EXPECT_EQ(rows[0].fraction, 1);
    EXPECT_TRUE(top(nodeAt(root, "e"), 5, Mode::immediateChildren).empty());
}

TEST(RankedLayoutTests, InTheReclaimableModeAFileWithOtherNamesTakesNoRow) {
    // Deleting one name of a file with two frees nothing: its row and its
    // rank count what its folder counts for it, nothing.
    TreeBuilder b("/r");
    b.file("v/video", 700, {.allocatedSize = 704})->setLinkCount(2);
    b.file("w/video-link", 700, {.allocatedSize = 704, .flags = FileNodeFlags::hardlinkDuplicate})
        ->setLinkCount(2);
    b.file("v/notes", 40);
    NodeRef root = b.build();
    for (SizeMode mode : {SizeMode::apparent, SizeMode::allocated, SizeMode::reclaimable}) {
        for (Mode rank : {Mode::immediateChildren, Mode::largestFiles}) {
            for (const Row& row : top(nodeAt(root, "v"), 5, rank, RemovedNodes::none(), mode)) {
                EXPECT_LE(row.size, nodeAt(root, "v")->size(mode)) << row.node->name();
                EXPECT_LE(row.fraction, 1.0);
            }
        }
    }
    EXPECT_EQ(names(top(root, 5, Mode::largestFiles, RemovedNodes::none(), SizeMode::reclaimable)),
              std::vector<std::string>{"notes"});
    EXPECT_EQ(names(top(root, 5, Mode::largestFiles, RemovedNodes::none(), SizeMode::allocated)),
              (std::vector<std::string>{"video", "notes"}));
}

TEST(RankedLayoutTests, LargestFilesRankByTheSizeModeAndListAHardLinkedFileOnce) {
    // A sparse image, a hole, a dense file and a video with a second link
    // (the duplicate, whose bytes its folder leaves out).
    TreeBuilder b("/r");
    b.file("x/sparse", 1000, {.allocatedSize = 8});
    b.file("dense", 500, {.allocatedSize = 4096});
    b.file("y/hole", 900, {.allocatedSize = 0});
    b.file("small", 10, {.allocatedSize = 12});
    b.file("v/video", 700, {.allocatedSize = 704});
    b.file("w/video-link", 700, {.allocatedSize = 704, .flags = FileNodeFlags::hardlinkDuplicate});
    NodeRef root = b.build();

    struct Case {
        SizeMode mode;
        std::vector<std::string> names;
        std::vector<std::int64_t> sizes;
    };
    const std::vector<Case> cases = {
        {SizeMode::apparent, {"sparse", "hole", "video", "dense", "small"}, {1000, 900, 700, 500, 10}},
        {SizeMode::allocated, {"dense", "video", "small", "sparse"}, {4096, 704, 12, 8}},
    };
    for (const Case& c : cases) {
        const auto rows = top(root, 10, Mode::largestFiles, RemovedNodes::none(), c.mode);
        EXPECT_EQ(names(rows), c.names) << static_cast<int>(c.mode);
        std::vector<std::int64_t> sizes;
        for (const Row& row : rows) sizes.push_back(row.size);
        EXPECT_EQ(sizes, c.sizes) << static_cast<int>(c.mode);
        // The shares of the rows never add past the whole.
        double shares = 0;
        for (const Row& row : rows) shares += row.fraction;
        EXPECT_LE(shares, 1.0 + 1e-9) << static_cast<int>(c.mode);
    }
    // A limit that cuts the list: the owner's rank is by its size on disk.
    const auto two = top(root, 2, Mode::largestFiles, RemovedNodes::none(), SizeMode::allocated);
    EXPECT_EQ(names(two), (std::vector<std::string>{"dense", "video"}));
}

TEST(RankedLayoutTests, LargestFilesTieBreakFollowsTheWalk) {
    // Equal sizes: the file met first by the depth-first walk (last child
    // first) ranks first, as in the tree's own largest-files selection.
    TreeBuilder b("/r");
    b.file("a", 5);
    b.file("b", 9);
    b.file("c", 5);
    b.file("d", 1);
    NodeRef root = b.build(TreeBuilder::Order::insertion);
    const auto expected = root->largestFiles(2, 0);
    const auto rows = top(root, 2, Mode::largestFiles);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, expected[0]);
    EXPECT_EQ(rows[1].id, expected[1]);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"b", "c"}));
}

TEST(RankedLayoutTests, RemovedSubtreeHidesItsFilesWithoutShorteningTheRows) {
    // The removed folder holds the five largest files; one member in the
    // removed set. Asking the tree for limit + 1 files would answer only
    // hidden ones plus one; the rows must still be the three largest
    // surviving files.
    TreeBuilder b("/r");
    for (int i = 0; i < 5; ++i) b.file("trash/big" + std::to_string(i), 1000 + i);
    b.file("keep/a", 30);
    b.file("keep/b", 20);
    b.file("c", 10);
    b.file("d", 5);
    NodeRef root = b.build();
    RemovedNodes removed{nodeAt(root, "trash")};

    const auto rows = top(root, 3, Mode::largestFiles, removed);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rows[2].rank, 3);
    // Fractions are of what remains of the focus once the folder went.
    EXPECT_DOUBLE_EQ(rows[0].fraction, 30.0 / (root->size() - nodeAt(root, "trash")->size()));

    // A removed single file is skipped as well.
    const auto without = top(root, 3, Mode::largestFiles,
                             RemovedNodes{nodeAt(root, "trash"), nodeAt(root, "keep/a")});
    EXPECT_EQ(names(without), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(RankedLayoutTests, LargestFoldersExcludeTheFocusAndRemovedFolders) {
    TreeBuilder b("/r");
    b.file("A/B/x", 50);
    b.file("A/y", 10);
    b.file("C/z", 40);
    b.file("D/E/w", 45);
    b.folder("empty");
    NodeRef root = b.build();

    auto rows = top(root, 10, Mode::largestFolders);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"A", "B", "D", "E", "C"}));
    EXPECT_DOUBLE_EQ(rows[0].fraction, 60.0 / 145.0);

    rows = top(root, 2, Mode::largestFolders, RemovedNodes{nodeAt(root, "A")});
    EXPECT_EQ(names(rows), (std::vector<std::string>{"D", "E"}));

    // Equal sizes: the folder visited first (last child first) ranks first.
    EXPECT_EQ(names(top(nodeAt(root, "D"), 5, Mode::largestFolders)),
              (std::vector<std::string>{"E"}));
    TreeBuilder t("/t");
    t.file("p/f", 7);
    t.file("q/f", 7);
    NodeRef tie = t.build();
    EXPECT_EQ(names(top(tie, 1, Mode::largestFolders)), (std::vector<std::string>{"q"}));
}

// A tree with many equal sizes, so that the tie rules decide a lot.
NodeRef randomTree(unsigned seed) {
    std::mt19937 rng(seed);
    TreeBuilder b("/r");
    std::vector<std::string> folders{""};
    for (int i = 0; i < 600; ++i) {
        const std::string& parent = folders[rng() % folders.size()];
        const std::string path = (parent.empty() ? "" : parent + "/") + "n" + std::to_string(i);
        if (rng() % 4 == 0) {
            b.folder(path);
            folders.push_back(path);
        } else if (rng() % 25 == 0) {
            // A further link to a file counted elsewhere: its folder's totals
            // leave it out, so it can be larger than the folder holding it.
            b.file(path, 1000 + static_cast<std::int64_t>(rng() % 3),
                   {.flags = FileNodeFlags::hardlinkDuplicate});
        } else {
            b.file(path, static_cast<std::int64_t>(rng() % 6) * 10);
        }
    }
    return b.build();
}

TEST(RankedLayoutTests, WalksAgreeWithThePlainSelections) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        NodeRef root = randomTree(seed);
        for (std::int64_t limit : {1, 3, 17, 1000}) {
            // Largest files: the tree's own selection, files of size 0 and
            // further hard links left out.
            std::vector<const FileNode*> files;
            for (const FileNode* f : root->largestFiles(1'000'000, 0)) {
                if (f->size() >= 1 && !f->isHardlinkDuplicate() && files.size() < static_cast<std::size_t>(limit))
                    files.push_back(f);
            }
            const auto fileRows = top(root, limit, Mode::largestFiles);
            ASSERT_EQ(fileRows.size(), files.size()) << seed << "/" << limit;
            for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fileRows[i].id, files[i]);

            // Largest folders: every folder in walk order, sorted stably by size.
            std::vector<const FileNode*> folders;
            root->forEachDescendant([&](const FileNode& node) {
                if (&node != root.get() && node.isDirectory() && node.size() >= 1)
                    folders.push_back(&node);
                return true;
            });
            std::stable_sort(
                folders.begin(), folders.end(),
                [](const FileNode* a, const FileNode* b) { return a->size() > b->size(); });
            if (folders.size() > static_cast<std::size_t>(limit)) folders.resize(limit);
            const auto folderRows = top(root, limit, Mode::largestFolders);
            ASSERT_EQ(folderRows.size(), folders.size()) << seed << "/" << limit;
            for (std::size_t i = 0; i < folders.size(); ++i)
                EXPECT_EQ(folderRows[i].id, folders[i]);
        }
    }
}

// A tree of files with two or three names each beside plain files, and a
// few removals that often take the name carrying a file's bytes (alone or
// with its folder). Every size is a multiple of 10, so the tie rules decide
// a lot.
struct LinkedTree {
    NodeRef root;
    RemovedNodes removed;
};

LinkedTree linkedTreeWithRemovals(unsigned seed) {
    std::mt19937 rng(seed);
    TreeBuilder b("/r");
    std::vector<std::string> folders{""};
    const auto pathIn = [&](const std::string& folder, const std::string& name) {
        return folder.empty() ? name : folder + "/" + name;
    };
    for (int i = 0; i < 40; ++i) {
        const std::string path = pathIn(folders[rng() % folders.size()], "d" + std::to_string(i));
        b.folder(path);
        folders.push_back(path);
    }
    for (int i = 0; i < 150; ++i)
        b.file(pathIn(folders[rng() % folders.size()], "f" + std::to_string(i)),
               static_cast<std::int64_t>(rng() % 6) * 10);
    std::vector<std::string> carriers;
    for (int g = 0; g < 12; ++g) {
        std::vector<std::string> names;
        const std::size_t count = 2 + rng() % 2;
        for (std::size_t n = 0; n < count; ++n)
            names.push_back(pathIn(folders[rng() % folders.size()], "g" + std::to_string(g) + "-" + std::to_string(n)));
        // The scan charges the smallest path with the bytes.
        std::sort(names.begin(), names.end());
        const std::int64_t size = static_cast<std::int64_t>(1 + rng() % 6) * 10;
        for (std::size_t n = 0; n < names.size(); ++n) {
            FileOptions options;
            if (n > 0) options.flags = FileNodeFlags::hardlinkDuplicate;
            b.file(names[n], size, options)->setLinkCount(static_cast<std::uint32_t>(names.size()));
        }
        b.linkGroup(size, names);
        carriers.push_back(names.front());
    }
    LinkedTree out{b.build(), {}};
    for (int r = 0; r < 4; ++r) {
        const std::string& carrier = carriers[rng() % carriers.size()];
        std::string path = carrier;
        // Sometimes the carrier's folder goes, or another folder.
        if (rng() % 3 == 0 && carrier.find('/') != std::string::npos) path = carrier.substr(0, carrier.rfind('/'));
        if (rng() % 5 == 0) path = folders[1 + rng() % (folders.size() - 1)];
        out.removed.insert(nodeAt(out.root, path));
    }
    return out;
}

// After removals, the walks rank what every node counts for now (the
// removed set's answer): the files that carry bytes now (a name that took
// over its file's bytes included) and the folders that are left, each by its
// remaining size, in walk order among equal sizes, whatever the limit.
TEST(RankedLayoutTests, AfterRemovalsTheWalksRankWhatEachNodeCountsForNow) {
    // How many further names took over their file's bytes, over all trees.
    int heirs = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const auto [root, removed] = linkedTreeWithRemovals(seed);
        for (const SizeMode mode : {SizeMode::apparent, SizeMode::allocated}) {
            std::vector<const FileNode*> files;
            std::vector<const FileNode*> folders;
            root->forEachDescendant([&](const FileNode& node) {
                if (removed.contains(node)) return false;
                if (removed.remainingSize(node, mode) < 1) return true;
                if (!node.isDirectory()) {
                    files.push_back(&node);
                    if (node.isHardlinkDuplicate()) ++heirs;
                } else if (&node != root.get()) {
                    folders.push_back(&node);
                }
                return true;
            });
            const auto bySize = [&](const FileNode* a, const FileNode* c) {
                return removed.remainingSize(*a, mode) > removed.remainingSize(*c, mode);
            };
            std::stable_sort(files.begin(), files.end(), bySize);
            std::stable_sort(folders.begin(), folders.end(), bySize);
            for (const std::int64_t limit : {1, 4, 1000}) {
                for (const auto& [rank, expected] :
                     {std::pair{Mode::largestFiles, files}, std::pair{Mode::largestFolders, folders}}) {
                    const auto rows = top(root, limit, rank, removed, mode);
                    const std::size_t count = std::min<std::size_t>(expected.size(), static_cast<std::size_t>(limit));
                    ASSERT_EQ(rows.size(), count) << seed << "/" << limit << "/" << static_cast<int>(rank);
                    for (std::size_t i = 0; i < count; ++i) {
                        EXPECT_EQ(rows[i].id, expected[i]) << seed << "/" << limit << "/" << static_cast<int>(rank);
                        EXPECT_EQ(rows[i].size, removed.remainingSize(*expected[i], mode));
                    }
                }
            }
        }
    }
    EXPECT_GT(heirs, 0);
}

TEST(RankedLayoutTests, RowsKeepTheTreeAlive) {
    std::vector<Row> rows;
    {
        TreeBuilder b("/r");
        b.file("f", 10);
        rows = top(b.build(), 1, Mode::largestFiles);
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].node->name(), "f");
    EXPECT_EQ(rows[0].node->parent()->name(), "/r");
}

}  // namespace
}  // namespace tarnwick
