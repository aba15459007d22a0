#include "Tarnwick/Models/ScanRoad.h"

#include <QPointer>

#include <limits>
#include <thread>

#include "Tarnwick/Models/ScanHistoryRecording.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/Presenter.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {

namespace {

// How often the GUI thread samples the running scan's progress; the throttle
// then lets at most one value per 0.1 s through.
constexpr std::chrono::milliseconds kProgressSamplePeriod{50};

constexpr std::size_t kHistoryTopLevelLimit = 25;

}  // namespace

ScanRoad::ScanRoad(Parts parts, AppSettings& settings, DiskScanner scanner, std::function<void(ScanStep)> onStep,
                   QObject* parent)
    : QObject(parent),
      mirrors_(parts.mirrors),
      historyStore_(std::move(parts.historyStore)),
      presenter_(std::move(parts.presenter)),
      settings_(settings),
      clock_(std::move(parts.clock)),
      linkIndexBuilds_(parts.linkIndexBuilds),
      onStep_(std::move(onStep)),
      scanner_(std::move(scanner)) {
    scanProgress_ = new ScanProgressModel(this);
    // Read here, on this thread: the history file is small.
    recentScans_ = historyStore_->load();
}

ScanRoad::~ScanRoad() {
    if (session_) session_->cancel();
}

bool ProgressThrottle::admit(const ScanProgress& progress, Date now) {
    if (!progress.isFinished && last_ && now - *last_ < kInterval) return false;
    last_ = now;
    return true;
}

std::string ScanRoad::rootPath(const ScanTarget& target) {
    switch (target.kind()) {
        case ScanTarget::Kind::volume:
        case ScanTarget::Kind::folder:
            return target.path();
        case ScanTarget::Kind::home:
            return homeFolderOrRoot();
        case ScanTarget::Kind::fullMac:
            break;
    }
    return "/";
}

ScanOptions ScanRoad::scanOptions() const {
    ScanOptions options = settings_.scanOptions();
    options.crossFilesystemBoundaries = mirrors_.crossVolumes();
    // The mirror's exclusions, in the same form as the stored ones take.
    options.excludedPaths = AppSettings::excludedPaths(mirrors_.exclusions(), homeFolderOrNothing());
    options.excludedNames.clear();
    options.excludeHidden = !mirrors_.includeHidden();
    options.applySystemExclusions = true;
    options.maximumDepth = std::numeric_limits<std::int64_t>::max();
    options.workerCount.reset();
    options.progressInterval = 0.1;
    return options;
}

NodeRef ScanRoad::scanRoot() const {
    if (scanState_.kind() != ScanState::Kind::complete || !scanState_.result()) return nullptr;
    return scanState_.result()->root;
}

const HomeFolderNames* ScanRoad::shownHomeNames() const {
    if (scanState_.kind() != ScanState::Kind::complete || !shownHomeNames_) return nullptr;
    return &*shownHomeNames_;
}

void ScanRoad::rescan() {
    // A copy: the scan assigns the target again.
    if (const OptionalScanTarget target = scanTarget_) scan(*target);
}

void ScanRoad::scan(const ScanTarget& target) {
    // Slots run between the steps below. The shown result stays alive until
    // every node field has been reset, and is let go off this thread.
    std::shared_ptr<const ScanResult> retired = scanState_.result();

    if (scheduledScanTask_) scheduledScanTask_->request_stop();
    cancelScan();
    onStep_(ScanStep::stopWork);
    const std::string root = rootPath(target);
    setScanTarget(target);
    shownHomeNames_.reset();
    setScanState(ScanState::scanning());
    onStep_(ScanStep::newScan);
    setNeedsRescan(false);
    scanProgress_->reset();
    settings_.setLastScanPath(root);

    const std::uint64_t generation = ++scanGeneration_;
    // The session's completion runs on its own thread once the outcome is
    // visible; the GUI thread then reads it without waiting. Nothing joins.
    // The home's names resolve links and read the mount table: there too,
    // before the tree is shown, so that every move from the shown tree finds
    // them (the folders are read from the environment here, on this thread).
    QPointer<ScanRoad> self(this);
    const platform::BaseFolders home = platform::BaseFolders::forHome(homeFolderOrNothing());
    session_ = scanner_.session(root, scanOptions(), [self, generation, home](const JobOutcome& outcome) {
        HomeFolderNames names;
        if (outcome.kind == JobOutcome::Kind::succeeded) names = HomeFolderNames::read(home);
        postToGuiThread([self, generation, names = std::move(names)]() mutable {
            if (self) self->handleScanCompletion(generation, std::move(names));
        });
    });
    scanRunning_ = true;
    progressThrottle_.reset();
    progressTimer_ = clock_->repeating(kProgressSamplePeriod, [this] { sampleProgress(); });

    if (retired && retired.use_count() == 1) {
        releaseInBackground(std::move(retired));
    }
}

void ScanRoad::cancelScan() {
    if (session_) {
        session_->cancel();
        session_.reset();
    }
    if (scanRunning_) {
        scanRunning_ = false;
        ++scanGeneration_;
    }
    stopProgressSampling();
    if (scanState_.kind() == ScanState::Kind::scanning) setScanState(ScanState::idle());
}

