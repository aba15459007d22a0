/*
 * Runs SystemSampler on a temporary directory laid out like /proc and /sys and compares its CPU,
 * network and process figures with hand-computed ones. Those figures are differences between two
 * readings, so a rate is tested by writing counters, sampling once for a baseline, moving the fake
 * clock and the counters, and sampling again. The sampler carries its baselines from call to call,
 * which makes the order of writes, clock steps and samples part of the test. The last test reads
 * the real machine and checks plausible values only.
 */
#include "TarnwickCore/System/SystemSampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::TempDir;

// A /proc and /sys fixture with a monotonic clock that moves only when told.
class SamplerFixture : public ::testing::Test {
  protected:
    SamplerFixture() {
        root.mkdir("proc");
        root.mkdir("sys");
        setTicks(0, 0, 0, 0);
    }

    // The clock callback captures the fixture, so the sampler sees later changes to `now` and must
    // not outlive it. The /proc path is fixed here from the current `proc`; change that member
    // first. At 100 ticks a second, one tick is 10 ms.
    SystemSampler makeSampler() {
        SystemSampler::Options options;
        options.procRoot = root / proc;
        options.sysRoot = root / "sys";
        options.monotonic = [this] { return now; };
        options.coreCount = 4;
        options.clockTicksPerSecond = 100;
        options.pageSize = 4096;
        return SystemSampler(options);
    }

    void setTicks(int user, int nice, int system, int idle) {
        // The six trailing zeros fill the columns after idle, so the four arguments alone make up
        // the total.
        root.write("proc/stat", "cpu " + std::to_string(user) + " " + std::to_string(nice) + " " +
                                    std::to_string(system) + " " + std::to_string(idle) + " 0 0 0 0 0 0\n");
    }
    // "name in out" per interface.
    void setNetwork(const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>& interfaces) {
        std::string text = "Inter-| Receive | Transmit\n face |bytes packets|bytes packets\n";
        for (const auto& [name, in, out] : interfaces) {
            // The received bytes are the first of eight columns and the sent bytes the first of
            // the next eight, hence seven zeros after each.
            text += name + ": " + std::to_string(in) + " 0 0 0 0 0 0 0 " + std::to_string(out) + " 0 0 0 0 0 0 0\n";
        }
        root.write("proc/net/dev", text);
    }
    void setProcess(int pid, const std::string& name, int cpuTicks, int startTicks, int rssPages = 1) {
        // The filler numbers hold the places between the fields that matter: user ticks are field
        // 14, the start time field 22 and the resident pages field 24, counting the ID as field 1.
        root.write(proc + "/" + std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (" + name + ") S 1 2 3 4 5 6 7 8 9 10 " + std::to_string(cpuTicks) +
                       " 0 13 14 15 16 17 18 " + std::to_string(startTicks) + " 21 " + std::to_string(rssPages) +
                       " 23 24\n");
    }

    TempDir root;
    std::string proc = "proc";  // the folder of `root` that stands for /proc
    std::chrono::steady_clock::time_point now{};
};

