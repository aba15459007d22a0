/*
 * Runs snapshot storage, captures and comparisons on workers and folds their results into fields
 * that live on the GUI thread and signal their changes. Store requests pass through one queue: a
 * job works on the shared `StoreSlot`, answers with a closure, and the next job starts only after
 * that closure has run on the GUI thread. Captures to keep end in that queue as saves, while a
 * capture for comparison goes straight to the AFTER side. Comparisons run beside the queue: they
 * take the chosen ids, look them up in the list and load the files through `store_`, which the
 * opening job sets.
 */
#include "Tarnwick/Models/SnapshotsModel.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

// Exact match only, with no rounding to the nearest option: 100'000'000 gives `hundredMB`, while 0
// or 100'000'001 gives an absent value.
std::optional<SnapshotThresholdOption> snapshotThresholdOption(std::int64_t bytes) {
    for (SnapshotThresholdOption option : kSnapshotThresholdOptions) {
        if (static_cast<std::int64_t>(option) == bytes) return option;
    }
    return std::nullopt;
}

ScanSnapshot SnapshotsModel::captureOf(const ScanResult& result) {
    return ScanSnapshot::capture(result, kCaptureDepth, kCaptureMinimumSize);
}

// The tasks take the pool from `services_`, because the parameter has been moved from by then.
// This relies on `services_` being declared before the tasks in the class, as members are
// initialized in declaration order.
SnapshotsModel::SnapshotsModel(Services services, QObject* parent)
    : ScreenModel(parent),
      services_(std::move(services)),
      storeTask_(this, services_.pool),
      captureTask_(this, services_.pool),
      currentCaptureTask_(this, services_.pool),
      deltaTask_(this, services_.pool) {
    // Filled in before any task can start: the workers copy these functions and call them
    // unchecked, and calling an empty `std::function` throws.
    if (!services_.capture) services_.capture = &SnapshotsModel::captureOf;
    if (!services_.compare) services_.compare = &SnapshotDelta::compare;

    // Opening creates the folder, and listing reads every file's summary:
    // both on the store's worker, the first of its jobs.
    isLoading_ = true;
    // The jobs only make closures of `this`; those run on the GUI thread while
    // the model lives.
    enqueueStore([this, directory = services_.directory](StoreSlot& slot) -> std::function<void()> {
        auto opened = SnapshotStore::open(directory);
        if (!opened) {
            // The slot stays empty on this path. Requests made from now on stop at `storeFailed_`;
            // those queued before this answer landed still run and find the empty slot.
            return [this, message = opened.error().message] {
                storeFailed_ = true;
                setErrorMessage("Couldn't open the snapshots folder: " + message);
                setIsLoading(false);
            };
        }
        // Put in the slot before the listing is tried, so that later saves and deletes have a
        // store even when the listing fails.
        slot.store = opened.value();
        auto listed = slot.store->listing();
        if (!listed) {
            // A failed listing still hands over the store and leaves `storeFailed_` false: the
            // list is empty, but captures can be saved.
            return [this, store = slot.store, message = listed.error().message] {
                store_ = store;
                setErrorMessage("Couldn't load snapshots: " + message);
                setIsLoading(false);
            };
        }
        // `mutable` lets the closure move the listing into the model; in a const closure the same
        // `std::move` would copy the vectors.
        return [this, store = slot.store, listing = std::move(listed.value())]() mutable {
            store_ = std::move(store);
            // In the store's order, newest first. Nothing was saved or
            // deleted before: those jobs come after this one.
            setSnapshots(std::move(listing.snapshots));
            setSkippedFiles(std::move(listing.skipped));
            setErrorMessage(std::nullopt);
            setIsLoading(false);
        };
    });
}

SnapshotsModel::~SnapshotsModel() = default;

// --- The store's worker ----------------------------------------------------------

void SnapshotsModel::enqueueStore(StoreJob job) {
    storeJobs_.push_back(std::move(job));
    runNextStoreJob();
}

