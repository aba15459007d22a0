// AppModel: the application's single model. It owns the screen models and
// the focused parts it hands out: the mirrors of the stored settings
// (`mirrors()`), the cleanup queue with the removed nodes and the message
// banner (`cleanup()`), the scan road with the scan state, its target and
// progress, the shown result and the recent scans (`scanRoad()`), the user's
// place in the shown tree with the window's switches (`navigation()`: focus,
// breadcrumb, selection, hover, tab, visualization), and the environment with
// the volumes, the Trash summary, Full Disk Access and the low-disk alerts
// (`environment()`). It runs the Trash, Empty Trash, export and summary
// actions and the scheduled snapshots. Every window, menu command and action
// reads and drives this one instance, or the part it needs.
//
// Threads: the model lives on the GUI thread and is touched only there. Work
// that can block (the scan, the history append, the environment's reads) runs
// elsewhere and comes back as a queued call that checks that the model still
// exists. Every field that refers to a node holds a `NodeRef`, so no slot ever
// reaches a freed tree, also while a scan is being replaced.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/HomeNamedTrash.h"
#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanHistoryRecording.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/ScreenModels.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/ScanHistory.h"
#include "TarnwickCore/System/DiskInfo.h"
#include "TarnwickCore/System/FullDiskAccess.h"

namespace tarnwick {

class Clock;
class ClockTimer;
class BackgroundTask;
class FileChanges;
class LinkIndexBuilds;
class Notifier;
class Presenter;
class ScheduledSnapshotRunner;
class TrashActivity;

class AppModel final : public QObject {
    Q_OBJECT

  public:
    // Everything the model takes from outside. Only `settingsStore` and
    // `historyStore` are required; every other member has the application's
    // default when left empty.
    struct Services {
        // The application's one settings store.
        std::shared_ptr<SettingsStore> settingsStore;
        // Where scans are remembered.
        std::shared_ptr<ScanHistoryRecording> historyStore;
        // Where the volume refresh reads the volumes. Default:
        // DiskInfo::mountedVolumes(false) with DiskInfo::volume("/").
        VolumeProvider volumeProvider;
        // Measures the Trash. Default: TrashService(home).summary(DiskScanner()).
        TrashSummaryProvider trashSummaryProvider;
        // Starts the free-space poller. Default: SpaceMonitor(30 s, all
        // volumes, only on change).
        FreeSpaceMonitorFactory spaceMonitorFactory;
        // The Full Disk Access probe. Default: FullDiskAccess::status().
        std::function<FullDiskAccessStatus()> fullDiskAccessProbe;
        // Time and timers. Default: the system clock.
        std::shared_ptr<Clock> clock;
        // Dialogs and panels (the folder panel). May be null: the panel then
        // answers "cancelled".
        std::shared_ptr<Presenter> presenter;
        // The "Tarnwick changed files" signal the model refreshes on; it
        // must outlive the model. May be null: nothing is observed.
        FileChanges* fileChanges = nullptr;
        // The notifier of the low-disk alerts; it must outlive the model. May
        // be null: notifications are then unavailable.
        std::shared_ptr<Notifier> notifier;
        // The link index builds of the session's trees, which the model hands
        // to every reader of the index (`linkIndexBuilds()`). Empty: builds
        // of the model's own.
        std::shared_ptr<LinkIndexBuilds> linkIndexBuilds;
        // How the model moves items to the Trash and empties it: the
        // `moveToTrash` and `emptyTrash` of the session's file actions, which
        // the composition root passes. Required by the Trash commands; the
        // standard screen models get the same. The visualizations reach
        // `trashAction` through `VisualizationParts::trash`, which calls
        // `trash` below.
        TrashAction trashAction;
        EmptyTrashAction emptyTrashAction;
        // Moves items with guards (copies of a content): the Duplicates
        // screen's requests and a queue that holds staged copies. Empty:
        // the same file actions' guarded `moveToTrash`.
        GuardedTrashAction guardedTrashAction;
        // The scanner of all user scans (tests pass one over a fake source).
        std::optional<DiskScanner> scanner;
        // The Trash of a home folder as the Space Savers screen's cards and
        // rules see it (`SpaceSaversModel::Services::homeTrash`), and as an
        // Empty Trash's record of what it deleted reads it; called on a
        // worker. Empty: `TrashService(home)`, the home's Trash and every
        // mounted volume's.
        std::function<TrashService(const std::string& home)> spaceSaversTrash;
        // Sets the application's appearance; called by `applyAppearance()`
        // when a QGuiApplication exists.
        std::function<void(AppTheme)> appearanceHook;
        // The folder of the Snapshots model's store; absent: the default.
        std::optional<std::string> snapshotsDirectory;
        // The Trash folders in a shown tree (nodes of the tree under the
        // root given), which the model hands to the cleanup queue once the
        // tree is shown. Runs on a worker; may read the file system. Default:
        // every Trash folder of the user's, found by identity
        // (`identifiedFolderNodes` of `TrashService::trashFolderIdentities`).
        std::function<std::vector<const FileNode*>(const FileNode& root)> trashFolderNodes;
    };

