// AppModelFixture: an AppModel over fakes for the model's tests: a settings
// store over a temporary file with its writes counted, an in-memory history
// that can fail, counted volume and Trash readers, a Space Savers Trash of
// the test home's alone, a free-space monitor fed by
// the test, a fake clock, a scripted Trash action and, when asked, a scanner
// over the fake listing source that blocks until the test releases it.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppSupport/AppTestEnvironment.h"
#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeClock.h"
#include "Support/FakeDirectorySource.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Services/FileChanges.h"
#include "Tarnwick/Support/TrashProgress.h"

namespace tarnwick::testing {

// A history kept in memory; `failing` makes every append fail.
class MemoryHistory final : public ScanHistoryRecording {
  public:
    std::vector<ScanHistoryEntry> load() override {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    bool append(const ScanHistoryEntry& entry) override {
        std::lock_guard lock(mutex_);
        ++appends;
        if (failing) return false;
        entries_.insert(entries_.begin(), entry);
        return true;
    }
    void seed(std::vector<ScanHistoryEntry> entries) { entries_ = std::move(entries); }
    std::atomic<bool> failing{false};
    std::atomic<int> appends{0};

  private:
    std::mutex mutex_;
    std::vector<ScanHistoryEntry> entries_;
};

// A free-space monitor whose readings the test delivers.
class FedSpaceMonitor final : public FreeSpaceMonitor {
  public:
    void stop() override { stopped = true; }
    std::function<void(const SpaceUpdate&)> handler;
    bool stopped = false;
};

// A gate that listing sources wait at until it opens.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

// Lists through a FakeDirectorySource, but each read first waits at the gate.
DirectoryListingSourceFactory gatedFactory(const FakeDirectorySource& fake, std::shared_ptr<Gate> gate);

// A volume of 100 GB at `path` (see volumeAt).
VolumeInfo testVolume(std::string path, std::int64_t available, bool isRoot = false,
                      bool isNetwork = false);

// A scanner over the fake listing source whose reads wait at a gate: "/fake"
// holds "sub" and "f" (10 bytes), "/fake/sub" holds "g" (20 bytes). Opens the
// gate when it goes.
struct GatedScanner {
    FakeDirectorySource fake;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    GatedScanner();
    ~GatedScanner() { gate->open(); }
    DiskScanner scanner() const { return DiskScanner(gatedFactory(fake, gate)); }
};

struct ModelOptions {
    std::optional<DiskScanner> scanner;
    std::optional<VolumeInfo> bootVolume;
    // The model's dialogs; null: none.
    std::shared_ptr<Presenter> presenter;
};

class AppModelFixture : public ::testing::Test {
  protected:
    // Waits for the background work that still refers to the fixture.
    ~AppModelFixture() override;
    // Makes `model` (once); settings and history may be prepared before.
    AppModel& makeModel(ModelOptions options = {});
    // Space Savers' screen has its findings, its rules' and the cloud's, and
    // no move under way.
    static bool spaceSaversSettled(const SpaceSaversModel& savers) {
        return savers.state() == SpaceSaversModel::LoadState::loaded && savers.autopilotReady() &&
               savers.cloudReady() && !savers.isPerformingAction();
    }
    // Spins the event loop until `condition` holds (at most 10 s).
    template <typename Condition>
    bool waitFor(Condition condition) {
        return QTest::qWaitFor(condition, 10000);
    }
    // Lets every piece of pool work that was started land: waits until the
    // pools are idle and what they queued for the GUI thread has run.
    void settle() { ASSERT_TRUE(drainBackgroundWork()); }
    // Moves `node` to the Trash as the Explore screen does (`AppModel::trash`),
    // the Trash answering that it moved, and returns once the pruning has
    // landed. `trashAnswer` is left as it was.
    void trashNode(const NodeRef& node);

    // The store's path (`settingsFile` when set, else settings.json in the
    // test home) and a store over it.
    std::string settingsPath() const;
    std::shared_ptr<SettingsStore> store();
    int writes() const { return writes_; }

    std::string settingsFile;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // The "Tarnwick changed files" signal the model observes.
    FileChanges fileChanges;
    std::shared_ptr<MemoryHistory> history = std::make_shared<MemoryHistory>();
    std::atomic<int> volumeReads{0};
    std::atomic<int> trashSummaries{0};
    // Measures the Trash for the sidebar and the tray, off the GUI thread
    // (set before `makeModel`); empty: an empty Trash.
    TrashSummaryProvider trashSummary;
    VolumeReading reading;
    FedSpaceMonitor* monitor = nullptr;
    FullDiskAccessStatus probedStatus = FullDiskAccessStatus::granted;
    int appearanceCalls = 0;
    // The Trash action's script: answers the URLs it is given with this.
    std::function<TrashResult(const std::vector<FileURL>&)> trashAnswer;
    std::vector<std::vector<FileURL>> trashRequests;
    // The guards of each request made through the guarded action.
    std::vector<TrashGuards> trashGuards;
    // The progress each request reports to (null: none), both actions.
    std::vector<std::shared_ptr<TrashProgress>> trashProgresses;
    // The empty-Trash action's script: answers with this (empty: declined).
    std::function<EmptyTrashResult()> emptyTrashAnswer;
    std::unique_ptr<AppModel> model;

  private:
    std::shared_ptr<SettingsStore> store_;
    int writes_ = 0;
    std::uint64_t subscription_ = 0;
    std::mutex readingMutex_;
};

}  // namespace tarnwick::testing
