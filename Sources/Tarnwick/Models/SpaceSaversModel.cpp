#include "Tarnwick/Models/SpaceSaversModel.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Support/GuiThread.h"
#include "TarnwickCore/Platform/UserDirectories.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Reclaim/SpaceSaverRun.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

constexpr std::string_view kAutopilotPrefix = "autopilot.";

bool isDeveloperGroupKind(SpaceSaverKind kind) {
    switch (kind) {
        case SpaceSaverKind::xcodeDerivedData:
        case SpaceSaverKind::xcodeArchives:
        case SpaceSaverKind::xcodeDeviceSupport:
        case SpaceSaverKind::xcodeCaches:
        case SpaceSaverKind::simulatorCaches:
        case SpaceSaverKind::simulatorDevices:
        case SpaceSaverKind::homebrewCache:
        case SpaceSaverKind::npmCache:
        case SpaceSaverKind::yarnCache:
        case SpaceSaverKind::pnpmStore:
        case SpaceSaverKind::pipCache:
        case SpaceSaverKind::cocoaPodsCache:
        case SpaceSaverKind::gradleCache:
        case SpaceSaverKind::cargoRegistry:
        case SpaceSaverKind::goModuleCache:
        case SpaceSaverKind::dockerData:
        case SpaceSaverKind::androidSystemImages:
        case SpaceSaverKind::androidVirtualDevices:
            return true;
        default:
            return false;
    }
}

bool isSystemJunkKind(SpaceSaverKind kind) {
    switch (kind) {
        case SpaceSaverKind::userCaches:
        case SpaceSaverKind::userLogs:
        case SpaceSaverKind::applicationCaches:
        case SpaceSaverKind::mailDownloads:
        case SpaceSaverKind::trash:
        case SpaceSaverKind::downloadsClutter:
        case SpaceSaverKind::installerArchives:
        case SpaceSaverKind::deviceBackups:
            return true;
        default:
            return false;
    }
}

bool isCachesKind(SpaceSaverKind kind) { return isDeveloperGroupKind(kind) || isSystemJunkKind(kind); }
bool isBuildArtifactKind(SpaceSaverKind kind) { return kind == SpaceSaverKind::nodeModules; }
bool isLargeFileKind(SpaceSaverKind kind) {
    return kind == SpaceSaverKind::largeFiles || kind == SpaceSaverKind::oldLargeFiles;
}

bool isTrashAction(const SpaceSaverFinding& finding) {
    return finding.action.kind == SpaceSaverAction::Kind::trash;
}

bool isAutopilotID(const std::string& id) { return id.starts_with(kAutopilotPrefix); }

std::string standardized(const std::string& path) { return FileURL{path, false}.standardizedPath(); }

// Whether `key` (a normalized path) equals a key of `set` or lies below one:
// the key itself and each of its ancestors are looked up, "/" included, which
// is what `PathUtil::isAtOrUnder` answers for each member of the set.
bool atOrUnderAny(const std::string& key, const std::unordered_set<std::string>& set) {
    if (set.empty()) return false;
    if (set.count(key) != 0) return true;
    if (!key.empty() && key.front() == '/' && set.count("/") != 0) return true;
    for (std::size_t slash = key.find('/', 1); slash != std::string::npos; slash = key.find('/', slash + 1)) {
        if (set.count(key.substr(0, slash)) != 0) return true;
    }
    return false;
}

// The default probe: the engine's run and the snapshot listing, on the
// calling worker.
SpaceSaversModel::ProbeAnswer liveProbe(const SpaceSaversModel::ProbeRequest& request,
                                        const std::function<void(FindingList)>& partial,
                                        std::stop_token stop) {
    SpaceSaversModel::ProbeAnswer answer;
    DiskScanner scanner;
    if (request.home) {
        SpaceSaverProbe probe(*request.home, SpaceSaversModel::kMinimumFindingSize);
        std::function<NodeRef(const std::string&)> lookup;
        if (request.scan) lookup = request.scan->treeLookup();
        answer.findings = probe.run(request.scan.get(), true, scanner, lookup, request.largeFileThreshold,
                                    request.largeFileThreshold,
                                    [&partial](const std::vector<SpaceSaverFinding>& findings) { partial(findings); },
                                    stop);
    } else if (request.scan) {
        // Without a home folder only what the scan itself holds can be told.
        SpaceSaverProbe probe(std::string(), SpaceSaversModel::kMinimumFindingSize);
        FindingList found;
        if (auto modules = probe.nodeModulesFindings(*request.scan)) found.push_back(std::move(*modules));
        for (SpaceSaverFinding& finding :
             probe.largeFileFindings(*request.scan, request.largeFileThreshold, request.largeFileThreshold,
                                     SpaceSaverProbe::kOldFileDays, SpaceSaverProbe::kListedFileLimit,
                                     std::chrono::system_clock::now())) {
            found.push_back(std::move(finding));
        }
        answer.findings = SpaceSaverProbe::sorted(std::move(found));
    }
    if (!stop.stop_requested()) {
        answer.snapshots = TimeMachineSnapshots::list(std::string(SpaceSaverProbe::kSnapshotVolume));
    }
    return answer;
}

