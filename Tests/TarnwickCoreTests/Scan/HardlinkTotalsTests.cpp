// Hard-link owners and the bottom-up totals and order of a finished tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "Support/FakeDirectorySource.h"
#include "Support/ReferenceCount.h"
#include "Support/SmallStack.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick {
namespace {

using testing::FakeDirectorySource;
using testing::scanFake;
using testing::TempDir;

// One name of a file with several (`FakeDirectorySource::linkedFile`).
constexpr auto linkEntry = &FakeDirectorySource::linkedFile;

// Keeps the order in which `children()` gives them, so comparing the result with a list checks the
// sort order as well as the names.
std::vector<std::string> childNames(const FileNode* folder) {
    std::vector<std::string> names;
    for (const FileNode* c : folder->children()) names.emplace_back(c->name());
    return names;
}

TEST(HardlinkOwners, TheLinkWithTheSmallestPathOwnsTheBytes) {
    // Three links of one 4,096-byte file at /t/r/b/f, /t/r/a/f and /t/s/f.
    FakeDirectorySource fake;
    // Both listings name the larger folder first ("s" before "r", "b" before "a"), so the order of
    // listing does not already agree with the order of paths: /t/r/a/f < /t/r/b/f < /t/s/f.
    fake.addFolder("/t", {FakeDirectorySource::folder("s"), FakeDirectorySource::folder("r")});
    fake.addFolder("/t/r", {FakeDirectorySource::folder("b"), FakeDirectorySource::folder("a")});
    fake.addFolder("/t/r/b", {linkEntry("f", 500, 3, 4096)});
    fake.addFolder("/t/r/a", {linkEntry("f", 500, 3, 4096)});
    fake.addFolder("/t/s", {linkEntry("f", 500, 3, 4096)});
    // The owner must not depend on how many workers race for the three names.
    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        ScanOptions o;
        o.workerCount = workers;
        const ScanResult result = scanFake(fake, "/t", o);
        const FileNode* root = result.root.get();
        EXPECT_FALSE(root->node("/t/r/a/f")->isHardlinkDuplicate());
        EXPECT_TRUE(root->node("/t/r/b/f")->isHardlinkDuplicate());
        EXPECT_TRUE(root->node("/t/s/f")->isHardlinkDuplicate());
        // Only the owner's folder gets the bytes, yet a duplicate still counts as a file, so all
        // three folders have a `fileCount` of 1.
        EXPECT_EQ(root->node("/t/r/a")->size(), 4096);
        EXPECT_EQ(root->node("/t/r/b")->size(), 0);
        EXPECT_EQ(root->node("/t/s")->size(), 0);
        for (const char* folder : {"/t/r/a", "/t/r/b", "/t/s"})
            EXPECT_EQ(root->node(folder)->fileCount(), 1) << folder;
        // Folders holding a duplicate (which can be larger than they are) say so.
        for (const char* folder : {"/t", "/t/r", "/t/r/b", "/t/s"})
            EXPECT_TRUE(root->node(folder)->containsHardlinkDuplicates()) << folder;
        // The flag rises from a duplicate to the folders above it. /t/r/a holds only the owner and
        // stays unflagged, while /t/r is flagged because of b.
        EXPECT_FALSE(root->node("/t/r/a")->containsHardlinkDuplicates());
        EXPECT_EQ(root->size(), 4096);
        EXPECT_EQ(result.stats.hardlinkDuplicateCount, 2);
        // Three names of 4,096 bytes would add up to 12,288. One is counted, so 2 * 4,096 = 8,192
        // are saved.
        EXPECT_EQ(result.stats.hardlinkSavedBytes, 8192);
        EXPECT_EQ(result.stats.totalSize, 4096);
    }
}

