// SystemMonitor: the Monitor screen's model. While polling it takes one
// reading of the machine a second on a worker of its own and publishes the
// latest figures with 60-value histories of the processor load and of the
// network rates, for the dashboard to draw.
//
// The poll loop runs on single-shot timers of the injected clock: a priming
// reading (which sets the sampler's counters and is not shown), 0.3 s, then a
// reading, its application and 1 s, over and over. `stop()` (or a stop
// requested on `pollTask()`) ends it: a reading still in flight is dropped.
#pragma once

#include "Tarnwick/Models/ScreenModel.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "TarnwickCore/System/SystemSnapshot.h"

#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tarnwick {

// GUI thread only.
class SystemMonitor final : public ScreenModel {
    Q_OBJECT
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::monitor;

    // The handle of the polling work: a stop request ends the loop.
    using PollTask = std::shared_ptr<std::stop_source>;
    // Takes one reading; runs on the monitor's sampling worker, one at a time.
    using SampleSource = std::function<SystemSnapshot()>;

    // The most values a history keeps.
    static constexpr std::size_t kHistoryLength = 60;

    struct Services {
        // The poll timers. Null: a system clock of the monitor's own.
        std::shared_ptr<Clock> clock;
        // Default: a `SystemSampler` over /proc and /sys, owned by the monitor.
        SampleSource sample;
        // Where readings run. Null: the application's sampling thread, a
        // one-thread pool kept for the process's life.
        QThreadPool* worker = nullptr;
    };

    // Empty readings and no polling.
    explicit SystemMonitor(Services services, QObject* parent = nullptr);
    explicit SystemMonitor(QObject* parent = nullptr);

    // Starts polling; does nothing while a loop runs.
    void start();
    // Ends polling and drops a reading in flight; the figures stay. Does
    // nothing while idle.
    void stop();
    // Whether a poll loop runs.
    bool isPolling() const { return pollTask_ && !pollTask_->stop_requested(); }

    const PollTask& pollTask() const { return pollTask_; }
    // Emits `pollTaskChanged` only when the handle's identity changes.
    void setPollTask(PollTask task);

    // The user and shut-down end the polling; a new scan leaves it running.
    void stopWork(StopReason reason) override;

    // The figures, as the last applied reading left them.
    bool hasReceivedFirstSample() const { return hasReceivedFirstSample_; }
    const CPUSample& cpu() const { return cpu_; }
    const std::string& cpuBrand() const { return cpuBrand_; }
    int coreCount() const { return coreCount_; }
    const std::vector<double>& cpuHistory() const { return cpuHistory_; }
    const MemorySnapshot& memory() const { return memory_; }
    const NetworkSnapshot& network() const { return network_; }
    const std::vector<double>& networkInHistory() const { return networkInHistory_; }
    const std::vector<double>& networkOutHistory() const { return networkOutHistory_; }
    const PowerSnapshot& power() const { return power_; }
    const std::vector<ProcessSample>& topProcesses() const { return topProcesses_; }
    double uptime() const { return uptime_; }
    const LoadAverages& loadAverages() const { return loadAverages_; }
    ThermalState thermalState() const { return thermalState_; }

    // The one-thread pool that readings run on by default.
    static QThreadPool& samplingWorker();

  signals:
    void pollTaskChanged();
    // Each emitted only when its value changed (histories on every append).
    void hasReceivedFirstSampleChanged();
    void cpuChanged();
    void cpuBrandChanged();
    void coreCountChanged();
    void cpuHistoryChanged();
    void memoryChanged();
    void networkChanged();
    void networkHistoryChanged();
    void powerChanged();
    void topProcessesChanged();
    void uptimeChanged();
    void loadAveragesChanged();
    void thermalStateChanged();
    // After every applied reading, once its fields are all set.
    void sampleApplied();

  private:
    void requestReading(bool priming);
    void apply(const SystemSnapshot& snapshot);
    // Whether the loop of `generation` still runs.
    bool current(std::uint64_t generation) const;

    std::shared_ptr<Clock> clock_;
    SampleSource sample_;
    BackgroundTask sampling_;
    std::unique_ptr<ClockTimer> timer_;
    PollTask pollTask_;
    std::uint64_t pollGeneration_ = 0;

    bool hasReceivedFirstSample_ = false;
    CPUSample cpu_;
    std::string cpuBrand_;
    int coreCount_ = 0;
    std::vector<double> cpuHistory_;
    MemorySnapshot memory_;
    NetworkSnapshot network_;
    std::vector<double> networkInHistory_;
    std::vector<double> networkOutHistory_;
    PowerSnapshot power_;
    std::vector<ProcessSample> topProcesses_;
    double uptime_ = 0;
    LoadAverages loadAverages_;
    ThermalState thermalState_ = ThermalState::nominal;
};

}  // namespace tarnwick