std::string itemsText(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

const std::vector<std::string>& SpaceSaversModel::thinningArguments() {
    static const std::vector<std::string> arguments{"thinlocalsnapshots", "/", "100000000000", "4"};
    return arguments;
}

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
      thinTask_(this, services_.pool) {
    home_ = services_.home ? services_.home : platform::currentUserHome();
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    if (!services_.trashAction || !services_.emptyTrashAction) {
        // File actions of the model's own, over its presenter.
        FileActions::Services actionServices;
        actionServices.presenter = services_.presenter;
        auto actions = std::make_shared<FileActions>(std::move(actionServices));
        if (!services_.trashAction) {
            services_.trashAction = [actions](std::vector<FileURL> urls, bool confirm,
                                              std::function<void(TrashResult)> done) {
                actions->moveToTrash(std::move(urls), confirm, std::move(done));
            };
        }
        if (!services_.emptyTrashAction) {
            services_.emptyTrashAction = [actions](std::function<void(EmptyTrashResult)> done) {
                actions->emptyTrash(std::move(done));
            };
        }
    }
    if (!services_.probe) services_.probe = liveProbe;
    if (!services_.evaluateRules) {
        services_.evaluateRules = [](const std::vector<CleanupRule>& rules, const NodeRef& root, Date now,
                                     const std::string& home, std::stop_token stop) {
            // Read on the worker, at each evaluation: the file may change.
            const std::vector<std::string> userFolders =
                UserDirectories::load(home, UserDirectories::userDirsFilePath(home)).standardFolders();
            return RuleEvaluator::evaluate(rules, root, now, home, stop, {}, userFolders);
        };
    }
    if (!services_.discoverRoots) services_.discoverRoots = SyncedRoots::discoverOnThisSystem;
    if (!services_.evictionService) services_.evictionService.emplace();
    if (!services_.confirmCloudEviction) {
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
    cleanupRules_ = settings_.cleanupRules();
}

SpaceSaversModel::SpaceSaversModel(AppSettings settings, QObject* parent)
    : SpaceSaversModel(std::move(settings), Services{}, parent) {}

SpaceSaversModel::~SpaceSaversModel() = default;

// --- Field writers -------------------------------------------------------------

namespace {
template <typename T, typename Signal>
void assignField(SpaceSaversModel* model, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(model->*signal)();
}
}  // namespace

void SpaceSaversModel::setState(LoadState value) { assignField(this, state_, value, &SpaceSaversModel::stateChanged); }
void SpaceSaversModel::setFindings(FindingList value) {
    assignField(this, findings_, std::move(value), &SpaceSaversModel::findingsChanged);
}
void SpaceSaversModel::setSnapshots(LocalSnapshotList value) {
    assignField(this, snapshots_, std::move(value), &SpaceSaversModel::snapshotsChanged);
}
void SpaceSaversModel::setSelectedIDs(IdentifierSet ids) {
    assignField(this, selectedIDs_, std::move(ids), &SpaceSaversModel::selectedIDsChanged);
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
    if (value == autopilotFindings_) {
        // The same matches again: the shared lists the views hold stay valid.
        if (!value.empty()) runInBackground([value = std::move(value), paths = std::move(paths)] {});
        return;
    }
    // Set before the signal, so that the views read the paths that go with
    // the findings.
    SharedPaths replacedPaths = std::exchange(autopilotPaths_, std::move(paths));
    FindingList replaced = std::exchange(autopilotFindings_, std::move(value));
    emit autopilotFindingsChanged();
    if (!replaced.empty() || !replacedPaths.empty()) {
        runInBackground([replaced = std::move(replaced), replacedPaths = std::move(replacedPaths)] {});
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
    probeTask_.stop();
    ruleTask_.stop();
    cloudTask_.stop();
    emit refreshCancelled();
}

void SpaceSaversModel::stopWork(StopReason) { cancelRefresh(); }

bool SpaceSaversModel::needsRefresh(const std::shared_ptr<const ScanResult>& scan) const {
    if (probeTask_.isRunning()) return false;
    if (state_ == LoadState::idle) return true;
    return (scan ? scan->serial : 0) != lastScanSerial_;
}

void SpaceSaversModel::refresh(const std::shared_ptr<const ScanResult>& scan) {
    probeTask_.stop();
    setState(LoadState::loading);
    setErrorMessage(std::nullopt);
    setCloudBanner(std::nullopt, cloudBannerIsFailure_);

    const std::uint64_t serial = scan ? scan->serial : 0;
    if (serial != lastScanSerial_) {
        pathsTrashedSinceScan_.clear();
        pathsEvictedSinceScan_.clear();
        setSelectedCloudIDs({});
        setCloudSummary(EvictionSummary::empty());
        setCloudRoots({});
        setCloudReady(false);
        setCloudScanAvailable(false);
    }
    lastScanSerial_ = serial;

    setFindings({});
    IdentifierSet selection = selectedIDs_;
    for (const SpaceSaverFinding& finding : autopilotFindings_) selection.erase(finding.id);
    setSelectedIDs(std::move(selection));
    setAutopilotFindings({});
    setAutopilotReady(false);

    const std::uint64_t generation = ++refreshGeneration_;
    startRuleEvaluation(ruleTask_, scan);
    scheduleCloudEvaluation(scan);

    // Read at every refresh, so a change in the Settings window counts at the next one.
    ProbeRequest request{home_, scan, settings_.largeFileThresholdBytes()};
    QPointer<SpaceSaversModel> self(this);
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
            IdentifierSet kept;
            for (const std::string& id : selectedIDs_) {
                auto named = [&id](const SpaceSaverFinding& finding) { return finding.id == id; };
                if (std::any_of(findings_.begin(), findings_.end(), named) ||
                    std::any_of(autopilotFindings_.begin(), autopilotFindings_.end(), named)) {
                    kept.insert(id);
                }
            }
            setSelectedIDs(std::move(kept));
            setState(LoadState::loaded);
        });
}

// --- Sections and selection ------------------------------------------------------

SpaceSaverSection SpaceSaversModel::sectionOf(std::string id, std::string title, bool (*keep)(SpaceSaverKind),
                                              std::optional<std::string> emptyMessage) const {
    SpaceSaverSection section{std::move(id), std::move(title), {}, std::nullopt};
    for (const SpaceSaverFinding& finding : findings_) {
        if (keep(finding.kind)) section.findings.push_back(finding);
    }
    if (section.findings.empty()) section.emptyMessage = std::move(emptyMessage);
    return section;
}

SpaceSaverSection SpaceSaversModel::cachesSection() const {
    return sectionOf("caches", "Caches & developer junk on this computer", isCachesKind,
                     "No known caches found \u2014 clean already.");
}

SpaceSaverSection SpaceSaversModel::buildArtifactsSection() const {
    return sectionOf("buildArtifacts", "Build artifacts in the scanned folder", isBuildArtifactKind,
                     "No disposable build artifacts found in this scan.");
}

SpaceSaverSection SpaceSaversModel::largeFilesSection() const {
    return sectionOf("largeFiles", "Large files untouched for 1+ month", isLargeFileKind, std::nullopt);
}

std::optional<SpaceSaverFinding> SpaceSaversModel::timeMachineFinding() const {
    for (const SpaceSaverFinding& finding : findings_) {
        if (finding.kind == SpaceSaverKind::timeMachineSnapshots) return finding;
    }
    return std::nullopt;
}

std::optional<SpaceSaverFinding> SpaceSaversModel::trashFinding() const {
    for (const SpaceSaverFinding& finding : findings_) {
        if (finding.kind == SpaceSaverKind::trash) return finding;
    }
    return std::nullopt;
}

std::int64_t SpaceSaversModel::reclaimableTotal() const {
    std::int64_t total = 0;
    for (const SpaceSaverFinding& finding : findings_) {
        if (finding.sizeIsKnown) total += finding.reclaimableSize;
    }
    return total;
}

FindingList SpaceSaversModel::selectedFindings() const {
    FindingList selected;
    for (const FindingList* list : {&autopilotFindings_, &findings_}) {
        for (const SpaceSaverFinding& finding : *list) {
            if (selectedIDs_.count(finding.id) != 0) selected.push_back(finding);
        }
    }
    return selected;
}

SpaceSaversModel::SelectionTotals SpaceSaversModel::selectionTotals() const {
    SelectionTotals totals;
    for (const FindingList* list : {&autopilotFindings_, &findings_}) {
        for (const SpaceSaverFinding& finding : *list) {
            if (selectedIDs_.count(finding.id) == 0) continue;
            ++totals.count;
            totals.reclaimableSize += finding.reclaimableSize;
            totals.anyTrashAction = totals.anyTrashAction || isTrashAction(finding);
        }
    }
    return totals;
}

bool SpaceSaversModel::canMoveSelectionToTrash() const {
    return !isPerformingAction_ && selectionTotals().anyTrashAction;
}

void SpaceSaversModel::toggleSelection(const SpaceSaverFinding& finding) {
    if (!isTrashAction(finding)) return;
    IdentifierSet selection = selectedIDs_;
    if (!selection.erase(finding.id)) selection.insert(finding.id);
    setSelectedIDs(std::move(selection));
}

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
    setSelectedIDs(std::move(selection));
}