    // Builds the model and starts its background work: the volume refresh,
    // the Full Disk Access check, the history read (on this thread), the
    // free-space monitor, the file-change observer, the appearance and the
    // Trash summary. Never fails.
    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // --- Sub-models ----------------------------------------------------------

    // The mirrors of the stored settings the windows read (size mode, depth,
    // theme, labels, colour mode, scan options); see SettingsMirrors.
    SettingsMirrors& mirrors() const { return *mirrors_; }
    // The cleanup queue, the removed nodes and the message banner; see
    // CleanupQueue.
    CleanupQueue& cleanup() const { return *cleanup_; }
    // The user's scans: state, target, progress, the shown result and the
    // recent scans; see ScanRoad.
    ScanRoad& scanRoad() const { return *scanRoad_; }
    // The focus and its breadcrumb, the selection, the hover, the highlight
    // filters and the window's switches; see NavigationModel.
    NavigationModel& navigation() const { return *navigation_; }
    // The volumes, the boot volume, the Trash summary, Full Disk Access and
    // the low-disk alerts; see EnvironmentModel.
    EnvironmentModel& environment() const { return *environment_; }
    const AppSettings& settings() const { return settings_; }
    // The running Trash request of the cleanup queue (`moveQueueToTrash`),
    // as the cleanup bar shows it, and of one node (`trash`), as the
    // inspector and the visualizations show it.
    TrashActivity& queueTrashActivity() const { return *queueTrashActivity_; }
    TrashActivity& nodeTrashActivity() const { return *nodeTrashActivity_; }
    // The model's clock (the injected one, else the system clock); views take
    // "now" from it so that tests control the dates they show.
    const std::shared_ptr<Clock>& clock() const { return clock_; }
    // The link index builds of the shown trees (the injected ones, else the
    // model's own): the scan road, the queue, Space Savers and the views
    // ask them, so that a build held or under way in one session never
    // holds another's readers.
    LinkIndexBuilds& linkIndexBuilds() const { return *services_.linkIndexBuilds; }

    // The screen models (Space Savers, Duplicates, Applications, Snapshots,
    // System Monitor and later screens), each made on first use from the
    // table of `ScreenModels::standardFactories()`: `screens().get<T>()`
    // makes, `screens().find<T>()` only looks. The main window asks for a
    // tab's model the first time the tab is shown.
    ScreenModels& screens() { return screens_; }
    const ScreenModels& screens() const { return screens_; }
    // What the model was built with, each empty member filled with the
    // application's default (clock, Trash actions, ...): what the screen
    // models' factories build on.
    const Services& services() const { return services_; }

    // The handle of the scheduled-snapshot loop; shut-down stops it. (The
    // handle of its scan goes to `ScanRoad::setScheduledScanTask`.)
    void setScheduledSnapshotTask(std::optional<std::stop_source> task);

