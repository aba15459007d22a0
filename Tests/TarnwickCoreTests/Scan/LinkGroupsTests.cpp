// The files with several names a scan keeps with its tree: the owner of each
// (the name with the smallest path, whatever worker met which name first),
// the groups with their names (nodes, or collapsed folders with the path
// below them), the index that answers which files a set of items frees only
// together and which files a folder holds all the names of, and a file
// bind-mounted onto a name inside the tree, which is no name of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/FakeDirectorySource.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Scan/internal/ScanWalk.h"

namespace tarnwick {
namespace {

using testing::ChildRun;
using testing::FakeDirectorySource;
using testing::runWithBindMount;
using testing::scanFake;
using testing::TempDir;
using testing::TreeBuilder;

// One name of a file with several (`FakeDirectorySource::linkedFile`).
constexpr auto linkEntry = &FakeDirectorySource::linkedFile;

// Many files of two names each, one in /t/x and one in /t/y (enough to be
// matched up on several threads), files whose smallest path is not the
// one with the smallest name: "/t/a b/f" comes before "/t/a/f", and a file
// with both names in one folder, listed larger name first.
FakeDirectorySource manyPairs(int files) {
    FakeDirectorySource fake;
    std::vector<RawDirectoryEntry> x, y;
    for (int i = 0; i < files; ++i) {
        x.push_back(linkEntry("f" + std::to_string(i), 1000 + i, 2, 4096));
        y.push_back(linkEntry("f" + std::to_string(i), 1000 + i, 2, 4096));
    }
    fake.addFolder("/t", {FakeDirectorySource::folder("y"), FakeDirectorySource::folder("x"),
                          FakeDirectorySource::folder("a"), FakeDirectorySource::folder("a b"),
                          FakeDirectorySource::folder("s")});
    fake.addFolder("/t/x", std::move(x)).addFolder("/t/y", std::move(y));
    fake.addFolder("/t/a", {linkEntry("f", 7, 2, 8192), linkEntry("g", 8, 2, 100)});
    fake.addFolder("/t/a b", {linkEntry("f", 7, 2, 8192), linkEntry("a", 8, 2, 100)});
    fake.addFolder("/t/s", {linkEntry("z", 9, 2, 50), linkEntry("b", 9, 2, 50)});
    return fake;
}

TEST(LinkGroups, TheOwnerIsTheSmallestPathInEveryRun) {
    constexpr int kFiles = 9'000;  // 18,000 names: matched up on several threads
    const FakeDirectorySource fake = manyPairs(kFiles);
    for (int run = 0; run < 2; ++run) {
        for (int workers : {1, 8}) {
            SCOPED_TRACE("run " + std::to_string(run) + ", workers " + std::to_string(workers));
            ScanOptions options;
            options.workerCount = workers;
            const ScanResult result = scanFake(fake, "/t", options);
            const FileNode* root = result.root.get();
            int owners = 0;
            for (const FileNode* f : root->node("/t/x")->children())
                owners += !f->isHardlinkDuplicate();
            EXPECT_EQ(owners, kFiles);
            int duplicates = 0;
            for (const FileNode* f : root->node("/t/y")->children())
                duplicates += f->isHardlinkDuplicate();
            EXPECT_EQ(duplicates, kFiles);
            // "a b/f" < "a/f" as whole paths, though "a" < "a b" as names.
            EXPECT_FALSE(root->node("/t/a b/f")->isHardlinkDuplicate());
            EXPECT_TRUE(root->node("/t/a/f")->isHardlinkDuplicate());
            EXPECT_FALSE(root->node("/t/a b/a")->isHardlinkDuplicate());
            EXPECT_TRUE(root->node("/t/a/g")->isHardlinkDuplicate());
            EXPECT_FALSE(root->node("/t/s/b")->isHardlinkDuplicate());
            EXPECT_TRUE(root->node("/t/s/z")->isHardlinkDuplicate());
            EXPECT_EQ(root->node("/t/x")->size(), std::int64_t{kFiles} * 4096);
            EXPECT_EQ(root->node("/t/y")->size(), 0);
            EXPECT_EQ(root->node("/t/s")->size(), 50);
            EXPECT_EQ(result.stats.hardlinkDuplicateCount, kFiles + 3);
            EXPECT_EQ(result.stats.hardlinkSavedBytes,
                      std::int64_t{kFiles} * 4096 + 8192 + 100 + 50);
            EXPECT_EQ(result.stats.totalSize, std::int64_t{kFiles} * 4096 + 8192 + 100 + 50);
            // Every file's names lie in the tree: one group each, held by /t
            // but for the one in /t/s.
            const FileTree& tree = *root->tree();
            EXPECT_EQ(tree.linkGroups().size(), static_cast<std::size_t>(kFiles + 3));
            EXPECT_EQ(tree.namedFilesHeldBy(root).fileCount, kFiles + 2);
            EXPECT_EQ(tree.namedFilesHeldBy(root->node("/t/s")).fileCount, 1);
        }
    }
}

TEST(LinkGroups, InsideCollapsedFoldersTheOwnersFolderTakesTheBytes) {
    // A few names, matched up on the calling thread, and enough for several.
    for (const auto& [files, workers] : {std::pair{3, 4}, std::pair{9'000, 8}}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        const FakeDirectorySource fake = manyPairs(files);
        ScanOptions options;
        options.maximumDepth = 0;  // every folder below the root collapsed
        options.workerCount = workers;
        const ScanResult result = scanFake(fake, "/t", options);
        const FileNode* root = result.root.get();
        EXPECT_EQ(root->node("/t/x")->size(), std::int64_t{files} * 4096);
        EXPECT_EQ(root->node("/t/y")->size(), 0);
        EXPECT_EQ(root->node("/t/a b")->size(), 8192 + 100);
        EXPECT_EQ(root->node("/t/a")->size(), 0);
        EXPECT_EQ(root->node("/t/s")->size(), 50);
        // The names have no nodes: each is its collapsed folder and the path below it.
        const FileTree& tree = *root->tree();
        std::set<std::set<std::string>> groups;
        for (const FileTree::LinkGroup& g : tree.linkGroups()) {
            const std::vector<std::string> paths = tree.linkGroupPaths(g);
            groups.insert({paths.begin(), paths.end()});
            EXPECT_EQ(g.holder, paths.front().starts_with("/t/s/") ? root->node("/t/s") : root);
            for (std::uint32_t i = 0; i < g.nameCount; ++i)
                EXPECT_TRUE(
                    tree.linkName(g.firstName + i).node->flags().contains(FileNodeFlags::collapsed));
        }
        EXPECT_TRUE(groups.contains({"/t/a/f", "/t/a b/f"}));
        EXPECT_TRUE(groups.contains({"/t/x/f2", "/t/y/f2"}));
        EXPECT_TRUE(groups.contains({"/t/s/b", "/t/s/z"}));
        EXPECT_EQ(groups.size(), static_cast<std::size_t>(files + 3));
    }
}

// Many files whose owners lie in three collapsed folders, taking turns from
// file to file, and whose other names all lie in a fourth: matched up in
// several ranges at once, every owner's bytes reach its own folder once.
TEST(LinkGroups, TheOwnersBytesOfParallelRangesReachTheirFolders) {
    constexpr int kFiles = 12'000;  // 24,000 names: matched up on several threads
    FakeDirectorySource fake;
    const char* owners[] = {"p", "q", "r"};
    std::map<std::string, std::vector<RawDirectoryEntry>> folders;
    std::int64_t expected[3] = {0, 0, 0};
    for (int i = 0; i < kFiles; ++i) {
        const std::int64_t size = 100 + i;
        const std::string below = "/s" + std::to_string(i % 5);
        const std::string name = "f" + std::to_string(i);
        folders["/t/" + std::string(owners[i % 3]) + below].push_back(linkEntry(name, 5000 + i, 2, size));
        folders["/t/z" + below].push_back(linkEntry(name, 5000 + i, 2, size));
        expected[i % 3] += size;
    }
    std::vector<RawDirectoryEntry> top;
    for (const char* f : {"z", "p", "q", "r"}) {
        top.push_back(FakeDirectorySource::folder(f));
        std::vector<RawDirectoryEntry> inside;
        for (int k = 0; k < 5; ++k) inside.push_back(FakeDirectorySource::folder("s" + std::to_string(k)));
        fake.addFolder("/t/" + std::string(f), std::move(inside));
    }
    fake.addFolder("/t", std::move(top));
    for (auto& [path, entries] : folders) fake.addFolder(path, std::move(entries));
    for (int workers : {1, 8}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        ScanOptions options;
        options.maximumDepth = 0;  // every folder below the root collapsed
        options.workerCount = workers;
        const ScanResult result = scanFake(fake, "/t", options);
        const FileNode* root = result.root.get();
        for (int k = 0; k < 3; ++k) {
            const FileNode* folder = root->node("/t/" + std::string(owners[k]));
            EXPECT_EQ(folder->size(), expected[k]) << owners[k];
            EXPECT_EQ(folder->allocatedSize(), expected[k]) << owners[k];
        }
        EXPECT_EQ(root->node("/t/z")->size(), 0);
        EXPECT_EQ(result.stats.hardlinkDuplicateCount, kFiles);
        EXPECT_EQ(result.stats.totalSize, expected[0] + expected[1] + expected[2]);
        EXPECT_EQ(root->tree()->linkGroups().size(), static_cast<std::size_t>(kFiles));
    }
}

// The walk keeps the names inside collapsed folders as records packed in
// blocks that never move: every record reads back whole, its folder, path
// and figures, one longer than a block too, across changes of folder and
// figures too large for a small varint.
TEST(LinkGroups, TheNamesAWorkerKeepsReadBackWhole) {
    // Only the folders' addresses are kept: none is read.
    const auto folder = [](int k) { return reinterpret_cast<FileNode*>(std::uintptr_t{0x1000} * (k + 1)); };
    internal::CollapsedRecords records;
    std::vector<std::pair<const char*, internal::CollapsedRecord>> kept;
    const std::string longHead(100'000, 'd');
    for (int i = 0; i < 20'000; ++i) {
        const std::string head = i % 1000 == 999 ? longHead : i % 2 != 0 ? "s/" + std::to_string(i) : "";
        const std::string name = "f" + std::to_string(i);
        internal::CollapsedRecord record;
        record.folder = folder(i / 7 % 3);
        record.linkCount = static_cast<std::uint32_t>(i % 5 == 0 ? 70'000 + i : 2);
        record.isName = i % 11 != 0;
        record.hasBytes = i % 13 != 0;
        if (record.hasBytes) {
            record.size = i % 3 == 0 ? (std::int64_t{1} << 62) + i : i;
            record.allocated = std::int64_t{4096} * i + (i % 2 == 0 ? 7 : 0);
            record.reclaimable = i % 4 == 0 ? -1 : i % 4 == 1 ? record.allocated : 512 * i;
        }
        const char* at = records.keep(record, head, name);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) & 1, 0u) << i;
        kept.emplace_back(at, record);
    }
    for (int i = 0; i < 20'000; ++i) {
        const std::string head = i % 1000 == 999 ? longHead : i % 2 != 0 ? "s/" + std::to_string(i) : "";
        const std::string name = "f" + std::to_string(i);
        const auto& [at, expected] = kept[static_cast<std::size_t>(i)];
        const internal::CollapsedRecord read = internal::readCollapsedRecord(at);
        ASSERT_EQ(read.head, head) << i;
        ASSERT_EQ(read.name, name) << i;
        const internal::CollapsedPlace place = internal::collapsedRecordPlace(at);
        ASSERT_EQ(place.head, head) << i;
        ASSERT_EQ(place.name, name) << i;
        ASSERT_EQ(read.folder, expected.folder) << i;
        ASSERT_EQ(place.folder, expected.folder) << i;
        ASSERT_EQ(read.linkCount, expected.linkCount) << i;
        ASSERT_EQ(read.isName, expected.isName) << i;
        ASSERT_EQ(read.hasBytes, expected.hasBytes) << i;
        ASSERT_EQ(read.size, expected.size) << i;
        ASSERT_EQ(read.allocated, expected.allocated) << i;
        ASSERT_EQ(read.reclaimable, expected.reclaimable) << i;
    }
}

// The names of one listed folder share its path below the collapsed folder,
// kept once before them: runs of names in one folder, a folder path that
// changes while the collapsed folder stays (and back), paths longer than a
// block, and runs cut by the end of a block, where the next block repeats
// the path. Every name reads back its own path, and names that share one
// cost only their own bytes.
TEST(LinkGroups, TheNamesOfOneFolderShareItsPath) {
    const auto folder = [](int k) { return reinterpret_cast<FileNode*>(std::uintptr_t{0x2000} * (k + 1)); };
    struct Name {
        int folder;
        std::string head;
        std::string name;
    };
    struct Case {
        const char* what;
        std::vector<Name> names;
        std::size_t blocks;  // the 64 KiB blocks the records take
    };
    const std::string wide(1000, 'w');
    const std::string longPath = std::string(70'000, 'l') + "/in";
    std::vector<Case> cases;
    {
        Case c{"a thousand names of one folder, one long path", {}, 1};
        for (int i = 0; i < 1000; ++i) c.names.push_back({0, wide, "f" + std::to_string(i)});
        cases.push_back(std::move(c));
    }
    {
        // A run that goes on past the end of its block: 6000 records of 16
        // bytes take more than one.
        Case c{"one folder's names over several blocks", {}, 2};
        for (int i = 0; i < 6000; ++i) c.names.push_back({0, wide, "name-" + std::to_string(i)});
        cases.push_back(std::move(c));
    }
    {
        Case c{"the folder path changes, the collapsed folder stays", {}, 1};
        for (int i = 0; i < 300; ++i) {
            const char* heads[] = {"a", "a/b", "a", "", "b", "a/b/c"};
            c.names.push_back({1, heads[i / 7 % 6], "g" + std::to_string(i)});
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"one path, several collapsed folders", {}, 1};
        for (int i = 0; i < 300; ++i) c.names.push_back({i / 5 % 3, "s/t", "h" + std::to_string(i)});
        cases.push_back(std::move(c));
    }
    {
        // A path longer than a block takes a block of its own for each name.
        Case c{"a path longer than a block", {}, 4};
        for (int i = 0; i < 4; ++i) c.names.push_back({2, longPath, "x" + std::to_string(i)});
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        internal::CollapsedRecords records;
        std::vector<const char*> kept;
        for (const Name& n : c.names) {
            internal::CollapsedRecord record;
            record.folder = folder(n.folder);
            record.linkCount = 2;
            record.hasBytes = true;
            record.size = 1;
            record.allocated = record.reclaimable = 4096;
            kept.push_back(records.keep(record, n.head, n.name));
        }
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const internal::CollapsedPlace place = internal::collapsedRecordPlace(kept[i]);
            ASSERT_EQ(place.folder, folder(c.names[i].folder)) << i;
            ASSERT_EQ(place.head, c.names[i].head) << i;
            ASSERT_EQ(place.name, c.names[i].name) << i;
            ASSERT_EQ(internal::readCollapsedRecord(kept[i]).size, 1) << i;
        }
        EXPECT_EQ(records.takeBlocks().size(), c.blocks);
    }
}

// A worker's sightings stay whole as their list grows from small blocks
// into huge pages, and go along when the list is moved.
TEST(LinkGroups, AWorkersSightingsStayWholeAsTheListGrows) {
    using internal::CollapsedSighting;
    using internal::NodeSighting;
    constexpr std::size_t kCount = 3 * internal::kHugeSightingBytes / sizeof(NodeSighting);
    internal::SightingList<NodeSighting> nodes;
    for (std::size_t i = 0; i < kCount; ++i) nodes.push_back({i, nullptr});
    internal::SightingList<NodeSighting> moved = std::move(nodes);
    EXPECT_TRUE(nodes.empty());
    ASSERT_EQ(moved.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(moved[i].inode, i);

    internal::SightingList<CollapsedSighting> collapsed;
    for (std::size_t i = 0; i < kCount / 2; ++i) collapsed.emplace_back().record = 2 * i;
    for (std::size_t i = 0; i < kCount / 2; ++i) {
        ASSERT_EQ(collapsed[i].record, 2 * i);
        ASSERT_EQ(collapsed[i].inode, 0u);  // as made, all zeros
    }
}

// A tree with files of several names laid every way: both names in one
// folder, in sibling folders, three names in three folders, names inside a
// collapsed folder and across its edge, and a name whose sibling has a
// longer name.
struct Linked {
    NodeRef root;
    std::vector<std::vector<std::string>> groups;  // paths below the root
    std::vector<std::int64_t> bytes;
};

Linked linkedTree() {
    TreeBuilder b("/h");
    for (const char* path : {"v/talk.mkv", "d/talk.mkv", "d/pair/1", "d/pair/2", "d/pair/22",
                             "p/m/x.bin", "q/m/x.bin", "r/x.bin", "r/solo", "e/edge"})
        b.file(path, 10);
    b.collapsedFolder("c", 10, 4, 2);
    b.collapsedFolder("d/k", 10, 2, 1);
    Linked linked;
    linked.groups = {{"v/talk.mkv", "d/talk.mkv"},
                     {"d/pair/1", "d/pair/2"},
                     {"p/m/x.bin", "q/m/x.bin", "r/x.bin"},
                     {"c/p/1", "c/q/1"},
                     {"c/p/2", "e/edge"},
                     {"d/k/z", "d/pair/22"}};
    linked.bytes = {50, 3, 7, 5, 11, 13};
    for (std::size_t i = 0; i < linked.groups.size(); ++i)
        b.linkGroup(linked.bytes[i], linked.groups[i]);
    linked.root = b.build();
    return linked;
}

// What the items free together, counted the slow way from the names' paths.
std::int64_t freedTogetherByPaths(const Linked& linked, const std::vector<std::string>& items) {
    const auto at = [](const std::string& path, const std::string& item) {
        return path == item || (path.starts_with(item) && path[item.size()] == '/');
    };
    std::int64_t total = 0;
    for (std::size_t g = 0; g < linked.groups.size(); ++g) {
        std::set<std::size_t> holders;
        bool all = true;
        for (const std::string& name : linked.groups[g]) {
            std::size_t found = items.size();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (at("/h/" + name, items[i])) found = i;
            all = all && found < items.size();
            holders.insert(found);
        }
        if (all && holders.size() > 1) total += linked.bytes[g];
    }
    return total;
}

TEST(LinkGroups, TheIndexFreesWhatTheNamesPathsSay) {
    const Linked linked = linkedTree();
    const FileTree& tree = *linked.root->tree();
    // Only a reader that may wait builds the index; the others see it once built.
    EXPECT_EQ(tree.builtLinkIndex(), nullptr);
    const LinkIndex* index = &tree.linkIndex();
    EXPECT_EQ(tree.builtLinkIndex(), index);
    // Every pair and triple of places that do not nest, nodes and paths
    // inside collapsed folders alike.
    std::vector<std::string> places;
    linked.root->forEachDescendant([&](const FileNode& n) {
        if (&n != linked.root.get()) places.push_back(n.path());
        return true;
    });
    for (const char* inside :
         {"/h/c/p", "/h/c/q", "/h/c/q/1", "/h/c/p/2", "/h/c/pp", "/h/d/k/z", "/h/nowhere"})
        places.push_back(inside);
    const auto nests = [](const std::string& a, const std::string& b) {
        return a == b || a.starts_with(b + "/") || b.starts_with(a + "/");
    };
    int sets = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        for (std::size_t j = i + 1; j < places.size(); ++j) {
            if (nests(places[i], places[j])) continue;
            for (std::size_t k = j; k < places.size(); ++k) {
                std::vector<std::string> items{places[i], places[j]};
                if (k > j) {
                    if (nests(places[k], places[i]) || nests(places[k], places[j])) continue;
                    items.push_back(places[k]);
                }
                const std::int64_t expected = freedTogetherByPaths(linked, items);
                EXPECT_EQ(bytesFreedTogether(tree, items, RemovedNodes::none()), expected)
                    << ::testing::PrintToString(items);
                // Items that are nodes give the same answer as nodes.
                std::vector<const FileNode*> nodes;
                for (const std::string& item : items) nodes.push_back(linked.root->node(item));
                if (std::find(nodes.begin(), nodes.end(), nullptr) == nodes.end()) {
                    EXPECT_EQ(bytesFreedTogether(tree, nodes, RemovedNodes::none()), expected)
                        << ::testing::PrintToString(items);
                }
                ++sets;
            }
        }
    }
    EXPECT_GT(sets, 100);
    // A place that holds the whole tree frees every file, but alone.
    EXPECT_EQ(bytesFreedTogether(tree, std::vector<std::string>{"/", "/elsewhere"}, RemovedNodes::none()), 0);
    const std::vector<const FileNode*> withRoot{linked.root.get(), linked.root->node("/h/v")};
    EXPECT_EQ(bytesFreedTogether(tree, withRoot, RemovedNodes::none()), 0);  // the folder inside the root is part of it
}

// Inside a collapsed folder a name is kept as its folder's path and its
// name: the index still orders and finds them as whole paths, whatever the
// bytes beside "/" ("a b", "a-b" and "a.b" sort after "a/b" and all of
// "a/b"'s content, not between "a" and "a/b").
TEST(LinkGroups, PathsInsideACollapsedFolderAreFoundWhole) {
    TreeBuilder b("/h");
    b.collapsedFolder("c", 100, 7, 4);
    const std::vector<std::string> inside = {"a", "a/b", "a/b/c", "a-b", "a.b/c", "ab", "a b/z"};
    Linked linked;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const std::string other = "e/x" + std::to_string(i);
        b.file(other, 1);
        linked.groups.push_back({"c/" + inside[i], other});
        linked.bytes.push_back(std::int64_t{1} << i);
    }
    for (std::size_t i = 0; i < linked.groups.size(); ++i)
        b.linkGroup(linked.bytes[i], linked.groups[i]);
    linked.root = b.build();
    const FileTree& tree = *linked.root->tree();
    for (const char* place : {"/h/c/a", "/h/c/a/b", "/h/c/a/b/c", "/h/c/a/bb", "/h/c/a-b", "/h/c/a.b",
                              "/h/c/a.b/c", "/h/c/ab", "/h/c/a b", "/h/c/a b/z", "/h/c/b"}) {
        const std::vector<std::string> items{place, "/h/e"};
        EXPECT_EQ(bytesFreedTogether(tree, items, RemovedNodes::none()), freedTogetherByPaths(linked, items)) << place;
    }
    EXPECT_EQ(bytesFreedTogether(tree, std::vector<std::string>{"/h/c/a", "/h/e"}, RemovedNodes::none()), 1 + 2 + 4);
}

TEST(LinkGroups, AFolderHoldsTheFilesWhoseNamesMeetFirstInIt) {
    const Linked linked = linkedTree();
    const FileTree& tree = *linked.root->tree();
    const auto node = [&](const char* path) { return linked.root->node(path); };
    struct Case {
        const char* folder;
        std::int64_t files;
        std::int64_t reclaimable;
        std::set<std::set<std::string>> paths;
    };
    const Case cases[] = {
        {"/h",
         3,
         50 + 7 + 11,
         {{"/h/v/talk.mkv", "/h/d/talk.mkv"},
          {"/h/p/m/x.bin", "/h/q/m/x.bin", "/h/r/x.bin"},
          {"/h/c/p/2", "/h/e/edge"}}},
        {"/h/d", 1, 13, {{"/h/d/k/z", "/h/d/pair/22"}}},
        {"/h/d/pair", 1, 3, {{"/h/d/pair/1", "/h/d/pair/2"}}},
        {"/h/c", 1, 5, {{"/h/c/p/1", "/h/c/q/1"}}},
        {"/h/v", 0, 0, {}},
        {"/h/r/x.bin", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const FileTree::NamedFilesHere held = tree.namedFilesHeldBy(node(c.folder));
        const std::set<std::set<std::string>>& expected = c.paths;
        std::set<std::set<std::string>> paths;
        for (const std::vector<std::string>& group : tree.namedFilePathsHeldBy(node(c.folder)))
            paths.insert({group.begin(), group.end()});
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(held.fileCount, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(held.reclaimable, c.reclaimable);
    }
    EXPECT_EQ(tree.namedFilesHeldBy(nullptr).fileCount, 0);
}

// --- A file bind-mounted onto a name inside the tree ---------------------------------

std::int64_t blocksOf(const std::string& path) {
    struct stat sb {};
    EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << path;
    return static_cast<std::int64_t>(sb.st_blocks) * 512;
}

TEST(LinkGroups, AFileFlaggedAsAMountPointIsNoName) {
    // "/t/shown" shows file 9, whose other name is "/t/inner": two sightings
    // of a file of two names, but only one name lies in the tree.
    FakeDirectorySource fake;
    auto shown = linkEntry("shown", 9, 2, 20'000);
    shown.isMountRoot = true;
    auto lone = FakeDirectorySource::file("lone", 5000, 8192);
    lone.isMountRoot = true;  // a file of one name elsewhere, mounted here
    fake.addFolder("/t", {linkEntry("inner", 9, 2, 20'000), shown, lone});
    for (bool deduplicate : {true, false}) {
        SCOPED_TRACE(deduplicate);
        ScanOptions options;
        options.deduplicateHardlinks = deduplicate;
        const ScanResult result = scanFake(fake, "/t", options);
        EXPECT_EQ(result.root->reclaimableSize(), 0);
        EXPECT_EQ(result.stats.totalReclaimableSize, 0);
        EXPECT_TRUE(result.root->tree()->linkGroups().empty());
        EXPECT_EQ(result.root->node("/t/lone")->countedSize(SizeMode::reclaimable), 0);
        EXPECT_TRUE(result.root->node("/t/shown")->flags().contains(FileNodeFlags::mountPoint));
        ScanEngine totals("/t", options, false, fake.factory());
        auto measured = totals.run();
        ASSERT_TRUE(measured.ok());
        EXPECT_EQ(measured->stats.totalReclaimableSize, 0);
    }
}

// The outside name of a file with two names, bind-mounted onto a file inside
// the scanned folder (in a child with a mount table of its own), is no second
// name: the file counts as one with a single name.
TEST(LinkGroups, ABindMountedFileIsNoSecondName) {
    TempDir dir;
    TempDir outside;
    dir.allocated("in/inner", 20'000);
    dir.allocated("in/plain", 4096);
    dir.writeSize("in/target", 10);
    ASSERT_EQ(::link((dir / "in/inner").c_str(), (outside / "name").c_str()), 0);
    const std::string in = dir / "in";
    const ChildRun run = runWithBindMount(outside / "name", in + "/target", [&]() -> std::string {
        const std::int64_t own = blocksOf(in) + blocksOf(in + "/plain");
        ScanOptions options;
        options.workerCount = 2;
        ScanEngine engine(in, options, true);
        auto result = engine.run();
        if (!result.ok()) return "the scan failed";
        if (result->root->reclaimableSize() != own)
            return "reclaimable " + std::to_string(result->root->reclaimableSize()) + ", not " +
                   std::to_string(own);
        if (!result->root->tree()->linkGroups().empty()) return "the tree has link groups";
        if (DiskScanner().measure(in, options).reclaimableSize != own)
            return "the measure's reclaimable size differs";
        const FileNode* target = result->root->node(in + "/target");
        if (target == nullptr || !target->flags().contains(FileNodeFlags::mountPoint))
            return "the target is no mount point";
        return {};
    });
    if (!run.setUp)
        GTEST_SKIP() << "bind mounts are refused here (needs a private mount namespace)";
    EXPECT_EQ(run.failure, "");
}

}  // namespace
}  // namespace tarnwick
