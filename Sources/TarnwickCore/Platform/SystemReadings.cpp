/*
 * Turns the kernel's text files below a proc and a sys root into plain records. Except for process
 * stat lines, text comes in through readText, is cut up by the line and field helpers and goes to
 * number parsers that answer nullopt on bad input. Missing data ends as an absent value, a skipped
 * entry or a default, not as an error. readMemory passes its used share to readMemoryPressure as a
 * fallback, readProcesses hands each line to parseProcessStat, and the battery and thermal
 * readings share one folder reader. CPU times and resident sizes stay in ticks and pages.
 */
#include "TarnwickCore/Platform/SystemReadings.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace tarnwick::platform {
namespace {

// The whole of a small file (the kernel's text files report a size of 0, so
// read until the end), or absent when it cannot be opened or read. At most
// `limit` bytes.
std::optional<std::string> readText(int directory, const char* path, std::size_t limit = 1 << 20) {
    const int fd = ::openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    bool failed = false;
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // An interrupted read has delivered nothing and is repeated; any other error ends the
            // loop.
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Text gathered before a failure is dropped, so that a parser does not take a part for the
    // whole file.
    if (failed) return std::nullopt;
    return text;
}

std::optional<std::string> readText(const std::string& path) { return readText(AT_FDCWD, path.c_str()); }

std::string_view trim(std::string_view text) {
    // NUL counts as blank because device tree strings end with one.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Splits off the next run of non-blank characters.
std::string_view nextField(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
    const std::string_view field = text.substr(start, end - start);
    // The field is taken off the caller's view, so repeated calls walk along the line. At a
    // newline or the end the field is empty, and stays empty on further calls.
    text.remove_prefix(end);
    return field;
}

// Parsing stops at the first character that is not a digit and accepts what came before, so "12kB"
// reads as 12. Empty text, a leading sign or blank, and a number beyond 64 bits are absent.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseSigned(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", which would upset the comparisons and ratios made later.
    if (error != std::errc() || end == text.data() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Calls `line(view)` for each line of `text`.
template <typename Each>
void forEachLine(std::string_view text, Each&& line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline, `end` is npos and substr yields the rest. A closing newline adds no
        // empty line: "a\nb\n" gives "a" and "b".
        line(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// A whole number rounded from a finite, non-negative value, or absent.
std::optional<int> roundedInt(double value) {
    // The bound of 2e9 lies below the largest 32-bit int, 2147483647, so the cast cannot overflow.
    if (!std::isfinite(value) || value < 0 || value > 2e9) return std::nullopt;
    return static_cast<int>(std::lround(value));
}

}  // namespace

std::optional<CPUTicks> readCPUTicks(const std::string& proc) {
    const std::optional<std::string> text = readText(proc + "/stat");
    if (!text) return std::nullopt;
    std::string_view line = *text;
    line = line.substr(0, line.find('\n'));
    // The first line sums up all processors. The lines of single ones are labelled "cpu0", "cpu1"
    // and so on, and do not pass this exact match.
    if (nextField(line) != "cpu") return std::nullopt;
    // user nice system idle iowait irq softirq steal guest guest_nice; older
    // kernels stop after idle.
    std::uint64_t values[7] = {};
    int count = 0;
    // Fields the line does not have keep their 0, and `count` tells how many were read.
    for (; count < 7; ++count) {
        const std::optional<std::uint64_t> value = parseUnsigned(nextField(line));
        if (!value) break;
        values[count] = *value;
    }
    if (count < 4) return std::nullopt;
    CPUTicks ticks;
    ticks.user = values[0];
    ticks.nice = values[1];
    // Interrupt time counts as system and waiting for I/O as idle: "cpu 10 1 5 80 3 1 2" gives
    // user 10, nice 1, system 8 and idle 83.
    ticks.system = values[2] + values[5] + values[6];
    ticks.idle = values[3] + values[4];
    return ticks;
}

std::string readCPUBrand(const std::string& proc, const std::string& sys) {
    if (const std::optional<std::string> info = readText(proc + "/cpuinfo")) {
        std::string brand;
        forEachLine(*info, [&](std::string_view line) {
            // forEachLine cannot be stopped early, so the lines after the first model name are
            // passed over here.
            if (!brand.empty()) return;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "model name") return;
            brand = std::string(trim(line.substr(colon + 1)));
        });
        if (!brand.empty()) return brand;
    }
    // Reached when cpuinfo cannot be read or has no "model name", as on many ARM machines, where
    // the device tree names the board instead.
    for (const std::string& path : {proc + "/device-tree/model", sys + "/firmware/devicetree/base/model"}) {
        if (const std::optional<std::string> model = readText(path)) {
            const std::string_view text = trim(std::string_view(*model).substr(0, model->find('\0')));
            if (!text.empty()) return std::string(text);
        }
    }
    return "Linux";
}

MemorySnapshot readMemory(const std::string& proc) {
    const std::optional<std::string> text = readText(proc + "/meminfo");
    if (!text) return {};
    // The keys are views into `text`, so the map must not outlive it.
    std::map<std::string_view, std::uint64_t, std::less<>> fields;
    forEachLine(*text, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view rest = line.substr(colon + 1);
        if (const std::optional<std::uint64_t> kilobytes = parseUnsigned(nextField(rest))) {
            // The file's "kB" means 1024 bytes, so "MemFree: 2 kB" is stored as 2048. emplace
            // keeps the first of two equal names.
            fields.emplace(line.substr(0, colon), *kilobytes * 1024);
        }
    });
    // A field this kernel does not list counts as 0, so the sums below work without it.
    const auto field = [&](std::string_view name) -> std::uint64_t {
        const auto found = fields.find(name);
        return found == fields.end() ? 0 : found->second;
    };
    const auto total = fields.find("MemTotal");
    // No share can be formed without a total, so the default record is returned, with its pressure
    // unknown.
    if (total == fields.end()) return {};
    MemorySnapshot memory;
    memory.totalBytes = total->second;
    memory.freeBytes = field("MemFree");
    // The figures `free` prints: used is what the kernel estimates programs
    // cannot get back (MemTotal less MemAvailable); what they can get back
    // beyond MemFree is the cache. A kernel without MemAvailable counts the
    // file pages as available.
    const auto available = fields.find("MemAvailable");
    const std::uint64_t unused = available != fields.end()
                                     ? available->second
                                     : memory.freeBytes + field("Active(file)") + field("Inactive(file)");
    // The subtraction is unsigned and would wrap to a huge number if b were larger, so it stops at
    // 0.
    const auto less = [](std::uint64_t a, std::uint64_t b) -> std::uint64_t { return a > b ? a - b : 0; };
    memory.usedBytes = less(memory.totalBytes, unused);
    memory.cachedBytes = less(unused, memory.freeBytes);
    memory.wiredBytes = field("SUnreclaim") + field("KernelStack") + field("PageTables");
    memory.compressedBytes = field("Zswap");
    // With total 1000, available 600 and free 200, used is 400 and cached 400. If wired is 100 and
    // compressed 50, 250 remain for applications.
    memory.appBytes = less(memory.usedBytes, memory.wiredBytes + memory.compressedBytes);
    const double fraction = memory.totalBytes == 0 ? 0
                                                   : static_cast<double>(memory.usedBytes) /
                                                         static_cast<double>(memory.totalBytes);
    memory.pressure = readMemoryPressure(proc, fraction);
    return memory;
}

// "some" gives the share of time in which at least one task waited for memory, "full" the share in
// which all non-idle tasks did. avg10 is that share in percent over the last ten seconds.
// `fallbackFraction` is the used part of memory, from 0 to 1, and decides when neither figure can
// be read.
MemoryPressure readMemoryPressure(const std::string& proc, double fallbackFraction) {
    std::optional<double> some;
    std::optional<double> full;
    if (const std::optional<std::string> text = readText(proc + "/pressure/memory")) {
        forEachLine(*text, [&](std::string_view line) {
            const std::string_view kind = nextField(line);
            for (std::string_view field = nextField(line); !field.empty(); field = nextField(line)) {
                if (field.substr(0, 6) != "avg10=") continue;
                const std::optional<double> value = parseDouble(field.substr(6));
                if (kind == "some") some = value;
                if (kind == "full") full = value;
            }
        });
    }
    // One readable figure is enough. A file that exists but yields no avg10 value falls through to
    // the fraction.
    if (some || full) {
        // The worse state is tested first: some 25 with full 12 is critical, some 25 with full 3
        // is a warning.
        if (full && *full >= 10) return MemoryPressure::critical;
        if (some && *some >= 10) return MemoryPressure::warning;
        return MemoryPressure::normal;
    }
    // Both bounds are exclusive: 0.8 is a warning, and exactly 0.75 is still normal.
    if (fallbackFraction > 0.9) return MemoryPressure::critical;
    if (fallbackFraction > 0.75) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<std::vector<InterfaceCounters>> readNetworkCounters(const std::string& proc) {
    const std::optional<std::string> text = readText(proc + "/net/dev");
    if (!text) return std::nullopt;
    std::vector<InterfaceCounters> counters;
    int lineNumber = 0;
    forEachLine(*text, [&](std::string_view line) {
        // Two header lines, then "name: 8 receive fields 8 transmit fields".
        if (++lineNumber <= 2) return;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view name = trim(line.substr(0, colon));
        std::string_view rest = line.substr(colon + 1);
        // Nine values reach from the first receive field to the first transmit field.
        std::uint64_t values[9] = {};
        for (std::uint64_t& value : values) {
            const std::optional<std::uint64_t> parsed = parseUnsigned(nextField(rest));
            // This leaves the lambda, so a malformed line drops that interface and the others are
            // still read.
            if (!parsed) return;
            value = *parsed;
        }
        // Loopback traffic does not leave the machine.
        if (name == "lo") return;
        // Index 0 is the bytes received. Eight receive fields come first, so index 8 is the bytes
        // sent.
        counters.push_back({std::string(name), values[0], values[8]});
    });
    // Text without both header lines is not a device table and reads as absent; the headers alone
    // give an empty list.
    if (lineNumber < 2) return std::nullopt;
    return counters;
}

std::optional<ProcessStat> parseProcessStat(std::int32_t pid, std::string_view text) {
    const std::size_t open = text.find('(');
    // The name may itself hold blanks and parentheses, so it ends at the last ')': "7 (a) b) S 1"
    // has the name "a) b". Splitting the whole line at blanks would shift every later field.
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcessStat stat;
    stat.pid = pid;
    stat.name = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    // Fields from "state" (third of the line) on; utime and stime are the
    // 14th and 15th, starttime the 22nd and rss the 24th.
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    for (int index = 3; index <= 24; ++index) {
        // Fields that are not needed must still be taken off, or the index would lose step with
        // the line.
        const std::string_view field = nextField(rest);
        // A line that ends before field 24 is refused as a whole, so no half-filled record gets
        // out.
        if (field.empty()) return std::nullopt;
        if (index != 14 && index != 15 && index != 22 && index != 24) continue;
        if (index == 24) {
            // rss is signed in the kernel; a negative count reads as 0.
            const std::optional<std::int64_t> pages = parseSigned(field);
            if (!pages) return std::nullopt;
            stat.residentPages = *pages > 0 ? static_cast<std::uint64_t>(*pages) : 0;
            continue;
        }
        const std::optional<std::uint64_t> value = parseUnsigned(field);
        if (!value) return std::nullopt;
        if (index == 14) utime = *value;
        if (index == 15) stime = *value;
        if (index == 22) stat.startTicks = *value;
    }
    stat.cpuTicks = utime + stime;
    return stat;
}

std::vector<ProcessStat> readProcesses(const std::string& proc) {
    std::vector<ProcessStat> processes;
    DIR* directory = ::opendir(proc.c_str());
    if (directory == nullptr) return processes;
    // This descriptor belongs to `directory`: closedir closes it, so the stream must stay open
    // until the last openat below.
    const int directoryFd = ::dirfd(directory);
    std::vector<std::int32_t> ids;
    while (const dirent* entry = ::readdir(directory)) {
        std::int32_t id = 0;
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        const auto [stop, error] = std::from_chars(name, end, id);
        // The number must use up the whole name and fit 32 bits, so "self", "12a" and overlong
        // digits are passed over.
        if (error == std::errc() && stop == end && id > 0) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    processes.reserve(ids.size());
    char path[32];
    for (const std::int32_t id : ids) {
        // Six bytes are held back for "/stat" and its NUL. An id has at most ten digits, so it
        // fits the remaining 26.
        const auto [end, error] = std::to_chars(path, path + sizeof path - 6, id);
        if (error != std::errc()) continue;
        // The sixth character copied is the NUL, which openat needs to find the end of the path.
        std::copy_n("/stat", 6, end);
        // A stat line is one record well under the buffer, and the kernel
        // hands it over whole in one read: open, read, close, nothing more.
        // (Even a cut line would hold the fields read, which come first.)
        const int fd = ::openat(directoryFd, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // the process ended meanwhile
        char line[1024];
        ssize_t got;
        do {
            got = ::read(fd, line, sizeof line);
        } while (got < 0 && errno == EINTR);
        ::close(fd);
        // A process can also end between open and read, which shows as an error or as no data.
        if (got <= 0) continue;
        const std::string_view text(line, static_cast<std::size_t>(got));
        if (std::optional<ProcessStat> stat = parseProcessStat(id, text)) processes.push_back(std::move(*stat));
    }
    ::closedir(directory);
    return processes;
}

namespace {

// One entry of /sys/class/power_supply.
struct Supply {
    // The accessors below read single files of this folder. readThermalState uses the type for
    // thermal zones too.
    std::string folder;
    std::optional<std::string> text(const char* name) const {
        std::optional<std::string> value = readText(folder + "/" + name);
        // The kernel ends these values with a newline, which would spoil comparisons such as `type
        // == "Battery"`. The trimmed view points into the string being replaced, so it is copied
        // before the assignment.
        if (value) *value = std::string(trim(*value));
        return value;
    }
    std::optional<double> number(const char* name) const {
        const std::optional<std::string> value = text(name);
        if (!value) return std::nullopt;
        return parseDouble(*value);
    }
};

std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    // readdir gives no fixed order; sorting makes readPower choose the same battery on each call
    // while the names stay the same.
    std::sort(names.begin(), names.end());
    return names;
}

// numerator ÷ divisor, absent unless both are there and the divisor is above 0.
std::optional<double> ratio(std::optional<double> numerator, std::optional<double> divisor) {
    // A battery at rest can report a rate of 0, which would otherwise give an endless time.
    if (!numerator || !divisor || *divisor <= 0) return std::nullopt;
    return *numerator / *divisor;
}

// Whole minutes of a time the kernel gives in seconds, or of an hours ratio.
std::optional<int> minutesOfSeconds(std::optional<double> seconds) {
    if (!seconds || *seconds < 0) return std::nullopt;
    return roundedInt(*seconds / 60);
}
// Energy divided by power, or charge divided by current, is a time in hours: 30000000 over
// 10000000 is 3 hours, or 180 minutes.
std::optional<int> minutesOfHours(std::optional<double> hours) {
    if (!hours || *hours < 0) return std::nullopt;
    return roundedInt(*hours * 60);
}

}  // namespace

PowerSnapshot readPower(const std::string& sys) {
    const std::string root = sys + "/class/power_supply";
    std::optional<Supply> battery;
    bool sawMains = false;
    bool mainsOnline = false;
    for (const std::string& name : sortedEntries(root)) {
        const Supply supply{root + "/" + name};
        const std::string type = supply.text("type").value_or("");
        if (type == "Battery") {
            // The first battery in name order is taken. The scope "Device" marks one that powers a
            // peripheral, such as a wireless mouse, and not the machine.
            if (!battery && supply.text("scope").value_or("") != "Device") battery = supply;
        } else if (type == "Mains" || type.rfind("USB", 0) == 0) {
            sawMains = true;
            if (supply.number("online").value_or(0) > 0) mainsOnline = true;
        }
    }
    PowerSnapshot power;
    // The default record stands for a machine without a battery, whatever other supplies were
    // listed.
    if (!battery) return power;
    power.hasBattery = true;
    const std::string status = battery->text("status").value_or("");
    power.isCharging = status == "Charging";
    power.source = mainsOnline || !sawMains ? "AC Power" : "Battery";

    const std::optional<double> energyNow = battery->number("energy_now");
    const std::optional<double> energyFull = battery->number("energy_full");
    const std::optional<double> chargeNow = battery->number("charge_now");
    const std::optional<double> chargeFull = battery->number("charge_full");
    const std::optional<double> powerNow = battery->number("power_now");
    const std::optional<double> currentNow = battery->number("current_now");

    // The -1 stands for a missing capacity: roundedInt refuses negative values, so `percent` stays
    // absent and the ratios below are tried, energy before charge.
    std::optional<int> percent = roundedInt(battery->number("capacity").value_or(-1));
    if (!percent) {
        std::optional<double> fraction = ratio(energyNow, energyFull);
        if (!fraction) fraction = ratio(chargeNow, chargeFull);
        if (fraction) percent = roundedInt(*fraction * 100);
    }
    power.percent = percent.value_or(0);

    // The order of the list is the order of preference. All candidates are worked out before the
    // call, so their files are read even when the first one wins.
    const auto firstOf = [](std::initializer_list<std::optional<int>> candidates) -> std::optional<int> {
        for (const std::optional<int>& candidate : candidates) {
            if (candidate) return candidate;
        }
        return std::nullopt;
    };
    const auto difference = [](std::optional<double> full, std::optional<double> now) -> std::optional<double> {
        if (!full || !now) return std::nullopt;
        return *full - *now;
    };
    // The kernel's own estimate is preferred, then energy over power, then charge over current. A
    // rate reported as negative makes its ratio absent.
    if (status == "Discharging") {
        power.timeToEmptyMinutes = firstOf({minutesOfSeconds(battery->number("time_to_empty_now")),
                                            minutesOfHours(ratio(energyNow, powerNow)),
                                            minutesOfHours(ratio(chargeNow, currentNow))});
    }
    if (power.isCharging) {
        // The amount still missing is divided by the rate: full 50, now 20 and power 15 give 2
        // hours, or 120 minutes. If `now` exceeds `full`, the negative time is refused and the
        // next candidate is tried.
        power.timeToFullMinutes = firstOf({minutesOfSeconds(battery->number("time_to_full_now")),
                                           minutesOfHours(ratio(difference(energyFull, energyNow), powerNow)),
                                           minutesOfHours(ratio(difference(chargeFull, chargeNow), currentNow))});
    }
    // A count of 0 is treated as not reported and leaves the field absent.
    if (const std::optional<double> cycles = battery->number("cycle_count"); cycles && *cycles > 0) {
        power.cycleCount = roundedInt(*cycles);
    }
    // A full charge of 45 against a design of 50 gives 90. The charge figures step in when the
    // energy pair is incomplete.
    std::optional<double> health = ratio(energyFull, battery->number("energy_full_design"));
    if (!health) health = ratio(chargeFull, battery->number("charge_full_design"));
    if (health) power.healthPercent = roundedInt(*health * 100);
    return power;
}

ThermalState readThermalState(const std::string& sys) {
    const std::string root = sys + "/class/thermal";
    std::optional<ThermalState> worst;
    // The ranks give the states an explicit order, so the comparison below does not depend on how
    // the enum is declared.
    const auto rank = [](ThermalState state) {
        switch (state) {
            case ThermalState::nominal: return 0;
            case ThermalState::fair: return 1;
            case ThermalState::serious: return 2;
            case ThermalState::critical: return 3;
            case ThermalState::unknown: break;
        }
        return -1;
    };
    for (const std::string& name : sortedEntries(root)) {
        if (name.rfind("thermal_zone", 0) != 0) continue;
        const Supply zone{root + "/" + name};
        const std::optional<double> temperature = zone.number("temp");
        if (!temperature) continue;
        // Trip points the kernel leaves unset read 0 or less; they tell nothing.
        std::optional<double> critical;
        std::optional<double> hot;
        std::optional<double> passive;
        for (int index = 0; index < 64; ++index) {
            const std::string prefix = "trip_point_" + std::to_string(index);
            const std::optional<std::string> type = zone.text((prefix + "_type").c_str());
            // Trip points are numbered from 0 without gaps, so the first missing type file ends
            // the search; 64 bounds it.
            if (!type) break;
            const std::optional<double> limit = zone.number((prefix + "_temp").c_str());
            if (!limit || *limit <= 0) continue;
            // When several trip points share a type, the lowest counts, since it is reached first.
            const auto lowest = [&](std::optional<double>& slot) { slot = slot ? std::min(*slot, *limit) : *limit; };
            if (*type == "critical") lowest(critical);
            if (*type == "hot") lowest(hot);
            if (*type == "passive") lowest(passive);
        }
        // Without a usable trip point the temperature cannot be judged. Such a zone is left out
        // instead of counting as nominal, and if no zone remains the answer is `unknown`.
        if (!critical && !hot && !passive) continue;
        ThermalState state = ThermalState::nominal;
        // The tests run from the worst state down, and reaching a limit is enough. Both sides are
        // in thousandths of a degree: 85000 with passive 80000 and hot 95000 is `fair`.
        if (critical && *temperature >= *critical) {
            state = ThermalState::critical;
        } else if (hot && *temperature >= *hot) {
            state = ThermalState::serious;
        } else if (passive && *temperature >= *passive) {
            state = ThermalState::fair;
        }
        // The hottest judgement of any zone wins: one `serious` zone among nominal ones makes the
        // whole answer `serious`.
        if (!worst || rank(state) > rank(*worst)) worst = state;
    }
    return worst.value_or(ThermalState::unknown);
}

double readUptime(const std::string& proc) {
    const std::optional<std::string> text = readText(proc + "/uptime");
    if (!text) return 0;
    std::string_view rest = *text;
    // The first field is the seconds since boot; the second, idle time, is left unread. An
    // unreadable or negative value gives 0.
    const std::optional<double> seconds = parseDouble(nextField(rest));
    return seconds && *seconds > 0 ? *seconds : 0;
}

LoadAverages readLoadAverages() {
    double values[3] = {};
    // getloadavg may deliver fewer than three samples or fail with -1; either way all three
    // averages read as 0.
    if (::getloadavg(values, 3) != 3) return {};
    return {values[0], values[1], values[2]};
}

long clockTicksPerSecond() noexcept {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // sysconf answers -1 on failure. The fallback keeps the result above 0, so callers can divide
    // by it; 100 is the usual Linux value.
    return ticks > 0 ? ticks : 100;
}

long pageSizeBytes() noexcept {
    const long size = ::sysconf(_SC_PAGESIZE);
    // The same guard applies here, with the most common page size as the fallback.
    return size > 0 ? size : 4096;
}

}  // namespace tarnwick::platform
