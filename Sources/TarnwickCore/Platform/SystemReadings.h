// SystemReadings: the Linux sources of the system monitor's figures: the
// processor ticks, processor name, memory and pressure, network counters and
// processes under /proc, the batteries and thermal zones under /sys, and the
// load averages.
//
// The /proc and /sys roots are passed in, so that tests can point them at
// fixture trees. Nothing here throws or reports errors: a missing or
// unreadable source gives the neutral value each function names. Every
// function is stateless and may be called from any thread.
#pragma once

#include "TarnwickCore/Platform/SystemFigures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// Processor time of all processors together, in clock ticks.
struct CPUTicks {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;  // system + irq + softirq
    std::uint64_t idle = 0;    // idle + iowait

    bool operator==(const CPUTicks&) const = default;
};

// The first line of `<proc>/stat`; guest time is inside user already and
// steal time is left out. Absent when the file or its "cpu" line cannot be read.
[[nodiscard]] std::optional<CPUTicks> readCPUTicks(const std::string& proc);

// The "model name" of `<proc>/cpuinfo`, else the device-tree model
// (`<proc>/device-tree/model`, then `<sys>/firmware/devicetree/base/model`),
// trimmed; "Linux" when none is there or all are blank.
[[nodiscard]] std::string readCPUBrand(const std::string& proc, const std::string& sys);

// The memory figures of `<proc>/meminfo` (kB × 1024), as `free` counts them:
// total MemTotal; used MemTotal − MemAvailable (`free`'s used); free MemFree;
// cached MemAvailable − MemFree, at least 0 (so cached + free is `free`'s
// available); wired SUnreclaim + KernelStack + PageTables; compressed Zswap
// (else 0); app used − wired − compressed, at least 0. A kernel without
// MemAvailable counts MemFree + Active(file) + Inactive(file) as available.
// Pressure as `readMemoryPressure` gives it with the used fraction
// used / total. All 0 with pressure `unknown` when the file cannot be read or
// has no MemTotal.
[[nodiscard]] MemorySnapshot readMemory(const std::string& proc);

// `<proc>/pressure/memory`: "full avg10" of 10 or more is critical, else "some
// avg10" of 10 or more a warning, else normal. Without that file (no PSI),
// `fallbackFraction` above 0.9 is critical, above 0.75 a warning, else normal.
[[nodiscard]] MemoryPressure readMemoryPressure(const std::string& proc, double fallbackFraction);

// The byte counters of one network interface.
struct InterfaceCounters {
    std::string name;
    std::uint64_t inBytes = 0;
    std::uint64_t outBytes = 0;

    bool operator==(const InterfaceCounters&) const = default;
};

// Every interface of `<proc>/net/dev` but the loopback "lo", in file order.
// Absent when the file cannot be read or does not have its two header lines.
[[nodiscard]] std::optional<std::vector<InterfaceCounters>> readNetworkCounters(const std::string& proc);

// What one `<proc>/<pid>/stat` says.
struct ProcessStat {
    std::int32_t pid = 0;
    std::string name;                // comm, which may hold spaces and ")"
    std::uint64_t cpuTicks = 0;      // utime + stime
    std::uint64_t startTicks = 0;    // starttime: tells a reused ID apart
    std::uint64_t residentPages = 0; // rss

    bool operator==(const ProcessStat&) const = default;
};

// One stat line parsed, the fields counted after the last ")", or absent when
// it is malformed.
[[nodiscard]] std::optional<ProcessStat> parseProcessStat(std::int32_t pid, std::string_view text);

// Every numeric entry of `<proc>` whose stat file could be read and parsed, in
// ascending ID order; each stat file is opened and read once.
[[nodiscard]] std::vector<ProcessStat> readProcesses(const std::string& proc);

// The power figures of `<sys>/class/power_supply`: the first Battery (by entry
// name) whose scope is not Device, on AC when a Mains or USB supply is online
// or none is listed. The neutral value (no battery, 100 %, "AC Power") when
// no such battery is there.
[[nodiscard]] PowerSnapshot readPower(const std::string& sys);

// The worst thermal zone of `<sys>/class/thermal`: its `temp` against its trip
// points (critical, hot, passive); `unknown` when no zone has a temperature and
// one of those trip points.
[[nodiscard]] ThermalState readThermalState(const std::string& sys);

// The seconds since boot of `<proc>/uptime`, 0 when unreadable.
[[nodiscard]] double readUptime(const std::string& proc);

// The system load averages (getloadavg), all 0 unless three values come back.
[[nodiscard]] LoadAverages readLoadAverages();

// Clock ticks a second (_SC_CLK_TCK) and the page size in bytes, at least 1.
[[nodiscard]] long clockTicksPerSecond() noexcept;
[[nodiscard]] long pageSizeBytes() noexcept;

}  // namespace tarnwick::platform
