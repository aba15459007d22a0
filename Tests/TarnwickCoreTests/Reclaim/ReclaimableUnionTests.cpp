/*
 * Checks reclaimableUnion, which adds up what a set of findings would free while counting shared
 * bytes once. The helpers build findings by hand: finding() gives each path its own sizes, trash()
 * gives only a total, and unionOf() turns values into the pointers the function takes. Two tests
 * use the form without a tree, where overlap is judged from the paths. The last passes a tree as
 * well, so that a file with several names is credited according to which names the findings hold.
 * The paths are made up, so the tests need no files on disk.
 */
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"

#include <gtest/gtest.h>

#include "Support/TreeBuilder.h"
#include "TarnwickCore/Scan/FileNode.h"

#include <string>
#include <vector>

namespace tarnwick {
namespace {

constexpr std::int64_t kMB = 1'000'000;

// One path of a finding and the reclaimable bytes under it.
struct Item {
    std::string path;
    std::int64_t reclaimable;
};

// A finding of `kind` over `items`, its totals their sum.
SpaceSaverFinding finding(SpaceSaverKind kind, const std::vector<Item>& items,
                          const std::vector<Item>& unlisted = {}) {
    SpaceSaverFinding made;
    made.id = std::string(rawValue(kind));
    made.kind = kind;
    for (const Item& item : items) {
        made.paths.push_back(item.path);
        // Entry i of pathSizes belongs to entry i of paths, so the two grow together. One number
        // serves as size, allocated size and reclaimable size, which keeps the expected values
        // plain sums of item numbers.
        made.pathSizes.push_back({item.reclaimable, item.reclaimable, item.reclaimable, 1});
        made.reclaimableSize += item.reclaimable;
    }
    // Unlisted items go into vectors of their own but into the same total: a listed 300 MB and an
    // unlisted 200 MB make a finding of 500 MB.
    for (const Item& item : unlisted) {
        made.unlistedPaths.push_back(item.path);
        made.unlistedPathSizes.push_back({item.reclaimable, item.reclaimable, item.reclaimable, 1});
        made.reclaimableSize += item.reclaimable;
    }
    made.size = made.allocatedSize = made.reclaimableSize;
    return made;
}

// The Trash: its folders with one total, not known folder by folder.
SpaceSaverFinding trash(std::vector<std::string> folders, std::int64_t reclaimable) {
    SpaceSaverFinding made;
    made.kind = SpaceSaverKind::trash;
    made.paths = std::move(folders);
    // pathSizes stays empty, so nothing says how the total divides between the folders. In the
    // Trash case below, 300 MB belongs to two folders together, and the files of 200 MB and 90 MB
    // inside them must add nothing.
    made.size = made.allocatedSize = made.reclaimableSize = reclaimable;
    return made;
}

std::int64_t unionOf(const std::vector<SpaceSaverFinding>& findings) {
    std::vector<const SpaceSaverFinding*> pointers;
    // Looping by reference matters: the pointers must lead to the caller's elements, which outlive
    // the call, and not to a loop copy that is gone after each step.
    for (const SpaceSaverFinding& each : findings) pointers.push_back(&each);
    return reclaimableUnion(pointers);
}

TEST(ReclaimableUnionTest, OverlappingFindingsCountEachByteOnce) {
    using K = SpaceSaverKind;
    struct Case {
        std::string name;
        std::vector<SpaceSaverFinding> findings;
        std::int64_t expected;
    };
    // In the first case disk.img is in both cards, so 2000 + 1500 = 3500 MB, where the plain sum
    // is 5500. In the sibling case /h/a holds /h/a/x but neither /h/a-b nor /h/ab: 10 + 20 + 30 =
    // 60, and the 5 is dropped. A bare prefix comparison would give 10.
    const Case cases[] = {
        {"a large old file in two cards",
         {finding(K::largeFiles, {{"/h/vm/disk.img", 2000 * kMB}, {"/h/big.mov", 1500 * kMB}}),
          finding(K::oldLargeFiles, {{"/h/vm/disk.img", 2000 * kMB}})},
         3500 * kMB},
        {"a .deb matched by a rule and by the installers card",
         {finding(K::cleanupRule, {{"/h/Downloads/tool_1.0_amd64.deb", 80 * kMB}}),
          finding(K::installerArchives,
                  {{"/h/Downloads/tool_1.0_amd64.deb", 80 * kMB}, {"/h/Downloads/x.iso", 700 * kMB}})},
         780 * kMB},
        {"a file inside the Trash also over 50 MB",
         {trash({"/h/.local/share/Trash", "/mnt/d/.Trash-1000"}, 300 * kMB),
          finding(K::largeFiles, {{"/h/.local/share/Trash/files/old.iso", 200 * kMB},
                                  {"/mnt/d/.Trash-1000/files/b.mkv", 90 * kMB}})},
         300 * kMB},
        {"a folder and a file inside it",
         {finding(K::cleanupRule, {{"/h/proj/build", 1000 * kMB}, {"/h/proj/build/a.o", 400 * kMB}})},
         1000 * kMB},
        {"a file inside a folder of another card",
         {finding(K::nodeModules, {{"/h/web/node_modules", 600 * kMB}}),
          finding(K::largeFiles, {{"/h/web/node_modules/.cache/pack.bin", 150 * kMB}})},
         600 * kMB},
        {"siblings whose names begin alike are not inside each other",
         {finding(K::cleanupRule, {{"/h/a", 10 * kMB}, {"/h/a-b", 20 * kMB}, {"/h/ab", 30 * kMB},
                                   {"/h/a/x", 5 * kMB}})},
         60 * kMB},
        {"the user caches folder takes in the caches inside it",
         {finding(K::pipCache, {{"/h/.cache/pip", 400 * kMB}}),
          [] {
              SpaceSaverFinding user = finding(K::userCaches, {{"/h/.cache", 1000 * kMB}});
              // Just the card's total is lowered; its path keeps 1000 MB. The union has to work
              // from the path's size: taking the lowered total and dropping pip as contained would
              // give 600.
              user.reclaimableSize = 600 * kMB;  // its card leaves pip to the pip card
              return user;
          }()},
         1000 * kMB},
        {"items beyond a cut list count too, once",
         {finding(K::downloadsClutter, {{"/h/Downloads/a.mkv", 300 * kMB}},
                  {{"/h/Downloads/b.mkv", 200 * kMB}}),
          finding(K::oldLargeFiles, {{"/h/Downloads/b.mkv", 200 * kMB}})},
         500 * kMB},
        {"paths compare in their standardized form",
         {finding(K::largeFiles, {{"/h/x//y.bin", 70 * kMB}}),
          finding(K::oldLargeFiles, {{"/h/x/y.bin/", 70 * kMB}})},
         70 * kMB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unionOf(c.findings), c.expected) << c.name;
        // Never more than the plain sum.
        std::int64_t sum = 0;
        // The bound is inclusive because totals need not overlap: the user caches case sums to 400
        // + 600 = 1000, equal to its union, while the folder with a file inside it sums to 1400
        // against 1000.
        for (const auto& each : c.findings) sum += each.reclaimableSize;
        EXPECT_LE(unionOf(c.findings), sum) << c.name;
    }
}

TEST(ReclaimableUnionTest, UnmeasuredAndPathlessFindings) {
    SpaceSaverFinding unknown = finding(SpaceSaverKind::timeMachineSnapshots, {});
    // The 999 would show up in the union if the unknown-size flag were ignored.
    unknown.reclaimableSize = 999;
    unknown.sizeIsKnown = false;
    SpaceSaverFinding pathless;
    // With no path there is nothing to compare for overlap, so the total is taken as it is: 40 + 2
    // = 42 below.
    pathless.reclaimableSize = 40;
    EXPECT_EQ(unionOf({unknown}), 0);
    EXPECT_EQ(unionOf({pathless, finding(SpaceSaverKind::npmCache, {{"/h/.npm/_cacache", 2}})}), 42);
    EXPECT_EQ(unionOf({}), 0);
    EXPECT_EQ(reclaimableUnion({nullptr}), 0);
}

// A file with several names counts once when the findings hold all of its
// names between them, and not at all while a name stays behind.
TEST(ReclaimableUnionTest, FilesWithSeveralNamesCountWhenAllNamesGo) {
    using K = SpaceSaverKind;
    // The builder's root is the /h of the findings' paths, which lets those paths be matched to
    // the tree.
    testing::TreeBuilder b("/h");
    for (const char* path :
         {"Videos/talk.mkv", "Downloads/talk.mkv", "a/node_modules/x.bin", "b/node_modules/x.bin",
          "c/x.bin", "Downloads/pair/1", "Downloads/pair/2", "Downloads/pair/22"})
        b.file(path, 1);
    b.collapsedFolder("cache", 10, 4, 2);
    // The four groups have different sizes (50, 7, 3 and 5 MB), so a wrong total shows which of
    // them was counted or missed.
    b.linkGroup(50 * kMB, {"Videos/talk.mkv", "Downloads/talk.mkv"});
    b.linkGroup(7 * kMB, {"a/node_modules/x.bin", "b/node_modules/x.bin", "c/x.bin"});
    // pair/22 stays out of the group. It is there to be mistaken for pair/2 by a comparison that
    // ignores where a name ends.
    b.linkGroup(3 * kMB, {"Downloads/pair/1", "Downloads/pair/2"});
    // Names inside a collapsed folder, which has no nodes for them.
    b.linkGroup(5 * kMB, {"cache/p/1", "cache/q/1"});
    const NodeRef root = b.build();
    struct Case {
        std::string name;
        std::vector<SpaceSaverFinding> findings;
        std::int64_t expected;
    };
    // Two cards with a name each give 10 + 20 + 50 = 80 MB. Two of the three x.bin names give 1 +
    // 1 = 2, all three 1 + 1 + 0 + 7 = 9. When /h holds every name itself, its 90 already includes
    // the files and nothing is added. Items of size 0 let a group's bytes stand alone in the
    // result.
    const Case cases[] = {
        {"one folder holds one name",
         {finding(K::downloadsClutter, {{"/h/Downloads", 10 * kMB}})},
         10 * kMB},
        {"two cards hold a name each",
         {finding(K::downloadsClutter, {{"/h/Downloads", 10 * kMB}}),
          finding(K::cleanupRule, {{"/h/Videos", 20 * kMB}})},
         80 * kMB},
        {"both names inside one folder are in its own size already",
         {finding(K::cleanupRule, {{"/h", 90 * kMB}, {"/h/Downloads/pair", 3 * kMB}})},
         90 * kMB},
        {"two of three names",
         {finding(K::nodeModules,
                  {{"/h/a/node_modules", 1 * kMB}, {"/h/b/node_modules", 1 * kMB}})},
         2 * kMB},
        {"all three names across three items",
         {finding(K::nodeModules, {{"/h/a/node_modules", 1 * kMB}, {"/h/b/node_modules", 1 * kMB}}),
          finding(K::largeFiles, {{"/h/c/x.bin", 0}})},
         9 * kMB},
        {"names in two items of one finding",
         {finding(K::cleanupRule, {{"/h/Downloads/pair/1", 0}, {"/h/Downloads/pair/2", 0}})},
         3 * kMB},
        {"a name's sibling with a longer name does not hold it",
         {finding(K::cleanupRule, {{"/h/Downloads/pair/1", 0}, {"/h/Downloads/pair/22", 0}})},
         0},
        {"names inside a collapsed folder, one item each",
         {finding(K::cleanupRule, {{"/h/cache/p", 0}, {"/h/cache/q/1", 0}})},
         5 * kMB},
        {"one name inside a collapsed folder",
         {finding(K::cleanupRule, {{"/h/cache/p", 0}, {"/h/cache/qq", 0}})},
         0},
        {"paths outside the tree",
         {finding(K::cleanupRule, {{"/x/Videos/talk.mkv", 0}, {"/x/Downloads/talk.mkv", 0}})},
         0},
    };
    for (const Case& c : cases) {
        std::vector<const SpaceSaverFinding*> pointers;
        for (const SpaceSaverFinding& each : c.findings) pointers.push_back(&each);
        // The tree supplies the link groups, which the paths alone cannot show;
        // RemovedNodes::none() means no node of it counts as removed.
        EXPECT_EQ(reclaimableUnion(pointers, root->tree(), RemovedNodes::none()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
