// ScheduledSnapshotRunner: takes automatic snapshots of one folder on the
// chosen cadence. Every 900 s it checks whether a snapshot is due; when it is
// and the application is not scanning, it scans the folder, has a snapshot
// captured and saved, records the attempt and hands the weekly growth digest
// on. It knows nothing of the application: everything goes through the
// inputs given at construction.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/SnapshotDigest.h"
#include "TarnwickCore/Store/SnapshotSchedule.h"
#include "TarnwickCore/Store/Snapshots.h"
#include "TarnwickCore/Support/Calendar.h"
#include "TarnwickCore/Support/Result.h"

namespace tarnwick {

class Clock;
class ClockTimer;

// GUI thread only; the inputs are called and their completions must arrive
// on the GUI thread. Hold it in a shared_ptr: completions that arrive after
// the runner is gone are dropped.
class ScheduledSnapshotRunner final : public std::enable_shared_from_this<ScheduledSnapshotRunner> {
  public:
    static constexpr std::chrono::seconds kCheckInterval{900};

    using ScanOutcome = Result<std::shared_ptr<const ScanResult>, ScanError>;

    struct Inputs {
        // Default: the clock's time.
        std::function<Date()> now;
        // Default: Calendar::current().
        std::function<Calendar()> calendar;
        std::function<SnapshotCadence()> cadence;
        std::function<std::optional<Date>()> lastRun;
        std::function<void(Date)> recordAttempt;
        std::function<std::string()> scanRoot;
        std::function<bool()> canStartScan;
        // Scans the folder and calls `done` once; a stop request on the token
        // cancels the scan, which then answers ScanError::cancelled().
        std::function<void(const std::string& root, std::stop_token, std::function<void(ScanOutcome)> done)> scan;
        // Captures and saves a snapshot of the result, then calls `done` with
        // the stored snapshots the digest compares: at least the latest and
        // the newest other one of its root created at or before
        // `baselineCutoff` (see SnapshotDigest::make); empty when capturing
        // or saving failed.
        std::function<void(std::shared_ptr<const ScanResult>, std::optional<Date> baselineCutoff,
                           std::function<void(std::vector<ScanSnapshot>)> done)>
            capture;
        std::function<void(const SnapshotDigest&)> postDigest;
        std::function<void(const std::string&)> reportError;
        std::function<SizeMode()> sizeMode;
        std::int64_t minimumGrowth = 10'000'000;
    };

    ScheduledSnapshotRunner(Inputs inputs, std::shared_ptr<Clock> clock);

    // Starts the loop: a check now, then one 900 s after each check ended,
    // until `cancel()`.
    void run();
    // Ends the loop; a check waiting for its scan or capture ends without
    // recording anything, and the scan is asked to stop.
    void cancel();
    // One check (see the class comment); returns at once when one is running.
    void check();
    bool isChecking() const { return isChecking_; }
    bool isCancelled() const { return stop_.stop_requested(); }

  private:
    void endCheck();
    void scanned(ScanOutcome outcome);
    void captured(const std::vector<ScanSnapshot>& snapshots, Date now);

    Inputs inputs_;
    std::shared_ptr<Clock> clock_;
    std::stop_source stop_;
    bool running_ = false;
    bool isChecking_ = false;
    std::unique_ptr<ClockTimer> sleep_;
};

}  // namespace tarnwick
