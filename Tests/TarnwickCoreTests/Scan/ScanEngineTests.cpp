/*
 * Runs the scan engine over real temporary folders and over listings made up in memory, and checks
 * the resulting tree, statistics, errors and use of workers. Real trees are compared with a
 * separate count of the same folder, or two scans of one tree with each other through a text dump
 * of their nodes. Listing sources that forward to a fake or to the real reader add one behaviour,
 * such as recording, blocking, throwing or swapping a folder, and share their findings with the
 * test through a shared pointer. A factory handed to the engine creates these sources, so state
 * that several workers touch sits behind a mutex or in atomics. Expected figures are worked out
 * from the tree that was built, and most fakes are also asked at the end whether every descriptor
 * was closed.
 */
#include "TarnwickCore/Scan/ScanEngine.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Support/FakeDirectorySource.h"
#include "Support/ForwardingDirectorySource.h"
#include "Support/ReferenceCount.h"
#include "Support/RunAsNobody.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Platform/SystemInfo.h"
#include "TarnwickCore/Support/PlainText.h"
#include "TarnwickCore/Scan/internal/ScanWalk.h"

namespace tarnwick {
namespace {

using testing::FakeDirectorySource;
using testing::ReferenceOptions;
using testing::TempDir;

// Fixes the number of workers. A default `ScanOptions` leaves the count unset, and the engine then
// chooses it from the processors and may let more workers join. Tests that depend on the order of
// listings pass 1.
ScanOptions optionsWith(int workers) {
    ScanOptions o;
    o.workerCount = workers;
    return o;
}

// The `true` asks for a tree of nodes; with `false` the result holds a root without children and
// the totals. The engine is local, so tests that need to cancel it or read its counters afterwards
// construct their own.
Result<ScanResult, ScanError> scanTree(const std::string& root, const ScanOptions& options) {
    ScanEngine engine(root, options, true);
    return engine.run();
}

// Every node of a tree in walk order, with what a scan decides about it.
std::string describeTree(const FileNode& root) {
    // The walk uses a stack of its own instead of recursion, so the depth of a tree costs heap
    // memory and not call stack.
    std::ostringstream out;
    std::vector<std::pair<const FileNode*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        // The pair is copied, not bound by reference, because `pop_back` on the next line destroys
        // the element.
        auto [node, depth] = stack.back();
        stack.pop_back();
        // Two spaces of indent per level put the shape of the tree into the text, so equal strings
        // mean the same nodes in the same order under the same parents, with equal figures. A
        // folder with one child yields a line at indent 0 and one at indent 2.
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node->name() << " size "
            << node->size() << " alloc " << node->allocatedSize() << " recl "
            << node->reclaimableSize() << " files " << node->fileCount() << " dirs "
            << node->directoryCount() << " flags " << node->flags().rawValue << " cat "
            << static_cast<int>(node->category()) << "\n";
        // Pushing the children in reverse makes the first child the next one popped, so the lines
        // come out parent first and then in the order of `children()`. With children x, y the
        // stack holds y, x and x is described first.
        const auto children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, depth + 1});
    }
    return out.str();
}

// Looks a node up by its path below the root, given without a leading slash. The result is null
// when the tree has no such node, which several tests rely on to show that an entry was dropped or
// folded away, so callers check it before use.
const FileNode* at(const ScanResult& result, const std::string& relative) {
    return result.root->node(result.rootPath() + "/" + relative);
}

// `bind` is what creates the entry in the file system, and the entry stays after the descriptor is
// closed. A failed ASSERT here returns from this helper alone, and the calling `SetUp` goes on
// with the rest of the tree.
void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The comparison is strict because the copy below also takes the terminating zero: a path of n
    // characters needs n + 1 bytes in `sun_path`.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path;
    ::close(fd);
}

// A tree with every awkward kind of entry the scanner must handle.
class RealTreeTest : public ::testing::Test {
  protected:
    // The sizes differ from file to file so that a wrong total points at the entry that was lost
    // or counted twice. Folder `a` holds 1000 + 5000 + 70000 + 3000 = 79000 bytes, and the depth
    // tests use the 75000 of them that lie below `a/b`.
    void SetUp() override {
        dir.writeSize("a/one.txt", 1000);
        dir.writeSize("a/b/c/deep.bin", 5000);
        dir.writeSize("a/b/mid.jpg", 70000);
        dir.writeSize("a/linked", 3000);
        dir.hardlink("a/linked", "x/linked-too");  // across folders
        dir.writeSize("same/first", 4096);
        dir.hardlink("same/first", "same/second");  // inside one folder
        // The first argument is the target and the second the link. This one points at a real
        // folder: a scan that followed it would count everything in `a` a second time.
        dir.symlink(dir / "a", "link-to-a");
        dir.symlink("nowhere/at/all", "dangling");
        // Two links that point at each other, so resolving either one by path would end in an
        // error from the system.
        dir.symlink("loop2", "loop1");
        dir.symlink("loop1", "loop2");
        dir.fifo("pipe");
        makeSocket(dir / "sock");
        // Ten mebibytes of logical size with hardly any blocks behind them, which keeps the
        // logical and the allocated totals well apart.
        dir.sparse("sparse.img", 10 * 1024 * 1024);
        // The bytes ff and fe can't occur in valid UTF-8, so the name must pass through the scan
        // as plain bytes. The names after it hold a line break and a leading dash, which
        // text-based handling would trip over.
        dir.writeSize(std::string("names/bad\xff\xfe"), 11);
        dir.writeSize("names/new\nline", 12);
        dir.writeSize("names/-dash", 13);
        dir.writeSize(".hidden/inside", 77);
        dir.writeSize(".dotfile", 5);
        dir.writeSize("Foo.app/Contents/Resources/tool", 2222);
        dir.writeSize("node_modules/pkg/index.js", 100);
        dir.mkdir("empty");
    }

    // The reference walks the same folder by itself, so `ref` must carry each option of the scan
    // that changes totals; otherwise the two differ for reasons that have nothing to do with the
    // scanner. Differences between nodes are gathered first and printed together, and then the
    // statistics are compared one by one.
    void expectMatchesReference(const ScanResult& result, const ReferenceOptions& ref) {
        const auto count = testing::countTree(dir.path(), ref);
        const auto differences = testing::differencesFromTree(*result.root, count);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        EXPECT_EQ(result.stats.totalSize, count.total.size);
        EXPECT_EQ(result.stats.totalAllocatedSize, count.total.allocated);
        EXPECT_EQ(result.stats.fileCount, count.total.files);
        EXPECT_EQ(result.stats.directoryCount, count.total.directories);
        EXPECT_EQ(result.stats.symlinkCount, count.symlinks);
        EXPECT_EQ(result.stats.hardlinkDuplicateCount, count.hardlinkDuplicates);
        EXPECT_EQ(result.stats.hardlinkSavedBytes, count.hardlinkSavedBytes);
        // The statistics and the root node both hold these counts. Comparing them with each other
        // as well shows that neither is ahead of the other once the scan is done.
        EXPECT_EQ(result.root->fileCount(), result.stats.fileCount);
        EXPECT_EQ(result.root->directoryCount(), result.stats.directoryCount);
    }

    TempDir dir;
};

TEST_F(RealTreeTest, TotalsOfEveryFolderAgreeWithAnIndependentCount) {
    auto result = scanTree(dir.path(), ScanOptions{});
    ASSERT_TRUE(result.ok()) << result.error().errorDescription();
    expectMatchesReference(*result, ReferenceOptions{});
    EXPECT_EQ(result->rootPath(), dir.path());
    EXPECT_EQ(result->root->name(), dir.path());
    // The four links are `link-to-a`, `dangling`, `loop1` and `loop2`; what they point at makes no
    // difference to the count.
    EXPECT_EQ(result->stats.symlinkCount, 4);
    EXPECT_EQ(result->stats.hardlinkDuplicateCount, 2);
    // One second link exists for the 3000-byte file and one for the 4096-byte file. The saving is
    // in logical bytes, 7096 in all, while the two entries themselves still count as files.
    EXPECT_EQ(result->stats.hardlinkSavedBytes, 3000 + 4096);
    // Nothing in this tree is dataless, the kind of file whose blocks are left out of the
    // reclaimable size in the fake listings further down, so both sums are equal here.
    EXPECT_EQ(result->stats.totalReclaimableSize, result->stats.totalAllocatedSize);
    EXPECT_EQ(result->stats.inaccessibleCount, 0);
    EXPECT_EQ(result->stats.maximumDepth, 3);  // a/b/c was listed
    EXPECT_GT(result->serial, 0u);
}

TEST_F(RealTreeTest, EntriesOfEveryKindBecomeTheRightNodes) {
    auto result = scanTree(dir.path(), ScanOptions{});
    ASSERT_TRUE(result.ok());
    // Flags are compared for equality, so a flag too many fails as surely as one too few. An empty
    // `{}` demands that no flag at all is set.
    struct Case {
        std::string path;
        FileNodeFlags flags;
        std::int64_t size;
    };
    const std::vector<Case> cases = {
        {"link-to-a", FileNodeFlags::symlink, 0},
        {"dangling", FileNodeFlags::symlink, 0},
        {"loop1", FileNodeFlags::symlink, 0},
        {"pipe", FileNodeFlags::special, 0},
        {"sock", FileNodeFlags::special, 0},
        {"sparse.img", {}, 10 * 1024 * 1024},
        {std::string("names/bad\xff\xfe"), {}, 11},
        {"names/new\nline", {}, 12},
        {"names/-dash", {}, 13},
        {".dotfile", FileNodeFlags::hidden, 5},
        {".hidden", FileNodeFlags::hidden, 77},
        {"Foo.app", FileNodeFlags::package, 2222},
        {"empty", {}, 0},
    };
    // A folder's row gives the sum of its subtree: `.hidden` has the 77 bytes of the file in it,
    // and `Foo.app` the 2222 bytes of a tool that lies three levels further down. Links, the pipe
    // and the socket must show size 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileNode* node = at(*result, c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->flags(), c.flags);
        EXPECT_EQ(node->size(), c.size);
    }
    // Symbolic links are never followed: the link to a folder has no children.
    EXPECT_TRUE(at(*result, "link-to-a")->children().empty());
    // The row above checked the logical size. This one shows that the allocated size comes from
    // the blocks in use and isn't derived from the length.
    EXPECT_LT(at(*result, "sparse.img")->allocatedSize(), 10 * 1024 * 1024);
    // The package's contents are nodes when packages are descended.
    EXPECT_NE(at(*result, "Foo.app/Contents/Resources/tool"), nullptr);
    // Everything below a component folder takes its category.
    EXPECT_EQ(at(*result, "node_modules/pkg/index.js")->category(), FileCategory::developer);
    // The folder inherits the category as well as the file in it, so the rule applies to nodes of
    // both kinds.
    EXPECT_EQ(at(*result, "node_modules/pkg")->category(), FileCategory::developer);
    // Exactly one of the two links in one folder carries the bytes: the smaller name.
    EXPECT_FALSE(at(*result, "same/first")->isHardlinkDuplicate());
    // Both names stay in the folder and both count as files, but the 4096 bytes are added once.
    // Counting them for each name would make the folder 8192.
    EXPECT_TRUE(at(*result, "same/second")->isHardlinkDuplicate());
    EXPECT_EQ(at(*result, "same")->size(), 4096);
    EXPECT_EQ(at(*result, "same")->fileCount(), 2);
    EXPECT_FALSE(at(*result, "a/linked")->isHardlinkDuplicate());
    // The same rule across folders: `a/linked` keeps the 3000 bytes, and `x`, whose single file is
    // the duplicate, therefore has size 0.
    EXPECT_TRUE(at(*result, "x/linked-too")->isHardlinkDuplicate());
    EXPECT_EQ(at(*result, "x")->size(), 0);
}