// --- Actions ----------------------------------------------------------------------

std::vector<FileURL> SpaceSaversModel::trashURLs(const FindingList& findings) {
    std::vector<FileURL> all;
    for (const SpaceSaverFinding& finding : findings) {
        for (const std::string& path : finding.paths) all.push_back(FileURL{path, false});
    }
    std::vector<FileURL> unique = FileActions::uniqueURLs(all);
    std::unordered_set<std::string> listed;
    listed.reserve(unique.size());
    for (const FileURL& url : unique) listed.insert(url.standardizedPath());
    std::vector<FileURL> kept;
    kept.reserve(unique.size());
    for (FileURL& url : unique) {
        // An item inside another listed folder goes to the Trash with it: a
        // path counts as inside only when the other path is followed by "/".
        const std::string path = url.standardizedPath();
        bool inside = false;
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos && !inside;
             slash = path.find('/', slash + 1)) {
            inside = listed.count(path.substr(0, slash)) != 0;
        }
        if (!inside) kept.push_back(std::move(url));
    }
    return kept;
}

void SpaceSaversModel::trashSelected(const std::shared_ptr<const ScanResult>& scan) {
    // Also guarded here, not only by the disabled button: a second request
    // while one runs would hand the same items over twice.
    if (isPerformingAction_) return;
    FindingList selected = selectedFindings();
    if (selected.empty()) return;
    std::vector<FileURL> urls = trashURLs(selected);
    if (urls.empty()) return;
    // A folder a rule matched: the question says how many files go with it.
    for (FileURL& url : urls) {
        const auto files = autopilotFolderFiles_.find(url.standardizedPath());
        if (files != autopilotFolderFiles_.end()) url.fileCount = files->second;
    }
    setIsPerformingAction(true);
    QPointer<SpaceSaversModel> self(this);
    services_.trashAction(std::move(urls), true,
                          [self, selected = std::move(selected), scan](TrashResult result) {
                              if (self) self->applyTrashResult(result, selected, scan);
                          });
}