    // --- Start-up and shut-down ---------------------------------------------

    // Builds the scheduled-snapshot runner and starts its loop; only the
    // first call per model does anything. Shut-down ends the loop.
    void startScheduledSnapshots();
    // The folder scheduled snapshots scan: the stored schedule root when it is
    // set and not empty, else the home folder.
    FileURL scheduledSnapshotRoot() const;
    // The runner, null before `startScheduledSnapshots()`.
    const std::shared_ptr<ScheduledSnapshotRunner>& scheduledSnapshotRunner() const {
        return scheduledSnapshotRunner_;
    }

    // Stops the recurring and screen work at termination: the scheduled
    // snapshots, the screen models' work (`stopFeatureWork(false)`), the scan
    // and the free-space monitor, in that order.
    void shutDown();
    // Asks every screen model made so far to stop its work, for a new scan
    // or for shut-down (`ScreenModel::stopWork`): the duplicate search
    // (resetting its screen for a new scan), the space-saver refresh, the
    // application load, and, unless for a new scan, the system monitor's
    // polling. The Snapshots model is never stopped.
    void stopFeatureWork(bool forNewScan);
    // Hands the mirrored theme to the appearance hook; does nothing without a
    // QGuiApplication.
    void applyAppearance();

    // --- Names and sizes ---------------------------------------------------------

    // The name people see: a "/" root is the boot volume's name ("Root" while
    // the volumes are unknown), another root its last path component, any
    // other node its name (UTF-8, invalid bytes replaced).
    std::string displayName(const FileNode& node) const;
    // The same rule for work off the GUI thread: names as `displayName`
    // names them now, with the boot volume as it is now. Any thread.
    std::function<std::string(const FileNode&)> displayNames() const;
    // What the node's folder counts for it under `sizeMode`
    // (`FileNode::countedSize`); 0 when it counts as removed.
    std::int64_t size(const FileNode& node) const;
    // The treemap's parameters for the current depth and size mode.
    TreemapConfiguration treemapConfiguration() const;

    // --- Cleanup queue -------------------------------------------------------------

    // Hands the queued URLs, as the queue is at this call, to the trash action
    // (for a large queue they are gathered off the GUI thread first:
    // `CleanupQueue::makeTrashRequest`); when it answers, prunes what moved
    // and sets the banner. Returns at once. `done`, when given, runs
    // exactly once on the GUI thread after the pruning and the banner, whatever
    // the outcome (a declined confirmation included), also when the model is
    // gone by then; for an empty queue it runs at once, before this returns.
    void moveQueueToTrash(std::function<void()> done = {});
    // The trash actions of the screens that move items (Space Savers,
    // Duplicates, Applications): the model's own, each answer that moved
    // something first recorded as every move of Explore is (`afterTrash`:
    // what moved joins the shown tree's removed set and leaves the queue,
    // a rescan is asked for, and the window's banner tells the move; the
    // screens tell their own outcome besides), then handed to the screen,
    // which so reads its figures again without the moved items.
    TrashAction screenTrashAction();
    GuardedTrashAction screenGuardedTrashAction();
    // The one road of emptying the Trash, for every button that empties it
    // (the sidebar's through `emptyTrash`, Space Savers' Trash card): the
    // session's empty-Trash action, whose answer, unless declined, is first
    // recorded (the window's banner, the Trash summary and, after an
    // emptying, the volumes read again, and what the shown tree held of the
    // deleted items in the removed set, asking for a rescan: see
    // `recordEmptiedTrash`), then handed to the caller, once, on the GUI
    // thread, also when the model is gone by then.
    EmptyTrashAction screenEmptyTrashAction();

    // --- Trash, Empty Trash, export -------------------------------------------