TEST_F(RealTreeTest, ChildrenAreOrderedBySizeThenName) {
    auto result = scanTree(dir.path(), ScanOptions{});
    ASSERT_TRUE(result.ok());
    std::vector<const FileNode*> stack{result->root.get()};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        const auto kids = node->children();
        // Neighbours are enough to prove the order of the whole list. The index starts at 1, so
        // folders with no child or one child pass without a comparison.
        for (std::size_t i = 1; i < kids.size(); ++i) {
            // Larger entries come first, and equal sizes fall back to the plain text order of the
            // names. The tree has plenty of ties, since links, the pipe, the socket and the empty
            // folder all have size 0.
            const bool ordered = kids[i - 1]->size() > kids[i]->size() ||
                                 (kids[i - 1]->size() == kids[i]->size() &&
                                  comparePlainText(kids[i - 1]->name(), kids[i]->name()) <= 0);
            EXPECT_TRUE(ordered) << node->path() << ": " << kids[i - 1]->name() << " before "
                                 << kids[i]->name();
        }
        for (const FileNode* k : kids) stack.push_back(k);
    }
}

TEST_F(RealTreeTest, OneWorkerAndEightWorkersBuildTheSameTree) {
    auto one = scanTree(dir.path(), optionsWith(1));
    auto eight = scanTree(dir.path(), optionsWith(8));
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(eight.ok());
    // Eight workers find entries in an order that changes from run to run. For the dumps to match,
    // the choice of which hard link carries the bytes and the order of children must not depend on
    // who came first.
    EXPECT_EQ(describeTree(*one->root), describeTree(*eight->root));
    EXPECT_EQ(one->stats, eight->stats);
    // Each run gets a serial number of its own, which is why it is compared here apart from the
    // statistics.
    EXPECT_NE(one->serial, eight->serial);
}

// The reader hands a wide folder over in runs: a folder's children, its
// descriptor taken over by the first child folder, and the sums of a
// collapsed folder must come out the same however the listing is cut.
TEST_F(RealTreeTest, AListingHandedOverOneEntryAtATimeBuildsTheSameTree) {
    // Reads the whole listing through the real reader and passes it on in runs of one entry, the
    // smallest cut there is. The spans point into the local vector, so they are valid during the
    // call of the sink and no longer.
    struct OneAtATime : testing::ForwardingDirectorySource {
        OneAtATime() : ForwardingDirectorySource(std::make_unique<DirectoryReader>()) {}
        // A sink that answers false wants no more, and that ends the reading as incomplete.
        // Otherwise the answer of `readEntries` is returned, so that a folder read in part is
        // still reported as such.
        bool readEntryRuns(int fd, std::uint64_t deviceID, const EntryRunSink& sink) override {
            std::vector<RawDirectoryEntry> entries;
            const bool complete = readEntries(fd, deviceID, entries);
            for (const RawDirectoryEntry& entry : entries)
                if (!sink(std::span<const RawDirectoryEntry>(&entry, 1))) return false;
            return complete;
        }
    };
    // Sizes run from 0 to 1900 in steps of 100, so the folder has one empty file and no ties among
    // the others. The five subfolders below make several child folders appear in the middle of a
    // listing that is cut up.
    for (int i = 0; i < 20; ++i) dir.writeSize("wide/f" + std::to_string(i), i * 100);
    for (int i = 0; i < 5; ++i) dir.writeSize("wide/d" + std::to_string(i) + "/x", 7);
    struct Case {
        const char* label;
        std::int64_t maximumDepth;
        int workers;
        bool buildsTree;
    };
    // `ScanOptions{}.maximumDepth` is the default limit, written out because every row must fill
    // the field. The row with limit 1 makes the engine add up subtrees without nodes, a different
    // path from building them.
    const Case cases[] = {
        {"tree, one worker", ScanOptions{}.maximumDepth, 1, true},
        {"tree, four workers", ScanOptions{}.maximumDepth, 4, true},
        {"collapsed below the first level", 1, 2, true},
        {"totals only", ScanOptions{}.maximumDepth, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScanOptions o = optionsWith(c.workers);
        o.maximumDepth = c.maximumDepth;
        // Both engines get the same options and differ in the source of their listings: this one
        // uses the engine's default source, the other the cutting source from a factory that
        // returns a new object per call.
        auto whole = ScanEngine(dir.path(), o, c.buildsTree).run();
        auto cut = ScanEngine(dir.path(), o, c.buildsTree,
                              [] { return std::make_unique<OneAtATime>(); })
                       .run();
        ASSERT_TRUE(whole.ok());
        ASSERT_TRUE(cut.ok());
        // In the totals-only row the dump is the single line of the root, which still compares its
        // sizes and counts.
        EXPECT_EQ(describeTree(*cut->root), describeTree(*whole->root));
        EXPECT_EQ(cut->stats, whole->stats);
    }
}

TEST_F(RealTreeTest, OptionsThatChangeTotalsAgreeWithTheCount) {
    struct Case {
        const char* label;
        ScanOptions options;
        ReferenceOptions reference;
    };
    // Each scan option that changes what is counted gets a counterpart in `ReferenceOptions`
    // below. Folding packages and limiting the depth have none, because they change which nodes
    // exist and not what is summed.
    ScanOptions hiddenOff;
    hiddenOff.excludeHidden = true;
    ScanOptions noDedupe;
    noDedupe.deduplicateHardlinks = false;
    ScanOptions byName;
    byName.excludedNames = {"b", "one.txt"};  // a file of an excluded name is not excluded
    ScanOptions byPath;
    // Excluded paths are full paths, while excluded names match a folder at any depth.
    byPath.excludedPaths = {dir / "names", dir / "a/b/c"};
    ScanOptions noPackages;
    noPackages.descendIntoPackages = false;
    ScanOptions depth0;
    depth0.maximumDepth = 0;
    ScanOptions depth1;
    depth1.maximumDepth = 1;
    ReferenceOptions refHidden;
    refHidden.excludeHidden = true;
    ReferenceOptions refNoDedupe;
    refNoDedupe.deduplicateHardlinks = false;
    ReferenceOptions refNames;
    refNames.excludedNames = {"b", "one.txt"};
    ReferenceOptions refPaths;
    refPaths.excludedPaths = {dir / "names", dir / "a/b/c"};
    // The last three rows use an empty reference on purpose: a collapsed folder must carry the
    // same totals as one with all its children, so the count of the complete tree still applies.
    const std::vector<Case> cases = {
        {"defaults", ScanOptions{}, {}},
        {"hidden excluded", hiddenOff, refHidden},
        {"no de-duplication", noDedupe, refNoDedupe},
        {"excluded names", byName, refNames},
        {"excluded paths", byPath, refPaths},
        {"packages folded", noPackages, {}},
        {"depth 0", depth0, {}},
        {"depth 1", depth1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = scanTree(dir.path(), c.options);
        ASSERT_TRUE(result.ok());
        expectMatchesReference(*result, c.reference);
    }
}

// A hidden entry that is excluded leaves no node behind. That sets it apart from folders excluded
// by name or by path, which stay in the tree as empty leaves.
TEST_F(RealTreeTest, HiddenEntriesAreDroppedEntirelyWhenExcluded) {
    ScanOptions o;
    o.excludeHidden = true;
    auto result = scanTree(dir.path(), o);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(at(*result, ".hidden"), nullptr);
    EXPECT_EQ(at(*result, ".dotfile"), nullptr);
}

TEST_F(RealTreeTest, ExcludedFoldersAreEmptyLeavesThatCountAsOneFolder) {
    ScanOptions o;
    o.excludedNames = {"b", "one.txt"};
    o.excludedPaths = {dir / "names"};
    auto result = scanTree(dir.path(), o);
    ASSERT_TRUE(result.ok());
    // `a/b` is excluded by its name and `names` by its path; both ways must give the same kind of
    // leaf.
    for (const char* path : {"a/b", "names"}) {
        SCOPED_TRACE(path);
        const FileNode* node = at(*result, path);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->flags().contains(FileNodeFlags::excluded));
        EXPECT_EQ(node->size(), 0);
        EXPECT_TRUE(node->children().empty());
    }
    // The name `one.txt` is in the list of excluded names, but it belongs to a file, and the list
    // applies to folders alone.
    const FileNode* file = at(*result, "a/one.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->flags().contains(FileNodeFlags::excluded));
}

TEST_F(RealTreeTest, DepthLimitsCollapseFoldersIntoLeavesWithTheirSubtreeTotals) {
    // The limit is the depth of the deepest folder that still gets children, with the root at 0.
    // Limit 0 collapses `a`, a child of the root; limit 1 lists `a` and collapses `a/b`.
    for (std::int64_t depth : {0, 1}) {
        SCOPED_TRACE(depth);
        ScanOptions o;
        o.maximumDepth = depth;
        auto result = scanTree(dir.path(), o);
        ASSERT_TRUE(result.ok());
        const FileNode* a = at(*result, "a");
        // With limit 0 this is null, because `a` has no children then. The choice of `collapsed`
        // below and the checks inside `if (depth == 1)` keep the null from being used.
        const FileNode* ab = at(*result, "a/b");
        const FileNode* collapsed = depth == 0 ? a : ab;
        ASSERT_NE(collapsed, nullptr);
        EXPECT_TRUE(collapsed->flags().contains(FileNodeFlags::collapsed));
        EXPECT_TRUE(collapsed->children().empty());
        if (depth == 1) {
            EXPECT_FALSE(a->flags().contains(FileNodeFlags::collapsed));
            // `mid.jpg` has 70000 bytes and `c/deep.bin` 5000. The one directory is `c`, since a
            // folder's count doesn't include the folder itself.
            EXPECT_EQ(ab->size(), 75000);
            EXPECT_EQ(ab->fileCount(), 2);
            EXPECT_EQ(ab->directoryCount(), 1);
        }
        // No node lies deeper than one level below the limit.
        std::vector<std::pair<const FileNode*, std::int64_t>> stack{{result->root.get(), 0}};
        while (!stack.empty()) {
            auto [n, level] = stack.back();
            stack.pop_back();
            // Collapsed folders sit one level below the last listed one, hence the + 1. With limit
            // 0 the deepest node is a child of the root, at level 1.
            EXPECT_LE(level, depth + 1) << n->path();
            for (const FileNode* k : n->children()) stack.push_back({k, level + 1});
        }
    }
}

TEST_F(RealTreeTest, PackagesFoldedIntoOneCollapsedLeaf) {
    ScanOptions o;
    // The package becomes a leaf, but its contents are still walked for the sums: the one file is
    // the tool, and the two directories are `Contents` and `Resources`.
    o.descendIntoPackages = false;
    auto result = scanTree(dir.path(), o);
    ASSERT_TRUE(result.ok());
    const FileNode* app = at(*result, "Foo.app");
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->flags().contains(FileNodeFlags::package));
    EXPECT_TRUE(app->flags().contains(FileNodeFlags::collapsed));
    EXPECT_TRUE(app->children().empty());
    EXPECT_EQ(app->size(), 2222);
    EXPECT_EQ(app->fileCount(), 1);
    EXPECT_EQ(app->directoryCount(), 2);
    EXPECT_EQ(result->stats.packageCount, 1);
}

TEST(ScanEngineRoot, RootFailuresAreReportedBeforeAnyWorkerStarts) {
    TempDir dir;
    dir.write("file", "x");
    dir.symlink(dir.path(), "link-to-dir");
    struct Case {
        std::string path;
        ScanError expected;
    };
    // The last row shows that a root is not resolved through a link: a link to a perfectly good
    // folder is refused with the same error as a plain file. Each error carries the path it was
    // asked for, so the comparison covers that too.
    const std::vector<Case> cases = {
        {dir / "missing", ScanError::rootNotFound(dir / "missing")},
        {dir / "file", ScanError::rootNotADirectory(dir / "file")},
        {dir / "link-to-dir", ScanError::rootNotADirectory(dir / "link-to-dir")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = scanTree(c.path, ScanOptions{});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(ScanEngineRoot, AnEmptyRootHasNoChildrenAndOnlyItsOwnBlocks) {
    TempDir dir;
    auto result = scanTree(dir.path(), ScanOptions{});
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->root->children().empty());
    // Nothing counted but the root's own blocks (none on tmpfs).
    const std::int64_t own = testing::countTree(dir.path()).total.allocated;
    // A default `ScanStats` with two fields set: comparing whole objects demands that every other
    // figure, the root's depth and the folder count included, stays at its default.
    ScanStats expected;
    expected.totalAllocatedSize = expected.totalReclaimableSize = own;
    EXPECT_EQ(result->stats, expected);
    EXPECT_EQ(result->root->size(), 0);
    EXPECT_EQ(result->root->allocatedSize(), own);
}

TEST(ScanEngineRoot, TotalsOnlyModeBuildsNoNodes) {
    TempDir dir;
    dir.writeSize("a/b/file", 100);
    dir.writeSize("a/other", 50);
    dir.hardlink("a/other", "c/other-link");
    // With `false` no nodes are made, yet hard links must still be recognised. The three files add
    // up to 100 + 50 = 150, because the link in `c` repeats the 50 bytes of `a/other`; the folders
    // are `a`, `a/b` and `c`.
    ScanEngine engine(dir.path(), ScanOptions{}, false);
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->root->children().empty());
    EXPECT_EQ(result->stats.totalSize, 150);
    EXPECT_EQ(result->stats.fileCount, 3);
    EXPECT_EQ(result->stats.directoryCount, 3);
    EXPECT_EQ(result->stats.hardlinkDuplicateCount, 1);
    // The engine's own statistics stay readable after `run` has returned and agree with those in
    // the result.
    EXPECT_EQ(engine.stats().totalSize, 150);
}

TEST(ScanEngineWorkers, WorkerCountFollowsTheRuleAndIsClamped) {
    struct Case {
        std::optional<int> requested;
        int processors;
        int expected;
    };
    // With no request the count follows the processors but is held between 4 and 16, so 3
    // processors give 4 workers and 17 give 16. A request ignores the processors and is held
    // between 1 and 64, so 0 and -5 become 1 and a million becomes 64.
    const std::vector<Case> cases = {
        {std::nullopt, 1, 4},
        {std::nullopt, 3, 4},
        {std::nullopt, 7, 7},
        {std::nullopt, 8, 8},
        {std::nullopt, 12, 12},
        {std::nullopt, 17, 16},
        {std::nullopt, 128, 16},
        {1, 8, 1},
        {3, 8, 3},
        {0, 8, 1},
        {-5, 8, 1},
        {1000000, 8, 64},
        {64, 2, 64},
    };
    for (const Case& c : cases) {
        ScanOptions o;
        o.workerCount = c.requested;
        // The -999 appears in the failure message alone and stands for no request.
        EXPECT_EQ(ScanEngine::workerCountFor(o, c.processors), c.expected)
            << "requested " << c.requested.value_or(-999) << ", processors " << c.processors;
    }
}

// The order in which one worker lists folders: a wide folder as soon as it is
// found, folders near the root in the order they were found, deeper ones
// depth first, and the single child folder of a folder right after it.
TEST(ScanEngineWorkers, WideFoldersFirstThenShallowInOrderThenDepthFirst) {
    // Keeps its own copy of the fake to turn a descriptor back into a path. That works because a
    // copy knows the descriptors opened through the sources of the original. The order is behind a
    // shared pointer, since the source belongs to the engine; with one worker it needs no lock.
    struct RecordingSource : testing::ForwardingDirectorySource {
        RecordingSource(const FakeDirectorySource& fake, std::shared_ptr<std::vector<std::string>> order)
            : ForwardingDirectorySource(fake.factory()()), fake_(fake), order_(std::move(order)) {}
        bool readEntries(int fd, std::uint64_t dev, std::vector<RawDirectoryEntry>& e) override {
            // Noted before the listing is read, so the list shows the order in which folders were
            // begun.
            order_->push_back(fake_.pathOf(fd));
            return ForwardingDirectorySource::readEntries(fd, dev, e);
        }
        FakeDirectorySource fake_;
        std::shared_ptr<std::vector<std::string>> order_;
    };
    auto wide = FakeDirectorySource::folder("w");
    // The folder really holds one file. It counts as wide because of the size in its own entry,
    // which the walk knows before it has listed the folder.
    wide.logicalSize = 1 << 20;  // the size of a folder of some ten thousand entries
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::folder("a"), FakeDirectorySource::folder("p"),
                          FakeDirectorySource::folder("q")})
        .addFolder("/r/a", {FakeDirectorySource::folder("b")})
        .addFolder("/r/p", {})
        .addFolder("/r/q", {})
        .addFolder("/r/a/b", {FakeDirectorySource::folder("c")})
        .addFolder("/r/a/b/c", {FakeDirectorySource::folder("x1"), FakeDirectorySource::folder("x2"),
                                wide, FakeDirectorySource::folder("x3")})
        .addFolder("/r/a/b/c/x1", {})
        .addFolder("/r/a/b/c/x2", {})
        .addFolder("/r/a/b/c/x3", {})
        .addFolder("/r/a/b/c/w", {FakeDirectorySource::file("f", 1)});
    auto order = std::make_shared<std::vector<std::string>>();
    ScanEngine engine("/r", optionsWith(1), true, [fake, order] {
        return std::make_unique<RecordingSource>(fake, order);
    });
    ASSERT_TRUE(engine.run().ok());
    // `/r` queues a, p and q. The walk takes a, then follows its only child b and b's only child c
    // at once. Folder c has four children: the wide w jumps ahead of everything, then p and q come
    // in the order they were found, and the deep x folders come last, the latest found first.
    const std::vector<std::string> expected = {
        "/r",       "/r/a",       "/r/a/b",      "/r/a/b/c",    "/r/a/b/c/w",
        "/r/p",     "/r/q",       "/r/a/b/c/x3", "/r/a/b/c/x2", "/r/a/b/c/x1"};
    EXPECT_EQ(*order, expected);
}

