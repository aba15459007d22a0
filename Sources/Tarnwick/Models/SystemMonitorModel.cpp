/*
 * Runs the polling as a chain: a reading is taken on the worker, its result is applied, and only
 * then is the timer for the next one set, so a slow reading delays the next instead of piling up.
 * The generation number, the stop handle and the timer are the loop's shared state. Starting and
 * stopping raise the number, and both callbacks check it before acting, so a late result of an
 * ended loop changes nothing.
 */
#include "Tarnwick/Models/SystemMonitorModel.h"

#include "TarnwickCore/System/SystemSampler.h"

#include <chrono>
#include <mutex>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kPrimingPause = 300ms;
constexpr Clock::Duration kPollInterval = 1s;

// Appends and trims the oldest values beyond the history's length.
void appendHistory(std::vector<double>& history, double value) {
    history.push_back(value);
    // With 60 values held, the 61st makes the size 61, and 61 - 60 = 1 value is erased from the
    // front.
    if (history.size() > SystemMonitor::kHistoryLength) {
        history.erase(history.begin(),
                      history.begin() + static_cast<std::ptrdiff_t>(history.size() - SystemMonitor::kHistoryLength));
    }
}

}  // namespace

QThreadPool& SystemMonitor::samplingWorker() {
    // Never destroyed before exit, so that no model's destruction waits for a
    // reading in flight.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("Tarnwick system sampler"));
        return made;
    }();
    return *pool;
}

SystemMonitor::SystemMonitor(Services services, QObject* parent)
    : ScreenModel(parent),
      clock_(services.clock ? std::move(services.clock) : std::make_shared<SystemClock>()),
      sample_(std::move(services.sample)),
      sampling_(this, services.worker != nullptr ? services.worker : &samplingWorker()) {
    if (!sample_) {
        // The sampler keeps the counters between readings; the worker is one
        // thread, and the mutex keeps readings one at a time even if another
        // pool is given.
        auto sampler = std::make_shared<SystemSampler>();
        auto lock = std::make_shared<std::mutex>();
        // The source shares ownership of the sampler and mutex, so a reading in flight can finish
        // after the monitor is gone.
        sample_ = [sampler, lock] {
            const std::lock_guard guard(*lock);
            return sampler->sample();
        };
    }
}

SystemMonitor::SystemMonitor(QObject* parent) : SystemMonitor(Services{}, parent) {}

void SystemMonitor::start() {
    if (isPolling()) return;
    // A handle stopped from outside (the application's shut-down) ended the
    // loop already; a new loop gets a new handle.
    ++pollGeneration_;
    timer_.reset();
    sampling_.stop();
    // Set before the first request, because current() rejects results when there is no live
    // handle.
    setPollTask(std::make_shared<std::stop_source>());
    requestReading(true);
}

void SystemMonitor::stop() {
    ++pollGeneration_;
    timer_.reset();
    sampling_.stop();
    if (pollTask_) {
        // Stopped before it is let go, so others holding the handle see that the loop ended.
        pollTask_->request_stop();
        setPollTask(nullptr);
    }
}

void SystemMonitor::stopWork(StopReason reason) {
    if (reason == StopReason::newScan) return;
    stop();
}

void SystemMonitor::setPollTask(PollTask task) {
    if (task == pollTask_) return;
    pollTask_ = std::move(task);
    emit pollTaskChanged();
}

bool SystemMonitor::current(std::uint64_t generation) const {
    // The number rules out an earlier loop after a restart; the handle catches a stop requested
    // from outside, which does not raise the number.
    return generation == pollGeneration_ && pollTask_ && !pollTask_->stop_requested();
}

void SystemMonitor::requestReading(bool priming) {
    const std::uint64_t generation = pollGeneration_;
    // The source is copied into the job, so the worker does not touch the monitor's members.
    sampling_.start([sample = sample_](std::stop_token) { return sample(); },
                    [this, generation, priming](SystemSnapshot snapshot) {
                        // Returning here sets no further timer, which is how the loop ends.
                        if (!current(generation)) return;
                        if (!priming) apply(snapshot);
                        timer_ = clock_->singleShot(priming ? kPrimingPause : kPollInterval, [this, generation] {
                            if (current(generation)) requestReading(false);
                        });
                    });
}

void SystemMonitor::apply(const SystemSnapshot& snapshot) {
    const auto assign = [this](auto& field, const auto& value, void (SystemMonitor::*changed)()) {
        if (field == value) return;
        // Stored before the signal, so a slot that reads the getter sees the new value.
        field = value;
        emit(this->*changed)();
    };
    assign(cpu_, snapshot.cpu, &SystemMonitor::cpuChanged);
    assign(cpuBrand_, snapshot.cpuBrand, &SystemMonitor::cpuBrandChanged);
    assign(coreCount_, snapshot.coreCount, &SystemMonitor::coreCountChanged);
    // Appended even when the load is unchanged, so the history moves on with each applied reading.
    appendHistory(cpuHistory_, snapshot.cpu.totalPercent);
    emit cpuHistoryChanged();
    assign(memory_, snapshot.memory, &SystemMonitor::memoryChanged);
    assign(network_, snapshot.network, &SystemMonitor::networkChanged);
    // Both histories grow before their one shared signal, so listeners find them equally long.
    appendHistory(networkInHistory_, snapshot.network.bytesInPerSecond);
    appendHistory(networkOutHistory_, snapshot.network.bytesOutPerSecond);
    emit networkHistoryChanged();
    assign(power_, snapshot.power, &SystemMonitor::powerChanged);
    assign(topProcesses_, snapshot.topProcesses, &SystemMonitor::topProcessesChanged);
    assign(uptime_, snapshot.uptime, &SystemMonitor::uptimeChanged);
    assign(loadAverages_, snapshot.loadAverages, &SystemMonitor::loadAveragesChanged);
    assign(thermalState_, snapshot.thermalState, &SystemMonitor::thermalStateChanged);
    assign(hasReceivedFirstSample_, true, &SystemMonitor::hasReceivedFirstSampleChanged);
    emit sampleApplied();
}

}  // namespace tarnwick
