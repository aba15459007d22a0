// GapProbe: the event-loop latency probe of the desktop benchmarks. A 2 ms
// precise timer ticks on the GUI thread; the probe records the gaps between
// its ticks (wall time and the GUI thread's own processor time), so a gap
// over 16 ms is a dropped frame and one over 50 ms a stall.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <cstdint>
#include <utility>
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
};

// Records the gaps between the ticks of a 2 ms precise timer.
class GapProbe {
  public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { record(); });
        clock_.start();
        timer_.start();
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
            gaps_.push_back({static_cast<double>(now - last_) / 1e6,
                             static_cast<double>(cpu - lastCpu_) / 1e6});
        }
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::int64_t lastCpu_ = 0;
    bool recording_ = false;
    std::vector<Gap> gaps_;
};

}  // namespace tarnwick::bench
