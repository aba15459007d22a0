// FoldersNamedOtherwise: the home's folders that a scanned tree holds under
// another path are found by identity, name the tree's paths inside them by
// the home's path (the innermost folder decides) and read the home's paths
// at the tree's nodes. A link into the scanned folder stands in for a bind
// mount here: a folder written through it is not in the tree as written, and
// has the same identity.
#include "TarnwickCore/Reclaim/FolderNodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TarnwickCore/Scan/DiskScanner.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// real/ is scanned; the home is written link/ann (link -> real) and its cache
// folder link2/ann/.cache (link2 -> real); the documents are written as the
// tree names them.
struct AliasedHome {
    TempDir dir;
    std::string real;
    std::optional<ScanResult> scan;
    FoldersNamedOtherwise::TreeLookup exact;

    AliasedHome() {
        dir.writeSize("real/ann/Videos/film.mkv", 3'000);
        dir.writeSize("real/ann/.cache/thumb.png", 200);
        dir.writeSize("real/ann/Documents/notes.txt", 100);
        dir.writeSize("real/annex/other.bin", 100);
        real = std::filesystem::canonical(dir / "real").string();
        dir.symlink(real, "link");
        dir.symlink(real, "link2");
        ScanOptions options = ScanOptions::defaults();
        options.workerCount = 1;
        auto scanned = DiskScanner().scan(real, options);
        EXPECT_TRUE(scanned.ok());
        if (scanned.ok()) scan.emplace(std::move(scanned).value());
        // The tree's own paths only, as a tree's lookup finds them.
        exact = [this](const std::string& path) -> NodeRef {
            const FileNode* node = scan->root->node(path);
            return node != nullptr ? NodeRef(scan->root, node) : nullptr;
        };
    }
    std::string link(const std::string& relative) const {
        return std::filesystem::canonical(dir.path()).string() + "/" + relative;
    }
    FoldersNamedOtherwise find() const {
        return FoldersNamedOtherwise::find(
            scan->root, {link("link/ann"), link("link2/ann/.cache"), real + "/ann/Documents", "", "relative/ann"},
            exact);
    }
};

TEST(FoldersNamedOtherwise, FindsOnlyTheFoldersTheTreeNamesOtherwiseInnermostFirst) {
    AliasedHome home;
    ASSERT_TRUE(home.scan);
    const FoldersNamedOtherwise folders = home.find();
    ASSERT_EQ(folders.folders().size(), 2u);
    EXPECT_EQ(folders.folders()[0].written, home.link("link2/ann/.cache"));
    EXPECT_EQ(folders.folders()[0].node->path(), home.real + "/ann/.cache");
    EXPECT_EQ(folders.folders()[1].written, home.link("link/ann"));
    EXPECT_EQ(folders.folders()[1].node->path(), home.real + "/ann");
}

TEST(FoldersNamedOtherwise, NamesTheTreesPathsByTheInnermostFolderAsWritten) {
    AliasedHome home;
    ASSERT_TRUE(home.scan);
    const FoldersNamedOtherwise folders = home.find();
    const struct {
        std::string tree;
        std::optional<std::string> written;
    } cases[] = {
        {home.real + "/ann/Videos/film.mkv", home.link("link/ann/Videos/film.mkv")},
        {home.real + "/ann", home.link("link/ann")},
        {home.real + "/ann/.cache/thumb.png", home.link("link2/ann/.cache/thumb.png")},
        {home.real + "/ann/.cache", home.link("link2/ann/.cache")},
        // The documents lie inside the home all the same.
        {home.real + "/ann/Documents/notes.txt", home.link("link/ann/Documents/notes.txt")},
        // A sibling that shares the folder's first letters, and a path above it.
        {home.real + "/annex/other.bin", std::nullopt},
        {home.real, std::nullopt},
    };
    for (const auto& each : cases) EXPECT_EQ(folders.writtenPath(each.tree), each.written) << each.tree;
}

TEST(FoldersNamedOtherwise, ReadsTheHomesPathsAtTheTreesNodes) {
    AliasedHome home;
    ASSERT_TRUE(home.scan);
    const FoldersNamedOtherwise::TreeLookup lookup = home.find().lookupThrough(home.exact);
    const NodeRef film = lookup(home.link("link/ann/Videos/film.mkv"));
    ASSERT_TRUE(film);
    EXPECT_EQ(film->path(), home.real + "/ann/Videos/film.mkv");
    const NodeRef cache = lookup(home.link("link2/ann/.cache"));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->path(), home.real + "/ann/.cache");
    EXPECT_FALSE(lookup(home.link("link/ann/Videos/gone.mkv")));
    EXPECT_FALSE(lookup(home.link("link/annex/other.bin")));
    // The tree's own paths read as before.
    EXPECT_TRUE(lookup(home.real + "/annex/other.bin"));
}

TEST(FoldersNamedOtherwise, AFolderTheTreeNamesAsWrittenIsNoneOfThem) {
    AliasedHome home;
    ASSERT_TRUE(home.scan);
    const FoldersNamedOtherwise folders =
        FoldersNamedOtherwise::find(home.scan->root, {home.real + "/ann", home.real + "/ann/.cache"}, home.exact);
    EXPECT_TRUE(folders.isEmpty());
    EXPECT_EQ(folders.writtenPath(home.real + "/ann/Videos/film.mkv"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
