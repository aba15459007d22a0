/*
 * Checks how folders synced by a cloud service are found under a home folder and how much local
 * space their files take. Discovery runs on two callbacks, an existence test and a folder listing,
 * so a fake set of paths can stand for the disk; one case uses a real temporary folder instead.
 * Roots are then matched against paths by whole components, the deepest root winning. Last, a
 * scanned tree and a list of roots are turned into a summary whose items, count and bytes must
 * agree with each other.
 */
#include "TarnwickCore/Reclaim/CloudStorage.h"

#include <gtest/gtest.h>

#include <set>

#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Scan/DirectoryReader.h"
#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {
namespace {

using testing::FileOptions;
using testing::TempDir;
using testing::TreeBuilder;

// A fake file system for discovery: the paths that exist and the names a
// listing of the CloudStorage folder gives.
struct FakeCloudFolders {
    // Full paths. Discovery asks about the two base folders and about each listed child, so a name
    // that stands in `names` but has no path here gives no root.
    std::set<std::string> existing;
    std::vector<std::string> names;
    int listings = 0;

    // Both callbacks capture `this`, so the fake must outlive them. They read the members at call
    // time, which lets a test change `existing` between two searches.
    SyncedRoots::FileExists exists() {
        return [this](const std::string& path) { return existing.contains(path); };
    }
    SyncedRoots::SubdirectoryNames listing() {
        return [this](const std::string&) {
            // Counted so that a test can show that no listing was asked for.
            ++listings;
            return names;
        };
    }
};

// The two paths below repeat this home in full instead of being built from it. They pin the exact
// places discovery looks in, so a change here must be made there too.
constexpr const char* kHome = "/home/ann";
constexpr const char* kICloud = "/home/ann/Library/Mobile Documents/com~apple~CloudDocs";
constexpr const char* kCloudStorage = "/home/ann/Library/CloudStorage";

TEST(CloudProvider, RawValuesAndNames) {
    const struct {
        CloudProvider provider;
        const char* raw;
        const char* display;
    } cases[] = {
        {CloudProvider::iCloudDrive, "iCloudDrive", "iCloud Drive"},
        {CloudProvider::dropbox, "dropbox", "Dropbox"},
        {CloudProvider::oneDrive, "oneDrive", "OneDrive"},
        {CloudProvider::googleDrive, "googleDrive", "Google Drive"},
        {CloudProvider::other, "other", "File Provider"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.provider), c.raw);
        EXPECT_EQ(displayName(c.provider), c.display);
        EXPECT_EQ(cloudProviderFromRawValue(c.raw), c.provider);
    }
    // Parsing is exact: "Dropbox" is the display name, while the raw value is "dropbox". An
    // unknown or empty text gives no provider and does not fall back to `other`.
    EXPECT_EQ(cloudProviderFromRawValue("Dropbox"), std::nullopt);
    EXPECT_EQ(cloudProviderFromRawValue(""), std::nullopt);
}

// The order ignores case: box-box, dropbox, googledrive-a, onedrive-personal. By plain bytes the
// lowercase "dropbox" would come last. The iCloud folder stands before them, outside this order.
TEST(SyncedRootsDiscover, OrdersProvidersAndDropsHiddenAndDuplicateNames) {
    FakeCloudFolders fake;
    fake.existing = {kICloud, kCloudStorage};
    fake.names = {"GoogleDrive-a", "dropbox", "Box-Box", ".hidden", "OneDrive-Personal",
                  "dropbox",       "",        ".",       ".."};
    // Each listed name exists here, the hidden, empty and dot names too. What is absent from the
    // result was therefore dropped for its name or as a repeat, and not because its path was
    // missing.
    for (const auto& name : fake.names)
        fake.existing.insert(std::string(kCloudStorage) + "/" + name);

    const auto roots = SyncedRoots::discover(kHome, fake.exists(), fake.listing());
    const std::vector<SyncedRoot> expected = {
        {CloudProvider::iCloudDrive, kICloud},
        {CloudProvider::other, std::string(kCloudStorage) + "/Box-Box"},
        {CloudProvider::dropbox, std::string(kCloudStorage) + "/dropbox"},
        {CloudProvider::googleDrive, std::string(kCloudStorage) + "/GoogleDrive-a"},
        {CloudProvider::oneDrive, std::string(kCloudStorage) + "/OneDrive-Personal"},
    };
    EXPECT_EQ(roots, expected);
}

TEST(SyncedRootsDiscover, MissingFoldersGiveFewerRoots) {
    FakeCloudFolders fake;
    fake.names = {"Dropbox"};
    EXPECT_TRUE(SyncedRoots::discover(kHome, fake.exists(), fake.listing()).empty());
    // The folder's existence is tested first; without it the listing callback is never called,
    // even though the fake has a name to give.
    EXPECT_EQ(fake.listings, 0) << "no listing without a CloudStorage folder";

    fake.existing = {kICloud};
    EXPECT_EQ(SyncedRoots::discover(kHome, fake.exists(), fake.listing()),
              (std::vector<SyncedRoot>{{CloudProvider::iCloudDrive, kICloud}}));

    // A listed name whose folder does not exist is not a root.
    fake.existing = {kCloudStorage};
    EXPECT_TRUE(SyncedRoots::discover(kHome, fake.exists(), fake.listing()).empty());
}