TEST(HardlinkOwners, WithoutDeduplicationEveryLinkCounts) {
    FakeDirectorySource fake;
    fake.addFolder("/t", {linkEntry("x", 9, 2, 1000), linkEntry("y", 9, 2, 1000)});
    ScanOptions o;
    o.deduplicateHardlinks = false;
    const ScanResult result = scanFake(fake, "/t", o);
    // Both names of file 9 add their 1,000 bytes, and neither is marked as the other's duplicate.
    EXPECT_EQ(result.root->size(), 2000);
    EXPECT_EQ(result.stats.hardlinkDuplicateCount, 0);
    EXPECT_FALSE(result.root->node("/t/y")->isHardlinkDuplicate());
}

TEST(HardlinkOwners, SameInodeOnAnotherDeviceIsAnotherFile) {
    FakeDirectorySource fake;
    auto other = linkEntry("y", 9, 2, 1000);
    // Same file number and link count as "x", so only the device tells the two files apart.
    other.deviceID = 2;
    fake.addFolder("/t", {linkEntry("x", 9, 2, 1000), other});
    ScanOptions o;
    o.crossFilesystemBoundaries = true;
    const ScanResult result = scanFake(fake, "/t", o);
    EXPECT_EQ(result.root->size(), 2000);
    EXPECT_EQ(result.stats.hardlinkDuplicateCount, 0);

    // The names of two such files met in turn: each file keeps its own two.
    FakeDirectorySource mixed;
    std::vector<RawDirectoryEntry> entries;
    for (const char* name : {"a", "b", "c", "d"}) {
        entries.push_back(linkEntry(name, 9, 2, 1000));
        // The devices alternate: a and c are names of one file, b and d of the other. Matching by
        // file number alone would make one group of four, with 1,000 bytes and three duplicates in
        // place of 2,000 and two.
        if (name[0] == 'b' || name[0] == 'd') entries.back().deviceID = 2;
    }
    mixed.addFolder("/t", std::move(entries));
    o.workerCount = 1;
    const ScanResult both = scanFake(mixed, "/t", o);
    EXPECT_EQ(both.root->size(), 2000);
    EXPECT_EQ(both.stats.hardlinkDuplicateCount, 2);
    EXPECT_TRUE(both.root->node("/t/c")->isHardlinkDuplicate());
    EXPECT_TRUE(both.root->node("/t/d")->isHardlinkDuplicate());
    const FileTree& tree = *both.root->tree();
    // The outer set makes the order of the groups irrelevant, but each group is a vector, so its
    // paths must come smallest first: /t/a before /t/c.
    std::set<std::vector<std::string>> groups;
    for (const FileTree::LinkGroup& g : tree.linkGroups()) groups.insert(tree.linkGroupPaths(g));
    EXPECT_EQ(groups, (std::set<std::vector<std::string>>{{"/t/a", "/t/c"}, {"/t/b", "/t/d"}}));
}

