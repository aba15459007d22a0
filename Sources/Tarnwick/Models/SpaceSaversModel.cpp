/*
 * Turns one scan and the home folder into the lists the screen shows and keeps the totals of what
 * is selected. A refresh clears the old lists, starts the rule and cloud evaluations and then the
 * probe, whose partial findings are shown until its final answer replaces them. A generation
 * number taken at each refresh lets a late probe answer recognise that it has been superseded,
 * while a separate scan epoch tells an action's late answer whether its scan is still shown.
 * Findings are held in immutable shared lists that are swapped whole, so workers can read them
 * without locks. Whatever changes those lists, the selection or the link tree has to go through
 * the step that remakes the totals.
 */
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Models/TrashActivity.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <exception>
#include <unordered_set>
#include <utility>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/DuplicateFinder.h"
#include "TarnwickCore/Reclaim/ReclaimableUnion.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

// Decides whether a finding can join the selection: the toggles skip findings with another kind of
// action, and the totals use it to tell whether a move to the Trash is possible.
bool isTrashAction(const SpaceSaverFinding& finding) {
    return finding.action.kind == SpaceSaverAction::Kind::trash;
}

// The default probe: the engine's run over the Trash `homeTrash` gives and
// the snapshot listing, on the calling worker.
SpaceSaversModel::ProbeAnswer liveProbe(const SpaceSaversModel::ProbeRequest& request,
                                        const std::function<void(FindingList)>& partial,
                                        std::stop_token stop, const SpaceSaversModel::HomeTrash& homeTrash) {
    SpaceSaversModel::ProbeAnswer answer;
    DiskScanner scanner;
    // With a home folder the full probe runs, and the scan is optional. Without one only a scan
    // can give findings. With neither, the findings stay empty and just the snapshots are listed.
    if (request.home) {
        SpaceSaverProbe probe(*request.home, SpaceSaversModel::kMinimumFindingSize);
        probe.useTrash(homeTrash(*request.home));
        probe.removed = request.removed;
        std::function<NodeRef(const std::string&)> lookup;
        // The lookup stays an empty function when there is no scan, so the probe is handed no tree
        // to look paths up in.
        if (request.scan) lookup = request.scan->treeLookup();
        // The one threshold from the request is passed for both large-file limits. The token goes
        // along so that a cancelled refresh can end the run early.
        answer.findings = probe.run(request.scan.get(), true, scanner, lookup, request.largeFileThreshold,
                                    request.largeFileThreshold,
                                    [&partial](const std::vector<SpaceSaverFinding>& findings) { partial(findings); },
                                    stop);
    } else if (request.scan) {
        // Without a home folder only what the scan itself holds can be told.
        SpaceSaverProbe probe(std::string(), SpaceSaversModel::kMinimumFindingSize);
        probe.removed = request.removed;
        FindingList found;
        // No result here means that nothing is added. The large files are appended after it, and
        // the joined list is sorted at the end, so the order of these two steps doesn't decide the
        // order shown.
        if (auto modules = probe.nodeModulesFindings(*request.scan)) found.push_back(std::move(*modules));
        for (SpaceSaverFinding& finding :
             probe.largeFileFindings(*request.scan, request.largeFileThreshold, request.largeFileThreshold,
                                     SpaceSaverProbe::kOldFileDays, SpaceSaverProbe::kListedFileLimit,
                                     std::chrono::system_clock::now())) {
            found.push_back(std::move(finding));
        }
        answer.findings = SpaceSaverProbe::sorted(std::move(found));
    }
    // Listing the snapshots is further blocking work, so a stopped run skips it. Its answer is
    // dropped anyway, so the empty snapshot list does not reach the screen.
    if (!stop.stop_requested()) {
        answer.snapshots = TimeMachineSnapshots::list(std::string(SpaceSaverProbe::kSnapshotVolume));
    }
    return answer;
}

}  // namespace

// The list is built at the first call and lives until the program ends, so callers may keep the
// returned reference.
const std::vector<std::string>& SpaceSaversModel::thinningArguments() {
    static const std::vector<std::string> arguments{"thinlocalsnapshots", "/", "100000000000", "4"};
    return arguments;
}

