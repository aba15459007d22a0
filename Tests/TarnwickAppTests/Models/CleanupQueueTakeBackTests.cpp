// CleanupQueue: what came back from the Trash leaves the removed set, and
// so does the set's shared copy that the pictures, the lists and Space
// Savers read; a new file that took the inode number of a deleted one does
// not bring it back, nor does anything that Empty Trash deleted; and a move
// answered while the take-back is looked for is kept.
#include "Tarnwick/Models/CleanupQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// A scanned home with a film and an application's cache folder, its Trash
// inside it, and a queue over the scanned tree.
class TakeBackHome {
  public:
    TakeBackHome() {
        // The home's Trash is the data folder's: inside the home here.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home() + "/.local/share"));
        dir_.allocated("home/Videos/film.mkv", 400'000);
        dir_.allocated("home/Videos/notes.txt", 5'000);
        dir_.allocated("home/Cache/app/blob", 100'000);
        dir_.mkdir("home/.local/share/Trash/files");
        dir_.mkdir("home/.local/share/Trash/info");
        ScanEngine engine(home(), ScanOptions(), true);
        auto scanned = engine.run();
        EXPECT_TRUE(scanned.ok());
        if (scanned.ok()) root_ = scanned->root;
    }

    ~TakeBackHome() { qputenv("XDG_DATA_HOME", dataHome_); }

    std::string home() const { return dir_ / "home"; }
    std::string trash() const { return home() + "/.local/share/Trash"; }
    std::string at(const std::string& relative) const { return home() + "/" + relative; }
    NodeRef node(const std::string& relative) const {
        const FileNode* found = root_ ? root_->node(at(relative)) : nullptr;
        return found != nullptr ? NodeRef(root_, found) : nullptr;
    }
    CleanupQueue& queue() { return queue_; }

    // Moves the item to the Trash for real and records the move's answer as
    // the application does; answers where it landed.
    std::string move(const std::string& relative) {
        EXPECT_EQ(platform::homeTrashFolder(home()), trash());
        const TrashOutcome outcome = TrashService(home()).moveToTrash(at(relative));
        EXPECT_TRUE(outcome.succeeded()) << relative;
        CleanupQueue::MovedBatch batch{{FileURL{at(relative), outcome.moved && outcome.moved->isDirectory}},
                                       {outcome.moved},
                                       root_->scanSerial()};
        bool recorded = false;
        queue_.recordMovedBatch(std::move(batch), {}, [&] { recorded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorded; }, 10'000));
        return outcome.trashedTo.value_or("");
    }
    // Waits for `call` to run the completion it is given.
    static void await(const std::function<void(std::function<void()>)>& call) {
        bool done = false;
        call([&] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10'000));
    }
    // Empties the Trash as Empty Trash does, then tells the queue.
    void emptyTrash() {
        const auto report =
            platform::emptyTrashFolder(trash(), std::chrono::steady_clock::now() + std::chrono::seconds(30));
        EXPECT_TRUE(report.failures.empty());
        await([&](std::function<void()> done) { queue_.forgetEmptiedMoves({trash()}, std::move(done)); });
    }

  private:
    QByteArray dataHome_ = qgetenv("XDG_DATA_HOME");
    TempDir dir_;
    NodeRef root_;
    CleanupQueue queue_{[this] { return root_; }};
};

void putBack(const std::string& trashed, const std::string& path) {
    ASSERT_EQ(std::rename(trashed.c_str(), path.c_str()), 0) << path;
}

// A new file that the file system gives the moved one's inode number:
// another name of the moved file keeps its inode once the Trash's name is
// deleted, then it is cut to 4 KiB and given the moved path.
void newFileWithItsInode(const std::string& trashed, const std::string& path) {
    const std::string kept = path + ".kept";
    ASSERT_EQ(::link(trashed.c_str(), kept.c_str()), 0);
    ASSERT_EQ(::unlink(trashed.c_str()), 0);
    ASSERT_EQ(::truncate(kept.c_str(), 4096), 0);
    // A time of its own, as a new file has.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(kept.c_str(), path.c_str()), 0);
}

TEST(CleanupQueueTakeBack, WhatCameBackLeavesTheSetAndItsSharedCopy) {
    struct Case {
        const char* what;
        std::string moved;
        // What happens to the item after its move: `trashed` is where it lies.
        std::function<void(TakeBackHome& home, const std::string& trashed)> meanwhile;
        bool back;
    };
    const std::vector<Case> cases = {
        {"a file put back", "Videos/film.mkv",
         [](TakeBackHome& h, const std::string& trashed) { putBack(trashed, h.at("Videos/film.mkv")); }, true},
        {"a folder put back and written into since", "Cache/app",
         [](TakeBackHome& h, const std::string& trashed) {
             putBack(trashed, h.at("Cache/app"));
             std::FILE* file = std::fopen(h.at("Cache/app/new").c_str(), "w");
             ASSERT_NE(file, nullptr);
             std::fclose(file);
         },
         true},
        {"a file left in the Trash", "Videos/film.mkv", [](TakeBackHome&, const std::string&) {}, false},
        {"a new file with the deleted file's inode at its path", "Videos/film.mkv",
         [](TakeBackHome& h, const std::string& trashed) { newFileWithItsInode(trashed, h.at("Videos/film.mkv")); },
         false},
        {"the file after Empty Trash deleted its name in the Trash", "Videos/film.mkv",
         [](TakeBackHome& h, const std::string& trashed) {
             const std::string kept = h.at("film.kept");
             ASSERT_EQ(::link(trashed.c_str(), kept.c_str()), 0);
             h.emptyTrash();
             putBack(kept, h.at("Videos/film.mkv"));
         },
         false},
        {"a file put back before Empty Trash", "Videos/film.mkv",
         [](TakeBackHome& h, const std::string& trashed) {
             putBack(trashed, h.at("Videos/film.mkv"));
             h.emptyTrash();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeBackHome home;
        const NodeRef item = home.node(c.moved);
        const NodeRef parent = home.node(std::filesystem::path(c.moved).parent_path().string());
        ASSERT_TRUE(item && parent);
        const std::string trashed = home.move(c.moved);
        ASSERT_TRUE(home.queue().removedNodes().contains(*item));
        c.meanwhile(home, trashed);
        if (::testing::Test::HasFatalFailure()) return;
        const std::uint64_t count = home.queue().removedNodesChangeCount();

        TakeBackHome::await([&](std::function<void()> done) { home.queue().takeBackReturned(std::move(done)); });
        EXPECT_EQ(home.queue().removedNodes().contains(*item), !c.back);
        EXPECT_EQ(home.queue().removedNodesChangeCount(), c.back ? count + 1 : count);
        // The copy every reader on another thread is given.
        const RemovedNodes::Snapshot shared = home.queue().removedNodesSnapshot();
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->changeCount(), home.queue().removedNodesChangeCount());
        EXPECT_EQ(shared->contains(*item), !c.back);
        for (const SizeMode mode : kAllSizeModes) {
            EXPECT_EQ(shared->remainingSize(*parent, mode),
                      c.back ? parent->countedSize(mode) : parent->countedSize(mode) - item->countedSize(mode));
        }
    }
}

// A move answered between the look for what came back and its answer is
// not lost: the take-back is made again over the set as it then is.
TEST(CleanupQueueTakeBack, AMoveAnsweredMeanwhileStaysInTheSet) {
    TakeBackHome home;
    const NodeRef film = home.node("Videos/film.mkv");
    const NodeRef notes = home.node("Videos/notes.txt");
    ASSERT_TRUE(film && notes);
    const std::string trashed = home.move("Videos/film.mkv");
    putBack(trashed, home.at("Videos/film.mkv"));
    bool done = false;
    home.queue().takeBackReturned([&] { done = true; });
    // Landed in this turn of the event loop, before the worker's answer.
    home.queue().recordMoved({}, {notes});
    ASSERT_TRUE(home.queue().removedNodes().contains(*notes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10'000));
    EXPECT_FALSE(home.queue().removedNodes().contains(*film));
    EXPECT_TRUE(home.queue().removedNodes().contains(*notes));
    EXPECT_FALSE(home.queue().removedNodesSnapshot()->contains(*film));
    EXPECT_TRUE(home.queue().removedNodesSnapshot()->contains(*notes));
}

}  // namespace
}  // namespace tarnwick