// Records the folders listed, in order, from any number of workers.
struct ListingOrderSource : testing::ForwardingDirectorySource {
    // One log is shared by the sources of all workers, so its lock goes with it.
    struct Log {
        std::mutex lock;
        std::vector<std::string> paths;
    };
    ListingOrderSource(const FakeDirectorySource& fake, std::shared_ptr<Log> log)
        : ForwardingDirectorySource(fake.factory()()), fake_(fake), log_(std::move(log)) {}
    bool readEntries(int fd, std::uint64_t dev, std::vector<RawDirectoryEntry>& e) override {
        {
            // The lock covers the note alone and is released before the listing is read, so
            // recording doesn't force the workers to list one at a time.
            std::lock_guard guard(log_->lock);
            log_->paths.push_back(fake_.pathOf(fd));
        }
        return ForwardingDirectorySource::readEntries(fd, dev, e);
    }
    FakeDirectorySource fake_;
    std::shared_ptr<Log> log_;
};

// `leaves` empty folders "l<i>" and a chain "c/d/d/..." of `levels` folders
// (each with a file of one byte) side by side in `/r/a/b`, deep enough for
// the queue's last lane, where many waiting folders are taken in batches.
FakeDirectorySource chainBesideLeaves(int leaves, int levels, const std::string& top = "/r/a/b") {
    // Sets up `top` and what lies below it; the caller adds the folders above. The chain has
    // `levels` folders with a file and one empty folder at its end, so `levels` = 3 gives c, c/d
    // and c/d/d with files and an empty c/d/d/d.
    FakeDirectorySource fake;
    std::vector<RawDirectoryEntry> entries;
    for (int i = 0; i < leaves; ++i) {
        entries.push_back(FakeDirectorySource::folder("l" + std::to_string(i)));
        fake.addFolder(top + "/l" + std::to_string(i), {});
    }
    // The chain's first folder comes after all the leaves in the listing, so they are already
    // known when it is found.
    entries.push_back(FakeDirectorySource::folder("c"));
    fake.addFolder(top, entries);
    std::string path = top + "/c";
    for (int i = 0; i < levels; ++i) {
        fake.addFolder(path, {FakeDirectorySource::file("f", 1), FakeDirectorySource::folder("d")});
        path += "/d";
    }
    // The last folder with a file also names a child `d`, and that child must exist in the fake
    // for the walk to open it.
    fake.addFolder(path, {});
    return fake;
}

TEST(ScanEngineWorkers, AChainIsListedLinkAfterLinkWhileOtherFoldersWait) {
    // Through the queue, each link of the chain would wait behind a batch of
    // the waiting leaves: on a cold disk, where every link is a read of its
    // own, a long chain would then be left to list alone at the end of the
    // walk. Followed at once, its links come one after another, however long
    // the chain and however many folders wait.
    constexpr int kLeaves = 600;
    constexpr int kLevels = 200;
    FakeDirectorySource fake = chainBesideLeaves(kLeaves, kLevels);
    // Folder `e` gives `a` two child folders, so `b` is not an only child that would be followed
    // straight on.
    fake.addFolder("/r", {FakeDirectorySource::folder("a")})
        .addFolder("/r/a", {FakeDirectorySource::folder("b"), FakeDirectorySource::folder("e")})
        .addFolder("/r/a/e", {});
    auto log = std::make_shared<ListingOrderSource::Log>();
    ScanEngine engine("/r", optionsWith(1), true, [fake, log] {
        return std::make_unique<ListingOrderSource>(fake, log);
    });
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    // The three are a, b and e. With 600 leaves and a chain of 201 folders that makes 804, the
    // root not included. The size is one byte for each of the 200 folders with a file.
    EXPECT_EQ(result->stats.directoryCount, 3 + kLeaves + kLevels + 1);
    EXPECT_EQ(result->stats.totalSize, kLevels);
    // Every folder listed once.
    ASSERT_EQ(log->paths.size(), static_cast<std::size_t>(3 + kLeaves + kLevels + 2));
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < log->paths.size(); ++i)
        if (log->paths[i].starts_with("/r/a/b/c")) links.push_back(i);
    ASSERT_EQ(links.size(), static_cast<std::size_t>(kLevels + 1));
    // Positions without a gap: 201 links must span exactly 200 steps from the first to the last. A
    // single leaf listed in between would make the span 201.
    EXPECT_EQ(links.back() - links.front(), links.size() - 1)
        << "the chain starts at " << links.front() << " and ends at " << links.back();
    // The leaves beside it were handed back, not held: all are listed.
    EXPECT_EQ(std::count_if(log->paths.begin(), log->paths.end(),
                            [](const std::string& p) { return p.starts_with("/r/a/b/l"); }),
              kLeaves);
}

