// GapProbe: the GUI-thread stall probe of the application benchmarks: a 2 ms
// precise timer on the GUI thread whose gaps between ticks are recorded per
// phase, with the processor time the thread used in each gap, and the table
// that prints them (wall time, largest and 99th-percentile gap, gaps over 16
// and over 50 ms). A gap over 50 ms means the GUI thread stalled.
//
// Beside a control (bench/stall_control, TARNWICK_CONTROL_GAPS) a gap is
// excused only for the time a stretch the control lost overlaps it; with
// TARNWICK_GUI_CPUS and TARNWICK_POOL_CPUS (`pinThreads`) the GUI thread runs
// on the control's processors and every other thread of the bench on others.
//
// The control sleeps 2 ms at a time and uses almost no processor time, so
// the kernel's fair scheduler runs it the moment it wakes however busy the
// processors are; a thread that has just worked (the GUI thread after a
// layout pass, the raster engine's helpers) waits its turn behind the other
// runnable threads instead. So each gap also records how long the GUI thread
// was ready to run but waited for a processor (the kernel's schedstat), the
// part of a gap that is the machine's even when the control lost nothing.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ExcusedTime.h"

namespace tarnwick::bench {

// The processor time this thread has used, in nanoseconds.
inline std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The processor time the whole process has used, in nanoseconds.
inline std::int64_t processCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One gap between two ticks: its wall time and the processor time the GUI
// thread used in it (on a loaded machine a gap can be long while the thread
// waits for a processor; the processor time is the thread's own work), and
// the processor time the bench's other threads (its worker pools) used in it.
struct Gap {
    double wallMs = 0;
    double cpuMs = 0;
    double poolCpuMs = 0;
    // The time the GUI thread was ready to run in it but waited for a
    // processor (0 where the kernel keeps no schedstat).
    double readyMs = 0;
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

// The processors of a list such as "0-1,4"; none when `text` is empty.
inline bool parseCpuList(const char* text, cpu_set_t& set) {
    CPU_ZERO(&set);
    if (text == nullptr || *text == '\0') return false;
    const std::string list = text;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(at, end - at);
        const std::size_t dash = item.find('-');
        const int first = std::atoi(item.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
        for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

// With TARNWICK_GUI_CPUS and TARNWICK_POOL_CPUS set (processor lists), keeps
// the calling thread (the GUI thread) on the first and every other thread of
// the process on the second: a thread that watches every millisecond moves
// each new thread (the pools start theirs from the GUI thread, which they
// would otherwise share the processors of) to the pool's processors. The
// control runs on the GUI's (taskset), so that what it loses is the
// machine's, never the bench's own workers'. Call first thing in main.
// Answers whether it pinned.
inline bool pinThreads() {
    cpu_set_t gui;
    cpu_set_t pool;
    if (!parseCpuList(std::getenv("TARNWICK_GUI_CPUS"), gui) ||
        !parseCpuList(std::getenv("TARNWICK_POOL_CPUS"), pool)) {
        return false;
    }
    const pid_t guiThread = static_cast<pid_t>(syscall(SYS_gettid));
    if (sched_setaffinity(guiThread, sizeof gui, &gui) != 0) return false;
    std::thread([guiThread, pool] {
        const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
        sched_setaffinity(self, sizeof pool, &pool);
        for (;;) {
            if (DIR* tasks = opendir("/proc/self/task")) {
                while (dirent* entry = readdir(tasks)) {
                    const pid_t task = static_cast<pid_t>(std::atoi(entry->d_name));
                    if (task <= 0 || task == guiThread || task == self) continue;
                    cpu_set_t now;
                    if (sched_getaffinity(task, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &pool)) {
                        sched_setaffinity(task, sizeof pool, &pool);
                    }
                }
                closedir(tasks);
            }
            const timespec pause{0, 1'000'000};
            nanosleep(&pause, nullptr);
        }
    }).detach();
    return true;
}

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

// The wait before a question: the most GUI processor time and the longest
// wall time in one gap among `gaps` that end by `askedAt` (the phase began
// with the request), as "before the question CPU/wall" in milliseconds.
inline std::string beforeQuestion(const std::vector<Gap>& gaps, std::chrono::steady_clock::time_point askedAt) {
    // The steady clock is CLOCK_MONOTONIC, the gaps' clock.
    const std::int64_t askedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(askedAt.time_since_epoch()).count();
    double cpuMs = 0;
    double wallMs = 0;
    for (const Gap& gap : gaps) {
        if (gap.endNs > askedNs) continue;
        cpuMs = std::max(cpuMs, gap.cpuMs);
        wallMs = std::max(wallMs, gap.wallMs);
    }
    char text[80];
    std::snprintf(text, sizeof text, "before the question %.1f/%.1f", cpuMs, wallMs);
    return text;
}

// The time the calling thread has waited for a processor while ready to
// run, in nanoseconds, from `schedstat` (an open /proc/thread-self/schedstat
// of that thread); 0 when it cannot be read.
inline std::int64_t readyNanoseconds(int schedstat) {
    char text[96];
    const ssize_t read = schedstat < 0 ? -1 : pread(schedstat, text, sizeof text - 1, 0);
    if (read <= 0) return 0;
    text[read] = '\0';
    long long running = 0;
    long long waiting = 0;
    return std::sscanf(text, "%lld %lld", &running, &waiting) == 2 ? waiting : 0;
}

// Records the gaps between the ticks of a 2 ms precise timer.
class GapProbe {
  public:
    GapProbe() : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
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
        lastProcessCpu_ = processCpuNanoseconds();
        lastReady_ = readyNanoseconds(schedstat_);
        recording_ = true;
    }
    ~GapProbe() {
        if (schedstat_ >= 0) ::close(schedstat_);
    }
    GapProbe(const GapProbe&) = delete;
    GapProbe& operator=(const GapProbe&) = delete;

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
        const std::int64_t processCpu = processCpuNanoseconds();
        const std::int64_t ready = readyNanoseconds(schedstat_);
        if (recording_) {
            const double guiMs = static_cast<double>(cpu - lastCpu_) / 1e6;
            gaps_.push_back({static_cast<double>(now - last_) / 1e6, guiMs,
                             std::max(0.0, static_cast<double>(processCpu - lastProcessCpu_) / 1e6 - guiMs),
                             static_cast<double>(ready - lastReady_) / 1e6, monotonicNanoseconds()});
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
        lastProcessCpu_ = processCpu;
        lastReady_ = ready;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::int64_t lastCpu_ = 0;
    std::int64_t lastProcessCpu_ = 0;
    int schedstat_ = -1;
    std::int64_t lastReady_ = 0;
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

// A gap's wall time less the time the control's stretches overlap it.
inline double unexcusedMs(const Gap& gap, const std::vector<ControlGap>& control) {
    const auto wall = static_cast<std::int64_t>(gap.wallMs * 1e6);
    return static_cast<double>(unexcusedNs(gap.endNs, wall, control)) / 1e6;
}

// With a control beside the bench (TARNWICK_CONTROL_GAPS), three columns
// more: the largest part of a gap that the control's stretches do not
// overlap (only the overlapping time is excused), the control's largest
// stretch within the phase, and how many gaps over 16 ms came within 16 ms
// once excused. Last, the processor time the bench's other threads (its
// pools) used in the largest gap, and how long in it the GUI thread waited,
// ready, for a processor: the largest gap's wall time beyond both the GUI's
// and the pool's time was the machine's, and so was that wait.
inline void printTable(const std::vector<PhaseFigures>& phases, bool markdown) {
    const std::vector<ControlGap> control = controlGaps();
    const bool withControl = std::getenv("TARNWICK_CONTROL_GAPS") != nullptr;
    if (markdown) {
        std::printf("| phase | wall (ms) | largest gap (ms) | p99 gap (ms) | gaps > 16 ms | gaps > 50 ms "
                    "| GUI CPU in the largest gap (ms) | most GUI CPU in one gap (ms) | GUI CPU (ms) |%s pool CPU in "
                    "the largest gap (ms) | GUI ready, waiting for a processor, in the largest gap (ms) | note |\n",
                    withControl ? " largest gap not excused (ms) | control's largest (ms) | gaps > 16 ms excused |"
                                : "");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|%s---:|---:|---|\n", withControl ? "---:|---:|---:|" : "");
    } else {
        std::printf("%-42s %8s %8s %7s %5s %5s %8s %8s %8s %s %8s %s\n", "phase", "wall", "largest", "p99", ">16",
                    ">50", "cpu@max", "max cpu", "gui cpu", withControl ? "unexcused control excused" : "",
                    "pool@max", "ready@max note");
    }
    for (const PhaseFigures& phase : phases) {
        std::vector<double> walls;
        double cpuAtLargest = 0;
        double poolAtLargest = 0;
        double readyAtLargest = 0;
        double largest = 0;
        double mostCpu = 0;
        double totalCpu = 0;
        for (const Gap& gap : phase.gaps) {
            walls.push_back(gap.wallMs);
            if (gap.wallMs >= largest) {
                largest = gap.wallMs;
                cpuAtLargest = gap.cpuMs;
                poolAtLargest = gap.poolCpuMs;
                readyAtLargest = gap.readyMs;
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
            double unexcused = 0;
            long excused = 0;
            for (const Gap& gap : phase.gaps) {
                const double own = unexcusedMs(gap, control);
                unexcused = std::max(unexcused, own);
                if (gap.wallMs > 16 && own <= 16) ++excused;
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
        const char* format = markdown ? "| %s | %.0f | %.1f | %.1f | %ld | %ld | %.1f | %.1f | %.0f |%s %.1f | %.1f | %s |\n"
                                      : "%-42s %8.0f %8.1f %7.1f %5ld %5ld %8.1f %8.1f %8.0f%s %8.1f %8.1f  %s\n";
        std::printf(format, phase.name.c_str(), phase.wallMs, largest, p99, over(16), over(50), cpuAtLargest,
                    mostCpu, totalCpu, controlColumns.c_str(), poolAtLargest, readyAtLargest, phase.note.c_str());
    }
}

}  // namespace tarnwick::bench
