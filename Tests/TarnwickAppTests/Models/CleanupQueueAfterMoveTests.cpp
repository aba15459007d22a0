// CleanupQueue after a move: a queued folder counts only what stayed in it,
// and nothing in the Trash (moved there since the scan, or found in a Trash
// folder by the scan) is queued again.
#include "Tarnwick/Models/CleanupQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TreeBuilder.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

using testing::nodeAt;
using testing::TreeBuilder;

constexpr std::int64_t kMiB = 1024 * 1024;

// A home with a Downloads folder (a 40 MiB image, a 16 KiB note and a
// folder of 1 MiB) and a Trash folder holding an old film.
NodeRef smallHome() {
    TreeBuilder builder("/home/u");
    builder.file("Downloads/distro.iso", 40 * kMiB);
    builder.file("Downloads/notes.txt", 16 * 1024);
    builder.file("Downloads/photos/beach.jpg", kMiB);
    builder.file(".local/share/Trash/files/film.mkv", 200 * kMiB);
    builder.file("Documents/letter.txt", 4096);
    return builder.build();
}

std::string bytes(std::int64_t value) { return ByteFormatter::string(value, "0 bytes"); }

TEST(CleanupQueueAfterMove, TheSummaryCountsWhatStaysInTheQueuedItems) {
    const NodeRef home = smallHome();
    struct Case {
        const char* what;
        std::vector<std::string> queued;
        std::vector<std::string> moved;
        std::int64_t freed;
    };
    const std::vector<Case> cases = {
        {"nothing moved", {"Downloads"}, {}, 41 * kMiB + 16 * 1024},
        {"a file inside the queued folder", {"Downloads"}, {"Downloads/distro.iso"}, kMiB + 16 * 1024},
        {"a file deeper inside it", {"Downloads"}, {"Downloads/photos/beach.jpg"}, 40 * kMiB + 16 * 1024},
        {"the queued folder itself", {"Downloads"}, {"Downloads"}, 0},
        {"a folder above a queued file", {"Downloads/notes.txt", "Documents/letter.txt"}, {"Downloads"}, 4096},
        {"one of two queued files", {"Downloads/notes.txt", "Downloads/distro.iso"}, {"Downloads/distro.iso"},
         16 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeList queue;
        for (const std::string& path : c.queued) queue.push_back(nodeAt(home, path));
        RemovedNodes removed;
        for (const std::string& path : c.moved) removed.insert(nodeAt(home, path));
        const std::vector<std::string> paths = QueueContents::deduplicatedPathsOf(queue, {});
        EXPECT_EQ(QueueContents::sizeSummaryOf(queue, {}, removed, paths), bytes(c.freed));
    }
}

// Two queued folders that hold the two names of a film between them free it
// together, until one of its names goes to the Trash: that name keeps the
// file there, so moving the queue frees none of it, as the same queue reads
// after a fresh scan (the film's one name left in the tree has another).
TEST(CleanupQueueAfterMove, AFileThatLostANameToTheTrashIsNotFreedTogether) {
    TreeBuilder builder("/home/u");
    builder.file("A/films/film.mkv", 40 * kMiB)->setLinkCount(2);
    builder.file("B/film.mkv", 40 * kMiB, {.flags = FileNodeFlags::hardlinkDuplicate})->setLinkCount(2);
    builder.file("A/notes.txt", kMiB);
    builder.file("B/photo.jpg", kMiB);
    builder.linkGroup(40 * kMiB, {"A/films/film.mkv", "B/film.mkv"});
    const NodeRef home = builder.build();
    const NodeList queue{nodeAt(home, "A"), nodeAt(home, "B")};
    const std::vector<std::string> paths = QueueContents::deduplicatedPathsOf(queue, {});
    // Before any move the queue frees the film with the rest.
    ASSERT_EQ(QueueContents::sizeSummaryOf(queue, {}, RemovedNodes{}, paths), bytes(42 * kMiB));
    const struct {
        const char* what;
        const char* moved;
    } cases[] = {
        {"the name carrying its bytes", "A/films/film.mkv"},
        {"its other name", "B/film.mkv"},
        {"the folder holding a name", "A/films"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RemovedNodes removed{nodeAt(home, c.moved)};
        EXPECT_EQ(QueueContents::sizeSummaryOf(queue, {}, removed, paths), bytes(2 * kMiB));
    }
}

// The inspector's toggle, the context menu and the Delete key all queue a
// node through `enqueue`, which skips what is in the Trash already, as the
// intake of paths does.
TEST(CleanupQueueAfterMove, NothingInTheTrashIsQueuedAgain) {
    const NodeRef home = smallHome();
    struct Case {
        const char* what;
        std::string node;
        bool queued;
    };
    const std::vector<Case> cases = {
        {"a moved file", "Downloads/distro.iso", false},
        {"a file inside a moved folder", "Downloads/photos/beach.jpg", false},
        {"a file in a Trash folder", ".local/share/Trash/files/film.mkv", false},
        {"a Trash folder itself", ".local/share/Trash", false},
        {"a file that stayed", "Downloads/notes.txt", true},
        {"the folder that held what moved", "Downloads", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanupQueue queue([home] { return home; });
        queue.setTrashFolders({nodeAt(home, ".local/share/Trash")});
        queue.recordMoved({}, {nodeAt(home, "Downloads/distro.iso"), nodeAt(home, "Downloads/photos")});
        ASSERT_FALSE(queue.isPruning());
        const NodeRef node = nodeAt(home, c.node);
        EXPECT_EQ(queue.isInTrash(*node), !c.queued);
        queue.enqueue(node);
        EXPECT_EQ(queue.isQueued(*node), c.queued);
        EXPECT_EQ(queue.queue().size(), c.queued ? 1u : 0u);
    }
}

// The Trash folders found for a tree are told once, and a new set replaces
// the old one.
TEST(CleanupQueueAfterMove, TheTrashFoldersAreToldWhenTheyChange) {
    const NodeRef home = smallHome();
    CleanupQueue queue([home] { return home; });
    int told = 0;
    QObject::connect(&queue, &CleanupQueue::trashFoldersChanged, [&told] { ++told; });
    const NodeRef trash = nodeAt(home, ".local/share/Trash");
    queue.setTrashFolders({trash});
    queue.setTrashFolders({trash});
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(queue.isInTrashFolder(*nodeAt(home, ".local/share/Trash/files/film.mkv")));
    EXPECT_FALSE(queue.isInTrashFolder(*nodeAt(home, ".local/share")));
    queue.setTrashFolders({});
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(queue.isInTrashFolder(*nodeAt(home, ".local/share/Trash/files/film.mkv")));
}

}  // namespace
}  // namespace tarnwick
