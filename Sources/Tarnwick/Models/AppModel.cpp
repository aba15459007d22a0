#include "Tarnwick/Models/AppModel.h"

#include <QGuiApplication>

#include <algorithm>

#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Models/DuplicatesModel.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/ScheduledSnapshotRunner.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Models/SystemMonitorModel.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/DiskAlertService.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/Notifier.h"
#include "Tarnwick/Services/SettingsWriteReports.h"
#include "TarnwickCore/Platform/UserHome.h"

namespace tarnwick {

namespace {

// The poller of the application: the engine's monitor every 30 seconds over
// all volumes, reporting only changes.
class SystemFreeSpaceMonitor final : public FreeSpaceMonitor {
  public:
    explicit SystemFreeSpaceMonitor(std::function<void(const SpaceUpdate&)> handler)
        : monitor_(30, SpaceMonitor::Target::allVolumes(), true, std::move(handler)) {}
    void stop() override { monitor_.stop(); }

  private:
    SpaceMonitor monitor_;
};

AppModel::Services withDefaults(AppModel::Services services) {
    if (!services.volumeProvider) {
        services.volumeProvider = [] {
            return VolumeReading{DiskInfo::mountedVolumes(false), DiskInfo::volume("/")};
        };
    }
    if (!services.trashSummaryProvider) {
        services.trashSummaryProvider = [] {
            return TrashService(homeFolderOrRoot()).summary(DiskScanner());
        };
    }
    if (!services.spaceMonitorFactory) {
        services.spaceMonitorFactory = [](std::function<void(const SpaceUpdate&)> handler) {
            return std::make_unique<SystemFreeSpaceMonitor>(std::move(handler));
        };
    }
    if (!services.fullDiskAccessProbe) services.fullDiskAccessProbe = [] { return FullDiskAccess::status(); };
    if (!services.clock) services.clock = std::make_shared<SystemClock>();
    if (!services.notifier) services.notifier = std::make_shared<UnavailableNotifier>();
    if (!services.trashAction || !services.emptyTrashAction) {
        FileActions::Services actionServices;
        actionServices.presenter = services.presenter;
        actionServices.fileChanges = services.fileChanges;
        auto actions = std::make_shared<FileActions>(std::move(actionServices));
        if (!services.trashAction) {
            services.trashAction = [actions](std::vector<FileURL> urls, bool confirm,
                                             std::function<void(TrashResult)> done) {
                actions->moveToTrash(std::move(urls), confirm, std::move(done));
            };
        }
        if (!services.emptyTrashAction) {
            services.emptyTrashAction = [actions](std::function<void(EmptyTrashResult)> done) {
                actions->emptyTrash(std::move(done));
            };
        }
    }
    return services;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent),
      services_(withDefaults(std::move(services))),
      clock_(services_.clock),
      settings_(services_.settingsStore, true),
      scanner_(services_.scanner.value_or(DiskScanner())),
      fullDiskAccessTracker_(settings_, services_.fullDiskAccessProbe),
      screens_(*this, ScreenModels::standardFactories()) {
    // 1. Sub-models and the fields that do not depend on the arguments.
    volumeTask_ = std::make_unique<BackgroundTask>(this);
    trashSummaryTask_ = std::make_unique<BackgroundTask>(this);
    exportTask_ = std::make_unique<BackgroundTask>(this);
    navigation_ = new NavigationModel([this] { return scanRoad_->scanRoot(); }, this);
    scanRoad_ = new ScanRoad(*this, settings_, scanner_,
                             ScanRoad::PlaceHooks{[this] { navigation_->clearForNewScan(); },
                                                  [this](const NodeRef& root) { navigation_->showRoot(root); }},
                             this);
    diskAlerts_ = std::make_unique<DiskAlertService>(*services_.notifier);
    // 2. The history store and the volume provider are in `services_`.
    // 3. A settings write that fails is told once in the banner (a child
    // of the model).
    new SettingsWriteReports(
        services_.settingsStore, [this](const std::string& message) { cleanup_->setBanner(message); }, this);
    cleanup_ = new CleanupQueue([this] { return scanRoad_->scanRoot(); }, this);
    mirrors_ = new SettingsMirrors(settings_, [this] { applyAppearance(); }, this);
    mirrors_->load();
    // 4. The highlight index is set up with the navigation part (step 1).
    // 5.
    refreshVolumes();
    // 6. The status starts unknown; assigned only when the probe differs.
    refreshFullDiskAccess();
    // 7. The scan road read the recent scans when it was made (1.).
    // 8.–10.
    startSpaceMonitor();
    observeFileChanges();
    applyAppearance();
    // 11.
    refreshTrashSummary();
}

AppModel::~AppModel() {
    // The monitor's handler only posts; stopping it here ends its thread.
    if (spaceMonitor_) spaceMonitor_->stop();
}

void AppModel::applyAppearance() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (services_.appearanceHook) services_.appearanceHook(mirrors_->theme());
}

// ---------------------------------------------------------------------------
// Screen models and shut-down

void AppModel::setScheduledSnapshotTask(std::optional<std::stop_source> task) {
    scheduledSnapshotTask_ = std::move(task);
}

void AppModel::stopFeatureWork(bool forNewScan) {
    screens_.stopWork(forNewScan ? StopReason::newScan : StopReason::shutDown);
}

void AppModel::shutDown() {
    if (scheduledSnapshotTask_) scheduledSnapshotTask_->request_stop();
    scheduledSnapshotTask_.reset();
    if (scheduledSnapshotRunner_) scheduledSnapshotRunner_->cancel();
    stopFeatureWork(false);
    scanRoad_->cancelScan();
    if (spaceMonitor_) spaceMonitor_->stop();
}

// ---------------------------------------------------------------------------
// Volumes, Trash summary, Full Disk Access, file changes

void AppModel::refreshVolumes() {
    // A newer reading overtakes an older one that is still on its way.
    volumeTask_->start([provider = services_.volumeProvider](std::stop_token) { return provider(); },
                       [this](VolumeReading reading) {
                           std::optional<VolumeInfo> boot = std::move(reading.bootVolume);
                           if (!boot) {
                               auto root = std::find_if(reading.volumes.begin(), reading.volumes.end(),
                                                        [](const VolumeInfo& v) { return v.isRootVolume; });
                               if (root != reading.volumes.end()) boot = *root;
                           }
                           setVolumes(reading.volumes);
                           setBootVolume(std::move(boot));
                           ingestVolumes(volumes_);
                       });
}

void AppModel::refreshTrashSummary() {
    // A newer measurement overtakes an older one that is still on its way.
    trashSummaryTask_->start([provider = services_.trashSummaryProvider](std::stop_token) { return provider(); },
                             [this](TrashSummary summary) { setTrashSummary(summary); });
}

void AppModel::ingestVolumes(const VolumeList& volumes) {
    // The switch and the threshold are read anew every time.
    diskAlerts_->ingest(volumes, settings_.lowDiskAlertsEnabled(),
                        settings_.lowDiskAlertThresholdBytes());
}

void AppModel::refreshFullDiskAccess() {
    const FullDiskAccessTracker::Check check = fullDiskAccessTracker_.refresh();
    setFullDiskAccess(fullDiskAccessTracker_.status());
    if (check.banner) cleanup_->setBanner(check.banner);
}

void AppModel::noteFullDiskAccessTransitionIfNeeded() {
    if (std::optional<std::string> banner = fullDiskAccessTracker_.noteTransitionIfNeeded()) {
        cleanup_->setBanner(std::move(banner));
    }
}

void AppModel::startSpaceMonitor() {
    QPointer<AppModel> self(this);
    // The monitor's stop() waits for a running handler, so the handler only
    // posts and never waits for the GUI thread.
    spaceMonitor_ = services_.spaceMonitorFactory([self](const SpaceUpdate& update) {
        postToGuiThread([self, update] {
            if (self) self->applySpaceUpdate(update);
        });
    });
}

void AppModel::applySpaceUpdate(const SpaceUpdate& update) {
    setVolumes(update.volumes);
    auto root = std::find_if(update.volumes.begin(), update.volumes.end(),
                             [](const VolumeInfo& v) { return v.isRootVolume; });
    if (root != update.volumes.end()) setBootVolume(*root);
    ingestVolumes(update.volumes);
}

void AppModel::observeFileChanges() {
    if (services_.fileChanges == nullptr) return;
    connect(services_.fileChanges, &FileChanges::tarnwickDidChangeFiles, this, &AppModel::scheduleRefresh);
}

void AppModel::scheduleRefresh() {
    // A newer notification replaces the pending refresh, so a burst gives one
    // refresh a second after its last notification.
    refreshTimer_ = clock_->singleShot(std::chrono::seconds(1), [this] {
        refreshVolumes();
        refreshTrashSummary();
    });
}

// ---------------------------------------------------------------------------
// Field writers

void AppModel::setVolumes(VolumeList value) {
    if (value == volumes_) return;
    volumes_ = std::move(value);
    emit volumesChanged();
}

void AppModel::setBootVolume(OptionalVolume value) {
    if (value == bootVolume_) return;
    bootVolume_ = std::move(value);
    emit bootVolumeChanged();
}

void AppModel::setTrashSummary(const TrashSummary& value) {
    if (value == trashSummary_) return;
    trashSummary_ = value;
    emit trashSummaryChanged();
}

void AppModel::setFullDiskAccess(FullDiskAccessStatus value) {
    if (value == fullDiskAccess_) return;
    fullDiskAccess_ = value;
    emit fullDiskAccessChanged();
}

}  // namespace tarnwick
