/*
 * Checks the readers that turn procfs and sysfs text into processor, memory, network, process,
 * power, thermal and uptime figures. The readers take their root folder as an argument, so a test
 * writes files into a temporary directory and passes its path in place of /proc or /sys. Tables of
 * cases cover the fallbacks from one source to the next. Missing or unreadable input gives an
 * absent, empty or neutral value.
 */
#include "TarnwickCore/Platform/SystemReadings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Support/TempDir.h"

namespace tarnwick::platform {
namespace {

using tarnwick::testing::TempDir;

TEST(SystemReadingsTests, CPUTicksFoldIrqIntoSystemAndIowaitIntoIdle) {
    TempDir proc;
    proc.write("stat", "cpu  10 2 30 400 5 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1 1 1\n");
    // System is 30 + 6 + 7 = 43, with irq and softirq added, and idle is 400 + 5 = 405, with
    // iowait added. The fields from the 8 onwards are left out.
    EXPECT_EQ(readCPUTicks(proc.path()), (CPUTicks{10, 2, 43, 405}));

    // An old kernel's four fields still read; a line that is not "cpu" does not.
    proc.write("stat", "cpu 1 2 3 4\n");
    EXPECT_EQ(readCPUTicks(proc.path()), (CPUTicks{1, 2, 3, 4}));
    proc.write("stat", "intr 1 2 3 4\n");
    EXPECT_EQ(readCPUTicks(proc.path()), std::nullopt);
    proc.write("stat", "cpu 1 2 x\n");
    EXPECT_EQ(readCPUTicks(proc.path()), std::nullopt);
    EXPECT_EQ(readCPUTicks(proc / "missing"), std::nullopt);
}

TEST(SystemReadingsTests, CPUBrandComesFromCpuinfoThenTheDeviceTreeThenLinux) {
    TempDir root;
    root.mkdir("proc");
    root.mkdir("sys");
    EXPECT_EQ(readCPUBrand(root / "proc", root / "sys"), "Linux");

    // Device tree strings end in a NUL. The length of 10 keeps it in the file, and the reader has
    // to drop it.
    root.write("sys/firmware/devicetree/base/model", std::string("Board Two\0", 10));
    EXPECT_EQ(readCPUBrand(root / "proc", root / "sys"), "Board Two");
    root.write("proc/device-tree/model", std::string("  \0", 3));  // blank: the next source
    EXPECT_EQ(readCPUBrand(root / "proc", root / "sys"), "Board Two");

    // The first model name wins, with the blanks around it removed, and it goes before the device
    // tree models that are still in place.
    root.write("proc/cpuinfo", "processor\t: 0\nmodel name\t:   Example CPU @ 3.00GHz  \n\nprocessor\t: 1\n"
                               "model name\t: Second\n");
    EXPECT_EQ(readCPUBrand(root / "proc", root / "sys"), "Example CPU @ 3.00GHz");
}

// In the first case used is 1000 - 700 = 300, wired is 7 + 5 + 6 = 18 and app is 300 - 18 - 30 =
// 252. In the last, available is 100 + 50 + 70 = 220, so used is 780 and cached 120.
TEST(SystemReadingsTests, MemoryFiguresAreTheOnesFreePrints) {
    // used = MemTotal − MemAvailable, free = MemFree, cached = MemAvailable −
    // MemFree (never below 0), wired = SUnreclaim + KernelStack + PageTables,
    // compressed = Zswap, app = used − wired − compressed (never below 0).
    const struct {
        const char* name;
        const char* meminfo;
        MemorySnapshot expected;  // in kB; pressure left out
    } cases[] = {
        {"a large page cache",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 700 kB\nActive(file): 300 kB\n"
         "Inactive(file): 280 kB\nAnonPages: 200 kB\nShmem: 20 kB\nKernelStack: 5 kB\nPageTables: 6 kB\n"
         "SUnreclaim: 7 kB\nZswap: 30 kB\n",
         {.totalBytes = 1000, .appBytes = 252, .wiredBytes = 18, .compressedBytes = 30,
          .cachedBytes = 600, .freeBytes = 100, .usedBytes = 300}},
        {"MemAvailable below MemFree",
         "MemTotal: 1000 kB\nMemFree: 500 kB\nMemAvailable: 400 kB\nKernelStack: 5 kB\nPageTables: 5 kB\n"
         "SUnreclaim: 10 kB\nZswap: 0 kB\n",
         {.totalBytes = 1000, .appBytes = 580, .wiredBytes = 20, .compressedBytes = 0,
          .cachedBytes = 0, .freeBytes = 500, .usedBytes = 600}},
        {"no Zswap line",
         "MemTotal: 1000 kB\nMemFree: 200 kB\nMemAvailable: 450 kB\nKernelStack: 10 kB\nPageTables: 10 kB\n"
         "SUnreclaim: 30 kB\n",
         {.totalBytes = 1000, .appBytes = 500, .wiredBytes = 50, .compressedBytes = 0,
          .cachedBytes = 250, .freeBytes = 200, .usedBytes = 550}},
        {"kernel memory above used: app is 0",
         "MemTotal: 1000 kB\nMemFree: 900 kB\nMemAvailable: 950 kB\nSUnreclaim: 80 kB\nZswap: 10 kB\n",
         {.totalBytes = 1000, .appBytes = 0, .wiredBytes = 80, .compressedBytes = 10,
          .cachedBytes = 50, .freeBytes = 900, .usedBytes = 50}},
        {"an old kernel without MemAvailable counts the file pages as available",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nActive(file): 50 kB\nInactive(file): 70 kB\n",
         {.totalBytes = 1000, .appBytes = 780, .cachedBytes = 120, .freeBytes = 100, .usedBytes = 780}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir proc;
        proc.write("meminfo", c.meminfo);
        MemorySnapshot memory = readMemory(proc.path());
        // Pressure has tests of its own; blanking it leaves the comparison to the byte figures.
        memory.pressure = MemoryPressure::unknown;
        MemorySnapshot expected = c.expected;
        // Scales a copy of the expected values from kB to bytes. A size field missing from this
        // list would stay in kB and fail the comparison unless it is 0.
        for (std::uint64_t* v : {&expected.totalBytes, &expected.usedBytes, &expected.appBytes,
                                 &expected.wiredBytes, &expected.compressedBytes, &expected.cachedBytes,
                                 &expected.freeBytes}) {
            *v *= 1024;
        }
        EXPECT_EQ(memory, expected);
        // The cache and the free pages together are what `free` calls available.
        if (std::string_view(c.meminfo).find("MemAvailable") != std::string_view::npos &&
            memory.cachedBytes > 0) {
            // The terms cancel out to the total unless cached was cut to 0: the second case gives
            // 600 + 0 + 500 = 1100 kB of 1000, hence the condition.
            EXPECT_EQ(memory.usedBytes + memory.cachedBytes + memory.freeBytes, memory.totalBytes);
        }
    }
}

TEST(SystemReadingsTests, MemoryWithoutPsiFallsBackToTheUsedFraction) {
    // No PSI file: 40 % in use by MemAvailable though MemFree alone would say
    // 90 %; 80 % used is a warning and 95 % critical.
    const struct {
        const char* meminfo;
        MemoryPressure expected;
    } cases[] = {
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\n", MemoryPressure::normal},
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 200 kB\n", MemoryPressure::warning},
        {"MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 50 kB\n", MemoryPressure::critical},
        // A total of 0 divides nothing.
        {"MemTotal: 0 kB\nMemFree: 5 kB\nMemAvailable: 5 kB\n", MemoryPressure::normal},
    };
    for (const auto& c : cases) {
        TempDir proc;
        proc.write("meminfo", c.meminfo);
        EXPECT_EQ(readMemory(proc.path()).pressure, c.expected) << c.meminfo;
    }
    TempDir proc;
    proc.write("meminfo", "MemFree: 100 kB\n");
    // Without MemTotal no figure can be worked out, so even the free memory is not reported.
    EXPECT_EQ(readMemory(proc.path()), MemorySnapshot{});
    EXPECT_EQ(readMemory(proc / "missing"), MemorySnapshot{});
}

// Readable PSI decides alone: the first row is normal although the fraction is 0.99. Its rows
// differ in the avg10 values, the stall share over ten seconds. Without PSI, 0.75 and 0.90 still
// belong to the lower level, and 0.76 and 0.91 to the next one up.
TEST(SystemReadingsTests, PressureReadsPsiElseTheUsedFraction) {
    const struct {
        const char* psi;  // null: no PSI file
        double fraction;
        MemoryPressure expected;
    } cases[] = {
        {"some avg10=0.50 avg60=0.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=1\n", 0.99,
         MemoryPressure::normal},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=1\n", 0,
         MemoryPressure::warning},
        {"some avg10=40.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=1\n", 0,
         MemoryPressure::critical},
        {nullptr, 0.75, MemoryPressure::normal},
        {nullptr, 0.76, MemoryPressure::warning},
        {nullptr, 0.90, MemoryPressure::warning},
        {nullptr, 0.91, MemoryPressure::critical},
        {"garbage\n", 0.95, MemoryPressure::critical},  // unreadable PSI counts as none
    };
    for (const auto& c : cases) {
        TempDir proc;
        if (c.psi != nullptr) proc.write("pressure/memory", c.psi);
        EXPECT_EQ(readMemoryPressure(proc.path(), c.fraction), c.expected) << (c.psi ? c.psi : "no PSI") << c.fraction;
    }
}

TEST(SystemReadingsTests, NetworkCountersSkipLoopbackAndFailWithoutTheFile) {
    TempDir proc;
    proc.write("net/dev",
               "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
               "    lo: 5000 10 0 0 0 0 0 0 5000 10 0 0 0 0 0 0\n"
               "  eth0: 18446744073709551000 20 0 0 0 0 0 0 700 7 0 0 0 0 0 0\n"
               "wlan0:300 3 0 0 0 0 0 0 400 4 0 0 0 0 0 0\n");
    // The eth0 count is just below 2^64 and needs unsigned 64-bit parsing. The wlan0 line has no
    // space after its colon, so the name must end at the colon. Sent bytes are the ninth number
    // after it.
    const auto counters = readNetworkCounters(proc.path());
    ASSERT_TRUE(counters);
    EXPECT_EQ(*counters, (std::vector<InterfaceCounters>{{"eth0", 18446744073709551000u, 700}, {"wlan0", 300, 400}}));
    EXPECT_EQ(readNetworkCounters(proc / "missing"), std::nullopt);
    // An empty file lacks even the header lines and counts as a failure, not as a machine without
    // interfaces.
    proc.write("net/dev", "");
    EXPECT_EQ(readNetworkCounters(proc.path()), std::nullopt);
}

TEST(SystemReadingsTests, ProcessStatSplitsAfterTheLastParenthesis) {
    // 300 and 200 stand in the places of user and system time and add up to 500; 9999 is the start
    // time and 42 the resident pages.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 300 200 13 14 15 16 17 18 9999 21 42 23 24\n";
    // A name may hold parentheses and spaces, so the fields can be counted only from the last ")".
    // Stopping at the first would give the name "a".
    const auto stat = parseProcessStat(7, "7 (a) b)" + tail);
    ASSERT_TRUE(stat);
    EXPECT_EQ(*stat, (ProcessStat{7, "a) b", 500, 9999, 42}));

    const auto spaced = parseProcessStat(8, "8 (Web Content)" + tail);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->name, "Web Content");