void SpaceSaversModel::applyTrashResult(const TrashResult& result, const FindingList& selected,
                                        const std::shared_ptr<const ScanResult>& scan) {
    if (result.cancelled) {
        setIsPerformingAction(false);
        return;
    }
    std::optional<std::string> failures;
    const std::size_t shown = std::min<std::size_t>(result.failed.size(), 5);
    for (std::size_t index = 0; index < shown; ++index) {
        const auto& [url, reason] = result.failed[index];
        std::string line = utf8Lossy(PathUtil::lastComponent(url.path)) + ": " + reason;
        failures = failures ? *failures + "\n" + line : line;
    }
    std::set<std::string> moved;
    for (const FileURL& url : result.succeeded) moved.insert(url.standardizedPath());
    pathsTrashedSinceScan_.insert(moved.begin(), moved.end());
    IdentifierSet selection = selectedIDs_;
    for (const SpaceSaverFinding& finding : selected) {
        if (finding.paths.empty()) continue;
        const bool allMoved = std::all_of(finding.paths.begin(), finding.paths.end(),
                                          [&moved](const std::string& path) { return moved.count(standardized(path)) != 0; });
        if (allMoved) selection.erase(finding.id);
    }
    setSelectedIDs(std::move(selection));
    refresh(scan);
    // After the refresh, which clears the text, so that it stays on screen.
    setErrorMessage(std::move(failures));
    setIsPerformingAction(false);
}

std::optional<std::string> SpaceSaversModel::errorMessage(const EmptyTrashResult& result) {
    switch (result.kind) {
        case EmptyTrashResult::Kind::emptied:
        case EmptyTrashResult::Kind::cancelled:
            return std::nullopt;
        case EmptyTrashResult::Kind::failed:
        case EmptyTrashResult::Kind::timedOut:
            // The application's own texts for these outcomes.
            return AppModel::emptyTrashBanner(result);
    }
    return std::nullopt;
}

void SpaceSaversModel::emptyTrash(const std::shared_ptr<const ScanResult>& scan) {
    if (isPerformingAction_) return;
    setIsPerformingAction(true);
    QPointer<SpaceSaversModel> self(this);
    services_.emptyTrashAction([self, scan](EmptyTrashResult result) {
        if (!self) return;
        if (result.kind == EmptyTrashResult::Kind::cancelled) {
            self->setIsPerformingAction(false);
            return;
        }
        std::optional<std::string> text = errorMessage(result);
        self->refresh(scan);
        self->setErrorMessage(std::move(text));
        self->setIsPerformingAction(false);
    });
}

