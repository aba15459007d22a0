// SystemSnapshot: one reading of the whole machine (processor load, memory,
// network rates, power, the busiest processes, uptime, load averages and the
// thermal state) and the plain records it is made of (those the Linux
// readings fill are in Platform/SystemFigures.h). Every record except
// SystemSnapshot compares equal field by field, so that observers can be told
// only of values that changed.
#pragma once

#include "TarnwickCore/Platform/SystemFigures.h"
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

// "Normal", "Warning", "Critical" or "Unknown".
std::string_view memoryPressureText(MemoryPressure pressure);

// Byte rates summed over the counted network interfaces.
struct NetworkSnapshot {
    double bytesInPerSecond = 0;
    double bytesOutPerSecond = 0;

    bool operator==(const NetworkSnapshot&) const = default;
};

// One row of the busiest-process list.
struct ProcessSample {
    std::int32_t id = 0;
    std::string name;         // the command name, or "pid " and the ID
    double cpuPercent = 0;    // of one processor: busy on four reads 400
    std::uint64_t memoryBytes = 0;  // resident size

    bool operator==(const ProcessSample&) const = default;
};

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