// Links on both sides of a collapse boundary: the file is counted once, in the
// folder of its link with the smallest full path, whichever link was met first.
TEST(HardlinkOwners, LinksAcrossACollapseBoundaryAreCountedExactlyOnce) {
    TempDir dir;
    dir.writeSize("deep/a/inside", 3000);  // owner: ".../deep/a/inside" < ".../top"
    dir.hardlink("deep/a/inside", "top");
    dir.writeSize("m", 5000);  // owner: ".../m" < ".../z/b/inside"
    dir.hardlink("m", "z/b/inside");
    dir.writeSize("deep/b/one", 700);  // both links in one collapsed folder
    dir.hardlink("deep/b/one", "deep/b/two");
    dir.writeSize("deep/a/x", 100);  // links in two collapsed folders
    dir.hardlink("deep/a/x", "z/b/y");
    dir.writeSize("solo/f", 42);  // link whose other link lies outside the scan
    TempDir elsewhere;
    // A hard link cannot cross filesystems, so both temporary folders have to lie on the same one.
    // The file then has a link count of 2 but a single name in the scan, and that name must keep
    // its 42 bytes.
    ASSERT_EQ(::link((dir / "solo/f").c_str(), (elsewhere / "f").c_str()), 0);

    // At depth 0 "deep" itself is collapsed. At depth 1 it keeps its children as nodes, and the
    // folders inside it, such as deep/a, are collapsed instead.
    for (std::int64_t depth : {0, 1}) {
        for (int workers : {1, 8}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", workers " + std::to_string(workers));
            ScanOptions o;
            o.maximumDepth = depth;
            o.workerCount = workers;
            ScanEngine engine(dir.path(), o, true);
            auto result = engine.run();
            ASSERT_TRUE(result.ok());
            const auto count = testing::countTree(dir.path());
            const auto differences = testing::differencesFromTree(*result->root, count);
            EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
            // Each file once, 8,842 bytes in all. The next line checks the same total against the
            // count made from the real folder.
            EXPECT_EQ(result->stats.totalSize, 3000 + 5000 + 700 + 100 + 42);
            EXPECT_EQ(result->stats.totalSize, count.total.size);
            // The duplicates are top, z/b/inside, deep/b/two and z/b/y. solo/f is none, since its
            // other name is never met.
            EXPECT_EQ(result->stats.hardlinkDuplicateCount, 4);
            const FileNode* top = result->root->node(dir / "top");
            const FileNode* m = result->root->node(dir / "m");
            ASSERT_NE(top, nullptr);
            ASSERT_NE(m, nullptr);
            // "top" has a node and its owner, inside a collapsed folder, has none; the node must
            // still give up the bytes. With "m" it is the other way round, and the node keeps
            // them.
            EXPECT_TRUE(top->isHardlinkDuplicate());
            EXPECT_FALSE(m->isHardlinkDuplicate());
            // Nothing inside a collapsed folder became a node.
            EXPECT_TRUE(result->root->node(dir / "deep")->children().empty() || depth == 1);
        }
    }
}

TEST(BottomUpTotals, ChildrenAreOrderedBySizeThenPlainTextName) {
    FakeDirectorySource fake;
    fake.addFolder("/t",
                   {FakeDirectorySource::file("c", 10, 0), FakeDirectorySource::file("b", 30, 0),
                    FakeDirectorySource::file("a", 30, 0), FakeDirectorySource::folder("d")});
    fake.addFolder("/t/d",
                   {FakeDirectorySource::file("a", 5, 0), FakeDirectorySource::file("B", 5, 0),
                    FakeDirectorySource::file("\xc3\xa9", 5, 0),    // é composed
                    FakeDirectorySource::file("e\xcc\x81z", 5, 0),  // é decomposed, then z
                    FakeDirectorySource::file("f", 5, 0)});
    const ScanResult result = scanFake(fake, "/t");
    // Larger sizes come first and equal sizes go by name: a and b with 30 each, then d with 5 * 5
    // = 25 from its files, then c with 10.
    EXPECT_EQ(childNames(result.root.get()), (std::vector<std::string>{"a", "b", "d", "c"}));
    // All sizes are equal, so names alone decide. "B" before "a" shows that case is not folded.
    // Compared as raw bytes, the decomposed name would come before "f" (0x65 < 0x66); it comes
    // after the composed é because both spellings count as the same letter and the z makes it
    // longer.
    EXPECT_EQ(childNames(result.root->node("/t/d")),
              (std::vector<std::string>{"B", "a", "f", "\xc3\xa9", "e\xcc\x81z"}));
    EXPECT_EQ(result.root->size(), 95);
}