// Called after each request is queued and again after each answer is applied, so the queue drains
// itself. If applying an answer queues another job, that inner call may already start the next
// one, and the outer call then returns at the first test.
void SnapshotsModel::runNextStoreJob() {
    // Starting a busy task would replace its work, so a save or delete would lose its answer.
    // Waiting jobs stay in the deque instead.
    if (storeTask_.isRunning() || storeJobs_.empty()) return;
    StoreJob job = std::move(storeJobs_.front());
    storeJobs_.pop_front();
    // The slot is captured as a shared pointer, so it outlives the model if a job is still running
    // when the model goes.
    storeTask_.start(
        [job = std::move(job), slot = storeSlot_](std::stop_token) -> std::function<void()> {
            try {
                return job(*slot);
            } catch (...) {
                // Out of memory while reading or encoding: the job answers
                // nothing, and the queue goes on.
                return {};
            }
        },
        [this](std::function<void()> apply) {
            // Empty when the job threw, or when a delete found no store: there is nothing to
            // apply, but the queue must still advance.
            if (apply) apply();
            runNextStoreJob();
        });
}

void SnapshotsModel::save(ScanSnapshot snapshot, std::function<void(bool)> done) {
    // Shared so that the worker's job and the GUI thread's answer use one snapshot.
    // `std::function` needs copyable closures, and a snapshot held by value would have its entries
    // copied along with them.
    auto shared = std::make_shared<ScanSnapshot>(std::move(snapshot));
    enqueueStore([this, shared, done = std::move(done)](StoreSlot& slot) mutable -> std::function<void()> {
        // Reached when the save was queued before a failed opening had been reported. The answer
        // is still given on the GUI thread.
        if (!slot.store) {
            return [done = std::move(done)] {
                if (done) done(false);
            };
        }
        auto saved = slot.store->save(*shared);
        std::optional<std::string> failure;
        if (!saved) failure = saved.error().message;
        return [this, shared, failure = std::move(failure), done = std::move(done)] {
            if (failure) {
                setErrorMessage("Couldn't save the snapshot: " + *failure);
            } else {
                setErrorMessage(std::nullopt);
                applySaved(*shared);
            }
            // Last, so that the callback already sees the new list and message.
            if (done) done(!failure);
        };
    });
}

void SnapshotsModel::applySaved(const ScanSnapshot& snapshot) {
    // What a listing would read of the new file; the entries stay with the
    // saving job, which lets them go.
    SnapshotSummary summary;
    summary.id = snapshot.id;
    summary.createdAt = snapshot.createdAt;
    summary.rootPath = snapshot.rootPath;
    summary.totalSize = snapshot.totalSize;
    summary.totalAllocatedSize = snapshot.totalAllocatedSize;
    summary.totalReclaimableSize = snapshot.totalReclaimableSize;
    summary.totalFiles = snapshot.totalFiles;
    summary.minimumSize = snapshot.minimumSize;
    summary.entryCount = static_cast<std::int64_t>(snapshot.entries.size());
    // Built here from the id rather than taken from the save's answer, so it has to follow the
    // store's file naming.
    summary.fileName = snapshot.id.text() + ".json";
    std::vector<SnapshotSummary> list;
    list.reserve(snapshots_.size() + 1);
    // The new summary goes in front before the stable sort. With existing times 30, 20 and a new
    // one at 20, the list is new 20, 30, 20 before the sort and 30, new 20, 20 after it.
    list.push_back(std::move(summary));
    // Summaries are moved out, leaving emptied elements in `snapshots_`; nothing may read that
    // list until `setSnapshots` replaces it below.
    for (SnapshotSummary& existing : snapshots_) {
        // The file of that id was replaced.
        if (existing.id != snapshot.id) list.push_back(std::move(existing));
    }
    // Stable: a new snapshot stays before an older one of the same time.
    std::stable_sort(list.begin(), list.end(), [](const SnapshotSummary& a, const SnapshotSummary& b) {
        return a.createdAt > b.createdAt;
    });
    setSnapshots(std::move(list));
}

// --- Captures ---------------------------------------------------------------

void SnapshotsModel::captureCurrentScan(const std::shared_ptr<const ScanResult>& result) {
    // While the store is still opening `storeFailed_` is false, so a capture asked for then goes
    // ahead and its save waits behind the opening job.
    if (storeFailed_ || !result) return;
    // `result = result` makes a non-const copy of the pointer. A plain capture of this const
    // reference would be const, and the `reset()` on the worker would not compile.
    captureTask_.start(
        [capture = services_.capture, result = result](std::stop_token) mutable {
            ScanSnapshot snapshot = capture(*result);
            // The tree is let go here, off the GUI thread, when this was its
            // last holder.
            result.reset();
            return snapshot;
        },
        [this](ScanSnapshot snapshot) { save(std::move(snapshot)); });
}