// Fills each empty service with its default, so that the methods here can call most of them
// without a test. Services that may stay empty, such as `removedNodes` and `takeBackReturned`, are
// tested where they are used. The tasks take `services_.pool` in the initialiser list, which works
// because `services_` is declared before them in the class.
SpaceSaversModel::SpaceSaversModel(AppSettings settings, Services services, QObject* parent)
    : ScreenModel(parent),
      settings_(std::move(settings)),
      services_(std::move(services)),
      probeTask_(this, services_.pool),
      ruleTask_(this, services_.pool),
      editRuleTask_(this, services_.pool),
      cloudTask_(this, services_.pool),
      previewTask_(this, services_.pool),
      evictTask_(this, services_.pool),
      thinTask_(this, services_.pool),
      totalsTask_(this, services_.pool) {
    home_ = services_.home ? services_.home : platform::currentUserHome();
    // The clock has to be settled before the next line hands it to the Trash activity.
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    trashActivity_ = new TrashActivity(services_.clock, this);
    // This default must come before those of the probe and the rule evaluation. Both copy
    // `homeTrash` into their closures, and a copy taken earlier would stay empty.
    if (!services_.homeTrash) {
        services_.homeTrash = [](const std::string& home) { return TrashService(home); };
    }
    if (!services_.probe) {
        // The closure owns its copy of `homeTrash` and doesn't capture the model, because it runs
        // on a worker and may still be running when the model is gone.
        services_.probe = [homeTrash = services_.homeTrash](const ProbeRequest& request,
                                                            const std::function<void(FindingList)>& partial,
                                                            std::stop_token stop) {
            return liveProbe(request, partial, std::move(stop), homeTrash);
        };
    }
    if (!services_.evaluateRules) {
        services_.evaluateRules = [homeTrash = services_.homeTrash](
                                      const std::vector<CleanupRule>& rules, const NodeRef& root, Date now,
                                      const std::string& home, const RemovedNodes& removed,
                                      std::stop_token stop) {
            // Read on the worker, at each evaluation: the folder set, the
            // file and the mounted volumes may change. What lies in a Trash
            // is never offered again, as the duplicate search leaves it out,
            // nor anything of Flatpak's installations.
            SpaceSaverProbe probe(home, kMinimumFindingSize);
            // The Trash is given to the probe before its protections are read, so that its folders
            // are among those the rules leave out.
            probe.useTrash(homeTrash(home));
            return RuleEvaluator::evaluate(rules, root, now, home, probe.ruleProtections(), removed, stop);
        };
    }
    if (!services_.discoverRoots) services_.discoverRoots = SyncedRoots::discoverOnThisSystem;
    if (!services_.evictionService) services_.evictionService.emplace();
    if (!services_.confirmCloudEviction) {
        // Captures the presenter alone and not the model, so the closure can be copied and called
        // without depending on the model's lifetime.
        services_.confirmCloudEviction = [presenter = services_.presenter](
                                             int count, std::int64_t bytes, int notCurrent,
                                             std::function<void(bool)> done) {
            CloudEvictionPrompt::confirm(presenter, count, bytes, notCurrent, std::move(done));
        };
    }
    if (!services_.runProcess) {
        services_.runProcess = [](const std::string& path, const std::vector<std::string>& arguments) {
            return platform::runProcess(path, arguments, platform::ProcessOptions{});
        };
    }
    if (!services_.isExecutable) services_.isExecutable = platform::isExecutableFile;
    // Assigned directly and not through the setter: nothing can be connected to the model's
    // signals during construction.
    cleanupRules_ = settings_.cleanupRules();
    // The scan's link index, which small totals leave out until it is built.
    if (!services_.linkIndexBuilds) services_.linkIndexBuilds = std::make_shared<LinkIndexBuilds>();
    // The builds may be shared with other models, so the signal can name a tree that is not this
    // one's. Only a build of the tree held now changes these totals. The null test comes first
    // because `linkTree_` is null when there is no scan, and two nulls would compare equal.
    connect(services_.linkIndexBuilds.get(), &LinkIndexBuilds::built, this, [this](const FileTree* tree) {
        if (tree == nullptr || linkTree_.get() != tree) return;
        updateTotals();
        emit totalsChanged();
    });
}

SpaceSaversModel::SpaceSaversModel(AppSettings settings, QObject* parent)
    : SpaceSaversModel(std::move(settings), Services{}, parent) {}

SpaceSaversModel::~SpaceSaversModel() = default;

// --- Field writers -------------------------------------------------------------

