// ScannedTreeBench: what the micro-benchmarks over one scanned tree share:
// the scan of their PATH argument and the time one piece of work takes.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "TarnwickCore/Scan/ScanEngine.h"

namespace tarnwick::bench {

// How long `work` takes, in milliseconds.
inline double millisecondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The scan of the program's PATH argument (argv[1]) with the default options.
// Without it, prints "usage: PROGRAM PATH [ROUNDS]" and ends the program with
// 2; a scan that fails prints why and ends it with 1.
inline ScanResult scanPathArgument(int argc, char** argv, const char* program) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH [ROUNDS]\n", program);
        std::exit(2);
    }
    ScanEngine engine(argv[1], ScanOptions::defaults(), true);
    auto result = engine.run();
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error().errorDescription().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

}  // namespace tarnwick::bench
