// scan_tree: scans one folder with the engine and prints its totals and timing.
//
//   scan_tree PATH [WORKERS] [DEPTH]
//
// Used to tune the scanner (for example its worker count) without the
// command-line tool's rendering. Also prints the most workers that listed at
// once (more than the worker count while listings wait on the storage).
// DEPTH sets the depth limit: folders below it are collapsed.
#include "TarnwickCore/Scan/ScanEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_tree PATH [WORKERS] [DEPTH]\n");
        return 2;
    }
    tarnwick::ScanOptions options = tarnwick::ScanOptions::defaults();
    if (argc > 2) options.workerCount = std::atoi(argv[2]);
    if (argc > 3) options.maximumDepth = std::atoll(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    tarnwick::ScanEngine engine(argv[1], options, true);
    auto result = engine.run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error().errorDescription().c_str());
        return 1;
    }
    const auto& stats = result->stats;
    std::printf("%.3f s  files %lld  folders %lld  bytes %lld  allocated %lld  workers %d\n",
                seconds,
                static_cast<long long>(stats.fileCount),
                static_cast<long long>(stats.directoryCount),
                static_cast<long long>(stats.totalSize),
                static_cast<long long>(stats.totalAllocatedSize), engine.mostWorkersAtOnce());
    return 0;
}
