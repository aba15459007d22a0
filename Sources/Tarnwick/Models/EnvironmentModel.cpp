#include "Tarnwick/Models/EnvironmentModel.h"

#include <QPointer>

#include <algorithm>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/DiskAlertService.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

namespace {

// The volume mounted at the root of the file system, when `volumes` holds it.
std::optional<VolumeInfo> rootVolumeOf(const VolumeList& volumes) {
    auto root = std::find_if(volumes.begin(), volumes.end(),
                             [](const VolumeInfo& v) { return v.isRootVolume; });
    if (root == volumes.end()) return std::nullopt;
    return *root;
}

}  // namespace

EnvironmentModel::EnvironmentModel(Sources sources, AppSettings& settings,
                                   std::function<void(std::string)> showBanner, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      settings_(settings),
      showBanner_(std::move(showBanner)),
      fullDiskAccessTracker_(settings_, sources_.fullDiskAccessProbe),
      diskAlerts_(std::make_unique<DiskAlertService>(*sources_.notifier)),
      volumeTask_(std::make_unique<BackgroundTask>(this)),
      trashSummaryTask_(std::make_unique<BackgroundTask>(this)) {}

EnvironmentModel::~EnvironmentModel() {
    // The poller's handler only posts; stopping it here ends its thread.
    stopSpaceMonitor();
}

void EnvironmentModel::setFdaBannerDismissed(bool value) {
    if (value == fdaBannerDismissed_) return;
    fdaBannerDismissed_ = value;
    emit fdaBannerDismissedChanged();
}

VolumeList EnvironmentModel::localVolumes() const {
    VolumeList list;
    for (const VolumeInfo& volume : volumes_) {
        if (!volume.isNetwork) list.push_back(volume);
    }
    return list;
}

VolumeList EnvironmentModel::networkVolumes() const {
    VolumeList list;
    for (const VolumeInfo& volume : volumes_) {
        if (volume.isNetwork) list.push_back(volume);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Volumes, Trash summary, Full Disk Access

void EnvironmentModel::refreshVolumes() {
    // A newer reading overtakes an older one that is still on its way.
    volumeTask_->start([provider = sources_.volumeProvider](std::stop_token) { return provider(); },
                       [this](VolumeReading reading) {
                           std::optional<VolumeInfo> boot = std::move(reading.bootVolume);
                           if (!boot) boot = rootVolumeOf(reading.volumes);
                           setVolumes(std::move(reading.volumes));
                           setBootVolume(std::move(boot));
                           ingestVolumes(volumes_);
                       });
}

void EnvironmentModel::refreshTrashSummary() {
    // A newer measurement overtakes an older one that is still on its way.
    trashSummaryTask_->start([provider = sources_.trashSummaryProvider](std::stop_token) { return provider(); },
                             [this](TrashSummary summary) { setTrashSummary(summary); });
}

void EnvironmentModel::ingestVolumes(const VolumeList& volumes) {
    // The switch and the threshold are read anew every time.
    diskAlerts_->ingest(volumes, settings_.lowDiskAlertsEnabled(),
                        settings_.lowDiskAlertThresholdBytes());
}

void EnvironmentModel::refreshFullDiskAccess() {
    FullDiskAccessTracker::Check check = fullDiskAccessTracker_.refresh();
    setFullDiskAccess(fullDiskAccessTracker_.status());
    if (check.banner) showBanner_(std::move(*check.banner));
}

void EnvironmentModel::noteFullDiskAccessTransitionIfNeeded() {
    if (std::optional<std::string> banner = fullDiskAccessTracker_.noteTransitionIfNeeded()) {
        showBanner_(std::move(*banner));
    }
}

// ---------------------------------------------------------------------------
// Free-space poller and file changes

void EnvironmentModel::startSpaceMonitor() {
    QPointer<EnvironmentModel> self(this);
    // The monitor's stop() waits for a running handler, so the handler only
    // posts and never waits for the GUI thread.
    spaceMonitor_ = sources_.spaceMonitorFactory([self](const SpaceUpdate& update) {
        postToGuiThread([self, update] {
            if (self) self->applySpaceUpdate(update);
        });
    });
}

void EnvironmentModel::stopSpaceMonitor() {
    if (spaceMonitor_) spaceMonitor_->stop();
}

void EnvironmentModel::applySpaceUpdate(const SpaceUpdate& update) {
    setVolumes(update.volumes);
    if (std::optional<VolumeInfo> root = rootVolumeOf(update.volumes)) setBootVolume(std::move(root));
    ingestVolumes(update.volumes);
}

void EnvironmentModel::observeFileChanges() {
    if (sources_.fileChanges == nullptr) return;
    connect(sources_.fileChanges, &FileChanges::tarnwickDidChangeFiles, this, &EnvironmentModel::scheduleRefresh);
}

void EnvironmentModel::scheduleRefresh() {
    // A newer notification replaces the pending refresh, so a burst gives one
    // refresh a second after its last notification.
    refreshTimer_ = sources_.clock->singleShot(std::chrono::seconds(1), [this] {
        refreshVolumes();
        refreshTrashSummary();
    });
}

// ---------------------------------------------------------------------------
// Field writers

void EnvironmentModel::setVolumes(VolumeList value) {
    if (value == volumes_) return;
    volumes_ = std::move(value);
    emit volumesChanged();
}

void EnvironmentModel::setBootVolume(OptionalVolume value) {
    if (value == bootVolume_) return;
    bootVolume_ = std::move(value);
    emit bootVolumeChanged();
}

void EnvironmentModel::setTrashSummary(const TrashSummary& value) {
    if (value == trashSummary_) return;
    trashSummary_ = value;
    emit trashSummaryChanged();
}

void EnvironmentModel::setFullDiskAccess(FullDiskAccessStatus value) {
    if (value == fullDiskAccess_) return;
    fullDiskAccess_ = value;
    emit fullDiskAccessChanged();
}

}  // namespace tarnwick