    // These fail in turn because the line ends too early, has no parentheses, or has text where
    // user time belongs.
    EXPECT_EQ(parseProcessStat(9, "9 (short) S 1 2 3"), std::nullopt);
    EXPECT_EQ(parseProcessStat(9, "9 no parentheses" + tail), std::nullopt);
    EXPECT_EQ(parseProcessStat(9, "9 (x) S 1 2 3 4 5 6 7 8 9 10 abc 200 13 14 15 16 17 18 9999 21 42"), std::nullopt);
}

TEST(SystemReadingsTests, ProcessesAreTheReadableNumericEntries) {
    TempDir proc;
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 1 2 13 14 15 16 17 18 5 21 3 23 24\n";
    proc.write("12/stat", "12 (twelve)" + tail);
    proc.write("3/stat", "3 (three)" + tail);
    proc.write("4/stat", "4 broken\n");
    proc.mkdir("5");  // ended between the listing and the read
    proc.write("self/stat", "99 (self)" + tail);
    proc.write("stat", "cpu 1 2 3 4\n");
    const auto processes = readProcesses(proc.path());
    // Entries 4 and 5 are skipped without spoiling the rest, and "self" is not a number. The order
    // is by numeric pid: 3 comes before 12, although "12" sorts first as text.
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0].pid, 3);
    EXPECT_EQ(processes[0].name, "three");
    EXPECT_EQ(processes[1].pid, 12);
    EXPECT_TRUE(readProcesses(proc / "missing").empty());
}