namespace {
// Stores a value and emits the signal only when it differs, so setting the same value twice
// notifies the views once. The field is written before the signal, so a slot that reads the getter
// sees the new value.
template <typename T, typename Signal>
void assignField(SpaceSaversModel* model, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(model->*signal)();
}
}  // namespace

void SpaceSaversModel::setState(LoadState value) { assignField(this, state_, value, &SpaceSaversModel::stateChanged); }
// Makes a new list and does not alter the old one, since a worker making totals may still be
// reading that. The totals are updated before the signal, so that a listener of the findings reads
// a count that goes with them.
void SpaceSaversModel::setFindings(FindingList value) {
    if (*findings_ == value) return;
    findings_ = std::make_shared<const FindingList>(std::move(value));
    updateTotals();
    emit findingsChanged();
}
void SpaceSaversModel::setSnapshots(LocalSnapshotList value) {
    assignField(this, snapshots_, std::move(value), &SpaceSaversModel::snapshotsChanged);
}
// The equality test matters for cost as well as for signals: a real change walks every finding
// again in `updateTotals`. As with the findings, the totals come before the signal.
void SpaceSaversModel::setSelectedIDs(IdentifierSet ids) {
    if (selectedIDs_ == ids) return;
    selectedIDs_ = std::move(ids);
    updateTotals();
    emit selectedIDsChanged();
}
void SpaceSaversModel::setErrorMessage(OptionalMessage value) {
    assignField(this, errorMessage_, std::move(value), &SpaceSaversModel::errorMessageChanged);
}
void SpaceSaversModel::setCleanupRules(CleanupRuleList value) {
    assignField(this, cleanupRules_, std::move(value), &SpaceSaversModel::cleanupRulesChanged);
}
void SpaceSaversModel::setAutopilotFindings(FindingList value, SharedPaths paths) {
    // A rule finding may carry a hundred thousand paths: whichever lists are
    // let go here are freed on a worker, not on the GUI thread.
    if (value == *autopilotFindings_) {
        // The same matches again: the shared lists the views hold stay valid.
        if (!value.empty()) releaseInBackground(std::move(value), std::move(paths));
        // The old paths stay together with the old findings, and no signal is sent. This also
        // means that clearing an already empty list costs nothing.
        return;
    }
    // Set before the signal, so that the views read the paths that go with
    // the findings.
    SharedPaths replacedPaths = std::exchange(autopilotPaths_, std::move(paths));
    // The replaced list is kept in a local until after the signal. Other holders, such as a
    // running totals worker, keep their own share of it, so the release below gives up only this
    // model's.
    std::shared_ptr<const FindingList> replaced =
        std::exchange(autopilotFindings_, std::make_shared<const FindingList>(std::move(value)));
    updateTotals();
    emit autopilotFindingsChanged();
    if (!replaced->empty() || !replacedPaths.empty()) {
        releaseInBackground(std::move(replaced), std::move(replacedPaths));
    }
}
void SpaceSaversModel::setAutopilotReady(bool value) {
    assignField(this, autopilotReady_, value, &SpaceSaversModel::autopilotReadyChanged);
}
void SpaceSaversModel::setAutopilotScanAvailable(bool value) {
    assignField(this, autopilotScanAvailable_, value, &SpaceSaversModel::autopilotScanAvailableChanged);
}
void SpaceSaversModel::setIsPerformingAction(bool value) {
    assignField(this, isPerformingAction_, value, &SpaceSaversModel::isPerformingActionChanged);
}
void SpaceSaversModel::setShowThinSnapshotsAlert(bool value) {
    assignField(this, showThinSnapshotsAlert_, value, &SpaceSaversModel::showThinSnapshotsAlertChanged);
}
void SpaceSaversModel::setIsThinningSnapshots(bool value) {
    assignField(this, isThinningSnapshots_, value, &SpaceSaversModel::isThinningSnapshotsChanged);
}
void SpaceSaversModel::setCloudSummary(EvictionSummary value) {
    assignField(this, cloudSummary_, std::move(value), &SpaceSaversModel::cloudSummaryChanged);
}
void SpaceSaversModel::setCloudRoots(SyncedRootList value) {
    assignField(this, cloudRoots_, std::move(value), &SpaceSaversModel::cloudRootsChanged);
}
void SpaceSaversModel::setCloudReady(bool value) {
    assignField(this, cloudReady_, value, &SpaceSaversModel::cloudReadyChanged);
}
void SpaceSaversModel::setCloudScanAvailable(bool value) {
    assignField(this, cloudScanAvailable_, value, &SpaceSaversModel::cloudScanAvailableChanged);
}
void SpaceSaversModel::setSelectedCloudIDs(IdentifierSet value) {
    assignField(this, selectedCloudIDs_, std::move(value), &SpaceSaversModel::selectedCloudIDsChanged);
}
void SpaceSaversModel::setCloudBanner(OptionalMessage value, bool isFailure) {
    // The flag first, so that a listener of the text reads the matching flag.
    assignField(this, cloudBannerIsFailure_, isFailure, &SpaceSaversModel::cloudBannerIsFailureChanged);
    assignField(this, cloudBanner_, std::move(value), &SpaceSaversModel::cloudBannerChanged);
}
void SpaceSaversModel::setHasSyncedRoots(bool value) {
    assignField(this, hasSyncedRoots_, value, &SpaceSaversModel::hasSyncedRootsChanged);
}

