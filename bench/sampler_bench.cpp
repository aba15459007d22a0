// Cost of one reading of the system sampler on this machine's /proc and /sys:
// takes a priming reading and then N readings (default 300) back to back on
// one thread and prints the processor time and wall time each took (mean,
// median, 99th percentile, largest), with the number of processes read.
//
//   sampler_bench [readings]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TarnwickCore/Platform/SystemReadings.h"
#include "TarnwickCore/System/SystemSampler.h"

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Figures {
    double mean, median, p99, largest;
};

Figures figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (const double value : values) sum += value;
    const std::size_t p99 = std::min(values.size() - 1, std::size_t(double(values.size()) * 0.99));
    return {sum / double(values.size()), values[values.size() / 2], values[p99], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    tarnwick::SystemSampler sampler;
    sampler.sample();
    std::vector<double> cpu;
    std::vector<double> wall;
    std::size_t listed = 0;
    for (int i = 0; i < readings; ++i) {
        const double cpuStart = threadCpuMs();
        const auto wallStart = std::chrono::steady_clock::now();
        const tarnwick::SystemSnapshot snapshot = sampler.sample();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count());
        cpu.push_back(threadCpuMs() - cpuStart);
        listed = snapshot.topProcesses.size();
    }
    const std::size_t processes = tarnwick::platform::readProcesses("/proc").size();
    const Figures c = figures(cpu);
    const Figures w = figures(wall);
    std::printf("readings: %d, processes: %zu (listed %zu)\n", readings, processes, listed);
    std::printf("| per sample() | mean (ms) | median (ms) | p99 (ms) | largest (ms) |\n|---|---:|---:|---:|---:|\n");
    std::printf("| CPU time | %.3f | %.3f | %.3f | %.3f |\n", c.mean, c.median, c.p99, c.largest);
    std::printf("| wall time | %.3f | %.3f | %.3f | %.3f |\n", w.mean, w.median, w.p99, w.largest);
    return 0;
}
