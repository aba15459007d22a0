// SpaceSaversModel: the Space Savers screen's model. It gathers what can be
// reclaimed in the home folder and in the current scan (the engine's
// space-saver probe), evaluates the user's cleanup rules against the scan,
// lists the downloaded cloud files whose local copy could be removed and the
// local snapshots, keeps the user's selection, and carries out the confirmed
// actions: moving the selection to the Trash, emptying the Trash, removing
// local cloud copies and thinning local snapshots.
//
// Threads: the model lives on the GUI thread and is touched only there. Each
// kind of blocking work (the probe, the scheduled rule evaluation, an edit's
// rule evaluation, the cloud evaluation, the eviction preview, the eviction,
// the thinning) runs on a `BackgroundTask` of its own with its own stop token;
// its result is applied on the GUI thread only while its generation is the
// newest, so a late answer of replaced or cancelled work changes nothing.
// Every worker holds the `ScanResult` it reads.
#pragma once

#include <QThreadPool>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tarnwick/Models/ScreenModel.h"
#include "Tarnwick/Services/CloudEvictionPrompt.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "TarnwickCore/Platform/Process.h"
#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"
#include "TarnwickCore/Reclaim/CloudEviction.h"
#include "TarnwickCore/Reclaim/CloudStorage.h"
#include "TarnwickCore/Reclaim/SpaceSavers.h"
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

class TrashActivity;

class Clock;
class LinkIndexBuilds;
class Presenter;

// A titled group of findings of the screen.
struct SpaceSaverSection {
    std::string id;                           // "caches", "buildArtifacts", "largeFiles", "autopilot"
    std::string title;                        // the heading
    std::vector<SpaceSaverFinding> findings;  // in the order of the list they came from
    std::optional<std::string> emptyMessage;  // shown when there are no findings

    bool operator==(const SpaceSaverSection&) const = default;
};

// The downloaded cloud files of the scan, as the screen's cloud card shows them.
struct CloudDownloadSection {
    std::string id = "downloadedCloud";
    std::string title = "Downloaded from the cloud";
    SpaceSaverAction action = SpaceSaverAction::evict();
    std::vector<EvictableItem> items;
    std::int64_t bytes = 0;
    std::int64_t itemCount = 0;
    std::optional<std::string> emptyMessage;

    bool operator==(const CloudDownloadSection&) const = default;
};

using FindingList = std::vector<SpaceSaverFinding>;
using LocalSnapshotList = std::vector<LocalSnapshot>;
using IdentifierSet = std::set<std::string>;
using CleanupRuleList = std::vector<CleanupRule>;
using SyncedRootList = std::vector<SyncedRoot>;
using OptionalMessage = std::optional<std::string>;