// A power-supply folder: file name → content.
using Supply = std::map<std::string, std::string>;

// Writes one folder per supply and one file per attribute, then reads them while the temporary
// directory still exists. With no supplies the class folder is there but empty.
PowerSnapshot powerOf(const std::map<std::string, Supply>& supplies) {
    TempDir sys;
    sys.mkdir("class/power_supply");
    for (const auto& [name, files] : supplies) {
        for (const auto& [file, content] : files) sys.write("class/power_supply/" + name + "/" + file, content + "\n");
    }
    return readPower(sys.path());
}

TEST(SystemReadingsTests, PowerWithoutABatteryIsTheNeutralValue) {
    EXPECT_EQ(powerOf({}), PowerSnapshot{});
    EXPECT_EQ(powerOf({{"AC", {{"type", "Mains"}, {"online", "1"}}}}), PowerSnapshot{});
    // A mouse's battery is not the machine's.
    EXPECT_EQ(powerOf({{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}}}}),
              PowerSnapshot{});
    // Here even the class folder is missing, which reads the same as an empty one.
    TempDir empty;
    EXPECT_EQ(readPower(empty.path()), PowerSnapshot{});
}

// Time to empty: 5430 s is 90.5 minutes, rounded to 91; 30000000 / 12000000 is 2.5 hours, so 150
// minutes. Time to full uses what is still missing: (3000000 - 1000000) / 4000000 is half an hour,
// so 30 minutes. Only the time that fits the status is given, whatever other files exist.
TEST(SystemReadingsTests, PowerTable) {
    const Supply mainsOn = {{"type", "Mains"}, {"online", "1"}};
    const Supply mainsOff = {{"type", "Mains"}, {"online", "0"}};
    const struct {
        const char* name;
        Supply battery;
        // No value means no adapter folder at all. The source is then "AC Power" even while
        // discharging; in this table "Battery" needs an adapter that reports online 0.
        std::optional<Supply> mains;
        // Given by position: after two flags come percent, source, minutes to empty, minutes to
        // full, cycles and health. Health is full over design capacity and is not capped: 52 / 50
        // gives 104. A zero divisor passes the choice on to the charge files, as in 90 / 100 = 90.
        PowerSnapshot expected;
    } cases[] = {
        {"discharging: time_to_empty_now in seconds",
         {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "87"}, {"time_to_empty_now", "5430"},
          {"time_to_full_now", "600"}},
         mainsOff,
         {true, false, 87, "Battery", 91, std::nullopt, std::nullopt, std::nullopt}},
        {"discharging: energy over power, hours to minutes",
         {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "50"}, {"energy_now", "30000000"},
          {"power_now", "12000000"}},
         mainsOff,
         {true, false, 50, "Battery", 150, std::nullopt, std::nullopt, std::nullopt}},
        {"discharging: power_now 0 falls to charge over current",
         {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "2000000"}, {"charge_full", "4000000"},
          {"power_now", "0"}, {"energy_now", "1"}, {"current_now", "1000000"}},
         mainsOff,
         {true, false, 50, "Battery", 120, std::nullopt, std::nullopt, std::nullopt}},
        {"discharging: every divisor 0 leaves the time absent",
         {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "10"}, {"energy_now", "5"},
          {"power_now", "0"}, {"charge_now", "5"}, {"current_now", "0"}},
         std::nullopt,
         {true, false, 10, "AC Power", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"charging: time to full only, from charge and current",
         {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "25"}, {"charge_now", "1000000"},
          {"charge_full", "3000000"}, {"current_now", "4000000"}, {"time_to_empty_now", "60"}},
         mainsOn,
         {true, true, 25, "AC Power", std::nullopt, 30, std::nullopt, std::nullopt}},
        {"charging: energy difference over power",
         {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "25"}, {"energy_now", "10000000"},
          {"energy_full", "40000000"}, {"power_now", "20000000"}},
         mainsOn,
         {true, true, 25, "AC Power", std::nullopt, 90, std::nullopt, std::nullopt}},
        {"full on the adapter: neither time, cycles and health over 100",
         {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}, {"time_to_empty_now", "60"},
          {"cycle_count", "321"}, {"energy_full", "52000000"}, {"energy_full_design", "50000000"}},
         mainsOn,
         {true, false, 100, "AC Power", std::nullopt, std::nullopt, 321, 104}},
        {"a zero cycle count and a zero design capacity are absent",
         {{"type", "Battery"}, {"status", "Not charging"}, {"capacity", "80"}, {"cycle_count", "0"},
          {"energy_full", "50"}, {"energy_full_design", "0"}, {"charge_full", "90"}, {"charge_full_design", "100"}},
         mainsOn,
         {true, false, 80, "AC Power", std::nullopt, std::nullopt, std::nullopt, 90}},
        {"no capacity file: the energy ratio; energy_full 0 gives the charge ratio",
         {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "10"}, {"energy_full", "0"},
          {"charge_now", "1"}, {"charge_full", "4"}},
         mainsOff,
         {true, false, 25, "Battery", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        std::map<std::string, Supply> supplies = {{"BAT0", c.battery}};
        if (c.mains) supplies["AC"] = *c.mains;
        const PowerSnapshot power = powerOf(supplies);
        // In the message -1 stands for an absent value.
        EXPECT_EQ(power, c.expected) << c.name << ": percent " << power.percent << ", empty "
                                     << power.timeToEmptyMinutes.value_or(-1) << ", full "
                                     << power.timeToFullMinutes.value_or(-1) << ", health "
                                     << power.healthPercent.value_or(-1) << ", source " << power.source;
    }
}

