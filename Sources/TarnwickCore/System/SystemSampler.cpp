/*
 * Builds each snapshot from figures that stand alone, such as memory and uptime, and from rates
 * that need two readings. `sample` reads the steady clock once and hands that instant to the
 * network and process steps, so both measure the same interval. Processor load needs no clock,
 * because its tick differences are divided by their own sum. The three rate steps keep their
 * baselines in the sampler, so an interval runs from one call to the next, whoever makes them.
 */
#include "TarnwickCore/System/SystemSampler.h"

#include "TarnwickCore/Platform/SystemInfo.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

std::string_view memoryPressureText(MemoryPressure pressure) {
    switch (pressure) {
        case MemoryPressure::normal: return "Normal";
        case MemoryPressure::warning: return "Warning";
        case MemoryPressure::critical: return "Critical";
        // Leaves the switch so that a value outside the enumerators also ends at "Unknown" instead
        // of running off the end of the function.
        case MemoryPressure::unknown: break;
    }
    return "Unknown";
}

SystemSampler::SystemSampler(Options options) : options_(std::move(options)) {
    // An empty std::function throws when called, so missing clocks are filled in here once and
    // `sample` can call them unchecked.
    if (!options_.monotonic) options_.monotonic = [] { return std::chrono::steady_clock::now(); };
    if (!options_.wall) options_.wall = [] { return std::chrono::system_clock::now(); };
    if (options_.coreCount <= 0) options_.coreCount = platform::activeProcessorCount();
    if (options_.clockTicksPerSecond <= 0) options_.clockTicksPerSecond = platform::clockTicksPerSecond();
    if (options_.pageSize <= 0) options_.pageSize = platform::pageSizeBytes();
}

SystemSampler::SystemSampler() : SystemSampler(Options{}) {}

SystemSnapshot SystemSampler::sample() {
    SystemSnapshot snapshot;
    snapshot.timestamp = options_.wall();
    // Intervals use the steady clock, since setting the wall clock would stretch or reverse them.
    const auto now = options_.monotonic();
    snapshot.cpu = sampleCPU();
    if (!cpuBrand_) cpuBrand_ = platform::readCPUBrand(options_.procRoot, options_.sysRoot);
    snapshot.cpuBrand = *cpuBrand_;
    snapshot.coreCount = options_.coreCount;
    snapshot.memory = platform::readMemory(options_.procRoot);
    snapshot.network = sampleNetwork(now);
    snapshot.power = platform::readPower(options_.sysRoot);
    snapshot.topProcesses = sampleTopProcesses(now);
    snapshot.uptime = platform::readUptime(options_.procRoot);
    snapshot.loadAverages = platform::readLoadAverages();
    snapshot.thermalState = platform::readThermalState(options_.sysRoot);
    return snapshot;
}

CPUSample SystemSampler::sampleCPU() {
    const std::optional<platform::CPUTicks> ticks = platform::readCPUTicks(options_.procRoot);
    // Returning before the exchange keeps the older baseline, so the next good reading averages
    // over the whole gap.
    if (!ticks) return CPUSample::allIdle();
    const std::optional<platform::CPUTicks> previous = std::exchange(previousCPUTicks_, ticks);
    if (!previous) return CPUSample::allIdle();
    // Unsigned subtraction would wrap to a huge number if a counter went down; 90 after 100 counts
    // as 0 instead.
    const auto delta = [](std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : 0; };
    const double user = static_cast<double>(delta(ticks->user, previous->user));
    const double nice = static_cast<double>(delta(ticks->nice, previous->nice));
    const double system = static_cast<double>(delta(ticks->system, previous->system));
    const double idle = static_cast<double>(delta(ticks->idle, previous->idle));
    const double sum = user + nice + system + idle;
    // Two readings within the same tick can show no change at all, and dividing by that sum would
    // give NaN.
    if (sum <= 0) return CPUSample::allIdle();
    CPUSample sample;
    // With differences of user 30, nice 10, system 20 and idle 140 the sum is 200: user reads 20,
    // system 10, idle 70 and the total 30.
    sample.userPercent = (user + nice) / sum * 100;
    sample.systemPercent = system / sum * 100;
    sample.idlePercent = idle / sum * 100;
    sample.totalPercent = sample.userPercent + sample.systemPercent;
    return sample;
}