// The sides change only when the capture lands; until then the earlier pair and its comparison
// stay. The id is copied, and if that snapshot has been deleted meanwhile, the lookup finds
// nothing and the comparison is cleared.
void SnapshotsModel::compareWithCurrentScan(const SnapshotSummary& snapshot,
                                            const std::shared_ptr<const ScanResult>& result) {
    if (!result) return;
    currentCaptureTask_.start(
        [capture = services_.capture, result = result](std::stop_token) mutable {
            auto current = std::make_shared<const ScanSnapshot>(capture(*result));
            result.reset();
            return current;
        },
        [this, before = snapshot.id](std::shared_ptr<const ScanSnapshot> current) {
            // All the side fields are set before `recomputeDelta`, which reads them. Clearing
            // `afterID_` keeps the rule that AFTER is either a stored snapshot or the current
            // scan.
            transientCurrentSnapshot_ = std::move(current);
            setBeforeID(before);
            setAfterID(std::nullopt);
            setAfterIsCurrentScan(true);
            recomputeDelta();
        });
}

namespace {

// The snapshots a weekly digest compares, read in full: the latest listed
// (the greatest date; the first listed among equals) and the newest other
// one of its root created at or before `cutoff`. Store's worker.
std::vector<ScanSnapshot> digestSides(SnapshotStore& store, const std::optional<Date>& cutoff) {
    auto listed = store.summaries();
    // The empty vector reaches the caller as a present value, distinct from the absent one that
    // means the snapshot was not saved.
    if (!listed || listed->empty()) return {};
    const std::vector<SnapshotSummary>& summaries = *listed;
    const SnapshotSummary* latest = &summaries.front();
    for (const SnapshotSummary& summary : summaries) {
        if (summary.createdAt > latest->createdAt) latest = &summary;
    }
    const SnapshotSummary* baseline = nullptr;
    for (const SnapshotSummary& summary : summaries) {
        // Without a cutoff every candidate is skipped, and only the latest is returned. Example:
        // the latest is of root A at time 100 and the cutoff is 93; among A at 95, A at 92, A at
        // 80 and B at 93, the baseline is A at 92.
        if (!cutoff || summary.id == latest->id || summary.rootPath != latest->rootPath ||
            summary.createdAt > *cutoff)
            continue;
        if (baseline == nullptr || summary.createdAt > baseline->createdAt) baseline = &summary;
    }
    std::vector<ScanSnapshot> sides;
    // Gives at most two snapshots, the latest before the baseline; a side that cannot be loaded is
    // left out.
    for (const SnapshotSummary* side : {latest, baseline}) {
        if (side == nullptr) continue;
        if (auto loaded = store.load(*side)) sides.push_back(std::move(*loaded));
    }
    return sides;
}

}  // namespace

void SnapshotsModel::captureForSchedule(std::shared_ptr<const ScanResult> result, std::optional<Date> baselineCutoff,
                                        std::function<void(std::optional<std::vector<ScanSnapshot>>)> done) {
    if (storeFailed_ || !result) {
        // Here `done` runs inside this very call, before it returns; on the other paths it runs
        // later, from a store job's answer.
        done(std::nullopt);
        return;
    }
    // Finished tasks are swept out when the next scheduled capture begins, not in their own
    // callbacks. Running ones stay untouched, as each is held on the heap by its own list node.
    scheduledCaptures_.remove_if([](const std::unique_ptr<BackgroundTask>& task) { return !task->isRunning(); });
    auto& task = scheduledCaptures_.emplace_back(std::make_unique<BackgroundTask>(this, services_.pool));
    task->start(
        [capture = services_.capture, result = std::move(result)](std::stop_token) mutable {
            ScanSnapshot snapshot = capture(*result);
            result.reset();
            return snapshot;
        },
        [this, baselineCutoff, done = std::move(done)](ScanSnapshot snapshot) mutable {
            // Saved and then read back on the store's worker, after every
            // store job asked before; the answer follows this save's own
            // outcome, whatever `errorMessage` holds by the time it lands.
            auto shared = std::make_shared<ScanSnapshot>(std::move(snapshot));
            enqueueStore([this, shared, baselineCutoff,
                          done = std::move(done)](StoreSlot& slot) mutable -> std::function<void()> {
                if (!slot.store) {
                    return [done = std::move(done)] { done(std::nullopt); };
                }
                auto saved = slot.store->save(*shared);
                if (!saved) {
                    return [this, message = saved.error().message, done = std::move(done)] {
                        setErrorMessage("Couldn't save the snapshot: " + message);
                        done(std::nullopt);
                    };
                }
                // Done in the same job as the save, so no other store job of this model can save
                // or delete in between.
                auto sides = std::make_shared<std::vector<ScanSnapshot>>(digestSides(*slot.store, baselineCutoff));
                return [this, shared, sides, done = std::move(done)] {
                    setErrorMessage(std::nullopt);
                    applySaved(*shared);
                    // Moves the vector out through the shared pointer, which avoids copying the
                    // entries; the closure can therefore deliver it only once.
                    done(std::move(*sides));
                };
            });
        });
}