// --- Refresh ------------------------------------------------------------------

void SpaceSaversModel::cancelRefresh() {
    // A refresh still waiting for the check of what came back never starts.
    if (checkingReturned_) {
        // Raising the generation is what cancels the wait: the callback given to
        // `takeBackReturned` compares its own number and returns. The wait has no task that could
        // be stopped.
        checkingReturned_ = false;
        ++refreshGeneration_;
    }
    probeTask_.stop();
    ruleTask_.stop();
    cloudTask_.stop();
    emit refreshCancelled();
}

void SpaceSaversModel::stopWork(StopReason reason) {
    cancelRefresh();
    // For any other reason the scan is still the one shown, so the tree and the last scan are kept
    // and a late action can still refresh from them.
    if (reason != StopReason::newScan) return;
    // Nothing here keeps the old tree alive until the screen is shown again:
    // its files with several names go, and so does an edit's evaluation of
    // it. The totals keep their figures until the next refresh.
    ++scanEpoch_;
    editRuleTask_.stop();
    totalsTask_.stop();
    linkTree_.reset();
    lastScan_.reset();
}

// Without a service the snapshot is null, which the callers read as nothing removed: change count
// 0, or `RemovedNodes::orNone` for the totals.
RemovedNodes::Snapshot SpaceSaversModel::removedSnapshot() const {
    return services_.removedNodes ? services_.removedNodes() : RemovedNodes::Snapshot();
}

void SpaceSaversModel::refreshShownScan() {
    // Suppose the last refresh ran at epoch 3. A new scan moves `scanEpoch_` to 4, so a late
    // action returns here and leaves the screen alone. The new scan's own refresh then sets
    // `refreshEpoch_` to 4, and later answers may refresh again.
    if (refreshEpoch_ != scanEpoch_) return;
    // A copy: the refresh assigns the field.
    const std::shared_ptr<const ScanResult> scan = lastScan_;
    refresh(scan);
}

// The tests run from cheap to costlier, and the removed set is read last. A missing scan counts as
// serial 0 and a missing removed set as 0 changes, the same values `refresh` stores, so repeated
// calls with nothing new answer false.
bool SpaceSaversModel::needsRefresh(const std::shared_ptr<const ScanResult>& scan) const {
    if (probeTask_.isRunning()) return false;
    if (state_ == LoadState::idle) return true;
    if ((scan ? scan->serial : 0) != lastScanSerial_) return true;
    const RemovedNodes::Snapshot removed = removedSnapshot();
    return (removed ? removed->changeCount() : 0) != refreshedRemovedCount_;
}

