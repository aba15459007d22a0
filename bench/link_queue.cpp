// link_queue: what a small change of the cleanup queue costs in files with
// several names, on a scanned tree.
//
//   link_queue PATH [ROUNDS]
//
// Scans PATH, then times `bytesFreedTogether` over queues of 2 and of 256
// files (the first of each folder's files, taken across the tree), the work
// the queue's size summary does on every change: the first call (which
// builds the tree's link index) and the median of ROUNDS later calls
// (default 50). Prints the link groups and the milliseconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/ScanEngine.h"

#include "ScannedTreeBench.h"

using tarnwick::bench::millisecondsOf;

int main(int argc, char** argv) {
    const tarnwick::ScanResult scan = tarnwick::bench::scanPathArgument(argc, argv, "link_queue");
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    const tarnwick::FileTree& tree = *scan.root->tree();
    // Files spread over the tree: one per folder that holds files.
    std::vector<const tarnwick::FileNode*> files;
    scan.root->forEachDescendant([&](const tarnwick::FileNode& n) {
        if (n.isDirectory() && !n.children().empty() && !n.children().front()->isDirectory())
            files.push_back(n.children().front());
        return files.size() < 256;
    });
    std::printf("link groups %zu  files picked %zu\n", tree.linkGroups().size(), files.size());
    bool first = true;
    for (const std::size_t count : {std::size_t{2}, std::size_t{256}}) {
        const std::span<const tarnwick::FileNode* const> queue(files.data(),
                                                               std::min(count, files.size()));
        std::int64_t freed = 0;
        const double once =
            millisecondsOf([&] { freed = tarnwick::bytesFreedTogether(tree, queue, tarnwick::RemovedNodes::none()); });
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i)
            times.push_back(
                millisecondsOf([&] { freed = tarnwick::bytesFreedTogether(tree, queue, tarnwick::RemovedNodes::none()); }));
        std::sort(times.begin(), times.end());
        std::printf("queue of %zu: %s %.3f ms, then median %.3f ms (freed together %lld bytes)\n",
                    queue.size(), first ? "first call (builds the index)" : "first call", once,
                    times[times.size() / 2], static_cast<long long>(freed));
        first = false;
    }
    return 0;
}
