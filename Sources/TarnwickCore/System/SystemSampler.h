// SystemSampler: takes one reading of the machine at a time and turns the
// counters of /proc into rates against its previous reading (processor
// percentages, network bytes per second, per-process processor use).
//
// The first reading after creation primes the counters: its processor reads
// all idle, its network rates 0 and every process 0 %. Nothing fails: a source
// that cannot be read gives its neutral value.
#pragma once

#include "TarnwickCore/Platform/SystemReadings.h"
#include "TarnwickCore/System/SystemSnapshot.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarnwick {

// Not thread-safe: one caller at a time (the monitor runs every reading on one
// worker thread of its own). Never call it on the GUI thread.
class SystemSampler {
  public:
    // The time that rate intervals are measured on.
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
    // The wall time stamped on each reading.
    using WallClock = std::function<Date()>;

    struct Options {
        std::string procRoot = "/proc";
        std::string sysRoot = "/sys";
        MonotonicClock monotonic;  // default: std::chrono::steady_clock::now
        WallClock wall;            // default: std::chrono::system_clock::now
        int coreCount = 0;         // 0: platform::activeProcessorCount()
        long clockTicksPerSecond = 0;  // 0: the system's
        long pageSize = 0;             // 0: the system's
    };

    // Reads nothing yet; the processor name is read by the first `sample()`.
    explicit SystemSampler(Options options);
    // Over the real /proc and /sys.
    SystemSampler();

    // Takes one reading and keeps its counters for the next one.
    SystemSnapshot sample();

    // The most processes a reading lists.
    static constexpr std::size_t kMaxProcesses = 15;

  private:
    CPUSample sampleCPU();
    NetworkSnapshot sampleNetwork(std::chrono::steady_clock::time_point now);
    std::vector<ProcessSample> sampleTopProcesses(std::chrono::steady_clock::time_point now);

    struct InterfaceBaseline {
        std::uint64_t inBytes = 0;
        std::uint64_t outBytes = 0;
    };
    struct NetworkBaseline {
        std::map<std::string, InterfaceBaseline, std::less<>> interfaces;
        std::chrono::steady_clock::time_point time;
    };
    struct ProcessBaseline {
        std::uint64_t startTicks = 0;
        std::uint64_t cpuTicks = 0;
    };

    Options options_;
    std::optional<std::string> cpuBrand_;
    std::optional<platform::CPUTicks> previousCPUTicks_;
    std::optional<NetworkBaseline> previousNetwork_;
    std::unordered_map<std::int32_t, ProcessBaseline> previousProcesses_;
    std::optional<std::chrono::steady_clock::time_point> previousProcessTime_;
};

}  // namespace tarnwick