TEST(ScanEngineWorkers, RunnableWorkersFollowTheShareOfTimeListingsSleep) {
    struct Case {
        int base;
        int maximum;
        double asleep;
        int expected;
    };
    // NaN compares false with every number, so a clamp made of simple comparisons can let it
    // through. The rows that use it expect the base count.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The idea is base / (1 - asleep), rounded down and held between base and maximum: half the
    // time asleep lets 8 become 16. Small shares are ignored, since 8 / 0.85 would give 9 and the
    // row for 0.15 expects 8. A share of 1 would divide by zero and must give the maximum; a
    // negative share gives the base.
    const std::vector<Case> cases = {
        {8, 64, 0.0, 8},     // listings run on the processors
        {8, 64, 0.15, 8},    // a lock or a page fault now and then
        {8, 64, 0.25, 10},   // 8 / 0.75, rounded down
        {8, 64, 0.5, 16},
        {8, 64, 0.75, 32},
        {8, 64, 0.875, 64},  // exactly the bound
        {8, 64, 0.95, 64},   // beyond it
        {8, 64, 1.0, 64},
        {8, 64, 1.5, 64},
        {4, 64, 0.9, 40},
        {16, 64, 0.5, 32},
        {8, 8, 0.95, 8},     // a count the caller fixed
        {8, 64, -0.5, 8},
        {8, 64, nan, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanEngine::runnableWorkerCount(c.base, c.maximum, c.asleep), c.expected)
            << "base " << c.base << ", maximum " << c.maximum << ", asleep " << c.asleep;

    // Listings that read from the storage, whether or not they sleep for it.
    struct Reading {
        int base;
        int maximum;
        double asleep;
        double reading;
        int expected;
    };
    // Without sleep the expected counts follow base * (1 + 3 * reading), rounded down: 8 * 2.5 =
    // 20 for half the batches and 8 * 1.03, so 8, for one in a hundred. When both shares are given
    // the larger demand wins: asleep 0.5 asks for 16 and reading 1.0 for 32, so 32 workers may
    // run.
    const std::vector<Reading> reading = {
        {8, 64, 0.0, 0.0, 8},     // a cached tree
        {8, 64, 0.0, 1.0, 32},    // every batch reads: four per processor
        {8, 64, 0.0, 0.5, 20},    // half of them
        {8, 64, 0.0, 0.01, 8},    // a folder now and then
        {8, 64, 0.0, 2.0, 32},    // a share above 1 is 1
        {8, 64, 0.9, 1.0, 64},    // sleeping asks for more than reading does
        {8, 64, 0.5, 1.0, 32},    // reading asks for more than sleeping does
        {4, 12, 0.0, 1.0, 12},    // up to the bound
        {8, 8, 0.0, 1.0, 8},      // a count the caller fixed
        {8, 64, 0.0, -1.0, 8},
        {8, 64, 0.0, nan, 8},
    };
    for (const Reading& c : reading)
        EXPECT_EQ(ScanEngine::runnableWorkerCount(c.base, c.maximum, c.asleep, c.reading),
                  c.expected)
            << "base " << c.base << ", maximum " << c.maximum << ", asleep " << c.asleep
            << ", reading " << c.reading;

    struct Bound {
        std::optional<int> requested;
        int processors;
        int expected;
    };
    // With no request the bound is 64 whatever the processors, which leaves room above the base
    // count. A request is its own bound after the cut at 64, so a count that a caller fixes can't
    // grow.
    const std::vector<Bound> bounds = {
        {std::nullopt, 1, 64}, {std::nullopt, 8, 64}, {std::nullopt, 128, 64},
        {1, 8, 1},             {12, 8, 12},           {1000, 8, 64},
    };
    for (const Bound& b : bounds) {
        ScanOptions o;
        o.workerCount = b.requested;
        EXPECT_EQ(ScanEngine::maximumWorkerCountFor(o, b.processors), b.expected)
            << "requested " << b.requested.value_or(-999) << ", processors " << b.processors;
    }
}

// The share of sleep follows the recent batches, weighed by their length.
TEST(ScanEngineWorkers, TheSleepShareWeighsRecentBatchesByTheirLength) {
    // One batch reported `times` times: how long it took, and how much of that it slept, in the
    // same unit.
    struct Report {
        std::int64_t wall;
        std::int64_t asleep;
        int times;
    };
    struct Case {
        const char* label;
        std::vector<Report> reports;
        double low;
        double high;
    };
    // Rows with equal bounds ask for an exact figure. In the third, 90'000 of 100'000 units were
    // asleep, giving 0.9, where counting batches would give 1 in 11. The last two need old reports
    // to fade: with plain sums they would give 31 / 127 = 0.24 and 96 / 127 = 0.76, both outside
    // their bounds.
    const std::vector<Case> cases = {
        {"nothing reported", {}, 0.0, 0.0},
        {"one batch", {{10'000, 9'000, 1}}, 0.9, 0.9},
        {"by length, not by count", {{90'000, 90'000, 1}, {1'000, 0, 10}}, 0.9, 0.9},
        {"more sleep than wall time", {{10'000, 20'000, 1}}, 1.0, 1.0},
        {"negative figures", {{10'000, -5'000, 1}, {-3'000, 2'000, 1}}, 0.0, 0.0},
        {"a cold stretch forgotten after a cached one",
         {{1'000, 1'000, 31}, {1'000, 0, 96}}, 0.0, 0.05},
        {"a cached stretch forgotten after a cold one",
         {{1'000, 0, 31}, {1'000, 1'000, 96}}, 0.95, 1.0},
    };
    for (const Case& c : cases) {
        // A new share per row, because it remembers what was added before.
        internal::SleepShare share;
        for (const Report& r : c.reports)
            for (int i = 0; i < r.times; ++i) share.add(r.wall, r.asleep);
        EXPECT_GE(share.share(), c.low) << c.label;
        EXPECT_LE(share.share(), c.high) << c.label;
    }
}

// A listing source over a fake whose thread clock says that every listing
// took 10 ms, `awakeUs` microseconds of them awake, and whose listings below the root all
// wait inside until `target` of them are inside at once.
class WaitingSource final : public testing::ForwardingDirectorySource {
  public:
    // Shared by the sources of all workers. `mostInside` records the highest number of listings
    // that were inside together, and `open`, once set, stays set, so that listings after the first
    // full gathering pass without waiting. The test sets `target` before the engine runs.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        int target = 0;
        int inside = 0;
        int mostInside = 0;
        bool open = false;
    };

    // `readsStorage`: every listing reads a block from the storage.
    WaitingSource(const FakeDirectorySource& fake, std::shared_ptr<Gate> gate, int awakeUs,
                  bool readsStorage)
        : ForwardingDirectorySource(fake.factory()()),
          fake_(fake),
          gate_(std::move(gate)),
          awakeUs_(awakeUs),
          readsStorage_(readsStorage) {
        // Sources that read from the storage start the byte counter at zero and raise it with each
        // listing; the others leave the field at its default.
        if (readsStorage_) clock_.storageReadBytes = 0;
    }

    bool readEntries(int fd, std::uint64_t dev, std::vector<RawDirectoryEntry>& e) override {
        // The figures are running totals of this one source, and no real time passes: 10 ms of
        // wall time are added, and the awake part in nanoseconds. With 500 microseconds awake, 9.5
        // of 10 ms count as sleep, a share of 0.95.
        clock_.wallNanoseconds += 10'000'000;
        clock_.awakeNanoseconds += std::int64_t{awakeUs_} * 1'000;
        if (readsStorage_) clock_.storageReadBytes += 4096;
        // The root is let through because nothing else can be listed until its children are known.
        // Holding it would leave one listing waiting for company that can't arrive.
        if (fake_.pathOf(fd) != "/r") {
            std::unique_lock lock(gate_->mutex);
            ++gate_->inside;
            gate_->mostInside = std::max(gate_->mostInside, gate_->inside);
            // The listing that completes the group opens the gate and wakes the others. Its own
            // wait then returns at once, because the condition already holds.
            if (gate_->inside >= gate_->target) gate_->open = true;
            gate_->cv.notify_all();
            // A safety net only: a scan that never reaches the target fails
            // the test below instead of hanging it.
            gate_->cv.wait_for(lock, std::chrono::seconds(60), [&] { return gate_->open; });
            // Matters after a timeout: listings that arrive later find the gate open and pass, so
            // a failing case doesn't spend another minute on each of them.
            gate_->open = true;
            --gate_->inside;
        }
        // Reached with the lock released, so the real listings of several workers can overlap.
        return ForwardingDirectorySource::readEntries(fd, dev, e);
    }

    std::optional<platform::ThreadClockReading> threadClock() override { return clock_; }

  private:
    FakeDirectorySource fake_;
    std::shared_ptr<Gate> gate_;
    int awakeUs_;
    bool readsStorage_;
    platform::ThreadClockReading clock_;
};

// Workers whose listings sleep are joined by more, up to the bound and no
// further, and the tree comes out as one worker builds it; listings that
// do not sleep keep the walk at one worker per processor.
TEST(ScanEngineConcurrency, ListingsThatWaitOnTheStorageLetMoreWorkersListAtOnce) {
    FakeDirectorySource fake;
    std::vector<RawDirectoryEntry> top;
    // The 150 folders are more than the 64 workers the bound allows, so there is enough to list to
    // fill the gate. Every tenth folder has a subfolder, so work also turns up below the first
    // level.
    for (int i = 0; i < 150; ++i) {
        const std::string name = "d" + std::to_string(i);
        top.push_back(FakeDirectorySource::folder(name));
        std::vector<RawDirectoryEntry> inside = {FakeDirectorySource::file("f", 10 * i + 1),
                                                 FakeDirectorySource::file("g", 7)};
        if (i % 10 == 0) {
            inside.push_back(FakeDirectorySource::folder("sub"));
            fake.addFolder("/r/" + name + "/sub", {FakeDirectorySource::file("h", 3)});
        }
        fake.addFolder("/r/" + name, inside);
    }
    fake.addFolder("/r", top);
    auto expected = ScanEngine("/r", optionsWith(1), true, fake.factory()).run();
    ASSERT_TRUE(expected.ok());

    const ScanOptions chosen;  // the scanner picks the worker count
    // The counts depend on the machine that runs the tests, so the expected figures are derived
    // with the engine's own rules and not written as numbers.
    const int processors = platform::activeProcessorCount();
    const int base = ScanEngine::workerCountFor(chosen, processors);
    const int maximum = ScanEngine::maximumWorkerCountFor(chosen, processors);
    // Without room above the base count the cases below could not tell growing from standing
    // still.
    ASSERT_GT(maximum, base);
    struct Case {
        const char* label;
        int awakeUs;
        bool readsStorage;
        int workers;
    };
    // The base is at least 4, so 0.95 asleep asks for at least 4 / 0.05 = 80 workers and is cut to
    // the bound. Reading without sleep asks for four times the base, cut to the same bound if need
    // be.
    const Case cases[] = {
        {"asleep 9.5 ms of 10", 500, false, maximum},  // base / 0.05 is beyond the bound
        {"awake all the time", 10'000, false, base},
        // A storage that answers without a sleep that shows (a host's cache).
        {"awake, reading from the storage", 10'000, true, std::min(4 * base, maximum)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto gate = std::make_shared<WaitingSource::Gate>();
        // The gate opens when exactly the expected number is inside. Too few workers would run
        // into the timeout, and the equal comparison of `mostInside` below catches too many.
        gate->target = c.workers;
        ScanEngine engine("/r", chosen, true,
                          [fake, gate, awake = c.awakeUs, reads = c.readsStorage] {
                              return std::make_unique<WaitingSource>(fake, gate, awake, reads);
                          });
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(gate->mostInside, c.workers);
        // The engine's own record must agree with what the sources saw from the inside.
        EXPECT_EQ(engine.mostWorkersAtOnce(), c.workers);
        EXPECT_EQ(describeTree(*result->root), describeTree(*expected->root));
        EXPECT_EQ(result->stats, expected->stats);
        EXPECT_EQ(fake.openDescriptors(), 0);
    }
}

TEST(ScanEngineConcurrency, ChainsFollowedBesideOtherWorkersBuildTheSameTree) {
    // Chains among many waiting folders, some forking half-way (the fork's
    // two chains go back to the queue): the workers that follow them hand
    // their batches back while others list.
    FakeDirectorySource fake;
    std::vector<RawDirectoryEntry> top;
    // Counts every folder the fake gets, the root included, to check the directory count and the
    // number of opens. A plain chain adds 31 folders, a forked one 16 + 2 * 14 + 2 = 46.
    int folders = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string base = "/r/t" + std::to_string(i);
        top.push_back(FakeDirectorySource::folder("t" + std::to_string(i)));
        std::vector<RawDirectoryEntry> inside;
        for (int j = 0; j < 12; ++j) {
            inside.push_back(FakeDirectorySource::folder("l" + std::to_string(j)));
            fake.addFolder(base + "/l" + std::to_string(j), {FakeDirectorySource::file("f", j + 1)});
        }
        inside.push_back(FakeDirectorySource::folder("c"));
        fake.addFolder(base, inside);
        // Folder t<i> itself and its twelve leaves; the folders of the chain are counted where
        // they are added.
        folders += 1 + 12;
        // The open tips of the chain: one path at first, two after a fork. Each level adds a
        // folder for every tip and replaces the tips with their children.
        std::vector<std::string> ends{base + "/c"};
        for (int level = 0; level < 30; ++level) {
            std::vector<std::string> next;
            for (const std::string& path : ends) {
                std::vector<RawDirectoryEntry> entries{FakeDirectorySource::file("g", i + level)};
                // Every third chain splits at level 15, for i = 0, 3, ... 39, so 14 of the 40. Up
                // to there each folder has one child folder and can be followed directly.
                const bool fork = level == 15 && i % 3 == 0;
                for (const char* name : fork ? std::vector<const char*>{"x", "y"}
                                             : std::vector<const char*>{"d"}) {
                    entries.push_back(FakeDirectorySource::folder(name));
                    next.push_back(path + "/" + name);
                }
                fake.addFolder(path, entries);
                ++folders;
            }
            ends = std::move(next);
        }
        // The tips left after the last level were named as children but not yet added. They get
        // files alone, which ends the chain.
        for (const std::string& path : ends) {
            fake.addFolder(path, {FakeDirectorySource::file("h", 5), FakeDirectorySource::file("k", 6)});
            ++folders;
        }
    }
    fake.addFolder("/r", top);
    ++folders;

    auto expected = ScanEngine("/r", optionsWith(1), true, fake.factory()).run();
    ASSERT_TRUE(expected.ok());
    // The root is opened like the others but isn't part of the directory count: 520 folders
    // outside the chains, 26 * 31 and 14 * 46 in them make 1970, and `folders` stands at 1971.
    EXPECT_EQ(expected->stats.directoryCount, folders - 1);
    // Here 0 means that no count is set and the engine chooses.
    for (int workers : {2, 8, 0}) {
        SCOPED_TRACE(workers);
        // The fake counts opens over its whole life, the reference scan included, so each run is
        // measured as a difference. It must equal the number of folders, meaning that none was
        // opened a second time.
        const int opensBefore = fake.openCount();
        ScanEngine engine("/r", workers > 0 ? optionsWith(workers) : ScanOptions{}, true,
                          fake.factory());
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(describeTree(*result->root), describeTree(*expected->root));
        EXPECT_EQ(result->stats, expected->stats);
        EXPECT_EQ(fake.openCount() - opensBefore, folders);
        EXPECT_EQ(fake.openDescriptors(), 0);
    }
}

// ---------------------------------------------------------------------------
// Fake listings: what Linux never produces.

TEST(ScanEngineFake, HiddenAndDatalessFileFlagsAreHonoured) {
    FakeDirectorySource fake;
    // The name has no leading dot, so the flag from the reader is the single thing that can mark
    // this file hidden.
    auto hidden = FakeDirectorySource::file("flagged", 100);
    hidden.readerFlags = kReaderFlagHidden;
    auto dataless = FakeDirectorySource::file("cloud.pdf", 5000, 8192);
    dataless.readerFlags = kReaderFlagDataless;
    auto plain = FakeDirectorySource::file("plain", 10, 4096);
    fake.addFolder("/r", {hidden, dataless, plain});

    ScanOptions o;
    ScanEngine engine("/r", o, true, fake.factory());
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    const FileNode* flagged = result->root->node("/r/flagged");
    ASSERT_NE(flagged, nullptr);
    EXPECT_TRUE(flagged->isHidden());
    const FileNode* cloud = result->root->node("/r/cloud.pdf");
    ASSERT_NE(cloud, nullptr);
    EXPECT_TRUE(cloud->flags().contains(FileNodeFlags::dataless));
    EXPECT_EQ(cloud->size(), 5000);
    EXPECT_EQ(cloud->allocatedSize(), 8192);
    EXPECT_EQ(cloud->reclaimableSize(), 0);
    // The 4096 of `plain` and the 4096 of `flagged`. The 8192 of the dataless file are in its
    // allocated size but not in this sum, since removing it would free nothing that is counted
    // here.
    EXPECT_EQ(result->stats.totalReclaimableSize, 4096 + 4096);

    o.excludeHidden = true;
    ScanEngine second("/r", o, true, fake.factory());
    auto without = second.run();
    ASSERT_TRUE(without.ok());
    EXPECT_EQ(without->root->node("/r/flagged"), nullptr);
    // `cloud.pdf` and `plain` remain. The reader's flag must hide a file from the scan just as a
    // dot in the name does.
    EXPECT_EQ(without->stats.fileCount, 2);
}

// Only a regular file with an execute bit is an executable node: a link or a
// folder whose mode allows searching is not a program.
TEST(ScanEngineFake, OnlyRegularFilesAreMarkedExecutable) {
    // All three kinds of entry get the execute bit by hand, so the outcome depends on the object
    // type alone; `notes.txt` shows that a regular file without the bit stays unmarked.
    FakeDirectorySource fake;
    auto program = FakeDirectorySource::file("logseq", 100);
    program.isExecutable = true;
    auto link = FakeDirectorySource::entry("link", kObjectTypeSymlink);
    link.isExecutable = true;
    auto folder = FakeDirectorySource::folder("tools");
    folder.isExecutable = true;
    fake.addFolder("/r", {program, link, folder, FakeDirectorySource::file("notes.txt", 10)});
    fake.addFolder("/r/tools", {});

    ScanEngine engine("/r", ScanOptions(), true, fake.factory());
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    const std::map<std::string, bool> expected = {
        {"/r/logseq", true}, {"/r/link", false}, {"/r/tools", false}, {"/r/notes.txt", false}};
    for (const auto& [path, executable] : expected) {
        const FileNode* node = result->root->node(path);
        ASSERT_NE(node, nullptr) << path;
        EXPECT_EQ(node->flags().contains(FileNodeFlags::executable), executable) << path;
    }
}

TEST(ScanEngineFake, UnreadableEntriesAndFoldersAreMarkedNotDropped) {
    FakeDirectorySource fake;
    // An entry can fail with or without a name. The one without gets a node under a substitute
    // name, so the failure remains visible in the tree; the other keeps its own.
    auto noName = FakeDirectorySource::file("", 0);
    noName.errorCode = EACCES;
    auto named = FakeDirectorySource::file("odd", 0);
    named.errorCode = EIO;
    fake.addFolder(
        "/r", {noName, named, FakeDirectorySource::folder("closed"),
               FakeDirectorySource::folder("partial"), FakeDirectorySource::file("ok", 10, 4096)});
    // The fake gives the closed folder contents that would count if they were read, so a size of 0
    // shows that opening it really failed.
    fake.addFolder("/r/closed", {FakeDirectorySource::file("never", 99)});
    fake.failOpen("/r/closed", EACCES);
    fake.addFolder("/r/partial", {FakeDirectorySource::file("seen", 40, 4096)});
    fake.readInPart("/r/partial");

    ScanEngine engine("/r", ScanOptions{}, true, fake.factory());
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    const FileNode* unreadable = result->root->node("/r/(unreadable)");
    ASSERT_NE(unreadable, nullptr);
    EXPECT_TRUE(unreadable->flags().contains(FileNodeFlags::inaccessible));
    const FileNode* odd = result->root->node("/r/odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->category(), FileCategory::other);

    const FileNode* closed = result->root->node("/r/closed");
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->flags().contains(FileNodeFlags::inaccessible));
    EXPECT_EQ(closed->size(), 0);
    // Paths and error numbers are kept side by side, one pair per folder that could not be opened.
    // The folder read in part isn't among them; it counts among the entries below.
    EXPECT_EQ(result->inaccessiblePaths, std::vector<std::string>{"/r/closed"});
    EXPECT_EQ(result->inaccessibleErrorNumbers, std::vector<int>{EACCES});
    EXPECT_EQ(result->stats.inaccessibleCount, 1);

    // A folder read only in part is marked, and what was read still counts.
    const FileNode* partial = result->root->node("/r/partial");
    ASSERT_NE(partial, nullptr);
    EXPECT_TRUE(partial->flags().contains(FileNodeFlags::inaccessible));
    EXPECT_EQ(partial->size(), 40);
    ASSERT_NE(result->root->node("/r/partial/seen"), nullptr);

    EXPECT_EQ(result->stats.inaccessibleEntryCount, 3);  // two entries, one partial folder
    EXPECT_EQ(result->stats.fileCount, 2);               // ok, seen
    EXPECT_EQ(result->root->fileCount(), 2);
    EXPECT_EQ(result->root->directoryCount(), 2);
    // 10 bytes from `ok` and 40 from `seen`. The two entries with errors are nodes but add neither
    // bytes nor files.
    EXPECT_EQ(result->root->size(), 50);
}

TEST(ScanEngineFake, MountPointsAreNotEnteredUnlessAsked) {
    FakeDirectorySource fake;
    auto other = FakeDirectorySource::folder("vol");
    // The folder's own entry carries the foreign device number, and `addFolder` below gives the
    // folder the same one, so both agree once it is opened.
    other.deviceID = 7;
    fake.addFolder("/r", {other, FakeDirectorySource::file("f", 1, 4096)});
    fake.addFolder("/r/vol", {FakeDirectorySource::file("g", 2, 4096)}, 7);

    ScanEngine engine("/r", ScanOptions{}, true, fake.factory());
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    const FileNode* vol = result->root->node("/r/vol");
    ASSERT_NE(vol, nullptr);
    EXPECT_TRUE(vol->flags().contains(FileNodeFlags::mountPoint));
    EXPECT_TRUE(vol->children().empty());
    EXPECT_EQ(result->stats.mountPointCount, 1);
    // Just `f`. The folder `vol` keeps its node with the mount point flag, but the file in it is
    // not counted until crossing is allowed.
    EXPECT_EQ(result->stats.fileCount, 1);

    ScanOptions crossing;
    crossing.crossFilesystemBoundaries = true;
    ScanEngine second("/r", crossing, true, fake.factory());
    auto crossed = second.run();
    ASSERT_TRUE(crossed.ok());
    EXPECT_FALSE(crossed->root->node("/r/vol")->flags().contains(FileNodeFlags::mountPoint));
    EXPECT_EQ(crossed->stats.fileCount, 2);
}

// A folder's own entry takes blocks that du counts: every folder the scan
// examines adds them to its allocated and reclaimable sizes (an unreadable
// one too), a long-target link its one block; mount points, excluded
// folders and skipped hidden ones add nothing. The tree, its collapsed
// folders, the statistics and a measurement without a tree all agree.
TEST(ScanEngineFake, FoldersAndLinksCountTheirOwnBlocksAsDuDoes) {
    // Makes a folder entry with blocks of its own, where the bare fake entry states none.
    const auto folder = [](std::string name, std::int64_t allocated) {
        RawDirectoryEntry entry = FakeDirectorySource::folder(std::move(name));
        entry.allocatedSize = allocated;
        return entry;
    };
    RawDirectoryEntry longLink = FakeDirectorySource::entry("long", kObjectTypeSymlink);
    // A link's logical size is the length of its target. It must not reach the totals: the node is
    // expected to show size 0 while its block still counts.
    longLink.logicalSize = 90;
    longLink.allocatedSize = 4096;
    RawDirectoryEntry shortLink = FakeDirectorySource::entry("short", kObjectTypeSymlink);
    shortLink.logicalSize = 12;
    RawDirectoryEntry mount = folder("vol", 4096);
    mount.deviceID = 7;

    FakeDirectorySource fake;
    fake.addFolder("/r", {folder("a", 4096), longLink, shortLink, folder("closed", 4096), mount,
                          folder("skip", 4096), folder(".hid", 4096),
                          FakeDirectorySource::entry("sock", kObjectTypeSocket)});
    // A root has no entry in a parent's listing, so its own blocks come from its metadata. The
    // figure is 12'288 where the others have 4096 or 8192, which makes it easy to see whether it
    // was counted.
    PathMetadata rootMeta;
    rootMeta.isDirectory = true;
    rootMeta.deviceID = FakeDirectorySource::kDevice;
    rootMeta.fileID = 999;
    rootMeta.allocatedSize = 12'288;  // a folder of many entries
    fake.setMetadata("/r", rootMeta);
    // Needed where `/r/a` is measured as a root of its own. Its 4096 match the entry in the
    // listing of `/r`, so both ways must arrive at the same sum.
    PathMetadata aMeta = rootMeta;
    aMeta.fileID = 998;
    aMeta.allocatedSize = 4096;
    fake.setMetadata("/r/a", aMeta);
    fake.addFolder("/r/a", {FakeDirectorySource::file("f", 100, 4096), folder("deep", 8192)});
    fake.addFolder("/r/a/deep", {FakeDirectorySource::file("g", 5000, 8192), folder("empty", 4096)});
    fake.addFolder("/r/a/deep/empty", {});
    fake.addFolder("/r/closed", {FakeDirectorySource::file("never", 99, 4096)});
    fake.failOpen("/r/closed", EACCES);
    fake.addFolder("/r/vol", {FakeDirectorySource::file("other", 7, 4096)}, 7);
    fake.addFolder("/r/skip", {FakeDirectorySource::file("left", 7, 4096)});
    fake.addFolder("/r/.hid", {FakeDirectorySource::file("h", 10, 4096)});

    // /r/a: its own 4096, f 4096, deep 8192, g 8192, empty 4096.
    constexpr std::int64_t kA = 4096 + 4096 + 8192 + 8192 + 4096;
    // The root's 12288, a, the long link and the closed folder.
    constexpr std::int64_t kVisible = 12'288 + kA + 4096 + 4096;
    // The folder `.hid` and the file in it. In numbers, `kA` is 28'672, `kVisible` is 49'152, and
    // together with the hidden part the total is 57'344.
    constexpr std::int64_t kHidden = 4096 + 4096;
    struct Case {
        const char* name;
        bool excludeHidden;
        std::int64_t maximumDepth;
        int workers;
        std::int64_t total;
        std::int64_t inFiles;  // the bytes of the files and links that have nodes
    };
    // The last column shrinks as nodes disappear: f, g, the long link and h give 20'480; with
    // `deep` collapsed g has no node and 12'288 remain; with limit 0 and hidden entries left out
    // the long link's 4096 are all. The totals don't move with the depth limit.
    const Case cases[] = {
        {"everything", false, std::numeric_limits<std::int64_t>::max(), 4, kVisible + kHidden,
         4096 + 8192 + 4096 + 4096},
        {"hidden left out", true, std::numeric_limits<std::int64_t>::max(), 1, kVisible,
         4096 + 8192 + 4096},
        {"deep collapsed", false, 1, 4, kVisible + kHidden, 4096 + 4096 + 4096},
        {"every child of the root collapsed", true, 0, 2, kVisible, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanOptions o;
        // The folder `skip` is excluded in every case, so neither its own blocks nor its file may
        // turn up in any total.
        o.excludedNames.insert("skip");
        o.excludeHidden = c.excludeHidden;
        o.maximumDepth = c.maximumDepth;
        o.workerCount = c.workers;
        ScanEngine engine("/r", o, true, fake.factory());
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        const FileNode& root = *result->root;
        EXPECT_EQ(root.ownAllocatedSize(), 12'288);
        EXPECT_EQ(root.allocatedSize(), c.total) << describeTree(root);
        EXPECT_EQ(root.reclaimableSize(), c.total);
        EXPECT_EQ(result->stats.totalAllocatedSize, c.total);
        // The logical size stays the files' bytes alone.
        EXPECT_EQ(root.size(), 5100 + (c.excludeHidden ? 0 : 10));

        const FileNode* a = root.node("/r/a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->allocatedSize(), kA);
        EXPECT_EQ(a->reclaimableSize(), kA);
        EXPECT_EQ(a->size(), 5100);
        // The limit is 0 in one case, where `a` is a leaf. It must still show the full `kA`, so
        // its blocks are added once whether or not its children exist.
        EXPECT_EQ(a->flags().contains(FileNodeFlags::collapsed), c.maximumDepth < 1);
        EXPECT_EQ(a->ownAllocatedSize(), 4096);
        // The closed folder's blocks are known from its entry in the root's listing, so it counts
        // them although it could not be opened. The mount point and the excluded folder below stay
        // at 0.
        EXPECT_EQ(root.node("/r/closed")->allocatedSize(), 4096);
        EXPECT_EQ(root.node("/r/vol")->allocatedSize(), 0);
        EXPECT_EQ(root.node("/r/skip")->allocatedSize(), 0);
        EXPECT_EQ(root.node("/r/long")->allocatedSize(), 4096);
        EXPECT_EQ(root.node("/r/long")->size(), 0);
        // The node is missing when `a` itself is collapsed. In the case with limit 1 it exists as
        // a leaf and must hold 20'480, its own blocks, g and the empty folder.
        if (const FileNode* deep = root.node("/r/a/deep")) {
            EXPECT_EQ(deep->allocatedSize(), 8192 + 8192 + 4096);
            EXPECT_EQ(deep->flags().contains(FileNodeFlags::collapsed), c.maximumDepth < 2);
        }

        // Categories stay over files and links: no folder's blocks in them.
        std::int64_t categorized = 0;
        // Summed over all categories, so a folder's blocks would show up here whichever category
        // they were put into.
        for (const auto& [category, bytes] : root.categoryBreakdown(true)) categorized += bytes;
        EXPECT_EQ(categorized, c.inFiles);

        // The same figures without a tree.
        const DirectoryMeasurement measured = DiskScanner(fake.factory()).measure("/r", o);
        EXPECT_EQ(measured.allocatedSize, c.total);
        EXPECT_EQ(measured.reclaimableSize, c.total);
        EXPECT_EQ(measured.logicalSize, root.size());
        // Measured as a root, the folder takes its own blocks from its metadata and must reach the
        // same 28'672 as inside the larger scan.
        EXPECT_EQ(DiskScanner(fake.factory()).measure("/r/a", o).allocatedSize, kA);
    }
    // A folder that cannot be opened measures its own blocks, as the tree counts it.
    rootMeta.allocatedSize = 4096;
    // Opening the closed folder still fails, so its metadata is the one thing left to measure: the
    // blocks count, and the logical size is 0.
    fake.setMetadata("/r/closed", rootMeta);
    const DirectoryMeasurement closed = DiskScanner(fake.factory()).measure("/r/closed", ScanOptions{});
    EXPECT_TRUE(closed.isUnreadable);
    EXPECT_EQ(closed.allocatedSize, 4096);
    EXPECT_EQ(closed.logicalSize, 0);
}

// Enough folders for the totals to be added up on several threads: each
// folder's own blocks still count once.
TEST(ScanEngineFake, FoldersOwnBlocksCountOnceWhenTotalsAreAddedUpInParallel) {
    FakeDirectorySource fake;
    std::vector<RawDirectoryEntry> top;
    // Two folders for each package, so 2200 below the root.
    constexpr int kPackages = 1'100;
    for (int i = 0; i < kPackages; ++i) {
        RawDirectoryEntry package = FakeDirectorySource::folder("p" + std::to_string(i));
        package.allocatedSize = 4096;
        top.push_back(package);
        RawDirectoryEntry lib = FakeDirectorySource::folder("lib");
        lib.allocatedSize = 8192;
        const std::string path = "/r/p" + std::to_string(i);
        fake.addFolder(path, {lib, FakeDirectorySource::file("package.json", 300, 4096)});
        fake.addFolder(path + "/lib", {FakeDirectorySource::file("index.js", 5000, 8192)});
    }
    fake.addFolder("/r", top);
    // The package folder, its `lib`, and the two files: 24'576 bytes. All 1100 packages come to
    // 27'033'600, and adding a folder's blocks twice in any part of the tree would change that
    // sum.
    constexpr std::int64_t kPackage = 4096 + 8192 + 4096 + 8192;
    // The sum must not depend on how many threads add it up, so one worker serves as the
    // comparison.
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        ScanOptions o;
        o.workerCount = workers;
        ScanEngine engine("/r", o, true, fake.factory());
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->root->directoryCount(), 2 * kPackages);
        EXPECT_EQ(result->root->allocatedSize(), kPackages * kPackage);
        // A single package and its `lib` are checked as well, because errors inside the tree could
        // cancel each other out in the root's total.
        EXPECT_EQ(result->root->node("/r/p7")->allocatedSize(), kPackage);
        EXPECT_EQ(result->root->node("/r/p7/lib")->allocatedSize(), 8192 + 8192);
        EXPECT_EQ(DiskScanner(fake.factory()).measure("/r", o).allocatedSize, kPackages * kPackage);
    }
}

TEST(ScanEngineFake, SystemExclusionsApplyAlsoWhenCrossingBoundaries) {
    FakeDirectorySource fake;
    // `/proc` is an ordinary folder on the same device in this fake, so the exclusion can come
    // from the path alone and not from a change of device.
    fake.addFolder("/", {FakeDirectorySource::folder("proc"), FakeDirectorySource::folder("home")});
    fake.addFolder("/proc", {FakeDirectorySource::file("never", 1)});
    fake.addFolder("/home", {FakeDirectorySource::file("kept", 3, 4096)});
    ScanOptions o;
    o.crossFilesystemBoundaries = true;
    ScanEngine engine("/", o, true, fake.factory());
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    const FileNode* proc = result->root->node("/proc");
    ASSERT_NE(proc, nullptr);
    EXPECT_TRUE(proc->flags().contains(FileNodeFlags::excluded));
    EXPECT_EQ(result->root->node("/home/kept")->size(), 3);

    // With the exclusions off the same folder is entered, which shows that nothing else was
    // keeping the walk out.
    o.applySystemExclusions = false;
    ScanEngine second("/", o, true, fake.factory());
    auto all = second.run();
    ASSERT_TRUE(all.ok());
    EXPECT_NE(all->root->node("/proc/never"), nullptr);
}

TEST(ScanEngineFake, RootThatCannotBeOpenedReportsTheErrorNumber) {
    FakeDirectorySource fake;
    fake.addFolder("/r", {});
    // The folder exists in the fake and fails on opening, so the error is a different one from a
    // missing root and carries the number of the failed call.
    fake.failOpen("/r", EACCES);
    ScanEngine engine("/r", ScanOptions{}, true, fake.factory());
    auto result = engine.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScanError::rootNotReadable("/r", EACCES));
}

// A listing source that delegates to a fake and can hold one folder's listing
// until released, and cancel an engine after a number of listings.
class GatedSource final : public testing::ForwardingDirectorySource {
  public:
    // Test and sources share this object. The strings and flags used for blocking belong to the
    // mutex, the counters are atomic because they are read without it. `cancelAfter` and `engine`
    // must be set before the engine runs, and the engine must outlive the run, as the pointer owns
    // nothing.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        std::string blockedPath;
        bool blocking = false;
        bool released = false;
        std::atomic<int> reads{0};
        int cancelAfter = -1;
        // The listings begun when the cancel had been made (-1 before).
        std::atomic<int> readsAtCancel{-1};
        ScanEngine* engine = nullptr;
    };

    GatedSource(FakeDirectorySource fake, std::shared_ptr<Gate> gate)
        : ForwardingDirectorySource(fake.factory()()), fake_(fake), gate_(std::move(gate)) {}

    bool readEntries(int fd, std::uint64_t dev, std::vector<RawDirectoryEntry>& e) override {
        // The atomic increment gives each listing a number of its own, so exactly one of them
        // matches `cancelAfter` however many workers there are.
        const int n = ++gate_->reads;
        const std::string path = fake_.pathOf(fd);
        {
            std::unique_lock lock(gate_->mutex);
            if (path == gate_->blockedPath) {
                // Tells the test that a worker is now inside, then waits for the release. `wait`
                // gives up the mutex meanwhile, so the test can take it to set `released`.
                gate_->blocking = true;
                gate_->cv.notify_all();
                gate_->cv.wait(lock, [this] { return gate_->released; });
            }
        }
        if (gate_->cancelAfter >= 0 && n == gate_->cancelAfter) {
            gate_->engine->cancel();
            // Stored after `cancel` has returned, so listings that other workers began in the
            // meantime are part of the count.
            gate_->readsAtCancel = gate_->reads.load();
        }
        return ForwardingDirectorySource::readEntries(fd, dev, e);
    }

    // The lambda holds copies of the fake and of the shared pointer, so every source it makes
    // reports to the same gate, and the gate lives as long as any of them.
    static DirectoryListingSourceFactory factory(const FakeDirectorySource& fake,
                                                 std::shared_ptr<Gate> gate) {
        return [fake, gate] { return std::make_unique<GatedSource>(fake, gate); };
    }

  private:
    FakeDirectorySource fake_;
    std::shared_ptr<Gate> gate_;
};

TEST(ScanEngineCancel, CancellingWhileOtherWorkersWaitEndsTheScan) {
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::folder("slow")});
    fake.addFolder("/r/slow", {FakeDirectorySource::file("f", 1)});
    auto gate = std::make_shared<GatedSource::Gate>();
    gate->blockedPath = "/r/slow";
    ScanEngine engine("/r", optionsWith(8), true, GatedSource::factory(fake, gate));

    // Filled by the runner thread and read after `join`, so it needs no lock of its own.
    std::optional<Result<ScanResult, ScanError>> outcome;
    std::thread runner([&] { outcome.emplace(engine.run()); });
    {
        // One worker holds the only folder; the seven others wait for work.
        std::unique_lock lock(gate->mutex);
        // Waiting for the blocked listing puts the cancel at a known point: the root has been
        // listed, and its one child folder is in the hands of one worker.
        gate->cv.wait(lock, [&] { return gate->blocking; });
    }
    engine.cancel();
    engine.cancel();  // idempotent
    {
        // The release comes after the cancel, so the held listing returns into a scan that has
        // already been called off. `join` then returns only if the workers waiting for work were
        // woken too.
        std::lock_guard lock(gate->mutex);
        gate->released = true;
        gate->cv.notify_all();
    }
    runner.join();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), ScanError::cancelled());
    // The folder that was being listed at the time of the cancel must have been closed as well.
    EXPECT_EQ(fake.openDescriptors(), 0);
}

TEST(ScanEngineCancel, CancellingMidScanStopsListingPromptly) {
    // A wide tree of 2,000 folders; the scan is cancelled at the 20th listing.
    FakeDirectorySource fake;
    std::vector<RawDirectoryEntry> top;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "d" + std::to_string(i);
        top.push_back(FakeDirectorySource::folder(name));
        fake.addFolder("/r/" + name, {FakeDirectorySource::file("f", 10)});
    }
    fake.addFolder("/r", top);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        auto gate = std::make_shared<GatedSource::Gate>();
        gate->cancelAfter = 20;
        ScanEngine engine("/r", optionsWith(workers), true, GatedSource::factory(fake, gate));
        // The engine has to exist before the gate can point to it, and it must be set before
        // `run`, because the source calls it without a check.
        gate->engine = &engine;
        auto result = engine.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), ScanError::cancelled());
        // The other workers may have taken up one folder each before they saw
        // the cancel; after that nobody begins a listing. (The cancelling
        // worker may be held up between its read and the cancel, while the
        // others go on reading: the count at the cancel is what bounds them.)
        const int atCancel = gate->readsAtCancel.load();
        ASSERT_GE(atCancel, 20);
        // With one worker no listing may begin after the cancel, so the count must stay at 20.
        // With four, up to three more are allowed.
        EXPECT_LE(gate->reads.load(), atCancel + workers - 1);
        EXPECT_LT(engine.stats().fileCount, 2000);
        EXPECT_EQ(fake.openDescriptors(), 0);
    }
}

TEST(ScanEngineCancel, CancelBeforeRunEndsAfterTheRootChecks) {
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::file("f", 1)});
    ScanEngine engine("/r", ScanOptions{}, true, fake.factory());
    // A cancel made before `run` is not forgotten when the run starts. The root is still examined
    // first, so a missing root is reported as missing, as the second engine shows.
    engine.cancel();
    auto result = engine.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScanError::cancelled());

    ScanEngine missing("/nope", ScanOptions{}, true, fake.factory());
    missing.cancel();
    auto failed = missing.run();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ScanError::rootNotFound("/nope"));
}

