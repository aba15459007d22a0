// GapProbe: the GUI-thread stall probe of the application benchmarks: a 2 ms
// precise timer on the GUI thread whose gaps between ticks are recorded per
// phase, with the processor time the thread used in each gap, and the table
// that prints them (wall time, largest and 99th-percentile gap, gaps over 16
// and over 50 ms). A gap over 50 ms means the GUI thread stalled.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tarnwick::bench {

// The processor time this thread has used, in nanoseconds.
inline std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One gap between two ticks: its wall time and the processor time the GUI
// thread used in it (on a loaded machine a gap can be long while the thread
// waits for a processor; the processor time is the thread's own work).
struct Gap {
    double wallMs = 0;
    double cpuMs = 0;
    // Its end on CLOCK_MONOTONIC, in nanoseconds, to set it beside the
    // control's stretches.
    std::int64_t endNs = 0;
};

// A stretch that the control beside the bench (bench/stall_control) lost:
// the machine's, not the bench's.
struct ControlGap {
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    double cpuMs = 0;
};

// The control's stretches, from the file TARNWICK_CONTROL_GAPS names; none
// when it is unset or unreadable.
inline std::vector<ControlGap> controlGaps() {
    std::vector<ControlGap> gaps;
    const char* path = std::getenv("TARNWICK_CONTROL_GAPS");
    if (path == nullptr) return gaps;
    std::ifstream in(path);
    ControlGap gap;
    while (in >> gap.startNs >> gap.endNs >> gap.cpuMs) gaps.push_back(gap);
    return gaps;
}

// The processor-independent clock the control stamps with.
inline std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Records the gaps between the ticks of a 2 ms precise timer.
class GapProbe {
  public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { record(); });
        clock_.start();
        timer_.start();
        // TARNWICK_GAP_TRACE=MS names each gap in which the GUI thread used
        // more than MS of processor time, by its CLOCK_MONOTONIC end, so that
        // a profile taken with `perf record -k CLOCK_MONOTONIC` can be cut to it.
        if (const char* trace = std::getenv("TARNWICK_GAP_TRACE")) {
            traceCpuMs_ = std::atof(trace);
        }
    }
    void begin() {
        gaps_.clear();
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuNanoseconds();
        recording_ = true;
    }
    std::vector<Gap> end() {
        // The stretch since the last tick counts too: a phase that ends in a
        // stall must show it.
        record();
        recording_ = false;
        return std::move(gaps_);
    }

  private:
    void record() {
        const qint64 now = clock_.nsecsElapsed();
        const std::int64_t cpu = threadCpuNanoseconds();
        if (recording_) {
            gaps_.push_back({static_cast<double>(now - last_) / 1e6, static_cast<double>(cpu - lastCpu_) / 1e6,
                             monotonicNanoseconds()});
            if (traceCpuMs_ > 0 && gaps_.back().cpuMs > traceCpuMs_) {
                timespec monotonic{};
                clock_gettime(CLOCK_MONOTONIC, &monotonic);
                std::fprintf(stderr, "gap: %.1f ms wall, %.1f ms GUI CPU, ending at %lld.%06ld\n",
                             gaps_.back().wallMs, gaps_.back().cpuMs, static_cast<long long>(monotonic.tv_sec),
                             monotonic.tv_nsec / 1000);
            }
        }
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::int64_t lastCpu_ = 0;
    bool recording_ = false;
    double traceCpuMs_ = 0;
    std::vector<Gap> gaps_;
};

// The load average of 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct PhaseFigures {
    std::string name;
    double wallMs = 0;
    std::vector<Gap> gaps;
    std::string note;
};