std::optional<std::string> SpaceSaversModel::thinningMessage(bool toolIsExecutable,
                                                             const std::optional<platform::ProcessOutcome>& outcome) {
    if (!toolIsExecutable) {
        return std::string("Could not run tmutil: ") + kThinningTool + " is missing or is not a program this user may run.";
    }
    if (!outcome) return std::string("Could not run tmutil: the program could not be started.");
    if (outcome->timedOut) return std::string("Could not thin snapshots: tmutil did not finish.");
    if (!outcome->killedBySignal && outcome->status == 0) return std::nullopt;
    std::string_view error = outcome->standardError;
    while (!error.empty() && (error.front() == '\n' || error.front() == '\r' || error.front() == ' ')) {
        error.remove_prefix(1);
    }
    std::string firstLine(error.substr(0, error.find('\n')));
    while (!firstLine.empty() && (firstLine.back() == '\r' || firstLine.back() == ' ')) firstLine.pop_back();
    if (!firstLine.empty()) return "Could not thin snapshots: " + utf8Lossy(firstLine);
    if (outcome->killedBySignal) return "tmutil was ended by signal " + std::to_string(outcome->status);
    return "tmutil exited with status " + std::to_string(outcome->status);
}

void SpaceSaversModel::thinSnapshots(const std::shared_ptr<const ScanResult>& scan) {
    if (isThinningSnapshots_) return;
    setIsThinningSnapshots(true);
    thinTask_.start(
        [run = services_.runProcess, isExecutable = services_.isExecutable](std::stop_token) {
            const std::string tool = kThinningTool;
            if (!isExecutable(tool)) return thinningMessage(false, std::nullopt);
            std::optional<platform::ProcessOutcome> outcome;
            try {
                outcome = run(tool, thinningArguments());
            } catch (const std::exception&) {
                outcome.reset();
            }
            return thinningMessage(true, outcome);
        },
        [this, scan](std::optional<std::string> message) {
            refresh(scan);
            setErrorMessage(std::move(message));
            setIsThinningSnapshots(false);
        });
}

// --- Cleanup rules ---------------------------------------------------------------------

FindingList SpaceSaversModel::autopilotFindings(const std::vector<RuleMatch>& matches,
                                                const std::set<std::string>& excluded) {
    std::unordered_set<std::string> excludedKeys;
    for (const std::string& path : excluded) excludedKeys.insert(PathUtil::normalizedPathKey(path));
    FindingList findings;
    for (const RuleMatch& match : matches) {
        std::vector<std::string> paths;
        std::int64_t size = 0;
        std::int64_t allocated = 0;
        std::int64_t reclaimable = 0;
        std::optional<FileCategory> firstCategory;
        for (const NodeRef& node : match.nodes) {
            if (!node) continue;
            std::string path = node->path();
            if (atOrUnderAny(PathUtil::normalizedPathKey(path), excludedKeys)) continue;
            if (!firstCategory) firstCategory = node->category();
            size += node->size();
            allocated += node->allocatedSize();
            reclaimable += node->reclaimableSize();
            paths.push_back(std::move(path));
        }
        if (paths.empty()) continue;
        const auto count = static_cast<std::int64_t>(paths.size());
        const FileCategory category = match.rule.categories.empty() ? *firstCategory : match.rule.categories.front();
        findings.emplace_back(std::string(kAutopilotPrefix) + match.rule.id, SpaceSaverKind::cleanupRule,
                              match.rule.name, itemsText(count) + " \u00b7 review before moving to Trash",
                              "Autopilot does not run unattended. This is what the rule matched in the current "
                              "scan. Nothing moves until you select it and choose Move to Trash.",
                              std::move(paths), size, allocated, reclaimable, count, CleanupSafety::reviewNeeded,
                              SpaceSaverAction::trash(), category, true);
    }
    return findings;
}

SpaceSaverSection SpaceSaversModel::autopilotSection() const {
    SpaceSaverSection section = autopilotSectionWithoutPaths();
    section.findings = autopilotFindings_;
    return section;
}

SpaceSaverSection SpaceSaversModel::autopilotSectionWithoutPaths() const {
    SpaceSaverSection section{"autopilot", "Autopilot", {}, std::nullopt};
    if (autopilotReady_ && !autopilotScanAvailable_) {
        section.emptyMessage = "Scan a folder to see matches. Rules do not run on their own.";
    } else if (autopilotReady_ && autopilotFindings_.empty()) {
        section.emptyMessage = "No matches in this scan. Nothing is moved until you select it.";
    }
    section.findings.reserve(autopilotFindings_.size());
    for (const SpaceSaverFinding& finding : autopilotFindings_) {
        section.findings.emplace_back(finding.id, finding.kind, finding.title, finding.subtitle, finding.explanation,
                                      std::vector<std::string>(), finding.size, finding.allocatedSize,
                                      finding.reclaimableSize, finding.itemCount, finding.safety, finding.action,
                                      finding.category, finding.sizeIsKnown);
    }
    return section;
}