// Both names are "dropbox-b" in lowercase, so the tie is broken by bytes, where 'D' (0x44) comes
// before 'd' (0x64). The listing gives them the other way round, so a sort that just kept the
// input order would fail.
TEST(SyncedRootsDiscover, EqualLowercasedNamesKeepByteOrder) {
    FakeCloudFolders fake;
    fake.existing = {kCloudStorage};
    fake.names = {"dropbox-b", "Dropbox-B", "OneDrive"};
    for (const auto& name : fake.names)
        fake.existing.insert(std::string(kCloudStorage) + "/" + name);
    const auto roots = SyncedRoots::discover(kHome, fake.exists(), fake.listing());
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].path, std::string(kCloudStorage) + "/Dropbox-B");
    EXPECT_EQ(roots[1].path, std::string(kCloudStorage) + "/dropbox-b");
    EXPECT_EQ(roots[2].provider, CloudProvider::oneDrive);
}

// One real folder is set beside a hidden folder, a plain file and a link that leads to a folder.
// The listing drops the last three, so a link does not count even when its target would.
TEST(SyncedRootsDiscover, LiveListingTakesRealFoldersOnly) {
    TempDir dir;
    const std::string storage = dir / "Library/CloudStorage";
    dir.mkdir("Library/CloudStorage/Dropbox");
    dir.mkdir("Library/CloudStorage/.Trash");
    dir.write("Library/CloudStorage/GoogleDrive-file", "x");
    dir.symlink(dir / "Library/CloudStorage/Dropbox", "Library/CloudStorage/OneDrive-link");

    // The listing gives bare names, not paths, and a folder that does not exist gives an empty
    // list instead of an error.
    EXPECT_EQ(SyncedRoots::liveSubdirectoryNames(storage), std::vector<std::string>{"Dropbox"});
    EXPECT_TRUE(SyncedRoots::liveSubdirectoryNames(dir / "missing").empty());

    // No listing is passed, so discovery reads the disk by itself. The iCloud folder was not
    // created, which leaves Dropbox as the one root.
    const auto roots = SyncedRoots::discover(
        dir.path(), [](const std::string& path) { return PathMetadata::lstat(path).has_value(); });
    EXPECT_EQ(roots, (std::vector<SyncedRoot>{{CloudProvider::dropbox, storage + "/Dropbox"}}));
    // This system has no file-provider mechanism: nothing counts as synced.
    EXPECT_TRUE(SyncedRoots::discoverOnThisSystem(dir.path()).empty());
}