NetworkSnapshot SystemSampler::sampleNetwork(std::chrono::steady_clock::time_point now) {
    const auto counters = platform::readNetworkCounters(options_.procRoot);
    if (!counters) {
        // Without figures there is nothing to measure against: the next good
        // reading starts a new baseline rather than showing every byte since
        // boot as one interval's traffic.
        previousNetwork_.reset();
        return {};
    }
    NetworkBaseline current;
    current.time = now;
    double inBytes = 0;
    double outBytes = 0;
    for (const platform::InterfaceCounters& counter : *counters) {
        // Recorded before any check, so a first reading or a new interface still leaves a
        // baseline. An interface that is gone is forgotten and counts as new if it returns.
        current.interfaces[counter.name] = {counter.inBytes, counter.outBytes};
        if (!previousNetwork_) continue;
        const auto before = previousNetwork_->interfaces.find(counter.name);
        // A new interface, or a counter that went down (a reset), counts 0 and
        // becomes the baseline of its interface.
        if (before == previousNetwork_->interfaces.end()) continue;
        // Each direction is checked separately, so a reset of one does not discard the traffic of
        // the other.
        if (counter.inBytes >= before->second.inBytes) {
            inBytes += static_cast<double>(counter.inBytes - before->second.inBytes);
        }
        if (counter.outBytes >= before->second.outBytes) {
            outBytes += static_cast<double>(counter.outBytes - before->second.outBytes);
        }
    }
    NetworkSnapshot rates;
    // Without elapsed time the rates stay 0, yet the baseline still moves on. Otherwise 3000 more
    // bytes over 2 seconds give 1500 per second.
    if (previousNetwork_ && now > previousNetwork_->time) {
        const double seconds = std::chrono::duration<double>(now - previousNetwork_->time).count();
        rates.bytesInPerSecond = inBytes / seconds;
        rates.bytesOutPerSecond = outBytes / seconds;
    }
    previousNetwork_ = std::move(current);
    return rates;
}

std::vector<ProcessSample> SystemSampler::sampleTopProcesses(std::chrono::steady_clock::time_point now) {
    const double elapsed =
        previousProcessTime_ ? std::chrono::duration<double>(now - *previousProcessTime_).count() : 0;
    const std::vector<platform::ProcessStat> stats = platform::readProcesses(options_.procRoot);
    std::vector<ProcessSample> samples;
    samples.reserve(stats.size());
    // Built afresh so that ended processes drop out, and swapped in only after the loop, which
    // still looks up the old entries.
    std::unordered_map<std::int32_t, ProcessBaseline> baselines;
    baselines.reserve(stats.size());
    const double ticksPerSecond = static_cast<double>(options_.clockTicksPerSecond);
    for (const platform::ProcessStat& stat : stats) {
        baselines[stat.pid] = {stat.startTicks, stat.cpuTicks};
        double percent = 0;
        if (elapsed > 0) {
            const auto before = previousProcesses_.find(stat.pid);
            // The start time tells a process from a later one that reused its ID.
            if (before != previousProcesses_.end() && before->second.startTicks == stat.startTicks &&
                before->second.cpuTicks <= stat.cpuTicks) {
                // Ticks become processor seconds, then a share of the interval: 50 ticks at 100
                // per second over 2 seconds give 25.
                percent = static_cast<double>(stat.cpuTicks - before->second.cpuTicks) / ticksPerSecond / elapsed * 100;
            }
        }
        ProcessSample sample;
        sample.id = stat.pid;
        sample.name = stat.name.empty() ? "pid " + std::to_string(stat.pid) : stat.name;
        sample.cpuPercent = percent;
        sample.memoryBytes = stat.residentPages * static_cast<std::uint64_t>(options_.pageSize);
        samples.push_back(std::move(sample));
    }
    previousProcesses_ = std::move(baselines);
    // Every process is ranked before the list is cut. Ties keep the order they were read in, which
    // decides the whole list on the first reading, when all stand at 0.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const ProcessSample& a, const ProcessSample& b) { return a.cpuPercent > b.cpuPercent; });
    if (samples.size() > kMaxProcesses) samples.resize(kMaxProcesses);
    previousProcessTime_ = now;
    return samples;
}

}  // namespace tarnwick