// GUI thread only.
class SpaceSaversModel final : public ScreenModel {
    Q_OBJECT
    Q_PROPERTY(tarnwick::SpaceSaversModel::LoadState state READ state NOTIFY stateChanged)
    Q_PROPERTY(tarnwick::FindingList findings READ findings NOTIFY findingsChanged)
    Q_PROPERTY(tarnwick::LocalSnapshotList snapshots READ snapshots NOTIFY snapshotsChanged)
    Q_PROPERTY(tarnwick::IdentifierSet selectedIDs READ selectedIDs WRITE setSelectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(tarnwick::OptionalMessage errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(tarnwick::CleanupRuleList cleanupRules READ cleanupRules NOTIFY cleanupRulesChanged)
    Q_PROPERTY(tarnwick::FindingList autopilotFindings READ autopilotFindings NOTIFY autopilotFindingsChanged)
    Q_PROPERTY(bool autopilotReady READ autopilotReady NOTIFY autopilotReadyChanged)
    Q_PROPERTY(bool autopilotScanAvailable READ autopilotScanAvailable NOTIFY autopilotScanAvailableChanged)
    Q_PROPERTY(bool isPerformingAction READ isPerformingAction NOTIFY isPerformingActionChanged)
    Q_PROPERTY(bool showThinSnapshotsAlert READ showThinSnapshotsAlert WRITE setShowThinSnapshotsAlert NOTIFY showThinSnapshotsAlertChanged)
    Q_PROPERTY(bool isThinningSnapshots READ isThinningSnapshots NOTIFY isThinningSnapshotsChanged)
    Q_PROPERTY(tarnwick::EvictionSummary cloudSummary READ cloudSummary NOTIFY cloudSummaryChanged)
    Q_PROPERTY(tarnwick::SyncedRootList cloudRoots READ cloudRoots NOTIFY cloudRootsChanged)
    Q_PROPERTY(bool cloudReady READ cloudReady NOTIFY cloudReadyChanged)
    Q_PROPERTY(bool cloudScanAvailable READ cloudScanAvailable NOTIFY cloudScanAvailableChanged)
    Q_PROPERTY(tarnwick::IdentifierSet selectedCloudIDs READ selectedCloudIDs NOTIFY selectedCloudIDsChanged)
    Q_PROPERTY(tarnwick::OptionalMessage cloudBanner READ cloudBanner NOTIFY cloudBannerChanged)
    Q_PROPERTY(bool cloudBannerIsFailure READ cloudBannerIsFailure NOTIFY cloudBannerIsFailureChanged)
    Q_PROPERTY(bool hasSyncedRoots READ hasSyncedRoots NOTIFY hasSyncedRootsChanged)

  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::spaceSavers;

    // The progress of the findings probe.
    enum class LoadState { idle, loading, loaded };
    Q_ENUM(LoadState)

    // What one probe run is asked.
    struct ProbeRequest {
        std::optional<std::string> home;          // absent: no home folder is known
        std::shared_ptr<const ScanResult> scan;   // null: no complete scan
        std::int64_t largeFileThreshold = 0;      // both large-file thresholds
        // The scan's nodes moved to the Trash since it was made (null: none);
        // every figure read from the tree leaves them out.
        RemovedNodes::Snapshot removed;
    };
    // What one probe run answers: the findings in the probe's order and the
    // local snapshots of "/".
    struct ProbeAnswer {
        FindingList findings;
        LocalSnapshotList snapshots;
    };
    // Runs one probe and the snapshot listing; blocks; called on a worker.
    // `partial` (any thread, any number of times) receives the findings
    // gathered so far. A stop request on the token should end the run soon;
    // what it answers then is dropped.
    using ProbeRunner = std::function<ProbeAnswer(
        const ProbeRequest& request,
        const std::function<void(FindingList)>& partial, std::stop_token stop)>;
    // Evaluates the rules against the tree under `root`, read through
    // `removed` (the tree's removed set as the evaluation started: what was
    // moved since is not offered, and what is left is read as a fresh scan
    // reads it); blocks; on a worker.
    using RuleEvaluation = std::function<std::vector<RuleMatch>(
        const std::vector<CleanupRule>& rules, const NodeRef& root, Date now,
        const std::string& home, const RemovedNodes& removed, std::stop_token stop)>;
    // Finds the synced cloud roots under a home folder; blocks; on a worker.
    using RootDiscovery = std::function<std::vector<SyncedRoot>(const std::string& home)>;
    // Asks before local cloud copies are removed; `done` once on the GUI
    // thread with true for "Remove Download".
    using CloudConfirmation = std::function<void(int itemCount, std::int64_t bytes,
                                                 int notCurrentCount, std::function<void(bool)> done)>;
    // Runs a program to its end; blocks; on a worker. No value: it could not
    // be started.
    using ProcessRunner = std::function<std::optional<platform::ProcessOutcome>(
        const std::string& path, const std::vector<std::string>& arguments)>;
    // Whether a path is a program this process may run.
    using ExecutableTest = std::function<bool(const std::string& path)>;
    // The Trash of a home folder as the cards and the rules see it; on a
    // worker.
    using HomeTrash = std::function<TrashService(const std::string& home)>;

    // Everything the model takes from outside; an empty member takes the
    // application's default.
    struct Services {
        // "Now" of the rule evaluation. Default: the system clock.
        std::shared_ptr<Clock> clock;
        // Asks the cloud question. Null: every question answers declined.
        std::shared_ptr<Presenter> presenter;
        // Moves items to the Trash after asking: the window's recording
        // road (`AppModel::screenTrashAction`), which records each move as
        // every move of Explore is recorded before this model hears its
        // answer. Required by the Trash steps.
        TrashAction trashAction;
        // Empties the Trash after asking: the window's recording road
        // (`AppModel::screenEmptyTrashAction`), which records what went
        // before it answers. Required by the empty-Trash step.
        EmptyTrashAction emptyTrashAction;
        // The shown tree's removed set as it is now, read at each refresh and
        // rule evaluation on the GUI thread: the application's one record of
        // what moved since the scan, from any screen. Empty: nothing counts
        // as removed.
        std::function<RemovedNodes::Snapshot()> removedNodes;
        // Takes out of that set what came back where it was (put back from
        // the Trash), then calls its argument once on the GUI thread; each
        // refresh waits for it. Empty: nothing is checked.
        std::function<void(std::function<void()>)> takeBackReturned;
        // The user's home folder (raw bytes). Absent: `platform::currentUserHome()`,
        // which may be absent too.
        std::optional<std::string> home;
        // The probe. Default: `SpaceSaverProbe(home, 50,000,000).run` and
        // `TimeMachineSnapshots::list("/")`; without a home folder only the
        // findings of the scan itself.
        ProbeRunner probe;
        // Default: `RuleEvaluator::evaluate` with `SpaceSaverProbe::ruleProtections()`:
        // user folders kept; the Trash, Flatpak and installed AppImages left out.
        RuleEvaluation evaluateRules;
        // The Trash the default probe and rule evaluation take
        // (`SpaceSaverProbe::useTrash`): its summary makes the Trash card,
        // its folders are left out of every other card and every rule.
        // Default: `TrashService(home)`, the home's Trash and every mounted
        // volume's.
        HomeTrash homeTrash;
        // Default: `SyncedRoots::discoverOnThisSystem` (none on Linux).
        RootDiscovery discoverRoots;
        // Default: the live service (Linux refuses every item).
        std::optional<EvictionService> evictionService;
        // Default: `CloudEvictionPrompt::confirm` through `presenter`.
        CloudConfirmation confirmCloudEviction;
        // Default: `platform::runProcess` without a time-out.
        ProcessRunner runProcess;
        // Default: `platform::isExecutableFile`.
        ExecutableTest isExecutable;
        // Where the background work runs. Default: `longWorkPool()`.
        QThreadPool* pool = nullptr;
        // The link index builds of the shown trees (the application model's),
        // which the small totals ask. Default: builds of the model's own.
        std::shared_ptr<LinkIndexBuilds> linkIndexBuilds;
    };

    // The probe's size floor of the home folder's findings.
    static constexpr std::int64_t kMinimumFindingSize = 50'000'000;
    // The thinning tool and its arguments.
    static constexpr const char* kThinningTool = "/usr/bin/tmutil";
    static const std::vector<std::string>& thinningArguments();

    // Idle, with nothing found; the rules are read from `settings`. Starts no
    // work: the first probe runs at the first `refresh`.
    SpaceSaversModel(AppSettings settings, Services services, QObject* parent = nullptr);
    // The same with every service at its default.
    explicit SpaceSaversModel(AppSettings settings, QObject* parent = nullptr);
    ~SpaceSaversModel() override;

    const AppSettings& settings() const { return settings_; }
    const std::optional<std::string>& home() const { return home_; }

    // --- State, refresh and sections ------------------------------------------

    LoadState state() const { return state_; }
    const FindingList& findings() const { return *findings_; }
    const LocalSnapshotList& snapshots() const { return snapshots_; }
    const IdentifierSet& selectedIDs() const { return selectedIDs_; }
    void setSelectedIDs(IdentifierSet ids);
    const OptionalMessage& errorMessage() const { return errorMessage_; }

    // Cancels the running findings probe, the scheduled rule evaluation and
    // the cloud evaluation and forgets them; an edit's rule evaluation goes
    // on. Everything listed, the selections and `state` stay. Emits
    // `refreshCancelled` every time.
    void cancelRefresh();
    // Every reason cancels the refresh. A new scan also lets go of what
    // holds the previous tree (its files with several names), and an action
    // answered after it leaves the screen to the new scan's refresh.
    void stopWork(StopReason reason) override;

    // False while a probe runs; true before the first refresh; otherwise
    // whether `scan`'s serial (0 for none) differs from the last refresh's,
    // or the removed set changed since (a move from another screen).
    bool needsRefresh(const std::shared_ptr<const ScanResult>& scan) const;
    // Starts a new refresh of `scan` (null: no complete scan): clears the
    // texts, the findings and the rule findings, resets the per-scan state
    // when the scan changed, and starts the probe, the rule evaluation and
    // the cloud evaluation, once `takeBackReturned` (when given) answered.
    // Returns at once.
    void refresh(const std::shared_ptr<const ScanResult>& scan);

    // The sections of the findings by their kinds' places (`screenPlace`).
    // The caches section holds the Trash finding too; the screen draws it as
    // the section's trailing row (`trashFinding`).
    SpaceSaverSection cachesSection() const;
    SpaceSaverSection buildArtifactsSection() const;
    SpaceSaverSection largeFilesSection() const;
    // The first finding whose place is the snapshots card.
    std::optional<SpaceSaverFinding> timeMachineFinding() const;
    std::optional<SpaceSaverFinding> trashFinding() const;
    // Where a kind shows; `screenPlace` unless a test places a kind itself.
    using PlaceOfKind = SpaceSaverPlace (*)(SpaceSaverKind);
    // The findings of `findings` whose kinds `placeOf` puts in `place`, in
    // their order. Pure.
    static FindingList findingsIn(const FindingList& findings, SpaceSaverPlace place,
                                  PlaceOfKind placeOf = &screenPlace);
    // The headline: the reclaimable bytes of the union of the paths of every
    // finding of known size, rule findings included (`reclaimableUnion`), so
    // that a byte two findings share counts once. Over more than
    // `kInlineUnionPaths` paths it is made on a worker and `totalsChanged`
    // says when it lands; until then it keeps its previous value.
    std::int64_t reclaimableTotal() const { return reclaimableTotal_; }

    // Selected rule findings, then selected probe findings.
    FindingList selectedFindings() const;
    // Every path of every selected finding, in that order, as file URLs (what
    // "Add to Cleanup" queues). Within `kInlineUnionPaths` paths `ready` runs
    // in the call; above, the URLs are made on a worker and `ready` runs
    // later on the GUI thread (never after the model is gone). Every call
    // answers once; none replaces another.
    void selectedPathURLs(std::function<void(std::vector<FileURL>)> ready);
    // How many findings are selected and the reclaimable bytes of the union
    // of their paths, read in place: unlike `selectedFindings()` it copies no
    // findings, of which a rule finding may carry a hundred thousand paths.
    // The count and kinds follow the selection at once; the bytes as the
    // headline's do.
    struct SelectionTotals {
        std::size_t count = 0;
        std::int64_t reclaimableSize = 0;
        bool anyTrashAction = false;
    };
    SelectionTotals selectionTotals() const { return selectionTotals_; }
    bool canMoveSelectionToTrash() const;
    void toggleSelection(const SpaceSaverFinding& finding);
    bool isSectionFullySelected(const SpaceSaverSection& section) const;
    void toggleSection(const SpaceSaverSection& section);

    // --- Actions ----------------------------------------------------------------

    bool isPerformingAction() const { return isPerformingAction_; }
    // The running Move to Trash request, as the screen shows it.
    TrashActivity& trashActivity() const { return *trashActivity_; }
    bool showThinSnapshotsAlert() const { return showThinSnapshotsAlert_; }
    void setShowThinSnapshotsAlert(bool value);
    bool isThinningSnapshots() const { return isThinningSnapshots_; }

    // Moves the selected findings' items to the Trash (asking first); then
    // refreshes and lists up to five failures. The refresh reads the scan
    // the screen shows by then, never an older one: an answer that comes
    // after a new scan leaves the screen on it (`scan`'s moved paths then
    // no longer count against the screen's findings). Does nothing while
    // another action runs or when nothing with a path is selected. Over
    // `kInlineUnionPaths` paths the request is built, and the outcome tallied,
    // on a worker; the action counts as running from this call.
    void trashSelected(const std::shared_ptr<const ScanResult>& scan);
    // Empties the Trash (asking first), then refreshes the scan the screen
    // shows by then (none while a new scan is on its way). Does nothing
    // while another action runs.
    void emptyTrash();
    // Thins the local snapshots of "/" with the tool, then refreshes the scan
    // the screen shows by then (none while a new scan is on its way) and
    // reports a failure. Does nothing while thinning runs.
    void thinSnapshots(const std::shared_ptr<const ScanResult>& scan);

    // The URLs handed to the Trash for `findings`: their paths in order, each
    // path once, without items inside another listed folder. Pure.
    static std::vector<FileURL> trashURLs(const FindingList& findings);
    // The screen's text for an emptying; absent for `emptied` and `cancelled`.
    static std::optional<std::string> errorMessage(const EmptyTrashResult& result);
    // The screen's text for a thinning run: absent on success.
    static std::optional<std::string> thinningMessage(bool toolIsExecutable,
                                                      const std::optional<platform::ProcessOutcome>& outcome);

    // --- Cleanup rules ------------------------------------------------------------

    const CleanupRuleList& cleanupRules() const { return cleanupRules_; }
    const FindingList& autopilotFindings() const { return *autopilotFindings_; }
    bool autopilotReady() const { return autopilotReady_; }
    bool autopilotScanAvailable() const { return autopilotScanAvailable_; }
    SpaceSaverSection autopilotSection() const;
    // The same section, its findings without their paths (a rule may match
    // a hundred thousand items; the view reads those through
    // `autopilotPaths`).
    SpaceSaverSection autopilotSectionWithoutPaths() const;
    // The paths of the rule finding `id`, shared read-only; built on the
    // rule worker with the findings, so showing them copies nothing. Null
    // for an id that is not a current rule finding.
    std::shared_ptr<const std::vector<std::string>> autopilotPaths(const std::string& id) const;

    // Evaluates every rule against `scan` now (not through the scheduled
    // evaluation, so `cancelRefresh` leaves it running) and publishes the
    // result unless a newer evaluation started meanwhile.
    void evaluateRules(const std::shared_ptr<const ScanResult>& scan);
    // The edits: each stores the rule list and evaluates, as documented.
    void setRuleEnabled(const std::string& id, bool isEnabled, const std::shared_ptr<const ScanResult>& scan);
    void saveRule(const CleanupRule& rule, const std::shared_ptr<const ScanResult>& scan);
    void removeRule(const std::string& id, const std::shared_ptr<const ScanResult>& scan);
    void addPreset(const std::string& id, const std::shared_ptr<const ScanResult>& scan);

    // One review-only finding per match that keeps a node that `removed`
    // does not count as removed (what moved to the Trash from any screen
    // since the scan is left out). Its sizes are what `removed` leaves of
    // the nodes (`remainingPathSizes`), and its reclaimable size what moving
    // them all frees now (`bytesFreedByMoving`), as a fresh scan reads them.
    // Pure.
    static FindingList autopilotFindings(const std::vector<RuleMatch>& matches,
                                         const RemovedNodes& removed = RemovedNodes::none());

    // --- Downloaded cloud files ----------------------------------------------------

    const EvictionSummary& cloudSummary() const { return cloudSummary_; }
    const SyncedRootList& cloudRoots() const { return cloudRoots_; }
    bool cloudReady() const { return cloudReady_; }
    bool cloudScanAvailable() const { return cloudScanAvailable_; }
    const IdentifierSet& selectedCloudIDs() const { return selectedCloudIDs_; }
    const OptionalMessage& cloudBanner() const { return cloudBanner_; }
    bool cloudBannerIsFailure() const { return cloudBannerIsFailure_; }
    // Whether the last applied cloud evaluation found synced roots; the
    // screen shows its cloud parts only then. A new scan does not reset it.
    bool hasSyncedRoots() const { return hasSyncedRoots_; }

    // One evaluation of `scan` over `roots` (absent: discovered).
    void evaluateCloudEviction(const std::shared_ptr<const ScanResult>& scan,
                               std::optional<std::vector<SyncedRoot>> roots = std::nullopt);
    CloudDownloadSection cloudSection() const;
    std::vector<EvictableItem> selectedCloudItems() const;
    bool isCloudSectionFullySelected() const;
    void toggleCloudSection();
    void toggleCloudSelection(const EvictableItem& item);
    // Removes the local copies of the selected downloads after asking. Does
    // nothing while another action runs; holds the action flag from the
    // preview to the end.
    void evictSelected();

    // Probes the items one by one and tells what a removal would do. Blocks.
    static CloudEvictionConfirmation confirmationPreview(const std::vector<EvictableItem>& items,
                                                         const EvictionService::Probe& probe);
    // The report of a removal; absent for no outcomes.
    struct CloudBannerText {
        std::string text;
        bool isFailure = false;
        bool operator==(const CloudBannerText&) const = default;
    };
    static std::optional<CloudBannerText> cloudBannerMessage(const std::vector<EvictionOutcome>& outcomes);

  signals:
    void refreshCancelled();
    void stateChanged();
    void findingsChanged();
    void snapshotsChanged();
    void selectedIDsChanged();
    void errorMessageChanged();
    void cleanupRulesChanged();
    void autopilotFindingsChanged();
    void autopilotReadyChanged();
    void autopilotScanAvailableChanged();
    void isPerformingActionChanged();
    void showThinSnapshotsAlertChanged();
    void isThinningSnapshotsChanged();
    void cloudSummaryChanged();
    void cloudRootsChanged();
    void cloudReadyChanged();
    void cloudScanAvailableChanged();
    void selectedCloudIDsChanged();
    void cloudBannerChanged();
    void cloudBannerIsFailureChanged();
    void hasSyncedRootsChanged();
    // The unions made on a worker for large findings have landed.
    void totalsChanged();

  private:
    TrashActivity* trashActivity_ = nullptr;
    using SharedPaths = std::map<std::string, std::shared_ptr<const std::vector<std::string>>>;
    struct RuleOutcome {
        FindingList findings;
        // Each finding's paths by id, made on the worker.
        SharedPaths paths;
        // The files each matched folder holds now, by its path.
        std::unordered_map<std::string, std::int64_t> folderFiles;
        bool hadScan = false;
    };
    struct CloudOutcome {
        EvictionSummary summary;
        std::vector<SyncedRoot> roots;
    };
    // The selection as it stands, shared with work that reads it off the GUI
    // thread: the rule findings, then the probe findings, and the ids.
    struct SelectionSnapshot {
        std::array<std::shared_ptr<const FindingList>, 2> lists;
        IdentifierSet ids;
        FindingList findings() const;
        std::size_t pathCount() const;
    };
    using FolderFiles = std::unordered_map<std::string, std::int64_t>;
    // What a move of the selection hands to the Trash: the selected findings
    // and their URLs, folders with their file counts.
    struct TrashRequest {
        FindingList selected;
        std::vector<FileURL> urls;
    };
    // What a move's outcome changes: the ids of the findings whose every
    // path moved and the failures' text. (What moved joins the shown tree's
    // removed set on the application's road, which the refresh reads.)
    struct TrashTally {
        std::vector<std::string> movedIDs;
        OptionalMessage failures;
    };
    SelectionSnapshot selectionSnapshot() const;
    static TrashRequest trashRequest(const SelectionSnapshot& selection, const FolderFiles& folderFiles);
    static TrashTally tallyTrash(const TrashResult& result, const FindingList& selected);
    // What a late answer does instead of refreshing its own scan: refreshes
    // the scan of the last refresh, unless a new scan began after it (its
    // own refresh follows when it is shown).
    void refreshShownScan();
    void sendTrashRequest(TrashRequest request);
    void applyTrashTally(TrashTally tally);
    // The removed set for a refresh or an evaluation.
    RemovedNodes::Snapshot removedSnapshot() const;
    // Runs `work` on the model's pool and `apply` with its result on the GUI
    // thread while the model exists; no later call replaces an earlier one.
    template <typename Work, typename Apply>
    void runAnswered(Work work, Apply apply);

    void setState(LoadState value);
    void setFindings(FindingList value);
    void setSnapshots(LocalSnapshotList value);
    void setErrorMessage(OptionalMessage value);
    void setCleanupRules(CleanupRuleList value);
    void setAutopilotFindings(FindingList value, SharedPaths paths = {});
    void setAutopilotReady(bool value);
    void setAutopilotScanAvailable(bool value);
    void setIsPerformingAction(bool value);
    void setIsThinningSnapshots(bool value);
    void setCloudSummary(EvictionSummary value);
    void setCloudRoots(SyncedRootList value);
    void setCloudReady(bool value);
    void setCloudScanAvailable(bool value);
    void setSelectedCloudIDs(IdentifierSet value);
    void setCloudBanner(OptionalMessage value, bool isFailure);
    void setHasSyncedRoots(bool value);

    void startRuleEvaluation(BackgroundTask& task, const std::shared_ptr<const ScanResult>& scan);
    void applyRuleOutcome(RuleOutcome outcome);
    void scheduleCloudEvaluation(const std::shared_ptr<const ScanResult>& scan);
    void storeRulesAndEvaluate(const std::shared_ptr<const ScanResult>& scan);
    void applyTrashResult(TrashResult result, FindingList selected);
    void applyEvictionOutcomes(const std::vector<EvictionOutcome>& outcomes);
    SpaceSaverSection sectionOf(std::string id, std::string title, SpaceSaverPlace place,
                                std::optional<std::string> emptyMessage) const;

    AppSettings settings_;
    Services services_;
    std::optional<std::string> home_;

    LoadState state_ = LoadState::idle;
    // Shared with the work that totals them.
    std::shared_ptr<const FindingList> findings_ = std::make_shared<const FindingList>();
    LocalSnapshotList snapshots_;
    IdentifierSet selectedIDs_;
    OptionalMessage errorMessage_;
    CleanupRuleList cleanupRules_;
    std::shared_ptr<const FindingList> autopilotFindings_ = std::make_shared<const FindingList>();
    SharedPaths autopilotPaths_;
    // The files of each folder the rules matched, by path, for the Trash
    // question.
    std::shared_ptr<const FolderFiles> autopilotFolderFiles_ = std::make_shared<const FolderFiles>();
    bool autopilotReady_ = false;
    bool autopilotScanAvailable_ = false;
    bool isPerformingAction_ = false;
    bool showThinSnapshotsAlert_ = false;
    bool isThinningSnapshots_ = false;
    std::uint64_t lastScanSerial_ = 0;
    // Moves with every new scan (`stopWork(StopReason::newScan)`), so that an
    // action's late answer can tell that its scan is no longer the screen's.
    std::uint64_t scanEpoch_ = 0;
    // The scan of the last refresh, let go at a new scan, and `scanEpoch_`
    // then.
    std::shared_ptr<const ScanResult> lastScan_;
    std::uint64_t refreshEpoch_ = 0;
    // The removed set's change count the last refresh read.
    std::uint64_t refreshedRemovedCount_ = 0;
    // A refresh waits for `takeBackReturned`; the refresh it then makes.
    bool checkingReturned_ = false;
    bool returnedChecked_ = false;
    // The tree of the scan last refreshed from, for its files with several names.
    std::shared_ptr<const FileTree> linkTree_;
    // `reclaimableTotal()` and `selectionTotals()`, made again by
    // `updateTotals` whenever the findings, the selection or the scan change.
    static constexpr std::size_t kInlineUnionPaths = 20'000;
    std::int64_t reclaimableTotal_ = 0;
    SelectionTotals selectionTotals_;
    void updateTotals();
    std::uint64_t refreshGeneration_ = 0;
    std::uint64_t ruleGeneration_ = 0;
    std::uint64_t cloudGeneration_ = 0;
    // Shared with the rule evaluation and the tally of a move.
    EvictionSummary cloudSummary_;
    SyncedRootList cloudRoots_;
    bool cloudReady_ = false;
    bool cloudScanAvailable_ = false;
    IdentifierSet selectedCloudIDs_;
    OptionalMessage cloudBanner_;
    bool cloudBannerIsFailure_ = false;
    bool hasSyncedRoots_ = false;
    std::set<std::string> pathsEvictedSinceScan_;

    BackgroundTask probeTask_;
    BackgroundTask ruleTask_;
    BackgroundTask editRuleTask_;
    BackgroundTask cloudTask_;
    BackgroundTask previewTask_;
    BackgroundTask evictTask_;
    BackgroundTask thinTask_;
    BackgroundTask totalsTask_;
};

}  // namespace tarnwick
