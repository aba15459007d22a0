/*
 * Turns sampled figures into the short texts of the dashboard. The functions keep no state; where
 * a figure could be out of range for an integer conversion, it is bounded before the cast, and
 * byte counts and decimals go through ByteFormatter. Longer texts are built from shorter ones, so
 * a change to uptimeString or loadString also shows in the status line, and one to minutesString
 * in the power lines.
 */
#include "Tarnwick/Views/SystemMonitor/MonitorTexts.h"

#include "TarnwickCore/Support/ByteFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::monitor {

std::string uptimeString(double seconds) {
    // Casting NaN, infinity or a too large double to an integer is undefined, so they are caught
    // first; infinity counts as 0.
    const std::int64_t s = std::isfinite(seconds) && seconds > 0
                               ? static_cast<std::int64_t>(std::min(seconds, 9.0e15))
                               : 0;
    const std::int64_t m = s / 60;
    const std::int64_t d = s / 86400;
    // The hours past the whole days: 273600 seconds are 4560 minutes, 240 of them after the third
    // day, which gives "3d 4h".
    const std::int64_t h = (m % 1440) / 60;
    const std::int64_t r = m % 60;
    if (s < 86400) {
        if (m < 60) return std::to_string(r) + "m";
        return std::to_string(h) + "h " + std::to_string(r) + "m";
    }
    return std::to_string(d) + "d " + std::to_string(h) + "h";
}

std::string rateString(double bytesPerSecond) {
    // Negated because NaN fails every comparison: a plain test for `<= 0` would let it through to
    // the cast.
    if (!(bytesPerSecond > 0)) bytesPerSecond = 0;
    const double whole = std::trunc(std::min(bytesPerSecond, 9.0e18));
    if (whole < 1000) return "0 KB/s";
    return ByteFormatter::adaptive(static_cast<std::int64_t>(whole)) + "/s";
}

std::string minutesString(int minutes) {
    if (minutes < 1) return "Calculating…";
    if (minutes < 60) return std::to_string(minutes) + "m";
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::string loadString(const LoadAverages& load) {
    return ByteFormatter::fixedPoint(load.oneMinute, 2) + ", " + ByteFormatter::fixedPoint(load.fiveMinute, 2) +
           ", " + ByteFormatter::fixedPoint(load.fifteenMinute, 2);
}

std::string thermalString(ThermalState state) {
    switch (state) {
        case ThermalState::nominal: return "Thermal: Nominal";
        case ThermalState::fair: return "Thermal: Fair";
        case ThermalState::serious: return "Thermal: Serious";
        case ThermalState::critical: return "Thermal: Critical";
        case ThermalState::unknown: break;
    }
    return "Thermal: Unknown";
}

std::string statusLine(double uptime, const LoadAverages& load, ThermalState state) {
    return "Uptime " + uptimeString(uptime) + " · Load " + loadString(load) + " · " + thermalString(state);
}

std::string percentString(double percent) { return ByteFormatter::fixedPoint(percent, 1) + "%"; }

std::uint64_t usedMemoryBytes(const MemorySnapshot& memory) {
    return std::min(memory.usedBytes, memory.totalBytes);
}

std::string byteString(std::uint64_t bytes) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Without the bound, a count above kMax would turn negative in the signed cast.
    return ByteFormatter::adaptive(static_cast<std::int64_t>(std::min(bytes, kMax)));
}

std::vector<std::string> powerLines(const PowerSnapshot& power) {
    if (!power.hasBattery) return {"AC Powered", "No battery detected"};
    std::vector<std::string> lines;
    lines.push_back(std::to_string(power.percent) + "%");
    lines.push_back(power.isCharging ? "Charging" : "On " + power.source);
    if (power.cycleCount) lines.push_back("Cycles: " + std::to_string(*power.cycleCount));
    if (power.healthPercent) lines.push_back("Health: " + std::to_string(*power.healthPercent) + "%");
    // Time to empty wins when both times are set, so a battery gives two to five lines.
    if (power.timeToEmptyMinutes) {
        lines.push_back("Time to empty: " + minutesString(*power.timeToEmptyMinutes));
    } else if (power.timeToFullMinutes) {
        lines.push_back("Time to full: " + minutesString(*power.timeToFullMinutes));
    }
    return lines;
}

}  // namespace tarnwick::monitor
