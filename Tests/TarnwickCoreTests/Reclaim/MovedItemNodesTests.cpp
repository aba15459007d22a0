// movedItemNodes and emptiedTrashNodes: what a move or an emptying took away,
// found in a scanned tree by what the move found of each item, whatever form
// of the path the request wrote (through a link, through a bind mount), and
// never a file written at the path after the move.
#include "TarnwickCore/Reclaim/FolderNodes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using testing::ChildRun;
using testing::runWithBindMount;
using testing::TempDir;

// A home at real/ reached through the link home -> real.
struct MovedHome {
    TempDir dir;
    std::string real = dir / "real";
    std::string link = dir / "home";
    MovedHome() {
        dir.writeSize("real/.cache/krita/blob", 40'000);
        dir.writeSize("real/Applications/krita.AppImage", 60'000);
        dir.writeSize("real/Documents/notes.txt", 300);
        dir.symlink(real, "home");
    }
    std::string trash(const std::string& home) const { return home + "/.local/share/Trash"; }
};

std::shared_ptr<const ScanResult> scanOf(const std::string& path) {
    ScanOptions options = ScanOptions::defaults();
    options.workerCount = 1;
    auto scanned = DiskScanner().scan(path, options);
    if (!scanned.ok()) return nullptr;
    return std::make_shared<ScanResult>(std::move(scanned).value());
}

// Moves `paths` through the freedesktop move; what it found of each.
std::vector<platform::MovedItem> moved(const std::vector<std::string>& paths, const std::string& trash) {
    std::vector<platform::TrashRequest> request;
    for (const std::string& path : paths) request.push_back({path, std::nullopt});
    std::vector<std::optional<platform::MovedItem>> found;
    const auto results = platform::moveToTrash(request, trash, platform::TrashSystem::real(), {}, &found);
    std::vector<platform::MovedItem> items;
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_TRUE(results[i]) << paths[i] << ": " << (results[i] ? "" : results[i].error());
        EXPECT_TRUE(found[i].has_value()) << paths[i];
        if (found[i]) items.push_back(*found[i]);
    }
    return items;
}

std::vector<std::string> pathsOf(const std::vector<MovedNode>& nodes) {
    std::vector<std::string> paths;
    for (const MovedNode& node : nodes) paths.push_back(node.node->path());
    return paths;
}

TEST(MovedItemNodes, AMoveReachesItsNodesWhateverFormOfTheHomeItsPathsWereWrittenIn) {
    struct Case {
        const char* what;
        bool throughLink;
    };
    for (const Case& c : {Case{"the home by its real path", false}, Case{"the home through a link", true}}) {
        SCOPED_TRACE(c.what);
        MovedHome home;
        const auto scan = scanOf(home.real);
        ASSERT_TRUE(scan);
        const std::string written = c.throughLink ? home.link : home.real;
        const auto items = moved({written + "/.cache/krita", written + "/Applications/krita.AppImage"},
                                 home.trash(written));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].path, home.real + "/.cache/krita");
        EXPECT_TRUE(items[0].isDirectory);
        EXPECT_EQ(items[1].item.size, 60'000);
        const auto nodes = movedItemNodes(*scan->root, items, true);
        EXPECT_EQ(pathsOf(nodes), (std::vector<std::string>{home.real + "/.cache/krita",
                                                             home.real + "/Applications/krita.AppImage"}));
        EXPECT_EQ(nodes.size() == 2 ? nodes[1].item : 0u, 1u);
    }
}

