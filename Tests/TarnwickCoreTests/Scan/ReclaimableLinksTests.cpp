// What deleting an item frees when files have several names (hard links): a
// file's bytes count where all of its names go, never at one name alone.
// Checked on real hard links against a walk of the disk that counts, for each
// folder, the files whose every name lies inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "Support/TempDir.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct stat lstatOf(const std::string& path) {
    struct stat sb {};
    EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << path;
    return sb;
}

std::int64_t blocksOf(const struct stat& sb) {
    return static_cast<std::int64_t>(sb.st_blocks) * 512;
}

// The bytes deleting `folder` frees, read from the disk: its folders' own
// blocks, and the blocks of every file (or link) all of whose names lie in it.
// Hidden entries are left out when `skipHidden` (their names then stay).
std::int64_t freedByDeleting(const std::string& folder, bool skipHidden) {
    std::int64_t freed = blocksOf(lstatOf(folder));
    struct Seen {
        std::uint64_t names = 0;
        std::uint64_t links = 0;
        std::int64_t bytes = 0;
    };
    std::map<std::pair<dev_t, ino_t>, Seen> files;
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        const std::string at = stack.back();
        stack.pop_back();
        for (const fs::directory_entry& entry : fs::directory_iterator(at)) {
            const std::string name = entry.path().filename().string();
            if (skipHidden && name.front() == '.') continue;
            const struct stat sb = lstatOf(entry.path().string());
            if (S_ISDIR(sb.st_mode)) {
                freed += blocksOf(sb);
                stack.push_back(entry.path().string());
                continue;
            }
            Seen& seen = files[{sb.st_dev, sb.st_ino}];
            ++seen.names;
            seen.links = sb.st_nlink;
            seen.bytes = blocksOf(sb);
        }
    }
    for (const auto& [key, seen] : files)
        if (seen.names >= seen.links) freed += seen.bytes;
    return freed;
}