TEST(SystemReadingsTests, PowerUsesTheFirstSystemBatteryByName) {
    const PowerSnapshot power = powerOf({
        {"BAT1", {{"type", "Battery"}, {"capacity", "70"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "60"}}},
        {"a_mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}},
        {"usb", {{"type", "USB"}, {"online", "1"}}},
    });
    // BAT0 alone counts: 60, not the mean of 65 with BAT1. The mouse is left out by its Device
    // scope.
    EXPECT_EQ(power.percent, 60);
    EXPECT_EQ(power.source, "AC Power");
}

// Reaching a trip point is enough: 100000 against a critical point of 100000 is critical. Active
// points and those at or below zero do not count, and a zone without usable points has no say, so
// the 99999 in the last case leaves the result at fair.
TEST(SystemReadingsTests, ThermalStateIsTheWorstZoneAgainstItsTripPoints) {
    // One zone: temp, then trip points (type, temp) in millidegrees.
    struct Zone {
        const char* temp;
        std::vector<std::pair<const char*, const char*>> trips;
    };
    const struct {
        const char* name;
        std::vector<Zone> zones;
        ThermalState expected;
    } cases[] = {
        {"no zones", {}, ThermalState::unknown},
        {"no trip points", {{"45000", {}}}, ThermalState::unknown},
        {"only an active trip point", {{"45000", {{"active", "40000"}}}}, ThermalState::unknown},
        {"unset trip points", {{"45000", {{"critical", "0"}, {"passive", "-273000"}}}}, ThermalState::unknown},
        {"below every trip", {{"45000", {{"passive", "80000"}, {"critical", "100000"}}}}, ThermalState::nominal},
        {"passive", {{"85000", {{"passive", "80000"}, {"critical", "100000"}}}}, ThermalState::fair},
        {"hot", {{"95000", {{"passive", "80000"}, {"hot", "90000"}, {"critical", "100000"}}}}, ThermalState::serious},
        {"critical", {{"100000", {{"passive", "80000"}, {"critical", "100000"}}}}, ThermalState::critical},
        {"worst of two",
         {{"30000", {{"critical", "100000"}}}, {"85000", {{"passive", "80000"}}}, {"99999", {}}},
         ThermalState::fair},
    };
    for (const auto& c : cases) {
        TempDir sys;
        sys.mkdir("class/thermal");
        // Sits beside the zones and has no temperature, so the reader has to pass over it.
        sys.mkdir("class/thermal/cooling_device0");
        int index = 0;
        for (const Zone& zone : c.zones) {
            const std::string folder = "class/thermal/thermal_zone" + std::to_string(index++) + "/";
            sys.write(folder + "temp", std::string(zone.temp) + "\n");
            int trip = 0;
            for (const auto& [type, temp] : zone.trips) {
                // A trip point is a pair of files that share this numbered prefix, one for its
                // type and one for its temperature.
                const std::string prefix = folder + "trip_point_" + std::to_string(trip++);
                sys.write(prefix + "_type", std::string(type) + "\n");
                sys.write(prefix + "_temp", std::string(temp) + "\n");
            }
        }
        EXPECT_EQ(readThermalState(sys.path()), c.expected) << c.name;
    }
}

TEST(SystemReadingsTests, UptimeIsTheFirstNumber) {
    TempDir proc;
    proc.write("uptime", "12345.67 54321.00\n");
    EXPECT_DOUBLE_EQ(readUptime(proc.path()), 12345.67);
    proc.write("uptime", "x\n");
    // Failure is reported as 0 and not as an absent value, so a caller has to take 0 as no
    // reading.
    EXPECT_EQ(readUptime(proc.path()), 0);
    EXPECT_EQ(readUptime(proc / "missing"), 0);
}

}  // namespace
}  // namespace tarnwick::platform