// A tree read after the move began marks a node only when it is the item
// as the move found it.
TEST(MovedItemNodes, ATreeReadAfterTheMoveKeepsWhatWasWrittenAtThePathSince) {
    struct Case {
        const char* what;
        std::int64_t newSize;  // 0: nothing written at the path again
        int newAgeSeconds;     // how much newer the new file's time is
        bool marked;
    };
    const std::vector<Case> cases = {
        {"the scan read the item before it moved", 0, 0, true},
        {"a new file of another size", 70'000, 0, false},
        {"a new file of the same size, written later", 60'000, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovedHome home;
        const std::string path = home.real + "/Applications/krita.AppImage";
        // The item's time as an older download's, so a new file differs.
        const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        const auto before = scanOf(home.real);
        ASSERT_TRUE(before);
        const auto items = moved({path}, home.trash(home.real));
        ASSERT_EQ(items.size(), 1u);
        std::shared_ptr<const ScanResult> tree = before;
        if (c.newSize > 0) {
            home.dir.writeSize("real/Applications/krita.AppImage", c.newSize);
            const timespec later[2] = {{1'600'000'000 + c.newAgeSeconds, 0}, {1'600'000'000 + c.newAgeSeconds, 0}};
            if (c.newAgeSeconds > 0) {
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
            }
            tree = scanOf(home.real);
            ASSERT_TRUE(tree);
        }
        const auto nodes = movedItemNodes(*tree->root, items, false);
        EXPECT_EQ(nodes.size(), c.marked ? 1u : 0u);
        // On the tree of the request itself, no state is compared.
        EXPECT_EQ(movedItemNodes(*before->root, items, true).size(), 1u);
    }
}

// A home scanned through a bind mount: the move names the items by the
// home's path, the tree by the path where the folder is bound; the folders
// are found by their identity. Run in a child with a mount namespace.
TEST(MovedItemNodes, AMoveReachesTheNodesOfAHomeScannedThroughABindMount) {
    MovedHome home;
    home.dir.mkdir("bound");
    const std::string bound = home.dir / "bound";
    const ChildRun run = runWithBindMount(home.real, bound, [&]() -> std::string {
        const auto scan = scanOf(home.real);
        if (!scan) return "the scan failed";
        std::vector<platform::TrashRequest> request{{bound + "/.cache/krita", std::nullopt},
                                                    {bound + "/Documents/notes.txt", std::nullopt}};
        std::vector<std::optional<platform::MovedItem>> found;
        const auto results =
            platform::moveToTrash(request, home.trash(bound), platform::TrashSystem::real(), {}, &found);
        std::vector<platform::MovedItem> items;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (!results[i] || !found[i]) return "the move of " + request[i].path + " failed";
            items.push_back(*found[i]);
        }
        std::vector<std::size_t> unresolved;
        if (!movedItemNodes(*scan->root, items, true, false, &unresolved).empty() || unresolved.size() != 2) {
            return "the paths alone found something";
        }
        const auto nodes = movedItemNodes(*scan->root, items, true);
        const std::vector<std::string> expected{home.real + "/.cache/krita", home.real + "/Documents/notes.txt"};
        if (pathsOf(nodes) != expected) return "found " + std::to_string(nodes.size()) + " nodes";
        return "";
    });
    if (!run.setUp) GTEST_SKIP() << "no bind mount here";
    EXPECT_EQ(run.failure, "");
}

// Emptying the Trash: the tree's entries of files/ and info/ that went, and
// nothing that stayed.
TEST(EmptiedTrashNodes, TheEntriesEmptyingDeletedAreFoundAndTheTrashFoldersStay) {
    MovedHome home;
    const std::string trash = home.trash(home.real);
    (void)moved({home.real + "/.cache/krita", home.real + "/Applications/krita.AppImage"}, trash);
    const auto scan = scanOf(home.real);
    ASSERT_TRUE(scan);
    const auto identities = folderIdentities({trash});
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_TRUE(emptiedTrashNodes(*scan->root, identities).empty());

    const platform::EmptyFolderReport report =
        platform::emptyTrashFolder(trash, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(report.failures.empty());
    std::vector<std::string> gone;
    for (const FileNode* node : emptiedTrashNodes(*scan->root, identities)) gone.push_back(node->path());
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{trash + "/files/krita", trash + "/files/krita.AppImage",
                                              trash + "/info/krita.AppImage.trashinfo",
                                              trash + "/info/krita.trashinfo"}));
}

}  // namespace
}  // namespace tarnwick
