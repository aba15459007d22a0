#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/TrashActivity.h"

#include <QGuiApplication>

#include <algorithm>
#include <utility>

#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/ScheduledSnapshotRunner.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Services/Notifier.h"
#include "Tarnwick/Services/SettingsWriteReports.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/FolderNodes.h"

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
    if (!services.trashFolderNodes) {
        services.trashFolderNodes = [](const FileNode& root) {
            return identifiedFolderNodes(root, TrashService(homeFolderOrRoot()).trashFolderIdentities());
        };
    }
    if (!services.clock) services.clock = std::make_shared<SystemClock>();
    if (!services.notifier) services.notifier = std::make_shared<UnavailableNotifier>();
    if (!services.linkIndexBuilds) services.linkIndexBuilds = std::make_shared<LinkIndexBuilds>();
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
      screens_(*this, ScreenModels::standardFactories()) {
    // 1. Sub-models and the fields that do not depend on the arguments.
    exportTask_ = std::make_unique<BackgroundTask>(this);
    trashFoldersTask_ = std::make_unique<BackgroundTask>(this);
    navigation_ = new NavigationModel([this] { return scanRoad_->scanRoot(); }, this);
    // The mirrors come before the scan road, which reads them; they load below.
    mirrors_ = new SettingsMirrors(settings_, [this] { applyAppearance(); }, this);
    scanRoad_ = new ScanRoad({*mirrors_, services_.historyStore, services_.presenter, clock_,
                              *services_.linkIndexBuilds},
                             settings_, scanner_, [this](ScanStep step) { scanStepReached(step); }, this);
    environment_ = new EnvironmentModel(
        {services_.volumeProvider, services_.trashSummaryProvider, services_.spaceMonitorFactory,
         services_.fullDiskAccessProbe, clock_, services_.notifier, services_.fileChanges},
        settings_, [this](std::string banner) { cleanup_->setBanner(std::move(banner)); }, this);
    // 2. The history store and the volume provider are in `services_`.
    // 3. A settings write that fails is told once in the banner (a child
    // of the model).
    new SettingsWriteReports(
        services_.settingsStore, [this](const std::string& message) { cleanup_->setBanner(message); }, this);
    cleanup_ = new CleanupQueue([this] { return scanRoad_->scanRoot(); }, *services_.linkIndexBuilds, this);
    queueTrashActivity_ = new TrashActivity(clock_, this);
    nodeTrashActivity_ = new TrashActivity(clock_, this);
    connect(scanRoad_, &ScanRoad::scanStateChanged, cleanup_, [this] {
        if (scanRoad_->scanState().kind() != ScanState::Kind::complete) return;
        if (const NodeRef root = scanRoad_->scanRoot()) cleanup_->scanCompleted(root->path());
    });
    // A pruning that failed leaves what moved in the tree's figures: only a
    // rescan tells the truth.
    connect(cleanup_, &CleanupQueue::pruningFailed, scanRoad_, [this] { scanRoad_->setNeedsRescan(true); });
    mirrors_->load();
    // 4. The highlight index is set up with the navigation part (step 1).
    // 5.
    environment_->refreshVolumes();
    // 6. The status starts unknown; assigned only when the probe differs.
    environment_->refreshFullDiskAccess();
    // 7. The scan road read the recent scans when it was made (1.).
    // 8.–10.
    environment_->startSpaceMonitor();
    environment_->observeFileChanges();
    applyAppearance();
    // 11.
    environment_->refreshTrashSummary();
}

AppModel::~AppModel() {
    // The monitor's handler only posts; stopping it here ends its thread.
    environment_->stopSpaceMonitor();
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

void AppModel::scanStepReached(ScanStep step) {
    switch (step) {
        case ScanStep::stopWork:
            stopFeatureWork(true);
            return;
        case ScanStep::newScan:
            // What moved before this scan started is not on the disk it reads.
            movedDuringScan_ = {};
            emptiedDuringScan_ = false;
            navigation_->clearForNewScan();
            cleanup_->resetRemoved();
            cleanup_->clearQueuedNodes();
            trashFoldersTask_->stop();
            cleanup_->setTrashFolders({});
            navigation_->highlightIndex().clearCache();
            return;
        case ScanStep::shown:
            if (const NodeRef root = scanRoad_->scanRoot()) navigation_->showRoot(root);
            applyMovesDuringScan();
            if (std::exchange(emptiedDuringScan_, false)) recordEmptiedTrash({});
            findTrashFolders();
            return;
        case ScanStep::finished:
            navigation_->highlightIndex().clearCache();
            environment_->refreshTrashSummary();
            environment_->refreshVolumes();
            return;
    }
}

void AppModel::findTrashFolders() {
    const NodeRef root = scanRoad_->scanRoot();
    if (!root) {
        trashFoldersTask_->stop();
        cleanup_->setTrashFolders({});
        return;
    }
    // Finding them by identity examines the folders named like a Trash
    // folder: off the GUI thread.
    trashFoldersTask_->start(
        [root, find = services_.trashFolderNodes](std::stop_token) {
            NodeList folders;
            for (const FileNode* folder : find(*root)) folders.emplace_back(root, folder);
            return folders;
        },
        [this, root](NodeList folders) {
            if (scanRoad_->scanRoot().get() == root.get()) cleanup_->setTrashFolders(std::move(folders));
        });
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
    environment_->stopSpaceMonitor();
}

}  // namespace tarnwick
