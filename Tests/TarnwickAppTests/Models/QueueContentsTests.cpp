// QueueContents: a worker's snapshot is never written. The guards map handed
// out in a snapshot is copied before its next change, also once the worker
// has let the snapshot go (a reference count read on the GUI thread orders
// nothing with the worker's reads).
#include "Tarnwick/Models/QueueContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

platform::TrashGuard guardNumbered(std::uint64_t inode) {
    return platform::TrashGuard{platform::FileIdentity{1, inode, 100, true, 5, 6}, nullptr};
}

std::vector<std::string> pathsOf(const QueueContents::GuardMap& guards) {
    std::vector<std::string> paths;
    for (const auto& [path, guard] : guards) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(QueueContents, AGuardsMapHandedToAWorkerIsNeverWrittenAgain) {
    for (const bool workerHolds : {true, false}) {
        SCOPED_TRACE(workerHolds ? "the worker still reads" : "the worker has let go");
        QueueContents contents;
        contents.writableGuards().insert_or_assign("/q/a.bin", guardNumbered(1));
        std::shared_ptr<const QueueContents::GuardMap> held = contents.snapshot().guards;
        const std::weak_ptr<const QueueContents::GuardMap> read = held;
        if (!workerHolds) held.reset();
        contents.writableGuards().insert_or_assign("/q/b.bin", guardNumbered(2));
        contents.writableGuards().erase("/q/a.bin");
        // The map the worker read is as it was, or gone with its last reader.
        if (const auto map = read.lock()) { EXPECT_EQ(pathsOf(*map), std::vector<std::string>{"/q/a.bin"}); }
        EXPECT_EQ(pathsOf(*contents.snapshot().guards), std::vector<std::string>{"/q/b.bin"});
    }
}

}  // namespace
}  // namespace tarnwick