// ---------------------------------------------------------------------------
// Real-system cases that need root.

TEST(ScanEngineMount, AVolumeMountedInsideTheTreeIsNotEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    dir.mkdir("vol");
    dir.writeSize("outside", 10);
    const std::string mountPoint = dir / "vol";
    // Being root isn't enough everywhere; containers often refuse mounts. That says nothing about
    // the scanner, so the test is skipped and not failed.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "this machine refuses to mount a tmpfs: " << std::strerror(errno);
    // Declared after `dir` and so destroyed before it: the volume is gone when the temporary
    // folder is removed, also when an ASSERT leaves the test early. `MNT_DETACH` lets the unmount
    // succeed even if something in it is still in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // Written after the mount, so the file lies on the tmpfs and not in the folder underneath.
    dir.writeSize("vol/inside", 20);

    auto result = scanTree(dir.path(), ScanOptions{});
    ASSERT_TRUE(result.ok());
    const FileNode* vol = at(*result, "vol");
    ASSERT_NE(vol, nullptr);
    EXPECT_TRUE(vol->flags().contains(FileNodeFlags::mountPoint));
    EXPECT_TRUE(vol->children().empty());
    EXPECT_EQ(result->stats.mountPointCount, 1);
    const auto count = testing::countTree(dir.path());
    EXPECT_TRUE(testing::differencesFromTree(*result->root, count).empty());
    EXPECT_EQ(count.mountPoints, 1);

    ScanOptions crossing;
    crossing.crossFilesystemBoundaries = true;
    auto crossed = scanTree(dir.path(), crossing);
    ASSERT_TRUE(crossed.ok());
    EXPECT_EQ(at(*crossed, "vol/inside")->size(), 20);
    // A mount point that was entered is an ordinary folder to the statistics, so the count falls
    // to 0.
    EXPECT_EQ(crossed->stats.mountPointCount, 0);
    ReferenceOptions crossRef;
    crossRef.crossFilesystemBoundaries = true;
    const auto crossCount = testing::countTree(dir.path(), crossRef);
    EXPECT_TRUE(testing::differencesFromTree(*crossed->root, crossCount).empty());
}