std::shared_ptr<const std::vector<std::string>> SpaceSaversModel::autopilotPaths(const std::string& id) const {
    const auto found = autopilotPaths_.find(id);
    return found != autopilotPaths_.end() ? found->second : nullptr;
}

void SpaceSaversModel::startRuleEvaluation(BackgroundTask& task, const std::shared_ptr<const ScanResult>& scan) {
    const std::uint64_t generation = ++ruleGeneration_;
    setAutopilotReady(false);
    // The findings are built on the worker too: a rule may match a hundred
    // thousand items, whose paths the GUI thread should not assemble.
    task.start(
        [evaluate = services_.evaluateRules, rules = cleanupRules_, now = services_.clock->now(),
         home = home_.value_or(std::string()), scan, excluded = pathsTrashedSinceScan_](std::stop_token stop) {
            RuleOutcome outcome;
            outcome.hadScan = scan && scan->root;
            if (!outcome.hadScan) return outcome;
            std::vector<RuleMatch> matches = evaluate(rules, scan->root, now, home, stop);
            if (stop.stop_requested()) return outcome;
            outcome.findings = autopilotFindings(matches, excluded);
            for (const RuleMatch& match : matches) {
                for (const NodeRef& node : match.nodes) {
                    if (node && node->isDirectory()) outcome.folderFiles.emplace(node->path(), node->fileCount());
                }
            }
            for (const SpaceSaverFinding& finding : outcome.findings) {
                outcome.paths.emplace(finding.id, std::make_shared<const std::vector<std::string>>(finding.paths));
            }
            return outcome;
        },
        [this, generation](RuleOutcome outcome) {
            if (generation != ruleGeneration_) return;
            applyRuleOutcome(std::move(outcome));
        });
}

void SpaceSaversModel::applyRuleOutcome(RuleOutcome outcome) {
    setAutopilotScanAvailable(outcome.hadScan);
    autopilotFolderFiles_ = std::move(outcome.folderFiles);
    setAutopilotFindings(std::move(outcome.findings), std::move(outcome.paths));
    setAutopilotReady(true);
    IdentifierSet kept;
    for (const std::string& id : selectedIDs_) {
        if (!isAutopilotID(id) ||
            std::any_of(autopilotFindings_.begin(), autopilotFindings_.end(),
                        [&id](const SpaceSaverFinding& finding) { return finding.id == id; })) {
            kept.insert(id);
        }
    }
    setSelectedIDs(std::move(kept));
}

void SpaceSaversModel::evaluateRules(const std::shared_ptr<const ScanResult>& scan) {
    startRuleEvaluation(editRuleTask_, scan);
}

void SpaceSaversModel::storeRulesAndEvaluate(const std::shared_ptr<const ScanResult>& scan) {
    settings_.setCleanupRules(cleanupRules_);
    evaluateRules(scan);
}

