// SystemFigures: the records of the system monitor that the Linux readings
// (SystemReadings.h) fill: memory and its pressure, the battery and the
// power source, the load averages and the thermal state. The whole reading
// that holds them is `SystemSnapshot` (System/SystemSnapshot.h). Every record
// compares equal field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// How hard the kernel has to work to find memory.
enum class MemoryPressure { normal, warning, critical, unknown };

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

// The system load averages.
struct LoadAverages {
    double oneMinute = 0;
    double fiveMinute = 0;
    double fifteenMinute = 0;

    bool operator==(const LoadAverages&) const = default;
};

// How hot the machine runs; `unknown` when no thermal zone tells.
enum class ThermalState { nominal, fair, serious, critical, unknown };

}  // namespace tarnwick