    // Moves one node of the shown tree to the Trash through the trash action
    // (asking as the confirm setting says); marks what moved as removed and
    // sets the banner. A node of a tree replaced meanwhile is not added to the
    // removed set (its path is still pruned). Returns at once.
    void trash(const NodeRef& node);
    // Empties the Trash through `screenEmptyTrashAction`: sets the banner
    // and, unless declined, refreshes the Trash summary (and the volumes
    // after an emptying), and marks what the shown tree held of the deleted
    // items as removed, asking for a rescan. Returns at once. `done`, when given, runs
    // once on the GUI thread when the action has answered and the removed
    // set holds what went, whatever the outcome (a declined confirmation
    // included), also when the model is gone by then.
    void emptyTrash(std::function<void()> done = {});
    // Asks for a file with the save panel and writes the focused subtree to it
    // as CSV off the GUI thread; the banner tells the outcome.
    void exportCSV();
    // The five summary lines of the focused node of a complete scan.
    std::optional<std::string> summaryText() const;
    // Puts `summaryText()` on the clipboard and sets "Summary copied.";
    // nothing without a complete scan and a focus.
    void copySummary();

  private:
    // What a scan's steps do around the scan road: a new scan stops the
    // screens' work, then (its state set) forgets the navigation, the removed
    // marks, the queue and the highlight cache; a shown result shows its
    // root; a finished scan clears the highlight cache again and reads the
    // Trash and the volumes again.
    void scanStepReached(ScanStep step);
    bool countsAsRemoved(const FileNode& node) const { return cleanup_->removedNodes().contains(node); }
    // What follows every answered move to the Trash: prunes what moved (and
    // `nodes`), asks for a rescan when anything moved, and sets the batch
    // banner, naming a single moved item `movedName` when given. The pruning
    // (`CleanupQueue::recordMoved`) is made off the GUI thread for a large
    // batch or queue; it then clears the selection, the hover and the focus
    // where they count as removed. `done`, when given, runs once on the GUI
    // thread after that, also when the model is gone by then.
    // `requestedOn`: the serial of the tree shown when the move was asked
    // for (see `CleanupQueue::MovedBatch`).
    void afterTrash(TrashResult result, const NodeList& nodes, const std::optional<std::string>& movedName = {},
                    std::function<void()> done = {}, std::optional<std::uint64_t> requestedOn = {});
    // The one road of every move: `moved` (and `nodes`) join the removed set
    // of the shown tree and leave the queue, and a rescan is asked for; a
    // move answered while a scan runs is kept for the tree that scan shows.
    // `done` as for `afterTrash`.
    void recordMove(CleanupQueue::MovedBatch moved, const NodeList& nodes, std::function<void()> done);
    // The serial of the shown tree; absent while none is shown.
    std::optional<std::uint64_t> shownSerial() const;
    // Records the moves answered during the scan whose tree is now shown.
    void applyMovesDuringScan();
    // `done` of a screen's move, run once its moved items are recorded.
    static TrashCompletion recordingAnswer(QPointer<AppModel> self, TrashCompletion done,
                                           std::optional<std::uint64_t> requestedOn);
    // Clears the selection, the hover and the focus where they count as removed.
    void leaveRemovedNodes();
    // After an emptying that was not declined: what the shown tree holds of
    // the Trash and emptying deleted (`emptiedTrashNodes`, read on a worker)
    // joins the removed set and a rescan is asked for (the banner stays the
    // emptying's own), and the files that lost names to it count as a fresh
    // scan counts them (`namesCountedAgain`, `CleanupQueue::countNames`);
    // then `done`, once. While a scan runs, its tree is read so when it is
    // shown (`emptiedDuringScan_`); a tree replaced meanwhile is left alone.
    void recordEmptiedTrash(std::function<void()> done);
    // The steps of `recordEmptiedTrash`, named after the thread each runs on.
    // What emptying took from the tree of `root`, read on the pool.
    struct EmptiedFromTree {
        NodeList gone;
        std::vector<RemovedNodes::NameCount> counts;
        std::vector<std::string> trashFolders;
    };
    // Pool: the tree's Trash entries that are gone, the files that have
    // fewer names now, and the Trash folders emptied (`trash` gives the
    // session's Trash, none: the home's own).
    static EmptiedFromTree readEmptiedTrash(const NodeRef& root, const RemovedNodes& removed,
                                            const std::function<TrashService(const std::string& home)>& trash);
    // GUI thread: the move records of what emptying deleted go, then
    // `recordEmptiedNodes`.
    void forgetEmptiedRecords(const NodeRef& root, EmptiedFromTree emptied, std::function<void()> done);
    // GUI thread: what went joins the removed set of the tree of `root`
    // (while it is shown) and a rescan is asked for; then the names
    // counted again are taken in, then `done`.
    void recordEmptiedNodes(const NodeRef& root, EmptiedFromTree emptied, std::function<void()> done);
    // The banner, the summaries and `recordEmptiedTrash` of an emptying's
    // answer (not a declined one); then `done`, once.
    void afterEmptying(const EmptyTrashResult& result, std::function<void()> done);
    // `done` after a pruning: leaves the removed nodes, then runs `done`
    // once (also when the model is gone by then).
    std::function<void()> afterPruning(std::function<void()> done);
    // Asks the trash action (the guarded one when any guard is kept) to move
    // the queue's request; `afterTrash` follows its answer.
    void askToTrash(std::vector<FileURL> urls, TrashGuards guards, std::function<void()> done);
    // Hands a request to `send` on the GUI thread: at once, unless one of its
    // items may lie in a home folder that the shown tree names otherwise (a
    // home scanned through a bind mount, of any name the mount table shows:
    // `mayLieInAHomeNamedOtherwise` of the names read with the shown tree,
    // `ScanRoad::shownHomeNames`); then once those folders are found on a
    // worker, with the items inside them named by the home's path
    // (`namedByHome`), so that they reach the home's Trash. A request of
    // more than `CleanupQueue::kInlineWorkLimit` items, and one made while
    // the shown tree's names are another home's, is checked on a worker and
    // handed over from there; if the model goes first, `send` is dropped on
    // the GUI thread uncalled. `send` passes its answer through
    // `answeredAsRequested`. Every road of a move goes through here:
    // Explore's, the queue's and the screens'.
    void sendByHomeNames(std::vector<FileURL> urls, TrashGuards guards,
                         std::function<void(HomeNamedRequest request)> send);