// --- Sides and comparison ------------------------------------------------------

void SnapshotsModel::select(const SnapshotSummary& snapshot) {
    // A click on a row always ends a comparison with the current scan. Its capture is released and
    // the AFTER side becomes free, while BEFORE stays chosen.
    transientCurrentSnapshot_.reset();
    setAfterIsCurrentScan(false);
    // Clicks on A, B, C give BEFORE A, then AFTER B, then BEFORE C with no AFTER. With A and B
    // chosen, a click on A clears only BEFORE, and the next click on C fills it, giving C and B.
    if (beforeID_ == snapshot.id) {
        setBeforeID(std::nullopt);
    } else if (afterID_ == snapshot.id) {
        setAfterID(std::nullopt);
    } else if (!beforeID_) {
        setBeforeID(snapshot.id);
    } else if (!afterID_) {
        setAfterID(snapshot.id);
    } else {
        setBeforeID(snapshot.id);
        setAfterID(std::nullopt);
    }
    recomputeDelta();
}

void SnapshotsModel::deleteSnapshot(const SnapshotSummary& snapshot) {
    if (storeFailed_) return;
    enqueueStore([this, id = snapshot.id](StoreSlot& slot) -> std::function<void()> {
        if (!slot.store) return {};
        auto removed = slot.store->deleteSnapshot(id);
        std::optional<std::string> failure;
        if (!removed) failure = removed.error().message;
        return [this, id, failure = std::move(failure)] {
            if (failure) {
                setErrorMessage("Couldn't delete the snapshot: " + *failure);
                return;
            }
            setErrorMessage(std::nullopt);
            // The list shrinks only once the worker has reported success, so a failed delete
            // leaves the row in place.
            std::erase_if(snapshots_, [&](const SnapshotSummary& s) { return s.id == id; });
            emit snapshotsChanged();
            // Its duplicates went with it.
            if (std::erase_if(skippedFiles_, [&](const SkippedSnapshotFile& f) { return f.duplicateOf == id; }) > 0)
                emit skippedFilesChanged();
            // The comparison changes only when one of its sides went; it is
            // not read again otherwise.
            if (beforeID_ != id && afterID_ != id) return;
            if (beforeID_ == id) setBeforeID(std::nullopt);
            if (afterID_ == id) setAfterID(std::nullopt);
            recomputeDelta();
        };
    });
}

// The pointer leads into `snapshots_` and is good only until that list is next replaced or erased
// from. Null for an absent id and for one no longer listed.
const SnapshotSummary* SnapshotsModel::findSnapshot(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    auto found = std::find_if(snapshots_.begin(), snapshots_.end(), [&](const SnapshotSummary& s) { return s.id == *id; });
    return found == snapshots_.end() ? nullptr : &*found;
}

namespace {

// What a comparison's worker answers: the delta, or why a side could not be read.
struct ComparisonOutcome {
    // Both members are absent when the run was asked to stop between its two reads.
    std::optional<SnapshotDelta> delta;
    std::optional<std::string> failure;
};

}  // namespace

