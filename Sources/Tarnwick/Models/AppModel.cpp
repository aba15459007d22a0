#include "Tarnwick/Models/AppModel.h"

#include <QGuiApplication>

#include <algorithm>

#include "Tarnwick/Models/ApplicationsModel.h"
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

std::string homeFolder() { return platform::currentUserHome().value_or("/"); }

AppModel::Services withDefaults(AppModel::Services services) {
    if (!services.volumeProvider) {
        services.volumeProvider = [] {
            return VolumeReading{DiskInfo::mountedVolumes(false), DiskInfo::volume("/")};
        };
    }
    if (!services.trashSummaryProvider) {
        services.trashSummaryProvider = [] {
            return TrashService(homeFolder()).summary(DiskScanner());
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
    scanProgress_ = new ScanProgressModel(this);
    hover_ = new HoverModel(this);
    highlightIndex_ = std::make_unique<HighlightIndex>();
    diskAlerts_ = std::make_unique<DiskAlertService>(*services_.notifier);
    // 2. The history store and the volume provider are in `services_`.
    // 3. A settings write that fails is told once in the banner (a child
    // of the model).
    new SettingsWriteReports(
        services_.settingsStore, [this](const std::string& message) { setBanner(message); }, this);
    loadSettings();
    // 4.
    highlightIndex_->update(enabledFilters_);
    // 5.
    refreshVolumes();
    // 6. The status starts unknown; assigned only when the probe differs.
    refreshFullDiskAccess();
    // 7. Read here, on this thread: the history file is small.
    recentScans_ = services_.historyStore->load();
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
    if (session_) session_->cancel();
}

void AppModel::loadSettings() {
    setSizeMode(settings_.sizeMode());
    setTreemapDepth(std::max<std::int64_t>(settings_.treemapDepth(), 1));
    setIncludeHidden(settings_.showHiddenFiles());
    setCrossVolumes(settings_.crossFilesystemBoundaries());
    setExclusions(settings_.scanExclusions());
    setTheme(settings_.theme());
    setShowLabels(settings_.showLabels());
    setColorMode(colorModeFromStored(settings_.colorModeRawValue()));
}

void AppModel::syncFromDefaults() {
    if (SizeMode value = settings_.sizeMode(); value != sizeMode_) setSizeMode(value);
    if (qint64 value = std::max<std::int64_t>(settings_.treemapDepth(), 1); value != treemapDepth_)
        setTreemapDepth(value);
    if (bool value = settings_.showHiddenFiles(); value != includeHidden_) setIncludeHidden(value);
    if (bool value = settings_.crossFilesystemBoundaries(); value != crossVolumes_)
        setCrossVolumes(value);
    if (TextList value = settings_.scanExclusions(); value != exclusions_) setExclusions(value);
    if (AppTheme value = settings_.theme(); value != theme_) setTheme(value);
    if (bool value = settings_.showLabels(); value != showLabels_) setShowLabels(value);
    if (ColorMode value = colorModeFromStored(settings_.colorModeRawValue()); value != colorMode_)
        setColorMode(value);
}

void AppModel::applyAppearance() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (services_.appearanceHook) services_.appearanceHook(theme_);
}

// ---------------------------------------------------------------------------
// Settings mirrors: every assignment writes; only a change notifies.

void AppModel::setSizeMode(SizeMode value) {
    const bool changed = value != sizeMode_;
    sizeMode_ = value;
    settings_.setSizeMode(value);
    emit sizeModeAssigned(value);
    if (changed) emit sizeModeChanged();
}

void AppModel::setTreemapDepth(qint64 value) {
    const bool changed = value != treemapDepth_;
    treemapDepth_ = value;
    settings_.setTreemapDepth(value);
    if (changed) emit treemapDepthChanged();
}

void AppModel::setIncludeHidden(bool value) {
    const bool changed = value != includeHidden_;
    includeHidden_ = value;
    settings_.setShowHiddenFiles(value);
    if (changed) emit includeHiddenChanged();
}

void AppModel::setCrossVolumes(bool value) {
    const bool changed = value != crossVolumes_;
    crossVolumes_ = value;
    settings_.setCrossFilesystemBoundaries(value);
    if (changed) emit crossVolumesChanged();
}

void AppModel::setExclusions(const TextList& value) {
    const bool changed = value != exclusions_;
    exclusions_ = value;
    settings_.setScanExclusions(value);
    if (changed) emit exclusionsChanged();
}

void AppModel::setTheme(AppTheme value) {
    const bool changed = value != theme_;
    theme_ = value;
    settings_.setTheme(value);
    applyAppearance();
    if (changed) emit themeChanged();
}

void AppModel::setShowLabels(bool value) {
    const bool changed = value != showLabels_;
    showLabels_ = value;
    settings_.setShowLabels(value);
    if (changed) emit showLabelsChanged();
}

void AppModel::setColorMode(ColorMode value) {
    const bool changed = value != colorMode_;
    colorMode_ = value;
    settings_.setColorModeRawValue(std::string(rawValue(value)));
    if (changed) emit colorModeChanged();
}

// ---------------------------------------------------------------------------
// Screen models and shut-down

void AppModel::setScheduledSnapshotTask(std::optional<std::stop_source> task) {
    scheduledSnapshotTask_ = std::move(task);
}

void AppModel::setScheduledScanTask(std::optional<std::stop_source> task) {
    scheduledScanTask_ = std::move(task);
}

void AppModel::stopFeatureWork(bool forNewScan) {
    screens_.stopWork(forNewScan ? StopReason::newScan : StopReason::shutDown);
}

void AppModel::shutDown() {
    if (scheduledSnapshotTask_) scheduledSnapshotTask_->request_stop();
    scheduledSnapshotTask_.reset();
    if (scheduledSnapshotRunner_) scheduledSnapshotRunner_->cancel();
    stopFeatureWork(false);
    cancelScan();
    if (spaceMonitor_) spaceMonitor_->stop();
}

// ---------------------------------------------------------------------------
// Volumes, Trash summary, Full Disk Access, file changes

void AppModel::refreshVolumes() {
    QPointer<AppModel> self(this);
    VolumeProvider provider = services_.volumeProvider;
    runInBackground([self, provider] {
        VolumeReading reading = provider();
        postToGuiThread([self, reading = std::move(reading)]() mutable {
            if (!self) return;
            std::optional<VolumeInfo> boot = std::move(reading.bootVolume);
            if (!boot) {
                auto root = std::find_if(reading.volumes.begin(), reading.volumes.end(),
                                         [](const VolumeInfo& v) { return v.isRootVolume; });
                if (root != reading.volumes.end()) boot = *root;
            }
            self->setVolumes(reading.volumes);
            self->setBootVolume(std::move(boot));
            self->ingestVolumes(self->volumes_);
        });
    });
}

void AppModel::refreshTrashSummary() {
    QPointer<AppModel> self(this);
    TrashSummaryProvider provider = services_.trashSummaryProvider;
    runInBackground([self, provider] {
        TrashSummary summary = provider();
        postToGuiThread([self, summary = std::move(summary)] {
            if (self) self->setTrashSummary(summary);
        });
    });
}

void AppModel::ingestVolumes(const VolumeList& volumes) {
    // The switch and the threshold are read anew every time.
    diskAlerts_->ingest(volumes, settings_.lowDiskAlertsEnabled(),
                        settings_.lowDiskAlertThresholdBytes());
}

void AppModel::refreshFullDiskAccess() {
    const FullDiskAccessTracker::Check check = fullDiskAccessTracker_.refresh();
    setFullDiskAccess(fullDiskAccessTracker_.status());
    if (check.banner) setBanner(check.banner);
}

void AppModel::noteFullDiskAccessTransitionIfNeeded() {
    if (std::optional<std::string> banner = fullDiskAccessTracker_.noteTransitionIfNeeded()) {
        setBanner(std::move(banner));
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

void AppModel::setRecentScans(HistoryList value) {
    if (value == recentScans_) return;
    recentScans_ = std::move(value);
    emit recentScansChanged();
}

void AppModel::setBanner(OptionalText text) {
    if (text == banner_) return;
    banner_ = std::move(text);
    emit bannerChanged();
}

void AppModel::setNeedsRescan(bool value) {
    if (value == needsRescan_) return;
    needsRescan_ = value;
    emit needsRescanChanged();
}

}  // namespace tarnwick