TEST(ScanEnginePermissions, AFolderClosedToTheUserIsInaccessibleNotEmpty) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges to nobody";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    dir.writeSize("open/file", 100);
    dir.writeSize("locked/secret", 1000);
    // The mode is taken away after the file has been written. The folder that contains both was
    // opened to everyone above, or the unprivileged user could not reach anything at all.
    dir.mkdir("locked", 0000);
    // The checks run without root's rights, for which the mode 0000 would be no obstacle. They
    // report by returning the first problem as text, and the comparison with an empty text at the
    // end is what fails the test.
    const testing::NobodyRun run = testing::runAsNobody([&]() -> std::string {
        auto result = scanTree(dir.path(), ScanOptions{});
        if (!result.ok()) return "the scan failed: " + result.error().errorDescription();
        const FileNode* locked = result->root->node(dir / "locked");
        if (!locked) return "no node for the locked folder";
        if (!locked->flags().contains(FileNodeFlags::inaccessible))
            return "the locked folder is not flagged inaccessible";
        if (result->inaccessiblePaths != std::vector<std::string>{dir / "locked"})
            return "inaccessible paths: " + std::to_string(result->inaccessiblePaths.size());
        if (result->stats.inaccessibleCount != 1)
            return "inaccessible count " + std::to_string(result->stats.inaccessibleCount);
        // The 100 bytes in `open` alone; the 1000 in `locked` can't be seen by this user.
        if (result->stats.totalSize != 100 || result->stats.fileCount != 1) {
            return "total " + std::to_string(result->stats.totalSize) + " bytes in " +
                   std::to_string(result->stats.fileCount) + " files";
        }
        // Both folders count, the locked one too, since its entry is visible from the parent.
        if (result->stats.directoryCount != 2)
            return "folder count " + std::to_string(result->stats.directoryCount);
        // As the root of a scan the same folder is an error and not a flagged node, because there
        // would be nothing to show.
        auto closedRoot = scanTree(dir / "locked", ScanOptions{});
        if (closedRoot.ok()) return "the closed root was scanned";
        if (closedRoot.error() != ScanError::rootNotReadable(dir / "locked", EACCES))
            return "the closed root failed with: " + closedRoot.error().errorDescription();
        return "";
    });
    if (!run.dropped) GTEST_SKIP() << "could not drop privileges to nobody";
    EXPECT_EQ(run.failure, "");
}