// Runs in two passes when `takeBackReturned` is given. The first only asks for the check and
// returns. Its callback calls this method again with `returnedChecked_` set, and that second pass
// does the real work.
void SpaceSaversModel::refresh(const std::shared_ptr<const ScanResult>& scan) {
    if (services_.takeBackReturned && !returnedChecked_) {
        // First what came back from the Trash leaves the removed set, so
        // that the cards read from the tree and those measured on disk agree
        // that it exists; the refresh then reads the set as it is.
        probeTask_.stop();
        setState(LoadState::loading);
        // If a second refresh is asked for during the wait, it takes a higher number, and the
        // first callback then finds a mismatch and does nothing. One real refresh results, for the
        // later scan.
        const std::uint64_t generation = ++refreshGeneration_;
        checkingReturned_ = true;
        // The answer may come after the model is destroyed, and the guarded pointer is null by
        // then. It must be tested before the generation is read through it.
        QPointer<SpaceSaversModel> self(this);
        services_.takeBackReturned([self, generation, scan] {
            if (!self || self->refreshGeneration_ != generation) return;
            self->checkingReturned_ = false;
            self->returnedChecked_ = true;
            // The flag is set just for this nested call and cleared straight after, so the next
            // refresh asks for the check again.
            self->refresh(scan);
            self->returnedChecked_ = false;
        });
        return;
    }
    probeTask_.stop();
    setState(LoadState::loading);
    setErrorMessage(std::nullopt);
    // The failure flag is passed back unchanged, so clearing the text does not emit a change of
    // the flag too.
    setCloudBanner(std::nullopt, cloudBannerIsFailure_);

    const std::uint64_t serial = scan ? scan->serial : 0;
    // Only a different scan resets the cloud state. Refreshing the same scan, for example after a
    // move to the Trash, keeps the cloud selection and the record of evicted paths, which that
    // scan's tree can't show.
    if (serial != lastScanSerial_) {
        pathsEvictedSinceScan_.clear();
        setSelectedCloudIDs({});
        setCloudSummary(EvictionSummary::empty());
        setCloudRoots({});
        setCloudReady(false);
        setCloudScanAvailable(false);
    }
    lastScanSerial_ = serial;
    lastScan_ = scan;
    refreshEpoch_ = scanEpoch_;
    // The scan's files with several names, for totals over several findings
    // (shares ownership of the tree, which the scan holds anyway).
    linkTree_ = scan && scan->root && scan->root->tree()
                    ? std::shared_ptr<const FileTree>(scan->root, scan->root->tree())
                    : nullptr;
    // Called explicitly because the tree has changed, while the setters below skip the totals when
    // their value stays the same.
    updateTotals();

    setFindings({});
    // Rule findings are cleared at once, so their ids leave the selection now, and this loop must
    // run before the list is emptied. Ids of probe findings stay for the moment and are checked
    // when the probe has answered, so a selection survives a refresh that finds the same items.
    IdentifierSet selection = selectedIDs_;
    for (const SpaceSaverFinding& finding : *autopilotFindings_) selection.erase(finding.id);
    setSelectedIDs(std::move(selection));
    setAutopilotFindings({});
    setAutopilotReady(false);

    // Taken after the old lists are cleared and before the probe starts. Partial and final answers
    // both carry this number back.
    const std::uint64_t generation = ++refreshGeneration_;
    startRuleEvaluation(ruleTask_, scan);
    scheduleCloudEvaluation(scan);

    // Read at every refresh, so a change in the Settings window counts at the next one.
    ProbeRequest request{home_, scan, settings_.largeFileThresholdBytes(), removedSnapshot()};
    // Taken from the very snapshot the probe reads. A move made while the probe runs raises the
    // count beyond this one, so `needsRefresh` then answers true.
    refreshedRemovedCount_ = request.removed ? request.removed->changeCount() : 0;
    QPointer<SpaceSaversModel> self(this);
    // The probe calls this on a worker, so it only posts to the GUI thread, and the model is
    // looked at there. A partial list that arrives after the final answer finds the state `loaded`
    // and is dropped, so it can't overwrite the complete findings.
    auto partial = [self, generation](FindingList found) {
        postToGuiThread([self, generation, found = std::move(found)]() mutable {
            // Also dropped once the refresh was cancelled (its task no longer runs).
            if (!self || self->refreshGeneration_ != generation || self->state_ != LoadState::loading ||
                !self->probeTask_.isRunning()) {
                return;
            }
            self->setFindings(std::move(found));
        });
    };
    probeTask_.start(
        [probe = services_.probe, request = std::move(request), partial](std::stop_token stop) {
            return probe(request, partial, stop);
        },
        [this, generation](ProbeAnswer answer) {
            if (refreshGeneration_ != generation) return;
            setFindings(std::move(answer.findings));
            setSnapshots(std::move(answer.snapshots));
            // Keeps the ids that still name a finding in either list. If `a` and `b` were selected
            // and the new findings hold only `a`, then `b` is dropped, so it can't come back
            // selected in a later refresh.
            IdentifierSet kept;
            for (const std::string& id : selectedIDs_) {
                auto named = [&id](const SpaceSaverFinding& finding) { return finding.id == id; };
                if (std::any_of(findings_->begin(), findings_->end(), named) ||
                    std::any_of(autopilotFindings_->begin(), autopilotFindings_->end(), named)) {
                    kept.insert(id);
                }
            }
            setSelectedIDs(std::move(kept));
            // Set last, so that whoever waits for `loaded` reads the final findings, snapshots and
            // selection.
            setState(LoadState::loaded);
        });
}