void SpaceSaversModel::setRuleEnabled(const std::string& id, bool isEnabled,
                                      const std::shared_ptr<const ScanResult>& scan) {
    CleanupRuleList rules = cleanupRules_;
    auto rule = std::find_if(rules.begin(), rules.end(), [&id](const CleanupRule& each) { return each.id == id; });
    if (rule == rules.end()) return;
    rule->isEnabled = isEnabled;
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

void SpaceSaversModel::saveRule(const CleanupRule& rule, const std::shared_ptr<const ScanResult>& scan) {
    CleanupRuleList rules = cleanupRules_;
    auto existing = std::find_if(rules.begin(), rules.end(), [&rule](const CleanupRule& each) { return each.id == rule.id; });
    if (existing != rules.end()) {
        *existing = rule;
    } else {
        rules.push_back(rule);
    }
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

void SpaceSaversModel::removeRule(const std::string& id, const std::shared_ptr<const ScanResult>& scan) {
    CleanupRuleList rules = cleanupRules_;
    std::erase_if(rules, [&id](const CleanupRule& each) { return each.id == id; });
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

void SpaceSaversModel::addPreset(const std::string& id, const std::shared_ptr<const ScanResult>& scan) {
    if (std::any_of(cleanupRules_.begin(), cleanupRules_.end(), [&id](const CleanupRule& each) { return each.id == id; })) {
        return;
    }
    const std::vector<CleanupRule>& presets = CleanupRule::presets();
    auto preset = std::find_if(presets.begin(), presets.end(), [&id](const CleanupRule& each) { return each.id == id; });
    if (preset == presets.end()) return;
    CleanupRuleList rules = cleanupRules_;
    rules.push_back(*preset);
    setCleanupRules(std::move(rules));
    storeRulesAndEvaluate(scan);
}

// --- Downloaded cloud files -----------------------------------------------------------------

void SpaceSaversModel::scheduleCloudEvaluation(const std::shared_ptr<const ScanResult>& scan) {
    evaluateCloudEviction(scan, std::nullopt);
}

void SpaceSaversModel::evaluateCloudEviction(const std::shared_ptr<const ScanResult>& scan,
                                             std::optional<std::vector<SyncedRoot>> roots) {
    const std::uint64_t generation = ++cloudGeneration_;
    const bool hadScan = scan != nullptr;
    cloudTask_.start(
        [discover = services_.discoverRoots, home = home_, scan, roots = std::move(roots)](std::stop_token) {
            CloudOutcome outcome;
            if (roots) {
                outcome.roots = *roots;
            } else if (home) {
                outcome.roots = discover(*home);
            }
            outcome.summary = scan ? CloudEviction::evictableSummary(*scan, outcome.roots) : EvictionSummary::empty();
            return outcome;
        },
        [this, generation, hadScan](CloudOutcome outcome) {
            if (generation != cloudGeneration_) return;
            std::vector<EvictableItem> kept;
            for (EvictableItem& item : outcome.summary.items) {
                if (pathsEvictedSinceScan_.count(PathUtil::normalizedPathKey(item.path)) == 0) {
                    kept.push_back(std::move(item));
                }
            }
            setHasSyncedRoots(!outcome.roots.empty());
            setCloudRoots(std::move(outcome.roots));
            setCloudSummary(EvictionSummary(std::move(kept)));
            setCloudScanAvailable(hadScan);
            setCloudReady(true);
            IdentifierSet selection;
            for (const EvictableItem& item : cloudSummary_.items) {
                if (selectedCloudIDs_.count(item.path) != 0) selection.insert(item.path);
            }
            setSelectedCloudIDs(std::move(selection));
        });
}

CloudDownloadSection SpaceSaversModel::cloudSection() const {
    CloudDownloadSection section;
    section.items = cloudSummary_.items;
    section.bytes = cloudSummary_.bytes;
    section.itemCount = cloudSummary_.itemCount;
    if (!cloudReady_) {
        section.emptyMessage = std::nullopt;
    } else if (!cloudScanAvailable_) {
        section.emptyMessage = "Scan a folder to find files downloaded from the cloud.";
    } else if (cloudRoots_.empty()) {
        section.emptyMessage = "No iCloud Drive or File Provider folder was found.";
    } else if (cloudSummary_.items.empty()) {
        section.emptyMessage = "No downloaded cloud files in this scan are taking space on this computer.";
    }
    return section;
}

std::vector<EvictableItem> SpaceSaversModel::selectedCloudItems() const {
    std::vector<EvictableItem> items;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (selectedCloudIDs_.count(item.path) != 0) items.push_back(item);
    }
    return items;
}

bool SpaceSaversModel::isCloudSectionFullySelected() const {
    if (cloudSummary_.items.empty()) return false;
    return std::all_of(cloudSummary_.items.begin(), cloudSummary_.items.end(),
                       [this](const EvictableItem& item) { return selectedCloudIDs_.count(item.path) != 0; });
}

void SpaceSaversModel::toggleCloudSection() {
    if (isPerformingAction_) return;
    const bool full = isCloudSectionFullySelected();
    IdentifierSet selection = selectedCloudIDs_;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (full) {
            selection.erase(item.path);
        } else {
            selection.insert(item.path);
        }
    }
    setSelectedCloudIDs(std::move(selection));
}

void SpaceSaversModel::toggleCloudSelection(const EvictableItem& item) {
    if (isPerformingAction_) return;
    IdentifierSet selection = selectedCloudIDs_;
    if (!selection.erase(item.path)) selection.insert(item.path);
    setSelectedCloudIDs(std::move(selection));
}

CloudEvictionConfirmation SpaceSaversModel::confirmationPreview(const std::vector<EvictableItem>& items,
                                                                const EvictionService::Probe& probe) {
    CloudEvictionConfirmation preview;
    for (const EvictableItem& item : items) {
        std::optional<CloudItemStatus> status;
        try {
            auto answer = probe(item.path);
            if (answer) status = answer.value();
        } catch (...) {
            status.reset();
        }
        if (!status) {
            preview.eligible.push_back(item);
            preview.bytes += std::max<std::int64_t>(item.allocatedSize, 0);
        } else if (status->isUbiquitous && status->downloadingStatus != UbiquitousDownloadingStatus::current) {
            ++preview.notCurrentCount;
        } else {
            preview.eligible.push_back(item);
            preview.bytes += std::max<std::int64_t>(status->allocatedSize, 0);
        }
    }
    return preview;
}

void SpaceSaversModel::evictSelected() {
    std::vector<EvictableItem> items = selectedCloudItems();
    if (items.empty() || isPerformingAction_) return;
    // Raised before the preview and lowered on every way out, so that no
    // other action of the screen starts while this one probes or asks.
    setIsPerformingAction(true);
    QPointer<SpaceSaversModel> self(this);
    previewTask_.start(
        [items = std::move(items), probe = services_.evictionService->probe](std::stop_token) {
            return confirmationPreview(items, probe);
        },
        [this, self](CloudEvictionConfirmation preview) {
            if (preview.eligible.empty()) {
                if (preview.notCurrentCount >= 1) {
                    setCloudBanner(CloudEvictionConfirmation::notCurrentMessage(preview.notCurrentCount), false);
                }
                setIsPerformingAction(false);
                return;
            }
            services_.confirmCloudEviction(
                static_cast<int>(preview.eligible.size()), preview.bytes, preview.notCurrentCount,
                [self, eligible = preview.eligible](bool confirmed) {
                    if (!self) return;
                    if (!confirmed) {
                        self->setIsPerformingAction(false);
                        return;
                    }
                    self->setCloudBanner(std::nullopt, self->cloudBannerIsFailure_);
                    std::vector<std::string> paths;
                    for (const EvictableItem& item : eligible) paths.push_back(item.path);
                    self->evictTask_.start(
                        [service = *self->services_.evictionService, paths = std::move(paths),
                         roots = self->cloudRoots_](std::stop_token) { return service.evict(paths, roots); },
                        [self](std::vector<EvictionOutcome> outcomes) {
                            if (self) self->applyEvictionOutcomes(outcomes);
                        });
                });
        });
}

void SpaceSaversModel::applyEvictionOutcomes(const std::vector<EvictionOutcome>& outcomes) {
    std::set<std::string> evicted;
    for (const EvictionOutcome& outcome : outcomes) {
        if (outcome.kind == EvictionOutcome::Kind::evicted) evicted.insert(PathUtil::normalizedPathKey(outcome.path));
    }
    pathsEvictedSinceScan_.insert(evicted.begin(), evicted.end());
    std::vector<EvictableItem> remaining;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (evicted.count(PathUtil::normalizedPathKey(item.path)) == 0) remaining.push_back(item);
    }
    setCloudSummary(EvictionSummary(std::move(remaining)));
    IdentifierSet selection;
    for (const EvictableItem& item : cloudSummary_.items) {
        if (selectedCloudIDs_.count(item.path) != 0) selection.insert(item.path);
    }
    setSelectedCloudIDs(std::move(selection));
    if (auto banner = cloudBannerMessage(outcomes)) setCloudBanner(banner->text, banner->isFailure);
    setIsPerformingAction(false);
}