TEST_F(SamplerFixture, TheFirstReadingPrimes) {
    setTicks(100, 0, 50, 850);
    setNetwork({{"eth0", 5'000'000, 1'000}});
    setProcess(1, "init", 500, 1);
    SystemSampler sampler = makeSampler();
    const SystemSnapshot first = sampler.sample();
    EXPECT_EQ(first.cpu, CPUSample::allIdle());
    EXPECT_EQ(first.network, NetworkSnapshot{});
    ASSERT_EQ(first.topProcesses.size(), 1u);
    EXPECT_EQ(first.topProcesses[0].cpuPercent, 0);
    EXPECT_EQ(first.topProcesses[0].memoryBytes, 4096u);
    EXPECT_EQ(first.coreCount, 4);
    EXPECT_EQ(first.cpuBrand, "Linux");
}

TEST_F(SamplerFixture, ProcessorPercentagesAreTickDifferences) {
    SystemSampler sampler = makeSampler();
    setTicks(100, 10, 50, 840);
    sampler.sample();
    setTicks(130, 20, 70, 890);  // +30 user, +10 nice, +20 system, +50 idle of 110
    const CPUSample cpu = sampler.sample().cpu;
    // Nice ticks count as user time: 30 + 10 of 110 is about 36.4 %. The total is all but idle, 60
    // of 110.
    EXPECT_NEAR(cpu.userPercent, 40.0 / 110 * 100, 1e-9);
    EXPECT_NEAR(cpu.systemPercent, 20.0 / 110 * 100, 1e-9);
    EXPECT_NEAR(cpu.idlePercent, 50.0 / 110 * 100, 1e-9);
    EXPECT_NEAR(cpu.totalPercent, 60.0 / 110 * 100, 1e-9);

    // No tick moved: all idle, not a division by 0.
    EXPECT_EQ(sampler.sample().cpu, CPUSample::allIdle());
    // A counter that went back counts 0.
    setTicks(120, 20, 80, 900);
    // User fell by 10 and counts 0, while system and idle rose by 10 each, so each is 10 of 20.
    // With the -10 in the sum, both would read 100 %.
    const CPUSample back = sampler.sample().cpu;
    EXPECT_NEAR(back.systemPercent, 50, 1e-9);
    EXPECT_NEAR(back.idlePercent, 50, 1e-9);
    // An unreadable stat reads all idle and keeps the baseline.
    root.write("proc/stat", "nonsense\n");
    EXPECT_EQ(sampler.sample().cpu, CPUSample::allIdle());
    // Only idle moved from the kept baseline. Measured from zeros instead, idle would be 1000 of
    // 1220, about 82 %.
    setTicks(120, 20, 80, 1000);
    EXPECT_NEAR(sampler.sample().cpu.idlePercent, 100, 1e-9);
}

TEST_F(SamplerFixture, NetworkRatesAreDeltasPerInterface) {
    SystemSampler sampler = makeSampler();
    setNetwork({{"eth0", 1'000, 500}, {"wlan0", 10'000'000, 9'000'000}});
    sampler.sample();

    now += 2s;
    // Received: 2,000 + 4,000 bytes over 2 s is 3,000 a second. Sent: 1,000 + 0 over 2 s is 500.
    setNetwork({{"eth0", 3'000, 1'500}, {"wlan0", 10'004'000, 9'000'000}});
    EXPECT_EQ(sampler.sample().network, (NetworkSnapshot{3'000, 500}));

    // wlan0 was reset (its counters went down) and tun0 is new: both count 0
    // and become their baselines; the sum of all counters would have shown a
    // spike of neither kind.
    now += 1s;
    setNetwork({{"eth0", 4'000, 1'600}, {"wlan0", 100, 50}, {"tun0", 77'000'000, 1}});
    EXPECT_EQ(sampler.sample().network, (NetworkSnapshot{1'000, 100}));
    now += 1s;
    // eth0 stands still; wlan0 adds 200 in and 100 out, and tun0 100 in, measured from the reading
    // before.
    setNetwork({{"eth0", 4'000, 1'600}, {"wlan0", 300, 150}, {"tun0", 77'000'100, 1}});
    EXPECT_EQ(sampler.sample().network, (NetworkSnapshot{300, 100}));

    // No time passed: rates 0.
    setNetwork({{"eth0", 9'000, 1'600}, {"wlan0", 300, 150}, {"tun0", 77'000'100, 1}});
    EXPECT_EQ(sampler.sample().network, NetworkSnapshot{});
}

TEST_F(SamplerFixture, AFailedNetworkReadGivesZeroAndClearsTheBaseline) {
    SystemSampler sampler = makeSampler();
    setNetwork({{"eth0", 1'000, 1'000}});
    sampler.sample();
    now += 1s;
    root.write("proc/net/dev", "");
    EXPECT_EQ(sampler.sample().network, NetworkSnapshot{});
    // The good reading after it starts a new baseline, not a spike of every
    // byte since boot.
    now += 1s;
    setNetwork({{"eth0", 900'000'000, 800'000'000}});
    EXPECT_EQ(sampler.sample().network, NetworkSnapshot{});
    now += 1s;
    setNetwork({{"eth0", 900'001'000, 800'000'000}});
    EXPECT_EQ(sampler.sample().network, (NetworkSnapshot{1'000, 0}));
}

TEST_F(SamplerFixture, ProcessUseIsMeasuredAgainstTheSameProcess) {
    SystemSampler sampler = makeSampler();
    setProcess(10, "steady", 100, 5);
    setProcess(11, "reused", 100, 5);
    // The name itself holds ") ", so the fields after it can be found only from the last closing
    // parenthesis.
    setProcess(12, "a) b", 100, 5);
    setProcess(13, "ending", 100, 5);
    setProcess(14, "went back", 900, 5);
    sampler.sample();

    now += 2s;
    setProcess(10, "steady", 150, 5);        // 50 ticks in 2 s at 100 a second: 25 %
    // Matched by ID alone, the 800 extra ticks would read as 400 % and head the list; the changed
    // start time marks a process with no baseline yet.
    setProcess(11, "newcomer", 900, 77);     // the ID went to a new process
    setProcess(12, "a) b", 500, 5);          // 200 %: busy on two processors
    setProcess(14, "went back", 100, 5);
    root.write("proc/13/stat", "");           // ended
    const std::vector<ProcessSample> top = sampler.sample().topProcesses;
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].name, "a) b");
    EXPECT_NEAR(top[0].cpuPercent, 200, 1e-9);
    EXPECT_EQ(top[1].name, "steady");
    EXPECT_NEAR(top[1].cpuPercent, 25, 1e-9);
    // Equal values keep the ID order.
    EXPECT_EQ(top[2].name, "newcomer");
    EXPECT_EQ(top[2].cpuPercent, 0);
    EXPECT_EQ(top[3].id, 14);
    EXPECT_EQ(top[3].cpuPercent, 0);
}

TEST_F(SamplerFixture, AtMostFifteenProcessesBusiestFirst) {
    // The two counts lie at the limit and just past it. A folder per round keeps one round's files
    // out of the next.
    for (const int count : {15, 16}) {
        proc = "proc" + std::to_string(count);
        root.mkdir(proc);
        SystemSampler sampler = makeSampler();
        for (int pid = 100; pid < 100 + count; ++pid) setProcess(pid, "p" + std::to_string(pid), 0, 1);
        sampler.sample();
        now += 1s;
        // The last process is the busiest.
        for (int pid = 100; pid < 100 + count; ++pid) setProcess(pid, "p" + std::to_string(pid), pid - 100, 1);
        const std::vector<ProcessSample> top = sampler.sample().topProcesses;
        ASSERT_EQ(top.size(), 15u) << count;
        // The front must be the last ID written, 115 in the second round, so the cut to 15 has to
        // come after the sort.
        EXPECT_EQ(top.front().id, 100 + count - 1) << count;
        for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].cpuPercent, top[i].cpuPercent);
    }
}

// The real machine, for plausibility only.
TEST(SystemSamplerRealTests, ReadsThisMachine) {
    SystemSampler sampler;
    sampler.sample();
    const SystemSnapshot snapshot = sampler.sample();
    EXPECT_GT(snapshot.memory.totalBytes, 0u);
    EXPECT_LE(snapshot.memory.freeBytes, snapshot.memory.totalBytes);
    EXPECT_NE(snapshot.memory.pressure, MemoryPressure::unknown);
    EXPECT_GE(snapshot.cpu.totalPercent, 0);
    EXPECT_LE(snapshot.cpu.totalPercent, 100 + 1e-9);
    // This holds for an all-idle reading too, which the second sample may be if no tick passed
    // since the first.
    EXPECT_NEAR(snapshot.cpu.totalPercent + snapshot.cpu.idlePercent, 100, 1e-6);
    EXPECT_GE(snapshot.coreCount, 1);
    EXPECT_FALSE(snapshot.cpuBrand.empty());
    EXPECT_GT(snapshot.uptime, 0);
    EXPECT_FALSE(snapshot.topProcesses.empty());
    EXPECT_LE(snapshot.topProcesses.size(), 15u);
    for (const ProcessSample& process : snapshot.topProcesses) {
        EXPECT_GT(process.id, 0);
        EXPECT_FALSE(process.name.empty());
        EXPECT_GE(process.cpuPercent, 0);
    }
    EXPECT_GE(snapshot.network.bytesInPerSecond, 0);
}

}  // namespace
}  // namespace tarnwick