// The worker gets copies of the summaries, threshold and mode plus shared pointers to the store
// and capture, so it reads no field of the model and later clicks or deletes cannot change its
// input.
void SnapshotsModel::recomputeDelta() {
    const SnapshotSummary* before = findSnapshot(beforeID_);
    const SnapshotSummary* storedAfter = afterIsCurrentScan_ ? nullptr : findSnapshot(afterID_);
    std::shared_ptr<const ScanSnapshot> currentAfter = afterIsCurrentScan_ ? transientCurrentSnapshot_ : nullptr;
    // No comparison is possible with a side missing, with a chosen snapshot gone from the list, or
    // before the opening job has delivered the store.
    if (before == nullptr || (!storedAfter && !currentAfter) || !store_) {
        // Also drops a comparison still running.
        deltaTask_.stop();
        setDelta(std::nullopt);
        return;
    }
    // The stored sides are read in full here, on the worker, and held only
    // by the comparison: the list itself never holds any entries.
    deltaTask_.start(
        [compare = services_.compare, store = store_, before = *before,
         storedAfter = storedAfter ? std::optional<SnapshotSummary>(*storedAfter) : std::nullopt, currentAfter,
         threshold = static_cast<std::int64_t>(thresholdOption_), mode = sizeMode_](std::stop_token stop) {
            ComparisonOutcome outcome;
            auto beforeSide = store->load(before);
            if (!beforeSide) {
                outcome.failure = beforeSide.error().message;
                return outcome;
            }
            // Saves reading the second file when a newer comparison has already replaced this one.
            if (stop.stop_requested()) return outcome;
            if (storedAfter) {
                auto afterSide = store->load(*storedAfter);
                if (!afterSide) {
                    outcome.failure = afterSide.error().message;
                    return outcome;
                }
                outcome.delta = compare(*beforeSide, *afterSide, threshold, mode);
            } else {
                // `currentAfter` cannot be null here: the guard above let the call through only
                // with one of the two AFTER sides present.
                outcome.delta = compare(*beforeSide, *currentAfter, threshold, mode);
            }
            return outcome;
        },
        [this](ComparisonOutcome outcome) {
            if (outcome.failure) {
                setErrorMessage("Couldn't compare the snapshots: " + *outcome.failure);
                setDelta(std::nullopt);
                return;
            }
            // A successful comparison leaves `errorMessage_` as it is; only a load, save or delete
            // that succeeds clears it.
            setDelta(std::move(outcome.delta));
        });
}

// Filters at the time of reading, so toggling `hideNested_` needs no new comparison. Returns
// copies, in the delta's order.
std::vector<SnapshotDelta::Change> SnapshotsModel::visibleChanges() const {
    if (!delta_) return {};
    if (!hideNested_) return delta_->changes;
    std::vector<SnapshotDelta::Change> shown;
    for (const SnapshotDelta::Change& change : delta_->changes) {
        if (!change.isNested) shown.push_back(change);
    }
    return shown;
}

// --- Fields ----------------------------------------------------------------------

void SnapshotsModel::setThresholdOption(SnapshotThresholdOption option) {
    // The field is set before `recomputeDelta`, which copies it for the worker. Choosing the same
    // option again emits nothing but does read the files anew.
    const bool changed = option != thresholdOption_;
    thresholdOption_ = option;
    if (changed) emit thresholdOptionChanged();
    recomputeDelta();
}

void SnapshotsModel::setSizeMode(SizeMode mode) {
    const bool changed = mode != sizeMode_;
    sizeMode_ = mode;
    if (changed) emit sizeModeChanged();
    recomputeDelta();
}

void SnapshotsModel::setHideNested(bool hide) {
    if (hide == hideNested_) return;
    hideNested_ = hide;
    emit hideNestedChanged();
}

void SnapshotsModel::setSnapshots(std::vector<SnapshotSummary> snapshots) {
    // Replaced and signalled without an equality test, unlike the single-value fields below. The
    // field is assigned before the signal, so a directly connected slot reads the new value.
    snapshots_ = std::move(snapshots);
    emit snapshotsChanged();
}

void SnapshotsModel::setSkippedFiles(std::vector<SkippedSnapshotFile> skipped) {
    skippedFiles_ = std::move(skipped);
    emit skippedFilesChanged();
}

void SnapshotsModel::setIsLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void SnapshotsModel::setErrorMessage(std::optional<std::string> message) {
    // The test keeps repeated clearing quiet: a save that succeeds when no message was shown emits
    // nothing.
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void SnapshotsModel::setBeforeID(std::optional<Uuid> id) {
    // Equal ids return early, so callers can set a side without checking it first.
    if (id == beforeID_) return;
    beforeID_ = id;
    emit beforeIDChanged();
}

void SnapshotsModel::setAfterID(std::optional<Uuid> id) {
    if (id == afterID_) return;
    afterID_ = id;
    emit afterIDChanged();
}

void SnapshotsModel::setAfterIsCurrentScan(bool value) {
    if (value == afterIsCurrentScan_) return;
    afterIsCurrentScan_ = value;
    emit afterIsCurrentScanChanged();
}

void SnapshotsModel::setDelta(std::optional<SnapshotDelta> delta) {
    // Emits even when an absent delta replaces an absent one.
    delta_ = std::move(delta);
    emit deltaChanged();
}

}  // namespace tarnwick