// ---------------------------------------------------------------------------
// The walk opens folders relative to held ancestors, never by absolute path.

// A chain of `levels` folders named `name` below `top`, with a file of
// `fileBytes` bytes in each, made relative to descriptors: the chain runs far
// past what one path can name.
void makeChain(const std::string& top, const std::string& name, int levels, int fileBytes) {
    // Each step creates a folder relative to the one above, opens it and closes the one above, so
    // the names passed to the system stay short and at most two folders are open at a time. The
    // close on exec flag keeps the descriptors out of child processes.
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string content(static_cast<std::size_t>(fileBytes), 'x');
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << i;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0) << i;
        fd = next;
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(file);
    }
    ::close(fd);
}

// Moves every folder of such a chain up into `top` (as "flat-<i>"), so that
// the temporary folder can be removed by path again.
void flattenChain(const std::string& top, const std::string& name, int levels) {
    // Each step moves the folder below `fd`, with everything under it, up into `top` and goes on
    // from there. With 3 levels, level 2 becomes `flat-1` and level 3 `flat-2`, while level 1
    // keeps its name. Afterwards no path is longer than one level below `top`.
    const int topFd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = ::openat(topFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 1; i < levels && fd >= 0; ++i) {
        const std::string flat = "flat-" + std::to_string(i);
        // Both ends of the rename are given relative to open folders, so the length of the full
        // path plays no part. On a failure the loop stops with `fd` still open, and the close
        // after the loop takes care of it.
        if (::renameat(fd, name.c_str(), topFd, flat.c_str()) != 0) break;
        ::close(fd);
        fd = ::openat(topFd, flat.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd >= 0) ::close(fd);
    ::close(topFd);
}

TEST(ScanEngineWalk, ChainDeeperThanThePathLimitIsCountedExactly) {
    TempDir dir;
    const std::string name = "level-of-a-deep-chain";  // 22 bytes a level with its "/"
    constexpr int kLevels = 400;                        // about 8,800 bytes of path
    makeChain(dir.path(), name, kLevels, 100);
    // Destroyed before `dir`, so the chain is already flat when the temporary folder is removed. A
    // failed ASSERT in between takes the same way out.
    struct Flatten {
        std::string top, name;
        ~Flatten() { flattenChain(top, name, kLevels); }
    } flatten{dir.path(), name};

    for (int workers : {1, 4}) {
        auto result = scanTree(dir.path(), optionsWith(workers));
        ASSERT_TRUE(result.ok()) << result.error().errorDescription();
        EXPECT_EQ(result->stats.fileCount, kLevels) << workers;
        EXPECT_EQ(result->stats.directoryCount, kLevels) << workers;
        EXPECT_EQ(result->stats.totalSize, kLevels * 100) << workers;
        EXPECT_EQ(result->stats.maximumDepth, kLevels) << workers;
        EXPECT_EQ(result->stats.inaccessibleCount, 0) << workers;
    }

    // A folder below the path limit given as the root, to the engine and to
    // the scanner (whose normalizing cannot resolve such a path).
    std::string deep = dir.path();
    // 250 levels of 22 bytes are 5500, so the path is beyond the limit of 4096 even without the
    // part in front, which the ASSERT below confirms.
    constexpr int kRootLevel = 250;
    for (int i = 0; i < kRootLevel; ++i) deep += "/" + name;
    ASSERT_GT(deep.size(), 4096u);
    auto fromEngine = scanTree(deep, optionsWith(2));
    ASSERT_TRUE(fromEngine.ok()) << fromEngine.error().errorDescription();
    // Level 250 is the root now and its own file counts, so levels 250 to 400 give 151 files and
    // 15'100 bytes.
    EXPECT_EQ(fromEngine->stats.fileCount, kLevels - kRootLevel + 1);
    EXPECT_EQ(fromEngine->stats.totalSize, (kLevels - kRootLevel + 1) * 100);
    EXPECT_EQ(fromEngine->rootPath(), deep);
    auto fromScanner = DiskScanner().scan(deep, optionsWith(2));
    ASSERT_TRUE(fromScanner.ok()) << fromScanner.error().errorDescription();
    EXPECT_EQ(fromScanner->stats.totalSize, (kLevels - kRootLevel + 1) * 100);
    const DirectoryMeasurement measured = DiskScanner().measure(deep, optionsWith(2));
    EXPECT_FALSE(measured.isMissing);
    EXPECT_EQ(measured.logicalSize, (kLevels - kRootLevel + 1) * 100);
}

// Delegates to the real reader and, right after the folder named `swapped`
// has been opened, renames it away and puts a symbolic link to `outside` in
// its place: the walk must go on in the folder it opened, not follow the link.
class SwappingSource final : public testing::ForwardingDirectorySource {
  public:
    // `done` tells the test that the swap took place, and its exchange keeps a second one from
    // happening.
    struct Swap {
        std::string folder;   // full path of the folder to swap
        std::string outside;  // where the link points
        std::atomic<bool> done{false};
    };
    explicit SwappingSource(std::shared_ptr<Swap> swap)
        : ForwardingDirectorySource(std::make_unique<DirectoryReader>()), swap_(std::move(swap)) {}

    Result<int, DirectoryReadError> openFolderAt(int parent, const std::string& name) override {
        // The folder is opened before it is renamed, so the descriptor goes on referring to the
        // original folder under its new name.
        auto fd = ForwardingDirectorySource::openFolderAt(parent, name);
        const std::string last = swap_->folder.substr(swap_->folder.rfind('/') + 1);
        // The exchange comes last in the condition, so it is spent just when the right folder was
        // opened without an error.
        if (fd && name == last && !swap_->done.exchange(true)) {
            // The rename has to come first, since `symlink` fails when the name is still taken.
            EXPECT_EQ(::rename(swap_->folder.c_str(), (swap_->folder + "-moved").c_str()), 0);
            EXPECT_EQ(::symlink(swap_->outside.c_str(), swap_->folder.c_str()), 0);
        }
        return fd;
    }

  private:
    std::shared_ptr<Swap> swap_;
};

TEST(ScanEngineWalk, ParentSwappedForALinkDuringTheScanLeadsNowhereOutside) {
    TempDir dir;
    // The folder outside repeats the names b, c and d. A walk that went back to the path
    // `root/a/b/c` would find a folder there and report the large files without any error.
    dir.writeSize("root/a/b/c/small", 10);
    dir.writeSize("root/a/b/c/d/tiny", 5);
    dir.writeSize("outside/b/c/foreign", 100000);
    dir.writeSize("outside/b/c/d/foreign-too", 100000);
    auto swap = std::make_shared<SwappingSource::Swap>();
    swap->folder = dir / "root/a";
    swap->outside = dir / "outside";
    ScanEngine engine(dir / "root", optionsWith(1), true,
                      [swap] { return std::make_unique<SwappingSource>(swap); });
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    // Without the swap the totals below would be right for a trivial reason, so the test insists
    // that it happened.
    ASSERT_TRUE(swap->done.load());
    EXPECT_EQ(result->stats.totalSize, 15);
    EXPECT_EQ(result->stats.fileCount, 2);
    EXPECT_EQ(result->stats.inaccessibleCount, 0);
    const std::string tree = describeTree(*result->root);
    EXPECT_EQ(tree.find("foreign"), std::string::npos) << tree;
}

TEST(ScanEngineWalk, EachFolderOfADeepChainIsOpenedOnceFromItsParent) {
    // Far deeper than the budget of held descriptors: a walk that reopened
    // folders from a far ancestor, name by name, would open each level once
    // per level above it.
    constexpr int kLevels = 5000;
    FakeDirectorySource fake;
    std::string path = "/r";
    for (int i = 0; i < kLevels; ++i) {
        fake.addFolder(path, {FakeDirectorySource::folder("d"), FakeDirectorySource::file("f", 1)});
        path += "/d";
    }
    fake.addFolder(path, {});
    // Opens are counted over both runs, so the second is measured from where the first one ended.
    int opensBefore = 0;
    for (int workers : {1, 4}) {
        // Totals only, so none of the 5000 levels needs a node.
        ScanEngine engine("/r", optionsWith(workers), false, fake.factory());
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->stats.directoryCount, kLevels);
        EXPECT_EQ(result->stats.totalSize, kLevels);
        EXPECT_EQ(result->stats.maximumDepth, kLevels);
        // The root and every folder below it, once each.
        EXPECT_EQ(fake.openCount() - opensBefore, kLevels + 1) << workers;
        opensBefore = fake.openCount();
        // A folder's descriptor closes once its child folder is open.
        EXPECT_LE(fake.peakOpenDescriptors(), 4) << workers;
        EXPECT_EQ(fake.openDescriptors(), 0);
    }
}

