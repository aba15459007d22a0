// A program that starts a scan session of the folder given as its first
// argument and returns from main at once, while the scan runs. With
// "--shut-down" it first stops every job through the quit call and exits 3
// when the jobs did not end within the deadline. The tests run it again and
// again: it must never crash, whatever the scan's threads are doing while
// static data goes away.
#include <chrono>
#include <string>

#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Support/Job.h"

// Without "--shut-down" this program leaves its jobs' threads running on
// purpose; under ThreadSanitizer that is what is being tested, not a leak.
extern "C" const char* __tsan_default_options() {
    return "report_thread_leaks=0";
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const tarnwick::DiskScanner scanner;
    auto session = scanner.session(argv[1], tarnwick::ScanOptions{});
    const auto measurement = scanner.startMeasurement(argv[1], tarnwick::ScanOptions{});
    if (argc > 2 && std::string(argv[2]) == "--shut-down") {
        if (!tarnwick::jobs::shutDownAll(std::chrono::seconds(10))) return 3;
    }
    return 0;
}
