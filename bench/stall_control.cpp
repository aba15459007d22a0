// stall_control: the control run beside a stall bench on a shared machine.
// It does nothing but read the clock (--mode clock) or sleep 2 ms at a time
// (--mode sleep), and writes each stretch longer than --over MS (16 unless
// given) between two of its readings, beyond the sleep it asked for, as
// "START_NS END_NS CPU_MS" (CLOCK_MONOTONIC, and the processor time this
// program used in it) to --out FILE, one a line, flushed as found. Such a
// stretch is the machine's doing, not the program's: a bench's gap that
// overlaps one in time is excused (GapProbe reads the file named by
// TARNWICK_CONTROL_GAPS).
//
//   stall_control --out FILE [--mode clock|sleep] [--over MS] [--seconds S]
#include <time.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::int64_t nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

volatile std::sig_atomic_t stopped = 0;

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    bool sleeping = false;
    double overMs = 16;
    double seconds = 3600;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--out") out = value;
        if (flag == "--mode") sleeping = std::strcmp(value, "sleep") == 0;
        if (flag == "--over") overMs = std::atof(value);
        if (flag == "--seconds") seconds = std::atof(value);
    }
    if (out.empty()) {
        std::fprintf(
            stderr,
            "usage: stall_control --out FILE [--mode clock|sleep] [--over MS] [--seconds S]\n");
        return 2;
    }
    std::FILE* file = std::fopen(out.c_str(), "w");
    if (file == nullptr) return 1;
    std::signal(SIGTERM, [](int) { stopped = 1; });
    std::signal(SIGINT, [](int) { stopped = 1; });
    const std::int64_t expected = sleeping ? 2'000'000 : 0;
    const std::int64_t over = static_cast<std::int64_t>(overMs * 1e6);
    const std::int64_t end =
        nanoseconds(CLOCK_MONOTONIC) + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t last = nanoseconds(CLOCK_MONOTONIC);
    std::int64_t lastCpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    while (!stopped && last < end) {
        if (sleeping) {
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
        const std::int64_t now = nanoseconds(CLOCK_MONOTONIC);
        const std::int64_t cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        if (now - last - expected > over) {
            std::fprintf(file, "%lld %lld %.1f\n", static_cast<long long>(last),
                         static_cast<long long>(now), static_cast<double>(cpu - lastCpu) / 1e6);
            std::fflush(file);
        }
        last = now;
        lastCpu = cpu;
    }
    std::fclose(file);
    return 0;
}