// A tree with files of one, two and three names, laid out so that every way
// the names can fall is there: both names in one folder, in a folder and its
// subfolder, in two sibling folders, one name outside the scan, one in a
// hidden folder, three names of which two lie together.
void makeFixture(const TempDir& dir, const TempDir& outside) {
    dir.allocated("both/a.mkv", 300'000);
    dir.hardlink("both/a.mkv", "both/sub/b.mkv");
    dir.allocated("pair/a.bin", 70'000);
    dir.hardlink("pair/a.bin", "pair/b.bin");
    dir.allocated("split/x/e.iso", 50'000);
    dir.hardlink("split/x/e.iso", "split/y/z/e.iso");
    dir.allocated("away/c.dat", 40'000);
    ASSERT_EQ(::link((dir / "away/c.dat").c_str(), (outside / "c.dat").c_str()), 0);
    dir.allocated("veiled/v.dat", 30'000);
    dir.hardlink("veiled/v.dat", "veiled/.hidden/v.dat");
    dir.allocated("three/p/t.dat", 20'000);
    dir.hardlink("three/p/t.dat", "three/p/u.dat");
    dir.hardlink("three/p/t.dat", "three/q/w.dat");
    dir.allocated("plain/solo.dat", 10'000);
    dir.symlink("solo.dat", "plain/link");
}

// Every folder of the tree frees what the disk says; every file row counts
// what its folder counts for it, and the rows add up to their folder.
void expectFreedAsTheDiskSays(const FileNode& node, bool skipHidden) {
    node.forEachDescendant([&](const FileNode& n) {
        if (n.isDirectory()) {
            EXPECT_EQ(n.reclaimableSize(), freedByDeleting(n.path(), skipHidden)) << n.path();
        } else {
            const struct stat sb = lstatOf(n.path());
            EXPECT_EQ(n.linkCount(), sb.st_nlink) << n.path();
            EXPECT_EQ(n.countedSize(SizeMode::reclaimable), sb.st_nlink > 1 ? 0 : blocksOf(sb))
                << n.path();
            // The file keeps its own bytes for the inspector.
            EXPECT_EQ(n.reclaimableSize(), blocksOf(sb)) << n.path();
        }
        if (n.isDirectory() && !n.flags().contains(FileNodeFlags::collapsed)) {
            for (SizeMode mode : {SizeMode::apparent, SizeMode::allocated, SizeMode::reclaimable}) {
                std::int64_t rows = mode == SizeMode::apparent ? 0 : n.ownAllocatedSize();
                for (const FileNode* child : n.children()) {
                    EXPECT_LE(child->countedSize(mode), n.size(mode)) << child->path();
                    rows += child->countedSize(mode);
                }
                // In the reclaimable mode a folder frees, beyond its rows,
                // the files whose names its rows hold only between them.
                if (mode == SizeMode::reclaimable)
                    EXPECT_LE(rows, n.size(mode)) << n.path();
                else
                    EXPECT_EQ(rows, n.size(mode)) << n.path();
            }
        }
        return true;
    });
}

TEST(ReclaimableLinks, FoldersFreeAFileOnlyWhereAllItsNamesGo) {
    TempDir dir;
    TempDir outside;
    makeFixture(dir, outside);
    struct Case {
        const char* name;
        bool deduplicate;
        std::int64_t depth;
        bool excludeHidden;
        int workers;
    };
    const Case cases[] = {
        {"expanded", true, 64, false, 1},
        {"expanded, 8 workers", true, 64, false, 8},
        {"without de-duplication", false, 64, false, 4},
        {"collapsed at the top", true, 0, false, 4},
        {"collapsed one level down", true, 1, false, 1},
        {"collapsed, without de-duplication", false, 1, false, 8},
        {"hidden names left out", true, 64, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanOptions options;
        options.deduplicateHardlinks = c.deduplicate;
        options.maximumDepth = c.depth;
        options.excludeHidden = c.excludeHidden;
        options.workerCount = c.workers;
        ScanEngine engine(dir.path(), options, true);
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        expectFreedAsTheDiskSays(*result->root, c.excludeHidden);
        EXPECT_EQ(result->stats.totalReclaimableSize, result->root->reclaimableSize());
        // Measured without a tree, every folder frees the same.
        const DiskScanner scanner;
        result->root->forEachDescendant([&](const FileNode& n) {
            if (n.isDirectory()) {
                EXPECT_EQ(scanner.measure(n.path(), options).reclaimableSize, n.reclaimableSize())
                    << n.path();
            }
            return n.depth() < 2;
        });
    }
}

TEST(ReclaimableLinks, TheSmallestFolderHoldingAllNamesCountsTheFile) {
    TempDir dir;
    TempDir outside;
    makeFixture(dir, outside);
    const std::int64_t video = blocksOf(lstatOf(dir / "both/a.mkv"));
    ASSERT_GT(video, 0);
    const std::int64_t spread = blocksOf(lstatOf(dir / "split/x/e.iso"));
    ScanOptions options;
    options.workerCount = 4;
    ScanEngine engine(dir.path(), options, true);
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    const FileNode& root = *result->root;
    const auto own = [&](const std::string& relative) {
        return blocksOf(lstatOf(dir / relative));
    };
    // The folder holding both names frees the video; neither name nor the
    // subfolder holding one does.
    EXPECT_EQ(root.node(dir / "both")->reclaimableSize(), own("both") + own("both/sub") + video);
    EXPECT_EQ(root.node(dir / "both/sub")->reclaimableSize(), own("both/sub"));
    EXPECT_EQ(root.node(dir / "both/a.mkv")->countedSize(SizeMode::reclaimable), 0);
    EXPECT_EQ(root.node(dir / "both/sub/b.mkv")->countedSize(SizeMode::reclaimable), 0);
    // Names in two sibling folders count at their common parent only.
    EXPECT_EQ(root.node(dir / "split/x")->reclaimableSize(), own("split/x"));
    EXPECT_EQ(root.node(dir / "split")->reclaimableSize(),
              own("split") + own("split/x") + own("split/y") + own("split/y/z") + spread);
    // A name outside the scan keeps the file: not even the root frees it.
    EXPECT_EQ(root.node(dir / "away")->reclaimableSize(), own("away"));
    // The names of each file whose names all lie in the tree are kept with it.
    const FileTree* tree = root.tree();
    ASSERT_NE(tree, nullptr);
    std::set<std::set<std::string>> groups;
    for (const FileTree::LinkGroup& g : tree->linkGroups()) {
        const std::vector<std::string> paths = tree->linkGroupPaths(g);
        groups.insert(std::set<std::string>(paths.begin(), paths.end()));
    }
    EXPECT_TRUE(groups.contains({dir / "both/a.mkv", dir / "both/sub/b.mkv"}));
    EXPECT_TRUE(groups.contains({dir / "three/p/t.dat", dir / "three/p/u.dat", dir / "three/q/w.dat"}));
    EXPECT_EQ(groups.size(), 5u);  // all but the file with a name outside
}

TEST(ReclaimableLinks, OneNameOfSeveralMeasuredAloneFreesNothing) {
    TempDir dir;
    dir.allocated("a.mkv", 100'000);
    dir.hardlink("a.mkv", "sub/b.mkv");
    dir.allocated("single.dat", 8'000);
    const DiskScanner scanner;
    const ScanOptions options;
    const DirectoryMeasurement one = scanner.measure(dir / "a.mkv", options);
    EXPECT_EQ(one.reclaimableSize, 0);
    EXPECT_EQ(one.allocatedSize, blocksOf(lstatOf(dir / "a.mkv")));
    EXPECT_EQ(one.fileCount, 1);
    EXPECT_EQ(scanner.measure(dir / "single.dat", options).reclaimableSize,
              blocksOf(lstatOf(dir / "single.dat")));
    // The subfolder holding one name, scanned alone, frees its own blocks only.
    EXPECT_EQ(scanner.measure(dir / "sub", options).reclaimableSize,
              blocksOf(lstatOf(dir / "sub")));
    ScanEngine engine(dir / "sub", options, true);
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->root->reclaimableSize(), blocksOf(lstatOf(dir / "sub")));
    // The node of one name measures as the file measured alone.
    ScanEngine whole(dir.path(), options, true);
    auto all = whole.run();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->root->node(dir / "a.mkv")->measurement().reclaimableSize, 0);
}

}  // namespace
}  // namespace tarnwick
