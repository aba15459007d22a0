// SnapshotsModel: the Snapshots screen's model. It keeps the list of stored
// scan snapshots, the user's BEFORE and AFTER sides (a stored snapshot, or the
// current scan as AFTER), and their comparison; it captures the current scan,
// compares a stored snapshot with it, deletes snapshots, and captures
// snapshots for the snapshot schedule.
//
// Threads: the model lives on the GUI thread and is touched only there.
// Nothing it does blocks that thread:
// - the store (opening, listing, saving, deleting) is used on one worker at a
//   time, in the order of the requests, so a save lands after the load asked
//   before it and a delete never waits on the store's lock on the GUI thread;
// - captures and comparisons run on workers of their own (`BackgroundTask`),
//   holding the `ScanResult` or the snapshots they read.
// The list holds summaries only (`SnapshotSummary`): a snapshot's entries are
// read from its file for a comparison, on the comparison's worker, and held
// only by that comparison.
// The model is never stopped: a capture or comparison under way runs to its
// end, and generations decide whether its result still counts.
#pragma once

#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Models/ScreenModel.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

// The smallest change a comparison reports, in bytes.
enum class SnapshotThresholdOption : std::int64_t {
    tenMB = 10'000'000,
    hundredMB = 100'000'000,
    oneGB = 1'000'000'000,
};

// The options in their order: 10 MB, 100 MB, 1 GB.
inline constexpr SnapshotThresholdOption kSnapshotThresholdOptions[] = {
    SnapshotThresholdOption::tenMB, SnapshotThresholdOption::hundredMB, SnapshotThresholdOption::oneGB};

// The option whose byte count is `bytes`; absent for any other count.
std::optional<SnapshotThresholdOption> snapshotThresholdOption(std::int64_t bytes);

// GUI thread only.
class SnapshotsModel final : public ScreenModel {
    Q_OBJECT
    Q_PROPERTY(tarnwick::SizeMode sizeMode READ sizeMode WRITE setSizeMode NOTIFY sizeModeChanged)
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::snapshots;

    // What every capture records: the root and each item of at least
    // `kCaptureMinimumSize` bytes down to `kCaptureDepth` levels below it.
    // The screen, the schedule and the "Capture Snapshot" action all capture
    // through `captureOf`.
    static constexpr int kCaptureDepth = 4;
    static constexpr std::int64_t kCaptureMinimumSize = 1'000'000;
    // A new snapshot of `result` with those figures. Only reads the tree;
    // any thread; never fails.
    static ScanSnapshot captureOf(const ScanResult& result);

    // What the model works with; an empty member takes its default.
    struct Services {
        // The snapshot folder; absent: the engine's default folder.
        std::optional<std::string> directory;
        // The workers' pool; null: the application's long-work pool.
        QThreadPool* pool = nullptr;
        // Captures a scan (on a worker). Default: `captureOf`.
        std::function<ScanSnapshot(const ScanResult&)> capture;
        // Compares two snapshots (on a worker). Default: SnapshotDelta::compare.
        std::function<SnapshotDelta(const ScanSnapshot& before, const ScanSnapshot& after,
                                    std::int64_t threshold, SizeMode mode)>
            compare;
    };

    // Sets the initial values and asks the worker to open the store (creating
    // the folder) and to read the list of summaries; `isLoading` is true until
    // the list has arrived. When the folder cannot be opened there is no store, the
    // list stays empty and `errorMessage` reads "Couldn't open the snapshots
    // folder: " and the reason.
    explicit SnapshotsModel(Services services, QObject* parent = nullptr);
    ~SnapshotsModel() override;

    // --- State ---------------------------------------------------------------

    // The stored snapshots' summaries, newest first (createdAt descending; a
    // new snapshot stays before an older one of the same time).
    const std::vector<SnapshotSummary>& snapshots() const { return snapshots_; }
    // The files of the folder that the last listing left out, and why; a
    // delete drops the duplicates it removed.
    const std::vector<SkippedSnapshotFile>& skippedFiles() const { return skippedFiles_; }
    // True while the list is being read.
    bool isLoading() const { return isLoading_; }
    // The screen's last failure text; absent after a successful load, save or
    // delete.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    // The stored snapshot chosen as BEFORE, and as AFTER.
    const std::optional<Uuid>& beforeID() const { return beforeID_; }
    const std::optional<Uuid>& afterID() const { return afterID_; }
    // The AFTER side is the current scan (then `afterID` is absent).
    bool afterIsCurrentScan() const { return afterIsCurrentScan_; }
    // The comparison threshold; setting it always recomputes the comparison,
    // and emits `thresholdOptionChanged` only on a change.
    SnapshotThresholdOption thresholdOption() const { return thresholdOption_; }
    void setThresholdOption(SnapshotThresholdOption option);
    // Leave nested changes out of `visibleChanges`; recomputes nothing.
    bool hideNested() const { return hideNested_; }
    void setHideNested(bool hide);
    // The size comparisons use; setting it always recomputes the comparison,
    // and emits `sizeModeChanged` only on a change.
    SizeMode sizeMode() const { return sizeMode_; }
    void setSizeMode(SizeMode mode);
    // The comparison of the chosen pair; absent without a pair. While a new
    // comparison runs the previous one stays.
    const std::optional<SnapshotDelta>& delta() const { return delta_; }
    // The rows of the changes table: the delta's changes in their order,
    // without the nested ones when `hideNested`; empty without a delta.
    std::vector<SnapshotDelta::Change> visibleChanges() const;

    bool isBefore(const SnapshotSummary& snapshot) const { return beforeID_ == snapshot.id; }
    // False while the current scan is the AFTER side.
    bool isAfter(const SnapshotSummary& snapshot) const { return !afterIsCurrentScan_ && afterID_ == snapshot.id; }