    Services services_;
    std::shared_ptr<Clock> clock_;
    AppSettings settings_;
    DiskScanner scanner_;

    SettingsMirrors* mirrors_ = nullptr;
    CleanupQueue* cleanup_ = nullptr;
    ScanRoad* scanRoad_ = nullptr;
    NavigationModel* navigation_ = nullptr;
    EnvironmentModel* environment_ = nullptr;
    TrashActivity* queueTrashActivity_ = nullptr;
    TrashActivity* nodeTrashActivity_ = nullptr;

    ScreenModels screens_;

    std::optional<std::stop_source> scheduledSnapshotTask_;
    std::shared_ptr<ScheduledSnapshotRunner> scheduledSnapshotRunner_;

    // The scheduled snapshots' scan on the long-work pool; its worker is
    // stopped, never joined, when it is replaced or the model goes.
    std::unique_ptr<BackgroundTask> scheduledScan_;
    // The CSV export: a newer start overtakes an older result.
    std::unique_ptr<BackgroundTask> exportTask_;
    // The search for the shown tree's Trash folders; a new scan stops it.
    std::unique_ptr<BackgroundTask> trashFoldersTask_;
    // Starts that search for the tree shown now.
    void findTrashFolders();
    // The items moved while the running scan reads the disk.
    CleanupQueue::MovedBatch movedDuringScan_;
    // The Trash was emptied while the running scan reads the disk: the Trash
    // folders of its tree are read for what went once it is shown.
    bool emptiedDuringScan_ = false;
};

}  // namespace tarnwick