// --- Sections and selection ------------------------------------------------------

FindingList SpaceSaversModel::findingsIn(const FindingList& findings, SpaceSaverPlace place, PlaceOfKind placeOf) {
    // Copies the matching findings with all their paths, so the result stays valid after the
    // model's list is replaced.
    FindingList kept;
    for (const SpaceSaverFinding& finding : findings) {
        if (placeOf(finding.kind) == place) kept.push_back(finding);
    }
    return kept;
}

SpaceSaverSection SpaceSaversModel::sectionOf(std::string id, std::string title, SpaceSaverPlace place,
                                              std::optional<std::string> emptyMessage) const {
    // The message is left out at first and filled in only when the section turns out empty, so a
    // section with findings carries no text for the empty case.
    SpaceSaverSection section{std::move(id), std::move(title), findingsIn(*findings_, place), std::nullopt};
    if (section.findings.empty()) section.emptyMessage = std::move(emptyMessage);
    return section;
}

SpaceSaverSection SpaceSaversModel::cachesSection() const {
    return sectionOf("caches", "Caches & developer junk on this computer", SpaceSaverPlace::caches,
                     "No known caches found \u2014 clean already.");
}

SpaceSaverSection SpaceSaversModel::buildArtifactsSection() const {
    return sectionOf("buildArtifacts", "Build artifacts in the scanned folder", SpaceSaverPlace::buildArtifacts,
                     "No disposable build artifacts found in this scan.");
}

SpaceSaverSection SpaceSaversModel::largeFilesSection() const {
    return sectionOf("largeFiles", "Large files untouched for 1+ month", SpaceSaverPlace::largeFiles, std::nullopt);
}

std::optional<SpaceSaverFinding> SpaceSaversModel::timeMachineFinding() const {
    for (const SpaceSaverFinding& finding : *findings_) {
        if (screenPlace(finding.kind) == SpaceSaverPlace::snapshots) return finding;
    }
    return std::nullopt;
}

// Matches by kind and not by place, because the Trash finding shares its place with the caches.
std::optional<SpaceSaverFinding> SpaceSaversModel::trashFinding() const {
    for (const SpaceSaverFinding& finding : *findings_) {
        if (finding.kind == SpaceSaverKind::trash) return finding;
    }
    return std::nullopt;
}

// Remakes the count, the kinds and the two unions from the current lists. It emits nothing on the
// small path, where the caller signals, and emits `totalsChanged` itself only when a worker's
// result lands.
void SpaceSaversModel::updateTotals() {
    // The selection's count and kinds at once; the unions, which sort every
    // path (a rule's finding may carry a hundred thousand), at once only
    // while they are small, else on a worker, the figures shown until then
    // staying as they were.
    SelectionTotals totals;
    std::vector<const SpaceSaverFinding*> all;
    std::vector<const SpaceSaverFinding*> selected;
    std::size_t paths = 0;
    for (const FindingList* list : {autopilotFindings_.get(), findings_.get()}) {
        for (const SpaceSaverFinding& finding : *list) {
            all.push_back(&finding);
            // Counts the paths of every finding, selected or not, because the headline union
            // covers them all. Three findings with 5,000 listed and 2,000 unlisted paths each make
            // 21,000, which is over the limit of 20,000 and goes to the worker even with nothing
            // selected.
            paths += finding.paths.size() + finding.unlistedPaths.size();
            if (selectedIDs_.count(finding.id) == 0) continue;
            ++totals.count;
            selected.push_back(&finding);
            totals.anyTrashAction = totals.anyTrashAction || isTrashAction(finding);
        }
    }
    if (paths <= kInlineUnionPaths) {
        // A worker started for earlier, larger lists must not land later and overwrite the figures
        // made here.
        totalsTask_.stop();
        // The link index is built on the pool: until it is, the files whose
        // names the findings hold only between them are left out here, and
        // `LinkIndexBuilds::built` makes the totals again. Fewer than two
        // paths hold no file between them.
        const FileTree* links =
            paths >= 2 && services_.linkIndexBuilds->ensureBuilt(linkTree_.get()) ? linkTree_.get() : nullptr;
        // A file that lost a name to the Trash frees nothing together.
        const RemovedNodes::Snapshot removed = removedSnapshot();
        totals.reclaimableSize = reclaimableUnion(selected, links, RemovedNodes::orNone(removed));
        selectionTotals_ = totals;
        reclaimableTotal_ = reclaimableUnion(all, links, RemovedNodes::orNone(removed));
        return;
    }
    // The count and the kinds are already new while the bytes are carried over from before, so the
    // selection's size doesn't drop to 0 while the worker runs.
    totals.reclaimableSize = selectionTotals_.reclaimableSize;
    selectionTotals_ = totals;
    // The pointers stay valid: the work holds the lists they point into.
    totalsTask_.start(
        [lists = std::array{autopilotFindings_, findings_}, groups = linkTree_, removed = removedSnapshot(),
         all = std::move(all), selected = std::move(selected)](std::stop_token) {
            const RemovedNodes& gone = RemovedNodes::orNone(removed);
            return std::pair{reclaimableUnion(all, groups.get(), gone), reclaimableUnion(selected, groups.get(), gone)};
        },
        [this](std::pair<std::int64_t, std::int64_t> unions) {
            // Only the byte figures are written. The count and the kinds were set when the work
            // started and are left alone.
            reclaimableTotal_ = unions.first;
            selectionTotals_.reclaimableSize = unions.second;
            emit totalsChanged();
        });
}

