// AppModel: the scheduled snapshots, wired to the runner.
#include "Tarnwick/Models/AppModel.h"

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Models/ScheduledSnapshotRunner.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/Notifier.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/StopSources.h"

namespace tarnwick {

namespace {
// Reaches the runner as `minimumGrowth`, a plain number copied in once, unlike the settings below,
// which are read through callbacks each time the runner asks.
constexpr std::int64_t kDigestMinimumGrowth = 10'000'000;
}

// An empty stored root counts as unset: "/data" gives /data, while no value or an empty one falls
// back to the home folder.
FileURL AppModel::scheduledSnapshotRoot() const {
    if (auto root = settings_.snapshotScheduleRoot(); root && !root->empty()) return FileURL{*root, true};
    return FileURL{homeFolderOrRoot(), true};
}

// Starts the runner once; a second call returns at the guard and leaves the first one running. The
// callbacks hold a QPointer, not `this`, so each needs an answer for the case where the model is
// already gone.
void AppModel::startScheduledSnapshots() {
    if (scheduledSnapshotRunner_) return;
    QPointer<AppModel> self(this);
    ScheduledSnapshotRunner::Inputs inputs;
    // Read at each call, so a changed cadence counts without a new runner. With the model gone the
    // answer is off.
    inputs.cadence = [self] { return self ? self->settings_.snapshotCadence() : SnapshotCadence::off; };
    inputs.lastRun = [self]() -> std::optional<Date> {
        return self ? self->settings_.lastScheduledSnapshotAt() : std::nullopt;
    };
    inputs.recordAttempt = [self](Date date) {
        if (self) self->settings_.setLastScheduledSnapshotAt(date);
    };
    inputs.scanRoot = [self] {
        return self ? self->scheduledSnapshotRoot().path : homeFolderOrRoot();
    };
    // Refuses while the scan road is scanning, and also once the model is gone.
    inputs.canStartScan = [self] { return self && self->scanRoad_->scanState().kind() != ScanState::Kind::scanning; };
    inputs.scan = [self](const std::string& root, std::stop_token loop,
                         std::function<void(ScheduledSnapshotRunner::ScanOutcome)> done) {
        // Every path through here has to call `done`, even without a model, or the runner would
        // get no answer for the scan it asked for.
        if (!self) return done(fail(ScanError::cancelled()));
        ScanOptions options = self->settings_.scanOptions();
        options.excludeHidden = !self->settings_.showHiddenFiles();
        // A scan of its own on the long-work pool: a user scan stops it
        // through `ScanRoad::setScheduledScanTask` (and the runner still hears the
        // cancellation), the end of the loop through `loop`; the model's end
        // stops it without waiting for it.
        std::stop_source own;
        // Copies of a stop source share one state, so a stop asked for through the scan road
        // reaches the `own` captured below. Registering before the start loses nothing: a stop
        // callback made on an already stopped token runs at once.
        self->scanRoad_->setScheduledScanTask(own);
        if (!self->scheduledScan_) self->scheduledScan_ = std::make_unique<BackgroundTask>(self.data());
        self->scheduledScan_->start(
            [scanner = self->scanner_, root, options, loop, own](std::stop_token task) {
                // The scanner takes a single token, so three reasons to stop are joined in
                // `either`. It is declared before the callbacks that refer to it, and so is
                // destroyed after them.
                std::stop_source either = newStopSource();
                std::stop_callback fromOwn(own.get_token(), [&] { either.request_stop(); });
                std::stop_callback fromLoop(loop, [&] { either.request_stop(); });
                std::stop_callback fromTask(task, [&] { either.request_stop(); });
                auto outcome = scanner.scan(root, options, {}, either.get_token());
                return outcome ? ScheduledSnapshotRunner::ScanOutcome(
                                     std::make_shared<const ScanResult>(std::move(outcome.value())))
                               : ScheduledSnapshotRunner::ScanOutcome(fail(outcome.error()));
            },
            [self, done = std::move(done)](ScheduledSnapshotRunner::ScanOutcome answer) mutable {
                // The registration is cleared before the runner hears the answer, so nothing it
                // does next finds the stop source of a finished scan.
                if (self) self->scanRoad_->setScheduledScanTask(std::nullopt);
                done(std::move(answer));
            });
    };
    inputs.capture = [self](std::shared_ptr<const ScanResult> result, std::optional<Date> baselineCutoff,
                            std::function<void(std::vector<ScanSnapshot>)> done) {
        if (!self) return done({});
        SnapshotsModel* snapshots = self->screens().get<SnapshotsModel>();
        // Set before the capture is asked for, so the snapshots model already has the size mode in
        // force now.
        snapshots->setSizeMode(self->settings_.sizeMode());
        // The list is taken from the call's own argument, not copied into a
        // parameter: GCC 12 at -O3 took that copy for possibly unset when
        // it was destroyed (-Wmaybe-uninitialized).
        snapshots->captureForSchedule(
            std::move(result), baselineCutoff, [self, snapshots = QPointer<SnapshotsModel>(snapshots),
                                done = std::move(done)](std::optional<std::vector<ScanSnapshot>>&& list) {
                if (list) return done(std::move(*list));
                // A missing list shows the model's error, if it has one, and then reaches the
                // runner as an empty list.
                if (self && snapshots && snapshots->errorMessage()) self->cleanup_->setBanner(*snapshots->errorMessage());
                done({});
            });
    };
    // Held by itself and not through the model, so a digest can still be posted after the model
    // has gone. Without a notifier the digest is dropped.
    std::shared_ptr<Notifier> notifier = services_.notifier;
    inputs.postDigest = [notifier](const SnapshotDigest& digest) {
        if (notifier) {
            notifier->post(QStringLiteral("what-grew-this-week"), QStringLiteral("What grew this week"),
                           QString::fromStdString(digest.headline));
        }
    };
    inputs.reportError = [self](const std::string& message) {
        if (self) self->cleanup_->setBanner(message);
    };
    inputs.sizeMode = [self] { return self ? self->settings_.sizeMode() : SizeMode::allocated; };
    inputs.minimumGrowth = kDigestMinimumGrowth;
    scheduledSnapshotRunner_ = std::make_shared<ScheduledSnapshotRunner>(std::move(inputs), clock_);
    scheduledSnapshotTask_ = std::stop_source();
    scheduledSnapshotRunner_->run();
}

}  // namespace tarnwick