TEST(ScanEngineWalk, HeldDescriptorsStayBoundedWhateverTheShape) {
    // A comb 2,000 levels deep: at each level a leaf folder waits in the
    // queue while the walk goes deeper, so holding every parent open would
    // hold one descriptor per level, and opening the folders past the budget
    // from a far ancestor would cost a step per level between them.
    constexpr int kLevels = 2000;
    FakeDirectorySource fake;
    std::string path = "/r";
    // Each level has two child folders, so neither can be followed as an only child and one of
    // them has to wait in the queue. The file is in the leaf, which means all 2000 leaves must be
    // reached for the total of 6000 bytes.
    for (int i = 0; i < kLevels; ++i) {
        fake.addFolder(path, {FakeDirectorySource::folder("leaf"), FakeDirectorySource::folder("d")});
        fake.addFolder(path + "/leaf", {FakeDirectorySource::file("f", 3)});
        path += "/d";
    }
    fake.addFolder(path, {});
    int opensBefore = 0;
    for (int workers : {1, 8}) {
        ScanEngine engine("/r", optionsWith(workers), true, fake.factory());
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->stats.fileCount, kLevels);
        EXPECT_EQ(result->stats.totalSize, 3 * kLevels);
        EXPECT_EQ(result->stats.directoryCount, 2 * kLevels);
        EXPECT_EQ(result->stats.inaccessibleCount, 0);
        // A fixed number of folders held open, plus two for each worker, whatever the depth: with
        // 8 workers that is the limit and 16 more.
        EXPECT_LE(fake.peakOpenDescriptors(), ScanEngine::kHeldFolderLimit + 2 * workers);
        EXPECT_EQ(fake.openDescriptors(), 0);
        // Closing a waiting folder's parent can mean opening it again later. The bound allows two
        // opens per folder on average, 8002 for 4001 folders, and so rules out a cost that grows
        // with the depth.
        EXPECT_LE(fake.openCount() - opensBefore, 2 * (2 * kLevels + 1)) << workers;
        opensBefore = fake.openCount();
    }
}

TEST(ScanEngineMount, BindMountsAreBoundariesAndALoopIsNeverEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    TempDir dir;
    dir.writeSize("data/file", 1000);
    dir.mkdir("mirror");
    dir.mkdir("sub/loop");
    const std::string mirror = dir / "mirror";
    const std::string loop = dir / "sub/loop";
    if (::mount((dir / "data").c_str(), mirror.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "this machine refuses bind mounts: " << std::strerror(errno);
    // Mounts are undone in reverse order, the last one first, and before `dir` is removed.
    // Otherwise removing the temporary folder could reach into the mounted folders.
    struct Unmount {
        std::vector<std::string> paths;
        ~Unmount() {
            for (auto it = paths.rbegin(); it != paths.rend(); ++it)
                ::umount2(it->c_str(), MNT_DETACH);
        }
    } unmount{{mirror}};
    // The root itself, bound into a folder below it.
    ASSERT_EQ(::mount(dir.path().c_str(), loop.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // Added once the mount has succeeded, so the destructor doesn't try to undo one that was not
    // made.
    unmount.paths.push_back(loop);

    auto kept = scanTree(dir.path(), optionsWith(2));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->stats.totalSize, 1000);
    // A bind mount has the device number of the folder it shows, so a comparison of device numbers
    // would miss both of these. They must be recognised all the same.
    EXPECT_EQ(kept->stats.mountPointCount, 2);
    EXPECT_TRUE(at(*kept, "mirror")->flags().contains(FileNodeFlags::mountPoint));
    EXPECT_TRUE(at(*kept, "sub/loop")->flags().contains(FileNodeFlags::mountPoint));
    EXPECT_TRUE(at(*kept, "sub/loop")->children().empty());

    ScanOptions crossing = optionsWith(2);
    crossing.crossFilesystemBoundaries = true;
    auto crossed = scanTree(dir.path(), crossing);
    ASSERT_TRUE(crossed.ok());
    // The mirror is another place on purpose and is counted; the loop is the
    // root again and is not entered.
    EXPECT_EQ(crossed->stats.totalSize, 2000);
    // The loop stays a marked, empty leaf even with crossing allowed; entering it would lead back
    // to the root and down to the loop again. The mirror has become an ordinary folder, so one
    // mount point is left, and its 1000 bytes count beside those of `data`.
    EXPECT_TRUE(at(*crossed, "sub/loop")->flags().contains(FileNodeFlags::mountPoint));
    EXPECT_TRUE(at(*crossed, "sub/loop")->children().empty());
    EXPECT_EQ(crossed->stats.mountPointCount, 1);
}

// ---------------------------------------------------------------------------
// Failure is not cancellation.

// A fake whose listing of one folder throws what `thrower` throws.
class ThrowingSource final : public testing::ForwardingDirectorySource {
  public:
    ThrowingSource(std::unique_ptr<DirectoryListingSource> inner, std::function<void()> thrower)
        : ForwardingDirectorySource(std::move(inner)), thrower_(std::move(thrower)) {}
    Result<int, DirectoryReadError> openFolderAt(int parent, const std::string& name) override {
        // The folder is opened before the exception is thrown, so its descriptor is lost on the
        // way. That is the one open descriptor the test allows for.
        auto fd = ForwardingDirectorySource::openFolderAt(parent, name);
        if (name == "bad") thrower_();
        return fd;
    }

  private:
    std::function<void()> thrower_;
};

TEST(ScanEngineFailure, AFailureEndsTheScanAsFailedWithItsMessageNotAsCancelled) {
    struct Case {
        const char* label;
        std::function<void()> thrower;
        std::string message;
    };
    // Three kinds of exception: a failed allocation, one with a message of its own, and a thrown
    // number that has no message at all. The last must still end the scan with a text and not
    // escape from a worker thread.
    const std::vector<Case> cases = {
        {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
        {"reader error", [] { throw std::runtime_error("the disk went away"); },
         "the disk went away"},
        {"anything else", [] { throw 42; }, "an internal error"},
    };
    for (const Case& c : cases) {
        FakeDirectorySource fake;
        fake.addFolder("/r", {FakeDirectorySource::folder("bad"), FakeDirectorySource::folder("ok")});
        fake.addFolder("/r/bad", {FakeDirectorySource::file("f", 1)});
        fake.addFolder("/r/ok", {FakeDirectorySource::file("g", 1)});
        auto inner = fake.factory();
        // Holding `c` by reference is fine because the engine ends with the loop's pass, before
        // `cases` goes away.
        ScanEngine engine("/r", optionsWith(4), true, [inner, &c] {
            return std::make_unique<ThrowingSource>(inner(), c.thrower);
        });
        auto result = engine.run();
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error(), ScanError::failed(c.message)) << c.label;
        EXPECT_EQ(result.error().errorDescription(), "The scan failed: " + c.message + ".");
        // The other workers have to stop after a failure too, yet the engine must not report that
        // as a cancel, or callers would take a failed scan for one the user ended.
        EXPECT_FALSE(engine.isCancelled()) << c.label;
        EXPECT_LE(fake.openDescriptors(), 1) << c.label;  // at most the one the throw lost
    }

    // Cancellation stays cancellation.
    FakeDirectorySource fake;
    fake.addFolder("/r", {FakeDirectorySource::folder("ok")});
    fake.addFolder("/r/ok", {});
    ScanEngine engine("/r", optionsWith(2), true, fake.factory());
    engine.cancel();
    auto result = engine.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ScanError::cancelled());
}

}  // namespace
}  // namespace tarnwick
