/*
 * Compares what a `RemovedNodes` set says of a scanned tree with a reference, and makes the
 * changes on the disk that such a comparison needs. `expectSameFigures` sets the old tree against
 * a fresh scan and matches nodes by path, since the two trees share none; `expectSameReadings`
 * asks two sets about the same nodes of one tree. `moveAway` and `emptyAway` change the disk and
 * the set in step, so a fresh scan belongs after them and before the comparison.
 */
#include "Support/TreeOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Reclaim/EmptiedNames.h"

namespace tarnwick::testing {

void expectSameFigures(const NodeRef& tree, const RemovedNodes& removed, const NodeRef& fresh,
                       const RemovedNodes& freshLeftOut, const std::string& label) {
    // Counts the nodes that were compared in full, so that a walk which compares nothing cannot
    // pass.
    std::size_t compared = 0;
    fresh->forEachDescendant([&](const FileNode& node) {
        const std::string path = node.path();
        // Matching by path works only when both trees were scanned from the same root path.
        const FileNode* old = tree->node(path);
        // What the fresh side leaves out must be unknown to the old tree or removed from it; its
        // figures are not compared.
        if (freshLeftOut.contains(node)) {
            EXPECT_TRUE(old == nullptr || removed.contains(*old)) << label << ": " << path;
            return false;
        }
        EXPECT_NE(old, nullptr) << label << ": " << path << " is new on the disk";
        // `EXPECT_NE` records a failure but runs on, so the null has to be caught before `old` is
        // used.
        if (old == nullptr) return false;
        // The path was found on the disk, so the set must not count it as removed.
        EXPECT_FALSE(removed.contains(*old)) << label << ": " << path << " reads as moved";
        for (const SizeMode mode : kAllSizeModes)
            EXPECT_EQ(removed.remainingSize(*old, mode), freshLeftOut.remainingSize(node, mode))
                << label << ": " << path << " in mode " << static_cast<int>(mode);
        EXPECT_EQ(removed.remainingFileCount(*old), freshLeftOut.remainingFileCount(node))
            << label << ": files of " << path;
        EXPECT_EQ(removed.remainingDirectoryCount(*old), freshLeftOut.remainingDirectoryCount(node))
            << label << ": folders of " << path;
        const DirectoryMeasurement measured = removed.remainingMeasurement(*old);
        const DirectoryMeasurement expected = freshLeftOut.remainingMeasurement(node);
        EXPECT_EQ(measured, expected) << label << ": measurement of " << path;
        if (!node.isDirectory()) {
            // What the set says of the file's names is what the disk says now.
            EXPECT_EQ(removed.namesNow(*old), freshLeftOut.namesNow(node)) << label << ": names of " << path;
            EXPECT_EQ(removed.isOnlyName(*old), freshLeftOut.isOnlyName(node))
                << label << ": only name " << path;
        }
        if (node.isDirectory()) {
            // The named-files entry agrees with the rows: what the folder
            // frees through files whose names all lie in it.
            const FileTree::NamedFilesHere shown = namedFilesShown(*old, removed);
            const FileTree::NamedFilesHere held = namedFilesShown(node, freshLeftOut);
            EXPECT_EQ(shown.fileCount, held.fileCount) << label << ": named files of " << path;
            EXPECT_EQ(shown.reclaimable, held.reclaimable) << label << ": named bytes of " << path;
        }
        ++compared;
        return true;
    });
    EXPECT_GE(compared, 2u) << label;
    // Nothing that is left in the tree is missing on the disk.
    tree->forEachDescendant([&](const FileNode& node) {
        // The walk over `fresh` cannot notice a node that only the old tree has, so this second
        // walk looks the other way. Removed nodes are passed over because their absence is
        // expected.
        if (removed.contains(node)) return false;
        EXPECT_NE(fresh->node(node.path()), nullptr) << label << ": " << node.path() << " is gone";
        return true;
    });
}

void expectSameReadings(const NodeRef& tree, const RemovedNodes& got, const RemovedNodes& want,
                        const std::string& label) {
    std::size_t compared = 0;
    // Nodes that count as removed are compared too; nothing ends the walk early.
    tree->forEachDescendant([&](const FileNode& node) {
        const std::string path = node.path();
        EXPECT_EQ(got.contains(node), want.contains(node)) << label << ": " << path;
        for (const SizeMode mode : kAllSizeModes)
            EXPECT_EQ(got.remainingSize(node, mode), want.remainingSize(node, mode))
                << label << ": " << path << " in mode " << static_cast<int>(mode);
        EXPECT_EQ(got.remainingFileCount(node), want.remainingFileCount(node)) << label << ": files of " << path;
        EXPECT_EQ(got.remainingDirectoryCount(node), want.remainingDirectoryCount(node))
            << label << ": folders of " << path;
        const FileTree::NamedFilesHere gotHeld = got.namedFilesHeldAgain(node);
        const FileTree::NamedFilesHere wantHeld = want.namedFilesHeldAgain(node);
        EXPECT_EQ(gotHeld.fileCount, wantHeld.fileCount) << label << ": files held again at " << path;
        EXPECT_EQ(gotHeld.reclaimable, wantHeld.reclaimable) << label << ": bytes held again at " << path;
        EXPECT_EQ(got.namesNow(node), want.namesNow(node)) << label << ": names of " << path;
        EXPECT_EQ(got.isOnlyName(node), want.isOnlyName(node)) << label << ": only name " << path;
        ++compared;
        return true;
    });
    EXPECT_GE(compared, 1u) << label;
    // Equality of the sets comes on top of the readings, as two sets could give the same figures
    // and still hold different nodes.
    EXPECT_TRUE(got == want) << label << ": the sets hold other nodes or counted other names";
}

void moveAway(const std::string& base, const std::vector<std::string>& items,
              const std::function<NodeRef(const std::string&)>& lookup, const std::string& bin,
              RemovedNodes& removed) {
    int count = 0;
    for (const std::string& item : items) {
        const std::string from = base + "/" + item;
        if (NodeRef node = lookup(from)) removed.insert(node);
        // Numbered names keep items of the same name apart: "a/x" and "b/x" become "1" and "2".
        // The numbering starts again with each call.
        const std::string to = bin + "/" + std::to_string(++count);
        // `rename` cannot cross file systems, so `bin` must be on the same one as `base`. A failed
        // `ASSERT_EQ` leaves only this function; the caller runs on with the remaining items
        // unmoved.
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << item;
    }
}

void emptyAway(const std::string& bin, const NodeRef& root, RemovedNodes& removed) {
    // The deletion must come first, because the names are counted from the disk as it is then. The
    // folder `bin` itself stays.
    for (const auto& entry : std::filesystem::directory_iterator(bin))
        std::filesystem::remove_all(entry.path());
    (void)removed.countNames(namesCountedAgain(root, removed, {}));
}

}  // namespace tarnwick::testing
