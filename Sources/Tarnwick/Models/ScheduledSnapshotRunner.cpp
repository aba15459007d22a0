#include "Tarnwick/Models/ScheduledSnapshotRunner.h"

#include "Tarnwick/Services/Clock.h"

namespace tarnwick {

ScheduledSnapshotRunner::ScheduledSnapshotRunner(Inputs inputs, std::shared_ptr<Clock> clock)
    : inputs_(std::move(inputs)), clock_(std::move(clock)) {
    if (!inputs_.now) inputs_.now = [clock = clock_] { return clock->now(); };
    if (!inputs_.calendar) inputs_.calendar = [] { return Calendar::current(); };
}

void ScheduledSnapshotRunner::run() {
    if (running_ || isCancelled()) return;
    running_ = true;
    check();
}

void ScheduledSnapshotRunner::cancel() {
    stop_.request_stop();
    sleep_.reset();
}

void ScheduledSnapshotRunner::check() {
    if (isChecking_ || isCancelled()) return;
    isChecking_ = true;
    // Read once: the schedule asked below is the one found off or on here.
    const SnapshotCadence cadence = inputs_.cadence();
    if (cadence == SnapshotCadence::off) return endCheck();
    const Date now = inputs_.now();
    const Calendar calendar = inputs_.calendar();
    const std::optional<Date> last = inputs_.lastRun();
    if (!last) {
        // The first automatic snapshot comes one interval after the schedule
        // was first seen.
        inputs_.recordAttempt(now);
        return endCheck();
    }
    if (!SnapshotSchedule{cadence}.isDue(now, last, calendar)) return endCheck();
    // Nothing recorded: the next check tries again.
    if (!inputs_.canStartScan()) return endCheck();
    std::weak_ptr<ScheduledSnapshotRunner> weak = weak_from_this();
    inputs_.scan(inputs_.scanRoot(), stop_.get_token(), [weak](ScanOutcome outcome) {
        if (auto self = weak.lock()) self->scanned(std::move(outcome));
    });
}

void ScheduledSnapshotRunner::scanned(ScanOutcome outcome) {
    if (!outcome) {
        // A cancelled scan (a user scan, the end of the loop) is no attempt.
        if (outcome.error().kind == ScanError::Kind::cancelled || isCancelled()) return endCheck();
        inputs_.recordAttempt(inputs_.now());
        inputs_.reportError("Scheduled snapshot didn't finish: " + outcome.error().errorDescription());
        return endCheck();
    }
    if (isCancelled()) return endCheck();
    std::weak_ptr<ScheduledSnapshotRunner> weak = weak_from_this();
    // One time for the choice of what is read and for the digest, so that the
    // baseline read is the one the digest takes.
    const Date now = inputs_.now();
    inputs_.capture(std::move(outcome.value()), SnapshotDigest::baselineCutoff(now, inputs_.calendar()),
                    [weak, now](std::vector<ScanSnapshot> snapshots) {
                        if (auto self = weak.lock()) self->captured(snapshots, now);
                    });
}

void ScheduledSnapshotRunner::captured(const std::vector<ScanSnapshot>& snapshots, Date now) {
    if (isCancelled()) return endCheck();
    inputs_.recordAttempt(inputs_.now());
    if (auto digest = SnapshotDigest::make(snapshots, now, inputs_.calendar(), inputs_.minimumGrowth,
                                           inputs_.sizeMode())) {
        inputs_.postDigest(*digest);
    }
    endCheck();
}

void ScheduledSnapshotRunner::endCheck() {
    isChecking_ = false;
    if (!running_ || isCancelled()) return;
    std::weak_ptr<ScheduledSnapshotRunner> weak = weak_from_this();
    sleep_ = clock_->singleShot(kCheckInterval, [weak] {
        if (auto self = weak.lock()) self->check();
    });
}

}  // namespace tarnwick