TEST(SyncedRoots, PathsAndComponents) {
    // `components` is what the standardized form splits into. The root and the empty path both
    // have none, yet they stay different as texts: "" does not become "/". A ".." at the root has
    // nothing to remove, so "/../a" gives "/a".
    const struct {
        const char* path;
        const char* standardized;
        std::vector<std::string> components;
    } cases[] = {
        {"/", "/", {}},
        {"", "", {}},
        {"/a/b/", "/a/b", {"a", "b"}},
        {"//a///b", "/a/b", {"a", "b"}},
        {"/a/./b/../c", "/a/c", {"a", "c"}},
        {"/../a", "/a", {"a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standardizedPath(c.path), c.standardized) << c.path;
        EXPECT_EQ(SyncedRoots::pathComponents(c.standardized), c.components) << c.path;
    }
    // Splitting skips empty pieces by itself, so repeated and trailing slashes do no harm even in
    // a path that was not standardized.
    EXPECT_EQ(SyncedRoots::pathComponents("//a///b/"), (std::vector<std::string>{"a", "b"}));
}

// "/c/outer/inner/file" lies in both roots; the inner one has three components against two and
// wins, although the outer one is listed first.
TEST(SyncedRoots, DeepestRootWinsAndComponentsMatchExactly) {
    const std::vector<SyncedRoot> roots = {
        {CloudProvider::other, "/c/outer"},
        {CloudProvider::dropbox, "/c/outer/inner/"},
        {CloudProvider::oneDrive, "//c//outer"},  // same depth as the first: loses
    };
    const auto prepared = SyncedRoots::prepare(roots);
    // "/c/outerx" begins with the text "/c/outer" but its second component differs, and so does
    // "Outer" by case. A root contains itself, as "/c/outer/inner" shows, but not its parent "/c".
    const struct {
        const char* path;
        std::optional<CloudProvider> provider;
    } cases[] = {
        {"/c/outer/file", CloudProvider::other},
        {"/c/outer/inner/file", CloudProvider::dropbox},
        {"/c/outer/inner", CloudProvider::dropbox},
        {"/c/outerx/file", std::nullopt},
        {"/c/Outer/file", std::nullopt},
        {"/c", std::nullopt},
    };
    for (const auto& c : cases) {
        const SyncedRoot* root = SyncedRoots::rootContaining(c.path, prepared);
        EXPECT_EQ(root ? std::optional(root->provider) : std::nullopt, c.provider) << c.path;
        EXPECT_EQ(SyncedRoots::contains(c.path, roots), c.provider.has_value()) << c.path;
    }
}

// Each file that must be left out has one property that rules it out. "empty" has blocks but no
// content, "sparse-hole" has content but no blocks, and four more carry a flag.
TEST(CloudEvictionSummary, TakesOnlyLocalFilesInsideRoots) {
    TreeBuilder b("/home/ann");
    const std::string cloud = "Library/CloudStorage/Dropbox/";
    b.file(cloud + "big.mov", 5000, {.allocatedSize = 8192});
    b.file(cloud + "a.txt", 10, {.allocatedSize = 4096});
    b.file(cloud + "b.txt", 20, {.allocatedSize = 4096});
    b.file(cloud + "empty", 0, {.allocatedSize = 4096});
    b.file(cloud + "sparse-hole", 10, {.allocatedSize = 0});
    b.file(cloud + "placeholder", 100, {.allocatedSize = 100, .flags = FileNodeFlags::dataless});
    b.file(cloud + "link", 100, {.allocatedSize = 100, .flags = FileNodeFlags::symlink});
    b.file(cloud + "second-link", 100,
           {.allocatedSize = 100, .flags = FileNodeFlags::hardlinkDuplicate});
    b.file(cloud + "fifo", 100, {.allocatedSize = 100, .flags = FileNodeFlags::special});
    b.folder(cloud + "folder");
    b.file("Library/CloudStorage/Dropbox/inner/deep.bin", 1, {.allocatedSize = 1});
    // The largest file of the tree lies outside the root, so it would top the list if the root
    // were ignored.
    b.file("Videos/huge.mkv", 1'000'000'000);
    const ScanResult scan = b.buildResult();

    const std::vector<SyncedRoot> roots = {
        {CloudProvider::dropbox, "/home/ann/Library/CloudStorage/Dropbox/"}};
    const EvictionSummary summary = CloudEviction::evictableSummary(scan, roots);
    const std::string prefix = "/home/ann/" + cloud;
    // Items come by allocated size, largest first, and the two of 4096 bytes by path. The size is
    // the allocated one: big.mov counts 8192, not its 5000 bytes of content.
    const std::vector<EvictableItem> expected = {
        {prefix + "big.mov", "big.mov", 8192, CloudProvider::dropbox},
        {prefix + "a.txt", "a.txt", 4096, CloudProvider::dropbox},
        {prefix + "b.txt", "b.txt", 4096, CloudProvider::dropbox},
        {prefix + "inner/deep.bin", "deep.bin", 1, CloudProvider::dropbox},
    };
    EXPECT_EQ(summary.items, expected);
    EXPECT_EQ(summary.itemCount, 4);
    EXPECT_EQ(summary.bytes, 8192 + 4096 + 4096 + 1);
    // This takes a node and not a scan, and must give the same sum. Started at the folder "inner"
    // it gives 1, so a start below the root still counts as inside it.
    EXPECT_EQ(CloudEviction::evictableAllocatedBytes(*scan.root, roots), summary.bytes);
    EXPECT_EQ(CloudEviction::evictableAllocatedBytes(
                  *testing::nodeAt(scan.root, "Library/CloudStorage/Dropbox/inner"), roots),
              1);

    EXPECT_EQ(CloudEviction::evictableSummary(scan, {}), EvictionSummary::empty());
}

// y (20 bytes) comes before x (10 bytes). It lies in both roots and takes the provider of the
// inner one.
TEST(CloudEvictionSummary, InnerRootGivesTheProvider) {
    TreeBuilder b("/c");
    b.file("outer/x", 10);
    b.file("outer/inner/y", 20);
    const ScanResult scan = b.buildResult();
    const auto summary = CloudEviction::evictableSummary(
        scan, {{CloudProvider::other, "/c/outer"}, {CloudProvider::googleDrive, "/c/outer/inner"}});
    ASSERT_EQ(summary.items.size(), 2u);
    EXPECT_EQ(summary.items[0].path, "/c/outer/inner/y");
    EXPECT_EQ(summary.items[0].provider, CloudProvider::googleDrive);
    EXPECT_EQ(summary.items[1].provider, CloudProvider::other);
}

TEST(EvictionSummary, Texts) {
    EXPECT_EQ(EvictionSummary::upperBoundAmount(0), "Up to 0 bytes");
    EXPECT_EQ(EvictionSummary::upperBoundLabel(0), "Up to 0 bytes in downloaded cloud files");
    // Amounts use powers of ten: 12,300,000,000 / 1,000,000,000 = 12.3 GB.
    EXPECT_EQ(EvictionSummary::upperBoundLabel(12'300'000'000),
              "Up to 12.3 GB in downloaded cloud files");
    // The count and the bytes are derived from the items passed in.
    const EvictionSummary summary({{"/p", "p", 5, CloudProvider::other}});
    EXPECT_EQ(summary.bytes, 5);
    EXPECT_EQ(summary.itemCount, 1);
}

}  // namespace
}  // namespace tarnwick