std::optional<SpaceSaversModel::CloudBannerText> SpaceSaversModel::cloudBannerMessage(
    const std::vector<EvictionOutcome>& outcomes) {
    if (outcomes.empty()) return std::nullopt;
    std::int64_t removed = 0;
    std::int64_t freed = 0;
    std::vector<std::string> refusals;
    std::vector<std::string> failures;
    for (const EvictionOutcome& outcome : outcomes) {
        const std::string name = utf8Lossy(PathUtil::lastComponent(outcome.path));
        switch (outcome.kind) {
            case EvictionOutcome::Kind::evicted:
                ++removed;
                freed += outcome.bytesFreed;
                break;
            case EvictionOutcome::Kind::refused:
                refusals.push_back(name + ": " + outcome.refusal.explanation());
                break;
            case EvictionOutcome::Kind::failed:
                failures.push_back(name + ": " + outcome.message);
                break;
        }
    }
    std::vector<std::string> parts;
    if (removed >= 1) {
        parts.push_back("Removed " + std::to_string(removed) + (removed == 1 ? " download" : " downloads") +
                        " \u2014 " + ByteFormatter::string(freed, "0 bytes") +
                        " back on this computer. The files stay in the cloud and will download again when opened.");
    }
    if (!failures.empty()) {
        const std::string count = std::to_string(failures.size());
        if (removed >= 1) {
            parts.push_back(count + " failed \u2014 first: " + failures.front() + ".");
        } else if (failures.size() == 1) {
            parts.push_back("Couldn't remove " + failures.front() + ".");
        } else {
            parts.push_back("Couldn't remove " + count + " downloads \u2014 first: " + failures.front() + ".");
        }
    } else if (removed == 0 && !refusals.empty()) {
        parts.push_back("Nothing was removed. " + refusals.front());
    }
    if (parts.empty()) return std::nullopt;
    std::string text = parts.front();
    for (std::size_t index = 1; index < parts.size(); ++index) text += " " + parts[index];
    return CloudBannerText{std::move(text), !failures.empty()};
}

}  // namespace tarnwick
