// EnvironmentModel: what the application model knows about the computer
// around the scans: the mounted volumes and the boot volume, the summary of
// the user's Trash, the Full Disk Access status with its banner switch, and
// the low-disk alerts fed by every fresh list of volumes. It keeps these
// current: the volume read and the Trash measurement run in the background
// (a newer start overtakes an older result), a free-space poller publishes
// changed volumes, and a "Tarnwick changed files" notification refreshes the
// volumes and the Trash summary one second after the last of a burst.
//
// Threads: GUI thread only; owned by the application model. The volume read,
// the Trash measurement and the poller run elsewhere and come back as queued
// calls that check that this object still exists.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Models/FullDiskAccessTracker.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/System/DiskInfo.h"
#include "TarnwickCore/System/FullDiskAccess.h"

namespace tarnwick {

class AppSettings;
class BackgroundTask;
class Clock;
class ClockTimer;
class DiskAlertService;
class FileChanges;
class Notifier;

// Names for the property types, so that moc sees one token per type.
using VolumeList = std::vector<VolumeInfo>;
using OptionalVolume = std::optional<VolumeInfo>;

// What the volume refresh reads: the mounted volumes and the boot volume.
struct VolumeReading {
    std::vector<VolumeInfo> volumes;
    std::optional<VolumeInfo> bootVolume;
};

// Reads the volumes; called off the GUI thread, must not touch the model.
using VolumeProvider = std::function<VolumeReading()>;

// Measures the user's Trash; called off the GUI thread.
using TrashSummaryProvider = std::function<TrashSummary()>;

// A running free-space poller. Its handler posts each reading to the model;
// `stop` ends the polling (after a running handler has returned).
class FreeSpaceMonitor {
  public:
    virtual ~FreeSpaceMonitor() = default;
    virtual void stop() = 0;
};

// Starts a free-space poller that calls `handler` with each reading it
// publishes, on its own thread. The handler never blocks.
using FreeSpaceMonitorFactory = std::function<std::unique_ptr<FreeSpaceMonitor>(
    std::function<void(const SpaceUpdate&)> handler)>;

class EnvironmentModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::VolumeList volumes READ volumes NOTIFY volumesChanged)
    Q_PROPERTY(tarnwick::OptionalVolume bootVolume READ bootVolume NOTIFY bootVolumeChanged)
    Q_PROPERTY(tarnwick::TrashSummary trashSummary READ trashSummary NOTIFY trashSummaryChanged)
    Q_PROPERTY(tarnwick::FullDiskAccessStatus fullDiskAccess READ fullDiskAccess NOTIFY fullDiskAccessChanged)
    Q_PROPERTY(bool fdaBannerDismissed READ fdaBannerDismissed WRITE setFdaBannerDismissed NOTIFY fdaBannerDismissedChanged)

  public:
    // Where the environment is read from; the application model fills every
    // member (with its defaults where it was given none).
    struct Sources {
        VolumeProvider volumeProvider;
        TrashSummaryProvider trashSummaryProvider;
        FreeSpaceMonitorFactory spaceMonitorFactory;
        std::function<FullDiskAccessStatus()> fullDiskAccessProbe;
        // Times the refresh after a file change; never null.
        std::shared_ptr<Clock> clock;
        // Posts the low-disk alerts; never null.
        std::shared_ptr<Notifier> notifier;
        // The "Tarnwick changed files" signal; may be null (nothing is
        // observed), else it must outlive this object.
        FileChanges* fileChanges = nullptr;
    };

    // Builds the environment with nothing read yet (no volumes, an empty
    // Trash, the access status unknown) and nothing started. `settings`
    // (which must outlive this object) holds the low-disk switch and
    // threshold and the last known access status; `showBanner` tells a
    // revocation of Full Disk Access.
    EnvironmentModel(Sources sources, AppSettings& settings,
                     std::function<void(std::string)> showBanner, QObject* parent = nullptr);
    // Stops the free-space poller.
    ~EnvironmentModel() override;

    const VolumeList& volumes() const { return volumes_; }
    const OptionalVolume& bootVolume() const { return bootVolume_; }
    const TrashSummary& trashSummary() const { return trashSummary_; }
    FullDiskAccessStatus fullDiskAccess() const { return fullDiskAccess_; }
    bool fdaBannerDismissed() const { return fdaBannerDismissed_; }
    void setFdaBannerDismissed(bool value);
    // The volumes that are not network volumes, in order.
    VolumeList localVolumes() const;
    // The network volumes, in order.
    VolumeList networkVolumes() const;
    // The low-disk alerts that every fresh list of volumes goes to.
    DiskAlertService& diskAlerts() const { return *diskAlerts_; }

    // Probes Full Disk Access again, assigns a changed status and notes a
    // revocation.
    void refreshFullDiskAccess();
    // Sets the revocation banner when the stored status was granted and the
    // current one is not; stores the current status in every case.
    void noteFullDiskAccessTransitionIfNeeded();
    // Reads the volumes in the background, publishes them and feeds the
    // low-disk alerts.
    void refreshVolumes();
    // Measures the Trash in the background and publishes the summary.
    void refreshTrashSummary();
    // Hands `volumes` to the low-disk alerts with the stored switch and
    // threshold, read now (the volume refresh, the free-space monitor and a
    // change of either setting all come here).
    void ingestVolumes(const VolumeList& volumes);

    // Starts the free-space poller, whose readings replace the volumes (and
    // the boot volume when "/" is among them) and feed the low-disk alerts.
    // Called once, by the application model's construction.
    void startSpaceMonitor();
    // Stops the free-space poller; safe to call more than once.
    void stopSpaceMonitor();
    // Refreshes the volumes and the Trash summary a second after each burst
    // of "Tarnwick changed files" notifications. Called once, by the
    // application model's construction.
    void observeFileChanges();

  signals:
    void volumesChanged();
    void bootVolumeChanged();
    void trashSummaryChanged();
    void fullDiskAccessChanged();
    void fdaBannerDismissedChanged();

  private:
    void scheduleRefresh();
    void applySpaceUpdate(const SpaceUpdate& update);

    // Field writers that notify only on a change.
    void setVolumes(VolumeList value);
    void setBootVolume(OptionalVolume value);
    void setTrashSummary(const TrashSummary& value);
    void setFullDiskAccess(FullDiskAccessStatus value);

    Sources sources_;
    AppSettings& settings_;
    std::function<void(std::string)> showBanner_;
    FullDiskAccessTracker fullDiskAccessTracker_;
    std::unique_ptr<DiskAlertService> diskAlerts_;

    VolumeList volumes_;
    OptionalVolume bootVolume_;
    TrashSummary trashSummary_ = TrashSummary::empty();
    FullDiskAccessStatus fullDiskAccess_ = FullDiskAccessStatus::unknown;
    bool fdaBannerDismissed_ = false;

    std::unique_ptr<FreeSpaceMonitor> spaceMonitor_;
    std::unique_ptr<ClockTimer> refreshTimer_;
    // The volume read and the Trash measurement: a newer start overtakes an
    // older result.
    std::unique_ptr<BackgroundTask> volumeTask_;
    std::unique_ptr<BackgroundTask> trashSummaryTask_;
};

}  // namespace tarnwick