// With a control beside the bench (TARNWICK_CONTROL_GAPS), three columns
// more: the largest gap that no control stretch overlaps in time (the only
// one not excused), the control's largest stretch within the phase, and how
// many gaps over 16 ms the control excused.
inline void printTable(const std::vector<PhaseFigures>& phases, bool markdown) {
    const std::vector<ControlGap> control = controlGaps();
    const bool withControl = std::getenv("TARNWICK_CONTROL_GAPS") != nullptr;
    if (markdown) {
        std::printf("| phase | wall (ms) | largest gap (ms) | p99 gap (ms) | gaps > 16 ms | gaps > 50 ms "
                    "| GUI CPU in the largest gap (ms) | most GUI CPU in one gap (ms) | GUI CPU (ms) |%s note |\n",
                    withControl ? " largest gap not excused (ms) | control's largest (ms) | gaps > 16 ms excused |"
                                : "");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|%s---|\n", withControl ? "---:|---:|---:|" : "");
    } else {
        std::printf("%-42s %8s %8s %7s %5s %5s %8s %8s %8s %s %s\n", "phase", "wall", "largest", "p99", ">16",
                    ">50", "cpu@max", "max cpu", "gui cpu", withControl ? "unexcused control excused" : "", "note");
    }
    for (const PhaseFigures& phase : phases) {
        std::vector<double> walls;
        double cpuAtLargest = 0;
        double largest = 0;
        double mostCpu = 0;
        double totalCpu = 0;
        for (const Gap& gap : phase.gaps) {
            walls.push_back(gap.wallMs);
            if (gap.wallMs >= largest) {
                largest = gap.wallMs;
                cpuAtLargest = gap.cpuMs;
            }
            mostCpu = std::max(mostCpu, gap.cpuMs);
            totalCpu += gap.cpuMs;
        }
        std::sort(walls.begin(), walls.end());
        const double p99 = walls.empty()
                               ? 0
                               : walls[std::min(walls.size() - 1,
                                                static_cast<std::size_t>(std::ceil(0.99 * walls.size())) - 1)];
        const auto over = [&](double limit) {
            return static_cast<long>(
                std::count_if(walls.begin(), walls.end(), [limit](double gap) { return gap > limit; }));
        };
        std::string controlColumns;
        if (withControl) {
            // A gap is excused only when a stretch of the control overlaps it.
            const auto overlapped = [&control](const Gap& gap) {
                const auto start = gap.endNs - static_cast<std::int64_t>(gap.wallMs * 1e6);
                return std::any_of(control.begin(), control.end(), [&](const ControlGap& lost) {
                    return lost.startNs < gap.endNs && lost.endNs > start;
                });
            };
            double unexcused = 0;
            long excused = 0;
            for (const Gap& gap : phase.gaps) {
                if (!overlapped(gap)) {
                    unexcused = std::max(unexcused, gap.wallMs);
                } else if (gap.wallMs > 16) {
                    ++excused;
                }
            }
            double controlLargest = 0;
            if (!phase.gaps.empty()) {
                const std::int64_t begin =
                    phase.gaps.front().endNs - static_cast<std::int64_t>(phase.gaps.front().wallMs * 1e6);
                const std::int64_t end = phase.gaps.back().endNs;
                for (const ControlGap& lost : control) {
                    if (lost.startNs < end && lost.endNs > begin) {
                        controlLargest = std::max(controlLargest, static_cast<double>(lost.endNs - lost.startNs) / 1e6);
                    }
                }
            }
            char text[96];
            std::snprintf(text, sizeof text, markdown ? " %.1f | %.1f | %ld |" : " %9.1f %7.1f %7ld", unexcused,
                          controlLargest, excused);
            controlColumns = text;
        }
        const char* format = markdown ? "| %s | %.0f | %.1f | %.1f | %ld | %ld | %.1f | %.1f | %.0f |%s %s |\n"
                                      : "%-42s %8.0f %8.1f %7.1f %5ld %5ld %8.1f %8.1f %8.0f%s  %s\n";
        std::printf(format, phase.name.c_str(), phase.wallMs, largest, p99, over(16), over(50), cpuAtLargest,
                    mostCpu, totalCpu, controlColumns.c_str(), phase.note.c_str());
    }
}

}  // namespace tarnwick::bench