// Copies two shared pointers and the ids, not the findings, so taking it on the GUI thread stays
// cheap even with very long path lists.
SpaceSaversModel::SelectionSnapshot SpaceSaversModel::selectionSnapshot() const {
    return SelectionSnapshot{{autopilotFindings_, findings_}, selectedIDs_};
}

FindingList SpaceSaversModel::SelectionSnapshot::findings() const {
    FindingList selected;
    for (const auto& list : lists) {
        for (const SpaceSaverFinding& finding : *list) {
            if (ids.count(finding.id) != 0) selected.push_back(finding);
        }
    }
    return selected;
}

// Counts without copying a finding, so a caller can learn the size before deciding where to do the
// work. Unlisted paths are left out here, unlike in `updateTotals`.
std::size_t SpaceSaversModel::SelectionSnapshot::pathCount() const {
    std::size_t count = 0;
    for (const auto& list : lists) {
        for (const SpaceSaverFinding& finding : *list) {
            if (ids.count(finding.id) != 0) count += finding.paths.size();
        }
    }
    return count;
}

FindingList SpaceSaversModel::selectedFindings() const { return selectionSnapshot().findings(); }

bool SpaceSaversModel::canMoveSelectionToTrash() const {
    return !isPerformingAction_ && selectionTotals().anyTrashAction;
}

void SpaceSaversModel::toggleSelection(const SpaceSaverFinding& finding) {
    if (!isTrashAction(finding)) return;
    IdentifierSet selection = selectedIDs_;
    // `erase` returns how many ids it removed. A result of 0 means that the finding was not
    // selected, so it is added.
    if (!selection.erase(finding.id)) selection.insert(finding.id);
    setSelectedIDs(std::move(selection));
}

// Findings that can't go to the Trash are passed over, so they don't keep a section from counting
// as full. A section with none that can, or with no findings at all, answers false.
bool SpaceSaversModel::isSectionFullySelected(const SpaceSaverSection& section) const {
    bool any = false;
    for (const SpaceSaverFinding& finding : section.findings) {
        if (!isTrashAction(finding)) continue;
        any = true;
        if (selectedIDs_.count(finding.id) == 0) return false;
    }
    return any;
}

void SpaceSaversModel::toggleSection(const SpaceSaverSection& section) {
    // Read once before the loop, so that every finding is treated the same way. With two of three
    // selected it is false, and the third is added. The next call finds all three selected and
    // removes them.
    const bool full = isSectionFullySelected(section);
    IdentifierSet selection = selectedIDs_;
    for (const SpaceSaverFinding& finding : section.findings) {
        if (!isTrashAction(finding)) continue;
        if (full) {
            selection.erase(finding.id);
        } else {
            selection.insert(finding.id);
        }
    }
    // The edits are made on a copy and stored together, so the totals are made again and the
    // signal is sent once, not once for each finding.
    setSelectedIDs(std::move(selection));
}

}  // namespace tarnwick