TEST(BottomUpTotals, FoldersAddUpTheirChildrenByTheRules) {
    FakeDirectorySource fake;
    auto broken = FakeDirectorySource::file("", 0);
    // An entry that could not be read: it gets a node in its folder but counts neither as a file
    // nor towards the size, as the checks on `onlyError` show.
    broken.errorCode = EIO;
    auto clone = FakeDirectorySource::file("clone", 100, 4096);
    clone.extFlags = kExtFlagSharesAllBlocks;
    clone.reportsPrivateSize = true;
    // With no private bytes, removing the clone frees nothing, although its 4,096 allocated bytes
    // still count as allocated.
    clone.privateSize = 0;
    fake.addFolder(
        "/t", {FakeDirectorySource::folder("onlyError"), FakeDirectorySource::folder("shut"),
               FakeDirectorySource::folder("clones"), FakeDirectorySource::file("f", 1, 4096)});
    fake.addFolder("/t/onlyError", {broken});
    fake.addFolder("/t/shut", {});
    // The folder is listed in /t but cannot be opened. It ends up empty, and is still one of the
    // three folders the root counts.
    fake.failOpen("/t/shut", EACCES);
    fake.addFolder("/t/clones", {clone, FakeDirectorySource::file("own", 50, 4096)});
    const ScanResult result = scanFake(fake, "/t");
    const FileNode* root = result.root.get();

    const FileNode* onlyError = root->node("/t/onlyError");
    EXPECT_EQ(onlyError->size(), 0);
    EXPECT_EQ(onlyError->fileCount(), 0);
    EXPECT_EQ(onlyError->children().size(), 1u);

    const FileNode* shut = root->node("/t/shut");
    EXPECT_EQ(shut->size(), 0);
    // A folder does not count itself, only the folders below it.
    EXPECT_EQ(shut->directoryCount(), 0);

    const FileNode* clones = root->node("/t/clones");
    EXPECT_TRUE(clones->includesSharedCloneBlocks());
    EXPECT_EQ(clones->allocatedSize(), 8192);
    // Of the 8,192 allocated bytes only the 4,096 of "own" would be freed.
    EXPECT_EQ(clones->reclaimableSize(), 4096);
    EXPECT_TRUE(root->includesSharedCloneBlocks());

    EXPECT_EQ(root->directoryCount(), 3);
    // f, clone and own; the unreadable entry is left out.
    EXPECT_EQ(root->fileCount(), 3);
    EXPECT_EQ(root->fileCount(), result.stats.fileCount);
    EXPECT_EQ(root->directoryCount(), result.stats.directoryCount);
    // 1 for f, 100 for the clone and 50 for "own".
    EXPECT_EQ(root->size(), 151);
}

TEST(BottomUpTotals, CollapsedFoldersKeepTheirSubtreeTotals) {
    FakeDirectorySource fake;
    fake.addFolder("/t", {FakeDirectorySource::folder("c")});
    fake.addFolder("/t/c",
                   {FakeDirectorySource::folder("d"), FakeDirectorySource::file("x", 10, 4096)});
    fake.addFolder("/t/c/d", {FakeDirectorySource::file("y", 20, 4096),
                              FakeDirectorySource::entry("l", kObjectTypeSymlink)});
    ScanOptions o;
    // Folders directly below the root are already collapsed, so c has to carry the totals of d,
    // which gets no node.
    o.maximumDepth = 0;
    const ScanResult result = scanFake(fake, "/t", o);
    const FileNode* c = result.root->node("/t/c");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->flags().contains(FileNodeFlags::collapsed));
    EXPECT_TRUE(c->children().empty());
    EXPECT_EQ(c->size(), 30);
    EXPECT_EQ(c->allocatedSize(), 8192);
    // x, y and the symlink l: a link counts as a file, though it adds nothing to the size here.
    EXPECT_EQ(c->fileCount(), 3);
    EXPECT_EQ(c->directoryCount(), 1);
    EXPECT_EQ(result.root->size(), 30);
    EXPECT_EQ(result.root->fileCount(), 3);
    EXPECT_EQ(result.root->directoryCount(), 2);
    // The depth the walk reached, with c at 1 and d at 2, not the depth at which nodes stop.
    EXPECT_EQ(result.stats.maximumDepth, 2);
}

// A chain of `levels` folders named "d" below "/t", each holding a one-byte
// file, made up as it is walked: a folder's descriptor is its depth, so every
// open and listing costs one step whatever the depth.
class ChainSource final : public DirectoryListingSource {
  public:
    explicit ChainSource(int levels) : levels_(levels) {}

