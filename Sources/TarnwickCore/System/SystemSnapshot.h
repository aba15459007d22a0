// SystemSnapshot: one reading of the whole machine (processor load, memory,
// network rates, power, the busiest processes, uptime, load averages and the
// thermal state) and the plain records it is made of. Every record except
// SystemSnapshot compares equal field by field, so that observers can be told
// only of values that changed.
#pragma once

#include "TarnwickCore/Support/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Processor load over the last interval, all processors together, in percent.
struct CPUSample {
    double userPercent = 0;    // user plus nice time, 0 to 100
    double systemPercent = 0;  // system time, 0 to 100
    double idlePercent = 0;    // idle time, 0 to 100
    double totalPercent = 0;   // user + system

    // The reading of an interval without figures: all idle.
    static CPUSample allIdle() { return {0, 0, 100, 0}; }

    bool operator==(const CPUSample&) const = default;
};

// How hard the kernel has to work to find memory.
enum class MemoryPressure { normal, warning, critical, unknown };

// "Normal", "Warning", "Critical" or "Unknown".
std::string_view memoryPressureText(MemoryPressure pressure);

// The memory figures in bytes.
struct MemorySnapshot {
    std::uint64_t totalBytes = 0;       // physical memory
    std::uint64_t appBytes = 0;         // used less wired and compressed
    std::uint64_t wiredBytes = 0;       // kernel memory that is never paged out
    std::uint64_t compressedBytes = 0;  // memory held compressed (zswap)
    std::uint64_t cachedBytes = 0;      // reclaimable caches: MemAvailable less MemFree
    std::uint64_t freeBytes = 0;        // unused pages (MemFree)
    MemoryPressure pressure = MemoryPressure::unknown;
    std::uint64_t usedBytes = 0;  // what programs cannot get back: total less MemAvailable (`free`'s used)

    bool operator==(const MemorySnapshot&) const = default;
};

// Byte rates summed over the counted network interfaces.
struct NetworkSnapshot {
    double bytesInPerSecond = 0;
    double bytesOutPerSecond = 0;

    bool operator==(const NetworkSnapshot&) const = default;
};

// The battery and the power source. The default value is the machine without
// a battery, on mains power.
struct PowerSnapshot {
    bool hasBattery = false;
    bool isCharging = false;
    int percent = 100;
    std::string source = "AC Power";  // "AC Power" or "Battery"
    std::optional<int> timeToEmptyMinutes;
    std::optional<int> timeToFullMinutes;
    std::optional<int> cycleCount;
    std::optional<int> healthPercent;  // full charge of the design capacity, not capped

    bool operator==(const PowerSnapshot&) const = default;
};

// One row of the busiest-process list.
struct ProcessSample {
    std::int32_t id = 0;
    std::string name;         // the command name, or "pid " and the ID
    double cpuPercent = 0;    // of one processor: busy on four reads 400
    std::uint64_t memoryBytes = 0;  // resident size

    bool operator==(const ProcessSample&) const = default;
};

// The system load averages.
struct LoadAverages {
    double oneMinute = 0;
    double fiveMinute = 0;
    double fifteenMinute = 0;

    bool operator==(const LoadAverages&) const = default;
};

// How hot the machine runs; `unknown` when no thermal zone tells.
enum class ThermalState { nominal, fair, serious, critical, unknown };

// One reading.
struct SystemSnapshot {
    CPUSample cpu;
    std::string cpuBrand;
    int coreCount = 0;
    MemorySnapshot memory;
    NetworkSnapshot network;
    PowerSnapshot power;
    std::vector<ProcessSample> topProcesses;  // at most 15, busiest first
    double uptime = 0;                        // seconds since the system started
    LoadAverages loadAverages;
    ThermalState thermalState = ThermalState::nominal;
    Date timestamp;  // wall time when the reading began
};

}  // namespace tarnwick
