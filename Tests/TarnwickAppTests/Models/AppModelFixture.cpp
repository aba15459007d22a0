/*
 * Builds an AppModel whose services read their answers from the fixture's own fields and record
 * there what the model asked for. A test therefore steers the model by setting a field and checks
 * it by reading a counter or a request list. The service lambdas capture the fixture by pointer,
 * so the destructor has to drain background work while those fields still exist. Trash answers are
 * computed when the action is called but delivered through the event loop, so a test must spin
 * that loop before it sees their effect.
 */
#include "TarnwickAppTests/Models/AppModelFixture.h"

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <utility>

#include "AppSupport/ModelInputs.h"
#include "AppSupport/QuietModel.h"
#include "Support/ForwardingDirectorySource.h"

namespace tarnwick::testing {

namespace {

class GatedSource final : public ForwardingDirectorySource {
  public:
    GatedSource(std::unique_ptr<DirectoryListingSource> inner, std::shared_ptr<Gate> gate)
        : ForwardingDirectorySource(std::move(inner)), gate_(std::move(gate)) {}
    // Waits before anything is read, so a held scan has no entries of this folder yet. Once the
    // gate has opened it stays open, and later reads pass straight through.
    bool readEntries(int fd, std::uint64_t deviceID, std::vector<RawDirectoryEntry>& entries) override {
        gate_->wait();
        return ForwardingDirectorySource::readEntries(fd, deviceID, entries);
    }

  private:
    std::shared_ptr<Gate> gate_;
};

}  // namespace

DirectoryListingSourceFactory gatedFactory(const FakeDirectorySource& fake, std::shared_ptr<Gate> gate) {
    DirectoryListingSourceFactory inner = fake.factory();
    // Each source made gets an inner source of its own but shares the one gate, so a single
    // `open()` releases them together.
    return [inner, gate] { return std::make_unique<GatedSource>(inner(), gate); };
}

GatedScanner::GatedScanner() {
    fake.addFolder("/fake", {FakeDirectorySource::folder("sub"), FakeDirectorySource::file("f", 10)});
    fake.addFolder("/fake/sub", {FakeDirectorySource::file("g", 20)});
}

VolumeInfo testVolume(std::string path, std::int64_t available, bool isRoot, bool isNetwork) {
    VolumeInfo volume = volumeAt(std::move(path), 100'000'000'000, available);
    volume.isRootVolume = isRoot;
    volume.isNetwork = isNetwork;
    return volume;
}

AppModelFixture::~AppModelFixture() {
    model.reset();
    // The model stops its long work without waiting for it; the fixture's
    // fakes must outlive those workers.
    longWorkPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    // Runs what the pools queued for this thread, which can only be complete once both are idle.
    QCoreApplication::processEvents();
    // The listener captures the fixture, and a test or service may still hold the shared store.
    // The store is null when no test step asked for it.
    if (store_) store_->unsubscribe(subscription_);
}

std::string AppModelFixture::settingsPath() const {
    if (!settingsFile.empty()) return settingsFile;
    return QFile::encodeName(QDir(testHome()).filePath(QStringLiteral("settings.json"))).toStdString();
}

std::shared_ptr<SettingsStore> AppModelFixture::store() {
    // The path is fixed by the first call: setting `settingsFile` after that, or after
    // `makeModel`, changes nothing.
    if (!store_) {
        store_ = std::make_shared<SettingsStore>(settingsPath());
        subscription_ = store_->subscribe([this](std::string_view) { ++writes_; });
    }
    return store_;
}

void AppModelFixture::trashNode(const NodeRef& node) {
    // Reports success without touching the disk. The earlier script can be put back before the
    // event loop runs because the action consults `trashAnswer` while it is being called, not when
    // its answer is delivered.
    auto kept = std::exchange(trashAnswer, [](const std::vector<FileURL>& urls) { return TrashResult{.succeeded = urls}; });
    model->trash(node);
    trashAnswer = std::move(kept);
    // The answer is posted before this sentinel; a large pruning lands later.
    runQueuedCalls();
    ASSERT_TRUE(waitFor([this] { return !model->cleanup().isPruning(); }));
}

AppModel& AppModelFixture::makeModel(ModelOptions options) {
    reading.bootVolume = options.bootVolume;
    AppModel::Services services;
    services.settingsStore = store();
    services.historyStore = history;
    services.volumeProvider = [this] {
        ++volumeReads;
        std::lock_guard lock(readingMutex_);
        return reading;
    };
    services.trashSummaryProvider = [this] {
        ++trashSummaries;
        return trashSummary ? trashSummary() : TrashSummary::empty();
    };
    services.spaceMonitorFactory = [this](std::function<void(const SpaceUpdate&)> handler) {
        auto fed = std::make_unique<FedSpaceMonitor>();
        fed->handler = std::move(handler);
        // The model owns the monitor; this plain pointer is for feeding it and dangles once the
        // model lets it go.
        monitor = fed.get();
        return fed;
    };
    services.fullDiskAccessProbe = [this] { return probedStatus; };
    services.clock = clock;
    services.fileChanges = &fileChanges;
    services.appearanceHook = [this](AppTheme) { ++appearanceCalls; };
    services.trashAction = [this](std::vector<FileURL> urls, bool, TrashCompletion done) {
        trashRequests.push_back(urls);
        trashProgresses.push_back(done.progress());
        // As the real action, the answer comes later, through the event loop.
        postToGuiThread([done = std::move(done),
                         result = trashAnswer ? trashAnswer(urls) : TrashResult{.cancelled = true}]() mutable {
            done(std::move(result));
        });
    };
    services.guardedTrashAction = [this](std::vector<FileURL> urls, TrashGuards guards, bool,
                                         TrashCompletion done) {
        trashRequests.push_back(urls);
        trashProgresses.push_back(done.progress());
        // Grows for guarded requests only, so its indexes can differ from those of
        // `trashRequests`: after one plain and one guarded move, the guarded one is
        // `trashRequests[1]` with `trashGuards[0]`.
        trashGuards.push_back(std::move(guards));
        postToGuiThread([done = std::move(done),
                         result = trashAnswer ? trashAnswer(urls) : TrashResult{.cancelled = true}]() mutable {
            done(std::move(result));
        });
    };
    // The Space Savers screen's Trash is the test home's only: a file in
    // another mounted volume's Trash is the machine's, not the test's.
    services.spaceSaversTrash = homeTrashOnly;
    services.emptyTrashAction = [this](std::function<void(EmptyTrashResult)> done) {
        postToGuiThread([done = std::move(done),
                         result = emptyTrashAnswer ? emptyTrashAnswer() : EmptyTrashResult::cancelled()] {
            done(result);
        });
    };
    services.scanner = options.scanner;
    services.presenter = options.presenter;
    services.snapshotsDirectory =
        QFile::encodeName(QDir(testHome()).filePath(QStringLiteral("Snapshots"))).toStdString();
    // A second call would construct the new model before destroying the old one, so tests making
    // several reset `model` and settle in between.
    model = std::make_unique<AppModel>(std::move(services));
    return *model;
}

}  // namespace tarnwick::testing