    std::optional<PathMetadata> pathMetadata(const std::string& path) override {
        if (path != "/t") return std::nullopt;
        PathMetadata m;
        m.isDirectory = true;
        m.deviceID = FakeDirectorySource::kDevice;
        // The root takes 1. A listing at depth n gives 2n + 2 to its folder and 2n + 3 to its
        // file, so 2 and 3 in /t, then 4 and 5: no number occurs twice, and no two entries can
        // pass for names of one file.
        m.fileID = 1;
        m.linkCount = 2;
        return m;
    }
    Result<int, DirectoryReadError> openFolder(const std::string& path) override {
        if (path != "/t") return fail(DirectoryReadError::openFailed(ENOENT));
        return kFirst;
    }
    Result<int, DirectoryReadError> openFolderAt(int parentFd, const std::string& name) override {
        // `parentFd - kFirst` is the parent's depth. The last folder, at depth `levels_`, has no
        // child to open, which matches `readEntries` listing no "d" there.
        if (name != "d" || parentFd - kFirst >= levels_)
            return fail(DirectoryReadError::openFailed(ENOENT));
        return parentFd + 1;
    }
    // Descriptors are plain numbers with nothing behind them, so there is nothing to release.
    void closeFolder(int) override {}
    bool readEntries(int fd, std::uint64_t, std::vector<RawDirectoryEntry>& entries) override {
        const int depth = fd - kFirst;
        // The list is the caller's and may hold earlier entries; each call replaces them with the
        // whole listing.
        entries.clear();
        if (depth < levels_) {
            entries.push_back(FakeDirectorySource::folder("d"));
            entries.back().fileID = 2 * static_cast<std::uint64_t>(depth) + 2;
        }
        entries.push_back(FakeDirectorySource::file("f", 1, 0));
        entries.back().fileID = 2 * static_cast<std::uint64_t>(depth) + 3;
        for (RawDirectoryEntry& e : entries) e.deviceID = FakeDirectorySource::kDevice;
        return true;
    }

  private:
    // The descriptor of /t, at depth 0; the folder at depth 5 has 1005.
    static constexpr int kFirst = 1000;
    int levels_;
};

// On a 256 KiB stack this leaves about 13 bytes for each level (262,144 / 20,000).
constexpr int kDeepChainLevels = 20000;

TEST(BottomUpTotals, AVeryDeepTreeIsHandledWithoutRecursion) {
    // 20,000 levels on a 256 KiB stack: a walk, a bottom-up pass or a release
    // of the tree that recursed once per level would need several times that
    // stack even at the smallest frames, and would crash here.
    struct Outcome {
        bool ok = false;
        std::int64_t size = 0, folders = 0, depth = 0;
    } outcome;
    // `outcome` is captured by reference and read right after this call, so the job must have
    // finished by the time it returns.
    testing::runOnSmallStack(256 * 1024, [&outcome] {
        Outcome* out = &outcome;
        ScanOptions options;
        options.workerCount = 1;
        ScanEngine engine("/t", options, true,
                          []() -> std::unique_ptr<DirectoryListingSource> {
                              return std::make_unique<ChainSource>(kDeepChainLevels);
                          });
        // `result` is local to the job, so the tree is also released on the small stack. That is
        // why the figures are copied out and checked afterwards.
        auto result = engine.run();
        out->ok = result.ok();
        if (!out->ok) return;
        out->size = result->root->size();
        out->folders = result->root->directoryCount();
        out->depth = result->stats.maximumDepth;
    });
    ASSERT_TRUE(outcome.ok);
    // One byte from the file in each of the 20,000 folders and one from the file in /t itself,
    // which the folder count below leaves out.
    EXPECT_EQ(outcome.size, kDeepChainLevels + 1);
    EXPECT_EQ(outcome.folders, kDeepChainLevels);
    EXPECT_EQ(outcome.depth, kDeepChainLevels);
}

}  // namespace
}  // namespace tarnwick
