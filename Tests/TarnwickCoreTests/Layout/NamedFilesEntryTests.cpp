// A folder that frees files through several names of their own: in the
// reclaimable mode every layout shows those files as one more entry, sized
// by what the folder counts for them, so that a level adds up to its folder.
// Checked on real hard links made at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TarnwickCore/Layout/IcicleLayout.h"
#include "TarnwickCore/Layout/RankedLayout.h"
#include "TarnwickCore/Layout/SunburstLayout.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick {
namespace {

using testing::TempDir;

std::int64_t blocksAt(const std::string& path) {
    struct stat sb {};
    EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << path;
    return static_cast<std::int64_t>(sb.st_blocks) * 512;
}

// Videos holds two files with both names inside it (one name each in the
// folder itself, the other in its subfolder or beside it), a plain file, and
// a subfolder holding both names of a third file, which that subfolder frees.
class NamedFilesEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.allocated("Videos/trip.mkv", 400'000);
        dir_.hardlink("Videos/trip.mkv", "Videos/best/trip.mkv");
        dir_.allocated("Videos/talk.mkv", 120'000);
        dir_.hardlink("Videos/talk.mkv", "Videos/talk copy.mkv");
        dir_.allocated("Videos/plain.mkv", 60'000);
        dir_.allocated("Videos/pair/a.bin", 40'000);
        dir_.hardlink("Videos/pair/a.bin", "Videos/pair/b.bin");
        ScanEngine engine(dir_.path(), ScanOptions{}, true);
        auto result = engine.run();
        ASSERT_TRUE(result.ok());
        root_ = result->root;
        videos_ = NodeRef(root_, root_->node(dir_ / "Videos"));
        ASSERT_NE(videos_, nullptr);
    }
    std::int64_t bytes(const std::string& relative) const { return blocksAt(dir_ / relative); }
    // What Videos frees through its own two files.
    std::int64_t heldBytes() const { return bytes("Videos/trip.mkv") + bytes("Videos/talk.mkv"); }

    TempDir dir_;
    NodeRef root_;
    NodeRef videos_;
};

TEST_F(NamedFilesEntry, TheTreeIndexesFilesByTheFolderHoldingAllTheirNames) {
    const FileTree& tree = *root_->tree();
    const FileTree::NamedFilesHere here = tree.namedFilesHeldBy(videos_.get());
    EXPECT_EQ(here.fileCount, 2);
    EXPECT_EQ(here.reclaimable, heldBytes());
    // The subfolder holding both names of its file counts it; the root and a
    // folder holding one name count nothing.
    const FileNode* pair = root_->node(dir_ / "Videos/pair");
    EXPECT_EQ(tree.namedFilesHeldBy(pair).fileCount, 1);
    EXPECT_EQ(tree.namedFilesHeldBy(root_->node(dir_ / "Videos/best")).fileCount, 0);
    EXPECT_EQ(tree.namedFilesHeldBy(root_.get()).fileCount, 0);
    EXPECT_EQ(tree.namedFilesHeldBy(nullptr).fileCount, 0);

    std::set<std::set<std::string>> groups;
    for (const std::vector<std::string>& names : tree.namedFilePathsHeldBy(videos_.get()))
        groups.insert(std::set<std::string>(names.begin(), names.end()));
    const std::set<std::set<std::string>> expected = {
        {dir_ / "Videos/trip.mkv", dir_ / "Videos/best/trip.mkv"},
        {dir_ / "Videos/talk.mkv", dir_ / "Videos/talk copy.mkv"}};
    EXPECT_EQ(groups, expected);
    for (const FileTree::LinkGroup& group : tree.linkGroups()) EXPECT_NE(group.holder, nullptr);
}

TEST_F(NamedFilesEntry, SizedChildrenAddUpToTheFolderOnlyInTheReclaimableMode) {
    const std::vector<SizedChild> children =
        sizedChildren(*videos_, SizeMode::reclaimable, RemovedNodes::none());
    std::int64_t sum = bytes("Videos");  // the folder's own blocks are never a cell
    int entries = 0;
    for (const SizedChild& child : children) {
        sum += child.value;
        if (!child.namedFiles) continue;
        ++entries;
        EXPECT_EQ(child.node, videos_.get());
        EXPECT_EQ(child.value, heldBytes());
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(sum, videos_->reclaimableSize());
    EXPECT_TRUE(
        std::is_sorted(children.begin(), children.end(),
                       [](const SizedChild& a, const SizedChild& b) { return a.value > b.value; }));
    for (SizeMode mode : {SizeMode::apparent, SizeMode::allocated})
        for (const SizedChild& child : sizedChildren(*videos_, mode, RemovedNodes::none()))
            EXPECT_FALSE(child.namedFiles);
}

TEST_F(NamedFilesEntry, AFileWithARemovedNameLeavesTheEntry) {
    const NodeRef trip(root_, root_->node(dir_ / "Videos/best/trip.mkv"));
    ASSERT_NE(trip, nullptr);
    const RemovedNodes removed{trip};
    EXPECT_EQ(namedFilesShown(*videos_, removed).fileCount, 1);
    EXPECT_EQ(namedFilesShown(*videos_, removed).reclaimable, bytes("Videos/talk.mkv"));
    EXPECT_EQ(namedFilesShown(*videos_, RemovedNodes{videos_}).fileCount, 0);
    // A removal elsewhere changes nothing.
    const NodeRef plain(root_, root_->node(dir_ / "Videos/plain.mkv"));
    EXPECT_EQ(namedFilesShown(*videos_, RemovedNodes{plain}).fileCount, 2);
}

// Each layout names the entry, sizes it by the folder's held bytes and opens
// nothing inside it.
TEST_F(NamedFilesEntry, EveryLayoutShowsTheEntryAndOpensNothingInsideIt) {
    const RemovedNodes& none = RemovedNodes::none();
    TreemapConfiguration config = TreemapConfiguration::exact();
    config.sizeMode = SizeMode::reclaimable;
    config.maximumDepth = 4;
    const std::vector<TreemapItem> cells =
        TreemapLayout::layout(videos_, {0, 0, 800, 600}, config, none);
    const auto named =
        std::find_if(cells.begin(), cells.end(), [](const TreemapItem& i) { return i.namedFiles; });
    ASSERT_NE(named, cells.end());
    EXPECT_EQ(named->value, heldBytes());
    EXPECT_EQ(named->node.get(), videos_.get());
    EXPECT_EQ(TreemapLayout::hitTest(cells, named->rect.center())->namedFiles, true);
    for (const TreemapItem& item : cells)
        EXPECT_FALSE(item.depth > 0 && named->rect.contains(item.rect.center())) << item.id;
    // Pair is opened, and shows its own entry one level down.
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(),
                            [](const TreemapItem& i) { return i.namedFiles; }),
              2);

    const std::vector<SunburstLayout::Arc> arcs = SunburstLayout::layout(
        videos_, {0, 0, 600, 600}, SizeMode::reclaimable, SunburstLayout::Options{}, none);
    const auto arc = std::find_if(arcs.begin(), arcs.end(),
                                  [](const auto& a) { return a.namedFiles && a.depth == 1; });
    ASSERT_NE(arc, arcs.end());
    EXPECT_DOUBLE_EQ(
        arc->fraction * static_cast<double>(videos_->reclaimableSize() - bytes("Videos")),
        static_cast<double>(heldBytes()));
    for (const auto& a : arcs)
        EXPECT_FALSE(a.depth == 2 && a.startAngle >= arc->startAngle &&
                     a.endAngle <= arc->endAngle);

    const std::vector<IcicleLayout::Item> rows = IcicleLayout::layout(
        videos_, {0, 0, 800, 600}, SizeMode::reclaimable, IcicleLayout::Options{}, none);
    const auto bar = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& i) { return i.namedFiles && i.depth == 1; });
    ASSERT_NE(bar, rows.end());
    EXPECT_EQ(IcicleLayout::hitTest(bar->rect.center(), rows)->namedFiles, true);
    for (const auto& i : rows)
        EXPECT_FALSE(i.depth == 2 && i.rect.minX() >= bar->rect.minX() &&
                     i.rect.maxX() <= bar->rect.maxX());

    const std::vector<RankedLayout::Row> ranked = RankedLayout::topItems(
        videos_, 50, SizeMode::reclaimable, RankedLayout::Mode::immediateChildren, none);
    const auto entry =
        std::find_if(ranked.begin(), ranked.end(), [](const auto& r) { return r.namedFiles; });
    ASSERT_NE(entry, ranked.end());
    EXPECT_EQ(entry->size, heldBytes());
    EXPECT_EQ(entry->id, nullptr);
    for (RankedLayout::Mode mode :
         {RankedLayout::Mode::largestFiles, RankedLayout::Mode::largestFolders})
        for (const auto& row :
             RankedLayout::topItems(videos_, 50, SizeMode::reclaimable, mode, none))
            EXPECT_FALSE(row.namedFiles);
}

}  // namespace
}  // namespace tarnwick