    // --- Actions ---------------------------------------------------------------

    // Captures `result` on a worker and saves the snapshot. A newer capture
    // replaces one that has not finished, so a double click saves one
    // snapshot; a comparison with the current scan does not replace it. Does
    // nothing without a store or a result.
    void captureCurrentScan(const std::shared_ptr<const ScanResult>& result);
    // Captures `result` on a worker; then `snapshot` becomes the BEFORE side
    // and that capture (never stored) the AFTER side, and the comparison
    // follows. A newer request of this kind replaces an unfinished one; a
    // capture to save does not. Works without a store.
    void compareWithCurrentScan(const SnapshotSummary& snapshot, const std::shared_ptr<const ScanResult>& result);
    // A click on a row: picks the BEFORE and AFTER sides in the order of the
    // clicks (a click on a chosen side clears it), then recomputes: the
    // chosen stored snapshots are read in full on the comparison's worker,
    // each time, and held by the comparison only. A side that cannot be read gives no
    // comparison, and `errorMessage` reads "Couldn't compare the snapshots: "
    // and the reason.
    void select(const SnapshotSummary& snapshot);
    // Deletes the stored snapshot (on the store's worker); on success it
    // leaves the list and the sides, and the comparison is recomputed. On
    // failure `errorMessage` reads "Couldn't delete the snapshot: " and the
    // reason and nothing else changes. Without a store nothing happens.
    void deleteSnapshot(const SnapshotSummary& snapshot);

    // The scheduled capture: captures `result` on a worker, saves it and
    // calls `done` on the GUI thread with the snapshots a weekly digest
    // compares, read in full on the store's worker: the latest stored
    // snapshot (the greatest `createdAt`; normally the new one) and, when
    // there is one, the newest other snapshot of its root created at or
    // before `baselineCutoff`. No other snapshot's entries are read. `done`
    // gets absent when there is no store (at once when opening failed) or
    // when this save failed; `errorMessage` then says why ("Couldn't save the
    // snapshot: " and the reason). It neither replaces nor is replaced by the
    // screen's captures.
    void captureForSchedule(std::shared_ptr<const ScanResult> result, std::optional<Date> baselineCutoff,
                            std::function<void(std::optional<std::vector<ScanSnapshot>>)> done);

    // The snapshots are never stopped: work under way runs to its end.
    void stopWork(StopReason) override {}

  signals:
    void snapshotsChanged();
    void skippedFilesChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void beforeIDChanged();
    void afterIDChanged();
    void afterIsCurrentScanChanged();
    void thresholdOptionChanged();
    void hideNestedChanged();
    void sizeModeChanged();
    void deltaChanged();

  private:
    // What the store's worker holds: the store once opened. Read and written
    // only by the store's jobs, which never overlap.
    struct StoreSlot {
        std::shared_ptr<SnapshotStore> store;
    };
    // A store job: runs on the worker with the slot and answers what to do on
    // the GUI thread.
    using StoreJob = std::function<std::function<void()>(StoreSlot&)>;

    void enqueueStore(StoreJob job);
    void runNextStoreJob();
    // Saves `snapshot` on the store's worker; `done(saved)` runs after the
    // result is applied (false also without a store).
    void save(ScanSnapshot snapshot, std::function<void(bool saved)> done = {});
    void applySaved(const ScanSnapshot& snapshot);
    void recomputeDelta();
    const SnapshotSummary* findSnapshot(const std::optional<Uuid>& id) const;

    void setSnapshots(std::vector<SnapshotSummary> snapshots);
    void setSkippedFiles(std::vector<SkippedSnapshotFile> skipped);
    void setIsLoading(bool loading);
    void setErrorMessage(std::optional<std::string> message);
    void setBeforeID(std::optional<Uuid> id);
    void setAfterID(std::optional<Uuid> id);
    void setAfterIsCurrentScan(bool value);
    void setDelta(std::optional<SnapshotDelta> delta);

    Services services_;
    std::vector<SnapshotSummary> snapshots_;
    std::vector<SkippedSnapshotFile> skippedFiles_;
    // The store once opened, for the comparisons' reads (the store is safe on
    // any thread); set on the GUI thread when the opening job lands.
    std::shared_ptr<SnapshotStore> store_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<Uuid> beforeID_;
    std::optional<Uuid> afterID_;
    bool afterIsCurrentScan_ = false;
    // The capture of the current scan serving as the AFTER side; never stored.
    std::shared_ptr<const ScanSnapshot> transientCurrentSnapshot_;
    SnapshotThresholdOption thresholdOption_ = SnapshotThresholdOption::tenMB;
    bool hideNested_ = false;
    SizeMode sizeMode_ = SizeMode::allocated;
    std::optional<SnapshotDelta> delta_;
    // Known once the opening job has answered: opening failed, so captures,
    // deletes and scheduled captures do nothing.
    bool storeFailed_ = false;

    std::shared_ptr<StoreSlot> storeSlot_ = std::make_shared<StoreSlot>();
    std::deque<StoreJob> storeJobs_;
    // The store's one worker; each job starts when the previous one landed.
    BackgroundTask storeTask_;
    // Captures to save: a newer one replaces an unfinished one.
    BackgroundTask captureTask_;
    // Captures of the current scan for a comparison: likewise, on their own,
    // so neither kind drops the other.
    BackgroundTask currentCaptureTask_;
    // Comparisons: each recomputation replaces the one before.
    BackgroundTask deltaTask_;
    // Scheduled captures are never replaced: one task each, dropped once done.
    std::list<std::unique_ptr<BackgroundTask>> scheduledCaptures_;
};

}  // namespace tarnwick