void ScanRoad::chooseFolder() {
    if (!presenter_) return;
    FolderPanel panel;
    panel.title = QStringLiteral("Select folder to scan");
    panel.prompt = QStringLiteral("Scan");
    // The panel starts in the home folder; the previous scan path is not used.
    panel.directory = homeFolderOrRoot();
    QPointer<ScanRoad> self(this);
    presenter_->chooseFolder(panel, [self](std::optional<std::string> path) {
        if (self && path) self->scan(ScanTarget::folder(*path));
    });
}

void ScanRoad::sampleProgress() {
    if (!session_) return;
    std::optional<ScanProgress> newest = session_->latestProgress();
    if (!newest || !progressThrottle_.admit(*newest, clock_->now())) return;
    scanProgress_->setProgress(*newest);
    scanProgress_->setIndeterminate(false);
}

void ScanRoad::stopProgressSampling() { progressTimer_.reset(); }

void ScanRoad::handleScanCompletion(std::uint64_t generation, HomeFolderNames homeNames) {
    // A replaced or cancelled scan's late outcome changes nothing.
    if (generation != scanGeneration_ || !scanRunning_ || !session_) return;
    handleScanOutcome(generation, session_->result(), std::move(homeNames));
}

void ScanRoad::handleScanOutcome(std::uint64_t generation,
                                 Result<std::shared_ptr<const ScanResult>, ScanError> outcome,
                                 HomeFolderNames homeNames) {
    // A replaced or cancelled scan's late outcome changes nothing.
    if (generation != scanGeneration_ || !scanRunning_) return;
    scanRunning_ = false;
    // The finished value is the last of the stream; publish it before adopting.
    sampleProgress();
    stopProgressSampling();
    if (outcome.ok()) {
        finishScan(std::move(outcome.value()), std::move(homeNames));
        return;
    }
    const ScanError& error = outcome.error();
    if (error.kind == ScanError::Kind::cancelled) {
        if (scanState_.kind() == ScanState::Kind::scanning) setScanState(ScanState::idle());
    } else {
        setScanState(ScanState::failed(error.errorDescription()));
    }
}

void ScanRoad::adopt(const std::shared_ptr<const ScanResult>& result, std::optional<HomeFolderNames> homeNames) {
    // The index of the files with several names is built now on the pool;
    // the readers on this thread show what they know without it until it is
    // built, and update then (`LinkIndexBuilds::built`).
    if (result && result->root) linkIndexBuilds_.ensureBuilt(result->root->tree());
    // Before the state: whoever hears of the shown tree finds them. A tree
    // shown without them was not read from the disk with the home's links
    // and mounts: the home's folders name it as written (the environment
    // read here, on this thread, as every scan's start reads it).
    shownHomeNames_ = homeNames ? std::move(*homeNames)
                                : HomeFolderNames::asWritten(platform::BaseFolders::forHome(homeFolderOrNothing()));
    setScanState(ScanState::complete(result));
    onStep_(ScanStep::shown);
}

void ScanRoad::finishScan(std::shared_ptr<const ScanResult> result, HomeFolderNames homeNames) {
    adopt(result, std::move(homeNames));
    session_.reset();

    // Building the entry walks the tree (tens of milliseconds for a million
    // nodes) and the append writes a file: both stay off this thread, on the
    // long-work pool. Not a BackgroundTask: every finished scan is appended
    // and listed, so a newer scan's append must not drop an older one's.
    QPointer<ScanRoad> self(this);
    std::shared_ptr<ScanHistoryRecording> store = historyStore_;
    longWorkPool().start([self, store, result] {
        ScanHistoryEntry entry = ScanHistoryEntry::make(*result, kHistoryTopLevelLimit, true);
        if (!store->append(entry)) return;
        postToGuiThread([self, entry = std::move(entry)] {
            if (self) self->applyHistoryEntry(entry);
        });
    });
    onStep_(ScanStep::finished);
}

void ScanRoad::applyHistoryEntry(const ScanHistoryEntry& entry) {
    HistoryList list;
    list.reserve(recentScans_.size() + 1);
    list.push_back(entry);
    for (const ScanHistoryEntry& old : recentScans_) {
        if (old.id != entry.id) list.push_back(old);
    }
    setRecentScans(std::move(list));
}

void ScanRoad::setScheduledScanTask(std::optional<std::stop_source> task) {
    scheduledScanTask_ = std::move(task);
}

void ScanRoad::setRecentScans(HistoryList value) {
    if (value == recentScans_) return;
    recentScans_ = std::move(value);
    emit recentScansChanged();
}

void ScanRoad::setNeedsRescan(bool value) {
    if (value == needsRescan_) return;
    needsRescan_ = value;
    emit needsRescanChanged();
}

void ScanRoad::setScanState(ScanState state) {
    if (state == scanState_) return;
    scanState_ = std::move(state);
    emit scanStateChanged();
}

void ScanRoad::setScanTarget(OptionalScanTarget target) {
    if (target == scanTarget_) return;
    scanTarget_ = std::move(target);
    emit scanTargetChanged();
}

}  // namespace tarnwick
