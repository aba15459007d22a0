// MonitorTexts: the texts of the system monitor's dashboard: uptime, rates,
// minutes, the load and thermal line, percentages and the memory in use. Byte
// figures use ByteFormatter::adaptive, the live figures' style. Pure; any
// thread.
#pragma once

#include "TarnwickCore/System/SystemSnapshot.h"

#include <cstdint>
#include <string>

namespace tarnwick::monitor {

// "42m" below an hour, "5h 7m" below a day, "3d 4h" from a day on.
std::string uptimeString(double seconds);

// "0 KB/s" below 1000 bytes a second (negative and NaN count as 0), else the
// byte text of the whole bytes and "/s" ("1.2 MB/s").
std::string rateString(double bytesPerSecond);

// "Calculating…" below 1, "45m" below an hour, "2h 5m" from an hour on.
std::string minutesString(int minutes);

// "1.52, 1.31, 1.20".
std::string loadString(const LoadAverages& load);

// "Thermal: Nominal", "Thermal: Fair", "Thermal: Serious", "Thermal:
// Critical" or "Thermal: Unknown".
std::string thermalString(ThermalState state);

// "Uptime 5h 7m · Load 1.52, 1.31, 1.20 · Thermal: Nominal".
std::string statusLine(double uptime, const LoadAverages& load, ThermalState state);

// "12.5%": one decimal, with a full stop whatever the locale.
std::string percentString(double percent);

// The memory in use as `free` counts it (the reading's used bytes), never more
// than the total.
std::uint64_t usedMemoryBytes(const MemorySnapshot& memory);

// The byte text of the dashboard (ByteFormatter::adaptive), saturated at the
// largest signed count.
std::string byteString(std::uint64_t bytes);

// The lines of the power card, top to bottom: without a battery "AC Powered"
// and "No battery detected"; with one the percent ("87%"), "Charging" or "On "
// and the source, then "Cycles: N", "Health: N%" and "Time to empty: …" or
// "Time to full: …" when known.
std::vector<std::string> powerLines(const PowerSnapshot& power);

}  // namespace tarnwick::monitor
